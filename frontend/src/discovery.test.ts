import type { Opportunity } from "./discovery";
import { afterEach, describe, expect, it } from "vitest";
import {
  canDevelop,
  developRequest,
  feedbackRequest,
  keepUnchanged,
  matchLine,
  scanNotice,
  scanRequest,
  sourceCount,
  shownDates,
  sourceParts,
  statusLabel,
  toggleReason,
} from "./discovery";

describe("scan notice", () => {
  it.each([
    [["focus"], 0, "Scan complete around your focus. No prior feedback examples matched this run yet."],
    [["a", "b", "c", "d"], 1, "Scan complete across 4 bounded topic areas. 1 prior feedback example informed qualification."],
    [["a", "b"], 3, "Scan complete across 2 bounded topic areas. 3 prior feedback examples informed qualification."],
    [["focus"], 2, "Scan complete around your focus. 2 prior feedback examples informed qualification."],
    [[], 0, "Scan complete across 0 bounded topic areas. No prior feedback examples matched this run yet."],
  ])("%j queries and %d examples", (queries, used, text) =>
    expect(scanNotice({ externalQueries: queries, feedbackExamplesUsed: used })).toBe(text),
  );
});

describe("card texts", () => {
  it.each([
    [0, "0 sources"],
    [1, "1 source"],
    [2, "2 sources"],
  ])("%d sources", (n, text) => expect(sourceCount(n)).toBe(text));

  it.each([
    [[], "No match found"],
    [null, "No match found"],
    [[{ label: "Delivery" }], "Delivery"],
    [[{ label: "Delivery" }, { label: "Release <b>x</b>" }, { label: "Ops" }], "Delivery | Release <b>x</b> | Ops"],
    [
      [
        { kind: "story", recordId: "story_1", label: "Cut the release cycle to two days" },
        { kind: "story", recordId: "story_2", label: "Cut the release cycle to two days" },
        { kind: "story", recordId: "story_1", label: "Cut the release cycle to two days" },
        { kind: "proof_point", recordId: "story_1", label: "Led the migration" },
      ],
      "Cut the release cycle to two days | Cut the release cycle to two days | Led the migration",
    ],
  ])("matches %j", (matches, text) => expect(matchLine(matches)).toBe(text));

  it.each([
    ["inspiration_saved", "inspiration saved"],
    ["topic_created", "topic created"],
    ["candidate", "candidate"],
  ])("status %s", (code, text) => expect(statusLabel(code)).toBe(text));

  it.each([
    [{ domain: "", title: "T", url: "u", age: null }, { domain: "Source", title: "T", age: null }],
    [{ domain: "hn.test", title: "T", url: "u", age: "" }, { domain: "hn.test", title: "T", age: null }],
    [{ domain: "hn.test", title: "T", url: "u" }, { domain: "hn.test", title: "T", age: null }],
    [{ domain: "hn.test", title: "T", url: "u", age: "2026-12-15T10:00:00Z" }, { domain: "hn.test", title: "T", age: "Dec 15, 2026, 10:00 AM" }],
    [{ domain: "hn.test", title: "T", url: "u", age: "3 hours ago" }, { domain: "hn.test", title: "T", age: "3 hours ago" }],
  ])("source %j", (source, parts) => {
    env.TZ = "UTC";
    expect(sourceParts(source)).toEqual(parts);
  });

  // Stored date-times inside a text read as dates; everything else stays.
  it.each([
    ["A current source surfaced this discussion (2026-12-16T08:00:58+00:00).", "A current source surfaced this discussion (Dec 16, 2026, 8:00 AM)."],
    ["From 2026-12-16T09:00:58.957+00:00 to 2026-12-16T13:05Z", "From Dec 16, 2026, 9:00 AM to Dec 16, 2026, 1:05 PM"],
    ["On 2026-12-16 with no time", "On 2026-12-16 with no time"],
    ["Within the selected freshness window.", "Within the selected freshness window."],
  ])("%j reads %j", (text, shown) => {
    env.TZ = "UTC";
    expect(shownDates(text)).toBe(shown);
  });
});

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const zone = env.TZ;
afterEach(() => {
  env.TZ = zone;
});

describe("requests", () => {
  it.each([
    ["", "week", { focus: "", freshness: "week", maxResults: 12 }],
    ["   ", "day", { focus: "", freshness: "day", maxResults: 12 }],
    ["  interest rates \n", "month", { focus: "interest rates", freshness: "month", maxResults: 12 }],
  ] as const)("scan with focus %j", (focus, freshness, request) => expect(scanRequest(focus, freshness)).toEqual(request));

  it("reasons keep the order of ticking, and unticking removes only that code", () => {
    let reasons: string[] = [];
    for (const [code, ticked] of [
      ["too_generic", true],
      ["weak_standing", true],
      ["other", true],
      ["weak_standing", false],
      ["weak_standing", true],
      ["other", true],
    ] as const) {
      reasons = toggleReason(reasons, code, ticked);
    }
    expect(reasons).toEqual(["too_generic", "weak_standing", "other"]);
    expect(toggleReason(reasons, "bad_timing", false)).toEqual(reasons);
  });

  it.each([
    ["Title", "Point", true],
    ["  ", "Point", false],
    ["Title", " \n ", false],
    ["", "", false],
  ])("develop with %j and %j allowed: %s", (title, summary, ok) => expect(canDevelop(title, summary)).toBe(ok));

  it("develop and feedback requests trim their texts", () => {
    expect(developRequest("opp_1", "  A title ", "\tmy point  ")).toEqual({ opportunityId: "opp_1", title: "A title", summary: "my point" });
    expect(feedbackRequest("opp_1", "not_now", ["other", "too_generic"], "   ")).toEqual({
      opportunityId: "opp_1",
      verdict: "not_now",
      reasons: ["other", "too_generic"],
      note: "",
    });
    expect(feedbackRequest("opp_2", "good_candidate", [], " keep it ").note).toBe("keep it");
  });
});

describe("reloaded list", () => {
  const opp = (id: string, status = "candidate"): Opportunity => ({
    opportunityId: id,
    title: `T ${id}`,
    summary: "",
    status,
    sources: [],
    whyNow: "",
    possibleAngle: "",
    themeMatches: [],
    standingMatches: [],
    audienceMatches: [],
    concerns: [],
  });

  it("keeps unchanged entries, takes changed and new ones, in the new order", () => {
    const before = [opp("a"), opp("b"), opp("c")];
    const after = [opp("c"), opp("b", "dismissed"), opp("d"), opp("a")];
    const merged = keepUnchanged(before, after);
    expect(merged.map((o) => o.opportunityId)).toEqual(["c", "b", "d", "a"]);
    expect(merged[0]).toBe(before[2]);
    expect(merged[3]).toBe(before[0]);
    expect(merged[1]).toBe(after[1]);
    expect(merged[1].status).toBe("dismissed");
    expect(merged[2]).toBe(after[2]);
  });
});
