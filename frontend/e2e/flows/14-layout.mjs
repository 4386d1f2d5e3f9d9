// A full vault at four window sizes: 60 sources, 127 story candidates and a running interview,
// 40 stories in every status, 30 Topics with long, right-to-left and unbroken titles, a Post of
// 30 revisions and pending privacy reviews, made through the real commands (sources and stories
// straight from the bridge's vault builder, so the fixture takes seconds). Every view is saved
// and checked at 1280x820, 900x620, 840x700 and 200% zoom (nothing wider than its panel,
// tooltips inside the window, nothing fixed over a control, the accessibility engine); the
// Stories columns leave no gap under the interview; and where the navigation is a compact bar,
// the chosen view's title and first content are on the first screen.
import { join } from "node:path";
import { mkdirSync } from "node:fs";
import { RELOAD_COMMANDS, assert, assertInView } from "../harness.mjs";
import { writeMarkdown } from "../fixtures.mjs";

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

async function call(bridge, command, args) {
  const answer = await bridge.call(command, args);
  assert(answer.ok, `${command}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

async function fill(bridge) {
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
  // A second document whose names wait for review.
  const notes = join(bridge.dir, "project-notes.md");
  writeMarkdown(notes, "At Northwind Traders I led the rollout of Falcon with Priya Raman.\nContact: priya.raman@northwind.example\n");
  await call(bridge, "import_source", { vaultPath, sourcePath: notes, sourceType: "other" });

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
  assert(reviews.length > 0, "no pending privacy review");
  await call(bridge, "remember_last_vault", { vaultPath });
  return vaultPath;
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

const painted = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

// 200% zoom lays the page out exactly as a window of half the size in CSS pixels does.
async function setSize(page, size) {
  const zoom = size.zoom ?? 1;
  await page.setViewportSize({ width: size.width / zoom, height: size.height / zoom });
}

const label = (size) => `${size.width}x${size.height}${size.zoom ? `-zoom${size.zoom * 100}` : ""}`;

export async function run(t) {
  const { page, bridge } = t;
  await fill(bridge);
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

  // An action far down the candidate list: its notice shows in the window, and leaving clears it.
  await go(page, "Stories");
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
