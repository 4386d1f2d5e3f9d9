// Browser flows against the real back end: each flow gets its own loopback bridge (the
// embedded front end and the window's IPC path), its own preferences folder and vaults,
// and a fresh Chromium profile. Only 127.0.0.1 is ever contacted.
import { spawn } from "node:child_process";
import { request as httpRequest } from "node:http";
import { existsSync, linkSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { checkState } from "./checks.mjs";

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export class Skip extends Error {}

// The header that carries the bridge's per-run token on every request, the page's included.
export const TOKEN_HEADER = "X-Tellwick-Bridge-Token";

// Commands a view cannot work without, probed with harmless arguments on a scratch vault.
const PROBES = {
  list_sources: (v) => ({ vaultPath: v }),
  list_captures: (v) => ({ vaultPath: v, limit: 1 }),
  list_entity_reviews: (v) => ({ vaultPath: v, pendingOnly: true }),
  list_story_candidates: (v) => ({ vaultPath: v }),
  list_guided_interviews: (v) => ({ vaultPath: v }),
  list_stories: (v) => ({ vaultPath: v }),
  list_inspirations: (v) => ({ vaultPath: v }),
  list_target_contexts: (v) => ({ vaultPath: v }),
  list_voice_source_candidates: (v) => ({ vaultPath: v }),
  get_provider_settings: () => ({}),
  list_topics: (v) => ({ vaultPath: v }),
  list_topic_link_targets: (v) => ({ vaultPath: v, relationKind: "story" }),
  list_inspiration_link_targets: (v) => ({ vaultPath: v, relationKind: "topic" }),
  list_target_context_link_targets: (v) => ({ vaultPath: v, relationKind: "story" }),
  list_posts: (v) => ({ vaultPath: v }),
  lint_draft: (v) => ({ vaultPath: v, request: { text: "A probe." } }),
  get_feedback_snapshot: (v) => ({ vaultPath: v }),
  get_post_lineage: (v) => ({ vaultPath: v, postId: "post_probe" }),
};
export const RELOAD_COMMANDS = [
  "list_sources",
  "list_entity_reviews",
  "list_story_candidates",
  "list_guided_interviews",
  "list_stories",
];

function startProcess(exe, env, args = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(exe, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    const timer = setTimeout(() => reject(new Error(`bridge did not start: ${err}`)), 30000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /listening (http:\/\/127\.0\.0\.1:\d+) token ([0-9a-f]{32})\n/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1], token: m[2], stderr: () => err });
      }
    });
    child.stderr.on("data", (chunk) => (err += chunk));
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`bridge ended with ${code}: ${err}`));
    });
  });
}

