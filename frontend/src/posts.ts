// What the Posts view derives from the lineage, the editor text and the last challenge.
import { codeLabel, plural, reviewDocumentName } from "./format";
import type { ConfidentialityAnswer, LintAnswer, PostLineage, PostRecord, PostRevision, PostSupport } from "./types";

export interface Challenge {
  text: string;
  lint: LintAnswer;
  confidentiality: ConfidentialityAnswer;
}

const STANDING_ROLES = new Set(["evidence_source", "evidence", "story", "proof_point"]);

export function currentRevision(lineage: PostLineage | null): PostRevision | null {
  if (!lineage) return null;
  return lineage.revisions.find((r) => r.revisionId === lineage.post.currentRevisionId) ?? null;
}

export function standingLinks(support: PostSupport[]): PostSupport[] {
  return support.filter((s) => STANDING_ROLES.has(s.role));
}

export function isUnsaved(lineage: PostLineage | null, editorText: string): boolean {
  const current = currentRevision(lineage);
  return current !== null && current.text !== editorText;
}

// Approval needs the saved, the challenged and the public-safe text to be one and the same.
export function approvable(lineage: PostLineage | null, editorText: string, challenge: Challenge | null): boolean {
  if (!lineage || lineage.post.status !== "working") return false;
  const current = currentRevision(lineage);
  if (!current || current.text !== editorText) return false;
  if (!challenge || challenge.text !== editorText) return false;
  return challenge.confidentiality.state === "ready" && challenge.confidentiality.publicSafeText === editorText;
}

// A user edit of model text stays marked as such; only all-user lineage stays user authored.
export function nextAuthorship(current: string): string {
  return current === "user_authored" ? "user_authored" : "user_edited_model";
}

export function postChoiceLabel(post: PostRecord): string {
  return `${post.title} · ${post.status === "final_approved" ? "final" : `r${post.revision}`}`;
}

export function headingLine(revision: PostRevision, standing: number): string {
  const base = `r${revision.sequence} · ${codeLabel(revision.authorshipState)}`;
  return standing > 0 ? `${base} · ${plural(standing, "standing link")}` : base;
}

// The model saved for the selected provider; none for an unknown provider.
export function modelFor(settings: {
  selectedProviderId: string | null;
  ollamaModelId: string | null;
  openaiModelId: string | null;
  geminiModelId: string | null;
}): string | null {
  switch (settings.selectedProviderId) {
    case "ollama":
      return settings.ollamaModelId;
    case "openai":
      return settings.openaiModelId;
    case "gemini":
      return settings.geminiModelId;
    default:
      return null;
  }
}

export function challengeNotice(text: string, confidentiality: ConfidentialityAnswer): string {
  if (confidentiality.state !== "ready") return "Privacy review is still required before approval.";
  return confidentiality.publicSafeText === text
    ? "Challenge complete."
    : "A different public-safe version is available below.";
}

// Why approval waits on privacy reviews: how many items are pending and which documents they
// came from (the answer's own name for a document, else the source list's), at most three named.
export function pendingReviewSummary(
  reviews: { recordId?: string; recordDisplayName?: string }[],
  sources: { sourceId: string; displayName: string }[],
): string | null {
  if (reviews.length === 0) return null;
  const documents: string[] = [];
  for (const r of reviews) {
    const name = reviewDocumentName(r, sources);
    if (name && !documents.includes(name)) documents.push(name);
  }
  const items = plural(reviews.length, "pending privacy review item");
  if (documents.length === 0) return `Approval waits for ${items}. Resolve them in Privacy.`;
  const shown = documents.slice(0, 3).map((d) => `"${d}"`);
  const rest = documents.length - shown.length;
  const from =
    rest > 0
      ? `${shown.join(", ")} and ${plural(rest, "other document")}`
      : shown.length === 1
        ? shown[0]
        : `${shown.slice(0, -1).join(", ")} and ${shown[shown.length - 1]}`;
  return `Approval waits for ${items} from ${from}. Resolve them in Privacy.`;
}
