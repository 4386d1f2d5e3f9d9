// Runs every flow of e2e/flows in turn:  node e2e/run.mjs BUILD_DIR [flow-name...]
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
let passed = 0;
let failed = 0;
let skipped = 0;
for (const file of files) {
  const flow = await import(pathToFileURL(join(here.pathname, file)).href);
  if (only.length > 0 && !only.includes(flow.name)) continue;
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
    passed++;
    const note = tolerated.length > 0 ? ` (back end pending: ${tolerated.join(", ")})` : "";
    console.log(`PASS ${flow.name} ${((Date.now() - started) / 1000).toFixed(1)} s${note}`);
  } catch (error) {
    if (error instanceof Skip) {
      skipped++;
      console.log(`SKIP ${flow.name}: ${error.message}`);
    } else {
      failed++;
      console.log(`FAIL ${flow.name}: ${error.stack ?? error}`);
      if (browser) await shot(browser.page, screenshots, `failed-${flow.name}`, { check: false }).catch(() => undefined);
      const err = bridge.stderr();
      if (err) console.log(`--- bridge stderr ---\n${err}`);
    }
  } finally {
    if (browser) await browser.context.close().catch(() => undefined);
    bridge.stop();
    if (prepared.close) await prepared.close().catch(() => undefined);
  }
}
console.log(`e2e: ${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed > 0 ? 1 : 0);