export class Bridge {
  // `args`: the bridge's test-only options (e.g. ["--discovery-origin", "http://127.0.0.1:PORT"]).
  static async start(buildDir, args = []) {
    const dir = mkdtempSync(join(tmpdir(), "tellwick-flow-"));
    // New vaults go to the desktop's documents folder, named the way user-dirs.dirs names it.
    mkdirSync(join(dir, "Documents"));
    mkdirSync(join(dir, ".config"));
    writeFileSync(join(dir, ".config", "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
    const exe = join(dir, "tw_test_bridge");
    try {
      linkSync(join(buildDir, "tw_test_bridge"), exe);
    } catch {
      copyFileSync(join(buildDir, "tw_test_bridge"), exe);
    }
    const localAppData = join(dir, "localappdata");
    mkdirSync(localAppData);
    // A fake browser opener on PATH records each address instead of opening it.
    const bin = join(dir, "bin");
    mkdirSync(bin);
    writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> "${join(dir, "opened.txt")}"\n`, { mode: 0o755 });
    const env = {
      PATH: `${bin}:${process.env.PATH ?? "/usr/bin:/bin"}`,
      HOME: dir,
      TZ: "UTC",
      LOCALAPPDATA: localAppData,
      ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? "detect_leaks=0:abort_on_error=1",
      UBSAN_OPTIONS: process.env.UBSAN_OPTIONS ?? "print_stacktrace=1:halt_on_error=1",
    };
    const started = await startProcess(exe, env, args);
    const bridge = new Bridge(dir, started);
    return bridge;
  }

  constructor(dir, started) {
    this.dir = dir;
    this.child = started.child;
    this.url = started.url;
    // The run's secret: the bridge answers nothing without it.
    this.token = started.token;
    this.stderr = started.stderr;
    this.tolerated = new Set();
    this.documents = join(dir, "Documents");
  }

  async test(path, body) {
    const response = await fetch(`${this.url}/__test/${path}`, {
      method: body === undefined ? "GET" : "POST",
      headers: { [TOKEN_HEADER]: this.token, "X-Tellwick-Test": "1", "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`bridge route ${path}: ${response.status} ${await response.text()}`);
    return response.json();
  }

  // A call made by the flow itself (setup and probes), through the same dispatcher.
  async call(command, args = {}) {
    const response = await fetch(`${this.url}/ipc`, {
      method: "POST",
      headers: { [TOKEN_HEADER]: this.token, "Content-Type": "application/json" },
      body: JSON.stringify({ command, args }),
    });
    const value = JSON.parse(await response.text());
    return { ok: response.ok, value };
  }

  // The status of a POST with the given headers (Host included; the token unless given), sent as they are.
  status(path, headers, body = "{}") {
    const { port } = new URL(this.url);
    const sent = { [TOKEN_HEADER]: this.token, ...headers };
    return new Promise((resolve, reject) => {
      const req = httpRequest({ host: "127.0.0.1", port, path, method: "POST", headers: sent, setHost: false }, (res) => {
        res.resume();
        resolve(res.statusCode);
      });
      req.on("error", reject);
      req.end(body);
    });
  }

  opened() {
    const file = join(this.dir, "opened.txt");
    return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
  }

  dialog(answer) {
    return this.test("dialog", { answer });
  }
  hold(command) {
    return this.test("hold", { command });
  }
  // The answer is held once the command has run; a slow command may not have answered yet.
  async release(command) {
    const deadline = Date.now() + 30000;
    for (;;) {
      try {
        return await this.test("release", { command });
      } catch (error) {
        if (!String(error.message).includes(": 409 ") || Date.now() > deadline) throw error;
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
    }
  }
  fail(command, payload) {
    return this.test("fail", { command, payload });
  }
  log() {
    return this.test("log");
  }
  dialogs() {
    return this.test("dialogs");
  }
  // The log once an entry matching `match` is in it: a flow waits for the call it checks, not
  // for something on screen that may come before the call.
  async logWith(match, what, timeout = 30000) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const log = await this.log();
      if (log.some(match)) return log;
      if (Date.now() > deadline) throw new Error(`the bridge never saw ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
  closes() {
    return this.test("closes");
  }
  // Writes `count` sample stories, every status in turn, with their roles.
  seedStories(vaultPath, count) {
    return this.test("stories", { vaultPath, count });
  }
  // Writes `count` sample sources (the vault builder's, imported at scattered times) into a vault.
  seedSources(vaultPath, count) {
    return this.test("sources", { vaultPath, count });
  }

  // The commands of `names` that answer not_implemented today.
  async pending(names) {
    const scratch = join(this.dir, "probe");
    mkdirSync(scratch, { recursive: true });
    let vault = null;
    const out = [];
    for (const name of names) {
      if (vault === null) {
        const made = await this.call("create_vault_in_parent", { parentPath: scratch, name: "Probe" });
        if (!made.ok) throw new Error(`probe vault: ${JSON.stringify(made.value)}`);
        vault = made.value.path;
      }
      const answer = await this.call(name, PROBES[name](vault));
      if (!answer.ok && answer.value?.code === "not_implemented") out.push(name);
    }
    return out;
  }

  // Fails on an unknown command, and on not_implemented for a command not known to be pending.
  async checkLog() {
    const problems = [];
    for (const entry of await this.log()) {
      const text = typeof entry.answer === "string" ? entry.answer : "";
      if (!entry.ok && text.startsWith("Command ") && text.endsWith(" not found")) problems.push(text);
      if (!entry.ok && entry.answer?.code === "not_implemented" && !this.tolerated.has(entry.command)) {
        problems.push(`${entry.command} answered not_implemented`);
      }
    }
    if (problems.length > 0) throw new Error(`bridge saw: ${[...new Set(problems)].join("; ")}`);
  }

  stop() {
    if (this.child.exitCode === null) this.child.kill("SIGTERM");
    rmSync(this.dir, { recursive: true, force: true });
  }
}

// Frames drawn as soon as there is something to draw: a typing benchmark times the page's work,
// not the wait for the next 60 Hz tick (keys sent after each paint lock onto one phase of it).
export const UNCLOCKED_ARGS = ["--disable-frame-rate-limit", "--disable-gpu-vsync"];

// `extraArgs`: more Chromium switches, for a benchmark that needs them.
export async function openBrowser(bridge, chromiumPath, extraArgs = []) {
  const profile = join(bridge.dir, "profile");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
    ignoreDefaultArgs: ["--enable-automation"],
    viewport: { width: 1280, height: 820 },
    locale: "en-US",
    timezoneId: "UTC",
    extraHTTPHeaders: { [TOKEN_HEADER]: bridge.token },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const consoleErrors = [];
  page.on("pageerror", (e) => consoleErrors.push(String(e)));
  // Nothing but the bridge is reachable from the page.
  await context.route("**/*", (route) => {
    const url = route.request().url();
    return url.startsWith(bridge.url) ? route.continue() : route.abort();
  });
  return { context, page, consoleErrors };
}

// Saves the state (screenshot and page copy), then checks it: accessibility and layout.
export async function shot(page, dir, name, { check = true } = {}) {
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`) });
  writeFileSync(join(dir, `${name}.html`), await page.content());
  if (check) await checkState(page, name);
}

export async function storageIsEmpty(page) {
  return page.evaluate(async () => {
    const dbs = indexedDB.databases ? await indexedDB.databases() : [];
    return localStorage.length === 0 && sessionStorage.length === 0 && document.cookie === "" && dbs.length === 0;
  });
}

// Polls `check` until it holds; throws naming `what` when it does not within `timeout` ms.
export async function until(check, what, timeout = 30000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The page's own answer to its next call of `command`: start waiting before the call (or the
// release of its held answer), then await it, then `painted`, to see what the answer did.
export function answered(page, command, timeout = 30000) {
  return page.waitForResponse(
    (response) => {
      if (!/\/ipc(\/unordered)?$/.test(response.url())) return false;
      try {
        return JSON.parse(response.request().postData() ?? "{}").command === command;
      } catch {
        return false;
      }
    },
    { timeout },
  );
}

// Two frames drawn: whatever the last answer set off is on screen.
export const painted = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

// A message the user must see where they are: wholly inside the window, not under the top bar's edge.
export async function assertInView(locator, what) {
  const box = await locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, height: window.innerHeight };
  });
  assert(box.top >= 0 && box.bottom <= box.height, `${what} is out of sight (${Math.round(box.top)}-${Math.round(box.bottom)}px in a ${box.height}px window)`);
}

export function findChromium() {
  for (const p of [process.env.TW_CHROMIUM, "/usr/bin/chromium", "/usr/bin/chromium-browser"]) {
    if (p && existsSync(p)) return p;
  }
  return null;
}
