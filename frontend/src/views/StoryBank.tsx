import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import * as api from "../commands";
import { InfoControl } from "../controls";
import { InlineError, StatusText } from "../feedback";
import { codeLabel, labelOf } from "../format";
import { Icon } from "../icons";
import { failureText } from "../ipc";
import { useAnswerDraft } from "../drafts";
import { useOperation } from "../operation";
import type { CaptureSourceView, SeedDevelopment, StorySummary } from "../types";
import { AnswerControls, type AnswerAction } from "./Stories";

const PENCIL = "M5 19l4.5-1 9-9-3.5-3.5-9 9L5 19zM13.5 7l3.5 3.5M5 19l4-4";

export function SeedDevelopmentCard({ vaultPath, seedId, onClose }: { vaultPath: string; seedId: string; onClose: () => void }) {
  const [dev, setDev] = useState<SeedDevelopment | null>(null);
  const [level, setLevel] = useState("confirmed_fact");
  const [working, setWorking] = useState(true);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Answers for an earlier seed, vault or a closed card are dropped.
  const token = useRef(0);
  useEffect(() => {
    const mine = ++token.current;
    setDev(null);
    setWorking(true);
    setError(null);
    api
      .startStorySeedDevelopment(vaultPath, seedId)
      .then((d) => {
        if (token.current === mine) setDev(d);
      })
      .catch((failure) => {
        if (token.current === mine) setError(failureText(failure));
      })
      .finally(() => {
        if (token.current === mine) setWorking(false);
      });
    return () => {
      token.current++;
    };
  }, [vaultPath, seedId]);
  const id = dev?.interviewId;
  const question = dev?.currentQuestion;
  const [text, setText] = useAnswerDraft(`stories:seed:${seedId}`, id && question ? `${id}\n${question}` : null);
  useEffect(() => {
    setLevel("confirmed_fact");
  }, [id, question]);

  async function run(body: () => Promise<void>) {
    if (working) return;
    const mine = token.current;
    setWorking(true);
    setNotice(null);
    setError(null);
    try {
      await body();
    } catch (failure) {
      if (token.current === mine) setError(failureText(failure));
    } finally {
      if (token.current === mine) setWorking(false);
    }
  }
  const submit = (action: AnswerAction) => {
    if (!dev) return;
    const mine = token.current;
    const request = {
      interviewId: dev.interviewId,
      action,
      text: action === "answer" ? text : "",
      classification: action === "answer" ? level : null,
    };
    return run(async () => {
      const next = await api.submitStorySeedDevelopmentResponse(vaultPath, request);
      if (token.current !== mine) return;
      setDev(next);
      setNotice(
        next.status === "ready_for_synthesis"
          ? "Guided development pass complete. You can now create the developing Story."
          : "Saved locally. Here is the next useful question.",
      );
    });
  };
  const create = () => {
    if (!dev) return;
    const mine = token.current;
    const interviewId = dev.interviewId;
    return run(async () => {
      const answer = await api.createStoryFromSeedDevelopment(vaultPath, interviewId);
      if (token.current !== mine) return;
      setDev(answer.development);
      setNotice(
        answer.created
          ? `Developing Story created from ${answer.development.seedTitle}. It is in the Story bank.`
          : `This seed is already linked to a Story in the Story bank.`,
      );
    });
  };

  return (
    <section className="panel workspace-panel seed-development-card" aria-labelledby="seed-heading">
      <header className="seed-development-header">
        <div>
          <p className="eyebrow">Develop story</p>
          <h2 id="seed-heading">{dev ? dev.seedTitle : "Opening Story Seed..."}</h2>
          {dev ? <p>{dev.seedSummary}</p> : null}
        </div>
        <button type="button" className="quiet quiet-button compact" onClick={onClose}>
          Close
        </button>
      </header>
      {dev ? (
        <>
          <p className="seed-development-progress">
            {dev.completedFieldCount}/{dev.totalFieldCount} evidence-rich fields
          </p>
          {dev.status === "completed" ? (
            <div className="seed-development-ready">
              <strong>Developing Story created</strong>
              <p className="quiet-copy">The Story keeps explicit lineage to this Story Seed and its classified interview answers.</p>
            </div>
          ) : dev.status === "ready_for_synthesis" ? (
            <div className="seed-development-ready">
              <strong>Guided pass complete</strong>
              <p>Create a local developing Story from this seed and the attributed answers. No provider call is required.</p>
              <button type="button" className="primary primary-button" disabled={working} onClick={create}>
                Create developing story
              </button>
            </div>
          ) : (
            <div className="seed-development-question">
              <small>{dev.currentTargetField ? codeLabel(dev.currentTargetField) : "story detail"}</small>
              <h3>{dev.currentQuestion}</h3>
              <textarea
                rows={5}
                aria-label="Story development answer"
                placeholder="Answer naturally. Preserve uncertainty rather than polishing over it."
                value={text}
                readOnly={working}
                onChange={(e) => setText(e.target.value)}
              />
              <AnswerControls
                controlsClass="seed-development-controls"
                actionsClass="seed-development-actions"
                level={level}
                setLevel={setLevel}
                working={working}
                canAnswer={text.trim() !== ""}
                onAction={submit}
              />
            </div>
          )}
        </>
      ) : null}
      <p className="seed-development-boundary quiet-copy">
        This direct Story Seed workflow stays local. The legacy manual-AI export is not reused until its privacy preflight is
        generalized for canonical seed/story targets.
      </p>
      <div className="capture-status" role="status" aria-live="polite">
        {working && dev ? <span>Saving...</span> : null}
        <StatusText text={notice} className="capture-notice inline-notice" />
        <StatusText text={error} className="capture-error inline-error" />
      </div>
    </section>
  );
}

