import { memo, useEffect, useState } from "react";
import { Field, ReadOnlyNote } from "../controls";
import { useAnswerDraft } from "../drafts";
import { answersHeldLine, claimCountLine, codeLabel, neededLine, plural } from "../format";

export interface CandidateCard {
  candidateId: string;
  claim: string;
  status: string;
  surroundingHeading?: string | null;
  metrics?: string[];
  missingFields?: string[];
}

export interface InterviewSummary {
  interviewId: string;
  candidateClaim: string;
  status: string;
  currentQuestion?: string | null;
  currentTargetField?: string | null;
  completedFieldCount: number;
  totalFieldCount: number;
}

const EVIDENCE_LEVELS: [string, string][] = [
  ["confirmed_fact", "Confirmed fact"],
  ["user_estimate", "Reasonable estimate"],
  ["uncertain", "Uncertain memory"],
  ["not_applicable", "Not applicable"],
];

// The answer field of the open question: where focus goes when an interview opens or moves on.
export const INTERVIEW_ANSWER = "interview-answer";

export type AnswerAction = "answer" | "do_not_remember" | "skip";

// The evidence level and the three ways to answer an interview question.
export function AnswerControls(props: {
  controlsClass: string;
  actionsClass: string;
  level: string;
  setLevel: (level: string) => void;
  working: boolean;
  canAnswer: boolean;
  onAction: (action: AnswerAction) => void;
}) {
  const { working } = props;
  return (
    <div className={props.controlsClass}>
      <Field label="Evidence level">
        <select value={props.level} onChange={(e) => props.setLevel(e.target.value)}>
          {EVIDENCE_LEVELS.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
      </Field>
      <div className={`${props.actionsClass} button-row`}>
        <button type="button" className="primary primary-button" disabled={working || !props.canAnswer} onClick={() => props.onAction("answer")}>
          Save and continue
        </button>
        <button type="button" className="secondary secondary-button" disabled={working} onClick={() => props.onAction("do_not_remember")}>
          I do not remember
        </button>
        <button type="button" className="quiet text-button" disabled={working} onClick={() => props.onAction("skip")}>
          Skip for now
        </button>
      </div>
    </div>
  );
}

const TARGETS: [string, string][] = [
  ["gemini", "Gemini"],
  ["chatgpt", "ChatGPT"],
  ["claude", "Claude"],
  ["generic", "Generic package"],
];

// Cards are laid out and painted a group at a time: a group off screen is skipped whole, and
// the browser watches a few dozen groups instead of every card.
const GROUP_SIZE = 40;
// Cards shown before the list folds.
export const CANDIDATES_SHOWN = 5;
// A card's usual height and the gap after it, the estimate for a group not yet shown.
const CARD_REM = 9.7;

function groups(candidates: CandidateCard[]): { first: number; cards: CandidateCard[] }[] {
  const out: { first: number; cards: CandidateCard[] }[] = [];
  for (let first = 0; first < candidates.length; first += GROUP_SIZE) {
    out.push({ first, cards: candidates.slice(first, first + GROUP_SIZE) });
  }
  return out;
}

export const CandidateList = memo(function CandidateList(props: {
  candidates: CandidateCard[];
  onStart: (candidateId: string) => Promise<void>;
  onStatus: (candidateId: string, status: string) => Promise<void>;
}) {
  const { candidates } = props;
  // A long list folds after its first cards, so what follows it (the story bank) stays in reach.
  const [all, setAll] = useState(false);
  if (candidates.length === 0) return null;
  const shown = all ? candidates : candidates.slice(0, CANDIDATES_SHOWN);
  // Failures are shown by the shell; the buttons only start the action.
  const quiet = (p: Promise<void>) => void p.catch(() => undefined);
  return (
    <section className="panel workspace-panel candidate-panel" aria-labelledby="candidates-heading">
      <div className="panel-heading-row">
        <p className="eyebrow">Story bank</p>
        <h2 id="candidates-heading">Story candidates</h2>
        <p className="review-progress">{claimCountLine(candidates.length)}</p>
      </div>
      <div className="candidate-list">
        {groups(shown).map((group) => (
          <div
            key={group.first}
            className="candidate-group"
            style={{ containIntrinsicHeight: `auto ${group.cards.length * CARD_REM}rem` }}
          >
            {group.cards.map((c) => {
              const missing = c.missingFields ?? [];
              const needs = neededLine(missing);
              return (
                <article key={c.candidateId} className={`story-candidate ${c.status}`}>
                  <div className="candidate-copy">
                    {c.surroundingHeading ? <small className="candidate-context">{c.surroundingHeading}</small> : null}
                    <h3>{c.claim}</h3>
                    <div className="candidate-signals">
                      {(c.metrics ?? []).map((m, i) => (
                        <span key={i} className="status-pill pill">
                          Metric: {m}
                        </span>
                      ))}
                      <span className="status-pill pill">{plural(missing.length, "gap")}</span>
                    </div>
                    {needs ? <p className="candidate-gaps">{needs}</p> : null}
                  </div>
                  <div className="candidate-actions button-row" role="group" aria-label={`Actions for ${c.claim}`}>
                    <button
                      type="button"
                      className="primary primary-button compact"
                      aria-label={`${c.status === "ready_to_interview" ? "Start interview" : "Interview"}: ${c.claim}`}
                      disabled={c.status === "interviewing"}
                      onClick={() => quiet(props.onStart(c.candidateId))}
                    >
                      {c.status === "ready_to_interview" ? "Start interview" : "Interview"}
                    </button>
                    <button
                      type="button"
                      className="secondary secondary-button compact"
                      aria-label={`Later: ${c.claim}`}
                      disabled={c.status === "saved_for_later"}
                      onClick={() => quiet(props.onStatus(c.candidateId, "saved_for_later"))}
                    >
                      Later
                    </button>
                    <button
                      type="button"
                      className="quiet text-button compact"
                      aria-label={`Ignore: ${c.claim}`}
                      disabled={c.status === "ignored"}
                      onClick={() => quiet(props.onStatus(c.candidateId, "ignored"))}
                    >
                      Ignore
                    </button>
                  </div>
                </article>
              );
            })}
          </div>
        ))}
      </div>
      {candidates.length > CANDIDATES_SHOWN ? (
        <button type="button" className="secondary secondary-button compact candidate-more" aria-expanded={all} onClick={() => setAll((v) => !v)}>
          {all ? `Show the first ${CANDIDATES_SHOWN} only` : `Show all ${candidates.length} candidates`}
        </button>
      ) : null}
    </section>
  );
});

export function InterviewPanel(props: {
  interview: InterviewSummary | null;
  onSubmit: (interviewId: string, action: string, text: string, classification: string | null) => Promise<void>;
  onExport: (interviewId: string, target: string) => Promise<void>;
  onImport: (interviewId: string) => Promise<void>;
}) {
  const { interview } = props;
  const [level, setLevel] = useState("confirmed_fact");
  const [target, setTarget] = useState("gemini");
  const [working, setWorking] = useState(false);
  const id = interview?.interviewId;
  const question = interview?.currentQuestion;
  // The answer is kept with its question: it is there again after a view switch, and a new
  // interview or question starts with an empty answer.
  const [answer, setAnswer] = useAnswerDraft("stories:interview", id && question ? `${id}\n${question}` : null);
  useEffect(() => {
    setLevel("confirmed_fact");
  }, [id, question]);
  if (!interview) return null;

  const work = async (body: () => Promise<void>) => {
    if (working) return;
    setWorking(true);
    try {
      await body();
    } catch {
      // the shell shows the failure; the answer stays as typed
    } finally {
      setWorking(false);
    }
  };
  const done = interview.status === "ready_for_synthesis" || interview.status === "completed";
  return (
    <section className="panel workspace-panel interview-panel" aria-labelledby="interview-heading">
      <header className="interview-header">
        <div>
          <p className="eyebrow">Guided interview</p>
          <h2 id="interview-heading">{done ? "Interview pass complete" : "Fill in the story behind the bullet"}</h2>
        </div>
        <span className="interview-progress-pill pill">
          {interview.completedFieldCount}/{interview.totalFieldCount} complete
        </span>
      </header>
      <div className="interview-claim">
        <span>Resume claim</span>
        <strong>{interview.candidateClaim}</strong>
      </div>
      {done ? (
        <div className="interview-complete">
          <h3>{interview.status === "completed" ? "Story imported" : "Ready for synthesis"}</h3>
          <p className="interview-answers-held">
            {answersHeldLine(interview.completedFieldCount, interview.totalFieldCount)}
          </p>
          <p>
            Tellwick keeps partial answers and remembered gaps labeled. Export a structured AI workspace, then import the
            JSON response after the model completes the synthesis.
          </p>
          <div className="manual-workspace-controls button-row">
            <Field label="AI workspace">
              <select value={target} onChange={(e) => setTarget(e.target.value)}>
                {TARGETS.map(([v, l]) => (
                  <option key={v} value={v}>
                    {l}
                  </option>
                ))}
              </select>
            </Field>
            <button
              type="button"
              className="primary primary-button"
              disabled={working}
              onClick={() => work(() => props.onExport(interview.interviewId, target))}
            >
              Export workspace
            </button>
            <button
              type="button"
              className="secondary secondary-button"
              disabled={working}
              onClick={() => work(() => props.onImport(interview.interviewId))}
            >
              Import story JSON
            </button>
          </div>
          <p className="quiet-copy">
            Imported responses are schema-validated, linked to the employment role, scanned for private entities, and
            saved as paired Markdown and JSON story records.
          </p>
        </div>
      ) : (
        <div className="interview-question-layout">
          <div className="interview-question">
            <small className="interview-field">
              {interview.currentTargetField ? codeLabel(interview.currentTargetField) : "story detail"}
            </small>
            <h3>{interview.currentQuestion}</h3>
          </div>
          <Field className="field interview-answer" label="Your answer">
            <textarea
              id={INTERVIEW_ANSWER}
              rows={6}
              placeholder="Answer naturally. Rough facts beat polished fog."
              value={answer}
              readOnly={working}
              onChange={(e) => setAnswer(e.target.value)}
            />
            <ReadOnlyNote during={working} />
          </Field>
          <AnswerControls
            controlsClass="interview-answer-controls"
            actionsClass="interview-actions"
            level={level}
            setLevel={setLevel}
            working={working}
            canAnswer={answer.trim() !== ""}
            onAction={(action) =>
              work(() =>
                action === "answer"
                  ? props.onSubmit(interview.interviewId, "answer", answer, level)
                  : props.onSubmit(interview.interviewId, action, "", null),
              )
            }
          />
        </div>
      )}
    </section>
  );
}
