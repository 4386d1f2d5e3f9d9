// Keyboard only: the stop before the sidebar is "Skip to content", shown while focused, and Enter
// on it puts focus on the view's title with its ring; the quick-start dialog gives focus back to
// the "?" that opened it (Escape and the close button); the Sources list of 60 rows is a focusable
// region, Tab walks it row by row down to the last row's button, and End, Home and the arrow keys
// move between rows; in a narrow window the navigation menu opens, chooses a view and closes by
// keyboard; a closed Topic gives focus back to its row; a save by keyboard in Home, Capture and a
// Topic's themes hands focus to its field while it runs (the pressed button is disabled) and ends
// on the emptied field, with its ring.
import { assert } from "../harness.mjs";
import { openSources, seededVault } from "../sources-list.mjs";

export const name = "keyboard";
export const needs = ["list_sources"];
export const tolerates = ["list_inspirations", "list_target_contexts", "list_voice_source_candidates"];

const COUNT = 60;

// What has focus: its tag, label and, inside the Sources list, its row's place.
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const row = el?.closest(".source-row");
    return {
      tag: el?.tagName.toLowerCase() ?? "",
      label: el?.getAttribute("aria-label") ?? el?.textContent?.trim() ?? "",
      isList: el?.classList.contains("source-scroll") ?? false,
      isRow: el?.classList.contains("source-row") ?? false,
      row: row ? Number(row.getAttribute("aria-posinset")) : null,
      ring: el ? getComputedStyle(el).outlineStyle !== "none" && getComputedStyle(el).outlineWidth !== "0px" : false,
    };
  });

async function tabUntil(page, test, limit, what) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press("Tab");
    const f = await focused(page);
    if (test(f)) return f;
  }
  throw new Error(`Tab never reached ${what}`);
}

