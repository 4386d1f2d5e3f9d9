// The notice and error lines of a view: each is in the page only while it has text.

interface Lines {
  notice: string | null;
  error: string | null;
}

// The lines at the foot of a whole view.
export function Feedback({ notice, error }: Lines) {
  return (
    <>
      {notice ? (
        <p className="feedback notice" role="status">
          {notice}
        </p>
      ) : null}
      {error ? (
        <p className="feedback error" role="alert">
          {error}
        </p>
      ) : null}
    </>
  );
}

// The lines inside a panel.
export function InlineFeedback({ notice, error }: Lines) {
  return (
    <>
      {notice ? (
        <p className="inline-notice" role="status">
          {notice}
        </p>
      ) : null}
      <InlineError error={error} />
    </>
  );
}

export function InlineError({ error }: { error: string | null }) {
  return error ? (
    <p className="inline-error" role="alert">
      {error}
    </p>
  ) : null;
}
