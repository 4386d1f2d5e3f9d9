// Sources with 10,000 rows against the same scroll over 100 rows, in headless Chromium through
// the loopback test bridge: a scripted scroll from the top to the end of the list, a fixed
// distance each frame. A frame's time is the main thread's work for it, from the scroll event
// that opens the frame to the end of its rendering and of the list's update (a message posted
// from the frame's animation callback runs after both). Each list has its own page; the long
// scroll runs in stretches, each followed by one whole scroll of the short list, so both meet
// the same machine load.
//
//   node bench/frontend/sources_scroll.mjs BUILD_DIR
//
// PASS when the 95th-percentile frame time over 10,000 rows is under 16 ms and within 1.2
// times that over 100 rows.
import { resolve } from "node:path";
import { Bridge, findChromium, openBrowser } from "../../frontend/e2e/harness.mjs";
import { openSources, seededVault } from "../../frontend/e2e/sources-list.mjs";
import { percentile } from "./stats.mjs";

const LARGE = 10000;
const SMALL = 100;
const STEP_PX = 200;
const MIN_FRAMES = 300;
const STRETCH_FRAMES = 200;
const LIMIT_MS = 16;
const RATIO = 1.2;

if (process.argv.length !== 3) {
  console.error("usage: node bench/frontend/sources_scroll.mjs BUILD_DIR");
  process.exit(2);
}
const buildDir = resolve(process.argv[2]);
const chromium = findChromium();
if (!chromium) {
  console.error("sources scroll: Debian's chromium is not installed (scripts/setup.sh)");
  process.exit(2);
}

// Scrolls on for at most `frames` frames (from the top when `fromTop`) or to the end of the
// list; answers each frame's time in ms and whether the end was reached.
function scrollStretch([step, frames, fromTop]) {
  return new Promise((done) => {
    const box = document.querySelector(".source-scroll");
    const times = [];
    let opened = null;
    const onScroll = () => {
      if (opened === null) opened = performance.now();
    };
    document.addEventListener("scroll", onScroll, { capture: true, passive: true });
    const channel = new MessageChannel();
    let start = 0;
    let atEnd = false;
    channel.port1.onmessage = () => {
      times.push(performance.now() - start);
      if (atEnd || times.length >= frames) {
        document.removeEventListener("scroll", onScroll, { capture: true });
        channel.port1.close();
        done({ times, atEnd });
      } else {
        requestAnimationFrame(frame);
      }
    };
    function frame() {
      start = opened ?? performance.now();
      opened = null;
      atEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 1;
      if (!atEnd) box.scrollTop += step;
      channel.port2.postMessage(0);
    }
    if (fromTop) box.scrollTop = 0;
    requestAnimationFrame(() => requestAnimationFrame(frame));
  });
}

async function lastRow(page) {
  return page.evaluate(() =>
    Number([...document.querySelectorAll(".source-row")].at(-1)?.getAttribute("aria-posinset") ?? 0),
  );
}

function summary(count, passes, times, rows) {
  return { count, passes, frames: times.length, rows, p50: percentile(times, 50), p95: percentile(times, 95) };
}

const bridge = await Bridge.start(buildDir);
let browser = null;
let code = 1;
try {
  const large = await seededVault(bridge, "Large", LARGE);
  const small = await seededVault(bridge, "Small", SMALL);
  browser = await openBrowser(bridge, chromium);
  // Start-up reopens the remembered vault: each page is opened right after its vault is remembered.
  const largePage = browser.page;
  await bridge.call("remember_last_vault", { vaultPath: large });
  await openSources(largePage, bridge.url, LARGE, 300000);
  const smallPage = await browser.context.newPage();
  await bridge.call("remember_last_vault", { vaultPath: small });
  await openSources(smallPage, bridge.url, SMALL, 300000);

  const largeTimes = [];
  const smallTimes = [];
  let stretches = 0;
  let smallPasses = 0;
  for (let atEnd = false; !atEnd || smallTimes.length < MIN_FRAMES; ) {
    if (!atEnd) {
      await largePage.bringToFront();
      const stretch = await largePage.evaluate(scrollStretch, [STEP_PX, STRETCH_FRAMES, stretches === 0]);
      largeTimes.push(...stretch.times);
      atEnd = stretch.atEnd;
      stretches++;
    }
    await smallPage.bringToFront();
    const pass = await smallPage.evaluate(scrollStretch, [STEP_PX, Infinity, true]);
    if (!pass.atEnd) throw new Error("the scroll over 100 rows did not reach the end");
    smallTimes.push(...pass.times);
    smallPasses++;
  }
  for (const [page, count] of [
    [largePage, LARGE],
    [smallPage, SMALL],
  ]) {
    const last = await lastRow(page);
    if (last !== count) throw new Error(`the scroll over ${count} rows ended at row ${last}`);
  }
  const results = [
    summary(SMALL, smallPasses, smallTimes, await smallPage.locator(".source-row").count()),
    summary(LARGE, stretches, largeTimes, await largePage.locator(".source-row").count()),
  ];
  for (const r of results) {
    console.log(
      `${r.count} rows: ${r.frames} frames in ${r.passes} run(s) of ${STEP_PX} px a frame, ` +
        `${r.rows} rows in the page at the end, frame time p50 ${r.p50.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms`,
    );
  }
  const [s, l] = results;
  const ratio = l.p95 / Math.max(s.p95, 0.001);
  const pass = l.p95 < LIMIT_MS && ratio <= RATIO;
  console.log(`p95 ${LARGE} rows ${l.p95.toFixed(2)} ms (limit ${LIMIT_MS} ms), ratio to ${SMALL} rows ${ratio.toFixed(2)} (allowed ${RATIO})`);
  console.log(pass ? "PASS" : "FAIL");
  code = pass ? 0 : 1;
} catch (error) {
  console.log(`sources scroll: ${error.stack ?? error}`);
  console.log("FAIL");
  const err = bridge.stderr();
  if (err) console.log(`--- bridge stderr ---\n${err}`);
} finally {
  if (browser) await browser.context.close().catch(() => undefined);
  bridge.stop();
}
process.exit(code);
