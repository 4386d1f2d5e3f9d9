import { describe, expect, it } from "vitest";
import { excerptsText, keptTarget, linesText, selectedModel, textExcerpts, textLines, topicUpdateRequest } from "./recordText";

describe("list fields", () => {
  it.each([
    ["a\nb", ["a", "b"]],
    ["  a  \r\n\r\n\n b\r\n", ["a", "b"]],
    ["", []],
    ["   \n\t", []],
  ])("%j splits to %j", (text, lines) => {
    expect(textLines(text)).toEqual(lines);
  });

  it("shows one entry per line and reads back the same list", () => {
    expect(textLines(linesText(["one", "two"]))).toEqual(["one", "two"]);
    expect(linesText(null)).toBe("");
  });
});

describe("excerpt lines", () => {
  it.each([
    ["p. 4 | The whole sentence.", [{ locator: "p. 4", text: "The whole sentence." }]],
    ["p. 4 | a | b", [{ locator: "p. 4", text: "a | b" }]],
    ["p. 4 |", []],
    ["p. 4 |   ", []],
    ["No bar here", [{ locator: "", text: "No bar here" }]],
    ["| only text", [{ locator: "", text: "only text" }]],
    ["\n  x  \r\n", [{ locator: "", text: "x" }]],
  ])("%j reads as %j", (text, excerpts) => {
    expect(textExcerpts(text)).toEqual(excerpts);
  });

  it("shows the locator only when it is not empty", () => {
    expect(excerptsText([{ locator: "p. 2", text: "A" }, { locator: "", text: "B" }])).toBe("p. 2 | A\nB");
  });
});

describe("topic update request", () => {
  const form = { title: " T ", summary: "s", lifecycle: "ready", timingClass: "timely", relevantUntil: "2027-01-02", timelyNote: "now" };
  it.each([
    [form, "2027-01-02", "now"],
    [{ ...form, timingClass: "evergreen" }, null, null],
    [{ ...form, relevantUntil: "", timelyNote: "" }, null, null],
  ])("keeps date and note only when timely", (f, date, note) => {
    const request = topicUpdateRequest("topic_1", f);
    expect(request.relevantUntil).toBe(date);
    expect(request.timelyNote).toBe(note);
    expect(request.title).toBe(" T ");
  });
});

describe("selected model", () => {
  it.each([
    [{ selectedProviderId: "ollama", ollamaModelId: "m1", openaiModelId: "x" }, { providerId: "ollama", modelId: "m1" }],
    [{ selectedProviderId: "openai", ollamaModelId: "m1", openaiModelId: "" }, null],
    [{ selectedProviderId: "gemini", geminiModelId: "g" }, { providerId: "gemini", modelId: "g" }],
    [{ selectedProviderId: null, ollamaModelId: "m1" }, null],
    [{ selectedProviderId: "other", ollamaModelId: "m1" }, null],
  ])("%j gives %j", (settings, expected) => {
    expect(selectedModel(settings)).toEqual(expected);
  });
});

describe("kept target", () => {
  const targets = [{ targetId: "a" }, { targetId: "b" }];
  it.each([
    ["b", targets, "b"],
    ["z", targets, "a"],
    ["", targets, "a"],
    ["a", [], ""],
  ])("%j among the targets keeps %j", (selected, list, expected) => {
    expect(keptTarget(selected, list)).toBe(expected);
  });
});
