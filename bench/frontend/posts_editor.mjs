// Keystroke-to-paint in the Posts editor holding a 20,000-character revision against the same
// with 200 characters, in headless Chromium through the loopback test bridge. Each keystroke is a
// real key event sent by the browser's input pipeline, typing at the end of the text; its time runs from
// the key event's time stamp to the end of the next frame's rendering (a message posted from that
// frame's animation callback runs after it). The page is left idle between keystrokes.
//
//   node bench/frontend/posts_editor.mjs BUILD_DIR
//
// PASS when the 95th-percentile keystroke-to-paint with 20,000 characters is under 16 ms and within
// 1.2 times that with 200 characters, and typing sent no command and changed nothing in the topic
// and post choices (the shell's timed performance poll aside).
import { resolve } from "node:path";
import { Bridge, findChromium, openBrowser } from "../../frontend/e2e/harness.mjs";

const LARGE = 20000;
const SMALL = 200;
const KEYS = 300;
const WARMUP = 20;
const LIMIT_MS = 16;
const RATIO = 1.2;
// The shell polls the performance snapshot on a timer while a vault is open, whatever is typed.
const TIMER_POLL = "get_performance_snapshot";

if (process.argv.length !== 3) {
  console.error("usage: node bench/frontend/posts_editor.mjs BUILD_DIR");
  process.exit(2);
}
const buildDir = resolve(process.argv[2]);
const chromium = findChromium();
if (!chromium) {
  console.error("posts editor: Debian's chromium is not installed (scripts/setup.sh)");
  process.exit(2);
}

// Sentences of ordinary prose up to exactly `length` characters.
function prose(length) {
  const sentence = "We moved to weekly releases by splitting the test suite by risk and owning each deploy window. ";
  return sentence.repeat(Math.ceil(length / sentence.length)).slice(0, length);
}

async function seededVault(bridge, name, length) {
  const made = await bridge.call("create_vault_in_parent", { parentPath: bridge.dir, name });
  if (!made.ok) throw new Error(`create vault: ${JSON.stringify(made.value)}`);
  const post = await bridge.call("create_post", {
    vaultPath: made.value.path,
    request: {
      title: `${length} characters`,
      text: prose(length),
      origin: "user",
      authorshipState: "user_authored",
      providerRunId: null,
      providerId: null,
      modelId: null,
    },
  });
  if (!post.ok) throw new Error(`create post: ${JSON.stringify(post.value)}`);
  return made.value.path;
}

// In the page: one sample per key event, and a count of changes under the two choices.
function install(selector) {
  const editor = document.querySelector(selector);
  window.__samples = [];
  window.__choiceChanges = 0;
  const observer = new MutationObserver((records) => {
    window.__choiceChanges += records.length;
  });
  for (const select of document.querySelectorAll(".post-workbench-toolbar select")) {
    observer.observe(select, { subtree: true, childList: true, attributes: true, characterData: true });
  }
  const channel = new MessageChannel();
  let pending = [];
  channel.port1.onmessage = () => {
    const now = performance.now();
    for (const stamp of pending) window.__samples.push(now - stamp);
    pending = [];
  };
  editor.addEventListener(
    "keydown",
    (event) => {
      pending.push(event.timeStamp);
      requestAnimationFrame(() => channel.port2.postMessage(0));
    },
    { capture: true },
  );
}

async function keystrokes(page) {
  for (let i = 0; i < WARMUP + KEYS; i++) {
    await page.keyboard.press("x");
    await page.waitForFunction((n) => window.__samples.length > n, i, { polling: 5 });
  }
  return (await page.evaluate(() => window.__samples)).slice(WARMUP);
}

// For comparison: a bare textarea of the same size and text on an empty page of the same origin,
// the browser's own cost of a keystroke with no view around it.
async function measureBare(page, bridge, length) {
  await page.goto(`${bridge.url}/index.html`);
  await page.evaluate(
    ([text, cls]) => {
      document.body.replaceChildren();
      const area = document.createElement("textarea");
      area.className = cls;
      area.style.cssText = "width: 1000px; height: 18rem; line-height: 1.5; white-space: pre-wrap";
      area.value = text;
      document.body.append(area);
      area.focus();
      area.setSelectionRange(text.length, text.length);
    },
    [prose(length), "bare-editor"],
  );
  await page.evaluate(install, "textarea.bare-editor");
  const samples = await keystrokes(page);
  return { length, p50: percentile(samples, 50), p95: percentile(samples, 95) };
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

async function measure(page, bridge, vaultPath, length) {
  await bridge.call("remember_last_vault", { vaultPath });
  await page.goto(`${bridge.url}/index.html`);
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  await page.getByRole("button", { name: "Posts", exact: true }).click();
  const editor = page.getByRole("textbox", { name: "Post text" });
  await editor.waitFor();
  const shown = (await editor.inputValue()).length;
  if (shown !== length) throw new Error(`the editor holds ${shown} characters, not ${length}`);
  await editor.click();
  await page.keyboard.press("Control+End");
  await page.evaluate(install, "textarea.post-editor");
  const calls = (await bridge.log()).length;
  const samples = await keystrokes(page);
  const changes = await page.evaluate(() => window.__choiceChanges);
  const commands = (await bridge.log())
    .slice(calls)
    .map((e) => e.command)
    .filter((c) => c !== TIMER_POLL);
  return { length, keys: samples.length, p50: percentile(samples, 50), p95: percentile(samples, 95), changes, commands };
}

const bridge = await Bridge.start(buildDir);
let browser = null;
let code = 1;
try {
  const small = await seededVault(bridge, "Small", SMALL);
  const large = await seededVault(bridge, "Large", LARGE);
  browser = await openBrowser(bridge, chromium);
  const results = [];
  for (const [path, length] of [
    [small, SMALL],
    [large, LARGE],
  ]) {
    const r = await measure(browser.page, bridge, path, length);
    results.push(r);
    console.log(
      `${r.length} characters: ${r.keys} keystrokes, keystroke-to-paint p50 ${r.p50.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms; ` +
        `commands sent while typing ${r.commands.length}${r.commands.length ? ` (${[...new Set(r.commands)].join(", ")})` : ""}, ` +
        `changes in the choices ${r.changes}`,
    );
  }
  for (const length of [SMALL, LARGE]) {
    const r = await measureBare(browser.page, bridge, length);
    console.log(`bare textarea, ${r.length} characters (no view): p50 ${r.p50.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms`);
  }
  const [s, l] = results;
  const ratio = l.p95 / Math.max(s.p95, 0.001);
  const quiet = results.every((r) => r.commands.length === 0 && r.changes === 0);
  const pass = l.p95 < LIMIT_MS && ratio <= RATIO && quiet;
  console.log(`p95 ${LARGE} characters ${l.p95.toFixed(2)} ms (limit ${LIMIT_MS} ms), ratio to ${SMALL} characters ${ratio.toFixed(2)} (allowed ${RATIO})`);
  console.log(pass ? "PASS" : "FAIL");
  code = pass ? 0 : 1;
} catch (error) {
  console.log(`posts editor: ${error.stack ?? error}`);
  console.log("FAIL");
  const err = bridge.stderr();
  if (err) console.log(`--- bridge stderr ---\n${err}`);
} finally {
  if (browser) await browser.context.close().catch(() => undefined);
  bridge.stop();
}
process.exit(code);
