import { useState } from "react";
import { ReadOnlyNote } from "../controls";
import { useDraft } from "../drafts";
import type { ViewId } from "../navigation";
import { createCaptureSource } from "../commands";
import { Feedback } from "../feedback";
import { withFocus } from "../focus";
import { failureText } from "../ipc";
import { useLive } from "../operation";
import type { GuidedInterview } from "../types";

interface Props {
  vaultPath: string;
  storyCount: number;
  candidateCount: number;
  activeInterview: GuidedInterview | null;
  pendingReviewCount: number;
  navigate: (view: ViewId) => void;
  onCaptureSaved: () => Promise<void> | void;
}

// The quick capture field: where the keyboard is after each save, ready for the next entry.
export const HOME_CAPTURE_TEXT = "home-capture-text";

export function HomeView(props: Props) {
  const { vaultPath, storyCount, candidateCount, activeInterview, pendingReviewCount, navigate } = props;
  const [text, setText] = useDraft("home:capture", "");
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const live = useLive();

  async function save() {
    if (text.trim() === "" || saving) return;
    setSaving(true);
    setError(null);
    setNotice(null);
    try {
      await withFocus(
        async () => {
          await createCaptureSource(vaultPath, text, "other");
          setText("");
          if (!live.current) return;
          setNotice("Saved locally as a neutral Source. Classify it later when the destination is clear.");
          void props.onCaptureSaved();
        },
        () => [HOME_CAPTURE_TEXT],
      );
    } catch (failure) {
      if (live.current) setError(failureText(failure));
    } finally {
      if (live.current) setSaving(false);
    }
  }

  const showInterview = activeInterview !== null;
  const showCandidates = candidateCount > 0;
  const showReviews = pendingReviewCount > 0;

  return (
    <div className="view-stack home-view">
      <section className="panel home-hero" aria-labelledby="home-hero-heading">
        <p className="eyebrow">Professional memory</p>
        <h2 id="home-hero-heading">What do you want to move forward?</h2>
        <p>
          Capture something while it is fresh, develop a Story, or connect an idea to the context that makes it useful.
          Tellwick stays useful without an AI provider configured.
        </p>
        <div className="button-row">
          <button type="button" className="primary" onClick={() => navigate("capture")}>
            Capture something
          </button>
          <button type="button" className="secondary" onClick={() => navigate("stories")}>
            Develop a story
          </button>
          <button type="button" className="secondary" onClick={() => navigate("topics")}>
            Explore topics
          </button>
        </div>
      </section>
      <section className="panel" aria-labelledby="quick-capture-heading">
        <p className="eyebrow">Quick capture</p>
        <h2 id="quick-capture-heading">Save first. Sort it out later.</h2>
        <textarea
          id={HOME_CAPTURE_TEXT}
          rows={4}
          aria-label="Quick capture text"
          placeholder="A result you remembered, a question, an idea, a URL, an excerpt..."
          value={text}
          readOnly={saving}
          onChange={(event) => setText(event.target.value)}
        />
        <ReadOnlyNote during={saving && "Saving"} />
        <div className="button-row">
          <button type="button" className="primary" disabled={saving || text.trim() === ""} onClick={save}>
            {saving ? "Saving..." : "Save locally"}
          </button>
          <button type="button" className="secondary" onClick={() => navigate("capture")}>
            Open full Capture
          </button>
        </div>
        <Feedback notice={notice} error={error} />
      </section>
      <section className="panel" aria-labelledby="continue-heading">
        <p className="eyebrow">Continue</p>
        <h2 id="continue-heading">Work already in motion</h2>
        <div className="continue-list">
          {showInterview ? (
            <button type="button" className="continue-card" onClick={() => navigate("stories")}>
              <strong>Continue story interview</strong>
              <span>{activeInterview.currentQuestion ?? "The interview is ready for its next step."}</span>
            </button>
          ) : null}
          {showCandidates ? (
            <button type="button" className="continue-card" onClick={() => navigate("stories")}>
              <strong>
                {candidateCount} story seed{candidateCount === 1 ? "" : "s"} from resume bootstrap
              </strong>
              <span>Optional imported career material is waiting for review.</span>
            </button>
          ) : null}
          {showReviews ? (
            <button type="button" className="continue-card" onClick={() => navigate("privacy")}>
              <strong>
                {pendingReviewCount} privacy review{pendingReviewCount === 1 ? "" : "s"}
              </strong>
              <span>Resolve private-entity ambiguity before public or provider use.</span>
            </button>
          ) : null}
          {!showInterview && !showCandidates && !showReviews ? (
            <div className="empty-state">
              <strong>No urgent follow-up</strong>
              <p>Capture something new or explore the professional memory you already have.</p>
            </div>
          ) : null}
        </div>
      </section>
      <section className="panel" aria-labelledby="explore-heading">
        <p className="eyebrow">Explore</p>
        <h2 id="explore-heading">Build connections before prose</h2>
        <div className="quick-action-grid">
          <button type="button" className="continue-card" onClick={() => navigate("topics")}>
            <strong>Topics</strong>
            <span>Connect Stories, Proof Points, Inspiration, and Target Context.</span>
          </button>
          <button type="button" className="continue-card" onClick={() => navigate("sources")}>
            <strong>Sources and context</strong>
            <span>Reopen provenance, Inspiration, and opportunity context.</span>
          </button>
          <button type="button" className="continue-card" onClick={() => navigate("stories")}>
            <strong>
              {storyCount} canonical Stor{storyCount === 1 ? "y" : "ies"}
            </strong>
            <span>Review or continue developing reusable professional memory.</span>
          </button>
        </div>
      </section>
    </div>
  );
}
