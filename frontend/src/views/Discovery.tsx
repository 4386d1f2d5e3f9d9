// The discovery panel inside Topics: scan the public sources, list the stored opportunities as
// cards, and act on one card at a time. Every text from a feed is rendered as text.
import {
  createContext,
  memo,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ComponentProps,
} from "react";
import * as api from "../commands";
import { Disclosure, Field } from "../controls";
import { useDraft } from "../drafts";
import {
  FRESHNESS,
  LIST_LIMIT,
  REASONS,
  VERDICTS,
  canDevelop,
  developRequest,
  feedbackRequest,
  keepUnchanged,
  matchLine,
  scanNotice,
  scanRequest,
  sourceCount,
  shownDates,
  sourceParts,
  statusLabel,
  toggleReason,
  type Freshness,
  type Opportunity,
  type Verdict,
} from "../discovery";
import { InlineError } from "../feedback";
import { failureText } from "../ipc";
import { useOperation } from "../operation";
import "./discovery.css";

const SAVED_NOTICE = "Saved as external Inspiration. It remains context, not evidence about you.";
const DEVELOPED_NOTICE = "Topic created with external Inspiration and matched standing kept as separate provenance.";
const FEEDBACK_NOTICE = "Feedback saved for future discovery runs. It does not modify Voice or silently create a permanent rule.";
const BLANK_DEVELOP = "Add both a Topic title and your own summary before developing this opportunity.";

interface CardActions {
  save: (id: string) => void;
  dismiss: (id: string) => void;
  develop: (id: string, title: string, summary: string) => void;
  feedback: (request: ReturnType<typeof feedbackRequest>, saved: () => void) => void;
  openSource: (id: string, url: string) => void;
  openTopic: (topicId: string) => void;
}

// Busy state reaches the cards' control groups through context, so starting or ending an
// operation re-renders a few fieldsets instead of every card, and a reload after an operation
// renders only the cards whose opportunity changed.
const BusyContext = createContext(false);

function BusyGroup(props: ComponentProps<"fieldset">) {
  return <fieldset {...props} disabled={useContext(BusyContext)} />;
}

const MatchRow = ({ label, matches }: { label: string; matches: Opportunity["themeMatches"] }) => (
  <p className="discovery-match-row">
    <strong>{label}</strong> <span>{matchLine(matches)}</span>
  </p>
);

