// Pure helpers the views share: texts built from numbers, codes and paths.

export const DEFAULT_VAULT_NAME = "My Tellwick";

// The folder without trailing separators, the separator it uses, then the name.
export function previewPath(folder: string, name: string): string {
  const trimmed = folder.replace(/[\\/]+$/, "");
  const separator = folder.includes("\\") ? "\\" : "/";
  return `${trimmed}${separator}${name.trim() || DEFAULT_VAULT_NAME}`;
}

// A code shown to the user: every underscore becomes a space.
export function codeLabel(code: string | null | undefined): string {
  return (code ?? "").replaceAll("_", " ");
}

// The busy overlay's elapsed time: whole seconds, never negative.
export function overlayDuration(elapsedMs: number): string {
  const s = Math.max(0, Math.round(elapsedMs / 1000));
  return s < 60 ? `${s} sec` : `${Math.floor(s / 60)} min ${s % 60} sec`;
}

// The timing panel's duration; whole seconds are taken only after the comparison with 60.
export function timingDuration(ms: number): string {
  if (ms < 1000) return `${ms} ms`;
  const s = ms / 1000;
  if (s < 60) return s < 10 ? `${s.toFixed(1)} sec` : `${Math.round(s)} sec`;
  const whole = Math.round(s);
  return `${Math.floor(whole / 60)} min ${whole % 60} sec`;
}

export function progressSuffix(current?: number | null, total?: number | null): string {
  if (current === null || current === undefined) return "";
  return ` | ${current}${total === null || total === undefined ? "" : `/${total}`}`;
}

// v x 100 rounded half up, then "%": 0.825 reads 83%, 0.005 reads 1%.
export function percent(v: number): string {
  return `${Math.round(Number((v * 100).toPrecision(12)))}%`;
}

