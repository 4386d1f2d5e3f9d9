// The topic panel with 5,000 link targets of the kind it opens with (stories): from the press
// of a topic row to a usable form (title filled, every target offered, the first selected),
// against the round trips of its two commands (get_topic, list_topic_link_targets) measured in
// the same page.   node bench/frontend/topic-panel.mjs BUILD_DIR
// Target: Open-to-usable within 1.5 times the sum of the two round trips (medians).
import { execFileSync } from "node:child_process";
import { join, resolve } from "node:path";
import { Bridge, findChromium, openBrowser } from "../../frontend/e2e/harness.mjs";
import { upperMedian } from "./stats.mjs";

const buildDir = resolve(process.argv[2] ?? "build");
const TARGETS = 5000;
const RUNS = 7;

const chromium = findChromium();
if (!chromium) {
  console.error("chromium is not installed");
  process.exit(1);
}
const bridge = await Bridge.start(buildDir);
let browser = null;
let pass = false;
try {
  browser = await openBrowser(bridge, chromium);
  const { page } = browser;
  await page.goto(`${bridge.url}/index.html`);
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  const vaultPath = (await bridge.log()).find((e) => e.command === "create_vault_in_parent").answer.path;
  const created = await bridge.call("create_topic", { vaultPath, request: { title: "Release cadence", summary: "", timingClass: "evergreen" } });
  if (!created.ok) throw new Error(JSON.stringify(created.value));
  const topicId = created.value.topicId;
  // The stories' index rows, as the store keeps them (the link targets are read from there).
  execFileSync("sqlite3", [
    join(vaultPath, "data", "tellwick.sqlite"),
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<${TARGETS - 1}) ` +
      "INSERT INTO stories SELECT 'story_'||i,'Story title '||i,'A summary of story '||i||' with some words'," +
      "'draft','seed','impact','{}','{}','{}','[]','{}','2026-01-01T00:00:00+00:00'," +
      "printf('2026-01-01T00:00:%02d.%06d+00:00',i%60,i),1 FROM n;",
  ]);
  const listed = await bridge.call("list_topic_link_targets", { vaultPath, relationKind: "story" });
  if (!listed.ok || listed.value.length !== TARGETS) throw new Error(`targets: ${JSON.stringify(listed.value).slice(0, 200)}`);

  await page.getByRole("button", { name: "Topics", exact: true }).click();
  const row = page.locator(".record-row", { hasText: "Release cadence" });
  await row.waitFor();
  const opens = [];
  const trips = [];
  for (let run = 0; run < RUNS; run++) {
    // In the page: the press's time stamp to the first task after the frame that shows the form.
    const waiting = page.evaluate(
      (count) =>
        new Promise((done) => {
          document.addEventListener(
            "click",
            (event) => {
              const start = event.timeStamp;
              const check = () => {
                const panel = document.querySelector(".topic-panel");
                const title = panel?.querySelector("input");
                const target = panel?.querySelector('select[aria-label="Connection target"]');
                if (title && title.value !== "" && target && target.options.length === count && target.value !== "") {
                  const channel = new MessageChannel();
                  channel.port1.onmessage = () => done(performance.now() - start);
                  channel.port2.postMessage(null);
                } else {
                  requestAnimationFrame(check);
                }
              };
              requestAnimationFrame(check);
            },
            { capture: true, once: true },
          );
        }),
      TARGETS,
    );
    await page.waitForTimeout(50);
    await row.click();
    opens.push(await waiting);
    await page.getByRole("button", { name: "Close Topic" }).click();
    await row.waitFor();
    // The two commands' round trips from the same page, one after the other.
    trips.push(
      await page.evaluate(
        async ({ vaultPath, topicId }) => {
          const call = async (command, args) => {
            const start = performance.now();
            const response = await fetch("/ipc", {
              method: "POST",
              headers: { "Content-Type": "application/json" },
              body: JSON.stringify({ command, args }),
            });
            await response.json();
            return performance.now() - start;
          };
          const topic = await call("get_topic", { vaultPath, topicId });
          const targets = await call("list_topic_link_targets", { vaultPath, relationKind: "story" });
          return topic + targets;
        },
        { vaultPath, topicId },
      ),
    );
  }
  const open = upperMedian(opens);
  const trip = upperMedian(trips);
  const ratio = open / trip;
  console.log(`link targets: ${TARGETS}`);
  console.log(`open to usable form (median of ${RUNS}): ${open.toFixed(1)} ms  [${opens.map((v) => v.toFixed(0)).join(", ")}]`);
  console.log(`get_topic + list_topic_link_targets round trips (median): ${trip.toFixed(1)} ms  [${trips.map((v) => v.toFixed(0)).join(", ")}]`);
  console.log(`ratio: ${ratio.toFixed(2)} (target at most 1.5)`);
  pass = ratio <= 1.5;
} finally {
  if (browser) await browser.context.close().catch(() => undefined);
  bridge.stop();
}
console.log(pass ? "PASS" : "FAIL");
process.exit(pass ? 0 : 1);
