import { useCallback, useEffect, useState } from "react";
import * as api from "../commands";
import { useDraft } from "../drafts";
import { InfoControl, CrossIcon, ReadOnlyNote } from "../controls";
import { failureText } from "../ipc";
import { StatusText } from "../feedback";
import { useOperation } from "../operation";
import type { CaptureSourceView } from "../types";
import { InspirationPanel, TargetContextPanel } from "./RecordPanels";
import { TopicPanel } from "./Topics";
import { SeedDevelopmentCard } from "./StoryBank";

export const CAPTURE_TYPES: [string, string][] = [
  ["other", "Note / pasted text"],
  ["resume", "Resume bullet"],
  ["job_description", "Job description"],
  ["writing_sample", "Writing sample"],
];
export const CAPTURE_ROLES: [string, string][] = [
  ["story_seed", "Story seed"],
  ["proof_point", "Proof point"],
  ["topic_candidate", "Topic idea"],
  ["inspiration", "Inspiration"],
  ["target_context", "Target context"],
];
const typeLabel = (t: string) => CAPTURE_TYPES.find(([v]) => v === t)?.[1] ?? t;
const roleLabel = (r: string) => CAPTURE_ROLES.find(([v]) => v === r)?.[1] ?? r;
const roleLower = (r: string) => {
  const found = CAPTURE_ROLES.find(([v]) => v === r);
  return found ? found[1].toLowerCase() : r;
};

// The record panel each role opens; proof points have none.
const PANEL_OF: Record<string, { button: string; title: string }> = {
  story_seed: { button: "Develop story", title: "Story seed development" },
  topic_candidate: { button: "Open topic", title: "Topic" },
  inspiration: { button: "Open inspiration", title: "Inspiration" },
  target_context: { button: "Open target context", title: "Target Context" },
};

function TypeChoice(props: { value: string; label: string; title: string; disabled?: boolean; onChange: (v: string) => void }) {
  const known = CAPTURE_TYPES.some(([v]) => v === props.value);
  return (
    <select
      aria-label={props.label}
      title={props.title}
      value={props.value}
      disabled={props.disabled}
      onChange={(event) => props.onChange(event.target.value)}
    >
      {known ? null : <option value={props.value}>{props.value}</option>}
      {CAPTURE_TYPES.map(([value, label]) => (
        <option key={value} value={value}>
          {label}
        </option>
      ))}
    </select>
  );
}

// The capture field: where the keyboard is after each save, ready for the next entry.
export const CAPTURE_TEXT = "capture-text";

