import { describe, expect, it } from "vitest";
import {
  analysisNotice,
  asAnalysis,
  canApprove,
  canSaveTrait,
  deriveVoice,
  draftFromTrait,
  eligibilitySentence,
  evidenceLine,
  evidenceNames,
  findingSource,
  fillChoices,
  keptSelection,
  lintNotice,
  lintSummary,
  provenanceLine,
  statusButtons,
  targetVersion,
  toggled,
  traitRequest,
  EMPTY_VOICE_LISTS,
  type CoreVoice,
  type CoreVoiceTrait,
  type VoiceEvidence,
} from "./voice";

const evidence = (id: string, status: string, authorshipState = "unknown"): VoiceEvidence => ({
  voiceEvidenceId: id,
  sourceDisplayName: `${id}.md`,
  textPreview: "",
  authorshipState,
  status,
  eligibilityReason: "authorship_and_approval_required",
});

const version = (voiceId: string, status: string, versionNumber = 1): CoreVoice => ({
  voiceId,
  versionNumber,
  label: voiceId,
  status,
  revision: 1,
  traits: [],
});

const trait = (over: Partial<CoreVoiceTrait>): CoreVoiceTrait => ({
  traitId: "trait_1",
  name: "Plain openings",
  value: "Starts with the point.",
  userGuidance: null,
  provenanceKind: "voice_evidence",
  provenanceValid: true,
  invalidatedEvidenceIds: [],
  evidence: [],
  ...over,
});

describe("eligibility sentences", () => {
  it.each([
    ["authorship_and_approval_required", "Authorship and explicit approval are required."],
    ["user_authored_and_approved", "Approved user-authored writing."],
    ["user_edited_model_and_approved", "Approved after meaningful user editing of model-origin text."],
    ["raw_model_output_prohibited", "Raw model output is permanently prohibited from training canonical voice."],
    ["external_author_prohibited", "Another author's prose cannot train canonical voice."],
    ["user_rejected", "The user rejected this sample for voice learning."],
    ["user_retired", "The user retired this sample from voice learning."],
    ["some_new_reason", "some new reason"],
    ["constructor", "constructor"],
  ])("%s", (code, sentence) => expect(eligibilitySentence(code)).toBe(sentence));
});

describe("approval is offered", () => {
  it.each([
    ["user_authored", "pending", true],
    ["user_edited_model", "pending", true],
    ["user_authored", "retired", false],
    ["unknown", "pending", false],
    ["model_generated", "pending", false],
    ["external_author", "pending", false],
  ])("%s while %s: %s", (choice, status, expected) => expect(canApprove(choice, status)).toBe(expected));
});

describe("derived lists", () => {
  it("splits candidates and evidence by their marks and statuses", () => {
    const d = deriveVoice({
      ...EMPTY_VOICE_LISTS,
      candidates: [
        { sourceId: "s1", displayName: "a", textPreview: "", voiceEvidenceId: null, blockedReason: null },
        { sourceId: "s2", displayName: "b", textPreview: "", voiceEvidenceId: "ve_1", blockedReason: null },
        { sourceId: "s3", displayName: "c", textPreview: "", voiceEvidenceId: null, blockedReason: "target_context_source_prohibited" },
        { sourceId: "s4", displayName: "d", textPreview: "" },
      ],
      evidence: [evidence("ve_1", "pending"), evidence("ve_2", "eligible"), evidence("ve_3", "rejected"), evidence("ve_4", "retired")],
      cores: [version("cv_3", "proposed", 3), version("cv_2", "active", 2), version("cv_1", "proposed", 1)],
    });
    expect(d.review.map((c) => c.sourceId)).toEqual(["s1", "s4"]);
    expect(d.blocked.map((c) => c.sourceId)).toEqual(["s3"]);
    expect(d.pending.map((e) => e.voiceEvidenceId)).toEqual(["ve_1"]);
    expect(d.resolved.map((e) => e.voiceEvidenceId)).toEqual(["ve_2", "ve_3", "ve_4"]);
    expect(d.eligible.map((e) => e.voiceEvidenceId)).toEqual(["ve_2"]);
    expect(d.reviewCount).toBe(3);
    expect(d.proposed.map((v) => v.voiceId)).toEqual(["cv_3", "cv_1"]);
  });
});

