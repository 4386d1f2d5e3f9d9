import { describe, expect, it } from "vitest";
import { openingNotice, skippedFilesNotice } from "./skipped";
import type { OperationMetric, PerformanceSnapshot, VaultSummary } from "./types";

const metric = (phase: string, files?: unknown): OperationMetric => ({
  runId: "run_1",
  operation: "open_vault",
  phase,
  durationMs: 0,
  outcome: "succeeded",
  metadata: files === undefined ? {} : { skippedFiles: files },
});
const snapshot = (...recentMetrics: OperationMetric[]): PerformanceSnapshot => ({ activeOperations: [], recentMetrics });

describe("skippedFilesNotice", () => {
  it.each([
    ["no snapshot", null, null],
    ["no skipped line", snapshot(metric("complete", ["x"])), null],
    ["an empty list", snapshot(metric("skipped_unreadable_files", [])), null],
    [
      "one file, named once however often reported",
      snapshot(
        metric("skipped_unreadable_files", ["stories/a.json: EOF while parsing"]),
        metric("skipped_unreadable_files", ["stories/a.json: EOF while parsing"]),
      ),
      "Some files in this vault could not be read and were skipped: stories/a.json: EOF while parsing.",
    ],
    [
      "entries that are not text are left out",
      snapshot(metric("skipped_unreadable_files", [3, "vault.json: bad"])),
      "Some files in this vault could not be read and were skipped: vault.json: bad.",
    ],
  ])("%s", (_label, snap, expected) => {
    expect(skippedFilesNotice(snap as PerformanceSnapshot | null)).toBe(expected);
  });

  it("names the first few and counts the rest", () => {
    const files = ["a", "b", "c", "d"].map((n) => `roles/${n}.json: x`);
    expect(skippedFilesNotice(snapshot(metric("skipped_unreadable_files", files)), 2)).toBe(
      "Some files in this vault could not be read and were skipped: roles/a.json: x; roles/b.json: x and 2 more.",
    );
  });
});

describe("openingNotice", () => {
  const vault = (notices?: unknown[]) =>
    ({ name: "V", path: "/v", cloudIdentifierMode: "redact", openingNotices: notices }) as VaultSummary;

  it.each([
    ["an opening with nothing to tell", vault([]), null],
    ["an answer from an older back end", vault(undefined), null],
    ["one notice", vault(["The vault database was missing."]), "The vault database was missing."],
    ["several, in order, empty ones left out", vault(["First.", "", "Second."]), "First. Second."],
  ])("%s", (_label, opened, expected) => {
    expect(openingNotice(opened)).toBe(expected);
  });
});
