// Stories: a resume imported and seeded gives candidate cards; Later and Interview with their
// notices; the interview panel's answer, "I do not remember" and skip; export and import dialogs,
// cancelled and then carried out: the workspace lands in the chosen folder, and an answer written
// from its schema imports as a story.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, until } from "../harness.mjs";
import { writeMarkdown } from "../fixtures.mjs";

export const name = "stories";
export const needs = ["list_sources", "list_story_candidates", "list_guided_interviews", "list_stories", "list_entity_reviews"];
export const tolerates = ["list_inspirations", "list_target_contexts", "list_voice_source_candidates"];

const log = async (bridge, command) => (await bridge.log()).filter((e) => e.command === command);
const notice = (page, text) => page.locator(".feedback").filter({ hasText: text }).waitFor();

// An answer that fills every required field of the exported schema.
function answerFrom(schema, key = "answer") {
  if (schema.enum) return schema.enum[0];
  if (schema.type === "object") {
    const out = {};
    for (const k of schema.required ?? []) out[k] = answerFrom(schema.properties[k], k);
    return out;
  }
  if (schema.type === "array") return [key === "supportingFields" ? "source_claim" : answerFrom(schema.items, key)];
  if (schema.type === "string") return key === "title" ? "Weekly reports for twelve teams" : `The ${key} in my own words.`;
  throw new Error(`schema part not understood: ${JSON.stringify(schema)}`);
}

