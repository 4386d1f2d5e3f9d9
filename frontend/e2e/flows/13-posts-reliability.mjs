// Posts and Insights when things go wrong: a list reload failing after Generate, Save, Approve and
// each recording (its failure text instead of the notice, the new state standing), a clipboard that
// Chromium refuses, and presses repeated faster than a render (each operation runs once).
import { RELOAD_COMMANDS, assert } from "../harness.mjs";
import { DRAFT, fakeOllama } from "../fakes.mjs";
import { postsVault } from "../posts-setup.mjs";

export const name = "posts-reliability";
export const needs = ["list_topics", "list_posts", "get_post_lineage", "lint_draft", "get_feedback_snapshot", "get_provider_settings"];
export const tolerates = RELOAD_COMMANDS;

const RELOAD_FAILED = { code: "io_error", message: "The post list could not be read.", detail: null };
const SNAPSHOT_FAILED = { code: "io_error", message: "The feedback history could not be read.", detail: null };

// Two presses in one task: the second lands before the first one's state reaches the page.
const pressTwice = (page, name) =>
  page.evaluate((label) => {
    const button = document.querySelector(`button[aria-label="${label}"]`) ??
      [...document.querySelectorAll("button")].find((b) => b.textContent === label);
    button.click();
    button.click();
  }, name);

export async function run(t) {
  const { page, bridge } = t;
  const ollama = await fakeOllama();
  // Calls since the page opened: the probes and the flow's own setup calls come before it.
  let start = 0;
  const count = async (command) => (await bridge.log()).slice(start).filter((e) => e.command === command).length;
  const last = async (command) => (await bridge.log()).filter((e) => e.command === command).at(-1);
  const posts = page.locator(".posts-workspace");
  const alert = (scope, text) => scope.getByRole("alert").filter({ hasText: text }).waitFor();
  const noNotice = async (scope, what) =>
    assert((await scope.locator(".inline-notice").count()) === 0, `a notice is shown after ${what}`);
  try {
    start = (await bridge.log()).length;
    const { vaultPath } = await postsVault(t, {
      topics: [{ title: "Release cadence", summary: "Weekly releases are a product choice." }],
      ollamaUrl: ollama.url,
    });
    await page.getByRole("button", { name: "Posts", exact: true }).click();
    await page.getByText("Choose a Topic, then Generate.").waitFor();
    // The view's own first load is over once Generate is enabled for the selected Topic.
    await page.locator('button[aria-label="Generate a draft from the selected Topic"]:not([disabled])').waitFor();

    // Generate pressed twice, its list reload failing: one generation, the draft in the editor.
    await bridge.fail("list_posts", RELOAD_FAILED);
    await pressTwice(page, "Generate a draft from the selected Topic");
    await alert(posts, "The post list could not be read.");
    await noNotice(posts, "a failed reload after Generate");
    assert((await count("generate_post_from_topic")) === 1 && ollama.bodies.length === 1, `Generate ran twice: ${await count("generate_post_from_topic")} ${ollama.bodies.length}`);
    assert((await count("get_provider_settings")) === 1, "the settings were read twice");
    const editor = page.getByRole("textbox", { name: "Post text" });
    assert((await editor.inputValue()) === DRAFT, "the generated draft is not in the editor");
    await page.getByText("r1 · model generated", { exact: true }).waitFor();

    // Save pressed twice, its reload failing: one revision, shown as current, nothing unsaved.
    const edited = `${DRAFT}\n\nWhat would you change first?`;
    await editor.fill(edited);
    await bridge.fail("list_posts", RELOAD_FAILED);
    await pressTwice(page, "Save this edit as a new revision");
    await alert(posts, "The post list could not be read.");
    await noNotice(posts, "a failed reload after Save");
    assert((await count("append_post_revision")) === 1, "Save ran twice");
    await page.getByText("r2 · user edited model", { exact: true }).waitFor();
    assert((await editor.inputValue()) === edited && (await page.getByText("Unsaved", { exact: true }).count()) === 0, "the saved text");

    // Check pressed twice: one challenge (the lint once, the transform once for the text and once for the title).
    await pressTwice(page, "Check writing rules and privacy");
    await page.getByRole("group", { name: "Challenge results" }).waitFor();
    assert((await count("lint_draft")) === 1 && (await count("transform_confidentiality_for_public_use")) === 2, "Check ran twice");
    assert((await posts.getByRole("alert").count()) === 0, "the earlier failure text outlived Check");

    // Approve pressed twice, its reload failing: approved once, the final state shown.
    await bridge.fail("list_posts", RELOAD_FAILED);
    await pressTwice(page, "Approve this as the final revision");
    await alert(posts, "The post list could not be read.");
    await noNotice(posts, "a failed reload after Approve");
    assert((await count("approve_post_revision")) === 1, "Approve ran twice");
    await posts.getByText("Final", { exact: true }).waitFor();
    assert(await editor.evaluate((e) => e.readOnly), "the final editor is editable");
    const stored = await bridge.call("list_posts", { vaultPath });
    assert(stored.value[0].status === "final_approved", "the approval did not stand");

    // Chromium refuses clipboard writing for this origin: the notice, never an error.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Browser.setPermission", { permission: { name: "clipboard-write" }, setting: "denied", origin: bridge.url });
    await page.getByRole("button", { name: "Copy the approved Post" }).click();
    await posts.getByRole("status").filter({ hasText: "Clipboard access was unavailable. Copy the text manually." }).waitFor();
    assert((await posts.getByRole("alert").count()) === 0, "a refused clipboard shows an error");
    await cdp.detach();

    // Insights: recording pressed twice with its reload failing; one publication, and it stands.
    const insights = page.locator(".insights-workspace");
    await page.getByRole("button", { name: "Insights", exact: true }).click();
    await page.getByLabel("Published at").fill("2026-12-14T09:30");
    await page.getByLabel("LinkedIn URL (optional)").fill("https://www.linkedin.com/feed/update/urn:li:activity:1/");
    await bridge.fail("get_feedback_snapshot", SNAPSHOT_FAILED);
    await pressTwice(page, "Record manual publication");
    await alert(insights, "The feedback history could not be read.");
    await noNotice(insights, "a failed reload after recording");
    assert((await count("mark_post_published")) === 1, "recording ran twice");
    assert((await page.getByLabel("LinkedIn URL (optional)").inputValue()) === "", "the URL was kept after a recording that stands");
    let history = await bridge.call("get_feedback_snapshot", { vaultPath });
    assert(history.value.publications.length === 1, "the publication did not stand");

    // Leaving and coming back loads it; a snapshot pressed twice with its reload failing.
    await page.getByRole("button", { name: "Home", exact: true }).click();
    await page.getByRole("button", { name: "Insights", exact: true }).click();
    await page.getByText("needs metrics", { exact: true }).waitFor();
    await page.getByRole("spinbutton", { name: "Impressions" }).fill("40");
    await bridge.fail("list_posts", RELOAD_FAILED);
    await pressTwice(page, "Save performance snapshot");
    await alert(insights, "The post list could not be read.");
    await noNotice(insights, "a failed reload after a snapshot");
    assert((await count("record_post_performance")) === 1, "the snapshot was saved twice");
    assert((await page.getByRole("spinbutton", { name: "Impressions" }).inputValue()) === "40", "the typed metric was lost");
    history = await bridge.call("get_feedback_snapshot", { vaultPath });
    assert(history.value.latestPerformance.length === 1 && history.value.latestPerformance[0].metrics.impressions === 40, "the snapshot did not stand");
  } finally {
    await ollama.close();
  }
}
