// Keystroke-to-paint in the Posts editor holding a 20,000-character revision against the same
// with 200 characters, in headless Chromium through the loopback test bridge.
//
// How a keystroke is timed, inside the page: from the key event's own time stamp (taken when the
// browser received the key, before any page code) to the end of the next frame's rendering (a
// message posted from that frame's animation callback runs after it). Keys are real key events sent
// through the browser's input pipeline; the driver's round trips fall between keystrokes, never
// inside one, and the next key is sent only once the page has painted the last one (the page tells
// the driver, no polling script runs in the page). Chromium runs without its 60 Hz frame clock:
// with it, each key waits for the clock's next tick, and as every key follows a paint the keys lock
// onto one phase of the clock, so the figure would be that phase rather than the page's work.
//
// The cases take turns, a round of keys each, so a change in the machine's load falls on all of
// them alike. Each React commit made while a key is being handled (from its key event to the end of
// its input event) is counted: after a round's first keys, typing must make none.
//
// The revisions are prose in paragraphs of about 600 characters, as a post is written. Chromium
// shapes a paragraph as a whole on every inserted character, so one unbroken 20,000-character line
// costs the bare browser itself several times a short one; that case is shown too, for the editor
// and for a bare textarea, but it is not the target. A bare textarea of the same size and text on an
// empty page of the same origin is the control: what a keystroke costs with no view around it.
//
//   node bench/frontend/posts_editor.mjs BUILD_DIR
//
// PASS when the 95th-percentile keystroke-to-paint with 20,000 characters is under 16 ms and within
// 1.2 times that with 200 characters, and typing sent no command, made no React commit and changed
// nothing in the topic and post choices (the shell's timed performance poll aside).
import { resolve } from "node:path";
import { Bridge, UNCLOCKED_ARGS, findChromium, openBrowser } from "../../frontend/e2e/harness.mjs";
import { percentile } from "./stats.mjs";

const LARGE = 20000;
const SMALL = 200;
const PARAGRAPH = 600;
const ROUNDS = 5;
const KEYS = 60;
const WARMUP = 10;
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

// Sentences of ordinary prose up to exactly `length` characters, in paragraphs of about
// `paragraph` characters (a blank line between them), or on one line when `paragraph` is 0.
function prose(length, paragraph) {
  const sentence = "We moved to weekly releases by splitting the test suite by risk and owning each deploy window.";
  let text = "";
  let run = 0;
  while (text.length < length) {
    const breakHere = paragraph > 0 && run >= paragraph;
    text += text === "" ? sentence : breakHere ? `\n\n${sentence}` : ` ${sentence}`;
    run = breakHere ? sentence.length : run + sentence.length + 1;
  }
  return text.slice(0, length);
}