export async function run(t) {
  const { page, bridge } = t;
  const resume = join(bridge.dir, "resume.md");
  writeMarkdown(
    resume,
    "Jane Doe\nWork Experience\nSenior Analyst | Acme Corp\n" +
      "- Automated the weekly reporting in Python for 12 teams, cutting prep time 30%\n" +
      "- Led the migration of 14 <b>billing</b> services to Kubernetes for 6 teams, reducing incidents 40%\n",
  );
  await t.open();
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();

  // Nothing at all is shown without candidates.
  await page.getByRole("button", { name: "Stories", exact: true }).click();
  assert((await page.locator(".candidate-panel, .interview-panel").count()) === 0, "empty Stories view shows panels");

  await page.getByRole("button", { name: "Sources", exact: true }).click();
  await bridge.dialog(resume);
  await page.getByRole("button", { name: "Import", exact: true }).click();
  await page.locator(".source-row").first().waitFor();
  await page.getByRole("button", { name: "Seed stories" }).click();
  await page.getByRole("button", { name: "Stories", exact: true }).click();
  const cards = page.locator(".story-candidate");
  await cards.first().waitFor();
  const listed = (await log(bridge, "list_story_candidates")).at(-1).answer;
  const n = await cards.count();
  assert(n === listed.length && n >= 2, `cards ${n} of ${listed.length}`);
  await page.getByText(`${n} resume claims ready to triage`).waitFor();
  const first = listed[0];
  const card = cards.first();
  assert((await card.locator("h3").textContent()) === first.claim, "card order");
  const gaps = first.missingFields.length;
  await card.getByText(`${gaps} gap${gaps === 1 ? "" : "s"}`).waitFor();
  if (gaps > 0) await card.getByText(`Needs: ${first.missingFields.map((f) => f.replaceAll("_", " ")).join(", ")}`).waitFor();
  for (const m of first.metrics) await card.getByText(`Metric: ${m}`).waitFor();
  assert((await page.locator(".story-candidate b").count()) === 0, "a claim was rendered as HTML");
  await card.getByRole("group", { name: `Actions for ${first.claim}` }).waitFor();
  await t.shot("stories-candidates");

  // Later: the notice, then "Interview" with Later disabled.
  await card.getByRole("button", { name: "Later" }).click();
  await notice(page, "Candidate saved for later.");
  const later = page.locator(".story-candidate.saved_for_later", { hasText: first.claim });
  assert(await later.getByRole("button", { name: "Later" }).isDisabled(), "Later enabled for a saved candidate");
  await later.getByRole("button", { name: /^Interview: / }).click();
  await notice(page, "Interview started. Tellwick will preserve uncertainty instead of inventing details.");
  const panel = page.locator(".interview-panel");
  await panel.getByText("Fill in the story behind the bullet").waitFor();
  assert((await page.locator(".story-candidate", { hasText: first.claim }).count()) === 0, "an interviewing candidate is listed");
  await t.shot("stories-interview");

  // An answer goes untrimmed with its level; the other two send empty text and null.
  const answer = panel.getByRole("textbox", { name: "Your answer" });
  const save = panel.getByRole("button", { name: "Save and continue" });
  await answer.fill("   ");
  assert(await save.isDisabled(), "Save and continue enabled for blank text");
  const typed = "  The reports took two days each week.  ";
  await answer.fill(typed);
  await panel.getByRole("combobox", { name: "Evidence level" }).selectOption("user_estimate");
  await save.click();
  await notice(page, /Answer saved\. Here is the next useful question\.|Interview pass complete\./);
  let sent = (await log(bridge, "submit_guided_interview_response")).at(-1).args.request;
  assert(sent.text === typed && sent.classification === "user_estimate" && sent.action === "answer", `answer ${JSON.stringify(sent)}`);
  assert((await answer.count()) === 0 || (await answer.inputValue()) === "", "answer kept after the question changed");
  if (await answer.count()) {
    await answer.fill("left in the box");
    await panel.getByRole("button", { name: "I do not remember" }).click();
    await until(async () => (await log(bridge, "submit_guided_interview_response")).length >= 2, "the second answer");
    sent = (await log(bridge, "submit_guided_interview_response")).at(-1).args.request;
    assert(sent.action === "do_not_remember" && sent.text === "" && sent.classification === null, `dnr ${JSON.stringify(sent)}`);
  }

  // Home counts the interviewing candidate.
  await page.getByRole("button", { name: "Home", exact: true }).click();
  await t.shot("home-counts");
  await page.getByRole("button", { name: "Stories", exact: true }).click();

  // Skip until the pass is complete.
  for (let i = 0; i < 40 && (await panel.getByText("Interview pass complete").count()) === 0; i++) {
    const before = (await log(bridge, "submit_guided_interview_response")).length;
    await panel.getByRole("button", { name: "Skip for now" }).click();
    await until(async () => (await log(bridge, "submit_guided_interview_response")).length > before, "a skip");
    await page.locator(".busy-layer").waitFor({ state: "detached" });
  }
  await panel.getByText("Ready for synthesis").waitFor();
  await notice(page, "Interview pass complete. The story is ready for synthesis.");
  await t.shot("stories-interview-ready");

  // Cancelled dialogs start nothing.
  // Each press is waited for by its own dialog: the count grows from what was seen before it.
  const shown = async () => (await bridge.dialogs()).length;
  let seen = await shown();
  await bridge.dialog(null);
  await panel.getByRole("button", { name: "Export workspace" }).click();
  await until(async () => (await shown()) > seen, "the export dialog");
  await bridge.dialog(null);
  await panel.getByRole("button", { name: "Import story JSON" }).click();
  await until(async () => (await shown()) > seen + 1, "both dialogs");
  const dialogs = await bridge.dialogs();
  const exp = dialogs.at(-2);
  const imp = dialogs.at(-1);
  assert(exp.title === "Choose a folder outside the repository for the AI workspace" && exp.directory === true, `export dialog ${JSON.stringify(exp)}`);
  assert(imp.title === "Import the synthesized Tellwick story JSON" && imp.defaultPath === bridge.dir, `import dialog ${JSON.stringify(imp)}`);
  assert((await log(bridge, "create_manual_workspace")).length === 0, "a cancelled export ran");
  assert((await log(bridge, "import_story_response")).length === 0, "a cancelled import ran");

  // Export into the chosen folder: one workspace folder with its documents.
  const out = join(bridge.dir, "ai exports");
  mkdirSync(out);
  const interviewId = (await log(bridge, "submit_guided_interview_response")).at(-1).args.request.interviewId;
  await bridge.dialog(out);
  await panel.getByRole("button", { name: "Export workspace" }).click();
  await notice(page, "Saved to");
  const made = (await log(bridge, "create_manual_workspace")).at(-1);
  assert(made.ok && made.args.request.outputDirectory === out && made.args.request.interviewId === interviewId, `export ${JSON.stringify(made)}`);
  const folders = readdirSync(out);
  assert(folders.length === 1 && join(out, folders[0]) === made.answer.workspacePath, `export folder ${folders}`);
  const files = readdirSync(made.answer.workspacePath).sort();
  for (const f of ["README.md", "privacy-summary.json", "response-schema.json", "selected-context.md", "structured-input.json", "task.md"]) {
    assert(files.includes(f), `workspace lacks ${f}: ${files}`);
  }
  const input = JSON.parse(readFileSync(join(made.answer.workspacePath, "structured-input.json"), "utf8"));
  assert(input.interviewId === interviewId, `structured input ${JSON.stringify(input)}`);

  // Import an answer written from that schema, from a folder of its own: the dialog opens in the
  // remembered folder the next time.
  const answers = join(bridge.dir, "answers");
  mkdirSync(answers);
  const answerPath = join(answers, "story.json");
  const schema = JSON.parse(readFileSync(join(made.answer.workspacePath, "response-schema.json"), "utf8"));
  writeFileSync(answerPath, JSON.stringify(answerFrom(schema)));
  await bridge.dialog(answerPath);
  await panel.getByRole("button", { name: "Import story JSON" }).click();
  await panel.getByRole("heading", { name: "Story imported" }).waitFor();
  await notice(page, "Story response validated and saved as a reviewable Tellwick story.");
  const imported = (await log(bridge, "import_story_response")).at(-1);
  assert(imported.ok && imported.args.request.responsePath === answerPath, `import ${JSON.stringify(imported)}`);
  const remembered = (await log(bridge, "remember_last_import_file")).at(-1);
  assert(remembered?.args.filePath === answerPath, "import file not remembered");
  const vaultPath = imported.args.vaultPath;
  const stories = await bridge.call("list_stories", { vaultPath });
  const story = stories.value.find((s) => s.title === "Weekly reports for twelve teams");
  assert(stories.ok && story, `imported story not listed: ${JSON.stringify(stories.value)}`);
  const onDisk = readdirSync(join(vaultPath, "stories"));
  assert(onDisk.some((f) => f.endsWith(".json")) && onDisk.some((f) => f.endsWith(".md")), `story files ${onDisk}`);
  await page.locator(".story-bank-panel").getByText("Weekly reports for twelve teams").first().waitFor();
  seen = await shown();
  await bridge.dialog(null);
  await panel.getByRole("button", { name: "Import story JSON" }).click();
  await until(async () => (await shown()) > seen, "the import dialog");
  const opened = (await bridge.dialogs()).at(-1);
  assert(opened.defaultPath === answers, `the import dialog does not open in the remembered folder: ${JSON.stringify(opened)}`);
  assert((await log(bridge, "import_story_response")).length === 1, "a cancelled import ran");
}
