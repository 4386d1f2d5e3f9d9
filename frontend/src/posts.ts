// What the Posts view derives from the lineage, the editor text and the last challenge.
import { codeLabel, plural, reviewDocumentName } from "./format";
import type { ConfidentialityAnswer, LintAnswer, PostLineage, PostRecord, PostRevision, PostSupport } from "./types";

// What was checked: the text and the title as they stood, and the transform of each.
export interface Challenge {
  text: string;
  lint: LintAnswer;
  confidentiality: ConfidentialityAnswer;
  title: string;
  titleConfidentiality: ConfidentialityAnswer;
}

const STANDING_ROLES = new Set(["evidence_source", "evidence", "story", "proof_point"]);

export function currentRevision(lineage: PostLineage | null): PostRevision | null {
  if (!lineage) return null;
  return lineage.revisions.find((r) => r.revisionId === lineage.post.currentRevisionId) ?? null;
}

export function standingLinks(support: PostSupport[]): PostSupport[] {
  return support.filter((s) => STANDING_ROLES.has(s.role));
}

// The title as the back end keeps it: white space at its ends is not part of it.
export function titleOf(typed: string): string {
  return typed.trim();
}

// The text or the title differs from what is saved. The title field left as it was (none given)
// counts as saved.
export function isUnsaved(lineage: PostLineage | null, editorText: string, title?: string): boolean {
  const current = currentRevision(lineage);
  if (current === null || lineage === null) return false;
  return current.text !== editorText || (title !== undefined && titleOf(title) !== lineage.post.title);
}

// Approval needs the saved, the challenged and the public-safe text to be one and the same, and
// the same of the title.
export function approvable(
  lineage: PostLineage | null,
  editorText: string,
  challenge: Challenge | null,
  title: string = lineage?.post.title ?? "",
): boolean {
  if (!lineage || lineage.post.status !== "working") return false;
  const current = currentRevision(lineage);
  if (!current || current.text !== editorText || titleOf(title) !== lineage.post.title) return false;
  if (!challenge || challenge.text !== editorText || challenge.title !== lineage.post.title) return false;
  const text = challenge.confidentiality;
  const heading = challenge.titleConfidentiality;
  return (
    text.state === "ready" &&
    text.publicSafeText === editorText &&
    heading.state === "ready" &&
    heading.publicSafeText === lineage.post.title
  );
}

// The challenge's privacy state: ready only when the text and the title both are.
export function challengeState(challenge: Challenge): string {
  const states = [challenge.confidentiality.state, challenge.titleConfidentiality.state];
  return states.find((s) => s !== "ready") ?? "ready";
}

// A public-safe form differs from what was checked, for the text or the title.
export function safeFormDiffers(challenge: Challenge): boolean {
  return (
    challenge.confidentiality.publicSafeText !== challenge.text ||
    challenge.titleConfidentiality.publicSafeText !== challenge.title
  );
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

export function challengeNotice(challenge: Challenge): string {
  if (challengeState(challenge) !== "ready") return "Privacy review is still required before approval.";
  return safeFormDiffers(challenge) ? "A different public-safe version is available below." : "Challenge complete.";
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

// Which model wrote a generated draft, when it was not the configured one ("llama3.1 is not
// installed; qwen3:8b wrote this draft."): said beside the draft while it is shown this window.
const modelNotes = new Map<string, string>();
export function noteModelOf(postId: string, note: string | null | undefined) {
  if (note) modelNotes.set(postId, note);
}
export function modelNoteOf(postId: string): string | null {
  return modelNotes.get(postId) ?? null;
}

// The Post that Posts shows when it opens next (one made from a Topic or Capture), and the kept
// unsaved edit of a Post: its id, its text and title as typed.
export const POSTS_OPEN_KEY = "@posts:open";
export const POSTS_EDIT_KEY = "posts:edit";
export interface PostEdit {
  postId: string;
  text: string;
  title: string;
}
