import type { PerformanceSnapshot, VaultSummary } from "./types";

// The record files the back end passed over on opening because they could not be read, as the
// journal names them ("<path in the vault>: <reason>"), newest report first.
export function skippedFilesNotice(snapshot: PerformanceSnapshot | null, limit = 5): string | null {
  if (!snapshot) return null;
  const seen = new Set<string>();
  for (const metric of snapshot.recentMetrics) {
    if (metric.phase !== "skipped_unreadable_files") continue;
    const files = metric.metadata?.skippedFiles;
    if (!Array.isArray(files)) continue;
    for (const file of files) if (typeof file === "string") seen.add(file);
  }
  if (seen.size === 0) return null;
  const all = [...seen];
  const shown = all.slice(0, limit).join("; ");
  const more = all.length > limit ? ` and ${all.length - limit} more` : "";
  return `Some files in this vault could not be read and were skipped: ${shown}${more}.`;
}

// The notices an opening answered with, as one text; null when there are none.
export function openingNotice(opened: VaultSummary): string | null {
  const notices = (opened.openingNotices ?? []).filter((n) => typeof n === "string" && n.length > 0);
  return notices.length > 0 ? notices.join(" ") : null;
}
