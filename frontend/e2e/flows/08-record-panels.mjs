// The Inspiration, Target-Context and topic panels opened from a saved capture: list and
// excerpt lines, null for emptied optional texts, connect choices, signal extraction, the keys.
import { RELOAD_COMMANDS, assert } from "../harness.mjs";

export const name = "record-panels";
export const needs = ["list_captures", "list_topics", "list_inspiration_link_targets", "list_target_context_link_targets"];
export const tolerates = [...RELOAD_COMMANDS, "list_voice_source_candidates"];

const last = async (bridge, command) => (await bridge.log()).filter((e) => e.command === command).at(-1);

export async function run(t) {
  const { page, bridge } = t;
  await t.open();
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  const vaultPath = (await last(bridge, "create_vault_in_parent")).answer.path;
  const topic = await bridge.call("create_topic", { vaultPath, request: { title: "Release cadence", summary: "", timingClass: "evergreen" } });
  assert(topic.ok, `create_topic ${JSON.stringify(topic.value)}`);
  const topicId = topic.value.topicId;

  await page.getByRole("button", { name: "Capture", exact: true }).first().click();
  await page.getByRole("textbox", { name: "Capture text" }).fill(
    "Senior platform engineer. Responsibilities: own the deploy pipeline. Skills: Kubernetes, Go. <script>x</script>",
  );
  await page.getByRole("button", { name: "Save capture" }).click();
  const card = page.locator(".capture-saved");
  await card.waitFor();

  // Inspiration: excerpt lines split at the first bar, lists trimmed, emptied URL is null.
  await card.getByRole("button", { name: "Inspiration", exact: true }).click();
  await card.getByRole("button", { name: "Open inspiration" }).click();
  const insp = page.locator(".inspiration-panel").filter({ hasText: "Keep the source, keep your reaction separate" });
  await insp.getByText("Source provenance").waitFor();
  await insp.getByLabel("Source URL").fill("https://example.test/a");
  await insp.getByLabel("Source URL").fill("");
  await insp.getByLabel("Main takeaways").fill("  ship small  \n\n\r\n measure \n");
  await insp.getByLabel("Useful excerpts").fill("p. 4 | First | second\nNo bar at all\nend |\n");
  await insp.getByRole("button", { name: "Save inspiration" }).focus();
  await bridge.hold("update_inspiration");
  await page.keyboard.press("Enter");
  // The Save is disabled while it runs: it hands focus to the panel's field, never to the page.
  await page.waitForFunction(() => document.activeElement?.closest(".inspiration-panel") && document.activeElement.matches("textarea, input"));
  await bridge.release("update_inspiration");
  await insp.getByText("Inspiration saved locally. External wording remains attributed to its Source.").waitFor();
  await page.waitForFunction(() => document.activeElement?.textContent?.startsWith("Inspiration saved locally."));
  const saved = (await last(bridge, "update_inspiration")).args.request;
  assert(saved.sourceUrl === null && saved.sourceAuthor === null, `optional texts ${JSON.stringify(saved)}`);
  assert(JSON.stringify(saved.takeaways) === JSON.stringify(["ship small", "measure"]), `takeaways ${JSON.stringify(saved.takeaways)}`);
  const ex = saved.excerpts.map((e) => `${e.locator}#${e.text}`);
  assert(JSON.stringify(ex) === JSON.stringify(["p. 4#First | second", "#No bar at all"]), `excerpts ${JSON.stringify(ex)}`);

  // Connect the topic: "Connection added.", and the linked topic leaves the choice.
  const target = insp.getByRole("combobox", { name: "Connection target" });
  assert((await target.locator("option").first().textContent()) === "Select an existing topic", "empty choice text");
  await target.selectOption(topicId);
  await insp.getByRole("button", { name: "Connect" }).click();
  await insp.getByText("Connection added.").waitFor();
  await insp.locator(".inspiration-link-row", { hasText: "Release cadence" }).waitFor();
  assert((await target.locator(`option[value="${topicId}"]`).count()) === 0, "a linked target is still offered");
  await t.shot("inspiration-panel");
  await insp.getByRole("button", { name: "Remove" }).click();
  await insp.getByText("Connection removed; both records were kept.").waitFor();
  await insp.getByRole("button", { name: "Close" }).click();

  // Target context: extraction from the capture, and the relationship key targetContextId.
  await card.getByRole("button", { name: "Target context", exact: true }).click();
  await card.getByRole("button", { name: "Open target context" }).click();
  const tc = page.locator(".target-context-panel");
  await tc.getByText("Source provenance").waitFor();
  await tc.getByText(/^Type: /).waitFor();
  await tc.getByRole("button", { name: "Extract source signals" }).click();
  await tc
    .getByText(/Source signals added\. Review them before using them; no claims or standing were created\.|No new source signals were found\./)
    .waitFor();
  const targetId = (await last(bridge, "extract_target_context_signals")).args.targetId;
  await tc.getByRole("combobox", { name: "Connection target" }).selectOption(topicId);
  await tc.getByRole("button", { name: "Connect" }).click();
  await tc.getByText("Connection added.").waitFor();
  const added = (await last(bridge, "add_target_context_relationship")).args;
  assert(added.targetContextId === targetId && added.targetId === topicId && !("vaultPath" in added) === false, `keys ${JSON.stringify(added)}`);
  // A failed save shows its text and keeps what was typed.
  await tc.getByLabel("Notes").fill("Kept after a failure");
  await bridge.fail("update_target_context", { code: "io_error", message: "The vault could not be written.", detail: null });
  await tc.getByRole("button", { name: "Save target context" }).click();
  await tc.getByText("The vault could not be written.").waitFor();
  assert((await tc.getByLabel("Notes").inputValue()) === "Kept after a failure", "typed notes lost after a failed save");
  await tc.getByLabel("Organization").fill("");
  await tc.getByRole("button", { name: "Save target context" }).click();
  await tc.getByText("Target context saved locally. Context signals remain separate from evidence about you.").waitFor();
  const tcSaved = (await last(bridge, "update_target_context")).args.request;
  assert(tcSaved.targetId === targetId && tcSaved.organizationName === null, `target request ${JSON.stringify(tcSaved)}`);
  await t.shot("target-context-panel");
  await tc.getByRole("button", { name: "Close" }).click();

  // A topic idea opens the topic panel inside Capture.
  await card.getByRole("button", { name: "Topic idea", exact: true }).click();
  await card.getByRole("button", { name: "Open topic" }).click();
  await page.locator(".topic-panel").getByRole("textbox", { name: "Title" }).waitFor();
  assert((await page.locator("script", { hasText: "x" }).count()) === 0, "capture text rendered as HTML");
  await t.shot("capture-topic-panel");
  await page.getByRole("button", { name: "Close Topic" }).click();
  assert((await page.locator(".topic-panel").count()) === 0, "topic panel stayed open");
}
