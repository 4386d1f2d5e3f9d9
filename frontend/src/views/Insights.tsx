import { useCallback, useEffect, useRef, useState } from "react";
import { Field } from "../controls";
import * as api from "../commands";
import { dropDraft, keepDraft, readDraft, useDraft } from "../drafts";
import { InlineFeedback } from "../feedback";
import { codeLabel } from "../format";
import { failureText } from "../ipc";
import { useOperation } from "../operation";
import { METRICS, localMinute, localToUtc, metricsFromTexts, shownDateTime } from "../insights";
import type { FeedbackSnapshot, PerformanceMetrics, PostRecord } from "../types";
import "./work.css";

type MetricTexts = Record<keyof PerformanceMetrics, string>;

const ZEROS: MetricTexts = { impressions: "0", reactions: "0", comments: "0", reposts: "0", saves: "0", profileViews: "0" };

export function InsightsView({ vaultPath }: { vaultPath: string }) {
  const [snapshot, setSnapshot] = useState<FeedbackSnapshot | null>(null);
  const [approved, setApproved] = useState<PostRecord[]>([]);
  const [selectedPost, setSelectedPost] = useState("");
  const [publishedAt, setPublishedAt] = useState(() => localMinute(new Date()));
  const [url, setUrl] = useDraft("insights:url", "");
  const [selectedPublication, setSelectedPublication] = useState("");
  const [metrics, setMetricsState] = useState<MetricTexts>(ZEROS);
  const [notes, setNotesState] = useState("");
  const op = useOperation();
  const { running, notice, setNotice, error, setError } = op;
  const busy = op.busy !== null;
  const setBusy = (on: boolean) => op.setBusy(on ? "working" : null);

  // Throws nothing: a failed load shows its failure text; true when it succeeded.
  const load = useCallback(
    async (select: string | null): Promise<boolean> => {
      setError(null);
      try {
        const [snap, posts] = await Promise.all([api.getFeedbackSnapshot(vaultPath), api.listPosts(vaultPath)]);
        setSnapshot(snap);
        setApproved(posts.filter((p) => p.status === "final_approved"));
        const listed = (id: string | null) => id !== null && snap.publications.some((p) => p.publicationId === id);
        setSelectedPublication(listed(select) ? (select as string) : (snap.publications[0]?.publicationId ?? ""));
        return true;
      } catch (failure) {
        setError(failureText(failure));
        return false;
      }
    },
    [vaultPath],
  );

  useEffect(() => {
    setSnapshot(null);
    setApproved([]);
    setSelectedPost("");
    setPublishedAt(localMinute(new Date()));
    setSelectedPublication("");
    setMetricsState(ZEROS);
    setNotesState("");
    setNotice(null);
    running.current = true;
    setBusy(true);
    void load(null).finally(() => {
      running.current = false;
      setBusy(false);
    });
  }, [load]);

  const publications = snapshot?.publications ?? [];
  const recorded = new Set(publications.map((p) => p.postId));
  const unrecorded = approved.filter((p) => !recorded.has(p.postId));
  // The choice always holds an offered post: the kept one, else the first.
  const postId = unrecorded.some((p) => p.postId === selectedPost) ? selectedPost : (unrecorded[0]?.postId ?? "");
  const postRecord = unrecorded.find((p) => p.postId === postId) ?? null;
  const publication = publications.find((p) => p.publicationId === selectedPublication) ?? null;
  const latest = snapshot?.latestPerformance.find((p) => p.publicationId === selectedPublication) ?? null;
  const latestId = latest?.performanceId ?? null;

  // Typed metrics and notes of a publication are kept until they are saved.
  const perfKey = `insights:performance:${selectedPublication}`;
  const metricsNow = useRef({ metrics, notes });
  metricsNow.current = { metrics, notes };
  const keepPerformance = (next: { metrics: MetricTexts; notes: string }) => {
    if (selectedPublication !== "") keepDraft(perfKey, next);
  };
  const setMetrics = (change: (m: MetricTexts) => MetricTexts) => {
    const next = change(metricsNow.current.metrics);
    keepPerformance({ metrics: next, notes: metricsNow.current.notes });
    setMetricsState(next);
  };
  const setNotes = (next: string) => {
    keepPerformance({ metrics: metricsNow.current.metrics, notes: next });
    setNotesState(next);
  };
  useEffect(() => {
    const kept = readDraft<{ metrics: MetricTexts; notes: string }>(perfKey);
    if (kept) {
      setMetricsState(kept.metrics);
      setNotesState(kept.notes);
    } else if (latest) {
      const texts = {} as MetricTexts;
      for (const [key] of METRICS) texts[key] = String(latest.metrics[key] ?? 0);
      setMetricsState(texts);
      setNotesState(latest.notes ?? "");
    } else {
      setMetricsState(ZEROS);
      setNotesState("");
    }
    // Refilled only when the publication or its latest snapshot changes, never on a plain reload.
  }, [selectedPublication, latestId]);

  const operation = (body: () => Promise<void>) => op.run("working", body);

  const revisionId = postRecord?.finalApprovedRevisionId ?? null;
  const canRecord = !busy && postRecord !== null && !!revisionId && publishedAt !== "";

  function record() {
    if (!postRecord || !revisionId || publishedAt === "") return;
    const trimmed = url.trim();
    // An unreadable field value goes as typed; the back end answers for it.
    const when = localToUtc(publishedAt) ?? publishedAt;
    void operation(async () => {
      const answer = await api.markPostPublished(vaultPath, {
        postId: postRecord.postId,
        revisionId,
        platform: "linkedin",
        publishedAt: when,
        publicationUrl: trimmed === "" ? null : trimmed,
      });
      setUrl("");
      setPublishedAt(localMinute(new Date()));
      if (await load(answer.publicationId)) {
        setNotice(
          "Manual LinkedIn publication recorded against the exact final-approved Revision. Tellwick did not publish or schedule it.",
        );
      }
    });
  }

  function saveSnapshot() {
    if (!publication) return;
    const id = publication.publicationId;
    const sent = metricsFromTexts(metrics);
    void operation(async () => {
      await api.recordPostPerformance(vaultPath, { publicationId: id, metrics: sent, notes });
      dropDraft(`insights:performance:${id}`);
      if (await load(id)) {
        setNotice(
          "Performance snapshot saved. Insights remain descriptive until enough published Posts exist for a pattern check.",
        );
      }
    });
  }

  const measured = new Set((snapshot?.latestPerformance ?? []).map((p) => p.publicationId));
  const insights = snapshot?.insights ?? [];

  return (
    <section className="insights-workspace workspace-panel" aria-label="Insights">
      <div className="insights-intro">
        <p className="eyebrow">Feedback</p>
        <h2>Insights</h2>
        <p>
          Record the LinkedIn publication you performed manually, then attach LinkedIn-native outcomes to that exact
          approved Revision. Tellwick reports descriptive evidence and sample limits instead of turning one successful Post
          into a rule.
        </p>
      </div>
      <div className="insights-layout">
        <div className="shell-stack">
          <section className="workspace-panel" aria-labelledby="insights-record-heading">
            <p className="eyebrow">Manual publication boundary</p>
            <h3 id="insights-record-heading">Record a published Post</h3>
            {unrecorded.length === 0 ? (
              <p className="empty-state compact-empty">
                No unrecorded final-approved Posts are available. Approve a Post first, publish it manually outside
                Tellwick, then return here.
              </p>
            ) : (
              <>
                <Field className="field-label" label="Final-approved Post">
                  <select value={postId} disabled={busy} onChange={(e) => setSelectedPost(e.target.value)}>
                    {unrecorded.map((p) => (
                      <option key={p.postId} value={p.postId}>
                        {p.title}
                      </option>
                    ))}
                  </select>
                </Field>
                <Field className="field-label" label="Published at">
                  <input
                    type="datetime-local"
                    value={publishedAt}
                    disabled={busy}
                    onChange={(e) => setPublishedAt(e.target.value)}
                  />
                </Field>
                <Field className="field-label" label="LinkedIn URL (optional)">
                  <input
                    type="url"
                    value={url}
                    disabled={busy}
                    placeholder="https://www.linkedin.com/feed/update/urn:li:activity:..."
                    onChange={(e) => setUrl(e.target.value)}
                  />
                </Field>
                <p className="record-meta">This records what you already published. It does not send anything to LinkedIn.</p>
                <button type="button" className="primary-button compact" disabled={!canRecord} onClick={record}>
                  Record manual publication
                </button>
              </>
            )}
          </section>
          <section className="workspace-panel" aria-labelledby="insights-corpus-heading">
            <p className="eyebrow">Published corpus</p>
            <h3 id="insights-corpus-heading">Manual publications</h3>
            {publications.length === 0 ? (
              <div className="empty-state compact-empty">
                <h4>No published Posts recorded</h4>
                <p>Record the external publication above after you have published an approved Post.</p>
              </div>
            ) : (
              <div className="record-list">
                {publications.map((p) => (
                  <button
                    key={p.publicationId}
                    type="button"
                    className={`record-row${p.publicationId === selectedPublication ? " selected" : ""}`}
                    aria-pressed={p.publicationId === selectedPublication}
                    onClick={() => setSelectedPublication(p.publicationId)}
                  >
                    <span>
                      <strong>{p.postTitle}</strong>
                      <span className="record-meta">
                        {p.platform} · {shownDateTime(p.publishedAt)}
                      </span>
                    </span>
                    <span className="record-meta">{measured.has(p.publicationId) ? "measured" : "needs metrics"}</span>
                  </button>
                ))}
              </div>
            )}
          </section>
        </div>
        <div className="shell-stack">
          <section className="workspace-panel" aria-labelledby="insights-measure-heading">
            <p className="eyebrow">Measure</p>
            <h3 id="insights-measure-heading">{publication ? publication.postTitle : "Select a publication"}</h3>
            {publication ? (
              <>
                <p>
                  Enter the current cumulative values from LinkedIn. Saving again creates another append-only snapshot; the
                  latest one drives the current descriptive view.
                </p>
                <div className="metrics-grid">
                  {METRICS.map(([key, label]) => (
                    <Field key={key} className="metric-field" label={label}>
                      <input
                        type="number"
                        min={0}
                        step={1}
                        inputMode="numeric"
                        value={metrics[key]}
                        onChange={(e) => {
                          const value = e.target.value;
                          setMetrics((m) => ({ ...m, [key]: value }));
                        }}
                      />
                    </Field>
                  ))}
                </div>
                <Field className="field-label" label="Notes">
                  <textarea
                    value={notes}
                    placeholder="Optional context: timing, format, unusual distribution, or anything worth remembering."
                    onChange={(e) => setNotes(e.target.value)}
                  />
                </Field>
                <button type="button" className="primary-button compact" disabled={busy} onClick={saveSnapshot}>
                  Save performance snapshot
                </button>
                {latest ? <p className="record-meta">Latest snapshot: {shownDateTime(latest.recordedAt)}</p> : null}
              </>
            ) : (
              <p className="empty-state compact-empty">No publication selected.</p>
            )}
          </section>
          <section className="workspace-panel" aria-labelledby="insights-observations-heading">
            <p className="eyebrow">Learn without overfitting</p>
            <h3 id="insights-observations-heading">Current observations</h3>
            {insights.length === 0 ? (
              <p className="empty-state compact-empty">No observation is available yet.</p>
            ) : (
              <div className="insight-list">
                {insights.map((o, i) => (
                  <div key={i} className="next-step-card">
                    <strong>{codeLabel(o.kind)}</strong>
                    <p>{o.statement}</p>
                    <span className="record-meta">Measured sample: {o.sampleSize}</span>
                  </div>
                ))}
              </div>
            )}
          </section>
        </div>
      </div>
      <InlineFeedback notice={notice} error={error} />
    </section>
  );
}
