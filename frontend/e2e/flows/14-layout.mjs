// A full vault at three window sizes: 200 story candidates, a Post of 30 revisions, 150 Topics
// and long titles, made through the real commands. Every view is saved and checked at each
// size (nothing wider than its panel, tooltips inside the window, nothing fixed over a
// control, the accessibility engine), and the sidebar stays in place above 840 px.
import { join } from "node:path";
import { mkdirSync } from "node:fs";
import { RELOAD_COMMANDS, assert, assertInView } from "../harness.mjs";
import { writeMarkdown } from "../fixtures.mjs";

export const name = "layout";
export const needs = [...RELOAD_COMMANDS, "list_topics", "list_posts", "get_post_lineage", "get_feedback_snapshot", "get_provider_settings"];

const SIZES = [
  { width: 840, height: 820 },
  { width: 900, height: 620 },
  { width: 1280, height: 820 },
];
const VIEWS = ["Home", "Stories", "Topics", "Posts", "Sources", "Privacy", "Insights", "Settings"];
const LONG =
  "Rebuilt the quarterly revenue forecasting pipeline across finance, sales operations and the regional planning teams so that every forecast review";
const WORD = "Supercalifragilisticexpialidociousforecastingreconciliation";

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

  // 200 accomplishment lines under one role: each becomes a story candidate, some long, with units.
  const lines = [];
  for (let i = 0; i < 200; i++) {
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
  assert(listed.length >= 200, `${listed.length} candidates`);

  for (let i = 0; i < 150; i++) {
    const title = i % 25 === 0 ? `${LONG} topic ${i} ${WORD}` : `Topic ${i}: release cadence and planning`;
    await call(bridge, "create_topic", {
      vaultPath,
      request: { title, summary: i % 25 === 0 ? `${LONG}.` : "", timingClass: "evergreen", relevantUntil: null, timelyNote: null },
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
  await call(bridge, "remember_last_vault", { vaultPath });
  return vaultPath;
}

export async function run(t) {
  const { page, bridge } = t;
  await fill(bridge);
  await t.open();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor({ timeout: 60000 });
  for (const size of SIZES) {
    await page.setViewportSize(size);
    for (const view of VIEWS) {
      await page.locator(".shell-sidebar .shell-nav-button", { hasText: new RegExp(`^${view}`) }).click();
      await page.locator(".shell-title", { hasText: view }).waitFor();
      if (view === "Stories") await page.locator(".story-candidate").first().waitFor();
      if (view === "Topics") await page.getByText("Topic 149: release cadence and planning").first().waitFor();
      if (view === "Posts") await page.locator(".post-editor-surface").waitFor();
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      await t.shot(`layout-${size.width}x${size.height}-${view.toLowerCase()}`);
    }
    // Far down a long page: the sidebar stays in place above 840 px and scrolls away at 840 px.
    await page.getByRole("button", { name: "Stories", exact: true }).click();
    await page.locator(".story-candidate").first().waitFor();
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const top = await page.locator(".shell-sidebar").evaluate((el) => el.getBoundingClientRect().top);
    if (size.width > 840) assert(top === 0, `at ${size.width} px the sidebar moved to ${top}px`);
    else assert(top < 0, `at ${size.width} px the sidebar stayed in place`);
    await t.shot(`layout-${size.width}x${size.height}-stories-scrolled`);
    // A tooltip of the Posts view shows inside the window.
    await page.getByRole("button", { name: "Posts", exact: true }).click();
    await page.locator(".post-editor-surface").waitFor();
    await page.getByRole("button", { name: "Check writing rules and privacy" }).hover();
    await page.locator(".post-icon-tooltip", { hasText: "Save edits before checking the draft" }).or(page.locator(".post-icon-tooltip", { hasText: "Check writing rules and privacy" })).first().waitFor();
    await t.shot(`layout-${size.width}x${size.height}-posts-tooltip`);
  }

  // An action far down the candidate list: its notice shows in the window, and leaving clears it.
  await page.getByRole("button", { name: "Stories", exact: true }).click();
  const card = page.locator(".story-candidate").nth(120);
  await card.scrollIntoViewIfNeeded();
  await card.getByRole("button", { name: "Later" }).click();
  const saved = page.locator(".feedback.notice").filter({ hasText: "Candidate saved for later." });
  await saved.waitFor();
  await assertInView(saved, "the candidate's notice");
  await t.shot("layout-candidate-notice");
  await page.getByRole("button", { name: "Topics", exact: true }).click();
  await page.locator(".shell-title", { hasText: "Topics" }).waitFor();
  assert((await page.locator(".feedback").count()) === 0, "the candidate's notice followed the user to Topics");
}
