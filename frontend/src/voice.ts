// What the Voice view derives from its six lists, its selections and the answers it holds.
import { codeLabel, labelOf } from "./format";

export interface VoiceCandidate {
  sourceId: string;
  displayName: string;
  textPreview: string;
  voiceEvidenceId?: string | null;
  blockedReason?: string | null;
}

export interface VoiceEvidence {
  voiceEvidenceId: string;
  sourceDisplayName: string;
  textPreview: string;
  authorshipState: string;
  status: string;
  eligibilityReason: string;
}

export interface TraitEvidence {
  voiceEvidenceId: string;
  currentStatus: string;
}

export interface CoreVoiceTrait {
  traitId: string;
  name: string;
  value: string;
  userGuidance?: string | null;
  provenanceKind: string;
  provenanceValid: boolean;
  invalidatedEvidenceIds: string[];
  evidence: TraitEvidence[];
}

export interface CoreVoice {
  voiceId: string;
  versionNumber: number;
  label: string;
  status: string;
  revision: number;
  traits: CoreVoiceTrait[];
}

export interface WritingRule {
  ruleId: string;
  name: string;
  instruction: string;
  status: string;
}

export interface ToneMode {
  toneId: string;
  name: string;
  description: string;
  instructions: string;
  status: string;
}

export interface VoiceDirection {
  voiceDirectionId: string;
  statement: string;
  rationale: string;
  proposedBy: string;
  status: string;
}

export interface TraitSuggestion {
  proposalId: string;
  name: string;
  value: string;
  rationale: string;
  evidenceIds: string[];
}

export interface RuleSuggestion {
  proposalId: string;
  name: string;
  instruction: string;
  rationale: string;
  evidenceIds: string[];
}

export interface AnalysisResult {
  runId: string;
  providerId: string;
  modelId: string;
  proposals: TraitSuggestion[];
  ruleProposals: RuleSuggestion[];
}

export interface VoiceLintFinding {
  ruleId: string;
  category: string;
  severity: string;
  reason: string;
  matchedText?: string | null;
  remediation?: string | null;
  startOffset: number;
  sourceKind: string;
}

export interface VoiceLint {
  findings: VoiceLintFinding[];
  activeWritingRuleCount: number;
  enforceableWritingRuleCount: number;
}

export interface VoiceLists {
  candidates: VoiceCandidate[];
  evidence: VoiceEvidence[];
  cores: CoreVoice[];
  tones: ToneMode[];
  directions: VoiceDirection[];
  rules: WritingRule[];
}

export const EMPTY_VOICE_LISTS: VoiceLists = { candidates: [], evidence: [], cores: [], tones: [], directions: [], rules: [] };

export const AUTHORSHIP_CHOICES: [string, string][] = [
  ["unknown", "Not established"],
  ["user_authored", "I wrote this"],
  ["user_edited_model", "I substantially edited model-origin text"],
  ["model_generated", "Raw model-generated text"],
  ["external_author", "Written by someone else"],
];

const REASONS: Record<string, string> = {
  authorship_and_approval_required: "Authorship and explicit approval are required.",
  user_authored_and_approved: "Approved user-authored writing.",
  user_edited_model_and_approved: "Approved after meaningful user editing of model-origin text.",
  raw_model_output_prohibited: "Raw model output is permanently prohibited from training canonical voice.",
  external_author_prohibited: "Another author's prose cannot train canonical voice.",
  user_rejected: "The user rejected this sample for voice learning.",
  user_retired: "The user retired this sample from voice learning.",
};

export function eligibilitySentence(reason: string): string {
  return Object.hasOwn(REASONS, reason) ? REASONS[reason] : codeLabel(reason);
}

const OWN_AUTHORSHIP = new Set(["user_authored", "user_edited_model"]);

// Approval is offered only for the user's own writing, and never for a retired record.
export function canApprove(choice: string, status: string): boolean {
  return OWN_AUTHORSHIP.has(choice) && status !== "retired";
}