const OpportunityCard = memo(function OpportunityCard({
  opportunity: o,
  actions,
}: {
  opportunity: Opportunity;
  actions: CardActions;
}) {
  const [title, setTitle] = useDraft(`topics:discovery:${o.opportunityId}:title`, o.title);
  const [summary, setSummary] = useDraft(`topics:discovery:${o.opportunityId}:summary`, "");
  // An editor left with text in it is open again.
  const [editorOpen, setEditorOpen] = useState(() => title !== o.title || summary !== "");
  const [verdict, setVerdict] = useState<Verdict>("good_candidate");
  const [reasons, setReasons] = useState<string[]>([]);
  const [note, setNote] = useDraft(`topics:discovery:${o.opportunityId}:note`, "");
  const id = o.opportunityId;
  const dismissed = o.status === "dismissed";
  const topicId = o.topicId ?? null;
  const sources = o.sources ?? [];
  const concerns = o.concerns ?? [];
  const slug = id.replace(/[^A-Za-z0-9_-]/g, "_");
  // Once the Topic exists, what was typed for it is saved.
  useEffect(() => {
    if (topicId === null) return;
    setTitle(o.title);
    setSummary("");
  }, [topicId]);

  return (
    <article className={dismissed ? "discovery-card dismissed" : "discovery-card"} aria-label={o.title}>
      <div className="discovery-card-heading">
        <span className="discovery-status-pill">{statusLabel(o.status)}</span>
        <h4>{o.title}</h4>
        <span className="discovery-source-count">{sourceCount(sources.length)}</span>
      </div>
      {o.summary ? <p>{o.summary}</p> : null}
      <div className="discovery-explanation-grid">
        <div className="discovery-explanation">
          <strong>Why now</strong>
          <p>{shownDates(o.whyNow)}</p>
        </div>
        <div className="discovery-explanation">
          <strong>Possible angle</strong>
          <p>{o.possibleAngle}</p>
        </div>
      </div>
      <MatchRow label="Themes" matches={o.themeMatches} />
      <MatchRow label="Standing" matches={o.standingMatches} />
      <MatchRow label="Audience" matches={o.audienceMatches} />
      {o.feedbackAdjustment ? (
        <p className="discovery-learning-note">
          <strong>Prior feedback:</strong> {o.feedbackAdjustment}
        </p>
      ) : null}
      {concerns.length > 0 ? (
        <div className="discovery-concerns">
          <strong>Watch-outs</strong>
          <ul>
            {concerns.map((c, i) => (
              <li key={i}>{c}</li>
            ))}
          </ul>
        </div>
      ) : null}
      <BusyGroup className="discovery-sources">
        {sources.map((s, i) => {
          const parts = sourceParts(s);
          return (
            <button
              key={i}
              type="button"
              className="discovery-source-button"
              title={s.url}
              onClick={() => actions.openSource(id, s.url)}
            >
              <strong>{parts.domain}</strong> <span>{parts.title}</span>
              {parts.age !== null ? <small> {parts.age}</small> : null}
            </button>
          );
        })}
      </BusyGroup>
      {dismissed ? null : (
        <BusyGroup className="discovery-actions" aria-label={`Actions for ${o.title}`}>
          <button
            type="button"
            className="secondary"
            aria-label={`${o.inspirationId ? "Inspiration saved" : "Save as Inspiration"}: ${o.title}`}
            disabled={!!o.inspirationId}
            onClick={() => actions.save(id)}
          >
            {o.inspirationId ? "Inspiration saved" : "Save as Inspiration"}
          </button>
          {topicId !== null ? (
            <button type="button" aria-label={`Open Topic: ${o.title}`} onClick={() => actions.openTopic(topicId)}>
              Open Topic
            </button>
          ) : (
            <button type="button" aria-label={`Develop Topic: ${o.title}`} aria-expanded={editorOpen} onClick={() => setEditorOpen((v) => !v)}>
              Develop Topic
            </button>
          )}
          <button type="button" className="secondary" aria-label={`Dismiss: ${o.title}`} onClick={() => actions.dismiss(id)}>
            Dismiss
          </button>
        </BusyGroup>
      )}
      {editorOpen && topicId === null && !dismissed ? (
        <div className="discovery-develop-editor">
          <strong>Confirm your author intent</strong>
          <p>
            The external headline is only a candidate. Review the title and write the point you actually want to make.
            This explicit confirmation is what turns discovery into Topic author intent.
          </p>
          <Field label="Topic title">
            <input value={title} onChange={(e) => setTitle(e.target.value)} />
          </Field>
          <Field label="Your summary / point of view">
            <textarea rows={4} placeholder={o.possibleAngle} value={summary} onChange={(e) => setSummary(e.target.value)} />
          </Field>
          <BusyGroup className="discovery-actions">
            <button
              type="button"
              aria-label={`Create Topic: ${o.title}`}
              disabled={!canDevelop(title, summary)}
              onClick={() => actions.develop(id, title, summary)}
            >
              Create Topic
            </button>
            <button type="button" className="secondary" aria-label={`Cancel: ${o.title}`} onClick={() => setEditorOpen(false)}>
              Cancel
            </button>
          </BusyGroup>
        </div>
      ) : null}
      <Disclosure
        className="discovery-feedback"
        title="Tell Tellwick why this is or is not a good candidate"
        name={`Tell Tellwick why this is or is not a good candidate: ${o.title}`}
      >
        {() => (
        <BusyGroup className="discovery-feedback-body">
          <Field label="Verdict">
            <select value={verdict} onChange={(e) => setVerdict(e.target.value as Verdict)}>
              {VERDICTS.map(([code, label]) => (
                <option key={code} value={code}>
                  {label}
                </option>
              ))}
            </select>
          </Field>
          <div className="discovery-reasons" role="group" aria-label="Feedback reasons">
            {REASONS.map(([code, label]) => (
              <label key={code}>
                <input
                  type="checkbox"
                  checked={reasons.includes(code)}
                  onChange={(e) => {
                    const ticked = e.target.checked;
                    setReasons((r) => toggleReason(r, code, ticked));
                  }}
                />{" "}
                {label}
              </label>
            ))}
          </div>
          <label className="field" htmlFor={`discovery-note-${slug}`}>
            <span>
              Why? <small className="optional-label">Optional</small>
            </span>
          </label>
          <textarea
            id={`discovery-note-${slug}`}
            rows={3}
            placeholder="For example: Relevant, but I only want AI news when I have a concrete lesson from building with it."
            value={note}
            onChange={(e) => setNote(e.target.value)}
          />
          <button
            type="button"
            aria-label={`Save feedback: ${o.title}`}
            onClick={() =>
              actions.feedback(feedbackRequest(id, verdict, reasons, note), () => {
                setNote("");
                setReasons([]);
              })
            }
          >
            Save feedback
          </button>
          <p className="discovery-privacy-note">
            Raw feedback is retained locally alongside normalized discovery signals. It trains discovery qualification
            only, never canonical Voice.
          </p>
        </BusyGroup>
        )}
      </Disclosure>
    </article>
  );
});