export async function run(t) {
  const { page, bridge } = t;
  const vaultPath = await seededVault(bridge, "Keys", COUNT);
  const topic = await bridge.call("create_topic", {
    vaultPath,
    request: { title: "Release cadence", summary: "", timingClass: "evergreen", relevantUntil: null, timelyNote: null },
  });
  assert(topic.ok, `create_topic: ${JSON.stringify(topic.value)}`);
  await openSources(page, bridge.url, COUNT);

  // The first stop: the skip link, past the sidebar to the title.
  const first = await page.evaluate(() => {
    const stops = [...document.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")].filter(
      (el) => el.tabIndex >= 0 && el.getClientRects().length > 0,
    );
    return stops[0]?.textContent ?? "";
  });
  assert(first === "Skip to content", `the first stop of the view is "${first}"`);
  await page.getByRole("button", { name: "Home", exact: true }).focus();
  await page.keyboard.press("Shift+Tab");
  const skip = await focused(page);
  assert(skip.tag === "a" && skip.label === "Skip to content", `the stop before the sidebar is ${skip.tag} "${skip.label}"`);
  const box = await page.evaluate(() => ({ ...document.activeElement.getBoundingClientRect().toJSON(), height: innerHeight }));
  assert(box.top >= 0 && box.bottom <= box.height && box.width > 0, `the focused skip link is out of sight: ${JSON.stringify(box)}`);
  await page.keyboard.press("Enter");
  const title = await focused(page);
  assert(title.tag === "h2" && title.label === "Sources" && title.ring, `the skip link led to ${title.tag} "${title.label}"`);

  // Quick start: opened from "?", closed by Escape, then by its close button; focus returns each time.
  const help = page.getByRole("button", { name: "Open quick-start help" });
  for (const close of ["Escape", "button"]) {
    await help.focus();
    await page.keyboard.press("Enter");
    const dialog = page.locator("dialog.quick-start-dialog[open]");
    await dialog.waitFor();
    if (close === "Escape") {
      await page.keyboard.press("Escape");
    } else {
      await tabUntil(page, (f) => f.label === "Close quick start", 40, "the close button");
      await page.keyboard.press("Enter");
    }
    await dialog.waitFor({ state: "detached" });
    const f = await focused(page);
    assert(f.label === "Open quick-start help", `after ${close} focus is on ${f.tag} "${f.label}"`);
  }

  // Into the list from the Import button: the region itself, with the ring.
  await page.getByRole("button", { name: "Import", exact: true }).focus();
  const list = await tabUntil(page, (f) => f.isList, 5, "the Sources list");
  assert(list.ring, "the focused Sources list shows no ring");
  await t.shot("keyboard-sources-list");

  // Tab walks every row and its button in order, down to the last row's button.
  let lastRow = 0;
  let reached = null;
  for (let i = 0; i < COUNT * 3 && !reached; i++) {
    await page.keyboard.press("Tab");
    const f = await focused(page);
    assert(f.row !== null, `Tab left the list after row ${lastRow}`);
    assert(f.row === lastRow || f.row === lastRow + 1, `Tab jumped from row ${lastRow} to row ${f.row}`);
    lastRow = f.row;
    if (f.row === COUNT && f.tag === "button") reached = f;
  }
  // The row's button is named with its row's source.
  assert(reached?.label.startsWith("Seed stories: "), `the last row's button was not reached (row ${lastRow})`);
  assert(reached.ring, "the last row's button shows no ring");
  await t.shot("keyboard-sources-last-row");

  // Home, End and the arrows move between rows, rendering those not in the page yet.
  await page.keyboard.press("Shift+Tab");
  let f = await focused(page);
  assert(f.isRow && f.row === COUNT, "Shift+Tab did not go back to the last row");
  await page.keyboard.press("Home");
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-posinset") === "1");
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-posinset") === "2");
  await page.keyboard.press("End");
  await page.waitForFunction((n) => document.activeElement?.getAttribute("aria-posinset") === String(n), COUNT);
  await page.keyboard.press("ArrowUp");
  await page.waitForFunction((n) => document.activeElement?.getAttribute("aria-posinset") === String(n - 1), COUNT);
  f = await focused(page);
  assert(f.ring, "a row focused by the arrow keys shows no ring");

  // A narrow window: the menu opens by keyboard, a view is chosen, the menu closes; Escape closes it too.
  await page.setViewportSize({ width: 820, height: 700 });
  const menu = page.locator(".shell-menu-button");
  await menu.waitFor();
  await menu.focus();
  await page.keyboard.press("Enter");
  assert((await menu.getAttribute("aria-expanded")) === "true", "Enter did not open the menu");
  await page.keyboard.press("Escape");
  assert((await menu.getAttribute("aria-expanded")) === "false", "Escape did not close the menu");
  assert((await focused(page)).label === "Menu", "Escape left the menu button");
  await page.keyboard.press("Enter");
  await tabUntil(page, (x) => x.label.startsWith("Privacy"), 20, "Privacy in the menu");
  await page.keyboard.press("Enter");
  await page.locator(".shell-title", { hasText: "Privacy" }).waitFor();
  assert((await menu.getAttribute("aria-expanded")) === "false", "the menu stayed open after a choice");
  await t.shot("keyboard-narrow-menu");

  // A Topic opened from its row gives focus back to that row when closed.
  await page.setViewportSize({ width: 1280, height: 820 });
  await page.getByRole("button", { name: "Topics", exact: true }).click();
  const row = page.locator(".record-row", { hasText: "Release cadence" });
  await row.focus();
  await page.keyboard.press("Enter");
  const close = page.getByRole("button", { name: "Close Topic" });
  await close.focus();
  await page.keyboard.press("Enter");
  await row.waitFor();
  await page.waitForFunction(() => document.activeElement?.classList.contains("record-row"));
  assert(((await focused(page)).label ?? "").includes("Release cadence"), "closing the Topic left focus elsewhere");

  // Saves by keyboard: Tab from the field to its button, Enter; held, then answered.
  const saveByKeyboard = async (field, button, command, done) => {
    const box = page.getByRole("textbox", { name: field, exact: true });
    await box.focus();
    await page.keyboard.insertText(`A line for ${field}`);
    await tabUntil(page, (f) => f.label === button, 4, button);
    await bridge.hold(command);
    await page.keyboard.press("Enter");
    await page.waitForFunction((n) => document.activeElement?.getAttribute("aria-label") === n, field);
    await bridge.release(command);
    await done.waitFor();
    await page.waitForFunction(
      (n) => document.activeElement?.getAttribute("aria-label") === n && document.activeElement.value === "",
      field,
    );
    const f = await focused(page);
    assert(f.ring, `the emptied ${field} shows no ring`);
  };
  await page.getByRole("button", { name: "Home", exact: true }).click();
  await saveByKeyboard(
    "Quick capture text",
    "Save locally",
    "create_capture_source",
    page.getByRole("status").filter({ hasText: "Saved locally as a neutral Source." }),
  );
  await page.getByRole("button", { name: "Capture", exact: true }).first().click();
  await saveByKeyboard("Capture text", "Save capture", "create_capture_source", page.locator(".capture-status").getByText("Saved."));
  await t.shot("keyboard-capture-saved");
  await page.getByRole("button", { name: "Topics", exact: true }).click();
  await row.click();
  await saveByKeyboard("New theme name", "Create and connect theme", "create_theme", page.getByText("Theme connected."));
}
