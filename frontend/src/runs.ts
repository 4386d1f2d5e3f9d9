// Long commands that outlive the view that started them: which view runs one now, and the
// report of its end, which the shell shows when the user is no longer in that view.
import { useSyncExternalStore } from "react";
import type { ViewId } from "./navigation";

export interface ShellReport {
  kind: "notice" | "error";
  text: string;
  // The view that holds the result, and the words of the way there.
  view: ViewId;
  action: string;
  // What the way there does before the view opens (e.g. choose the new Post).
  prepare?: () => void;
}

const running = new Map<ViewId, string>();
const watchers = new Set<() => void>();
let reportTo: ((report: ShellReport) => void) | null = null;

function changed() {
  for (const w of watchers) w();
}

function watch(w: () => void) {
  watchers.add(w);
  return () => watchers.delete(w);
}

// The label of the long command running for `view`, or null.
export function runningIn(view: ViewId): string | null {
  return running.get(view) ?? null;
}

export function useRunningIn(view: ViewId): string | null {
  return useSyncExternalStore(watch, () => runningIn(view));
}

// Marks `view` busy with `label` until `body` ends, whether or not its view is still shown.
export async function runFor<T>(view: ViewId, label: string, body: () => Promise<T>): Promise<T> {
  running.set(view, label);
  changed();
  try {
    return await body();
  } finally {
    running.delete(view);
    changed();
  }
}

export function setShellReporter(reporter: ((report: ShellReport) => void) | null) {
  reportTo = reporter;
}

export function reportToShell(report: ShellReport) {
  reportTo?.(report);
}
