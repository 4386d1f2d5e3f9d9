// A view's liveness and its one-operation-at-a-time guard.
import { useCallback, useEffect, useRef, useState } from "react";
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

// Busy (the running operation's label), notice and error of a view. The guard is a ref because
// state lands a render later and a second press must not start a second operation.
export function useOperation() {
  const live = useLive();
  const running = useRef(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(
    async (label: string, body: () => Promise<void>, clearNotice = true) => {
      if (running.current) return;
      running.current = true;
      setBusy(label);
      if (clearNotice) setNotice(null);
      setError(null);
      try {
        await body();
      } catch (failure) {
        if (live.current) setError(failureText(failure));
      } finally {
        running.current = false;
        if (live.current) setBusy(null);
      }
    },
    [live],
  );
  return { live, running, busy, setBusy, notice, setNotice, error, setError, run };
}