// "1 item" / "2 items": the noun with an "s" unless the count is 1.
export function plural(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

// Made once: building a formatter costs far more than formatting, and long lists format per row.
const IMPORTED_DATE = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", year: "numeric" });

// An RFC 3339 text as a medium US English date in the local zone; other texts unchanged.
export function importedDate(text: string): string {
  if (!/^\d{4}-\d{2}-\d{2}T/.test(text)) return text;
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return IMPORTED_DATE.format(date);
}

export interface InterviewLike {
  interviewId: string;
  status: string;
}

// The kept selection when still listed, else the first active, ready, then completed one.
export function chooseInterview<T extends InterviewLike>(list: T[], selected: string | null): T | null {
  const kept = selected === null ? undefined : list.find((i) => i.interviewId === selected);
  if (kept) return kept;
  for (const status of ["active", "ready_for_synthesis", "completed"]) {
    const found = list.find((i) => i.status === status);
    if (found) return found;
  }
  return null;
}

export function providerLabel(id: string | null | undefined): string {
  switch (id) {
    case "ollama":
      return "Ollama";
    case "openai":
      return "OpenAI";
    case "gemini":
      return "Gemini";
    default:
      return "provider";
  }
}

export interface ProviderSettingsLike {
  selectedProviderId: string | null;
  openaiApiKeyConfigured: boolean;
  geminiApiKeyConfigured: boolean;
}

export function savedSettingsNotice(view: ProviderSettingsLike): string {
  switch (view.selectedProviderId) {
    case "ollama":
      return "Local Ollama configuration saved. Tellwick will not fall back to a cloud provider.";
    case "openai":
      return view.openaiApiKeyConfigured
        ? "OpenAI BYOK configuration saved. Only OpenAI will be used while it is selected."
        : "OpenAI is selected. Add and save an API key before provider-assisted work.";
    case "gemini":
      return view.geminiApiKeyConfigured
        ? "Gemini BYOK configuration saved. Only Gemini will be used while it is selected."
        : "Gemini is selected. Add and save an API key before provider-assisted work.";
    default:
      return "AI execution is disabled. Provider-free Tellwick workflows remain available.";
  }
}

export function modelsNotice(label: string, count: number): string {
  if (count === 0) return `${label} is reachable but reported no models.`;
  return `${label} reported ${count} model${count === 1 ? "" : "s"}.`;
}

export const SOURCE_TYPE_LABELS: Record<string, string> = {
  resume: "Resume",
  job_description: "Job description",
  writing_sample: "Writing sample",
  interview_transcript: "Interview notes",
  other: "Other source",
};

// "{n} resume claim(s) ready to triage" and the gap pill.
export function claimCountLine(n: number): string {
  return `${plural(n, "resume claim")} ready to triage`;
}

export function neededLine(fields: readonly string[]): string | null {
  return fields.length === 0 ? null : `Needs: ${fields.map((f) => codeLabel(f)).join(", ")}`;
}

export const NEWER_VAULT_NOTICE =
  "This vault was made by a newer Tellwick. Update Tellwick to open it; it stays remembered until then.";

// A vault refused for its version, higher than this program knows (the vault record's or its
// database's): the user needs a newer program, not another vault.
export function madeByNewerTellwick(failure: unknown): boolean {
  if (failure === null || typeof failure !== "object") return false;
  const { code, detail, message } = failure as { code?: unknown; detail?: unknown; message?: unknown };
  if (code !== "invalid_vault") return false;
  const text = `${typeof detail === "string" ? detail : ""} ${typeof message === "string" ? message : ""}`;
  if (/is newer than this Tellwick build supports|made by a newer version of Tellwick/.test(text)) return true;
  const m = /Unsupported vault schema version (\d+)\./.exec(text);
  return m !== null && Number(m[1]) > 1;
}

// How many of an interview's fields hold an answer, once the pass is over.
export function answersHeldLine(completed: number, total: number): string {
  return completed >= total
    ? `Every one of the ${plural(total, "question")} is answered.`
    : `${completed} of ${plural(total, "question")} answered; the skipped ones stay open as gaps.`;
}

export function interviewDoneNotice(completed?: number, total?: number): string {
  const done = "Interview pass complete. The story is ready for synthesis.";
  if (completed === undefined || total === undefined || completed >= total) return done;
  return `${done} ${answersHeldLine(completed, total)}`;
}

// A code as a label of its own: spaced, with a capital first letter ("ready_for_review" -> "Ready for review").
export function labelOf(code: string | null | undefined): string {
  return codeLabel(code).replace(/^./, (c) => c.toUpperCase());
}

// The busy overlay's words for a running step. The duplicate check begins by taking the vault's
// write lock: still in it after a moment, the import waits for another Tellwick operation.
const PHASE_LABELS: Record<string, string> = {
  hash_source: "Reading the file",
  check_duplicate: "Checking for a duplicate",
  copy_source: "Copying the file into the vault",
  write_extraction_cache: "Saving the extracted text",
  scan_private_entities: "Looking for private names",
  scan_named_projects: "Looking for project names",
  write_source_metadata: "Saving the source record",
  parse_and_write_candidates: "Finding story candidates",
};
export const LOCK_WAIT_LABEL = "Waiting for another Tellwick operation to finish writing to this vault";
// The phase of the run that the write lock records while it waits past 1.5 s on another writer.
export const LOCK_WAIT_PHASE = "wait_for_vault_lock";
export function phaseLabel(phase: string, elapsedMs: number): string {
  if (phase === LOCK_WAIT_PHASE) return LOCK_WAIT_LABEL;
  if (phase === "check_duplicate" && elapsedMs >= 1500) return LOCK_WAIT_LABEL;
  return PHASE_LABELS[phase] ?? labelOf(phase);
}

// The run to show beside a running action: a wait on another writer first, whatever runs beside it.
export function shownOperation<T extends { phase: string }>(active: readonly T[] | undefined): T | undefined {
  return active?.find((op) => op.phase === LOCK_WAIT_PHASE) ?? active?.[0];
}

// A failure that ends an action exactly as its last try did says that it ran again.
export function failedAgainText(previous: { label: string; text: string } | null, label: string, text: string): string {
  return previous !== null && previous.label === label && previous.text === text ? `Tried again; it failed again: ${text}` : text;
}

// What an import's answer tells the user, and whether it is a warning: a failed extraction
// names its reason, and a text file with no text is called empty (OCR is about scans).
export interface ImportOutcome {
  text: string;
  warning: boolean;
  retry: boolean;
}
// `again`: the import retried a failed extraction, which then failed as well.
// What the window says after a candidate extraction: a resume that gave nothing at all (no
// candidate, none from earlier runs) is a warning, never a success.
export function extractionOutcome(answer: {
  message: string;
  createdCount?: number;
  candidates?: unknown[];
}): { text: string; warning: boolean } {
  const nothing = (answer.createdCount ?? 0) === 0 && (answer.candidates?.length ?? 0) === 0;
  return { text: answer.message, warning: nothing };
}

export function importOutcome(
  answer: { message: string; source?: { extractionStatus: string; extractionError?: string } },
  path: string,
  again = false,
): ImportOutcome {
  const status = answer.source?.extractionStatus;
  if (status === "failed") {
    const reason = answer.source?.extractionError?.trim();
    if (again) {
      const text = reason
        ? `The text extraction ran again and failed again: ${reason}`
        : "The text extraction ran again and failed again.";
      return { text, warning: true, retry: true };
    }
    const text = reason
      ? `The file was copied into the vault, but its text could not be read: ${reason}`
      : "The file was copied into the vault, but its text could not be read.";
    return { text, warning: true, retry: true };
  }
  if (status === "unsupported" && /\.(md|markdown|txt)$/i.test(path)) {
    return { text: "Source imported, but the file is empty: it holds no text to use.", warning: true, retry: false };
  }
  if (status === "unsupported" || status === "partial") {
    return { text: answer.message, warning: true, retry: false };
  }
  return { text: answer.message, warning: false, retry: false };
}

// The document a privacy review item came from: the answer's own name for it, else the name of
// the source it points at; null when neither is known.
export function reviewDocumentName(
  item: { recordId?: string; recordDisplayName?: string },
  sources: readonly { sourceId: string; displayName: string }[],
): string | null {
  if (item.recordDisplayName) return item.recordDisplayName;
  if (!item.recordId) return null;
  return sources.find((s) => s.sourceId === item.recordId)?.displayName ?? null;
}

// The question before closing with kept text: where that text was typed.
export function unsavedTextLine(places: string[]): string {
  const where =
    places.length <= 1 ? (places[0] ?? "a view") : `${places.slice(0, -1).join(", ")} and ${places[places.length - 1]}`;
  return `Text typed in ${where} has not been saved. It stays while Tellwick is open; exiting now drops it.`;
}