describe("authorship choices after a reload", () => {
  it.each([
    ["a new record starts at its stored authorship", {}, [evidence("ve_1", "pending", "user_edited_model")], { ve_1: "user_edited_model" }],
    ["a held choice stays", { ve_1: "user_authored" }, [evidence("ve_1", "pending", "unknown")], { ve_1: "user_authored" }],
    ["choices of records no longer listed stay", { ve_9: "external_author" }, [], { ve_9: "external_author" }],
  ])("%s", (_name, held, listed, expected) => expect(fillChoices(held, listed)).toEqual(expected));

  it("keeps the same map when nothing is new", () => {
    const held = { ve_1: "unknown" };
    expect(fillChoices(held, [evidence("ve_1", "pending")])).toBe(held);
  });
});

describe("analysis selection upkeep", () => {
  it.each([
    ["first load selects every eligible record", [], ["a", "b", "c"], ["a", "b", "c"]],
    ["a record made eligible later is not added", ["a"], ["a", "b"], ["a"]],
    ["the kept order is the selection's", ["c", "a"], ["a", "b", "c"], ["c", "a"]],
    ["an id no longer eligible is dropped", ["a", "b"], ["b", "c"], ["b"]],
    ["none left selects every eligible record", ["x"], ["b", "c"], ["b", "c"]],
    ["nothing eligible", ["a"], [], []],
  ])("%s", (_name, selection, eligibleIds, expected) => expect(keptSelection(selection, eligibleIds)).toEqual(expected));

  it.each([
    ["ticking appends", ["a"], "b", true, ["a", "b"]],
    ["ticking twice does not repeat", ["a", "b"], "a", true, ["a", "b"]],
    ["unticking removes", ["a", "b", "c"], "b", false, ["a", "c"]],
    ["unticking the last empties", ["a"], "a", false, []],
  ])("%s", (_name, ids, id, on, expected) => expect(toggled(ids, id, on)).toEqual(expected));
});

describe("target version", () => {
  const proposed = [version("cv_3", "proposed", 3), version("cv_1", "proposed", 1)];
  it.each([
    ["a held proposed target stays", "cv_1", proposed, "cv_1"],
    ["no target takes the first proposed", "", proposed, "cv_3"],
    ["a target no longer proposed falls to the first", "cv_2", proposed, "cv_3"],
    ["no proposed version leaves none", "cv_1", [], ""],
  ])("%s", (_name, target, list, expected) => expect(targetVersion(target, list)).toBe(expected));
});

describe("counted notices", () => {
  it.each([
    [1, 0, "Analysis returned 1 Core Voice trait suggestion and 0 Writing Rule suggestions. Nothing was saved automatically."],
    [2, 1, "Analysis returned 2 Core Voice trait suggestions and 1 Writing Rule suggestion. Nothing was saved automatically."],
    [0, 3, "Analysis returned 0 Core Voice trait suggestions and 3 Writing Rule suggestions. Nothing was saved automatically."],
    [0, 0, "The approved samples did not support stable trait or rule suggestions. Nothing was changed."],
  ])("analysis with %i traits and %i rules", (r, i, text) => expect(analysisNotice(r, i)).toBe(text));

  it.each([
    [0, "No deterministic pattern findings for this draft. No score was calculated and nothing was changed."],
    [1, "1 explainable pattern finding returned. No score was calculated and nothing was changed."],
    [4, "4 explainable pattern findings returned. No score was calculated and nothing was changed."],
  ])("draft check with %i findings", (n, text) => expect(lintNotice(n)).toBe(text));

  it("summarises a lint answer", () => {
    const f = { ruleId: "r", category: "hashtags", severity: "info", reason: "x", startOffset: 0, sourceKind: "built_in" };
    expect(lintSummary({ findings: [f, f], activeWritingRuleCount: 3, enforceableWritingRuleCount: 1 })).toBe(
      "Active Writing Rules: 3 | machine-enforceable: 1 | findings: 2",
    );
  });
});

describe("analysis answers", () => {
  const base = { runId: "run", providerId: "ollama", modelId: "m", proposals: [] };
  it.each([
    ["absent", base, []],
    ["null", { ...base, ruleProposals: null }, []],
  ])("rule suggestions %s are an empty list", (_name, answer, expected) => expect(asAnalysis(answer).ruleProposals).toEqual(expected));
});