export function CaptureView({ vaultPath, onPostGenerated }: { vaultPath: string; onPostGenerated: (postId: string) => void }) {
  const [text, setText] = useDraft("capture:text", "");
  const [type, setType] = useState("other");
  const [current, setCurrent] = useState<CaptureSourceView | null>(null);
  const [recent, setRecent] = useState<CaptureSourceView[]>([]);
  const { live, busy, notice, setNotice, error, setError, run: operation } = useOperation();
  const [panel, setPanel] = useState<{ role: string; targetId: string } | null>(null);

  const reloadRecent = useCallback(async () => {
    try {
      const list = await api.listCaptures(vaultPath, 12);
      if (live.current) setRecent(list);
    } catch (failure) {
      if (live.current) setError(failureText(failure));
    }
  }, [vaultPath]);

  useEffect(() => {
    setCurrent(null);
    setNotice(null);
    setError(null);
    setPanel(null);
    void reloadRecent();
  }, [reloadRecent]);

  const save = () => {
    if (text.trim() === "" || busy) return;
    return operation("Saving", async () => {
      const saved = await api.createCaptureSource(vaultPath, text, type);
      setText("");
      if (!live.current) return;
      setPanel(null);
      setCurrent(saved);
      setNotice("Saved.");
      await reloadRecent();
      return [CAPTURE_TEXT];
    });
  };

  const changeType = (next: string) => {
    if (!current || next === current.sourceType) return;
    const id = current.sourceId;
    return operation("Updating source type", async () => {
      const updated = await api.updateCaptureSourceType(vaultPath, id, next);
      if (!live.current) return;
      setPanel(null);
      setCurrent(updated);
      setNotice(`Source type changed to ${typeLabel(next)}.`);
      await reloadRecent();
    });
  };

  const connect = (role: string) => {
    if (!current) return;
    const id = current.sourceId;
    return operation("Connecting", async () => {
      const answer = await api.classifyCaptureSource(vaultPath, id, role);
      const refreshed = await api.getCaptureSource(vaultPath, id);
      if (!live.current) return;
      setCurrent(refreshed);
      setNotice(answer.created ? `Connected as ${roleLower(role)}.` : `Already connected as ${roleLower(role)}.`);
      await reloadRecent();
    });
  };

  const useForVoice = () => {
    if (!current) return;
    const id = current.sourceId;
    return operation("Preparing Voice Evidence", async () => {
      await api.createVoiceEvidenceFromSource(vaultPath, id);
      if (live.current) setNotice("Ready in Voice. Confirm authorship there before this sample can shape your voice.");
    });
  };

  const openRecent = (sourceId: string) =>
    operation(
      "Opening",
      async () => {
        const opened = await api.getCaptureSource(vaultPath, sourceId);
        if (!live.current) return;
        setPanel(null);
        setCurrent(opened);
      },
      false,
    );

  const isBusy = busy !== null;
  const isSample = current?.sourceType === "writing_sample";
  const connected = new Set(current?.classifications.map((c) => c.role) ?? []);

  return (
    <section className="panel capture-panel" aria-labelledby="capture-heading">
      <div className="capture-heading">
        <h2 id="capture-heading">Capture</h2>
        <InfoControl label="Capture guidance">
          Save source text unchanged first. A Story Seed is material worth unpacking into a fuller situation or decision.
          A Proof Point is a concrete fact, result, scale, or metric you may cite. A resume bullet can be both. For most
          substantial bullets, start with Story Seed and also mark Proof Point when it carries a specific result or
          metric. Writing samples use the Voice path instead of needing one of these memory roles.
        </InfoControl>
        <TypeChoice value={type} label="Capture source type" title="Source type" onChange={setType} />
      </div>
      <div className="capture-input">
        <textarea
          id={CAPTURE_TEXT}
          rows={5}
          aria-label="Capture text"
          placeholder="Paste a resume bullet, result, idea, excerpt, or note"
          value={text}
          readOnly={busy === "Saving"}
          onChange={(event) => setText(event.target.value)}
        />
        <ReadOnlyNote during={busy === "Saving" && busy} above />
        <button
          type="button"
          className="primary icon-button"
          aria-label="Save capture"
          title="Save capture"
          disabled={isBusy || text.trim() === ""}
          onClick={save}
        >
          <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
            <path d="M3 8.5l3 3 7-7" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
          </svg>
        </button>
      </div>
      {current ? (
        <article className="capture-saved" aria-labelledby="capture-saved-heading">
          <header className="capture-saved-head">
            <h3 id="capture-saved-heading">{current.displayName}</h3>
            <TypeChoice
              value={current.sourceType}
              label="Saved capture source type"
              title="Change source type without changing the saved text"
              disabled={isBusy}
              onChange={changeType}
            />
            <button
              type="button"
              className="icon-button quiet"
              aria-label="Close saved capture"
              title="Done"
              onClick={() => {
                setCurrent(null);
                setPanel(null);
              }}
            >
              <CrossIcon />
            </button>
          </header>
          <p className="capture-text">{current.text}</p>
          <div className="capture-connect">
            <h4>{isSample ? "Voice" : "Connect"}</h4>
            <InfoControl label="Capture connection guidance">
              Story Seed means there is a situation worth developing. Proof Point means the capture contains a concrete
              fact or result worth citing. The same resume bullet may be both. A Writing Sample does not need one of those
              tags just to teach Tellwick how you write; send it to Voice and explicitly confirm authorship there.
            </InfoControl>
          </div>
          <div className="button-row">
            {isSample ? (
              <button
                type="button"
                className="secondary"
                title="Create a governed Voice Evidence review from this writing sample"
                disabled={isBusy}
                onClick={useForVoice}
              >
                Use for voice
              </button>
            ) : (
              CAPTURE_ROLES.map(([role, label]) =>
                connected.has(role) ? (
                  <button key={role} type="button" className="secondary" disabled title={`${label} already connected`}>
                    ✓ {label}
                  </button>
                ) : (
                  <button
                    key={role}
                    type="button"
                    className="secondary"
                    title={`Connect as ${label}`}
                    disabled={isBusy}
                    onClick={() => connect(role)}
                  >
                    {label}
                  </button>
                ),
              )
            )}
          </div>
          <div className="button-row">
            {Object.entries(PANEL_OF).map(([role, info]) => {
              const found = current.classifications.find((c) => c.role === role);
              return found ? (
                <button
                  key={role}
                  type="button"
                  className="quiet"
                  disabled={isBusy}
                  onClick={() => setPanel({ role, targetId: found.targetId })}
                >
                  {info.button}
                </button>
              ) : null;
            })}
          </div>
        </article>
      ) : null}
      {panel?.role === "story_seed" ? (
        <SeedDevelopmentCard vaultPath={vaultPath} seedId={panel.targetId} onClose={() => setPanel(null)} />
      ) : panel?.role === "topic_candidate" ? (
        <TopicPanel vaultPath={vaultPath} topicId={panel.targetId} onClose={() => setPanel(null)} onPostGenerated={onPostGenerated} />
      ) : panel?.role === "inspiration" ? (
        <InspirationPanel vaultPath={vaultPath} inspirationId={panel.targetId} onClose={() => setPanel(null)} />
      ) : panel?.role === "target_context" ? (
        <TargetContextPanel vaultPath={vaultPath} targetId={panel.targetId} onClose={() => setPanel(null)} />
      ) : panel ? (
        <section className="capture-record-panel" aria-label={PANEL_OF[panel.role]?.title}>
          <header className="capture-saved-head">
            <h3>{PANEL_OF[panel.role]?.title}</h3>
            <button type="button" className="icon-button quiet" aria-label="Close" title="Close" onClick={() => setPanel(null)}>
              <CrossIcon />
            </button>
          </header>
        </section>
      ) : null}
      <div className="capture-status" role="status" aria-live="polite">
        {busy ? <span>{busy}...</span> : null}
        <StatusText text={notice} className="inline-notice" />
        <StatusText text={error} className="inline-error" alert />
      </div>
      {recent.length > 0 ? (
        <div className="capture-recent">
          <h3>Recent</h3>
          <ul className="record-list">
            {recent.map((item) => (
              <li key={item.sourceId}>
                <button type="button" className="record-row" onClick={() => openRecent(item.sourceId)}>
                  <strong>{item.displayName}</strong>
                  <span>
                    {typeLabel(item.sourceType)}
                    {item.classifications.length > 0
                      ? ` · ${item.classifications.map((c) => roleLower(c.role)).join(" · ")}`
                      : ""}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </section>
  );
}

export { roleLabel };
