// Typing in the interview answer with 1,000 story candidates listed against the same with one:
// keystroke-to-paint (the key event's time stamp to the first task after the next frame), p95.
// Both pages stay open and take their keys in alternating batches, so a change in the machine's
// load falls on both alike.
//   node bench/frontend/interview-typing.mjs BUILD_DIR
// Target: p95 under 16 ms with 1,000 candidates, and within 1.2 times the one-candidate p95.
import { writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { Bridge, UNCLOCKED_ARGS, findChromium, openBrowser } from "../../frontend/e2e/harness.mjs";
import { percentile } from "./stats.mjs";

const buildDir = resolve(process.argv[2] ?? "build");
const KEYS = 240;
const BATCHES = 24;
const TEXT = "The weekly report took two days because every team exported its own sheet and we merged them by hand. ";

function resume(n) {
  const lines = ["Jane Doe", "Work Experience", "Senior Analyst | Acme Corp"];
  for (let i = 0; i < n; i++) lines.push(`- Automated reporting batch ${i + 1} in Python for ${i + 2} teams, cutting prep time ${(i % 90) + 5}%`);
  return lines.join("\n") + "\n";
}

async function must(bridge, command, args) {
  const answer = await bridge.call(command, args);
  if (!answer.ok) throw new Error(`${command}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

// A page with the interview open, the answer box focused and every key's latency recorded.
async function open(bullets, chromium) {
  const bridge = await Bridge.start(buildDir);
  let browser = null;
  try {
    browser = await openBrowser(bridge, chromium, UNCLOCKED_ARGS);
    const { page } = browser;
    await page.goto(`${bridge.url}/index.html`);
    await page.getByRole("button", { name: "Create vault" }).click();
    await page.locator(".shell-title", { hasText: "Home" }).waitFor();
    const vaultPath = (await bridge.log()).find((e) => e.command === "create_vault_in_parent").answer.path;
    const file = join(bridge.dir, "resume.md");
    writeFileSync(file, resume(bullets));
    await must(bridge, "import_source", { vaultPath, sourcePath: file, sourceType: "resume" });
    const sourceId = (await must(bridge, "list_sources", { vaultPath }))[0].sourceId;
    await must(bridge, "extract_resume_candidates", { vaultPath, sourceId });
    const candidates = await must(bridge, "list_story_candidates", { vaultPath });
    await must(bridge, "start_guided_interview", { vaultPath, candidateId: candidates[0].candidateId });
    await page.reload();
    await page.locator(".shell-title", { hasText: "Home" }).waitFor();
    await page.getByRole("button", { name: "Stories", exact: true }).click();
    const answer = page.locator(".interview-panel").getByRole("textbox", { name: "Your answer" });
    await answer.waitFor();
    const listed = await page.locator(".story-candidate").count();
    await page.evaluate(() => {
      window.__latencies = [];
      document.addEventListener(
        "keydown",
        (event) => {
          const start = event.timeStamp;
          requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => window.__latencies.push(performance.now() - start);
            channel.port2.postMessage(null);
          });
        },
        true,
      );
    });
    await answer.click();
    return { bridge, browser, page, answer, listed };
  } catch (failure) {
    if (browser) await browser.context.close().catch(() => undefined);
    bridge.stop();
    throw failure;
  }
}

async function close(side) {
  await side.browser.context.close().catch(() => undefined);
  side.bridge.stop();
}

async function result(side, typed) {
  const latencies = await side.page.evaluate(() => window.__latencies);
  if ((await side.answer.inputValue()) !== typed) throw new Error("the answer did not receive every key");
  return { listed: side.listed, p95: percentile(latencies.slice(20), 95), keys: latencies.length };
}

const chromium = findChromium();
if (!chromium) {
  console.error("chromium is not installed");
  process.exit(1);
}
let typed = "";
while (typed.length < KEYS) typed += TEXT;
typed = typed.slice(0, KEYS);
const sides = [];
let one;
let many;
try {
  sides.push(await open(2, chromium));
  sides.push(await open(1001, chromium));
  const batch = KEYS / BATCHES;
  for (let b = 0; b < BATCHES; b++) {
    const keys = typed.slice(b * batch, (b + 1) * batch);
    for (const side of b % 2 === 0 ? sides : [...sides].reverse()) {
      await side.page.keyboard.type(keys, { delay: 25 });
      await side.page.waitForTimeout(100);
    }
  }
  one = await result(sides[0], typed);
  many = await result(sides[1], typed);
} finally {
  for (const side of sides) await close(side);
}
const ratio = many.p95 / one.p95;
console.log(`candidates listed: ${one.listed} and ${many.listed}`);
console.log(`keystroke-to-paint p95 with ${one.listed}: ${one.p95.toFixed(2)} ms (${one.keys} keys)`);
console.log(`keystroke-to-paint p95 with ${many.listed}: ${many.p95.toFixed(2)} ms (${many.keys} keys)`);
console.log(`ratio: ${ratio.toFixed(2)} (target under 16 ms and at most 1.2)`);
const pass = many.listed >= 1000 && many.p95 < 16 && ratio <= 1.2;
console.log(pass ? "PASS" : "FAIL");
process.exit(pass ? 0 : 1);
