// Story bank: a proof-only capture is classified as a seed on develop; the seed card's questions,
// progress and "Create developing story"; the developed card's status actions; a held first load.
import { assert, until } from "../harness.mjs";

export const name = "story-bank";
export const needs = ["list_captures", "list_stories", "list_sources", "list_story_candidates", "list_guided_interviews", "list_entity_reviews"];
export const tolerates = ["list_voice_source_candidates"];

const log = async (bridge, command) => (await bridge.log()).filter((e) => e.command === command);

export async function run(t) {
  const { page, bridge } = t;
  await t.open();
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();

  // A proof point only.
  await page.getByRole("button", { name: "Capture", exact: true }).first().click();
  await page.getByRole("textbox", { name: "Capture text" }).fill("Cut the nightly build from 90 to 20 minutes for 30 engineers.");
  await page.getByRole("button", { name: "Save capture" }).click();
  const card = page.locator(".capture-saved");
  await card.getByRole("button", { name: "Proof point", exact: true }).click();
  await page.locator(".capture-status").getByText("Connected as proof point.").waitFor();

  await page.getByRole("button", { name: "Stories", exact: true }).click();
  const bank = page.locator(".story-bank-panel");
  await bank.getByText("Memory seeds").waitFor();
  assert((await log(bridge, "list_captures")).at(-1).args.limit === 250, "captures limit");
  const develop = bank.getByRole("button", { name: /^Develop Cut the nightly build/ });
  assert((await develop.getAttribute("title")) === "Develop as story; also marks this as a Story Seed", "proof-only tooltip");
  assert((await develop.locator("path").getAttribute("d")) === "M5 19l4.5-1 9-9-3.5-3.5-9 9L5 19zM13.5 7l3.5 3.5M5 19l4-4", "pencil");
  await t.shot("stories-bank");

  // Develop: classified as story seed first; the first load held shows the opening heading.
  await bridge.hold("start_story_seed_development");
  await develop.click();
  const seed = page.locator(".seed-development-card");
  await seed.getByText("Opening Story Seed...").waitFor();
  const classified = (await log(bridge, "classify_capture_source")).at(-1);
  assert(classified.args.role === "story_seed", "develop did not classify as story seed");
  await bridge.release("start_story_seed_development");
  await seed.getByText(/evidence-rich fields/).waitFor();
  await t.shot("seed-development");

  const answer = seed.getByRole("textbox", { name: "Story development answer" });
  await answer.fill("  Builds were cached per module.  ");
  await seed.getByRole("button", { name: "Save and continue" }).click();
  await seed.getByText(/Saved locally\. Here is the next useful question\.|Guided development pass complete\./).waitFor();
  let sent = (await log(bridge, "submit_story_seed_development_response")).at(-1).args.request;
  assert(sent.text === "  Builds were cached per module.  " && sent.classification === "confirmed_fact", `answer ${JSON.stringify(sent)}`);
  if (await answer.count()) {
    await answer.fill("ignored text");
    await seed.getByRole("button", { name: "Skip for now" }).click();
    await until(async () => (await log(bridge, "submit_story_seed_development_response")).length >= 2, "the skip");
    sent = (await log(bridge, "submit_story_seed_development_response")).at(-1).args.request;
    assert(sent.action === "skip" && sent.text === "" && sent.classification === null, `skip ${JSON.stringify(sent)}`);
  }
  for (let i = 0; i < 40 && (await seed.getByText("Guided pass complete").count()) === 0; i++) {
    const before = (await log(bridge, "submit_story_seed_development_response")).length;
    await seed.getByRole("button", { name: "I do not remember" }).click();
    await until(async () => (await log(bridge, "submit_story_seed_development_response")).length > before, "a development answer");
    await seed.getByText("Saving...").waitFor({ state: "detached" });
  }
  await seed.getByText("Guided development pass complete. You can now create the developing Story.").waitFor();
  await t.shot("seed-development-ready");
  await seed.getByRole("button", { name: "Create developing story" }).click();
  await seed.getByText(/^Developing Story created from .+\. It is in the Story bank\.$/).waitFor();
  await seed.getByText("Developing Story created", { exact: true }).waitFor();

  // Close: the row is now both roles; a developed story listed by list_stories gets its actions.
  await seed.getByRole("button", { name: "Close" }).click();
  await bank.getByText("Story seed · Proof point").waitFor();
  const stories = (await log(bridge, "list_stories")).at(-1).answer;
  if (Array.isArray(stories) && stories.length > 0) {
    await bank.getByText("Developed").waitFor();
    const story = bank.locator(".story-card").first();
    // The developing story moves on: to review, then validated.
    await bank.locator(".story-card.draft").waitFor();
    await story.getByRole("button", { name: "Send to review" }).click();
    await page.locator(".feedback").filter({ hasText: "Story marked ready for review." }).waitFor();
    await bank.locator(".story-card.ready_for_review").waitFor();
    await story.getByRole("button", { name: "Validate" }).click();
    await page.locator(".feedback").filter({ hasText: "Story marked validated." }).waitFor();
    await bank.locator(".story-card.validated").waitFor();
    await story.getByRole("button", { name: "Archive" }).click();
    await page.locator(".feedback").filter({ hasText: "Story marked archived." }).waitFor();
    await bank.locator(".story-card.archived").waitFor();
    assert((await bank.locator(".story-card.archived button").count()) === 0, "an archived story has actions");
  }
}
