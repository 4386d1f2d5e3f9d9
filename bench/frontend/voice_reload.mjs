// Voice view reload: with 500 evidence records, 20 versions of 20 traits and 200 rules, the
// six-list reload (view shown to painted) against the six list commands' own round trips,
// measured in the same page (the view is left for Import / Export, which sends no command).
// Target: reload-to-paint within 1.5 times the round trips.
//   node bench/frontend/voice_reload.mjs BUILD_DIR
import { resolve } from "node:path";
import { Bridge, findChromium, openBrowser } from "../../frontend/e2e/harness.mjs";
import { median } from "./stats.mjs";

const buildDir = resolve(process.argv[2] ?? "build");
const EVIDENCE = 500;
const VERSIONS = 20;
const TRAITS = 20;
const RULES = 200;
const RUNS = 15;
const LIMIT = 1.5;

const chromiumPath = findChromium();
if (!chromiumPath) {
  console.error("voice_reload: Debian's chromium is not installed (scripts/setup.sh)");
  process.exit(1);
}

const bridge = await Bridge.start(buildDir);
let browser = null;
try {
  const call = async (command, args) => {
    const answer = await bridge.call(command, args);
    if (!answer.ok) throw new Error(`${command}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  };
  const seeded = Date.now();
  const vault = await call("create_vault_in_parent", { parentPath: bridge.dir, name: "Voice bench" });
  const vaultPath = vault.path;
  // Writing samples as a user brings them: captured, set up, approved as their own.
  const evidenceIds = [];
  for (let i = 0; i < EVIDENCE; i++) {
    const text = `Sample ${i}: I ship small changes often, and I write down why each one mattered (${i}).`;
    const source = await call("create_capture_source", { vaultPath, text, sourceType: "writing_sample" });
    const evidence = await call("create_voice_evidence_from_source", { vaultPath, sourceId: source.sourceId });
    await call("review_voice_evidence", {
      vaultPath,
      request: { voiceEvidenceId: evidence.voiceEvidence.voiceEvidenceId, authorshipState: "user_authored", decision: "approve" },
    });
    evidenceIds.push(evidence.voiceEvidence.voiceEvidenceId);
  }
  // Twenty versions of twenty traits each; all but the last activated in turn, so one is proposed.
  for (let v = 0; v < VERSIONS; v++) {
    const voice = await call("create_core_voice", { vaultPath, request: { label: `Voice review ${v + 1}` } });
    for (let k = 0; k < TRAITS; k++) {
      const cited = [0, 1, 2].map((j) => evidenceIds[(v * TRAITS + k * 3 + j) % EVIDENCE]);
      await call("save_core_voice_trait", {
        vaultPath,
        request: { voiceId: voice.voiceId, traitId: null, name: `Trait ${k + 1}`, value: `Observed quality ${k + 1} of version ${v + 1}.`, userGuidance: null, voiceEvidenceIds: cited },
      });
    }
    if (v < VERSIONS - 1) await call("activate_core_voice", { vaultPath, voiceId: voice.voiceId });
  }
  for (let r = 0; r < RULES; r++) {
    await call("create_writing_rule", { vaultPath, request: { name: `Rule ${r + 1}`, instruction: `ban word: filler${r}` } });
  }
  await call("remember_last_vault", { vaultPath });
  console.log(`seeded ${EVIDENCE} evidence records, ${VERSIONS}x${TRAITS} traits, ${RULES} rules in ${((Date.now() - seeded) / 1000).toFixed(1)} s`);

  browser = await openBrowser(bridge, chromiumPath);
  const { page } = browser;
  await page.goto(`${bridge.url}/index.html`);
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();

  const marker = `Approved and past evidence (${EVIDENCE})`;
  const figures = await page.evaluate(
    async ({ vaultPath, marker, runs }) => {
      const commands = [
        "list_voice_source_candidates",
        "list_voice_evidence",
        "list_core_voices",
        "list_tone_modes",
        "list_voice_directions",
        "list_writing_rules",
      ];
      const button = (label) => [...document.querySelectorAll(".shell-nav-button")].find((b) => b.textContent.trim() === label);
      const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const shown = () => [...document.querySelectorAll(".voice-library-details summary")].some((s) => s.textContent === marker);
      const until = (check) =>
        new Promise((resolve) => {
          if (check()) return resolve();
          const observer = new MutationObserver(() => {
            if (check()) {
              observer.disconnect();
              resolve();
            }
          });
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        });
      const after = [];
      const trips = async () => {
        const t0 = performance.now();
        await Promise.all(
          commands.map((command) =>
            fetch("/ipc", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ command, args: { vaultPath } }) }).then((r) =>
              r.json(),
            ),
          ),
        );
        return performance.now() - t0;
      };
      const reload = async () => {
        button("Import / Export").click();
        await until(() => !document.querySelector(".voice-workspace"));
        await painted();
        performance.clearResourceTimings();
        const t0 = performance.now();
        button("Voice").click();
        await until(shown);
        await painted();
        const t1 = performance.now();
        const answered = Math.max(...performance.getEntriesByType("resource").filter((e) => e.name.endsWith("/ipc")).map((e) => e.responseEnd));
        after.push(t1 - answered);
        return t1 - t0;
      };
      await reload();
      await trips();
      const view = [];
      const own = [];
      for (let i = 0; i < runs; i++) {
        own.push(await trips());
        view.push(await reload());
      }
      return { view, own, after: after.slice(1) };
    },
    { vaultPath, marker, runs: RUNS },
  );
  const view = median(figures.view);
  const own = median(figures.own);
  const ratio = view / own;
  console.log(`six list round trips, median of ${RUNS}: ${own.toFixed(1)} ms`);
  console.log(`Voice view shown to painted, median of ${RUNS}: ${view.toFixed(1)} ms`);
  console.log(`of which after the last answer arrived (parse, render, paint): ${median(figures.after).toFixed(1)} ms`);
  console.log(`ratio ${ratio.toFixed(2)} (limit ${LIMIT})`);
  console.log(ratio <= LIMIT ? "PASS" : "FAIL");
  process.exitCode = ratio <= LIMIT ? 0 : 1;
} finally {
  if (browser) await browser.context.close().catch(() => undefined);
  bridge.stop();
}
