import { afterEach, describe, expect, it } from "vitest";
import { dropAllDrafts, keepDraft, keptEdits, viewsWithDrafts } from "./drafts";
import { unsavedTextLine } from "./format";

afterEach(() => dropAllDrafts());

describe("kept edits over stored values", () => {
  const before = { title: "Launch notes", summary: "", lifecycle: "saved" };
  it.each([
    ["first load: the kept form stands", { title: "Launch notes", summary: "s", lifecycle: "saved" }, null, { title: "Mine", summary: "typed" }, { title: "Mine", summary: "typed", lifecycle: "saved" }],
    ["a field the user changed survives a reload", { title: "Launch notes", summary: "", lifecycle: "used" }, before, { ...before, summary: "typed" }, { title: "Launch notes", summary: "typed", lifecycle: "used" }],
    ["a field the user left takes the new stored value", { title: "Renamed elsewhere", summary: "", lifecycle: "saved" }, before, { ...before, summary: "typed" }, { title: "Renamed elsewhere", summary: "typed", lifecycle: "saved" }],
    ["a field missing before counts as empty", { title: "t", signals: "new" }, { title: "t" }, { title: "t", signals: "" }, { title: "t", signals: "new" }],
  ])("%s", (_name, stored, was, kept, expected) => expect(keptEdits(stored, was, kept)).toEqual(expected));
});

describe("the views that hold kept text", () => {
  it("names each view once, in the order its text was kept, and skips kept places", () => {
    keepDraft("capture:text", "a");
    keepDraft("@topics:open", "topic_1");
    keepDraft("topics:topic_1", { title: "x" });
    keepDraft("topics:new", "y");
    keepDraft("@posts:open", "post_1");
    expect(viewsWithDrafts()).toEqual(["capture", "topics"]);
  });

  it.each([
    [["Capture"], "Text typed in Capture has not been saved. It stays while Tellwick is open; exiting now drops it."],
    [["Capture", "Topics"], "Text typed in Capture and Topics has not been saved. It stays while Tellwick is open; exiting now drops it."],
    [["Home", "Posts", "Voice"], "Text typed in Home, Posts and Voice has not been saved. It stays while Tellwick is open; exiting now drops it."],
  ])("the question names %j", (places, line) => expect(unsavedTextLine(places)).toBe(line));
});
