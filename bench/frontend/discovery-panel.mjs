// The discovery panel with 20 cards: after Dismiss, from the start of the list reload to the
// first task after the frame showing the dismissed card, against the list command's round trip
// measured in the same page; every other card's typed note must survive each reload.
//   node bench/frontend/discovery-panel.mjs BUILD_DIR
// Target: reload-to-paint within 1.5 times the list round trip (medians); typed text kept.
import { resolve } from "node:path";
import { Bridge, UNCLOCKED_ARGS, findChromium, openBrowser } from "../../frontend/e2e/harness.mjs";
import { fakeFeed, freePort, hoursAgo, rss } from "../../frontend/e2e/fakes.mjs";
import { upperMedian } from "./stats.mjs";

const buildDir = resolve(process.argv[2] ?? "build");
const DISMISSES = 9;
const WORDS = [
  "harbor", "copper", "lantern", "meadow", "quartz", "saffron", "tundra", "velvet", "walnut", "zephyr", "orchid", "basalt",
  "cobalt", "dune", "ember", "fjord", "garnet", "hazel", "indigo", "juniper", "kelp", "lichen", "marble", "nectar",
];

// Twelve unrelated items per feed read, so no two are grouped and a scan keeps its best ten.
function routes() {
  const items = (from) => WORDS.slice(from, from + 6).map((w, i) => [`${w} ${WORDS[(from + i + 7) % 24]} pricing report`, `https://${w}.test/${i}`, i + 1]);
  return [
    {
      path: "/api/v1/search",
      body: JSON.stringify({
        hits: WORDS.slice(12, 18).map((w, i) => ({
          title: `${w} ${WORDS[i]} hiring survey`,
          url: `https://hn.test/${w}`,
          objectID: String(i + 1),
          created_at: hoursAgo(i + 1),
          points: 10,
          num_comments: 2,
        })),
      }),
    },
    { path: "/feed/", body: rss(items(0)) },
    { path: "/news/business/rss.xml", body: rss(items(6)) },
    { path: "/feed/bls_latest.rss", status: 404, body: "{}" },
    { path: "/feeds/press_all.xml", status: 404, body: "{}" },
  ];
}

const chromium = findChromium();
if (!chromium) {
  console.error("chromium is not installed");
  process.exit(1);
}
const port = await freePort();
const bridge = await Bridge.start(buildDir, ["--discovery-origin", `http://127.0.0.1:${port}`]);
const feed = await fakeFeed(buildDir, port, routes(), bridge.dir);
let browser = null;
let pass = false;
try {
  browser = await openBrowser(bridge, chromium, UNCLOCKED_ARGS);
  const { page } = browser;
  // Every list request's start, as the page sends it.
  await page.addInitScript(() => {
    window.__listStarts = [];
    const original = window.fetch.bind(window);
    window.fetch = (input, init) => {
      if (typeof init?.body === "string" && init.body.includes('"list_discovery_opportunities"')) window.__listStarts.push(performance.now());
      return original(input, init);
    };
  });
  await page.goto(`${bridge.url}/index.html`);
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  const vaultPath = (await bridge.log()).find((e) => e.command === "create_vault_in_parent").answer.path;
  for (let i = 0; i < 3; i++) {
    const scanned = await bridge.call("scan_discovery", { vaultPath, request: { focus: "", freshness: "week", maxResults: 12 } });
    if (!scanned.ok) throw new Error(`scan: ${JSON.stringify(scanned.value)}`);
  }
  await page.getByRole("button", { name: "Topics", exact: true }).click();
  await page.getByRole("button", { name: "Find timely topics" }).click();
  const cards = page.locator(".discovery-card");
  await cards.first().waitFor();
  const count = await cards.count();
  if (count !== 20) throw new Error(`cards listed: ${count}`);
  for (let i = 0; i < count; i++) {
    await cards.nth(i).locator("summary").click();
    await cards.nth(i).getByRole("textbox", { name: /Why\?/ }).fill(`typed note ${i}`);
  }

  // The list command's round trips from the same page, taken between the dismisses so that a
  // change in the machine's load falls on both figures alike.
  const trips = [];
  const roundTrips = (n) =>
    page.evaluate(
      async ({ vaultPath, n }) => {
        const out = [];
        for (let i = 0; i < n; i++) {
          const start = performance.now();
          const response = await fetch("/ipc", {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            body: JSON.stringify({ command: "list_discovery_opportunities", args: { vaultPath, limit: 20 } }),
          });
          await response.json();
          out.push(performance.now() - start);
        }
        return out;
      },
      { vaultPath, n },
    );
  const paints = [];
  const enables = [];
  for (let k = 0; k < DISMISSES; k++) {
    const index = 2 * k;
    // The first task after the frame that shows the card dismissed, and the same for the frame
    // that shows the busy line gone (the controls enabled again), each from the list request.
    const waiting = page.evaluate(
      (index) => {
        const afterFrame = () =>
          new Promise((done) =>
            requestAnimationFrame(() => {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => done(performance.now() - window.__listStarts.at(-1));
              channel.port2.postMessage(null);
            }),
          );
        const when = (target, options, test) =>
          new Promise((done) => {
            const seen = new MutationObserver(() => {
              if (!test()) return;
              seen.disconnect();
              done(afterFrame());
            });
            seen.observe(target, options);
          });
        const card = document.querySelectorAll(".discovery-card")[index];
        const panel = document.querySelector(".discovery-panel");
        return Promise.all([
          when(card, { attributes: true, attributeFilter: ["class"] }, () => card.classList.contains("dismissed")),
          when(panel, { childList: true }, () => !panel.querySelector(".discovery-status")),
        ]);
      },
      index,
    );
    await cards.nth(index).getByRole("button", { name: "Dismiss" }).click();
    const [painted, enabled] = await waiting;
    paints.push(painted);
    enables.push(enabled);
    trips.push(...(await roundTrips(2)));
  }
  let kept = true;
  for (let i = 0; i < count; i++) {
    if ((await cards.nth(i).getByRole("textbox", { name: /Why\?/ }).inputValue()) !== `typed note ${i}`) kept = false;
  }
  const paint = upperMedian(paints);
  const trip = upperMedian(trips);
  const ratio = paint / trip;
  console.log(`cards: ${count}, dismissed: ${DISMISSES}`);
  console.log(`reload-to-paint after Dismiss (median): ${paint.toFixed(1)} ms  [${paints.map((v) => v.toFixed(1)).join(", ")}]`);
  console.log(`list_discovery_opportunities round trip (median of ${trips.length}): ${trip.toFixed(1)} ms`);
  console.log(`ratio: ${ratio.toFixed(2)} (target at most 1.5); typed text of the other cards kept: ${kept ? "yes" : "NO"}`);
  const enable = upperMedian(enables);
  console.log(`controls enabled again (median): ${enable.toFixed(1)} ms, ${(enable / trip).toFixed(2)} times the round trip (for information)`);
  pass = ratio <= 1.5 && kept;
} finally {
  if (browser) await browser.context.close().catch(() => undefined);
  bridge.stop();
  await feed.stop();
}
console.log(pass ? "PASS" : "FAIL");
process.exit(pass ? 0 : 1);
