import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RESULT, endAction, handOff, resultLineShown, startAction, usePage, type FocusElement } from "./focus";

// An element as the focus road sees it: a tag, whether it sits in an inert part or is disabled.
class Fake implements FocusElement {
  isConnected = true;
  tabIndex = -1;
  inert = false;
  disabled = false;
  attrs = new Map<string, string>();
  classes = new Set<string>();
  classList = { add: (name: string) => void this.classes.add(name) };
  constructor(
    public id: string,
    public tag: string,
  ) {}
  hasAttribute(name: string) {
    return this.attrs.has(name);
  }
  setAttribute(name: string, value: string) {
    this.attrs.set(name, value);
  }
  closest(selector: string) {
    return selector === "[inert]" && this.inert ? this : null;
  }
  matches(selector: string) {
    if (selector === ":disabled") return this.disabled;
    const tags = selector.split(",").map((s) => s.trim().replace("[href]", ""));
    return tags.includes(this.tag) || (tags.includes("[tabindex]") && this.attrs.has("tabindex"));
  }
  focus() {
    focused = this;
  }
}

let focused: Fake | null = null;
let elements: Fake[] = [];
const el = (id: string, tag: string) => {
  const e = new Fake(id, tag);
  elements.push(e);
  return e;
};

beforeEach(() => {
  vi.useFakeTimers();
  focused = null;
  elements = [];
  usePage({
    byId: (id) => elements.find((e) => e.id === id && e.isConnected) ?? null,
    active: () => (focused && focused.isConnected ? focused : null),
    later: (run, ms) => void setTimeout(run, ms),
  });
});
afterEach(() => {
  usePage(null);
  vi.useRealTimers();
});

describe("focus after an action", () => {
  it("waits until the target leaves the inert page, then focuses it", () => {
    const button = el("press", "button");
    button.focus();
    const ticket = startAction();
    const answer = el("interview-answer", "textarea");
    answer.inert = true;
    endAction(ticket, ["interview-answer"]);
    vi.advanceTimersByTime(200);
    expect(focused).toBe(button);
    answer.inert = false;
    vi.advanceTimersByTime(100);
    expect(focused).toBe(answer);
    expect(answer.attrs.has("tabindex")).toBe(false);
  });

  it.each([
    ["a failure goes to the error line, not the target", true, ["topic-title"], "error"],
    ["a target that never shows gives way to the result line", false, ["topic-title-missing"], "error"],
    ["RESULT alone is the newest line", false, [], "error"],
  ])("%s", (_name, failed, targets, expected) => {
    el("topic-title", "input");
    const old = el("old", "p");
    resultLineShown(old);
    const ticket = startAction();
    const line = el("error", "p");
    resultLineShown(line);
    endAction(ticket, targets, failed);
    vi.advanceTimersByTime(5000);
    expect(focused?.id).toBe(expected);
    // A line is made focusable by script only, with the ring of a focused line.
    expect(line.attrs.get("tabindex")).toBe("-1");
    expect(line.classes.has("focus-target")).toBe(true);
  });

  it("never takes a line that was there before the action began", () => {
    const origin = el("origin", "button");
    origin.focus();
    const older = el("older", "p");
    resultLineShown(older);
    const ticket = startAction();
    origin.isConnected = false; // the pressed control is out of the page while the action runs
    endAction(ticket, [RESULT]);
    vi.advanceTimersByTime(3000);
    expect(focused).not.toBe(older);
    origin.isConnected = true;
    vi.advanceTimersByTime(2000);
    // Nothing came: focus goes back to where the action began.
    expect(focused).toBe(origin);
  });

  it("leaves focus where the user put it meanwhile", () => {
    const origin = el("origin", "button");
    origin.focus();
    const ticket = startAction();
    const title = el("shell-title", "h2");
    title.inert = true;
    endAction(ticket, ["shell-title"]);
    el("elsewhere", "input").focus();
    title.inert = false;
    vi.advanceTimersByTime(5000);
    expect(focused?.id).toBe("elsewhere");
  });

  it("skips a disabled target for the next one", () => {
    const first = el("first", "button");
    first.disabled = true;
    el("second", "h2");
    endAction(startAction(), ["first", "second"]);
    vi.advanceTimersByTime(100);
    expect(focused?.id).toBe("second");
    expect(focused?.attrs.get("tabindex")).toBe("-1");
  });

  // A Save disabled while it runs (or once its field is emptied) hands focus to its field; the
  // action's end still decides, as the field only stands in for the pressed control.
  it.each([
    ["the emptied field the action names", ["capture-text"], "capture-text"],
    ["the result line when the action names nothing", [], "saved"],
  ])("a control disabled while it holds focus hands it on; the end goes to %s", (_name, targets, expected) => {
    const save = el("save", "button");
    save.focus();
    const ticket = startAction();
    const field = el("capture-text", "textarea");
    save.disabled = true;
    handOff(save, field);
    expect(focused).toBe(field);
    resultLineShown(el("saved", "p"));
    endAction(ticket, targets);
    vi.advanceTimersByTime(100);
    expect(focused?.id).toBe(expected);
  });

  it("a hand-off of another control is not the action's own", () => {
    const save = el("save", "button");
    save.focus();
    const ticket = startAction();
    const other = el("other", "button");
    handOff(other, el("other-field", "input"));
    resultLineShown(el("saved", "p"));
    endAction(ticket, []);
    vi.advanceTimersByTime(100);
    expect(focused?.id).toBe("other-field");
  });
});