async function seededVault(bridge, name, text) {
  const made = await bridge.call("create_vault_in_parent", { parentPath: bridge.dir, name });
  if (!made.ok) throw new Error(`create vault: ${JSON.stringify(made.value)}`);
  const post = await bridge.call("create_post", {
    vaultPath: made.value.path,
    request: {
      title: `${text.length} characters`,
      text,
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

// Before any page script: a stand-in for the developer tools' hook, which React calls on each commit.
function countCommits() {
  window.__keyCommits = 0;
  window.__inKey = false;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject(renderer) {
      this.renderers.set(1, renderer);
      return 1;
    },
    onCommitFiberRoot() {
      if (window.__inKey) window.__keyCommits++;
    },
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    checkDCE() {},
  };
}

// In the page: one sample per key event, its time to the end of the page's input handling and to
// the end of the next frame, the commits made while handling it, and a count of changes under the
// two choices.
function install(selector) {
  const editor = document.querySelector(selector);
  window.__samples = [];
  window.__choiceChanges = 0;
  window.__painted = null;
  const observer = new MutationObserver((records) => {
    window.__choiceChanges += records.length;
  });
  for (const select of document.querySelectorAll(".post-workbench-toolbar select")) {
    observer.observe(select, { subtree: true, childList: true, attributes: true, characterData: true });
  }
  const channel = new MessageChannel();
  let key = null;
  channel.port1.onmessage = () => {
    const now = performance.now();
    window.__samples.push({ paint: now - key.stamp, handled: key.handled - key.stamp, commits: key.commits });
    key = null;
    window.__painted?.();
  };
  editor.addEventListener(
    "keydown",
    (event) => {
      key = { stamp: event.timeStamp, handled: event.timeStamp, commits: window.__keyCommits };
      window.__inKey = true;
      requestAnimationFrame(() => channel.port2.postMessage(0));
    },
    { capture: true },
  );
  // Window listeners in the bubble phase run after the page's own (the view's root listens below),
  // and after the commit React makes for a keystroke, which runs in a microtask of its listener.
  window.addEventListener("input", () => {
    window.__inKey = false;
    if (key) {
      key.handled = performance.now();
      key.commits = window.__keyCommits - key.commits;
    }
  });
}

async function keystrokes(page) {
  for (let i = 0; i < WARMUP + KEYS; i++) {
    const painted = page.evaluate(
      (n) =>
        new Promise((done) => {
          const check = () => (window.__samples.length > n ? done() : (window.__painted = check));
          check();
        }),
      i,
    );
    await page.keyboard.press("x");
    await painted;
  }
  return (await page.evaluate(() => window.__samples)).slice(WARMUP);
}

function summary(samples) {
  const paint = samples.map((s) => s.paint);
  const handled = samples.map((s) => s.handled);
  return {
    keys: samples.length,
    p50: percentile(paint, 50),
    p95: percentile(paint, 95),
    handled95: percentile(handled, 95),
    commits: samples.reduce((n, s) => n + s.commits, 0),
  };
}

// One round of keys in the view.
async function measure(page, bridge, vaultPath, text) {
  await bridge.call("remember_last_vault", { vaultPath });
  await page.goto(`${bridge.url}/index.html`);
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  await page.getByRole("button", { name: "Posts", exact: true }).click();
  const editor = page.getByRole("textbox", { name: "Post text" });
  await editor.waitFor();
  if ((await editor.inputValue()) !== text) throw new Error(`the editor does not hold the ${text.length}-character revision`);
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
  return { samples, changes, commands };
}

async function measureBare(page, bridge, text) {
  await page.goto(`${bridge.url}/index.html`);
  await page.evaluate(
    ([value, cls]) => {
      document.body.replaceChildren();
      const area = document.createElement("textarea");
      area.className = cls;
      area.style.cssText = "width: 1000px; height: 18rem; line-height: 1.5; white-space: pre-wrap";
      area.value = value;
      document.body.append(area);
      area.focus();
      area.setSelectionRange(value.length, value.length);
    },
    [text, "bare-editor"],
  );
  await page.evaluate(install, "textarea.bare-editor");
  return { samples: await keystrokes(page), changes: 0, commands: [] };
}

const line = (label, r) =>
  `${label}: keystroke-to-paint p50 ${r.p50.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms (input handled by p95 ${r.handled95.toFixed(2)} ms)`;

const bridge = await Bridge.start(buildDir);
let browser = null;
let code = 1;
try {
  const cases = [
    { label: `${SMALL} characters`, text: prose(SMALL, PARAGRAPH) },
    { label: `${LARGE} characters in paragraphs`, text: prose(LARGE, PARAGRAPH) },
    { label: `${LARGE} characters on one line`, text: prose(LARGE, 0) },
  ];
  for (const [i, c] of cases.entries()) c.vault = await seededVault(bridge, `Vault ${i}`, c.text);
  browser = await openBrowser(bridge, chromium, UNCLOCKED_ARGS);
  await browser.context.addInitScript(countCommits);
  const runs = [
    ...cases.map((c) => ({ label: `editor, ${c.label}`, run: () => measure(browser.page, bridge, c.vault, c.text) })),
    ...cases.map((c) => ({ label: `bare textarea, ${c.label} (no view)`, run: () => measureBare(browser.page, bridge, c.text) })),
  ];
  const rounds = runs.map(() => ({ samples: [], changes: 0, commands: [] }));
  for (let round = 0; round < ROUNDS; round++) {
    for (const [i, r] of runs.entries()) {
      const got = await r.run();
      rounds[i].samples.push(...got.samples);
      rounds[i].changes += got.changes;
      rounds[i].commands.push(...got.commands);
    }
  }
  const results = rounds.map((r) => ({ ...summary(r.samples), changes: r.changes, commands: r.commands }));
  for (const [i, r] of results.entries()) {
    const view = i < cases.length;
    console.log(
      line(runs[i].label, r) +
        (view
          ? `; commands sent while typing ${r.commands.length}` +
            `${r.commands.length ? ` (${[...new Set(r.commands)].join(", ")})` : ""}, React commits while typing ${r.commits}, ` +
            `changes in the choices ${r.changes}`
          : ""),
    );
  }
  const view = results.slice(0, cases.length);
  const bare = results.slice(cases.length);
  const [s, l] = view;
  const ratio = l.p95 / Math.max(s.p95, 0.001);
  const bareRatio = bare[1].p95 / Math.max(bare[0].p95, 0.001);
  const quiet = view.every((r) => r.commands.length === 0 && r.changes === 0 && r.commits === 0);
  const pass = l.p95 < LIMIT_MS && ratio <= RATIO && quiet;
  console.log(
    `p95 ${LARGE} characters ${l.p95.toFixed(2)} ms (limit ${LIMIT_MS} ms), ratio to ${SMALL} characters ${ratio.toFixed(2)} ` +
      `(allowed ${RATIO}; the bare textarea's own ratio ${bareRatio.toFixed(2)})`,
  );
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
