// Home quick capture and the Capture workflow: save, re-tag, connect, writing samples, recent list;
// a file dropped on a field or elsewhere on the window inserts nothing and says to use Import.
import { RELOAD_COMMANDS, assert } from "../harness.mjs";

export const name = "home-capture";
export const needs = ["list_captures"];
export const tolerates = [...RELOAD_COMMANDS, "list_voice_source_candidates"];
const LONG = "x".repeat(100 * 1024);

export async function run(t) {
  const { page, bridge } = t;
  const voicePending = t.pending.has("list_voice_source_candidates");
  await t.open();
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();

  // Home: blank text cannot be saved; text goes as typed with type other.
  const quick = page.getByRole("textbox", { name: "Quick capture text" });
  const saveLocally = page.getByRole("button", { name: "Save locally" });
  await quick.fill("  \n  ");
  assert(await saveLocally.isDisabled(), "blank quick capture can be saved");
  const typed = "  Cut the release build from 40 to 12 minutes <b>x</b>  ";
  await quick.fill(typed);
  await saveLocally.click();
  await page.getByRole("status").filter({ hasText: "Saved locally as a neutral Source. Classify it later when the destination is clear." }).waitFor();
  assert((await quick.inputValue()) === "", "the quick capture text was kept after saving");
  const created = (await bridge.log()).find((e) => e.command === "create_capture_source");
  assert(created.args.text === typed && created.args.sourceType === "other", "quick capture arguments");
  await page.getByText("No urgent follow-up").waitFor();

  // A file dropped on the field, or anywhere on the window, is stopped before the field takes it.
  const dropFile = (selector) =>
    page.evaluate((sel) => {
      const data = new DataTransfer();
      data.items.add(new File(["notes"], "notes.md", { type: "text/markdown" }));
      const target = document.querySelector(sel);
      const over = new DragEvent("dragover", { dataTransfer: data, bubbles: true, cancelable: true });
      target.dispatchEvent(over);
      const drop = new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true });
      target.dispatchEvent(drop);
      return over.defaultPrevented && drop.defaultPrevented;
    }, selector);
  const dropped = page.getByRole("status").filter({ hasText: "Tellwick does not take dropped files. To add a file, use Import in Sources." });
  assert(await dropFile('[aria-label="Quick capture text"]'), "a file dropped on the field went through to it");
  await dropped.waitFor();
  assert((await quick.inputValue()) === "", "a dropped file put text into the field");
  await t.shot("home-file-dropped");
  await page.getByRole("button", { name: "Capture", exact: true }).first().click();
  await page.locator(".shell-title", { hasText: "Capture" }).waitFor();
  assert(!(await dropped.isVisible()), "the drop notice outlived its view");
  assert(await dropFile(".shell-title"), "a file dropped on the window was let through");
  await dropped.waitFor();
  await page.getByRole("button", { name: "Home", exact: true }).click();

  // Capture: a failure keeps the text; then save as a resume bullet.
  await page.getByRole("button", { name: "Capture", exact: true }).first().click();
  await page.locator(".shell-title", { hasText: "Capture" }).waitFor();
  const text = page.getByRole("textbox", { name: "Capture text" });
  const save = page.getByRole("button", { name: "Save capture" });
  assert(await save.isDisabled(), "Save capture enabled for blank text");
  await text.fill("Led the migration of 14 services to the new queue; incidents fell by half.");
  await page.getByRole("combobox", { name: "Capture source type" }).selectOption("resume");
  await bridge.fail("create_capture_source", { code: "io_error", message: "The vault could not be written.", detail: null });
  await save.click();
  await page.getByRole("alert").filter({ hasText: "The vault could not be written." }).waitFor();
  assert((await text.inputValue()).startsWith("Led the migration"), "the text was lost after a failure");
  await save.click();
  await page.locator(".capture-status").getByText("Saved.").waitFor();
  const card = page.locator(".capture-saved");
  await card.waitFor();
  assert((await page.getByRole("combobox", { name: "Saved capture source type" }).inputValue()) === "resume", "saved type");

  // Connect as story seed: the role turns into a done mark and the recent list names it.
  await card.getByRole("button", { name: "Story seed", exact: true }).click();
  await page.locator(".capture-status").getByText("Connected as story seed.").waitFor();
  const done = card.getByRole("button", { name: "✓ Story seed" });
  assert(await done.isDisabled(), "a connected role can be pressed again");
  assert((await done.getAttribute("title")) === "Story seed already connected", "connected tooltip");
  await card.getByRole("button", { name: "Develop story" }).waitFor();
  await page.locator(".capture-recent").getByText("Resume bullet · story seed").waitFor();
  await t.shot("capture-saved");

  // The same type again calls nothing; a writing sample turns the section into Voice.
  const retags = async () => (await bridge.log()).filter((e) => e.command === "update_capture_source_type").length;
  const typeChoice = page.getByRole("combobox", { name: "Saved capture source type" });
  await typeChoice.selectOption("resume");
  assert((await retags()) === 0, "choosing the same type called the back end");
  await typeChoice.selectOption("writing_sample");
  await page.locator(".capture-status").getByText("Source type changed to Writing sample.").waitFor();
  await card.getByRole("heading", { name: "Voice" }).waitFor();
  assert((await card.getByRole("button", { name: /Story seed/ }).count()) === 0, "a writing sample shows role buttons");
  if (!voicePending) {
    await card.getByRole("button", { name: "Use for voice" }).click();
    await page
      .locator(".capture-status")
      .getByText("Ready in Voice. Confirm authorship there before this sample can shape your voice.")
      .waitFor();
  }
  await t.shot("capture-voice");

  // A 100 KB line shows literally without sideways scrolling.
  await text.fill(LONG);
  await save.click();
  await page.locator(".capture-status").getByText("Saved.").waitFor();
  const sideways = await page.evaluate(() => document.documentElement.scrollWidth > document.documentElement.clientWidth);
  assert(!sideways, "a long line scrolls the page sideways");

  // Leaving and coming back shows no saved card and loads the recent list again.
  const lists = async () => (await bridge.log()).filter((e) => e.command === "list_captures").length;
  const before = await lists();
  await page.getByRole("button", { name: "Home", exact: true }).click();
  await page.getByRole("button", { name: "Capture", exact: true }).first().click();
  await page.locator(".capture-recent").waitFor();
  assert((await page.locator(".capture-saved").count()) === 0, "the saved card survived leaving the view");
  assert((await lists()) > before, "the recent list was not reloaded");
  await page.locator(".capture-recent .record-row").first().click();
  await card.waitFor();
}