export function DiscoveryPanel({ vaultPath, onTopic }: { vaultPath: string; onTopic: (topicId: string) => void }) {
  const [focus, setFocus] = useDraft("topics:discovery-focus", "");
  const [freshness, setFreshness] = useState<Freshness>("week");
  const [opportunities, setOpportunities] = useState<Opportunity[]>([]);
  // The reloaded list paints before the controls of every card come back.
  const { live, running, busy, notice, setNotice, error, setError, run: operation } = useOperation({
    clearAfterPaint: true,
  });
  const loads = useRef(0);
  const vaultRef = useRef(vaultPath);
  vaultRef.current = vaultPath;
  const onTopicRef = useRef(onTopic);
  onTopicRef.current = onTopic;

  // Only the newest load may replace the list; a failed one leaves the previous list.
  const load = useCallback(
    async (vault: string) => {
      const mine = ++loads.current;
      try {
        const list = await api.listDiscoveryOpportunities(vault, LIST_LIMIT);
        if (live.current && mine === loads.current) setOpportunities((prev) => keepUnchanged(prev, list));
      } catch (failure) {
        if (live.current && mine === loads.current) setError(failureText(failure));
      }
    },
    [live, setError],
  );

  useEffect(() => {
    void load(vaultPath);
  }, [vaultPath, load]);

  // One operation at a time, on the vault shown when it starts.
  const run = useCallback(
    (label: string, clearNotice: boolean, body: (vault: string) => Promise<void>) =>
      operation(label, () => body(vaultRef.current), clearNotice),
    [operation],
  );

  const actions = useMemo<CardActions>(
    () => ({
      save: (id) =>
        void run("Saving Inspiration", false, async (vault) => {
          await api.saveDiscoveryInspiration(vault, id);
          if (!live.current) return;
          await load(vault);
          if (live.current) setNotice(SAVED_NOTICE);
        }),
      dismiss: (id) =>
        void run("Dismissing opportunity", false, async (vault) => {
          await api.dismissDiscoveryOpportunity(vault, id);
          if (live.current) await load(vault);
        }),
      develop: (id, title, summary) => {
        if (running.current) return;
        if (!canDevelop(title, summary)) {
          setError(BLANK_DEVELOP);
          return;
        }
        void run("Creating Topic from reviewed discovery opportunity", false, async (vault) => {
          const answer = await api.developDiscoveryTopic(vault, developRequest(id, title, summary));
          if (!live.current) return;
          setNotice(DEVELOPED_NOTICE);
          onTopicRef.current(answer.topicId);
        });
      },
      feedback: (request, saved) =>
        void run("Saving discovery feedback", false, async (vault) => {
          await api.recordDiscoveryFeedback(vault, request);
          if (!live.current) return;
          saved();
          setNotice(FEEDBACK_NOTICE);
          await load(vault);
        }),
      openSource: (id, url) => {
        setError(null);
        api.openDiscoverySource(vaultRef.current, id, url).catch((failure) => {
          if (live.current) setError(failureText(failure));
        });
      },
      openTopic: (topicId) => onTopicRef.current(topicId),
    }),
    [run, load, live, running, setError, setNotice],
  );

  const scan = () =>
    void run("Scanning current public sources", true, async (vault) => {
      const answer = await api.scanDiscovery(vault, scanRequest(focus, freshness));
      if (!live.current) return;
      await load(vault);
      if (live.current) setNotice(scanNotice(answer));
    });

  const isBusy = busy !== null;
  return (
    <section className="discovery-panel" aria-labelledby="discovery-heading">
      <div className="discovery-heading">
        <div>
          <p className="eyebrow">External awareness</p>
          <h3 id="discovery-heading">Find timely topics</h3>
        </div>
        <span className="discovery-boundary">Opportunity finder, not a news feed</span>
      </div>
      <p className="discovery-intro">
        Leave Focus blank to explore a bounded set of current professional discussions, or add a Focus to explore around a
        subject you already have in mind. Tellwick then qualifies results against your Themes, standing, Target Context,
        recent Topics, and prior discovery feedback.
      </p>
      <div className="discovery-scan-row">
        <Field label="Focus (optional)">
          <input
            value={focus}
            disabled={isBusy}
            placeholder="Leave blank to explore for me."
            onChange={(e) => setFocus(e.target.value)}
          />
        </Field>
        <Field label="Freshness">
          <select value={freshness} disabled={isBusy} onChange={(e) => setFreshness(e.target.value as Freshness)}>
            {FRESHNESS.map(([code, label]) => (
              <option key={code} value={code}>
                {label}
              </option>
            ))}
          </select>
        </Field>
        <button type="button" disabled={isBusy} onClick={scan}>
          Scan now
        </button>
      </div>
      <p className="discovery-privacy-note">
        Discovery reads a small set of free public sources, including Hacker News, TechCrunch, BBC Business, BLS, and
        Federal Reserve feeds. Focus is applied locally after retrieval, so Tellwick does not send your Focus, Story, Proof
        Point, or private entity text to those sources.
      </p>
      {busy ? (
        <p className="discovery-status" role="status">
          {busy}
        </p>
      ) : null}
      {notice ? (
        <p className="discovery-notice" role="status" aria-live="polite">
          {notice}
        </p>
      ) : null}
      <InlineError error={error} />
      {opportunities.length === 0 ? (
        <p className="compact-empty-state">
          No discovery opportunities yet. Scan with Focus blank for ideas, or add a Focus to explore around a subject you
          already have in mind.
        </p>
      ) : (
        <BusyContext.Provider value={isBusy}>
          <div className="discovery-list">
            {opportunities.map((o) => (
              <OpportunityCard key={o.opportunityId} opportunity={o} actions={actions} />
            ))}
          </div>
        </BusyContext.Provider>
      )}
    </section>
  );
}