export interface VoiceDerived {
  review: VoiceCandidate[];
  blocked: VoiceCandidate[];
  pending: VoiceEvidence[];
  resolved: VoiceEvidence[];
  eligible: VoiceEvidence[];
  reviewCount: number;
  proposed: CoreVoice[];
}

export function deriveVoice(lists: VoiceLists): VoiceDerived {
  const unset = lists.candidates.filter((c) => !c.voiceEvidenceId);
  const review = unset.filter((c) => !c.blockedReason);
  const pending = lists.evidence.filter((e) => e.status === "pending");
  return {
    review,
    blocked: unset.filter((c) => !!c.blockedReason),
    pending,
    resolved: lists.evidence.filter((e) => e.status !== "pending"),
    eligible: lists.evidence.filter((e) => e.status === "eligible"),
    reviewCount: review.length + pending.length,
    proposed: lists.cores.filter((c) => c.status === "proposed"),
  };
}

// Held choices stay; a record seen for the first time starts at its stored authorship.
export function fillChoices(choices: Record<string, string>, evidence: VoiceEvidence[]): Record<string, string> {
  let next = choices;
  for (const e of evidence) {
    if (!Object.hasOwn(next, e.voiceEvidenceId)) {
      if (next === choices) next = { ...choices };
      next[e.voiceEvidenceId] = e.authorshipState;
    }
  }
  return next;
}

// After the eligible ids change: the still-eligible selected ids in their order, else every eligible id.
export function keptSelection(selection: string[], eligibleIds: string[]): string[] {
  const eligible = new Set(eligibleIds);
  const kept = selection.filter((id) => eligible.has(id));
  return kept.length > 0 ? kept : [...eligibleIds];
}

// Ticking appends the id, unticking removes it.
export function toggled(ids: string[], id: string, on: boolean): string[] {
  if (on) return ids.includes(id) ? ids : [...ids, id];
  return ids.filter((x) => x !== id);
}

export function targetVersion(target: string, proposed: CoreVoice[]): string {
  return proposed.some((v) => v.voiceId === target) ? target : (proposed[0]?.voiceId ?? "");
}

export function versionLabel(v: CoreVoice): string {
  return `v${v.versionNumber}: ${v.label}`;
}

export function counted(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}

export function analysisNotice(r: number, i: number): string {
  if (r + i === 0) return "The approved samples did not support stable trait or rule suggestions. Nothing was changed.";
  return `Analysis returned ${counted(r, "Core Voice trait suggestion")} and ${counted(i, "Writing Rule suggestion")}. Nothing was saved automatically.`;
}

export function lintNotice(n: number): string {
  if (n === 0) return "No deterministic pattern findings for this draft. No score was calculated and nothing was changed.";
  return `${counted(n, "explainable pattern finding")} returned. No score was calculated and nothing was changed.`;
}

// An answer without rule suggestions holds an empty list.
export function asAnalysis(answer: Omit<AnalysisResult, "ruleProposals"> & { ruleProposals?: RuleSuggestion[] | null }): AnalysisResult {
  return { ...answer, ruleProposals: answer.ruleProposals ?? [] };
}

export interface TraitDraft {
  traitId?: string;
  name: string;
  value: string;
  guidance: string;
  evidenceIds: string[];
}

export const EMPTY_DRAFT: TraitDraft = { name: "", value: "", guidance: "", evidenceIds: [] };

// Links to records no longer eligible are dropped, so a saved edit no longer cites them.
export function draftFromTrait(trait: CoreVoiceTrait): TraitDraft {
  return {
    traitId: trait.traitId,
    name: trait.name,
    value: trait.value,
    guidance: trait.userGuidance ?? "",
    evidenceIds: trait.evidence.filter((e) => e.currentStatus === "eligible").map((e) => e.voiceEvidenceId),
  };
}

const blank = (text: string) => text.trim() === "";

