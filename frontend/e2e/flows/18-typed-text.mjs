// Nothing typed is lost: text typed into each editor is there again after the user went to
// another view and back (Capture, Home's quick capture, the interview answer, the new-topic and
// topic fields through "Close Topic" too, Settings, Voice, Posts), kept in the page's memory and
// never in browser storage; the fields a long command replaces are read-only while it runs
// (saving a capture, generating a Post from a Topic), so keys typed then change nothing; and
// the window manager's close asks the same question as Exit before kept text is dropped.
import { join } from "node:path";
import { RELOAD_COMMANDS, assert, storageIsEmpty, until } from "../harness.mjs";
import { fakeOllama } from "../fakes.mjs";
import { writeMarkdown } from "../fixtures.mjs";
import { callOk, postsVault } from "../posts-setup.mjs";

export const name = "typed-text";
export const needs = [...RELOAD_COMMANDS, "list_topics", "list_posts", "get_post_lineage", "get_provider_settings", "list_captures"];
export const tolerates = RELOAD_COMMANDS;

export async function run(t) {
  const { page, bridge } = t;
  const ollama = await fakeOllama();
  const call = (command, args) => callOk(bridge, command, args);
  const sent = async (command) => (await bridge.log()).filter((e) => e.command === command);
  const nav = async (label) => {
    const name = label === "Settings" ? /^Settings/ : label;
    await page.getByRole("button", { name, exact: true }).click();
    await page.locator(".shell-title", { hasText: label }).waitFor();
  };
  const box = (name) => page.getByRole("textbox", { name, exact: true });
  try {
    const { vaultPath, topics } = await postsVault(t, { topics: ["Release cadence"], ollamaUrl: ollama.url });
    const resume = join(bridge.dir, "resume.md");
    writeMarkdown(resume, "Work Experience\nSenior Analyst | Northwind Logistics\n- Automated the weekly reporting for 12 teams, cutting prep time 30%\n");
    const imported = await call("import_source", { vaultPath, sourcePath: resume, sourceType: "resume" });
    await call("extract_resume_candidates", { vaultPath, sourceId: imported.source.sourceId });
    const [candidate] = await call("list_story_candidates", { vaultPath });
    await call("start_guided_interview", { vaultPath, candidateId: candidate.candidateId });
    await call("create_post", {
      vaultPath,
      request: { title: "Saved post", text: "Saved text.", origin: "user", authorshipState: "user_authored", providerRunId: null, providerId: null, modelId: null },
    });
    await page.reload();
    await page.locator(".shell-title", { hasText: "Home" }).waitFor();

    // One editor in each view, typed into, then left for another view and back.
    const typed = [
      ["Home", () => box("Quick capture text"), "A result I remembered on the train."],
      ["Capture", () => box("Capture text"), "Cut onboarding from two weeks to four days."],
      ["Stories", () => box("Your answer"), "The reports took two days of copy and paste."],
      ["Topics", () => box("New topic title"), "Hiring for judgement"],
      ["Settings", () => box("Ollama base URL"), "http://127.0.0.1:9"],
      ["Posts", () => box("Post title"), "Saved post, renamed"],
    ];
    for (const [view, field, text] of typed) {
      await nav(view);
      await field().waitFor();
      await field().fill(text);
      await nav(view === "Home" ? "Capture" : "Home");
      await nav(view);
      await field().waitFor();
      assert((await field().inputValue()) === text, `${view} lost its text after a view switch: ${JSON.stringify(await field().inputValue())}`);
    }
    // Voice: a form inside a disclosure opens again with its text.
    await nav("Voice");
    await page.getByText("Add a rule manually").click();
    await box("Rule name").fill("Ban synergy");
    await nav("Home");
    await nav("Voice");
    assert((await box("Rule name").inputValue()) === "Ban synergy", "Voice lost the rule name");

    // A Topic's fields: kept across a view switch (the panel is open again) and through Close Topic.
    await nav("Topics");
    await page.locator(".record-row", { hasText: "Release cadence" }).click();
    const summary = box("Summary");
    await summary.waitFor();
    await summary.fill("Weekly releases keep scope honest.");
    await nav("Posts");
    await nav("Topics");
    await summary.waitFor();
    assert((await summary.inputValue()) === "Weekly releases keep scope honest.", "the topic panel lost its summary after a view switch");
    await page.getByRole("button", { name: "Close Topic" }).click();
    await page.locator(".record-row", { hasText: "Release cadence" }).click();
    await summary.waitFor();
    assert((await summary.inputValue()) === "Weekly releases keep scope honest.", "Close Topic dropped the summary");
    assert(await storageIsEmpty(page), "typed text reached browser storage");
    await t.shot("typed-kept-topic");

    // While the draft is generated the Topic's fields are read-only: keys typed then change nothing,
    // and the saved summary is the one the generation used.
    await bridge.hold("generate_post_from_topic");
    await page.getByRole("button", { name: "Generate a Post from this Topic" }).click();
    await page.getByText("Generating draft...").waitFor();
    assert(await summary.evaluate((el) => el.readOnly), "the summary can be typed into while the draft is generated");
    assert(await box("Title").evaluate((el) => el.readOnly), "the title can be typed into while the draft is generated");
    await summary.click();
    await page.keyboard.type(" lost keys");
    assert((await summary.inputValue()) === "Weekly releases keep scope honest.", "keys typed during the generation changed the summary");
    await t.shot("typed-topic-generating");
    await bridge.release("generate_post_from_topic");
    await page.locator(".shell-title", { hasText: "Posts" }).waitFor();
    const saved = (await sent("update_topic")).at(-1).args.request;
    assert(saved.summary === "Weekly releases keep scope honest.", `the generation saved ${JSON.stringify(saved.summary)}`);
    const made = (await sent("generate_post_from_topic")).at(-1).answer.lineage.post.postId;
    await page.waitForFunction((id) => document.querySelector(".post-picker-control select")?.value === id, made);

    // Saving a capture: the text is read-only until the answer, then empty (saved).
    await nav("Capture");
    await bridge.hold("create_capture_source");
    await page.getByRole("button", { name: "Save capture" }).click();
    await until(async () => await box("Capture text").evaluate((el) => el.readOnly), "a read-only capture text while saving");
    await bridge.release("create_capture_source");
    await until(async () => (await box("Capture text").inputValue()) === "", "the saved capture text to empty");

    // The window manager's close asks as Exit does, naming where text waits; keeping edits stays.
    const question = page.getByRole("alertdialog", { name: "Unsaved text will be lost." });
    await page.evaluate(() => window.dispatchEvent(new Event("tellwick:close-requested")));
    await question.waitFor();
    const asked = (await question.textContent()) ?? "";
    for (const view of ["Home", "Stories", "Topics", "Settings", "Voice", "Posts"]) assert(asked.includes(view), `the question does not name ${view}: ${asked}`);
    assert(!asked.includes("Capture"), `the saved capture is named as unsaved: ${asked}`);
    await t.shot("typed-close-question");
    await question.getByRole("button", { name: "Keep editing" }).click();
    assert((await bridge.closes()) === 0, "keeping the edits closed the window");
    await page.getByRole("button", { name: "Exit Tellwick" }).click();
    await question.waitFor();
    await question.getByRole("button", { name: "Exit without saving" }).click();
    await until(async () => (await bridge.closes()) === 1, "the window to close on the user's word");

    // Nothing kept: the window's close goes straight through.
    await page.reload();
    await page.locator(".shell-title", { hasText: "Home" }).waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event("tellwick:close-requested")));
    await until(async () => (await bridge.closes()) === 2, "a close without a question");
    assert((await question.count()) === 0, "the close asked with nothing typed");
    assert(topics.length === 1, "topic fixture");
  } finally {
    await ollama.close();
  }
}
