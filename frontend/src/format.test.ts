/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import {
  LOCK_WAIT_LABEL,
  answersHeldLine,
  failedAgainText,
  shownOperation,
  importOutcome,
  extractionOutcome,
  phaseLabel,
  chooseInterview,
  interviewDoneNotice,
  madeByNewerTellwick,
  claimCountLine,
  neededLine,
  importedDate,
  modelsNotice,
  overlayDuration,
  percent,
  previewPath,
  progressSuffix,
  savedSettingsNotice,
  timingDuration,
} from "./format";
import { recentOperations, settingsRequest, slowestPhases } from "./views/Settings";
import { normaliseEntityType, offeredCandidates } from "./views/Privacy";
import type { EntityReviewItem, OperationMetric } from "./types";

describe("durations", () => {
  it.each([
    [59499, "59 sec"],
    [59500, "1 min 0 sec"],
    [-20, "0 sec"],
    [125400, "2 min 5 sec"],
  ])("overlay %d ms reads %s", (ms, text) => expect(overlayDuration(ms)).toBe(text));

  it.each([
    [850, "850 ms"],
    [999, "999 ms"],
    [1000, "1.0 sec"],
    [1500, "1.5 sec"],
    [12000, "12 sec"],
    [59400, "59 sec"],
    [59600, "60 sec"],
    [119600, "2 min 0 sec"],
    [125000, "2 min 5 sec"],
  ])("timing %d ms reads %s", (ms, text) => expect(timingDuration(ms)).toBe(text));

  it.each([
    [null, null, ""],
    [3, null, " | 3"],
    [3, 10, " | 3/10"],
    [0, 0, " | 0/0"],
  ])("progress %s of %s", (current, total, text) => expect(progressSuffix(current, total)).toBe(text));
});

describe("preview path", () => {
  it.each([
    ["C:\\Users\\ann\\", "Notes", "C:\\Users\\ann\\Notes"],
    ["/home/ann//", "Notes", "/home/ann/Notes"],
    ["/home/ann", "   ", "/home/ann/My Tellwick"],
    ["/home/ann", "  Work  ", "/home/ann/Work"],
    ["D:\\mixed/path\\", "x", "D:\\mixed/path\\x"],
  ])("%s + %s", (folder, name, text) => expect(previewPath(folder, name)).toBe(text));
});

describe("numbers and plurals", () => {
  it.each([
    [0.825, "83%"],
    [0.005, "1%"],
    [0.004, "0%"],
    [1, "100%"],
    [0, "0%"],
  ])("%d as %s", (v, text) => expect(percent(v)).toBe(text));

  it.each([
    [0, "Ollama is reachable but reported no models."],
    [1, "Ollama reported 1 model."],
    [2, "Ollama reported 2 models."],
  ])("%d models", (n, text) => expect(modelsNotice("Ollama", n)).toBe(text));

  it.each([
    ["2026-12-14T15:04:05Z", "Dec 14, 2026"],
    ["not a date", "not a date"],
    ["2026-13-45T00:00:00Z", "2026-13-45T00:00:00Z"],
  ])("imported %s", (text, shown) => expect(importedDate(text)).toBe(shown));
});

describe("active interview", () => {
  const list = [
    { interviewId: "a", status: "completed" },
    { interviewId: "b", status: "ready_for_synthesis" },
    { interviewId: "c", status: "active" },
  ];
  it("keeps a selection still listed", () => expect(chooseInterview(list, "a")?.interviewId).toBe("a"));
  it("prefers active over an earlier ready one", () => expect(chooseInterview(list, "gone")?.interviewId).toBe("c"));
  it("then ready, then completed", () => {
    expect(chooseInterview(list.slice(0, 2), null)?.interviewId).toBe("b");
    expect(chooseInterview(list.slice(0, 1), null)?.interviewId).toBe("a");
    expect(chooseInterview([{ interviewId: "x", status: "abandoned" }], null)).toBeNull();
  });
});

