import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import * as api from "../commands";
import { InfoControl } from "../controls";
import { Feedback } from "../feedback";
import { SOURCE_TYPE_LABELS, codeLabel, importedDate, plural } from "../format";
import { failureText } from "../ipc";
import { useFocusReturn, useLive } from "../operation";
import { InspirationPanel, TargetContextPanel, lifecycleLabel } from "./RecordPanels";
import type { Inspiration, SourceSummary, TargetContext, VoiceSourceCandidate } from "../types";

const SOURCE_TYPES = Object.entries(SOURCE_TYPE_LABELS);
const ROW_HEIGHT = 68;
const OVERSCAN = 6;

interface Props {
  vaultPath: string;
  sources: SourceSummary[];
  sourceType: string;
  setSourceType: (t: string) => void;
  onImport: () => Promise<void>;
  onExtract: (sourceId: string) => Promise<void>;
}

interface RowProps<T> {
  index: number;
  setSize: number;
  item: T;
  render: (item: T) => ReactNode;
}

// A row that is still in sight after a scroll keeps its rendering: only rows coming into sight render.
const VirtualRow = memo(function VirtualRow({ index, setSize, item, render }: RowProps<unknown>) {
  return (
    <div
      role="listitem"
      aria-setsize={setSize}
      aria-posinset={index + 1}
      // Each row is a stop of its own: Tab walks the rows and their buttons, and a focused row
      // scrolls into sight, which brings the next rows into the page.
      tabIndex={0}
      className="source-row"
      style={{ top: index * ROW_HEIGHT, height: ROW_HEIGHT }}
    >
      {render(item)}
    </div>
  );
}) as <T>(props: RowProps<T>) => ReactNode;

// Only the rows in sight are in the page, in answer order; each tells its place in the whole list.
function VirtualRows<T>({ items, render, label }: { items: T[]; render: (item: T) => ReactNode; label: string }) {
  const box = useRef<HTMLDivElement>(null);
  // The first row in sight, not the raw offset: a scroll within one row changes nothing.
  const [inSight, setInSight] = useState(0);
  const [height, setHeight] = useState(480);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setHeight(el.clientHeight || 480);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const first = Math.max(0, inSight - OVERSCAN);
  const last = Math.min(items.length, inSight + Math.ceil(height / ROW_HEIGHT) + 1 + OVERSCAN);
  const shown = [];
  for (let i = first; i < last; i++) {
    shown.push(<VirtualRow key={i} index={i} setSize={items.length} item={items[i]} render={render} />);
  }
  // Arrow keys, Home and End move between rows, also to rows not in the page yet: the box
  // scrolls there first and the row takes focus once it is rendered.
  const [focusRow, setFocusRow] = useState<number | null>(null);
  useEffect(() => {
    if (focusRow === null) return;
    const row = box.current?.querySelector<HTMLElement>(`.source-row[aria-posinset="${focusRow + 1}"]`);
    if (row) {
      row.focus();
      setFocusRow(null);
    }
  });
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const el = box.current;
    if (!el || items.length === 0) return;
    const target = event.target as HTMLElement;
    const row = target.closest<HTMLElement>(".source-row");
    const at = row ? Number(row.getAttribute("aria-posinset")) - 1 : -1;
    let next: number;
    if (event.key === "ArrowDown") next = Math.min(items.length - 1, at + 1);
    else if (event.key === "ArrowUp") next = Math.max(0, at - 1);
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = items.length - 1;
    else return;
    // Arrow keys inside a control of the row keep their own meaning there.
    if (row && target !== row && (event.key === "Home" || event.key === "End")) return;
    event.preventDefault();
    const top = next * ROW_HEIGHT;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + ROW_HEIGHT > el.scrollTop + el.clientHeight) el.scrollTop = top + ROW_HEIGHT - el.clientHeight;
    setInSight(Math.floor(el.scrollTop / ROW_HEIGHT));
    setFocusRow(next);
  };
  return (
    <div
      className="source-scroll"
      ref={box}
      // Focusable itself (WebKit makes no scroll box focusable on its own), named for what it holds.
      tabIndex={0}
      role="group"
      aria-label={`${label}: ${items.length} in all. Arrow keys move between rows.`}
      onKeyDown={onKeyDown}
      onScroll={(event) => setInSight(Math.floor(event.currentTarget.scrollTop / ROW_HEIGHT))}
    >
      <div role="list" aria-label={label} className="source-rows" style={{ height: items.length * ROW_HEIGHT }}>
        {shown}
      </div>
    </div>
  );
}

