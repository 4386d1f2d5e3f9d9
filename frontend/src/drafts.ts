// Unsaved text of the editors, kept above the views for the life of the window: leaving a view
// unmounts its state, but what the user typed is theirs until they save or drop it. Memory
// only: typed text may be private and must never reach browser storage.
import { useCallback, useEffect, useRef, useState, type SetStateAction } from "react";

const kept = new Map<string, unknown>();

export function readDraft<T>(key: string): T | undefined {
  return kept.get(key) as T | undefined;
}

export function keepDraft(key: string, value: unknown) {
  kept.set(key, value);
  changed();
}

export function dropDraft(key: string) {
  if (kept.delete(key)) changed();
}

export function dropAllDrafts() {
  if (kept.size === 0) return;
  kept.clear();
  changed();
}

// The window keeps a copy outside the page, so a page that starts again (a reload, a web process
// that died) takes its text back. What is kept is sent a short while after a change, one mirror
// at a time so the window never holds an older copy over a newer one.
type Mirror = (drafts: Record<string, unknown>) => Promise<unknown>;
let mirror: Mirror | null = null;
let mirrorDelay = 300;
let mirrorTimer: ReturnType<typeof setTimeout> | null = null;
let mirrorSending: Promise<void> | null = null;
let mirrorDirty = false;

function changed() {
  if (mirror === null) return;
  mirrorDirty = true;
  if (mirrorTimer === null && mirrorSending === null) mirrorTimer = setTimeout(() => void sendMirror(), mirrorDelay);
}

function sendMirror(): Promise<void> {
  mirrorTimer = null;
  const send = mirror;
  if (send === null || !mirrorDirty) return Promise.resolve();
  mirrorDirty = false;
  const sending = (async () => {
    try {
      await send(Object.fromEntries(kept));
    } catch {
      // Not kept this time; the next change sends the whole text again.
    } finally {
      mirrorSending = null;
      if (mirrorDirty) changed();
    }
  })();
  mirrorSending = sending;
  return sending;
}

// Sends what is kept now, after the copy on its way: for a step that must not race the mirror
// (the user dropping every text before the window closes).
export async function flushDrafts() {
  if (mirrorSending !== null) await mirrorSending;
  if (mirrorTimer !== null) clearTimeout(mirrorTimer);
  await sendMirror();
}

// Starts (or, with null, stops) mirroring each change to `send`.
export function mirrorDrafts(send: Mirror | null, delayMs = 300) {
  mirror = send;
  mirrorDelay = delayMs;
  if (send === null && mirrorTimer !== null) {
    clearTimeout(mirrorTimer);
    mirrorTimer = null;
  }
}

// What a page that starts again was given back: kept as if just typed (and mirrored again);
// true when it holds typed text, which the page then says it kept.
export function restoreDrafts(given: Record<string, unknown>): boolean {
  const entries = Object.entries(given);
  for (const [key, value] of entries) kept.set(key, value);
  if (entries.length > 0) changed();
  return viewsWithDrafts().length > 0;
}

// A state whose value is kept under `key` while it differs from `initial`; a component that
// shows another record under another key is given a React key of its own, so it starts again.
// The setter writes the kept value even after the view was left, so a save answered late still
// clears what it saved.
export function useDraft<T>(key: string, initial: T): [T, (next: SetStateAction<T>) => void] {
  const [value, setValue] = useState<T>(() => (kept.has(key) ? (kept.get(key) as T) : initial));
  const now = useRef({ key, initial, value });
  now.current.key = key;
  now.current.initial = initial;
  const set = useCallback((next: SetStateAction<T>) => {
    const { key: k, initial: first } = now.current;
    const before = kept.has(k) ? (kept.get(k) as T) : now.current.value;
    const after = typeof next === "function" ? (next as (previous: T) => T)(before) : next;
    if (Object.is(after, first)) dropDraft(k);
    else keepDraft(k, after);
    now.current.value = after;
    setValue(after);
  }, []);
  return [value, set];
}

// The views that hold kept text, for the question before the window closes. A key begins with
// the id of the view its editor lives in ("capture:text", "topics:topic_..."); a key that begins
// with "@" keeps where a view stood (the open record), which is not typed text.
export function viewsWithDrafts(): string[] {
  const views: string[] = [];
  for (const key of kept.keys()) {
    if (key.startsWith("@")) continue; // where a view stood, not typed text
    const view = key.split(":", 1)[0];
    if (!views.includes(view)) views.push(view);
  }
  return views;
}

// A form's fields once stored values arrive while the user's edits are kept: the stored values,
// with every field the user changed since the values stored before (`before`) as the user left
// it. Without earlier values the whole kept form stands over the stored one.
export function keptEdits(stored: Record<string, string>, before: Record<string, string> | null, kept: Record<string, string>) {
  if (before === null) return { ...stored, ...kept };
  const changed = Object.entries(kept).filter(([name, value]) => value !== (before[name] ?? ""));
  return { ...stored, ...Object.fromEntries(changed) };
}

// An answer to one question: kept with the question it answers, so it comes back while that
// question is asked and starts empty for the next one.
interface Answer {
  question: string;
  text: string;
}
export function useAnswerDraft(key: string, question: string | null | undefined): [string, (text: string) => void] {
  const keptFor = (q: string | null | undefined) => {
    const held = readDraft<Answer>(key);
    return held && q && held.question === q ? held.text : "";
  };
  const [text, setText] = useState(() => keptFor(question));
  const asked = useRef(question);
  useEffect(() => {
    if (asked.current === question) return;
    const before = asked.current;
    asked.current = question;
    // Moved on from the question the kept answer was for (it was saved, or the interview ended).
    if (before && readDraft<Answer>(key)?.question === before) dropDraft(key);
    setText(keptFor(question));
  }, [key, question]);
  const set = useCallback(
    (next: string) => {
      setText(next);
      const q = asked.current;
      if (next === "" || !q) dropDraft(key);
      else keepDraft(key, { question: q, text: next } satisfies Answer);
    },
    [key],
  );
  return [text, set];
}
