// A view's liveness and its one-operation-at-a-time guard.
import { useCallback, useEffect, useRef, useState } from "react";
import { failedAgainText } from "./format";
import { endAction, moveFocus, startAction, type FocusTarget } from "./focus";
import { failureText } from "./ipc";

// False once the view has been left, so a late answer changes nothing.
export function useLive() {
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  return live;
}

// Resolves after the next frame, or after 100 ms when no frame comes (a hidden window).
function afterNextPaint(): Promise<void> {
  return new Promise((done) => {
    requestAnimationFrame(() => setTimeout(done, 0));
    setTimeout(done, 100);
  });
}

// Busy (the running operation's label), notice and error of a view. The guard is a ref because
// state lands a render later and a second press must not start a second operation. A view
// whose many controls are disabled while busy can let the operation's result paint before
// they come back (`clearAfterPaint`), as enabling them costs a frame of style work. The body may
// answer where focus goes next; else, and after a failure, it goes to the result line.
export function useOperation({ clearAfterPaint = false } = {}) {
  const live = useLive();
  const running = useRef(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The last failure: the same one again says that the operation ran again.
  const lastFailure = useRef<{ label: string; text: string } | null>(null);
  const run = useCallback(
    async (label: string, body: () => Promise<void | FocusTarget[]>, clearNotice = true) => {
      if (running.current) return;
      running.current = true;
      const ticket = startAction();
      let next: FocusTarget[] = [];
      let failed = false;
      setBusy(label);
      if (clearNotice) setNotice(null);
      setError(null);
      try {
        next = (await body()) ?? [];
        lastFailure.current = null;
      } catch (failure) {
        failed = true;
        const text = failureText(failure);
        if (live.current) setError(failedAgainText(lastFailure.current, label, text));
        lastFailure.current = { label, text };
      } finally {
        if (clearAfterPaint) await afterNextPaint();
        running.current = false;
        if (live.current) {
          setBusy(null);
          endAction(ticket, next, failed);
        }
      }
    },
    [live, clearAfterPaint],
  );
  return { live, running, busy, setBusy, notice, setNotice, error, setError, run };
}

// Focus back on the control that opened a panel once the panel is closed: `returnTo(id)` when
// closing, and the opener carries `data-focus-return={id}`; it takes focus once rendered again.
export function useFocusReturn() {
  return useCallback((id: string) => {
    moveFocus(() => document.querySelector<HTMLElement>(`[data-focus-return="${CSS.escape(id)}"]`));
  }, []);
}
