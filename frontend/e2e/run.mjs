// Runs every flow of e2e/flows:  node e2e/run.mjs BUILD_DIR [flow-name...]
import { readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { Bridge, Skip, findChromium, openBrowser, shot, storageIsEmpty } from "./harness.mjs";

const buildDir = resolve(process.argv[2] ?? "../build");
const only = process.argv.slice(3);
const screenshots = join(buildDir, "screenshots");
const chromiumPath = findChromium();
if (!chromiumPath) {
  console.error("e2e: Debian's chromium is not installed (scripts/setup.sh --tests)");
  process.exit(1);
}

const here = new URL("./flows/", import.meta.url);
const files = readdirSync(here)
  .filter((f) => f.endsWith(".mjs"))
  .sort();
// One flow at a time unless TW_E2E_PARALLEL asks for more: side by side on two cores, a flow's
// keyboard focus checks lost their timing. Each has its own bridge, vault, browser and profile,
// and its report is printed in file order.
const parallel = Math.max(1, Number(process.env.TW_E2E_PARALLEL) || 1);

// One flow from start to end: "pass", "fail" or "skip", with the lines of its report.
async function runFlow(file) {
  const out = [];
  const flow = await import(pathToFileURL(join(here.pathname, file)).href);
  if (only.length > 0 && !only.includes(flow.name)) return { status: null, out };
  const started = Date.now();
  // A flow may start what its bridge must know about first (a fake's address).
  const prepared = flow.prepare ? await flow.prepare(buildDir) : {};
  const bridge = await Bridge.start(buildDir, prepared.bridgeArgs ?? []);
  let browser = null;
  try {
    const missing = await bridge.pending(flow.needs ?? []);
    if (missing.length > 0) throw new Skip(`the back end answers not_implemented for ${missing.join(", ")}`);
    const tolerated = await bridge.pending(flow.tolerates ?? []);
    for (const name of tolerated) bridge.tolerated.add(name);
    browser = await openBrowser(bridge, chromiumPath);
    const t = {
      bridge,
      buildDir,
      prepared,
      page: browser.page,
      pending: new Set(tolerated),
      shot: (name) => shot(browser.page, screenshots, name),
      open: async () => {
        await browser.page.goto(`${bridge.url}/index.html`);
      },
    };
    await flow.run(t);
    if (!(await storageIsEmpty(browser.page))) throw new Error("browser storage is not empty");
    if (browser.consoleErrors.length > 0) throw new Error(`page errors: ${browser.consoleErrors.join("; ")}`);
    await bridge.checkLog();
    const note = tolerated.length > 0 ? ` (back end pending: ${tolerated.join(", ")})` : "";
    out.push(`PASS ${flow.name} ${((Date.now() - started) / 1000).toFixed(1)} s${note}`);
    return { status: "pass", out };
  } catch (error) {
    if (error instanceof Skip) {
      out.push(`SKIP ${flow.name}: ${error.message}`);
      return { status: "skip", out };
    }
    out.push(`FAIL ${flow.name}: ${error.stack ?? error}`);
    if (browser) await shot(browser.page, screenshots, `failed-${flow.name}`, { check: false }).catch(() => undefined);
    const err = bridge.stderr();
    if (err) out.push(`--- bridge stderr ---\n${err}`);
    return { status: "fail", out };
  } finally {
    if (browser) await browser.context.close().catch(() => undefined);
    bridge.stop();
    if (prepared.close) await prepared.close().catch(() => undefined);
  }
}

// Each flow's result, settled by whichever worker runs it; the reports wait for them in order.
const settle = [];
const results = files.map(() => new Promise((resolve) => settle.push(resolve)));
let next = 0;
const workers = Array.from({ length: Math.min(parallel, files.length) }, async () => {
  while (next < files.length) {
    const i = next++;
    settle[i](await runFlow(files[i]).catch((error) => ({ status: "fail", out: [`FAIL ${files[i]}: ${error.stack ?? error}`] })));
  }
});
let passed = 0;
let failed = 0;
let skipped = 0;
for (const result of results) {
  const { status, out } = await result;
  for (const line of out) console.log(line);
  if (status === "pass") passed++;
  else if (status === "fail") failed++;
  else if (status === "skip") skipped++;
}
await Promise.all(workers);
console.log(`e2e: ${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed > 0 ? 1 : 0);
