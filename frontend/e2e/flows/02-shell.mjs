// The vault shell: navigation, Import / Export, quick start, keyboard, overlay, support,
// link routing, literal text, frames at narrow widths, Exit.
import { RELOAD_COMMANDS, assert, until } from "../harness.mjs";

export const name = "shell";
// Every view is visited, so every list it loads may still be pending.
export const tolerates = [
  ...RELOAD_COMMANDS,
  "list_captures",
  "list_inspirations",
  "list_target_contexts",
  "list_voice_source_candidates",
  "get_provider_settings",
  "list_topics",
  "list_posts",
  "get_feedback_snapshot",
];

const VIEWS = [
  ["Home", "Orient and continue work"],
  ["Capture", "Save first, classify second"],
  ["Stories", "Develop professional memory"],
  ["Topics", "Connect ideas before drafting"],
  ["Voice", "Govern Voice Evidence provenance"],
  ["Posts", "Draft, challenge, revise, and explicitly approve"],
  ["Insights", "Record published outcomes and learn cautiously"],
  ["Sources", "Provenance, Inspiration, and Target Context"],
  ["Privacy", "Private entities and public-use controls"],
  ["Import / Export", "Supporting transfer workflows"],
  ["Settings", "Configure AI providers, storage, and application settings"],
];
// Markup, a right-to-left mark and an emoji in a vault name stay literal text.
const ODD_NAME = '<img src=x onerror="window.__owned=1"> \u200fשלום 🎉';

async function titleClearOfControls(page) {
  return page.evaluate(() => {
    const title = document.querySelector(".shell-title").getBoundingClientRect();
    const controls = document.querySelector(".window-controls").getBoundingClientRect();
    const overlaps = title.right > controls.left && title.top < controls.bottom && title.bottom > controls.top;
    const sideways = document.documentElement.scrollWidth > document.documentElement.clientWidth;
    return !overlaps && !sideways;
  });
}

