// A long command reports its end where the user is: a generation started in Posts that fails
// after the user left is told by the shell in the view now open, with a way back; a draft
// finished after leaving Topics is told the same way and its way opens that Post. A failed save
// in Voice keeps every field as typed, and the same failure again says that the save ran again.
import { RELOAD_COMMANDS, assert, until } from "../harness.mjs";
import { DRAFT, fakeOllama } from "../fakes.mjs";
import { postsVault } from "../posts-setup.mjs";

export const name = "reported-elsewhere";
export const needs = [...RELOAD_COMMANDS, "list_topics", "list_posts", "get_post_lineage", "get_provider_settings"];
export const tolerates = RELOAD_COMMANDS;

const BUSY = {
  code: "vault_busy",
  detail: "VaultBusy",
  message: "Another Tellwick operation is still writing to this vault. Try again.",
};
const PROVIDER_DOWN = { code: "provider_unavailable", detail: "connection refused", message: "The local Ollama provider did not answer." };

export async function run(t) {
  const { page, bridge } = t;
  const ollama = await fakeOllama(() => ({ title: "Weekly releases", draftText: DRAFT }));
  const sent = async (command) => (await bridge.log()).filter((e) => e.command === command);
  const nav = async (label) => {
    await page.getByRole("button", { name: label, exact: true }).click();
    await page.locator(".shell-title", { hasText: label }).waitFor();
  };
  const report = page.locator(".shell-report");
  try {
    await postsVault(t, { topics: ["Release cadence"], ollamaUrl: ollama.url });
    await page.reload();
    await page.locator(".shell-title", { hasText: "Home" }).waitFor();

    // Posts: a generation that fails once the user is in Home is told in Home.
    await nav("Posts");
    await bridge.fail("generate_post_from_topic", PROVIDER_DOWN);
    await bridge.hold("generate_post_from_topic");
    await page.getByRole("button", { name: "Generate a draft from the selected Topic" }).click();
    await page.getByRole("status").filter({ hasText: "Generating post..." }).waitFor();
    await nav("Home");
    await bridge.release("generate_post_from_topic");
    await report.filter({ hasText: `The Post from "Release cadence" was not generated: ${PROVIDER_DOWN.message}` }).waitFor();
    assert((await report.getAttribute("role")) === "alert", "the failure is not an alert");
    await t.shot("reported-failure-in-home");
    await report.getByRole("button", { name: "Open Posts" }).click();
    await page.locator(".shell-title", { hasText: "Posts" }).waitFor();
    assert((await report.count()) === 0, "the report stayed once followed");

    // Topics: a draft that arrives while the user is in Voice is told there; its way opens the Post.
    await nav("Topics");
    await page.locator(".record-row", { hasText: "Release cadence" }).click();
    await bridge.hold("generate_post_from_topic");
    await page.getByRole("button", { name: "Generate a Post from this Topic" }).click();
    await page.getByText("Generating draft...").waitFor();
    await nav("Voice");
    await bridge.release("generate_post_from_topic");
    await report.filter({ hasText: 'Draft generated from "Release cadence": "Weekly releases".' }).waitFor();
    assert((await page.locator(".shell-title").textContent())?.includes("Voice"), "the draft's arrival moved the user out of Voice");
    await t.shot("reported-draft-in-voice");
    const made = (await sent("generate_post_from_topic")).at(-1).answer.lineage.post.postId;
    await report.getByRole("button", { name: "Open the draft" }).click();
    await page.locator(".shell-title", { hasText: "Posts" }).waitFor();
    await page.waitForFunction((id) => document.querySelector(".post-picker-control select")?.value === id, made);
    assert((await page.getByRole("textbox", { name: "Post title" }).inputValue()) === "Weekly releases", "the draft's title is not shown");

    // Voice: a failed save keeps the form; the same failure again says it ran again; then it saves.
    await nav("Voice");
    await page.getByText("Add a rule manually").click();
    await page.getByRole("textbox", { name: "Rule name" }).fill("Ban synergy");
    await page.getByRole("textbox", { name: "Explicit instruction" }).fill("ban word: synergy");
    const add = page.getByRole("button", { name: "Add proposed rule" });
    await bridge.fail("create_writing_rule", BUSY);
    await bridge.fail("create_writing_rule", BUSY);
    await add.click();
    const error = page.locator(".feedback.error");
    await error.filter({ hasText: BUSY.message }).waitFor();
    assert((await page.getByRole("textbox", { name: "Rule name" }).inputValue()) === "Ban synergy", "a failed save emptied the rule name");
    assert((await page.getByRole("textbox", { name: "Explicit instruction" }).inputValue()) === "ban word: synergy", "a failed save emptied the instruction");
    await add.click();
    await error.filter({ hasText: `Tried again; it failed again: ${BUSY.message}` }).waitFor();
    await t.shot("voice-failed-again");
    await add.click();
    await page.getByRole("status").filter({ hasText: "Writing Rule saved as proposed." }).waitFor();
    await until(async () => (await page.getByRole("textbox", { name: "Rule name" }).inputValue()) === "", "the saved form to empty");
    const saves = (await sent("create_writing_rule")).filter((e) => e.ok);
    assert(saves.length === 1 && saves[0].args.request.name === "Ban synergy", `the rule was saved ${saves.length} times`);
  } finally {
    await ollama.close();
  }
}
