// Voice: writing samples imported and captured through the real commands, set up and reviewed
// with their authorship, analysed against a fake Ollama (suggestions accepted into a proposed
// version and a proposed rule), then the governance panels and the draft pattern check.
import { join } from "node:path";
import { RELOAD_COMMANDS, assert, assertInView } from "../harness.mjs";
import { writeMarkdown } from "../fixtures.mjs";
import { fakeOllama, voiceSuggestions } from "../fakes.mjs";
import { ollamaSettings } from "../posts-setup.mjs";

export const name = "voice";
export const needs = ["list_voice_source_candidates", "get_provider_settings", "lint_draft"];
export const tolerates = RELOAD_COMMANDS;

const LISTS = [
  "list_voice_source_candidates",
  "list_voice_evidence",
  "list_core_voices",
  "list_tone_modes",
  "list_voice_directions",
  "list_writing_rules",
];

// Suggestion texts that look like markup: they must arrive as text.
const TRAIT = ["<b>Plain openings</b>", "Starts with the point, then <i>one</i> example."];
const RULE = ["No filler openers", "ban phrase: in today's world"];

export async function run(t) {
  const { page, bridge } = t;
  const ollama = await fakeOllama(voiceSuggestions([TRAIT], [RULE]));
  const sent = async (command) => (await bridge.log()).filter((e) => e.command === command);
  const last = async (command) => (await sent(command)).at(-1);
  const ok = async (command, args) => {
    const answer = await bridge.call(command, args);
    assert(answer.ok, `${command}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  };
  // A notice shows before the lists reload; the next press waits for the operation to end.
  const status = async (text) => {
    await page.locator(".feedback.notice").filter({ hasText: text }).waitFor();
    await page.locator(".voice-busy").waitFor({ state: "detached" });
  };
  const nav = (label) => page.getByRole("button", { name: label, exact: true }).click();
  const panel = (heading) => page.locator("section.workspace-panel", { has: page.getByRole("heading", { name: heading, exact: true }) });
  try {
    await t.open();
    await page.getByRole("button", { name: "Create vault" }).click();
    await page.locator(".shell-title", { hasText: "Home" }).waitFor();
    const vaultPath = (await last("create_vault_in_parent")).answer.path;

    // Empty vault, no provider: every panel's empty state; the six lists once each with the vault.
    await nav("Voice");
    await page.getByRole("heading", { name: "Nothing waiting for approval" }).waitFor();
    await page.getByRole("heading", { name: "Configure an AI model to analyze your writing" }).waitFor();
    await page.getByText("No Core Voice traits yet. Use approved writing analysis above or add an attributable trait manually.").waitFor();
    await panel("Core Voice").getByText("0 versions", { exact: true }).waitFor();
    await page.getByText("Approved and past evidence (0)").waitFor();
    for (const command of LISTS) {
      const calls = (await sent(command)).filter((e) => !e.args.vaultPath.includes("/probe/"));
      assert(calls.length === 1 && JSON.stringify(calls[0].args) === JSON.stringify({ vaultPath }), `${command}: ${JSON.stringify(calls)}`);
    }
    assert((await panel("Needs your review").locator(".status-pill.attention").count()) === 0, "a zero count marked for attention");
    await t.shot("voice-empty");

    // Writing samples as a user brings them: one imported file, three captures, one backing a Target Context.
    const md = join(bridge.dir, "essay.md");
    writeMarkdown(md, "# On small releases\n\nI ship small changes often. Each one is easy to read, easy to revert, and easy to explain.\n");
    await ok("import_source", { vaultPath, sourcePath: md, sourceType: "writing_sample" });
    for (const text of [
      "I write short paragraphs. I start with the point and then give one example.",
      "This note was drafted by a model and I reworked every sentence of it before keeping it.",
    ]) {
      await ok("create_capture_source", { vaultPath, text, sourceType: "writing_sample" });
    }
    const job = await ok("create_capture_source", { vaultPath, text: "Job post: we want a staff engineer who writes clearly.", sourceType: "writing_sample" });
    await ok("create_target_context_from_source", { vaultPath, sourceId: job.sourceId });
    await ok("update_provider_settings", { request: ollamaSettings(ollama.url, "llama3.2:3b") });

    await nav("Home");
    await nav("Voice");
    const review = panel("Needs your review");
    const candidates = review.locator(".voice-candidate-card");
    await page.waitForFunction(() => document.querySelectorAll(".voice-candidate-card").length === 3);
    await review.locator(".status-pill.attention", { hasText: "3" }).waitFor();
    assert((await candidates.filter({ hasText: "Set up" }).count()) === 3, "candidates without the Set up pill");
    await page.getByText("Writing samples that cannot enter voice learning (1)").click();
    await page.getByText("Blocked: target context source prohibited", { exact: true }).waitFor();
    await page.getByRole("heading", { name: "Approve a writing sample first" }).waitFor();

    // One operation at a time: a double press sends once; the busy line is in sight while it runs.
    await bridge.hold("create_voice_evidence_from_source");
    const setUp = candidates.first().getByRole("button", { name: "Review this sample" });
    await setUp.click();
    await setUp.click({ force: true }).catch(() => undefined);
    const busy = page.locator(".voice-busy", { hasText: "Creating governed Voice Evidence candidate" });
    await busy.waitFor();
    assert(await busy.isVisible(), "the busy line is out of sight");
    const line = await busy.boundingBox();
    assert(line !== null && line.y + line.height <= 820 && line.y >= 0, `busy line outside the viewport: ${JSON.stringify(line)}`);
    assert(await candidates.nth(1).getByRole("button", { name: "Review this sample" }).isDisabled(), "a second operation offered while busy");
    await bridge.release("create_voice_evidence_from_source");
    await status("Writing sample is ready for authorship review.");
    assert((await sent("create_voice_evidence_from_source")).length === 1, "a double press sent twice");
    for (let n = 2; n > 0; n--) {
      await candidates.first().getByRole("button", { name: "Review this sample" }).click();
      await page.waitForFunction((k) => document.querySelectorAll(".voice-candidate-card").length === k - 1 && !document.querySelector(".voice-busy"), n);
    }
    const pending = review.locator(".voice-evidence-card");
    assert((await pending.count()) === 3, "three records do not wait for review");
    const evidence = (await last("list_voice_evidence")).answer;
    const [essay, , reworked] = [0, 1, 2].map((i) => pending.nth(i));

    // Authorship: five choices while unknown; only the user's own writing can be approved.
    const who = (card) => card.getByRole("combobox", { name: "Who wrote this sample?" });
    const approve = (card) => card.getByRole("button", { name: "Approve for voice learning" });
    const labels = await who(essay).locator("option").allTextContents();
    assert(
      JSON.stringify(labels) ===
        JSON.stringify(["Not established", "I wrote this", "I substantially edited model-origin text", "Raw model-generated text", "Written by someone else"]),
      `authorship labels ${JSON.stringify(labels)}`,
    );
    await essay.getByText("Authorship and explicit approval are required.").waitFor();
    assert(await approve(essay).isDisabled(), "approval offered without authorship");
    await who(essay).selectOption({ label: "Raw model-generated text" });
    assert(await approve(essay).isDisabled(), "approval offered for raw model output");
    assert(!(await essay.getByRole("button", { name: "Exclude" }).isDisabled()), "Exclude disabled");
    await who(essay).selectOption({ label: "I wrote this" });
    assert(!(await approve(essay).isDisabled()), "approval not offered for own writing");
    await who(reworked).selectOption({ label: "Written by someone else" });
    await t.shot("voice-review");

    const ids = evidence.map((e) => e.voiceEvidenceId);
    // The view names a record by its writing sample, never by its id.
    const named = (id) => evidence.find((e) => e.voiceEvidenceId === id).sourceDisplayName;
    const decided = [];
    await approve(essay).click();
    await status("Approved writing moved out of the review queue and can now support voice learning.");
    decided.push((await last("review_voice_evidence")).args.request);
    await page.waitForFunction(() => document.querySelectorAll(".voice-action-panel .voice-evidence-card").length === 2);
    // The remaining cards keep their order: the short note, then the reworked one with its held choice.
    assert((await who(pending.nth(1)).inputValue()) === "external_author", "a held authorship choice was lost on reload");
    await who(pending.first()).selectOption({ label: "I substantially edited model-origin text" });
    await approve(pending.first()).click();
    await status("Approved writing moved out of the review queue");
    decided.push((await last("review_voice_evidence")).args.request);
    await pending.first().getByRole("button", { name: "Exclude" }).click();
    await status("Voice Evidence reject decision saved.");
    decided.push((await last("review_voice_evidence")).args.request);
    const expected = [
      { authorshipState: "user_authored", decision: "approve", voiceEvidenceId: ids[0] },
      { authorshipState: "user_edited_model", decision: "approve", voiceEvidenceId: ids[1] },
      { authorshipState: "external_author", decision: "reject", voiceEvidenceId: ids[2] },
    ];
    assert(JSON.stringify(decided) === JSON.stringify(expected), `decisions ${JSON.stringify(decided)}`);
    await page.getByRole("heading", { name: "Nothing waiting for approval" }).waitFor();
    await page.getByText("Approved and past evidence (3)").click();
    const library = panel("Voice evidence library");
    await library.getByText("Another author's prose cannot train canonical voice.").waitFor();
    await library.getByText("Approved after meaningful user editing of model-origin text.").waitFor();
    assert((await library.getByRole("button", { name: "Retire from voice learning" }).count()) === 2, "retire offered off eligible records");

    // Analysis: both approved records selected; the selection, the guidance null, the counted notice.
    const analysis = panel("Learn from approved writing");
    await analysis.getByText("2 approved", { exact: true }).waitFor();
    // The second record became eligible while the first stayed selected: it is not added.
    await analysis.getByText(/examine 1 approved sample\./).waitFor();
    await analysis.getByText("Using ollama | llama3.2:3b").waitFor();
    const analyze = analysis.getByRole("button", { name: "Analyze approved writing" });
    await analysis.getByText("Choose samples or add guidance").click();
    const picker = analysis.getByRole("group", { name: "Approved writing to include" });
    const box = (id) => picker.getByRole("checkbox", { name: evidence.find((e) => e.voiceEvidenceId === id).sourceDisplayName });
    // The disclosure builds its contents when opened: wait for them before counting.
    await picker.getByRole("checkbox").nth(1).waitFor();
    assert((await picker.getByRole("checkbox").count()) === 2, "analysis offers other than the approved records");
    assert((await box(ids[0]).isChecked()) && !(await box(ids[1]).isChecked()), "the selection upkeep added a later record");
    await box(ids[0]).uncheck();
    await analysis.getByText(/examine 0 approved samples\./).waitFor();
    assert(await analyze.isDisabled(), "analysis offered with nothing selected");
    await box(ids[1]).check();
    await analysis.getByText(/examine 1 approved sample\./).waitFor();
    await box(ids[0]).check();

    // A failed analysis shows inside the panel, not in the view's error line.
    await bridge.fail("analyze_voice_evidence", { code: "provider_operation", message: "The local model did not answer.", detail: null });
    await analyze.click();
    await analysis.getByRole("alert").filter({ hasText: "The local model did not answer." }).waitFor();
    assert((await page.locator(".feedback.error").count()) === 0, "the analysis failure reached the view's error line");

    await analyze.click();
    await status("Analysis returned 1 Core Voice trait suggestion and 1 Writing Rule suggestion. Nothing was saved automatically.");
    const asked = (await last("analyze_voice_evidence")).args.request;
    assert(
      JSON.stringify(asked) === JSON.stringify({ modelId: "llama3.2:3b", providerId: "ollama", userGuidance: null, voiceEvidenceIds: [ids[1], ids[0]] }),
      `analysis request ${JSON.stringify(asked)}`,
    );
    assert((await analysis.getByRole("alert").count()) === 0, "the analysis error outlived a success");
    const suggestions = analysis.getByRole("group", { name: "Review suggestions" });
    await suggestions.getByText(TRAIT[0], { exact: true }).waitFor();
    assert((await suggestions.locator("b, i").count()) === 0, "suggestion text rendered as markup");
    await suggestions.getByText("Not saved", { exact: true }).waitFor();
    assert((await sent("list_core_voices")).length > 0 && (await last("list_core_voices")).answer.length === 0, "something stored before a press");
    await suggestions.getByText("Create a review version before accepting a trait").waitFor();
    assert(await suggestions.getByRole("button", { name: "Accept trait" }).isDisabled(), "Accept trait without a version");
    await suggestions.getByPlaceholder("Example: Voice review September 2026").fill("  Voice review December  ");
    await suggestions.getByRole("button", { name: "Create review version" }).click();
    await status("Proposed Core Voice version created. It remains review-only until you activate it.");
    assert((await last("create_core_voice")).args.request.label === "Voice review December", "the version label was not trimmed");
    const target = suggestions.getByRole("combobox", { name: "Save accepted traits into" });
    await target.waitFor();
    assert((await target.locator("option:checked").textContent()) === "v1: Voice review December", "the new version is not the target");
    await suggestions.getByRole("button", { name: "Accept trait" }).scrollIntoViewIfNeeded();
    await t.shot("voice-analysis");

    await suggestions.getByRole("button", { name: "Accept trait" }).click();
    await status("Trait saved to the proposed Core Voice version with its evidence links preserved.");
    const accepted = (await last("save_core_voice_trait")).args.request;
    assert(accepted.traitId === undefined && accepted.userGuidance === null && JSON.stringify(accepted.voiceEvidenceIds) === JSON.stringify([ids[1], ids[0]]), `accepted ${JSON.stringify(accepted)}`);
    assert((await suggestions.getByText(TRAIT[0], { exact: true }).count()) === 0, "the accepted card stayed");
    await suggestions.getByText(RULE[0], { exact: true }).waitFor();
    await suggestions.getByRole("button", { name: "Save as proposed rule" }).click();
    await status("Writing Rule saved as proposed. It is not active until you explicitly activate it.");
    await suggestions.getByText("No supported Writing Rule suggestions from this run.").waitFor();
    await panel("Writing Rules").getByRole("article", { name: RULE[0] }).getByText("Proposed", { exact: true }).waitFor();

    // Core Voice: the accepted trait with its evidence; retiring one record flags it; Edit keeps the eligible link.
    const core = panel("Core Voice");
    const v1 = core.getByRole("article", { name: "v1: Voice review December" });
    await v1.getByText(`Evidence: ${named(ids[1])} (eligible), ${named(ids[0])} (eligible)`).waitFor();
    await core.getByText("1 versions", { exact: true }).waitFor();
    await library.getByRole("article", { name: named(ids[0]) }).getByRole("button", { name: "Retire from voice learning" }).click();
    await status("Voice Evidence retire decision saved.");
    const flagged = v1.locator(".voice-warning", { hasText: `Provenance: approved writing | needs review: ${named(ids[0])}` });
    await flagged.waitFor();
    await v1.getByRole("button", { name: "Edit" }).click();
    await v1.getByText("Edit trait", { exact: true }).waitFor();
    const editor = v1.locator(".voice-trait-editor");
    assert((await editor.getByPlaceholder("Trait name").inputValue()) === TRAIT[0], "the edit did not load the trait");
    const ticks = editor.getByRole("group", { name: "Eligible Voice Evidence" }).getByRole("checkbox");
    assert((await ticks.count()) === 1 && (await ticks.first().isChecked()), "the retired link was loaded into the draft");
    await editor.getByRole("button", { name: "Save changes" }).click();
    await status("Core Voice trait saved with explicit provenance.");
    const edited = (await last("save_core_voice_trait")).args.request;
    assert(JSON.stringify(edited.voiceEvidenceIds) === JSON.stringify([ids[1]]) && typeof edited.traitId === "string", `edit ${JSON.stringify(edited)}`);
    await v1.locator(".voice-rule", { hasText: /^Provenance: approved writing$/ }).waitFor();

    // A second proposed version: a trait needs guidance or ticked evidence; an empty version cannot activate.
    await core.getByPlaceholder("Label a proposed version").fill("Manual traits");
    await core.getByRole("button", { name: "Create proposed version" }).click();
    await status("Proposed Core Voice version created.");
    assert((await core.getByPlaceholder("Label a proposed version").inputValue()) === "", "the label was not cleared");
    const v2 = core.getByRole("article", { name: "v2: Manual traits" });
    await v2.getByText("No traits yet. Empty is better than invented.").waitFor();
    assert(await v2.getByRole("button", { name: "Activate this version" }).isDisabled(), "an empty version can activate");
    await v2.getByText("Add trait manually").click();
    await v2.getByPlaceholder("Trait name").fill("Short sentences");
    await v2.getByPlaceholder("What is stable about the voice?").fill("Most sentences stay under fifteen words.");
    const add = v2.getByRole("button", { name: "Add trait: v2: Manual traits", exact: true });
    assert(await add.isDisabled(), "a trait without guidance or evidence can be saved");
    await v2.getByRole("checkbox").first().check();
    assert(!(await add.isDisabled()), "ticking eligible evidence did not enable Add trait");
    await add.click();
    await status("Core Voice trait saved with explicit provenance.");
    await v2.getByText(/^Short sentences: Most sentences/).waitFor();

    await v1.getByRole("button", { name: "Activate this version" }).click();
    await status("Core Voice version activated. Prior active history was retained.");
    await v1.getByText("Active", { exact: true }).waitFor();
    assert((await v1.getByRole("button", { name: /^(Edit trait|Remove trait|Activate this version)\b/ }).count()) === 0, "an active version is editable");

    // Writing Rules: spaces-only names refused, names sent as typed, status buttons by status, a failed move.
    const rules = panel("Writing Rules");
    await rules.getByText("Add a rule manually").click();
    const ruleName = rules.getByPlaceholder("Rule name");
    const ruleText = rules.getByPlaceholder("Explicit instruction");
    const addRule = rules.getByRole("button", { name: "Add proposed rule" });
    await ruleName.fill("   ");
    await ruleText.fill("ban word: synergy");
    assert(await addRule.isDisabled(), "a blank rule name can be saved");
    await ruleName.fill("  No synergy ");
    await addRule.click();
    await status("Writing Rule saved as proposed. It remains separate from identity and tone.");
    const made = (await last("create_writing_rule")).args.request;
    assert(made.name === "  No synergy " && made.instruction === "ban word: synergy", `rule ${JSON.stringify(made)}`);
    assert((await ruleName.inputValue()) === "" && (await ruleText.inputValue()) === "", "the rule form was not cleared");
    const synergy = rules.getByRole("article", { name: "No synergy" });
    const buttons = async (card) => (await card.getByRole("button").allTextContents()).join(",");
    assert((await buttons(synergy)) === "Activate,Retire", `proposed rule buttons ${await buttons(synergy)}`);
    await bridge.fail("update_writing_rule", { code: "validation", message: "Writing Rule cannot move from proposed to active through the normal path.", detail: null });
    await synergy.getByRole("button", { name: "Activate" }).click();
    await page.getByRole("alert").filter({ hasText: "through the normal path." }).waitFor();
    assert((await buttons(synergy)) === "Activate,Retire", "a failed move changed the record");
    const listed = (await last("list_writing_rules")).answer.find((r) => r.name.trim() === "No synergy");
    await synergy.getByRole("button", { name: "Activate" }).click();
    await status("Writing Rule is now active.");
    const update = (await last("update_writing_rule")).args.request;
    assert(JSON.stringify(update) === JSON.stringify({ ...listed, status: "active" }), `rule update ${JSON.stringify(update)} vs ${JSON.stringify(listed)}`);
    await synergy.getByRole("button", { name: "Disable" }).waitFor();
    await synergy.getByRole("button", { name: "Retire" }).waitFor();

    // Tone Modes and Voice Direction: creation forms cleared, the status tables walked.
    const tones = panel("Tone Modes");
    await tones.getByText("Add a Tone Mode").click();
    await tones.getByPlaceholder("Mode name").fill("Teaching");
    await tones.getByPlaceholder("Short description").fill("Explaining to newer engineers");
    await tones.getByPlaceholder("How should expression change in this mode?").fill("Slow down and define terms.");
    await tones.getByRole("button", { name: "Add Tone Mode" }).click();
    await status("Tone Mode created as an active expression layer, not a separate identity.");
    assert((await tones.getByPlaceholder("Mode name").inputValue()) === "", "the tone form was not cleared");
    const teaching = tones.getByRole("article", { name: "Teaching" });
    await teaching.getByRole("button", { name: "Disable" }).click();
    await status("Tone Mode is now disabled.");
    await teaching.getByRole("button", { name: "Retire" }).click();
    await status("Tone Mode is now retired.");
    await teaching.getByText("Retired", { exact: true }).waitFor();
    assert((await teaching.getByRole("button").count()) === 0, "a retired tone mode offers a move");

    const directions = panel("Voice Direction");
    await directions.getByText("Propose a direction").click();
    // A failed creation shows its text and keeps the form as typed; the lists are not reloaded.
    const directionReloads = (await sent("list_voice_directions")).length;
    await bridge.fail("create_voice_direction", { code: "io_error", message: "The vault database is read-only.", detail: null });
    await directions.getByPlaceholder("Example: become more concise").fill("Write longer");
    await directions.getByRole("button", { name: "Propose direction" }).click();
    const readOnly = page.locator(".feedback.error").filter({ hasText: "The vault database is read-only." });
    await readOnly.waitFor();
    await assertInView(readOnly, "the failed creation's error");
    assert((await directions.getByPlaceholder("Example: become more concise").inputValue()) === "Write longer", "a failed creation emptied the form");
    assert((await sent("list_voice_directions")).length === directionReloads, "a failure reloaded the lists");
    await directions.getByPlaceholder("Example: become more concise").fill("Become more concise");
    await directions.getByPlaceholder("Why do you want this change?").fill("Readers skim.");
    await directions.getByRole("button", { name: "Propose direction" }).click();
    await status("Voice Direction saved as proposed. It does not rewrite Core Voice.");
    const concise = directions.getByRole("article", { name: "Become more concise" });
    await concise.getByText(/^Proposed by .+\. Accepting this does not mutate Core Voice\.$/).waitFor();
    await concise.getByRole("button", { name: "Accept direction" }).click();
    await status("Voice Direction is now accepted. Core Voice was not rewritten.");
    await concise.getByRole("button", { name: "Mark completed" }).click();
    await status("Voice Direction is now completed.");
    assert((await buttons(concise)) === "Retire", `completed direction buttons ${await buttons(concise)}`);

    // Draft pattern check: the active rule's finding, the singular notice, no reload, nothing stored.
    const lint = panel("Draft Pattern Check");
    await lint.getByText("Check a draft against active rules").click();
    await lint.getByPlaceholder("Paste a draft to challenge. The text stays transient in this view.").fill("Our teams found real synergy in weekly releases.");
    const reloadsBefore = (await sent("list_writing_rules")).length;
    await lint.getByRole("button", { name: "Check draft patterns" }).click();
    await status("1 explainable pattern finding returned. No score was calculated and nothing was changed.");
    const answer = (await last("lint_draft")).answer;
    const findings = lint.getByRole("group", { name: "Draft pattern findings" });
    await findings.getByText(`Active Writing Rules: ${answer.activeWritingRuleCount} | machine-enforceable: ${answer.enforceableWritingRuleCount} | findings: 1`).waitFor();
    await findings.getByText("writing rule", { exact: true }).waitFor();
    await findings.getByText(/^Matched: synergy$/i).waitFor();
    assert((await sent("list_writing_rules")).length === reloadsBefore, "the draft check reloaded the lists");
    await findings.scrollIntoViewIfNeeded();
    await t.shot("voice-governance");

    await lint.getByPlaceholder("Paste a draft to challenge. The text stays transient in this view.").fill("Weekly releases made support quieter.");
    await findings.getByText("findings: 1", { exact: false }).waitFor();
    await lint.getByRole("button", { name: "Check draft patterns" }).click();
    await status("No deterministic pattern findings for this draft. No score was calculated and nothing was changed.");
    await findings.getByText("No deterministic findings. This is not a claim that the draft is perfect or human-written.").waitFor();
  } finally {
    await ollama.close();
  }
}
