// Unsaved text of the editors, kept above the views for the life of the window: leaving a view
// unmounts its state, but what the user typed is theirs until they save or drop it. Memory
// only: typed text may be private and must never reach browser storage.
import { useCallback, useRef, useState, type SetStateAction } from "react";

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
