// A full vault at four window sizes: 60 sources, 127 story candidates and a running interview,
// 40 stories in every status, 30 Topics with long, right-to-left and unbroken titles, a Post of
// 30 revisions, pending privacy reviews of several documents, a story developed from a seed whose
// bullet is also a proof point, and discovery opportunities from a scan of a loopback fake feed,
// made through the real commands (sources and stories straight from the bridge's vault builder,
// so the fixture takes seconds). Every view, the discovery panel included, is saved
// and checked at 1280x820, 900x620, 840x700 and 200% zoom (nothing wider than its panel,
// tooltips inside the window, nothing fixed over a control, the accessibility engine); the
// Stories columns leave no gap under the interview; and where the navigation is a compact bar,
// the chosen view's title and first content are on the first screen.
import { join } from "node:path";
import { mkdirSync } from "node:fs";
import { RELOAD_COMMANDS, assert, assertInView, painted } from "../harness.mjs";
import { writeDocx, writeMarkdown, writePdf } from "../fixtures.mjs";
import { fakeFeed, freePort, hoursAgo, rss } from "../fakes.mjs";

export const name = "layout";
export const needs = [...RELOAD_COMMANDS, "list_topics", "list_posts", "get_post_lineage", "get_feedback_snapshot", "get_provider_settings"];

// `zoom`: the window of that many device pixels at 200%, i.e. half of it in CSS pixels.
const SIZES = [
  { width: 1280, height: 820 },
  { width: 900, height: 620 },
  { width: 840, height: 700 },
  { width: 1280, height: 820, zoom: 2 },
];
const VIEWS = ["Home", "Stories", "Topics", "Posts", "Sources", "Privacy", "Insights", "Settings"];
const LONG =
  "Rebuilt the quarterly revenue forecasting pipeline across finance, sales operations and the regional planning teams so that every forecast review";
const WORD = "Supercalifragilisticexpialidociousforecastingreconciliation";
const RTL = "إعادة بناء خط التنبؤ بالإيرادات الفصلية عبر فرق المالية والمبيعات";
const BULLET = "Cut the release planning cycle from six weeks to one by splitting work across product teams";

export async function prepare() {
  const port = await freePort();
  return { port, bridgeArgs: ["--discovery-origin", `http://127.0.0.1:${port}`] };
}

