// The discovery panel's texts and requests, kept apart from the view so they can be checked alone.
import { shownDateTime } from "./insights";

export type Freshness = "day" | "week" | "month";
export type Verdict = "good_candidate" | "not_now" | "not_for_me";

export interface DiscoverySource {
  title: string;
  url: string;
  description?: string;
  age?: string | null;
  domain: string;
}

export interface DiscoveryMatch {
  kind?: string;
  recordId?: string;
  label: string;
  detail?: string;
}

export interface Opportunity {
  opportunityId: string;
  title: string;
  summary: string;
  status: string;
  sources: DiscoverySource[];
  whyNow: string;
  possibleAngle: string;
  themeMatches: DiscoveryMatch[];
  standingMatches: DiscoveryMatch[];
  audienceMatches: DiscoveryMatch[];
  feedbackAdjustment?: string | null;
  concerns: string[];
  inspirationId?: string | null;
  topicId?: string | null;
}

export interface ScanAnswer {
  externalQueries: string[];
  feedbackExamplesUsed: number;
}

export const FRESHNESS: [Freshness, string][] = [
  ["day", "Past 24 hours"],
  ["week", "Past 7 days"],
  ["month", "Past 31 days"],
];

export const VERDICTS: [Verdict, string][] = [
  ["good_candidate", "Good candidate"],
  ["not_now", "Not now"],
  ["not_for_me", "Not for me"],
];

export const REASONS: [string, string][] = [
  ["strong_personal_angle", "Strong personal angle"],
  ["weak_standing", "Weak standing"],
  ["too_generic", "Too generic"],
  ["audience_mismatch", "Audience mismatch"],
  ["overdone", "I have covered this enough"],
  ["bad_timing", "Bad timing"],
  ["source_quality", "Source quality concern"],
  ["not_interested", "Not interesting to me"],
  ["other", "Other"],
];

export const LIST_LIMIT = 20;
export const SCAN_MAX_RESULTS = 12;

export function scanRequest(focus: string, freshness: Freshness) {
  return { focus: focus.trim(), freshness, maxResults: SCAN_MAX_RESULTS };
}

export function scanNotice(answer: ScanAnswer): string {
  const q = answer.externalQueries.length;
  const f = answer.feedbackExamplesUsed;
  const first = q === 1 ? "Scan complete around your focus." : `Scan complete across ${q} bounded topic areas.`;
  if (f > 0) return `${first} ${f} prior feedback example${f === 1 ? "" : "s"} informed qualification.`;
  return `${first} No prior feedback examples matched this run yet.`;
}

export function sourceCount(n: number): string {
  return `${n} ${n === 1 ? "source" : "sources"}`;
}

export function matchLine(matches: readonly DiscoveryMatch[] | null | undefined): string {
  if (!matches || matches.length === 0) return "No match found";
  // The scan names a story once with the proof point of its seed; two records that merely share
  // their words are two items.
  const seen = new Set<string>();
  const labels: string[] = [];
  for (const m of matches) {
    const key = m.recordId ? `${m.kind ?? ""}:${m.recordId}` : `label:${m.label}`;
    if (seen.has(key)) continue;
    seen.add(key);
    labels.push(m.label.trim());
  }
  return labels.join(" | ");
}

export function statusLabel(status: string): string {
  return status.replaceAll("_", " ");
}

// The parts of a source button: the domain or "Source", the title, and the age when given.
export function sourceParts(source: DiscoverySource): { domain: string; title: string; age: string | null } {
  const age = source.age ?? "";
  return { domain: source.domain === "" ? "Source" : source.domain, title: source.title, age: age === "" ? null : shownDates(age) };
}

// Stored date-times inside a text (a source's age, the "why now" line) as the views show
// dates elsewhere; the rest of the text is kept as it is.
const STORED_DATE_TIME = /\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:\d{2})/g;
export function shownDates(text: string): string {
  return text.replace(STORED_DATE_TIME, (stamp) => shownDateTime(stamp));
}

// Ticking appends the code, unticking removes it: the list keeps the order of ticking.
export function toggleReason(reasons: readonly string[], code: string, ticked: boolean): string[] {
  const rest = reasons.filter((r) => r !== code);
  return ticked ? [...rest, code] : rest;
}

export function canDevelop(title: string, summary: string): boolean {
  return title.trim() !== "" && summary.trim() !== "";
}

export function developRequest(opportunityId: string, title: string, summary: string) {
  return { opportunityId, title: title.trim(), summary: summary.trim() };
}

export function feedbackRequest(opportunityId: string, verdict: Verdict, reasons: readonly string[], note: string) {
  return { opportunityId, verdict, reasons: [...reasons], note: note.trim() };
}

// A reloaded list keeps the previous object of every unchanged opportunity, so only the cards
// whose answer changed render again.
export function keepUnchanged(previous: readonly Opportunity[], next: Opportunity[]): Opportunity[] {
  const byId = new Map(previous.map((o) => [o.opportunityId, o]));
  return next.map((o) => {
    const old = byId.get(o.opportunityId);
    return old !== undefined && JSON.stringify(old) === JSON.stringify(o) ? old : o;
  });
}
