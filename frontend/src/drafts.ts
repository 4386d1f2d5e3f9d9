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
}

export function dropDraft(key: string) {
  kept.delete(key);
}

export function dropAllDrafts() {
  kept.clear();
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
    if (Object.is(after, first)) kept.delete(k);
    else kept.set(k, after);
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
