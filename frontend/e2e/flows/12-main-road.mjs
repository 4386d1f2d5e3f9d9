// The main road through the real views on one vault: create it, import a resume, seed and interview
// a candidate, capture and develop a seed into a Story, create a Topic and connect that Story, type
// a local Ollama (a fake on 127.0.0.1) into Settings, generate from the Topic, edit, check, approve,
// copy, record the publication, add metrics and read the observation. After each action of the
// road focus is where the user goes next (document.activeElement).
import { join } from "node:path";
import { assert, until } from "../harness.mjs";
import { DRAFT, fakeOllama } from "../fakes.mjs";
import { writeMarkdown } from "../fixtures.mjs";
import { confirmAllReviews } from "../posts-setup.mjs";

export const name = "main-road";
export const needs = [
  "list_sources",
  "list_story_candidates",
  "list_guided_interviews",
  "list_stories",
  "list_entity_reviews",
  "list_captures",
  "list_topics",
  "list_topic_link_targets",
  "get_provider_settings",
  "list_posts",
  "get_post_lineage",
  "lint_draft",
  "get_feedback_snapshot",
];
export const tolerates = ["list_inspirations", "list_target_contexts", "list_voice_source_candidates"];

const SEED = "Cut the nightly build from 90 to 20 minutes for 30 engineers by caching per module.";

