// The notice and error lines of a view: each is in the page only while it has text, and is
// brought into view when its text comes or changes, so a result far from the pressed control
// is not left below the fold. A line that comes is where focus goes when an action ends there.
import { useEffect, useRef } from "react";
import { resultLineShown } from "./focus";

interface Lines {
  notice: string | null;
  error: string | null;
}

export function useResultLine<T extends HTMLElement>(text: string | null) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (!text || !ref.current) return;
    ref.current.scrollIntoView?.({ block: "nearest" });
    resultLineShown(ref.current);
  }, [text]);
  return ref;
}

function Line({ text, className, role }: { text: string | null; className: string; role: "status" | "alert" }) {
  const ref = useResultLine<HTMLParagraphElement>(text);
  return text ? (
    <p ref={ref} className={className} role={role}>
      {text}
    </p>
  ) : null;
}

// The lines at the foot of a whole view.
export function Feedback({ notice, error }: Lines) {
  return (
    <>
      <Line text={notice} className="feedback notice" role="status" />
      <Line text={error} className="feedback error" role="alert" />
    </>
  );
}

// The lines inside a panel.
export function InlineFeedback({ notice, error }: Lines) {
  return (
    <>
      <Line text={notice} className="inline-notice" role="status" />
      <InlineError error={error} />
    </>
  );
}

export function InlineError({ error }: { error: string | null }) {
  return <Line text={error} className="inline-error" role="alert" />;
}

// A notice or error inside a view's status row (the row is the live region): a result line too.
export function StatusText({ text, className, alert = false }: { text: string | null; className: string; alert?: boolean }) {
  const ref = useResultLine<HTMLSpanElement>(text);
  return text ? (
    <span ref={ref} className={className} role={alert ? "alert" : undefined}>
      {text}
    </span>
  ) : null;
}