async function call(bridge, command, args) {
  const answer = await bridge.call(command, args);
  assert(answer.ok, `${command}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

async function fill(t) {
  const { bridge } = t;
  const parent = join(bridge.dir, "Layout");
  mkdirSync(parent, { recursive: true });
  const vault = await call(bridge, "create_vault_in_parent", { parentPath: parent, name: "Layout vault with a long name for the sidebar" });
  const vaultPath = vault.path;
  await bridge.seedSources(vaultPath, 58);
  await bridge.seedStories(vaultPath, 40);

  // 127 accomplishment lines under one role: each becomes a story candidate, some long, with units.
  const lines = [];
  for (let i = 0; i < 127; i++) {
    const claim =
      i % 17 === 0
        ? `${LONG} ${i} cut cycle time by ${10 + (i % 50)}% for 12 teams and ${WORD}`
        : `Led initiative ${i} that cut reporting time by ${10 + (i % 50)}% across ${2 + (i % 9)} teams`;
    lines.push(`- ${claim}`);
  }
  const resume = join(bridge.dir, "resume.md");
  writeMarkdown(resume, `Jane Doe\nWork Experience\nSenior Analyst | Contoso, 2019 - 2024\n${lines.join("\n")}\n`);
  const imported = await call(bridge, "import_source", { vaultPath, sourcePath: resume, sourceType: "resume" });
  await call(bridge, "extract_resume_candidates", { vaultPath, sourceId: imported.source.sourceId });
  const listed = await call(bridge, "list_story_candidates", { vaultPath });
  assert(listed.length >= 127, `${listed.length} candidates`);
  await call(bridge, "start_guided_interview", { vaultPath, candidateId: listed[0].candidateId });
  // More documents, each with names that wait for review.
  const notes = join(bridge.dir, "project-notes.md");
  writeMarkdown(notes, "At Northwind Traders I led the rollout of Falcon with Priya Raman.\nContact: priya.raman@northwind.example\n");
  await call(bridge, "import_source", { vaultPath, sourcePath: notes, sourceType: "other" });
  const interview = join(bridge.dir, "interview-notes.docx");
  writeDocx(interview, ["At Fabrikam Industries I led the rollout of Kestrel with Daniel Okafor.", "Contact: daniel.okafor@fabrikam.example"]);
  await call(bridge, "import_source", { vaultPath, sourcePath: interview, sourceType: "interview_transcript" });
  const sample = join(bridge.dir, "writing-sample.pdf");
  writePdf(sample, ["At Tailspin Toys we started the deployment of Heron, which replaced the billing ledger.", "Contact: mei.tanaka@tailspin.example"]);
  await call(bridge, "import_source", { vaultPath, sourcePath: sample, sourceType: "writing_sample" });

  // One bullet kept as a proof point and a seed, the seed developed into a story.
  const capture = await call(bridge, "create_capture_source", { vaultPath, text: BULLET });
  await call(bridge, "classify_capture_source", { vaultPath, sourceId: capture.sourceId, role: "proof_point" });
  const seed = await call(bridge, "classify_capture_source", { vaultPath, sourceId: capture.sourceId, role: "story_seed" });
  const development = await call(bridge, "start_story_seed_development", { vaultPath, seedId: seed.targetId });
  for (let i = 0; i < 7; i++) {
    await call(bridge, "submit_story_seed_development_response", {
      vaultPath,
      request: { interviewId: development.interviewId, action: "answer", text: `Split the release planning work across product teams, step ${i}.` },
    });
  }
  const developed = await call(bridge, "create_story_from_seed_development", { vaultPath, interviewId: development.interviewId });

  for (let i = 0; i < 30; i++) {
    const title =
      i % 10 === 0 ? `${LONG} topic ${i} ${WORD}` : i % 10 === 5 ? `${RTL} ${i}` : `Topic ${i}: release cadence and planning`;
    await call(bridge, "create_topic", {
      vaultPath,
      request: { title, summary: i % 10 === 0 ? `${LONG}.` : "", timingClass: "evergreen", relevantUntil: null, timelyNote: null },
    });
  }

  const post = await call(bridge, "create_post", {
    vaultPath,
    request: {
      title: `${LONG} as a post ${WORD}`,
      text: "Revision 1 of a long-lived draft.",
      origin: "user",
      authorshipState: "user_authored",
      providerRunId: null,
      providerId: null,
      modelId: null,
    },
  });
  const postId = post.post?.postId ?? post.postId;
  for (let i = 2; i <= 30; i++) {
    await call(bridge, "append_post_revision", {
      vaultPath,
      request: {
        postId,
        text: `Revision ${i} of a long-lived draft. ${i % 7 === 0 ? WORD : ""}`,
        origin: "user",
        authorshipState: "user_authored",
        providerRunId: null,
        providerId: null,
        modelId: null,
      },
    });
  }
  const lineage = await call(bridge, "get_post_lineage", { vaultPath, postId });
  assert(lineage.revisions.length === 30, `${lineage.revisions.length} revisions`);
  const reviews = await call(bridge, "list_entity_reviews", { vaultPath, pendingOnly: true });
  const documents = new Set(reviews.map((r) => r.recordId));
  assert(documents.size >= 3, `pending privacy reviews of ${documents.size} documents`);

  // Discovery: a scan of the fake feeds, long, right-to-left and unbroken titles among them.
  await call(bridge, "create_theme", { vaultPath, request: { name: "Release planning", description: "Planning releases across product teams" } });
  const hits = [
    { title: "Release planning cycles shrink as product teams split work", url: "https://hn.test/planning", objectID: "1", created_at: hoursAgo(2), points: 40, num_comments: 9 },
    { title: `${LONG} release planning`, url: "https://hn.test/long", objectID: "2", created_at: hoursAgo(3), points: 12, num_comments: 3 },
    { title: `${WORD} release`, url: "https://hn.test/word", objectID: "3", created_at: hoursAgo(4), points: 5, num_comments: 1 },
  ];
  const feed = await fakeFeed(
    t.buildDir,
    t.prepared.port,
    [
      { path: "/api/v1/search", body: JSON.stringify({ hits }) },
      { path: "/feed/", body: rss([[`${RTL} release planning`, "https://tc.test/rtl", 5], ["Forecast reviews across finance teams", "https://tc.test/forecast", 6]]) },
      { path: "/news/business/rss.xml", body: rss([["Quarterly revenue forecasting pipelines rebuilt", "https://bbc.test/revenue", 7]]) },
      { path: "/feed/bls_latest.rss", body: rss([["Planning teams and release cadence", "https://bls.test/cadence", 8]]) },
      { path: "/feeds/press_all.xml", body: rss([]) },
    ],
    bridge.dir,
  );
  try {
    await call(bridge, "scan_discovery", { vaultPath, request: { focus: "", freshness: "week", maxResults: 12 } });
  } finally {
    await feed.stop();
  }
  const opportunities = await call(bridge, "list_discovery_opportunities", { vaultPath, limit: 20 });
  assert(opportunities.length >= 4, `${opportunities.length} discovery opportunities`);
  await call(bridge, "remember_last_vault", { vaultPath });
  return { vaultPath, story: developed.storyId, opportunities };
}

// Through the sidebar, or the compact bar's menu where the window is narrow.
async function go(page, view) {
  const menu = page.locator(".shell-menu-button");
  if (await menu.isVisible()) {
    if ((await menu.getAttribute("aria-expanded")) !== "true") await menu.click();
  }
  await page.locator(".shell-sidebar .shell-nav-button", { hasText: new RegExp(`^${view}`) }).click();
  await page.locator(".shell-title", { hasText: view }).waitFor();
}


// 200% zoom lays the page out exactly as a window of half the size in CSS pixels does.
async function setSize(page, size) {
  const zoom = size.zoom ?? 1;
  await page.setViewportSize({ width: size.width / zoom, height: size.height / zoom });
}

const label = (size) => `${size.width}x${size.height}${size.zoom ? `-zoom${size.zoom * 100}` : ""}`;

export async function run(t) {
  const { page, bridge } = t;
  const filled = await fill(t);
  await t.open();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor({ timeout: 60000 });
  for (const size of SIZES) {
    await setSize(page, size);
    const compact = await page.locator(".shell-menu-button").isVisible();
    assert(compact === (size.width / (size.zoom ?? 1) <= 840), `at ${label(size)} the navigation is ${compact ? "" : "not "}a compact bar`);
    for (const view of VIEWS) {
      await go(page, view);
      if (view === "Stories") await page.locator(".story-candidate").first().waitFor();
      if (view === "Topics") await page.getByText("Topic 29: release cadence and planning").first().waitFor();
      if (view === "Posts") await page.locator(".post-editor-surface").waitFor();
      if (view === "Sources") await page.locator(".source-row").first().waitFor();
      await page.evaluate(() => window.scrollTo(0, 0));
      await painted(page);
      if (compact) {
        // The menu closed on the choice: the view's title and its first content are in sight.
        assert((await page.locator(".shell-menu-button").getAttribute("aria-expanded")) === "false", "the menu stayed open");
        await assertInView(page.locator(".shell-title"), `the ${view} title at ${label(size)}`);
        const first = await page.locator(".shell-page > *").first().evaluate((el) => el.getBoundingClientRect().top);
        const height = await page.evaluate(() => window.innerHeight);
        assert(first < height * 0.75, `at ${label(size)} the ${view} view begins at ${Math.round(first)}px of ${height}px`);
      }
      if (view === "Stories") {
        // The candidate list follows the interview panel in its column, whatever the story bank's height.
        const gap = await page.evaluate(() => {
          const a = document.querySelector(".interview-panel").getBoundingClientRect();
          const b = document.querySelector(".candidate-panel").getBoundingClientRect();
          return { gap: b.top - a.bottom, sameColumn: Math.abs(a.left - b.left) < 2 };
        });
        assert(gap.sameColumn && gap.gap >= 0 && gap.gap < 48, `at ${label(size)} the candidate list starts ${Math.round(gap.gap)}px under the interview`);
      }
      await t.shot(`layout-${label(size)}-${view.toLowerCase()}`);
      if (view === "Topics") {
        // The discovery panel with its cards, then closed again.
        await page.getByRole("button", { name: "Find timely topics" }).click();
        const cards = page.locator(".discovery-card");
        await cards.nth(filled.opportunities.length - 1).waitFor();
        await page.locator(".discovery-panel").scrollIntoViewIfNeeded();
        await painted(page);
        await t.shot(`layout-${label(size)}-discovery`);
        await page.getByRole("button", { name: "Close discovery" }).click();
      }
    }
    // Far down a long page: the sidebar stays in place above 840 px; the compact bar scrolls away.
    await go(page, "Stories");
    await page.locator(".story-candidate").first().waitFor();
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
    await painted(page);
    const top = await page.locator(".shell-sidebar").evaluate((el) => el.getBoundingClientRect().top);
    if (!compact) assert(top === 0, `at ${label(size)} the sidebar moved to ${top}px`);
    else assert(top < 0, `at ${label(size)} the compact bar stayed in place`);
    await t.shot(`layout-${label(size)}-stories-scrolled`);
    if (compact) {
      // The open menu is checked too.
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.locator(".shell-menu-button").click();
      await page.locator(".shell-nav-button", { hasText: /^Insights/ }).waitFor();
      await t.shot(`layout-${label(size)}-menu`);
      await page.locator(".shell-menu-button").click();
    }
    // A tooltip of the Posts view shows inside the window.
    await go(page, "Posts");
    await page.locator(".post-editor-surface").waitFor();
    await page.getByRole("button", { name: "Check writing rules and privacy" }).hover();
    await page.locator(".post-icon-tooltip", { hasText: "Save edits before checking the draft" }).or(page.locator(".post-icon-tooltip", { hasText: "Check writing rules and privacy" })).first().waitFor();
    await t.shot(`layout-${label(size)}-posts-tooltip`);
  }
  await setSize(page, SIZES[0]);

  // The story developed from the seed and the proof point of the same bullet are one item of a
  // card's Standing row.
  const standing = filled.opportunities.find((o) => o.standingMatches.some((m) => m.recordId === filled.story));
  assert(standing, `no opportunity matched the developed story: ${JSON.stringify(filled.opportunities.map((o) => o.standingMatches))}`);
  assert(!standing.standingMatches.some((m) => m.kind === "proof_point" && m.label === BULLET), "the seed's proof point is listed beside its story");
  await go(page, "Topics");
  await page.getByRole("button", { name: "Find timely topics" }).click();
  const row = page.getByRole("article", { name: standing.title, exact: true }).first().locator(".discovery-match-row").nth(1);
  await row.waitFor();
  const text = await row.textContent();
  const storyTitle = standing.standingMatches.find((m) => m.recordId === filled.story).label;
  const times = (words) => text.split(words).length - 1;
  assert(times(storyTitle) === 1 && times(BULLET) === (storyTitle === BULLET ? 1 : 0), `the Standing row reads ${text}`);
  await page.getByRole("button", { name: "Close discovery" }).click();

  // An action far down the candidate list: its notice shows in the window, and leaving clears it.
  await go(page, "Stories");
  await page.getByRole("button", { name: /^Show all \d+ candidates$/ }).click();
  const card = page.locator(".story-candidate").nth(120);
  await card.scrollIntoViewIfNeeded();
  await card.getByRole("button", { name: "Later" }).click();
  const saved = page.locator(".feedback.notice").filter({ hasText: "Candidate saved for later." });
  await saved.waitFor();
  await assertInView(saved, "the candidate's notice");
  await t.shot("layout-candidate-notice");
  await go(page, "Topics");
  assert((await page.locator(".feedback").count()) === 0, "the candidate's notice followed the user to Topics");
}