describe("provider settings", () => {
  const base = {
    selectedProviderId: null as string | null,
    ollamaBaseUrl: "",
    ollamaModelId: null,
    openaiModelId: "gpt",
    openaiApiKeyConfigured: true,
    geminiModelId: null,
    geminiApiKeyConfigured: false,
  };
  it("always sends the nine keys; a blank key is none", () => {
    const request = settingsRequest(base, "   ", "  secret  ", true, false);
    expect(Object.keys(request).sort()).toEqual(
      [
        "clearGeminiApiKey",
        "clearOpenaiApiKey",
        "geminiApiKey",
        "geminiModelId",
        "ollamaBaseUrl",
        "ollamaModelId",
        "openaiApiKey",
        "openaiModelId",
        "selectedProviderId",
      ].sort(),
    );
    expect(request.openaiApiKey).toBeNull();
    expect(request.geminiApiKey).toBe("secret");
    expect(request.ollamaBaseUrl).toBe("");
    expect(request.clearOpenaiApiKey).toBe(true);
  });
  it.each([
    [null, false, false, "AI execution is disabled. Provider-free Tellwick workflows remain available."],
    ["ollama", false, false, "Local Ollama configuration saved. Tellwick will not fall back to a cloud provider."],
    ["openai", true, false, "OpenAI BYOK configuration saved. Only OpenAI will be used while it is selected."],
    ["openai", false, true, "OpenAI is selected. Add and save an API key before provider-assisted work."],
    ["gemini", false, true, "Gemini BYOK configuration saved. Only Gemini will be used while it is selected."],
    ["gemini", true, false, "Gemini is selected. Add and save an API key before provider-assisted work."],
  ])("notice for %s", (id, openai, gemini, text) =>
    expect(
      savedSettingsNotice({ selectedProviderId: id, openaiApiKeyConfigured: openai, geminiApiKeyConfigured: gemini }),
    ).toBe(text),
  );

  it("timing lists: eight longest phases, stable on ties; six newest operations", () => {
    const phase = (d: number, n: number): OperationMetric => ({
      runId: `p${n}`,
      parentRunId: "run",
      operation: "import_source",
      phase: `phase_${n}`,
      durationMs: d,
      outcome: "succeeded",
    });
    const op = (n: number): OperationMetric => ({ ...phase(1, n), runId: `o${n}`, parentRunId: null });
    const metrics = [op(0), phase(5, 1), phase(9, 2), phase(5, 3), op(1), ...[4, 5, 6, 7, 8, 9, 10].map((n) => phase(n, n)), ...[2, 3, 4, 5, 6].map(op)];
    const slow = slowestPhases(metrics);
    expect(slow).toHaveLength(8);
    expect(slow.map((m) => m.runId).slice(0, 4)).toEqual(["p10", "p2", "p9", "p8"]);
    const fives = slowestPhases([phase(5, 1), phase(5, 3), phase(5, 5)]).map((m) => m.runId);
    expect(fives).toEqual(["p1", "p3", "p5"]);
    expect(recentOperations(metrics).map((m) => m.runId)).toEqual(["o0", "o1", "o2", "o3", "o4", "o5"]);
  });
});

describe("privacy review", () => {
  it.each([
    ["employer", "employer"],
    ["vendor", "user_defined"],
    [null, "user_defined"],
  ])("type %s normalises to %s", (value, type) => expect(normaliseEntityType(value)).toBe(type));

  it("leaves out the item's own provisional entity", () => {
    const candidate = (id: string) => ({ entityId: id, canonicalName: id, publicToken: "[X_1]", entityType: "employer", score: 0.5, reasons: [] });
    const item = { provisionalEntityId: "ent_own", candidates: [candidate("ent_own"), candidate("ent_other")] } as unknown as EntityReviewItem;
    expect(offeredCandidates(item).map((c) => c.entityId)).toEqual(["ent_other"]);
  });
});

describe("untrusted text is never markup", () => {
  const sources = import.meta.glob(["./**/*.ts", "./**/*.tsx", "!./**/*.test.ts"], {
    query: "?raw",
    import: "default",
    eager: true,
  }) as Record<string, string>;
  it.each(["dangerouslySetInnerHTML", "innerHTML", "outerHTML", "insertAdjacentHTML", "eval(", "new Function", "document.write"])(
    "no %s in the front end",
    (needle) => {
      expect(Object.keys(sources).length).toBeGreaterThan(5);
      for (const [file, text] of Object.entries(sources)) expect(text.includes(needle), `${needle} in ${file}`).toBe(false);
    },
  );
});

describe("candidate lines", () => {
  it.each([
    [1, "1 resume claim ready to triage"],
    [2, "2 resume claims ready to triage"],
    [0, "0 resume claims ready to triage"],
  ])("%i claims", (n, line) => {
    expect(claimCountLine(n)).toBe(line);
  });
  it.each([
    [[], null],
    [["problem_or_opportunity"], "Needs: problem or opportunity"],
    [["my_role", "result_or_outcome"], "Needs: my role, result or outcome"],
  ])("missing %j", (fields, line) => {
    expect(neededLine(fields)).toBe(line);
  });
});

describe("a remembered vault that does not open", () => {
  const invalid = (detail: string) => ({ code: "invalid_vault", message: `The vault record is invalid: ${detail}`, detail });
  it.each([
    ["a newer vault record", invalid("Unsupported vault schema version 2."), true],
    ["a newer vault document", invalid("This vault was made by a newer version of Tellwick. Update Tellwick to open it."), true],
    ["a newer record or journal", invalid(".tellwick/write-journal was made by a newer version of Tellwick. Update Tellwick to open this vault."), true],
    ["a newer database", invalid("Canonical database schema version 12 is newer than this Tellwick build supports."), true],
    ["an older, broken vault record", invalid("Unsupported vault schema version 0."), false],
    ["a missing registry", invalid("The Private Entity Registry is missing."), false],
    ["a folder that is gone", { code: "not_a_vault", message: "Not a vault", detail: null }, false],
    ["the version text under another code", { code: "io_error", message: "Unsupported vault schema version 9." }, false],
    ["a plain text rejection", "Unsupported vault schema version 9.", false],
  ])("%s: made by a newer Tellwick is %s", (_, failure, newer) => expect(madeByNewerTellwick(failure)).toBe(newer));
});