interface RecordRow {
  id: string;
  title: string;
  summary: string;
  lifecycle: string;
  links: number;
}

// A panel listing one kind of record; a row opens its record.
function RecordSection(props: { id: string; heading: string; guidance: string; rows: RecordRow[]; onOpen: (id: string) => void }) {
  return (
    <section className="panel" aria-labelledby={props.id}>
      <div className="panel-heading">
        <h2 id={props.id}>{props.heading}</h2>
        <InfoControl label={`${props.heading} guidance`}>{props.guidance}</InfoControl>
      </div>
      {props.rows.length === 0 ? (
        <p className="empty-state compact">None yet.</p>
      ) : (
        <ul className="record-list">
          {props.rows.map((row) => (
            <li key={row.id}>
              <button type="button" className="record-row" data-focus-return={row.id} onClick={() => props.onOpen(row.id)}>
                <span>
                  <strong>{row.title}</strong>
                  <span>{row.summary}</span>
                </span>
                <small>
                  {row.lifecycle} · {plural(row.links, "link")}
                </small>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function SourcesView(props: Props) {
  const { vaultPath, sources } = props;
  const [inspirations, setInspirations] = useState<Inspiration[]>([]);
  const [targets, setTargets] = useState<TargetContext[]>([]);
  const [voice, setVoice] = useState<VoiceSourceCandidate[]>([]);
  // Each writing-sample row looks up its candidate: by id, not by a walk of the whole list.
  const voiceBySource = useMemo(() => new Map(voice.map((v) => [v.sourceId, v])), [voice]);
  const [openInspiration, setOpenInspiration] = useState<string | null>(null);
  const [openTarget, setOpenTarget] = useState<string | null>(null);
  const [sending, setSending] = useState<Set<string>>(new Set());
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const live = useLive();
  const returnTo = useFocusReturn();

  const load = useCallback(async () => {
    try {
      const [i, t, v] = await Promise.all([
        api.listInspirations(vaultPath),
        api.listTargetContexts(vaultPath),
        api.listVoiceSourceCandidates(vaultPath),
      ]);
      if (!live.current) return;
      setInspirations(i);
      setTargets(t);
      setVoice(v);
    } catch (failure) {
      if (live.current) setError(failureText(failure));
    }
  }, [vaultPath]);

  useEffect(() => {
    setOpenInspiration(null);
    setOpenTarget(null);
    setNotice(null);
    void load();
  }, [load]);

  async function useForVoice(sourceId: string) {
    setSending((s) => new Set(s).add(sourceId));
    setError(null);
    setNotice(null);
    try {
      await api.createVoiceEvidenceFromSource(vaultPath, sourceId);
      if (!live.current) return;
      setNotice("Voice Evidence review created. Open Voice and confirm authorship to make it eligible.");
      await load();
    } catch (failure) {
      if (live.current) setError(failureText(failure));
    } finally {
      if (live.current)
        setSending((s) => {
          const next = new Set(s);
          next.delete(sourceId);
          return next;
        });
    }
  }

  const closePanel = () => {
    const opener = openInspiration ?? openTarget;
    if (opener) returnTo(opener);
    setOpenInspiration(null);
    setOpenTarget(null);
    void load();
  };

  if (openInspiration !== null) {
    return <InspirationPanel vaultPath={vaultPath} inspirationId={openInspiration} onClose={closePanel} />;
  }
  if (openTarget !== null) {
    return <TargetContextPanel vaultPath={vaultPath} targetId={openTarget} onClose={closePanel} />;
  }

  const renderSource = (source: SourceSummary) => {
    const candidate = source.sourceType === "writing_sample" ? voiceBySource.get(source.sourceId) : undefined;
    return (
      <>
        <div className="source-row-text">
          <h3>{source.displayName}</h3>
          <span>
            {SOURCE_TYPE_LABELS[source.sourceType] ?? "Source"} · {importedDate(source.importedAt)}
          </span>
        </div>
        <div className="source-row-actions">
          {source.privacyScanStatus === "needs_review" ? <span className="pill attention">Privacy review</span> : null}
          {source.extractionStatus === "failed" ? (
            <span className="pill attention" title={source.extractionError || "The text of this file could not be read."}>
              Text not read
            </span>
          ) : null}
          {source.sourceType === "resume" && source.extractionStatus === "complete" ? (
            <button
              type="button"
              className="secondary compact"
              title="Extract resume claims into story candidates"
              aria-label={`Seed stories: ${source.displayName}`}
              onClick={() => props.onExtract(source.sourceId)}
            >
              Seed stories
            </button>
          ) : null}
          {source.sourceType === "writing_sample" ? (
            candidate?.voiceEvidenceId ? (
              <span className="pill" title="This writing sample has a Voice Evidence review">
                Voice review ✓
              </span>
            ) : candidate?.blockedReason ? (
              <span className="pill attention" title={codeLabel(candidate.blockedReason)}>
                Voice blocked
              </span>
            ) : (
              <button
                type="button"
                className="quiet compact"
                title="Create a Voice Evidence review. You will confirm authorship in Voice before it can shape generated writing."
                aria-label={`Use for voice: ${source.displayName}`}
                disabled={sending.has(source.sourceId)}
                onClick={() => useForVoice(source.sourceId)}
              >
                Use for voice
              </button>
            )
          ) : null}
        </div>
      </>
    );
  };

  return (
    <div className="view-stack sources-view">
      <section className="panel" aria-labelledby="sources-heading">
        <div className="panel-heading">
          <h2 id="sources-heading">Sources</h2>
          <InfoControl label="Source guidance">
            Source type describes what the material is. Writing Sample means your own writing that may be reviewed for
            Voice. It still requires an explicit authorship confirmation before it can influence Core Voice. Resume
            material remains source evidence until you explicitly turn claims into Story Seeds or Proof Points.
          </InfoControl>
          <div className="source-import">
            <select aria-label="Source type" value={props.sourceType} onChange={(e) => props.setSourceType(e.target.value)}>
              {SOURCE_TYPES.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
            <button type="button" className="primary" onClick={() => props.onImport()}>
              Import
            </button>
          </div>
        </div>
        {sources.length === 0 ? (
          <p className="empty-state compact">No sources yet.</p>
        ) : (
          <VirtualRows items={sources} render={renderSource} label="Sources" />
        )}
      </section>
      <RecordSection
        id="inspiration-heading"
        heading="Inspiration"
        guidance="External creative material can influence thinking but is never evidence about you and never Voice Evidence."
        rows={inspirations.map((item) => ({
          id: item.inspirationId,
          title: item.title,
          summary: item.summary || item.whyInteresting || "No summary yet.",
          lifecycle: lifecycleLabel("inspiration", item.lifecycle),
          links: item.relationships?.length ?? 0,
        }))}
        onOpen={setOpenInspiration}
      />
      <RecordSection
        id="target-context-heading"
        heading="Target Context"
        guidance="Requirements and audience signals describe the opportunity. They do not prove your standing or experience."
        rows={targets.map((item) => ({
          id: item.targetId,
          title: item.title,
          summary: item.summary || item.organizationName || "No summary yet.",
          lifecycle: lifecycleLabel("target", item.lifecycle),
          links: item.relationships?.length ?? 0,
        }))}
        onOpen={setOpenTarget}
      />
      <Feedback notice={notice} error={error} />
    </div>
  );
}
