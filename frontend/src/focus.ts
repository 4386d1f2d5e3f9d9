// Where the keyboard goes once an action is done: one road for every view and the shell.
// An action takes a ticket when it starts and hands it back with where the user goes next (the
// first field of what opened, the new question's answer, the view's title); a failure, or a
// target that never shows, sends focus to the result line the action raised. The target is
// looked for until it is in the page and usable (the busy overlay makes the page inert for a
// while), and nothing is moved once focus is on a control other than the one the action began
// at (the user, or another action, has moved it).

// The newest notice or error line that came into the page (feedback.tsx registers them).
export const RESULT = "@result";
// The active view's title in the top bar.
export const VIEW_TITLE = "shell-title";

// An element id, RESULT, or a finder.
export type FocusTarget = string | (() => FocusElement | null);

// What this module needs of an element and of the page; a test hands in plain objects.
export interface FocusElement {
  isConnected: boolean;
  tabIndex: number;
  hasAttribute(name: string): boolean;
  setAttribute(name: string, value: string): void;
  closest(selector: string): unknown;
  matches(selector: string): boolean;
  focus(options?: { preventScroll?: boolean }): void;
  classList: { add(name: string): void };
}
export interface FocusPage {
  byId(id: string): FocusElement | null;
  active(): FocusElement | null;
  later(run: () => void, ms: number): void;
}

const domPage: FocusPage = {
  byId: (id) => document.getElementById(id),
  active: () => {
    const a = document.activeElement as HTMLElement | null;
    return a === document.body || a === document.documentElement ? null : a;
  },
  later: (run, ms) => void setTimeout(run, ms),
};

let page: FocusPage = domPage;
export function usePage(p: FocusPage | null) {
  page = p ?? domPage;
}

// Result lines in the order they came in.
let lineSeq = 0;
let newestLine: { el: FocusElement; seq: number } | null = null;
export function resultLineShown(el: FocusElement) {
  newestLine = { el, seq: ++lineSeq };
}

export interface Ticket {
  origin: FocusElement | null;
  mark: number;
}

export function startAction(): Ticket {
  return { origin: page.active(), mark: lineSeq };
}

const CONTROL = "button, input, select, textarea, a[href], [tabindex]";
const WAIT_MS = 4000;
const STEP_MS = 40;

function usable(el: FocusElement | null): el is FocusElement {
  return el !== null && el.isConnected && !el.closest("[inert]") && !el.matches(":disabled");
}

// Focus on `el`; a heading or line is made focusable by script only, with the visible ring.
export function focusOn(el: FocusElement, preventScroll = false) {
  if (!el.matches(CONTROL)) el.setAttribute("tabindex", "-1");
  if (!el.matches("button, input, select, textarea, a[href]")) el.classList.add("focus-target");
  el.focus({ preventScroll });
}

function resolve(target: FocusTarget, ticket: Ticket): FocusElement | null {
  if (typeof target === "function") return target();
  if (target === RESULT) return newestLine && newestLine.seq > ticket.mark ? newestLine.el : null;
  return page.byId(target);
}

// A control disabled while it held focus handed it on (`handOff`): the place it went stands for it.
let handed: { from: FocusElement; to: FocusElement } | null = null;
export function handOff(from: FocusElement, to: FocusElement) {
  handed = { from, to };
  focusOn(to, true);
}

// The user moved on: focus is on a control that is neither where the action began (or where
// that control handed it) nor gone.
function userMoved(ticket: Ticket): boolean {
  const now = page.active();
  const standIn = handed !== null && handed.from === ticket.origin && handed.to === now;
  return now !== null && now !== ticket.origin && !standIn && usable(now);
}

// Ends the action: focus goes to the first of `targets` that shows (the result line after a
// failure), else back to where the action began when that is still usable.
export function endAction(ticket: Ticket, targets: FocusTarget[] = [], failed = false) {
  const wanted = failed ? [RESULT] : [...targets, RESULT];
  const until = Date.now() + WAIT_MS;
  const attempt = () => {
    if (userMoved(ticket)) return;
    for (const target of wanted) {
      const el = resolve(target, ticket);
      if (usable(el)) {
        if (page.active() !== el) focusOn(el);
        return;
      }
    }
    if (Date.now() < until) {
      page.later(attempt, STEP_MS);
      return;
    }
    if (page.active() === null && usable(ticket.origin)) focusOn(ticket.origin);
  };
  page.later(attempt, 0);
}

// Runs `body` as one action: its answer (where to go next) or its failure decides the focus.
export async function withFocus<T>(body: () => Promise<T>, next: (answer: T) => FocusTarget[] = () => []): Promise<T> {
  const ticket = startAction();
  try {
    const answer = await body();
    endAction(ticket, next(answer));
    return answer;
  } catch (failure) {
    endAction(ticket, [], true);
    throw failure;
  }
}

// Focus to `targets` now that something changed by a plain press (no command).
export function moveFocus(...targets: FocusTarget[]) {
  endAction(startAction(), targets);
}

const FIELD = "textarea, input:not([type=checkbox]):not([type=radio]):not([type=file]), select";

// Where a control goes when it is disabled while it holds focus: the nearest field before it in
// its part of the view (the text it saves or acts on), else that part's heading.
export function handOffTarget(from: HTMLElement): HTMLElement | null {
  for (let box = from.parentElement; box && box !== document.body; box = box.parentElement) {
    const fields = [...box.querySelectorAll<HTMLElement>(FIELD)].filter(
      (f) => usable(f) && f.compareDocumentPosition(from) & Node.DOCUMENT_POSITION_FOLLOWING,
    );
    if (fields.length > 0) return fields[fields.length - 1];
    if (box.matches("section, article, [role=dialog]")) {
      const heading = box.querySelector<HTMLElement>("h1, h2, h3, h4");
      if (heading) return heading;
    }
  }
  return null;
}

// Watches the page once: a focused control that becomes disabled (a Save whose field was just
// emptied, a button disabled while its action runs) hands focus on instead of dropping it to the
// page, where no ring shows and the keyboard starts again from the top.
export function guardDisabledFocus(doc: Document = document) {
  let current: HTMLElement | null = null;
  doc.addEventListener("focusin", (event) => {
    current = event.target instanceof HTMLElement ? event.target : null;
  });
  // A press on nothing focusable leaves focus on the page by the user's own hand.
  doc.addEventListener("pointerdown", () => (current = null), true);
  const check = () => {
    const el = current;
    if (!el || !el.isConnected || !el.matches(":disabled")) return;
    const now = doc.activeElement;
    if (now !== el && now !== doc.body && now !== null) return;
    const to = handOffTarget(el);
    current = null;
    if (to) handOff(el, to);
  };
  new MutationObserver(check).observe(doc.body, { subtree: true, attributes: true, attributeFilter: ["disabled"] });
}