describe("an interview pass that ends", () => {
  it.each([
    [7, 7, "Every one of the 7 questions is answered."],
    [1, 7, "1 of 7 questions answered; the skipped ones stay open as gaps."],
    [0, 1, "0 of 1 question answered; the skipped ones stay open as gaps."],
  ])("%d of %d reads %s", (done, total, text) => expect(answersHeldLine(done, total)).toBe(text));

  it("says how many answers it holds only when questions were skipped", () => {
    expect(interviewDoneNotice(7, 7)).toBe("Interview pass complete. The story is ready for synthesis.");
    expect(interviewDoneNotice(1, 7)).toBe(
      "Interview pass complete. The story is ready for synthesis. 1 of 7 questions answered; the skipped ones stay open as gaps.",
    );
  });
});

describe("import outcome and busy phases", () => {
  const failed = { extractionStatus: "failed", extractionError: "The document is not a valid DOCX file." };
  it.each([
    [
      "a failed extraction with its reason",
      { message: "Source copied into the vault, but text extraction failed.", source: failed },
      "/d/cv.docx",
      { text: "The file was copied into the vault, but its text could not be read: The document is not a valid DOCX file.", warning: true, retry: true },
    ],
    [
      "a failed extraction without a reason (an older back end)",
      { message: "Source copied into the vault, but text extraction failed.", source: { extractionStatus: "failed" } },
      "/d/cv.pdf",
      { text: "The file was copied into the vault, but its text could not be read.", warning: true, retry: true },
    ],
    [
      "an empty Markdown file",
      { message: "Source imported, but no extractable text was found. OCR is not enabled yet.", source: { extractionStatus: "unsupported" } },
      "/d/notes.MD",
      { text: "Source imported, but the file is empty: it holds no text to use.", warning: true, retry: false },
    ],
    [
      "a scanned PDF keeps the answer's words",
      { message: "Source imported, but no extractable text was found. OCR is not enabled yet.", source: { extractionStatus: "unsupported" } },
      "/d/scan.pdf",
      { text: "Source imported, but no extractable text was found. OCR is not enabled yet.", warning: true, retry: false },
    ],
    [
      "a clean import",
      { message: "Source imported and scanned.", source: { extractionStatus: "complete" } },
      "/d/cv.md",
      { text: "Source imported and scanned.", warning: false, retry: false },
    ],
  ])("%s", (_what, answer, path, expected) => {
    expect(importOutcome(answer, path)).toEqual(expected);
  });

  it.each([
    ["check_duplicate", 200, "Checking for a duplicate"],
    ["check_duplicate", 15000, LOCK_WAIT_LABEL],
    ["copy_source", 15000, "Copying the file into the vault"],
    ["some_new_step", 0, "Some new step"],
    // The write lock's own record of a wait on another writer, whatever the action.
    ["wait_for_vault_lock", 0, LOCK_WAIT_LABEL],
  ])("%s after %i ms", (phase, ms, expected) => {
    expect(phaseLabel(phase, ms)).toBe(expected);
  });

  it("a wait on another writer is shown before the run that started first", () => {
    const runs = [{ phase: "scan_private_entities" }, { phase: "wait_for_vault_lock" }];
    expect(shownOperation(runs)).toBe(runs[1]);
    expect(shownOperation([runs[0]])).toBe(runs[0]);
    expect(shownOperation(undefined)).toBeUndefined();
  });

  it.each([
    ["reason given", "The document is not a valid DOCX file.", "The text extraction ran again and failed again: The document is not a valid DOCX file."],
    ["no reason", undefined, "The text extraction ran again and failed again."],
  ])("a retried extraction that fails again, %s", (_what, reason, text) => {
    const answer = { message: "Imported.", source: { extractionStatus: "failed", extractionError: reason } };
    expect(importOutcome(answer, "/docs/cv.docx", true)).toEqual({ text, warning: true, retry: true });
  });
});

describe("a candidate extraction's answer", () => {
  it.each([
    ["new candidates", { message: "Created 2 local story candidates from work-history content.", createdCount: 2, candidates: [{}, {}] }, false],
    ["only earlier ones", { message: "No new local work-history candidates were found.", createdCount: 0, candidates: [{}] }, false],
    ["nothing at all", { message: "No work-history candidates were found: Tellwick took \"Education\" for a section title.", createdCount: 0, candidates: [] }, true],
  ])("%s", (_what, answer, warning) => {
    expect(extractionOutcome(answer)).toEqual({ text: answer.message, warning });
  });
});

describe("a failure that repeats", () => {
  const busy = "Another Tellwick operation is still writing to this vault. Try again.";
  it.each([
    ["first failure", null, "Saving revision", busy, busy],
    ["same action, same failure", { label: "Saving revision", text: busy }, "Saving revision", busy, `Tried again; it failed again: ${busy}`],
    ["same action, another failure", { label: "Saving revision", text: "Other." }, "Saving revision", busy, busy],
    ["another action", { label: "Checking draft", text: busy }, "Saving revision", busy, busy],
  ])("%s", (_what, previous, label, text, shown) => expect(failedAgainText(previous, label, text)).toBe(shown));
});
