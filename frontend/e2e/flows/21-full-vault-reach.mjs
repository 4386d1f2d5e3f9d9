// A full vault keeps the work in reach at the smallest window: with 200 story candidates, 50
// stories and a running interview, Stories shows its sections' ways first and folds the
// candidates after a few, so the story bank is on the page without passing every card; with a
// long review queue, Voice puts its working panels first and folds the queue. A keyboard user
// reaches every section of Stories in at most 10 Tabs and of Voice in at most 20 from the view's
// title (a section's way, Enter, then the section's first control). After choosing a view from the compact menu, focus
// is on that view's title. An empty vault's Stories says what to do next.
import { join } from "node:path";
import { mkdirSync } from "node:fs";
import { RELOAD_COMMANDS, assert } from "../harness.mjs";
import { writeMarkdown } from "../fixtures.mjs";

export const name = "full-vault-reach";
export const needs = [...RELOAD_COMMANDS, "list_voice_source_candidates", "get_provider_settings"];
export const tolerates = RELOAD_COMMANDS;

const STORIES_TABS = 10;
const VOICE_TABS = 20;

async function call(bridge, command, args) {
  const answer = await bridge.call(command, args);
  assert(answer.ok, `${command}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

// Tabs from the view's title to the way to `section`, Enter, and one Tab more into the section.
async function reach(page, label, headingId, most) {
  await page.locator(".shell-title").focus();
  let tabs = 0;
  for (; tabs < most; tabs++) {
    const here = await page.evaluate(() => document.activeElement?.textContent ?? "");
    const isWay = await page.evaluate(() => document.activeElement?.classList.contains("section-nav-link") ?? false);
    if (isWay && here.startsWith(label)) break;
    await page.keyboard.press("Tab");
  }
  assert(tabs < most, `the way to ${label} is not within ${most} Tabs`);
  await page.keyboard.press("Enter");
  const focused = await page.evaluate(() => document.activeElement?.id ?? "");
  assert(focused === headingId, `Enter on the way to ${label} put focus on "${focused}"`);
  await page.keyboard.press("Tab");
  tabs += 1;
  const inside = await page.evaluate((id) => {
    const heading = document.getElementById(id);
    const section = heading?.closest("section");
    if (!section || !heading) return false;
    // A section without a control of its own (analysis without a model) hands the Tab onwards.
    if (!section.querySelector("button, input, select, textarea, summary, a[href]"))
      return !!(heading.compareDocumentPosition(document.activeElement) & Node.DOCUMENT_POSITION_FOLLOWING);
    return section.contains(document.activeElement) && document.activeElement !== heading;
  }, headingId);
  assert(inside, `the Tab after ${label}'s heading left its section`);
  assert(tabs <= most, `${label} took ${tabs} Tabs`);
  const top = await page.evaluate((id) => document.getElementById(id)?.getBoundingClientRect().top ?? -1, headingId);
  assert(top >= -2 && top < 620, `${label}'s heading is out of sight at ${top}px`);
  return tabs;
}

export async function run(t) {
  const { page, bridge } = t;
  await page.setViewportSize({ width: 900, height: 620 });
  const parent = join(bridge.dir, "Full");
  mkdirSync(parent, { recursive: true });

  // An empty vault first: Stories says what to do next.
  const empty = await call(bridge, "create_vault_in_parent", { parentPath: parent, name: "Empty" });
  await call(bridge, "remember_last_vault", { vaultPath: empty.path });
  await t.open();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  await page.getByRole("button", { name: "Stories", exact: true }).click();
  await page.getByText("No stories or candidates yet").waitFor();
  await page.getByRole("button", { name: "Import a resume" }).waitFor();
  await t.shot("stories-empty");

  const vault = await call(bridge, "create_vault_in_parent", { parentPath: parent, name: "Full" });
  const vaultPath = vault.path;
  await bridge.seedStories(vaultPath, 50);
  const lines = [];
  for (let i = 0; i < 200; i++) lines.push(`- Led initiative ${i} that cut reporting time by ${10 + (i % 50)}% across ${2 + (i % 9)} teams`);
  const resume = join(bridge.dir, "resume.md");
  writeMarkdown(resume, `Work Experience\nSenior Analyst | Contoso, 2019 - 2024\n${lines.join("\n")}\n`);
  const imported = await call(bridge, "import_source", { vaultPath, sourcePath: resume, sourceType: "resume" });
  await call(bridge, "extract_resume_candidates", { vaultPath, sourceId: imported.source.sourceId });
  const candidates = await call(bridge, "list_story_candidates", { vaultPath });
  assert(candidates.length >= 200, `${candidates.length} candidates`);
  await call(bridge, "start_guided_interview", { vaultPath, candidateId: candidates[0].candidateId });
  for (let i = 0; i < 8; i++) {
    const sample = join(bridge.dir, `sample-${i}.md`);
    writeMarkdown(sample, `Writing sample ${i}. We shipped the billing change in small steps and wrote down what we learned each week.\n`);
    await call(bridge, "import_source", { vaultPath, sourcePath: sample, sourceType: "writing_sample" });
  }
  await call(bridge, "remember_last_vault", { vaultPath });
  await page.reload();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();

  // The compact bar (under 840 px): a view chosen from its menu takes focus at its title.
  await page.setViewportSize({ width: 820, height: 620 });
  await page.getByRole("button", { name: "Menu" }).click();
  await page.getByRole("button", { name: "Stories", exact: true }).click();
  await page.locator(".shell-title", { hasText: "Stories" }).waitFor();
  assert(await page.locator(".shell-title").evaluate((el) => el === document.activeElement), "the compact menu left focus off the view's title");
  await page.setViewportSize({ width: 900, height: 620 });

  // Stories: the candidates fold after a few; the story bank is on the page before them all.
  await page.locator(".story-candidate").first().waitFor();
  assert((await page.locator(".story-candidate").count()) <= 5, "the candidate list does not fold");
  await page.getByRole("button", { name: `Show all ${candidates.length - 1} candidates` }).waitFor();
  const bankTop = await page.locator("#story-bank-heading").evaluate((el) => el.getBoundingClientRect().top + window.scrollY);
  assert(bankTop < 6000, `the story bank starts ${Math.round(bankTop)} px down`);
  await t.shot("stories-full-vault");
  const stories = [];
  for (const [label, id] of [
    ["Guided interview", "interview-heading"],
    ["Story candidates", "candidates-heading"],
    ["Story bank", "story-bank-heading"],
  ])
    stories.push(await reach(page, label, id, STORIES_TABS));

  // Voice: the working panels come first and the review queue folds past a few.
  await page.getByRole("button", { name: "Voice", exact: true }).click();
  await page.locator(".shell-title", { hasText: "Voice" }).waitFor();
  await page.locator(".voice-action-card").first().waitFor();
  assert((await page.locator(".voice-action-card").count()) <= 3, "the review queue does not fold");
  const order = await page.evaluate(() =>
    ["voice-analysis-heading", "voice-core-heading", "voice-rules-heading", "voice-lint-heading", "voice-review-heading"].map(
      (id) => document.getElementById(id)?.getBoundingClientRect().top ?? -1,
    ),
  );
  assert(order.every((top, i) => i === 0 || top > order[i - 1]), `the working panels do not come before the queue: ${order}`);
  await t.shot("voice-full-vault");
  const voice = [];
  for (const [label, id] of [
    ["Learn from writing", "voice-analysis-heading"],
    ["Core Voice", "voice-core-heading"],
    ["Writing Rules", "voice-rules-heading"],
    ["Tone Modes", "voice-tones-heading"],
    ["Voice Direction", "voice-directions-heading"],
    ["Pattern check", "voice-lint-heading"],
    ["Needs your review", "voice-review-heading"],
    ["Evidence library", "voice-library-heading"],
  ])
    voice.push(await reach(page, label, id, VOICE_TABS));
  console.log(`    Tabs to each section: Stories ${stories.join(", ")}; Voice ${voice.join(", ")}`);
  await page.getByRole("button", { name: /^Show all \d+ waiting for review$/ }).click();
  assert((await page.locator(".voice-action-card").count()) > 3, "the queue does not unfold");
}
