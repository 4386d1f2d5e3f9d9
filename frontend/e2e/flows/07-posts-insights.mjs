// Posts and Insights: generate from a Topic against a fake Ollama, edit, save, check, the
// approval gate, approve, copy; then record the manual publication and a metrics snapshot; a
// draft written by another installed model than the configured one says so beside it.
import { RELOAD_COMMANDS, assert, until } from "../harness.mjs";
import { DRAFT, fakeOllama } from "../fakes.mjs";
import { createTopic, ollamaSettings as settings, postsVault } from "../posts-setup.mjs";

export const name = "posts-insights";
export const needs = ["list_topics", "list_posts", "get_post_lineage", "lint_draft", "get_feedback_snapshot", "get_provider_settings"];
export const tolerates = RELOAD_COMMANDS;

export async function run(t) {
  const { page, bridge } = t;
  const ollama = await fakeOllama();
  const sent = async (command) => (await bridge.log()).filter((e) => e.command === command);
  const last = async (command) => (await sent(command)).at(-1);
  try {
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: bridge.url });
    const { vaultPath } = await postsVault(t);
    const nav = (label) => page.getByRole("button", { name: label, exact: true }).click();
    // The shell's "Vault created" notice stays across views until an action clears it; a cancelled
    // import clears it, so the screenshots below show the Posts and Insights lines alone.
    await nav("Sources");
    await bridge.dialog(null);
    await page.getByRole("button", { name: "Import", exact: true }).click();
    await page.locator(".feedback").waitFor({ state: "detached" });

    await nav("Posts");
    await page.getByText("Choose a Topic, then Generate.").waitFor();
    const postChoice = page.getByRole("combobox", { name: "Post" });
    await page.getByRole("option", { name: "No saved Posts" }).waitFor({ state: "attached" });
    assert(await postChoice.isDisabled(), "the post choice is enabled without posts");
    const generate = page.getByRole("button", { name: "Generate a draft from the selected Topic" });
    assert(await generate.isDisabled(), "Generate enabled without topics");
    await t.shot("posts-empty");

    const topic = { value: await createTopic(bridge, vaultPath, "Release cadence", "Weekly releases are a product choice.") };
    // A provider without a saved model: the Settings message, and no generation request.
    assert((await bridge.call("update_provider_settings", { request: settings(ollama.url, null) })).ok, "settings");
    await nav("Home");
    await nav("Posts");
    await generate.click();
    await page.getByRole("alert").filter({ hasText: "Choose an AI provider and model in Settings before generating a Post." }).waitFor();
    assert((await sent("generate_post_from_topic")).length === 0, "generated without a model");

    assert((await bridge.call("update_provider_settings", { request: settings(ollama.url, "llama3.2:3b") })).ok, "settings");
    // Generation, the slowest step, shows its busy line while it runs, as every view does.
    const busyLine = (text) => page.locator(".post-busy[role=status]", { hasText: text });
    await bridge.hold("generate_post_from_topic");
    await generate.click();
    await busyLine("Generating post").waitFor();
    await t.shot("posts-generating");
    await bridge.release("generate_post_from_topic");
    await page.getByRole("status").filter({ hasText: "Generated from the selected Topic. Review and edit before approval." }).waitFor();
    const request = (await last("generate_post_from_topic")).args.request;
    assert(
      JSON.stringify(request) === JSON.stringify({ modelId: "llama3.2:3b", providerId: "ollama", topicId: topic.value.topicId }),
      `generate request ${JSON.stringify(request)}`,
    );
    const editor = page.getByRole("textbox", { name: "Post text" });
    assert((await editor.inputValue()) === DRAFT, "the editor does not hold the draft");
    await page.getByText("r1 · model generated", { exact: true }).waitFor();
    await page.getByText(/^No standing linked\./).waitFor();
    await t.shot("posts-working");

    // Save: a user edit of model text, as a new revision.
    const edited = `${DRAFT}\n\nWhat would you change first?`;
    await editor.fill(edited);
    await page.getByText("Unsaved", { exact: true }).waitFor();
    const check = page.getByRole("button", { name: "Check writing rules and privacy" });
    const approve = page.getByRole("button", { name: "Approve this as the final revision" });
    assert(await check.isDisabled(), "Check enabled while unsaved");
    await page.getByRole("button", { name: "Save this edit as a new revision" }).click();
    await page.getByRole("status").filter({ hasText: "Revision saved." }).waitFor();
    const save = (await last("append_post_revision")).args.request;
    assert(
      save.text === edited && save.origin === "user" && save.authorshipState === "user_edited_model" && save.providerId === null,
      `save request ${JSON.stringify(save)}`,
    );
    await page.getByRole("option", { name: "Release cadence · r2" }).waitFor({ state: "attached" });

    // Check runs both commands, the transform for the text and for the title; a ready,
    // unchanged public-safe text and title open the gate.
    const lintsBefore = (await sent("lint_draft")).length;
    const transformsBefore = (await sent("transform_confidentiality_for_public_use")).length;
    await check.click();
    await page.getByRole("group", { name: "Challenge results" }).waitFor();
    const transforms = (await sent("transform_confidentiality_for_public_use")).slice(transformsBefore);
    assert((await sent("lint_draft")).length === lintsBefore + 1 && transforms.length === 2, "challenge commands");
    const privacy = transforms.find((e) => e.args.request.text === edited)?.answer;
    assert(transforms.some((e) => e.args.request.text === "Release cadence"), "the title was not checked");
    assert(privacy.state === "ready" && privacy.publicSafeText === edited, `the draft is not public-safe: ${JSON.stringify(privacy)}`);
    assert(!(await approve.isDisabled()), "Approve disabled after a clean challenge");
    await t.shot("posts-challenge");
    // One typed character removes the challenge; deleting it does not bring it back.
    await editor.press("End");
    await editor.press("x");
    assert((await page.getByRole("group", { name: "Challenge results" }).count()) === 0, "challenge kept after typing");
    assert(await approve.isDisabled(), "Approve enabled after typing");
    await editor.press("Backspace");
    assert((await page.getByRole("group", { name: "Challenge results" }).count()) === 0, "challenge back after deleting");
    assert(await approve.isDisabled(), "Approve enabled without a challenge");
    await bridge.hold("transform_confidentiality_for_public_use");
    await check.click();
    await busyLine("Checking draft").waitFor();
    await bridge.release("transform_confidentiality_for_public_use");
    await page.getByRole("group", { name: "Challenge results" }).waitFor();
    assert((await busyLine("").count()) === 0, "the busy line outlived the check");
    await bridge.hold("approve_post_revision");
    await approve.click();
    await busyLine("Approving revision").waitFor();
    await bridge.release("approve_post_revision");
    await page.getByRole("status").filter({ hasText: "Final revision approved." }).waitFor();
    await page.getByText("Final", { exact: true }).waitFor();
    assert(await editor.evaluate((e) => e.readOnly), "the final editor is editable");
    await page.getByRole("button", { name: "Copy the approved Post" }).click();
    await page.getByRole("status").filter({ hasText: "Approved text copied." }).waitFor();
    assert((await page.evaluate(() => navigator.clipboard.readText())) === edited, "clipboard text");
    await page.getByRole("option", { name: "Release cadence · final" }).waitFor({ state: "attached" });
    await t.shot("posts-final");

    // Insights: the approved post is offered once; recording goes against its final revision.
    await nav("Insights");
    await page.getByRole("heading", { name: "No published Posts recorded" }).waitFor();
    await page.getByText("No publication selected.").waitFor();
    await t.shot("insights-empty");
    const final = (await last("list_posts")).answer.find((p) => p.status === "final_approved");
    await page.getByLabel("Published at").fill("2026-12-14T09:30");
    await page.getByLabel("LinkedIn URL (optional)").fill("   ");
    await page.getByRole("button", { name: "Record manual publication" }).click();
    await page.getByRole("status").filter({ hasText: /^Manual LinkedIn publication recorded/ }).waitFor();
    const mark = (await last("mark_post_published")).args.request;
    assert(
      JSON.stringify(mark) ===
        JSON.stringify({ platform: "linkedin", postId: final.postId, publicationUrl: null, publishedAt: "2026-12-14T09:30:00.000Z", revisionId: final.finalApprovedRevisionId }),
      `publication request ${JSON.stringify(mark)}`,
    );
    await page.getByText(/^No unrecorded final-approved Posts/).waitFor();
    await page.getByText("needs metrics", { exact: true }).waitFor();
    await page.getByText("linkedin · Dec 14, 2026, 9:30").waitFor();
    await page.getByRole("spinbutton", { name: "Impressions" }).fill("12.7");
    await page.getByRole("spinbutton", { name: "Saves" }).fill("3");
    await page.getByRole("textbox", { name: "Notes" }).fill("Posted on a Monday morning.");
    await page.getByRole("button", { name: "Save performance snapshot" }).click();
    await page.getByRole("status").filter({ hasText: /^Performance snapshot saved\./ }).waitFor();
    const perf = (await last("record_post_performance")).args.request;
    assert(
      JSON.stringify(perf.metrics) === JSON.stringify({ comments: 0, impressions: 12, profileViews: 0, reactions: 0, reposts: 0, saves: 3 }),
      `metrics ${JSON.stringify(perf.metrics)}`,
    );
    await page.getByText("measured", { exact: true }).waitFor();
    await page.getByText(/^Latest snapshot: /).waitFor();
    assert((await page.getByRole("spinbutton", { name: "Impressions" }).inputValue()) === "12", "the fields do not show the stored values");
    await page.getByText("Measured sample: 1").waitFor();
    await t.shot("insights-recorded");

    // The configured model is not installed: the stand-in that wrote the draft is named.
    assert((await bridge.call("update_provider_settings", { request: settings(ollama.url, "llama3.1") })).ok, "settings");
    await nav("Posts");
    const topicChoice = page.getByRole("combobox", { name: "Topic" });
    if ((await topicChoice.inputValue()) === "") await topicChoice.selectOption(topic.value.topicId);
    await generate.click();
    await page.getByRole("status").filter({ hasText: "Generated from the selected Topic. Review and edit before approval." }).waitFor();
    const note = page.getByRole("note", { name: "Model that wrote this draft" });
    await note.waitFor();
    assert((await note.textContent()) === "llama3.1 is not installed; qwen2.5:0.5b wrote this draft.", `the note says ${await note.textContent()}`);
    assert((await last("generate_post_from_topic")).answer.modelId === "qwen2.5:0.5b", "the answer names another model");
    await t.shot("posts-stand-in-model");
  } finally {
    await ollama.close();
  }
}