export async function run(t) {
  const { page, bridge } = t;
  // The page's calls still out, the snapshot poll's left out: a count of the log waits for them,
  // never for a quiet spell of fixed length.
  const out = new Set();
  const counted = (r) => r.method() === "POST" && !(r.postData() ?? "").includes('"get_performance_snapshot"');
  page.on("request", (r) => counted(r) && out.add(r));
  page.on("requestfinished", (r) => out.delete(r));
  page.on("requestfailed", (r) => out.delete(r));
  // The bridge answers only its own host and origin; its test routes never answer a page.
  const host = new URL(bridge.url).host;
  const call = JSON.stringify({ command: "get_default_vault_root", args: {} });
  assert((await bridge.status("/ipc", { Host: host }, call)) === 200, "own host refused");
  assert((await bridge.status("/ipc", { Host: host, Origin: "http://evil.example" }, call)) === 403, "foreign origin served");
  assert((await bridge.status("/ipc", { Host: `localhost:${new URL(bridge.url).port}` }, call)) === 403, "foreign host served");
  const route = { Host: host, "X-Tellwick-Test": "1", Origin: bridge.url };
  assert((await bridge.status("/__test/dialog", route, '{"answer":"/x"}')) === 403, "a page reached a test route");
  await t.open();
  await page.getByRole("textbox", { name: "Vault name" }).fill(ODD_NAME);
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  const vaultName = await page.locator(".shell-vault-name").textContent();
  assert(vaultName.includes("<img src=x") && vaultName.includes("🎉"), `vault name not literal: ${vaultName}`);
  assert((await page.evaluate(() => window.__owned)) === undefined, "markup in a name ran");
  await t.shot("home-empty");

  const sidebar = page.getByRole("complementary", { name: "Tellwick navigation" });
  const work = sidebar.getByRole("navigation", { name: "Primary workspaces" });
  const library = sidebar.getByRole("navigation", { name: "Library and supporting tools" });
  assert((await work.getByRole("button").count()) === 7, "seven Work views");
  assert((await library.getByRole("button").count()) === 3, "three Library views");

  // A typed quick-capture text survives pressing the active view's own button.
  await page.getByRole("textbox", { name: "Quick capture text" }).fill("kept while on Home");
  for (const [label, tooltip] of VIEWS) {
    const button = sidebar.getByRole("button", { name: label, exact: label !== "Settings" });
    assert((await button.getAttribute("title")) === tooltip, `tooltip of ${label}`);
    await button.click();
    await page.locator(".shell-title", { hasText: label }).waitFor();
    assert((await button.getAttribute("aria-current")) === "page", `${label} is not the current page`);
    assert((await sidebar.locator("[aria-current=page]").count()) === 1, "one current page");
    if (label === "Home") {
      await button.click();
      assert(
        (await page.getByRole("textbox", { name: "Quick capture text" }).inputValue()) === "kept while on Home",
        "pressing the active view reset it",
      );
    }
  }

  // Import / Export calls no command and leads to Sources and Stories.
  const viewCalls = async () => (await bridge.log()).filter((e) => e.command !== "get_performance_snapshot").length;
  // The views left behind may still be answered: the count starts once every call is answered.
  await until(async () => out.size === 0, "the calls of the views left behind");
  const before = await viewCalls();
  await sidebar.getByRole("button", { name: "Import / Export" }).click();
  const callsSince = async () => (await bridge.log()).filter((e) => e.command !== "get_performance_snapshot").slice(before).map((e) => e.command);
  await page.locator("#import-export-heading").waitFor();
  await page.getByText("A human-readable snapshot of the whole vault is not available yet.").waitFor();
  await t.shot("import-export");
  assert((await viewCalls()) === before, `Import / Export called ${(await callsSince()).join(", ")}`);
  await page.getByRole("button", { name: "Open Stories" }).click();
  await page.locator(".shell-title", { hasText: "Stories" }).waitFor();
  // Stories asks only for the story bank's captures and stories: both answered, then nothing else.
  for (const command of ["list_captures", "list_stories"]) {
    await until(async () => (await bridge.log()).slice(before).some((e) => e.command === command), `the Stories view's ${command}`);
  }
  const storyCalls = (await bridge.log()).filter((e) => e.command !== "get_performance_snapshot").slice(before);
  assert(
    storyCalls.every((e) => e.command === "list_captures" || e.command === "list_stories"),
    `Stories called ${storyCalls.map((e) => e.command).join(", ")}`,
  );
  await sidebar.getByRole("button", { name: "Import / Export" }).click();
  await page.getByRole("button", { name: "Open Sources" }).click();
  await page.locator(".shell-title", { hasText: "Sources" }).waitFor();

  // Keyboard alone: Tab from Home to Capture shows the brass ring, Enter opens it.
  await sidebar.getByRole("button", { name: "Home", exact: true }).focus();
  await page.keyboard.press("Tab");
  const ring = await page.evaluate(() => {
    const el = document.activeElement;
    const style = getComputedStyle(el);
    return { text: el.textContent, color: style.outlineColor, width: style.outlineWidth };
  });
  assert(ring.text === "Capture" && ring.width === "3px" && ring.color === "rgba(222, 181, 98, 0.72)", `focus ring ${JSON.stringify(ring)}`);
  await page.keyboard.press("Enter");
  await page.locator(".shell-title", { hasText: "Capture" }).waitFor();

  // Quick start: section 1 open, Escape closes, the launcher opens it again.
  const launcher = page.getByRole("button", { name: "Open quick-start help" });
  assert((await launcher.getAttribute("title")) === "Quick start and help", "help tooltip");
  await launcher.click();
  const dialog = page.getByRole("dialog", { name: "Quick start" });
  await dialog.waitFor();
  const open = await dialog
    .getByRole("button", { expanded: true })
    .or(dialog.getByRole("button", { expanded: false }))
    .evaluateAll((all) => all.map((b) => b.getAttribute("aria-expanded") === "true"));
  assert(JSON.stringify(open) === JSON.stringify([true, false, false, false, false, false]), `sections ${open}`);
  await t.shot("quick-start");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  await launcher.click();
  await dialog.waitFor();
  await dialog.getByRole("button", { name: "Close quick start" }).click();
  await dialog.waitFor({ state: "detached" });

  // A held shell action: overlay with its busy text, the page inert, a second press starts nothing.
  await sidebar.getByRole("button", { name: "Privacy" }).click();
  await bridge.hold("update_cloud_identifier_mode");
  const include = page.getByRole("button", { name: "Include names" });
  await include.click();
  await page.getByRole("status").filter({ hasText: "Saving privacy preference" }).waitFor();
  assert(await page.locator(".shell-main-area").evaluate((el) => el.inert), "the page is not inert under the overlay");
  await include.focus().catch(() => undefined);
  await page.keyboard.press("Enter");
  await bridge.release("update_cloud_identifier_mode");
  await page.getByRole("status").filter({ hasText: "Cloud requests may include private names after preflight review." }).waitFor();
  assert((await include.getAttribute("class")).includes("active"), "the include half is not active");
  let calls = (await bridge.log()).filter((e) => e.command === "update_cloud_identifier_mode");
  assert(calls.length === 1 && calls[0].args.mode === "include", "one mode change with mode include");
  await include.click();
  calls = (await bridge.log()).filter((e) => e.command === "update_cloud_identifier_mode");
  assert(calls.length === 1, "pressing the active mode called the back end");

  // Support and the external-link routing reach the approved opener only.
  await sidebar.getByRole("button", { name: "Support Tellwick development on Buy Me a Coffee" }).click();
  await page.evaluate(() => document.querySelector(".legal-notice a").click());
  await page.waitForFunction(() => true);
  await until(() => bridge.opened().length >= 2, "the second address to open");
  const opened = bridge.opened();
  assert(
    JSON.stringify(opened) === JSON.stringify(["https://tellwick.app/support", "https://tellwick.app/license"]),
    `opened ${opened}`,
  );
  const version = page.locator(".shell-version");
  assert((await version.textContent()) === "v0.1.8", "version label");
  assert((await version.getAttribute("aria-label")) === "Tellwick version 0.1.8", "version name");

  // Frames: the title stays clear of the window controls; at 840 px the sidebar scrolls away.
  assert(await titleClearOfControls(page), "title under the controls at 1280");
  await page.setViewportSize({ width: 900, height: 620 });
  assert(await titleClearOfControls(page), "title under the controls at 900x620");
  await t.shot("frame-900x620");
  await page.setViewportSize({ width: 840, height: 820 });
  assert(await titleClearOfControls(page), "title under the controls at 840");
  await t.shot("frame-840");
  // The compact bar moves with the page (however far the page can scroll).
  await page.evaluate(() => window.scrollTo(0, 400));
  const { top, scrolled } = await page
    .locator(".shell-sidebar")
    .evaluate((el) => ({ top: el.getBoundingClientRect().top, scrolled: window.scrollY }));
  assert(Math.abs(top + scrolled) < 1, "the sidebar stays in place at 840 px");
  await page.setViewportSize({ width: 640, height: 820 });
  await page.evaluate(() => window.scrollTo(0, 0));
  assert(await titleClearOfControls(page), "title under the controls at 640");
  await page.setViewportSize({ width: 1280, height: 820 });

  // Exit asks first about the quick-capture text typed above (kept, never saved), then closes.
  await page.getByRole("button", { name: "Exit Tellwick" }).click();
  const question = page.getByRole("alertdialog", { name: "Unsaved text will be lost." });
  await question.getByText("Text typed in Home has not been saved.", { exact: false }).waitFor();
  assert((await bridge.closes()) === 0, "Exit closed the window over unsaved text");
  await question.getByRole("button", { name: "Exit without saving" }).click();
  await until(async () => (await bridge.closes()) > 0, "the window to close");
  assert((await bridge.closes()) === 1, "Exit did not close the window");
}