describe("trait drafts", () => {
  it("an edit keeps only links to records still eligible, and guidance as text", () => {
    const draft = draftFromTrait(
      trait({
        userGuidance: null,
        evidence: [
          { voiceEvidenceId: "ve_1", currentStatus: "eligible" },
          { voiceEvidenceId: "ve_2", currentStatus: "retired" },
          { voiceEvidenceId: "ve_3", currentStatus: "eligible" },
        ],
      }),
    );
    expect(draft).toEqual({ traitId: "trait_1", name: "Plain openings", value: "Starts with the point.", guidance: "", evidenceIds: ["ve_1", "ve_3"] });
    expect(traitRequest("cv_1", draft)).toEqual({
      voiceId: "cv_1",
      traitId: "trait_1",
      name: "Plain openings",
      value: "Starts with the point.",
      userGuidance: null,
      voiceEvidenceIds: ["ve_1", "ve_3"],
    });
  });

  it.each([
    ["name, value and evidence", { name: "n", value: "v", guidance: "", evidenceIds: ["ve_1"] }, true],
    ["name, value and guidance", { name: "n", value: "v", guidance: "Mine.", evidenceIds: [] }, true],
    ["neither guidance nor evidence", { name: "n", value: "v", guidance: "", evidenceIds: [] }, false],
    ["guidance of spaces only", { name: "n", value: "v", guidance: "   ", evidenceIds: [] }, false],
    ["blank name", { name: "  ", value: "v", guidance: "g", evidenceIds: ["ve_1"] }, false],
    ["blank value", { name: "n", value: "\n", guidance: "g", evidenceIds: ["ve_1"] }, false],
  ])("saving with %s: %s", (_name, draft, expected) => expect(canSaveTrait(draft)).toBe(expected));

  it("a new trait sends a null id and texts as typed", () => {
    expect(traitRequest("cv_2", { name: " n ", value: "v ", guidance: " g", evidenceIds: [] })).toEqual({
      voiceId: "cv_2",
      traitId: null,
      name: " n ",
      value: "v ",
      userGuidance: " g",
      voiceEvidenceIds: [],
    });
  });
});

const NAMES = evidenceNames([
  { voiceEvidenceId: "ve_1", sourceDisplayName: "essay.md" },
  { voiceEvidenceId: "ve_2", sourceDisplayName: "notes.md" },
] as unknown as VoiceEvidence[]);

describe("trait lines", () => {
  it.each([
    ["valid", trait({}), "Provenance: approved writing"],
    ["guidance only", trait({ provenanceKind: "user_guidance" }), "Provenance: your guidance"],
    ["one needs review", trait({ provenanceKind: "mixed", invalidatedEvidenceIds: ["ve_2"] }), "Provenance: approved writing and your guidance | needs review: notes.md"],
    ["two need review, one unknown", trait({ invalidatedEvidenceIds: ["ve_2", "ve_4"] }), "Provenance: approved writing | needs review: notes.md, ve_4"],
    ["an unknown kind is spaced", trait({ provenanceKind: "some_new_kind" }), "Provenance: some new kind"],
  ])("provenance, %s", (_name, t, line) => expect(provenanceLine(t, NAMES)).toBe(line));

  it("lists linked evidence by sample name with its current status in words", () => {
    const t = trait({ evidence: [{ voiceEvidenceId: "ve_1", currentStatus: "eligible" }, { voiceEvidenceId: "ve_2", currentStatus: "needs_authorship_review" }] });
    expect(evidenceLine(t, NAMES)).toBe("Evidence: essay.md (eligible), notes.md (needs authorship review)");
  });

  // No line of the view shows a raw code: each code a trait or a finding carries comes out in words.
  it.each([
    [{ ruleId: "builtin.question_opening", sourceKind: "built_in" }, "Built-in pattern: question opening"],
    [{ ruleId: "writing_rule:wr_1", sourceKind: "writing_rule" }, "Writing rule: Ban synergy"],
    [{ ruleId: "writing_rule:wr_9", sourceKind: "writing_rule" }, "Writing rule: wr_9"],
  ])("finding source %j", (finding, line) => expect(findingSource(finding, [{ ruleId: "wr_1", name: "Ban synergy" }])).toBe(line));
});

describe("status buttons", () => {
  it.each([
    ["rule", "proposed", [["Activate", "active"], ["Retire", "retired"]]],
    ["rule", "active", [["Disable", "disabled"], ["Retire", "retired"]]],
    ["rule", "disabled", [["Enable", "active"], ["Retire", "retired"]]],
    ["rule", "retired", []],
    ["tone", "active", [["Disable", "disabled"], ["Retire", "retired"]]],
    ["tone", "disabled", [["Enable", "active"], ["Retire", "retired"]]],
    ["tone", "retired", []],
    ["tone", "proposed", []],
    ["direction", "proposed", [["Accept direction", "accepted"], ["Retire", "retired"]]],
    ["direction", "accepted", [["Mark completed", "completed"], ["Retire", "retired"]]],
    ["direction", "completed", [["Retire", "retired"]]],
    ["direction", "retired", []],
    ["direction", "toString", []],
  ] as const)("%s %s", (kind, status, expected) => expect(statusButtons(kind, status)).toEqual(expected));
});