// A trait needs eligible evidence or explicit guidance besides its name and value.
export function canSaveTrait(draft: TraitDraft): boolean {
  return !blank(draft.name) && !blank(draft.value) && (!blank(draft.guidance) || draft.evidenceIds.length > 0);
}

export function traitRequest(voiceId: string, draft: TraitDraft) {
  return {
    voiceId,
    traitId: draft.traitId ?? null,
    name: draft.name,
    value: draft.value,
    userGuidance: draft.guidance === "" ? null : draft.guidance,
    voiceEvidenceIds: draft.evidenceIds,
  };
}

const PROVENANCE_LABELS: Record<string, string> = {
  voice_evidence: "approved writing",
  user_guidance: "your guidance",
  mixed: "approved writing and your guidance",
};

// A Voice Evidence record by the name of its writing sample; an id the lists do not hold stays an id.
export type EvidenceNames = ReadonlyMap<string, string>;
export function evidenceNames(evidence: readonly VoiceEvidence[]): EvidenceNames {
  return new Map(evidence.map((e) => [e.voiceEvidenceId, e.sourceDisplayName]));
}
const nameOf = (names: EvidenceNames, id: string) => names.get(id) ?? id;

export function provenanceLine(trait: CoreVoiceTrait, names: EvidenceNames = new Map()): string {
  const base = `Provenance: ${PROVENANCE_LABELS[trait.provenanceKind] ?? codeLabel(trait.provenanceKind)}`;
  return trait.invalidatedEvidenceIds.length > 0
    ? `${base} | needs review: ${trait.invalidatedEvidenceIds.map((id) => nameOf(names, id)).join(", ")}`
    : base;
}

export function evidenceLine(trait: CoreVoiceTrait, names: EvidenceNames = new Map()): string {
  return `Evidence: ${trait.evidence.map((e) => `${nameOf(names, e.voiceEvidenceId)} (${codeLabel(e.currentStatus)})`).join(", ")}`;
}

export function evidenceList(ids: readonly string[], names: EvidenceNames): string {
  return ids.map((id) => nameOf(names, id)).join(", ");
}

// Where a pattern finding comes from, in words: a built-in pattern by its name, a writing rule
// by the rule's own name.
export function findingSource(finding: Pick<VoiceLintFinding, "ruleId" | "sourceKind">, rules: readonly { ruleId: string; name: string }[]): string {
  if (finding.ruleId.startsWith("builtin.")) return `Built-in pattern: ${codeLabel(finding.ruleId.slice("builtin.".length))}`;
  if (finding.ruleId.startsWith("writing_rule:")) {
    const id = finding.ruleId.slice("writing_rule:".length);
    const rule = rules.find((r) => r.ruleId === id);
    return `Writing rule: ${rule ? rule.name : id}`;
  }
  return `${labelOf(finding.sourceKind)}: ${finding.ruleId}`;
}

export type StatusKind = "rule" | "tone" | "direction";

// The moves offered from each status; each button sends the status beside its label.
const MOVES: Record<StatusKind, Record<string, [string, string][]>> = {
  rule: {
    proposed: [["Activate", "active"], ["Retire", "retired"]],
    active: [["Disable", "disabled"], ["Retire", "retired"]],
    disabled: [["Enable", "active"], ["Retire", "retired"]],
  },
  tone: {
    active: [["Disable", "disabled"], ["Retire", "retired"]],
    disabled: [["Enable", "active"], ["Retire", "retired"]],
  },
  direction: {
    proposed: [["Accept direction", "accepted"], ["Retire", "retired"]],
    accepted: [["Mark completed", "completed"], ["Retire", "retired"]],
    completed: [["Retire", "retired"]],
  },
};

export function statusButtons(kind: StatusKind, status: string): [string, string][] {
  return Object.hasOwn(MOVES[kind], status) ? MOVES[kind][status] : [];
}

export function lintSummary(lint: VoiceLint): string {
  return `Active Writing Rules: ${lint.activeWritingRuleCount} | machine-enforceable: ${lint.enforceableWritingRuleCount} | findings: ${lint.findings.length}`;
}