export async function run(t) {
  const { page, bridge } = t;
  const ollama = await fakeOllama();
  const sent = async (command) => (await bridge.log()).filter((e) => e.command === command);
  const last = async (command) => (await sent(command)).at(-1);
  const nav = (label) => page.getByRole("button", { name: label, exact: true }).click();
  const shellNotice = (text) => page.locator(".feedback.notice").filter({ hasText: text }).waitFor();
  // Focus on the element that matches `selector` (and holds `text` when given).
  const focusIs = (what, selector, text = "") =>
    until(
      () => page.evaluate(([s, t]) => !!document.activeElement?.matches(s) && document.activeElement.textContent.includes(t), [selector, text]),
      `focus on ${what}`,
      10000,
    );
  try {
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: bridge.url });
    await t.open();
    await page.getByRole("button", { name: "Create vault" }).click();
    await page.locator(".shell-title", { hasText: "Home" }).waitFor();
    await focusIs("the Create vault result", ".feedback.notice.focus-target", "Vault created at");
    const vaultPath = (await last("create_vault_in_parent")).answer.path;

    // Import a resume and seed story candidates from it.
    const resume = join(bridge.dir, "resume.md");
    writeMarkdown(
      resume,
      "Work Experience\nSenior Analyst | Northwind Logistics\n" +
        "- Automated the weekly reporting in Python for 12 teams, cutting prep time 30%\n" +
        "- Led the migration of 14 billing services to Kubernetes for 6 teams, reducing incidents 40%\n",
    );
    await nav("Sources");
    await focusIs("the view's title", ".shell-title", "Sources");
    await bridge.dialog(resume);
    await page.getByRole("button", { name: "Import", exact: true }).click();
    await page.locator(".source-row").first().waitFor();
    await focusIs("the Import result", ".feedback", "Source imported");
    assert((await last("import_source")).args.sourceType === "resume", "the resume was not imported as a resume");
    await page.getByRole("button", { name: "Seed stories" }).click();
    await until(async () => (await sent("extract_resume_candidates")).length > 0 && (await page.locator(".busy-layer").count()) === 0, "seeding");
    await focusIs("the Seed stories result", ".feedback.notice", "Created ");

    // Interview the first candidate to the end of its pass.
    await nav("Stories");
    const cards = page.locator(".story-candidate");
    await cards.first().waitFor();
    const claim = await cards.first().locator("h3").textContent();
    await cards.first().getByRole("button", { name: `Interview: ${claim}`, exact: true }).click();
    await shellNotice("Interview started. Tellwick will preserve uncertainty instead of inventing details.");
    const interview = page.locator(".interview-panel");
    const answer = interview.getByRole("textbox", { name: "Your answer", exact: true });
    await focusIs("the opened interview's answer", "#interview-answer");
    await answer.fill("The reports took two days of copy and paste every week.");
    await interview.getByRole("button", { name: "Save and continue" }).click();
    await until(async () => (await sent("submit_guided_interview_response")).length === 1, "the first answer");
    await shellNotice("Answer saved. Here is the next useful question.");
    await focusIs("the next question's answer", "#interview-answer");
    assert((await answer.inputValue()) === "", "the next question's answer is not empty");
    for (let i = 0; i < 40 && (await interview.getByText("Interview pass complete").count()) === 0; i++) {
      const before = (await sent("submit_guided_interview_response")).length;
      await page.locator(".busy-layer").waitFor({ state: "detached" });
      if ((await interview.getByText("Interview pass complete").count()) > 0) break;
      await interview.getByRole("button", { name: "Skip for now" }).click();
      await until(async () => (await sent("submit_guided_interview_response")).length > before, "a skip");
    }
    await interview.getByText("Ready for synthesis").waitFor();
    const interviews = (await last("list_guided_interviews")).answer;
    assert(
      interviews.some((i) => i.status === "ready_for_synthesis"),
      `no interview ready for synthesis: ${JSON.stringify(interviews.map((i) => i.status))}`,
    );
    assert((await page.locator(".story-candidate h3", { hasText: claim }).count()) === 0, "the interviewed candidate is still listed");

    // Capture a seed and develop it into a developing Story.
    await nav("Capture");
    await page.getByRole("textbox", { name: "Capture text" }).fill(SEED);
    await page.getByRole("button", { name: "Save capture" }).click();
    const card = page.locator(".capture-saved");
    await card.getByRole("button", { name: "Story seed", exact: true }).click();
    await page.locator(".capture-status").getByText("Connected as story seed.").waitFor();
    await card.getByRole("button", { name: "Develop story" }).click();
    const seed = page.locator(".seed-development-card");
    const devAnswer = seed.getByRole("textbox", { name: "Story development answer" });
    await devAnswer.fill("Each module's build output was cached and reused when its inputs had not changed.");
    await seed.getByRole("button", { name: "Save and continue" }).click();
    await until(async () => (await sent("submit_story_seed_development_response")).length === 1, "the first development answer");
    for (let i = 0; i < 40 && (await seed.getByText("Guided pass complete").count()) === 0; i++) {
      await seed.getByText("Saving...").waitFor({ state: "detached" });
      if ((await seed.getByText("Guided pass complete").count()) > 0) break;
      const before = (await sent("submit_story_seed_development_response")).length;
      await seed.getByRole("button", { name: "I do not remember" }).click();
      await until(async () => (await sent("submit_story_seed_development_response")).length > before, "a development answer");
    }
    await seed.getByRole("button", { name: "Create developing story" }).click();
    await seed.getByText("Developing Story created", { exact: true }).waitFor();
    const story = (await last("create_story_from_seed_development"))?.answer;
    assert(story && typeof story === "object", "no story was created from the seed");

    // A Topic with the developed Story connected as standing.
    await nav("Topics");
    const title = page.getByRole("textbox", { name: "New topic title" });
    await title.fill("Build caching is a team habit");
    await title.press("Enter");
    const panel = page.locator(".topic-panel");
    await panel.getByRole("textbox", { name: "Title" }).waitFor();
    await focusIs("the opened Topic's title", "#topic-title");
    const topicId = (await last("create_topic")).answer.topicId;
    await panel.getByRole("textbox", { name: "Summary" }).fill("Why a faster build changed how the team worked.");
    await panel.getByRole("button", { name: "Save Topic" }).click();
    await panel.getByRole("status").getByText("Saved.").waitFor();
    assert((await panel.getByRole("combobox", { name: "Connection type" }).inputValue()) === "story", "connection type");
    const targets = (await last("list_topic_link_targets")).answer;
    assert(targets.length === 1, `story targets ${JSON.stringify(targets)}`);
    await panel.getByRole("combobox", { name: "Connection target" }).selectOption(targets[0].targetId);
    await panel.getByRole("button", { name: "Connect selected material" }).click();
    await panel.getByRole("status").getByText("Connected.").waitFor();
    await panel.getByRole("region", { name: "Standing" }).getByText(targets[0].label).waitFor();

    // The fake Ollama typed into Settings, its model listed and saved.
    const loads = (await bridge.log()).filter((e) => e.command === "get_provider_settings").length;
    await page.getByRole("button", { name: /^Settings/ }).click();
    const providers = page.locator(".provider-panel");
    // The stored settings land in the form first; a choice made before would be replaced.
    await until(async () => (await bridge.log()).filter((e) => e.command === "get_provider_settings").length > loads, "the settings load");
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.locator("#provider-selection").selectOption("ollama");
    await page.locator("#ollama-base-url").fill(ollama.url);
    await providers.getByRole("button", { name: "Refresh models" }).click();
    await providers.getByRole("status").filter({ hasText: "Ollama reported 2 models." }).waitFor();
    await page.locator("#ollama-model").selectOption("llama3.2:3b");
    await providers.getByRole("button", { name: "Save provider settings" }).click();
    await providers.getByRole("status").filter({ hasText: "Local Ollama configuration saved." }).waitFor();

    // Seeding registered the resume's employer for review, and approval waits for every pending
    // review: confirm what Privacy lists before the Post is written.
    await nav("Privacy");
    await confirmAllReviews(page, bridge);

    // Generate from the Topic panel: the shell switches to Posts with the new draft selected.
    // Topics opens again at the Topic that was open.
    await nav("Topics");
    await panel.getByRole("textbox", { name: "Title" }).waitFor();
    assert((await panel.getByRole("textbox", { name: "Title" }).inputValue()) === "Build caching is a team habit", "Topics did not open at its Topic");
    await panel.getByRole("button", { name: "Generate a Post from this Topic" }).click();
    await page.locator(".shell-title", { hasText: "Posts" }).waitFor();
    await focusIs("the Posts title after Generate", ".shell-title", "Posts");
    const editor = page.getByRole("textbox", { name: "Post text" });
    await editor.waitFor();
    assert((await editor.inputValue()) === DRAFT, "the editor does not hold the generated draft");
    const generation = (await last("generate_post_from_topic")).args.request;
    assert(
      generation.topicId === topicId && generation.providerId === "ollama" && generation.modelId === "llama3.2:3b",
      `generation request ${JSON.stringify(generation)}`,
    );
    assert(ollama.bodies.length === 1 && ollama.bodies[0].model === "llama3.2:3b", "the fake was not asked once for llama3.2:3b");
    const prompt = JSON.stringify(ollama.bodies[0].messages);
    assert(prompt.includes("Build caching is a team habit"), "the prompt does not carry the Topic");
    await page.getByText("r1 · model generated · 1 standing link", { exact: true }).waitFor();
    const chips = await page.getByRole("list", { name: "Post support" }).locator("li").allTextContents();
    assert(chips.includes("topic") && chips.includes("story"), `support chips ${JSON.stringify(chips)}`);
    assert((await page.getByText(/^No standing linked\./).count()) === 0, "the standing warning shows beside a linked Story");

    // Edit, save, check, approve, copy.
    const edited = `${DRAFT}\n\nWhich habit would you change first?`;
    await editor.fill(edited);
    await page.getByRole("button", { name: "Save this edit as a new revision" }).click();
    await page.getByRole("status").filter({ hasText: "Revision saved." }).waitFor();
    await focusIs("the Save revision result", ".inline-notice", "Revision saved.");
    await page.getByText("r2 · user edited model · 1 standing link", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Check writing rules and privacy" }).click();
    const summary = page.getByRole("group", { name: "Challenge results" });
    await summary.waitFor();
    await summary.getByText("Standing 1").waitFor();
    const privacy = (await sent("transform_confidentiality_for_public_use")).findLast((e) => e.args.request.text === edited).answer;
    assert(privacy.state === "ready" && privacy.publicSafeText === edited, `not public-safe: ${JSON.stringify(privacy)}`);
    await page.getByRole("status").filter({ hasText: "Challenge complete." }).waitFor();
    await focusIs("the Check result", ".inline-notice", "Challenge complete.");
    await page.getByRole("button", { name: "Approve this as the final revision" }).click();
    await page.getByRole("status").filter({ hasText: "Final revision approved." }).waitFor();
    await page.getByText("Final", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Copy the approved Post" }).click();
    await page.getByRole("status").filter({ hasText: "Approved text copied." }).waitFor();
    assert((await page.evaluate(() => navigator.clipboard.readText())) === edited, "the clipboard does not hold the approved text");
    const lineage = (await last("approve_post_revision")).answer;
    assert(lineage.post.status === "final_approved", "the post is not final-approved");

    // Insights: record the manual publication against the final revision, then metrics.
    await nav("Insights");
    await page.getByRole("combobox", { name: "Final-approved Post" }).waitFor();
    await page.getByLabel("Published at").fill("2026-12-14T09:30");
    await page.getByLabel("LinkedIn URL (optional)").fill("https://www.linkedin.com/feed/update/urn:li:activity:7000000000000000001/");
    await page.getByRole("button", { name: "Record manual publication" }).click();
    await page.getByRole("status").filter({ hasText: /^Manual LinkedIn publication recorded/ }).waitFor();
    const mark = (await last("mark_post_published")).args.request;
    assert(
      mark.postId === lineage.post.postId &&
        mark.revisionId === lineage.post.finalApprovedRevisionId &&
        mark.publishedAt === "2026-12-14T09:30:00.000Z" &&
        mark.publicationUrl === "https://www.linkedin.com/feed/update/urn:li:activity:7000000000000000001/",
      `publication request ${JSON.stringify(mark)}`,
    );
    await page.getByText("needs metrics", { exact: true }).waitFor();
    await page.getByRole("spinbutton", { name: "Impressions" }).fill("1200");
    await page.getByRole("spinbutton", { name: "Reactions" }).fill("48");
    await page.getByRole("spinbutton", { name: "Comments" }).fill("9");
    await page.getByRole("button", { name: "Save performance snapshot" }).click();
    await page.getByRole("status").filter({ hasText: /^Performance snapshot saved\./ }).waitFor();
    await page.getByText("measured", { exact: true }).waitFor();

    // The observation as the back end derives it from the one measured publication.
    const snapshot = (await last("get_feedback_snapshot")).answer;
    assert(snapshot.insights.length > 0, "no observation after a measured publication");
    const observations = page.locator(".insight-list .next-step-card");
    assert((await observations.count()) === snapshot.insights.length, "observation cards");
    for (const [i, o] of snapshot.insights.entries()) {
      const cardText = await observations.nth(i).textContent();
      assert(
        cardText.includes(o.statement) && cardText.includes(`Measured sample: ${o.sampleSize}`),
        `observation ${i}: ${cardText}`,
      );
    }
    await page.getByText("Measured sample: 1").first().waitFor();
    assert((await last("record_post_performance")).args.request.metrics.impressions === 1200, "impressions sent");
  } finally {
    await ollama.close();
  }
}