const isSeed = (c: CaptureSourceView) => c.classifications.some((k) => k.role === "story_seed" || k.role === "proof_point");

export function StoryBank(props: {
  vaultPath: string;
  stories: StorySummary[];
  onStoryStatus: (storyId: string, status: string) => Promise<void>;
  // Shown instead of the bank when the bank has nothing, once its captures are read.
  whenEmpty?: ReactNode;
}) {
  const { vaultPath } = props;
  const [captures, setCaptures] = useState<CaptureSourceView[]>([]);
  const [read, setRead] = useState(false);
  const [stories, setStories] = useState<StorySummary[]>(props.stories);
  const [openSeed, setOpenSeed] = useState<string | null>(null);
  // The running operation's label is the id of the capture being developed.
  const { live, busy: developing, error, setError, run } = useOperation();
  useEffect(() => setStories(props.stories), [props.stories]);

  const reload = useCallback(async () => {
    try {
      const [c, s] = await Promise.all([api.listCaptures(vaultPath, 250), api.listStories(vaultPath)]);
      if (!live.current) return;
      setCaptures(c);
      setStories(s as unknown as StorySummary[]);
      setRead(true);
    } catch (failure) {
      if (live.current) setError(failureText(failure));
    }
  }, [vaultPath]);
  useEffect(() => {
    setOpenSeed(null);
    void reload();
  }, [reload]);

  const develop = (capture: CaptureSourceView) =>
    run(capture.sourceId, async () => {
      let seedId = capture.classifications.find((k) => k.role === "story_seed")?.targetId;
      if (!seedId) seedId = (await api.classifyCaptureSource(vaultPath, capture.sourceId, "story_seed")).targetId;
      await reload();
      if (live.current) setOpenSeed(seedId);
    });

  async function status(storyId: string, next: string) {
    try {
      await props.onStoryStatus(storyId, next);
    } catch {
      return; // the shell shows the failure
    }
    await reload();
  }

  if (openSeed !== null) {
    return (
      <SeedDevelopmentCard
        vaultPath={vaultPath}
        seedId={openSeed}
        onClose={() => {
          setOpenSeed(null);
          void reload();
        }}
      />
    );
  }
  const seeds = captures.filter(isSeed);
  if (seeds.length === 0 && stories.length === 0 && error === null) return read ? (props.whenEmpty ?? null) : null;
  return (
    <section className="panel workspace-panel story-bank-panel" aria-labelledby="story-bank-heading">
      <div className="panel-heading compact-section-heading">
        <h2 id="story-bank-heading">Stories</h2>
        <InfoControl label="Story Seed and Proof Point guidance">
          Story Seed means there is a situation, decision, challenge, or result worth unpacking into a reusable story. Proof
          Point means there is a concrete fact, metric, scale, or outcome worth citing. A strong resume bullet is often both.
          Proof-only items remain reusable evidence; use the develop action when there is a story behind one.
        </InfoControl>
      </div>
      {seeds.length > 0 ? (
        <div className="story-seed-section">
          <h3 className="compact-subheading">
            Memory seeds <span className="status-pill pill">{seeds.length}</span>
          </h3>
          <ul className="story-seed-list record-list">
            {seeds.map((c) => {
              const seed = c.classifications.some((k) => k.role === "story_seed");
              const proof = c.classifications.some((k) => k.role === "proof_point");
              return (
                <li key={c.sourceId} className="story-seed-row topic-link-row">
                  <span className="story-seed-copy">
                    <strong>{c.displayName}</strong>
                    <small>
                      {seed ? "Story seed" : ""}
                      {seed && proof ? " · " : ""}
                      {proof ? "Proof point" : ""}
                    </small>
                  </span>
                  <button
                    type="button"
                    className="shell-icon-button icon-button primary-icon"
                    aria-label={`Develop ${c.displayName}`}
                    title={seed ? "Develop story" : "Develop as story; also marks this as a Story Seed"}
                    disabled={developing === c.sourceId}
                    onClick={() => develop(c)}
                  >
                    <Icon path={PENCIL} />
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
      ) : null}
      {stories.length > 0 ? (
        <div className="story-bank-section">
          <h3 className="compact-subheading">
            Developed <span className="status-pill pill">{stories.length}</span>
          </h3>
          <div className="story-bank-list">
            {stories.map((s) => {
              const role = [s.organizationName, s.roleTitle].filter((x) => x).join(" | ") || labelOf(s.storyType);
              return (
                <article key={s.storyId} className={`story-card ${s.status}`}>
                  <div className="story-card-heading">
                    <h4>{s.title}</h4>
                    <span className="story-role">{role}</span>
                  </div>
                  <div className="story-card-badges">
                    {(s.metrics ?? []).slice(0, 3).map((m, i) => (
                      <span key={i} className="status-pill pill">
                        {m}
                      </span>
                    ))}
                    <span className="status-pill pill">{labelOf(s.status)}</span>
                  </div>
                  {s.summary ? <p className="story-summary">{s.summary}</p> : null}
                  <div className="story-card-footer story-actions button-row">
                    {s.status === "draft" || s.status === "interviewing" ? (
                      <button type="button" className="secondary secondary-button compact" aria-label={`Send to review: ${s.title}`} onClick={() => status(s.storyId, "ready_for_review")}>
                        Send to review
                      </button>
                    ) : null}
                    {s.status === "ready_for_review" ? (
                      <button type="button" className="secondary secondary-button compact" aria-label={`Validate: ${s.title}`} onClick={() => status(s.storyId, "validated")}>
                        Validate
                      </button>
                    ) : null}
                    {s.status === "validated" ? (
                      <button type="button" className="secondary secondary-button compact" aria-label={`Finalize: ${s.title}`} onClick={() => status(s.storyId, "finalized")}>
                        Finalize
                      </button>
                    ) : null}
                    {s.status !== "archived" ? (
                      <button type="button" className="quiet text-button compact" aria-label={`Archive: ${s.title}`} onClick={() => status(s.storyId, "archived")}>
                        Archive
                      </button>
                    ) : null}
                  </div>
                </article>
              );
            })}
          </div>
        </div>
      ) : null}
      <InlineError error={error} />
    </section>
  );
}
