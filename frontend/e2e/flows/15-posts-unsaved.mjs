// Nothing typed in Posts is lost: with unsaved text, Generate, another Post and Exit each ask
// first (keep editing, save as a revision, or discard), and another view keeps the text for the
// return; while a draft is generated the editor
// is read-only and says why, so keys typed then change nothing; and a pending privacy review of
// another document is named as what approval waits for, with a way to Privacy.
import { join } from "node:path";
import { RELOAD_COMMANDS, assert, until } from "../harness.mjs";
import { fakeOllama } from "../fakes.mjs";
import { writeMarkdown } from "../fixtures.mjs";
import { callOk, postsVault } from "../posts-setup.mjs";

export const name = "posts-unsaved";
export const needs = ["list_topics", "list_posts", "get_post_lineage", "lint_draft", "get_provider_settings"];
export const tolerates = RELOAD_COMMANDS;

const SAVED = "Weekly releases keep the team honest about scope.";
const TYPED = " Typed while thinking about the next draft.";

export async function run(t) {
  const { page, bridge } = t;
  const ollama = await fakeOllama();
  const sent = async (command) => (await bridge.log()).filter((e) => e.command === command);
  const call = (command, args) => callOk(bridge, command, args);
  try {
    const { vaultPath } = await postsVault(t, { topics: ["Release cadence", "Hiring for judgement"], ollamaUrl: ollama.url });
    await call("create_post", {
      vaultPath,
      request: { title: "Saved working post", text: SAVED, origin: "user", authorshipState: "user_authored", providerRunId: null, providerId: null, modelId: null },
    });
    // Names in another document wait for review.
    const notes = join(bridge.dir, "project-notes.md");
    writeMarkdown(notes, "At Northwind Traders I led the rollout of Falcon with Priya Raman.\nContact: priya.raman@northwind.example\n");
    const imported = await call("import_source", { vaultPath, sourcePath: notes, sourceType: "other" });
    const pending = await call("list_entity_reviews", { vaultPath, pendingOnly: true });
    assert(pending.length > 0, "the notes left no pending review");

    // The shell's lists hold the review once the vault is opened again.
    await page.reload();
    await page.locator(".shell-title", { hasText: "Home" }).waitFor();
    await page.getByRole("button", { name: "Posts", exact: true }).click();
    const editor = page.getByRole("textbox", { name: "Post text" });
    await editor.waitFor();
    await page.waitForFunction((text) => document.querySelector(".post-editor")?.value === text, SAVED);

    // Approval waits for the other document's review: the check says so and opens Privacy.
    await page.getByRole("button", { name: "Check writing rules and privacy" }).click();
    const wait = page.locator(".post-review-wait");
    await wait.waitFor();
    const waitText = (await wait.textContent()) ?? "";
    assert(
      waitText.startsWith(`Approval waits for ${pending.length === 1 ? "1 pending privacy review item" : `${pending.length} pending privacy review items`} from "${imported.source.displayName}"`),
      `the wait names ${waitText}`,
    );
    await t.shot("posts-review-wait");

    // Typed text, then Generate for another Topic: asked first; keeping the edit generates nothing.
    await editor.click();
    await page.keyboard.press("End");
    await page.keyboard.type(TYPED);
    await page.locator(".post-action-status", { hasText: "Unsaved" }).waitFor();
    await page.getByRole("combobox", { name: "Topic" }).selectOption({ label: "Hiring for judgement" });
    const generate = page.getByRole("button", { name: "Generate a draft from the selected Topic" });
    await generate.click();
    const prompt = page.getByRole("alertdialog", { name: "This Post has unsaved text." });
    await prompt.waitFor();
    await t.shot("posts-unsaved-prompt");
    await prompt.getByRole("button", { name: "Keep editing" }).click();
    assert((await prompt.count()) === 0, "the prompt stayed");
    assert((await editor.inputValue()) === SAVED + TYPED, "keeping the edit changed the text");
    assert((await sent("generate_post_from_topic")).length === 0, "a generation ran while the user kept editing");
    assert(await editor.evaluate((el) => el === document.activeElement), "the editor did not take focus back");

    // Another view keeps the unsaved text: back in Posts it is there, still unsaved.
    await page.getByRole("button", { name: "Topics", exact: true }).click();
    await page.locator(".shell-title", { hasText: "Topics" }).waitFor();
    assert((await prompt.count()) === 0, "a view switch asked about text it keeps");
    await page.getByRole("button", { name: "Posts", exact: true }).click();
    await page.waitForFunction((text) => document.querySelector(".post-editor")?.value === text, SAVED + TYPED);
    await page.locator(".post-action-status", { hasText: "Unsaved" }).waitFor();

    // Save and continue: the edit becomes a revision, then the draft is generated. While it is,
    // the editor is read-only and says why; keys typed then change nothing.
    await bridge.hold("generate_post_from_topic");
    await generate.click();
    await prompt.waitFor();
    await prompt.getByRole("button", { name: "Save revision and continue" }).click();
    await page.getByRole("status").filter({ hasText: "Generating post..." }).waitFor();
    const saved = (await sent("append_post_revision")).at(-1);
    assert(saved?.ok && saved.args.request.text === SAVED + TYPED, "the typed text was not saved as a revision");
    await page.getByText("The editor is read-only while the draft is generated, so nothing typed is lost.").waitFor();
    assert(await editor.evaluate((el) => el.readOnly), "the editor can be typed into during generation");
    await editor.click();
    await page.keyboard.type(" lost keys");
    assert((await editor.inputValue()) === SAVED + TYPED, "keys typed during generation changed the text");
    await t.shot("posts-generating-readonly");
    await bridge.release("generate_post_from_topic");
    await page.locator(".feedback, .inline-notice").filter({ hasText: "Generated from the selected Topic." }).first().waitFor();
    assert(!(await editor.evaluate((el) => el.readOnly)), "the editor stayed read-only");
    const first = saved.args.request.postId;
    const lineage = await call("get_post_lineage", { vaultPath, postId: first });
    assert(lineage.revisions.some((r) => r.text === SAVED + TYPED), "the saved post lost the typed revision");

    // Discard: an edit of the new draft, then Exit; the edit is dropped on the user's word and
    // the window closes.
    await editor.click();
    await page.keyboard.type(" A throwaway line.");
    await page.getByRole("button", { name: "Exit Tellwick" }).click();
    await prompt.getByRole("button", { name: "Discard the edit" }).click();
    await until(async () => (await bridge.closes()) === 1, "the window to close after the discard");
    assert((await sent("append_post_revision")).length === 1, "discarding saved a revision");
  } finally {
    await ollama.close();
  }
}
