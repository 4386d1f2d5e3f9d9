import { afterEach, describe, expect, it, vi } from "vitest";
import { dropAllDrafts, dropDraft, flushDrafts, keepDraft, keptEdits, mirrorDrafts, readDraft, restoreDrafts, viewsWithDrafts } from "./drafts";
import { unsavedTextLine } from "./format";

afterEach(() => {
  mirrorDrafts(null);
  dropAllDrafts();
  vi.useRealTimers();
});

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

describe("the window's copy of the kept text", () => {
  // A mirror that records each copy it is sent and answers when the test says so.
  function recorder() {
    const sent: Record<string, unknown>[] = [];
    const answers: (() => void)[] = [];
    const send = (drafts: Record<string, unknown>) => {
      sent.push(drafts);
      return new Promise<void>((resolve) => answers.push(resolve));
    };
    const answer = async () => {
      answers.shift()?.();
      await vi.advanceTimersByTimeAsync(0);
    };
    return { sent, send, answer };
  }

  it("sends one copy a short while after a burst of typing, never two at once, the newest last", async () => {
    vi.useFakeTimers();
    const { sent, send, answer } = recorder();
    mirrorDrafts(send, 300);
    for (const text of ["S", "Sh", "Shi", "Ship"]) {
      keepDraft("capture:text", text);
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(300);
    expect(sent).toEqual([{ "capture:text": "Ship" }]);
    // Typed on while that copy is out: nothing more is sent until it is answered.
    keepDraft("capture:text", "Shipped");
    keepDraft("@posts:open", "post_1");
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toHaveLength(1);
    await answer();
    await vi.advanceTimersByTimeAsync(300);
    expect(sent[1]).toEqual({ "capture:text": "Shipped", "@posts:open": "post_1" });
    await answer();
    // Saving drops the text, and the window is told so.
    dropDraft("capture:text");
    dropAllDrafts();
    await vi.advanceTimersByTimeAsync(300);
    expect(sent[2]).toEqual({});
    await answer();
    dropDraft("never-kept");
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toHaveLength(3);
  });

  it("a flush sends at once, after the copy on its way", async () => {
    vi.useFakeTimers();
    const { sent, send, answer } = recorder();
    mirrorDrafts(send, 300);
    keepDraft("capture:text", "a");
    await vi.advanceTimersByTimeAsync(300);
    dropAllDrafts();
    const flushed = flushDrafts();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([{ "capture:text": "a" }]);
    await answer();
    expect(sent).toEqual([{ "capture:text": "a" }, {}]);
    await answer();
    await flushed;
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toHaveLength(2);
  });

  it("a refused copy is sent again with the next change", async () => {
    vi.useFakeTimers();
    const sent: Record<string, unknown>[] = [];
    mirrorDrafts(async (drafts) => {
      sent.push(drafts);
      if (sent.length === 1) throw "the window did not answer";
    }, 10);
    keepDraft("home:capture", "a");
    await vi.advanceTimersByTimeAsync(20);
    keepDraft("topics:new", "b");
    await vi.advanceTimersByTimeAsync(20);
    expect(sent).toEqual([{ "home:capture": "a" }, { "home:capture": "a", "topics:new": "b" }]);
  });

  it.each([
    ["typed text", { "capture:text": "Cut onboarding to four days.", "@posts:open": "post_1" }, true],
    ["only where views stood", { "@posts:open": "post_1" }, false],
    ["nothing", {}, false],
  ])("a page that starts again takes back %s", async (_name, given, told) => {
    vi.useFakeTimers();
    const sent: Record<string, unknown>[] = [];
    mirrorDrafts(async (drafts) => void sent.push(drafts), 10);
    expect(restoreDrafts(given)).toBe(told);
    for (const [key, value] of Object.entries(given)) expect(readDraft(key)).toEqual(value);
    await vi.advanceTimersByTimeAsync(20);
    // What came back is the window's copy again, so a second restart finds it too.
    expect(sent).toEqual(Object.keys(given).length > 0 ? [given] : []);
  });
});
