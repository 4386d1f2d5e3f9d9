// The Inspiration and Target-Context panels: one design for two record types.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Field as Labelled, ReadOnlyNote } from "../controls";
import { dropDraft, keepDraft, keptEdits, readDraft } from "../drafts";
import { StatusText } from "../feedback";
import * as api from "../commands";
import { codeLabel, labelOf } from "../format";
import { useOperation } from "../operation";
import { excerptsText, linesText, optionalText, textExcerpts, textLines } from "../recordText";
import type { InspirationView, LinkTarget, RecordRelationship, RecordSource, TargetContextView } from "../types";

const INSPIRATION_LIFECYCLES: [string, string][] = [
  ["saved", "Saved"],
  ["processed", "Processed"],
  ["archived", "Archived"],
];
const INSPIRATION_KINDS: [string, string][] = [
  ["topic", "Topic"],
  ["theme", "Theme"],
];
const TARGET_LIFECYCLES: [string, string][] = [
  ["active", "Active"],
  ["stale", "Stale"],
  ["archived", "Archived"],
];
const TARGET_KINDS: [string, string][] = [
  ["topic", "Topic"],
  ["theme", "Theme"],
  ["story", "Story"],
];

// The editors' own words for a lifecycle value, for the lists that show it.
export function lifecycleLabel(kind: "inspiration" | "target", value: string): string {
  const options = kind === "inspiration" ? INSPIRATION_LIFECYCLES : TARGET_LIFECYCLES;
  return options.find(([v]) => v === value)?.[1] ?? labelOf(value);
}

const kindLabel = (kinds: [string, string][], kind: string) => kinds.find(([v]) => v === kind)?.[1] ?? kind;

type Fields = Record<string, string>;

// The panel's form, kept above the view under `key` while it holds edits. Stored values from a
// save replace it; stored values from any other load (opening, a connection) keep the edits.
function useKeptFields(key: string, initial: Fields) {
  const [fields, setFields] = useState<Fields>(() => readDraft<Fields>(key) ?? initial);
  const stored = useRef<Fields | null>(null);
  const set = (name: string, value: string) =>
    setFields((f) => {
      const next = { ...f, [name]: value };
      keepDraft(key, next);
      return next;
    });
  const load = (saved: Fields, replace: boolean) => {
    const kept = readDraft<Fields>(key);
    const before = stored.current;
    stored.current = saved;
    if (replace || kept === undefined) {
      dropDraft(key);
      setFields(saved);
      return;
    }
    const next = keptEdits(saved, before, kept);
    keepDraft(key, next);
    setFields(next);
  };
  return { fields, set, load };
}


function Field(props: {
  label: string;
  name: string;
  fields: Fields;
  set: (name: string, value: string) => void;
  rows?: number;
  placeholder?: string;
  type?: string;
  wide?: string;
  note?: string;
  // The running command's busy label while the field is kept from change.
  readOnly?: string | null;
}) {
  const value = props.fields[props.name] ?? "";
  return (
    <Labelled className={`field${props.wide ? ` ${props.wide}` : ""}`} label={props.label}>
      {props.rows ? (
        <textarea
          rows={props.rows}
          placeholder={props.placeholder}
          value={value}
          readOnly={Boolean(props.readOnly)}
          onChange={(e) => props.set(props.name, e.target.value)}
        />
      ) : (
        <input
          type={props.type ?? "text"}
          placeholder={props.placeholder}
          value={value}
          readOnly={Boolean(props.readOnly)}
          onChange={(e) => props.set(props.name, e.target.value)}
        />
      )}
      {props.note ? <small>{props.note}</small> : null}
      <ReadOnlyNote during={props.readOnly} />
    </Labelled>
  );
}

function Connections(props: {
  prefix: string;
  heading: string;
  intro: string;
  empty: string;
  kinds: [string, string][];
  relationships: RecordRelationship[];
  targets: Record<string, LinkTarget[]>;
  kind: string;
  setKind: (k: string) => void;
  selected: string;
  setSelected: (t: string) => void;
  busy: boolean;
  onConnect: () => void;
  onRemove: (r: RecordRelationship) => void;
}) {
  const linked = new Set(props.relationships.map((r) => r.targetId));
  const choices = (props.targets[props.kind] ?? []).filter((t) => !linked.has(t.targetId));
  return (
    <section className={`${props.prefix}-connections inspiration-connections`} aria-label={props.heading}>
      <h3>{props.heading}</h3>
      <p>{props.intro}</p>
      {props.relationships.length === 0 ? (
        <p className="inspiration-empty">{props.empty}</p>
      ) : (
        <ul className="record-list">
          {props.relationships.map((r) => (
            <li key={r.relationshipId} className={`${props.prefix}-link-row inspiration-link-row`}>
              <span>
                <strong>{r.targetLabel}</strong>
                <small>
                  {kindLabel(props.kinds, r.relationKind)} · {r.targetStatus}
                </small>
              </span>
              <button type="button" className="secondary secondary-button compact" onClick={() => props.onRemove(r)}>
                Remove
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className={`${props.prefix}-connect-row inspiration-connect-row`}>
        <select
          aria-label="Connection type"
          value={props.kind}
          onChange={(e) => {
            props.setKind(e.target.value);
            props.setSelected("");
          }}
        >
          {props.kinds.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
        <select aria-label="Connection target" value={props.selected} onChange={(e) => props.setSelected(e.target.value)}>
          <option value="">Select an existing {kindLabel(props.kinds, props.kind).toLowerCase()}</option>
          {choices.map((t) => (
            <option key={t.targetId} value={t.targetId}>
              {t.label}
            </option>
          ))}
        </select>
        <button
          type="button"
          className="secondary secondary-button"
          disabled={props.busy || props.selected === ""}
          onClick={props.onConnect}
        >
          Connect
        </button>
      </div>
    </section>
  );
}

function LifecycleField(props: { options: [string, string][]; fields: Fields; set: (name: string, value: string) => void; disabled?: boolean }) {
  const { options, fields, set } = props;
  return (
    <Labelled label="Lifecycle">
      <select value={fields.lifecycle} disabled={props.disabled} onChange={(e) => set("lifecycle", e.target.value)}>
        {options.map(([v, l]) => (
          <option key={v} value={v}>
            {l}
          </option>
        ))}
      </select>
    </Labelled>
  );
}

type Relate = (vaultPath: string, recordId: string, relationKind: string, targetId: string) => Promise<unknown>;

// Connecting the picked target and removing a connection; each reloads the panel afterwards.
function connectionActions(
  s: ReturnType<typeof useOperation>,
  c: {
    label: string;
    vaultPath: string;
    recordId: string;
    kind: string;
    selected: string;
    add: (...args: Parameters<Relate>) => Promise<{ changed: boolean }>;
    drop: Relate;
    reload: () => Promise<void>;
  },
) {
  const connect = () => {
    if (c.selected === "") return;
    const target = c.selected;
    return s.run(c.label, async () => {
      const answer = await c.add(c.vaultPath, c.recordId, c.kind, target);
      if (!s.live.current) return;
      s.setNotice(answer.changed ? "Connection added." : "That connection already exists.");
      await c.reload();
    });
  };
  const remove = (r: RecordRelationship) =>
    s.run("Removing connection", async () => {
      await c.drop(c.vaultPath, c.recordId, r.relationKind, r.targetId);
      if (!s.live.current) return;
      s.setNotice("Connection removed; both records were kept.");
      await c.reload();
    });
  return { connect, remove };
}

function Status({ prefix, busy, notice, error }: { prefix: string; busy: string | null; notice: string | null; error: string | null }) {
  return (
    <div className={`${prefix}-feedback inspiration-feedback capture-status`} role="status" aria-live="polite">
      {busy ? <span>{busy}...</span> : null}
      <StatusText text={notice} className="inline-notice" />
      <StatusText text={error} className="capture-error inline-error" />
    </div>
  );
}

function Heading(props: { prefix: string; overline: string; heading: string; text: string; onClose: () => void; children?: ReactNode }) {
  return (
    <div className={`${props.prefix}-heading-row inspiration-heading-row`}>
      <div>
        <p className="eyebrow">{props.overline}</p>
        <h2>{props.heading}</h2>
        <p>{props.text}</p>
      </div>
      <button type="button" className="quiet quiet-button compact" onClick={props.onClose}>
        Close
      </button>
    </div>
  );
}

// Where the record came from; `showUrl` adds the Source's address.
function Provenance(props: {
  className: string;
  source: RecordSource | null | undefined;
  showUrl?: boolean;
  missing: string;
  children?: ReactNode;
}) {
  const { source } = props;
  return (
    <div className={props.className}>
      <strong>Source provenance</strong>
      {source ? (
        <>
          <span>{source.displayName}</span>
          <span>{codeLabel(source.sourceOrigin)}</span>
          {source.originalFileName ? <span>{source.originalFileName}</span> : null}
          {props.showUrl && source.sourceUrl ? <span>{source.sourceUrl}</span> : null}
        </>
      ) : (
        <span>{props.missing}</span>
      )}
      {props.children}
    </div>
  );
}

function inspirationFields(v: InspirationView): Fields {
  return {
    title: v.title,
    lifecycle: v.lifecycle,
    sourceUrl: v.sourceUrl ?? "",
    sourceTitle: v.sourceTitle ?? "",
    sourceAuthor: v.sourceAuthor ?? "",
    sourcePublishedAt: v.sourcePublishedAt ?? "",
    summary: v.summary ?? "",
    takeaways: linesText(v.takeaways),
    excerpts: excerptsText(v.excerpts),
    whyInteresting: v.whyInteresting ?? "",
    userReaction: v.userReaction ?? "",
    concepts: linesText(v.concepts),
    questions: linesText(v.questions),
    counterpoints: linesText(v.counterpoints),
    notes: v.notes ?? "",
  };
}

export function inspirationRequest(inspirationId: string, f: Fields) {
  return {
    inspirationId,
    title: f.title,
    lifecycle: f.lifecycle,
    sourceUrl: optionalText(f.sourceUrl),
    sourceTitle: optionalText(f.sourceTitle),
    sourceAuthor: optionalText(f.sourceAuthor),
    sourcePublishedAt: optionalText(f.sourcePublishedAt),
    summary: f.summary,
    takeaways: textLines(f.takeaways),
    excerpts: textExcerpts(f.excerpts),
    whyInteresting: f.whyInteresting,
    userReaction: f.userReaction,
    concepts: textLines(f.concepts),
    questions: textLines(f.questions),
    counterpoints: textLines(f.counterpoints),
    notes: f.notes,
  };
}

interface PanelProps {
  vaultPath: string;
  onClose: () => void;
}

export function InspirationPanel({ vaultPath, inspirationId, onClose }: PanelProps & { inspirationId: string }) {
  const s = useOperation();
  const [record, setRecord] = useState<InspirationView | null>(null);
  const { fields, set, load } = useKeptFields(`sources:inspiration:${inspirationId}`, { lifecycle: "saved" });
  const [kind, setKind] = useState("topic");
  const [selected, setSelected] = useState("");
  const [targets, setTargets] = useState<Record<string, LinkTarget[]>>({ topic: [], theme: [] });

  const fullLoad = useCallback(async () => {
    s.setBusy("Opening inspiration");
    const [view, topics, themes] = await Promise.all([
      api.getInspiration(vaultPath, inspirationId),
      api.listInspirationLinkTargets(vaultPath, "topic"),
      api.listInspirationLinkTargets(vaultPath, "theme"),
    ]);
    load(inspirationFields(view), false);
    if (!s.live.current) return;
    setRecord(view);
    setTargets({ topic: topics, theme: themes });
    setSelected("");
  }, [vaultPath, inspirationId, s.setBusy, s.live]);

  useEffect(() => {
    void s.run("Opening inspiration", fullLoad, false);
  }, [fullLoad, s.run]);

  const save = () =>
    s.run("Saving inspiration", async () => {
      const view = await api.updateInspiration(vaultPath, inspirationRequest(inspirationId, fields));
      load(inspirationFields(view), true);
      if (!s.live.current) return;
      setRecord(view);
      s.setNotice("Inspiration saved locally. External wording remains attributed to its Source.");
    });
  const { connect, remove } = connectionActions(s, {
    label: "Connecting inspiration",
    vaultPath,
    recordId: inspirationId,
    kind,
    selected,
    add: api.addInspirationRelationship,
    drop: api.removeInspirationRelationship,
    reload: fullLoad,
  });

  const isBusy = s.busy !== null;
  const source = record?.source;
  return (
    <section className="panel inspiration-panel" aria-label="Inspiration">
      <Heading
        prefix="inspiration"
        overline="Inspiration"
        heading="Keep the source, keep your reaction separate"
        text="External material can shape an idea without becoming evidence about you or silently becoming your voice."
        onClose={onClose}
      />
      {record ? (
        <>
          <Provenance
            className="inspiration-provenance"
            source={source}
            showUrl
            missing="No Source is attached to this legacy Inspiration."
          />
          <div className="inspiration-editor-grid">
            <Field readOnly={s.busy} label="Title" name="title" fields={fields} set={set} />
            <LifecycleField disabled={isBusy} options={INSPIRATION_LIFECYCLES} fields={fields} set={set} />
            <Field readOnly={s.busy} label="Source URL" name="sourceUrl" placeholder="https://…" wide="inspiration-wide" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Source title" name="sourceTitle" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Author" name="sourceAuthor" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Published" name="sourcePublishedAt" type="date" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Summary" name="summary" rows={4} wide="inspiration-wide" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Main takeaways" name="takeaways" rows={4} placeholder="One takeaway per line" wide="inspiration-wide" fields={fields} set={set} />
            <Field
              label="Useful excerpts"
              name="excerpts"
              rows={4}
              placeholder="Optional locator | verbatim excerpt"
              note="These remain attributed to the attached Source."
              wide="inspiration-wide"
              fields={fields}
              set={set}
            />
            <Field readOnly={s.busy} label="Why is this interesting?" name="whyInteresting" rows={3} wide="inspiration-wide" fields={fields} set={set} />
            <Field
              label="My reaction"
              name="userReaction"
              rows={4}
              placeholder="What do you agree with, reject, extend, or want to test?"
              note="User-authored, but not automatically Voice Evidence."
              wide="inspiration-wide inspiration-reaction"
              fields={fields}
              set={set}
            />
            <Field readOnly={s.busy} label="Possible concepts / angles" name="concepts" rows={5} placeholder="One per line" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Questions" name="questions" rows={5} placeholder="One per line" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Counterpoints" name="counterpoints" rows={5} placeholder="One per line" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Notes" name="notes" rows={4} wide="inspiration-wide" fields={fields} set={set} />
          </div>
          <div className="inspiration-actions-row button-row">
            <button type="button" className="primary primary-button" disabled={isBusy || (fields.title ?? "").trim() === ""} onClick={save}>
              Save inspiration
            </button>
          </div>
          <Connections
            prefix="inspiration"
            heading="Connections"
            intro="Topics and Themes organize this external context. They do not turn it into standing."
            empty="No Topic or Theme connections yet."
            kinds={INSPIRATION_KINDS}
            relationships={record.relationships ?? []}
            targets={targets}
            kind={kind}
            setKind={setKind}
            selected={selected}
            setSelected={setSelected}
            busy={isBusy}
            onConnect={connect}
            onRemove={remove}
          />
        </>
      ) : null}
      <Status prefix="inspiration" busy={s.busy} notice={s.notice} error={s.error} />
    </section>
  );
}

function targetFields(v: TargetContextView): Fields {
  return {
    title: v.title,
    lifecycle: v.lifecycle,
    sourceUrl: v.sourceUrl ?? "",
    organizationName: v.organizationName ?? "",
    roleTitle: v.roleTitle ?? "",
    location: v.location ?? "",
    summary: v.summary ?? "",
    responsibilities: linesText(v.responsibilities),
    skills: linesText(v.skills),
    concepts: linesText(v.concepts),
    language: linesText(v.language),
    tensions: linesText(v.tensions),
    notes: v.notes ?? "",
  };
}

export function targetContextRequest(targetId: string, f: Fields) {
  return {
    targetId,
    title: f.title,
    lifecycle: f.lifecycle,
    sourceUrl: optionalText(f.sourceUrl),
    organizationName: optionalText(f.organizationName),
    roleTitle: optionalText(f.roleTitle),
    location: optionalText(f.location),
    summary: f.summary,
    responsibilities: textLines(f.responsibilities),
    skills: textLines(f.skills),
    concepts: textLines(f.concepts),
    language: textLines(f.language),
    tensions: textLines(f.tensions),
    notes: f.notes,
  };
}

export function TargetContextPanel({ vaultPath, targetId, onClose }: PanelProps & { targetId: string }) {
  const s = useOperation();
  const [record, setRecord] = useState<TargetContextView | null>(null);
  const { fields, set, load } = useKeptFields(`sources:target:${targetId}`, { lifecycle: "active" });
  const [kind, setKind] = useState("topic");
  const [selected, setSelected] = useState("");
  const [targets, setTargets] = useState<Record<string, LinkTarget[]>>({ topic: [], theme: [], story: [] });

  const fullLoad = useCallback(async () => {
    s.setBusy("Opening target context");
    const [view, topics, themes, stories] = await Promise.all([
      api.getTargetContext(vaultPath, targetId),
      api.listTargetContextLinkTargets(vaultPath, "topic"),
      api.listTargetContextLinkTargets(vaultPath, "theme"),
      api.listTargetContextLinkTargets(vaultPath, "story"),
    ]);
    load(targetFields(view), false);
    if (!s.live.current) return;
    setRecord(view);
    setTargets({ topic: topics, theme: themes, story: stories });
    setSelected("");
  }, [vaultPath, targetId, s.setBusy, s.live]);

  useEffect(() => {
    void s.run("Opening target context", fullLoad, false);
  }, [fullLoad, s.run]);

  const loadView = (view: TargetContextView, saved: boolean) => {
    load(targetFields(view), saved);
    setRecord(view);
  };
  const save = () =>
    s.run("Saving target context", async () => {
      const view = await api.updateTargetContext(vaultPath, targetContextRequest(targetId, fields));
      loadView(view, true);
      if (!s.live.current) return;
      s.setNotice("Target context saved locally. Context signals remain separate from evidence about you.");
    });
  const extract = () =>
    s.run("Extracting source signals", async () => {
      const answer = await api.extractTargetContextSignals(vaultPath, targetId);
      loadView(answer.targetContext, false);
      if (!s.live.current) return;
      s.setNotice(
        answer.changed
          ? "Source signals added. Review them before using them; no claims or standing were created."
          : "No new source signals were found.",
      );
    });
  const { connect, remove } = connectionActions(s, {
    label: "Connecting target context",
    vaultPath,
    recordId: targetId,
    kind,
    selected,
    add: api.addTargetContextRelationship,
    drop: api.removeTargetContextRelationship,
    reload: fullLoad,
  });

  const isBusy = s.busy !== null;
  const source = record?.source;
  const wide = "target-context-wide inspiration-wide";
  return (
    <section className="panel target-context-panel inspiration-panel" aria-label="Target Context">
      <Heading
        prefix="target-context"
        overline="Target context"
        heading="Understand the opportunity without turning it into an ATS target"
        text="Responsibilities, skills, concepts, and language are audience/opportunity signals. They are not evidence that you have done the work."
        onClose={onClose}
      />
      {record ? (
        <>
          <Provenance
            className="target-context-provenance inspiration-provenance"
            source={source}
            missing="No Source is attached to this legacy Target Context."
          >
            <span>Type: {record.contextType}</span>
          </Provenance>
          <div className="target-context-editor-grid inspiration-editor-grid">
            <Field readOnly={s.busy} label="Title" name="title" fields={fields} set={set} />
            <LifecycleField disabled={isBusy} options={TARGET_LIFECYCLES} fields={fields} set={set} />
            <Field readOnly={s.busy} label="Source URL" name="sourceUrl" placeholder="https://…" wide={wide} fields={fields} set={set} />
            <Field readOnly={s.busy} label="Organization" name="organizationName" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Role / opportunity" name="roleTitle" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Location" name="location" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Summary" name="summary" rows={4} wide={wide} fields={fields} set={set} />
            <Field readOnly={s.busy} label="Responsibilities" name="responsibilities" rows={7} placeholder="One source-grounded signal per line" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Skills / qualifications" name="skills" rows={7} placeholder="One source-grounded signal per line" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Concepts" name="concepts" rows={7} placeholder="Potential areas to think about — not claims" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Notable language" name="language" rows={7} placeholder="Vocabulary from this source, not keywords to stuff" fields={fields} set={set} />
            <Field readOnly={s.busy} label="Tensions / tradeoffs" name="tensions" rows={5} wide={wide} fields={fields} set={set} />
            <Field readOnly={s.busy} label="Notes" name="notes" rows={4} wide={wide} fields={fields} set={set} />
          </div>
          <div className="target-context-actions-row button-row">
            <button type="button" className="primary primary-button" disabled={isBusy || (fields.title ?? "").trim() === ""} onClick={save}>
              Save target context
            </button>
            <button type="button" className="secondary secondary-button" disabled={isBusy || !source} onClick={extract}>
              Extract source signals
            </button>
          </div>
          <p className="target-context-boundary">
            <strong>Boundary</strong> Extraction is deterministic and provider-free. It does not score fit, create Topics, or
            claim you possess a listed skill.
          </p>
          <Connections
            prefix="target-context"
            heading="Explicit connections"
            intro="Connect this context to existing Topics, Themes, or Stories. A connection is context, not automatic standing."
            empty="No connections yet."
            kinds={TARGET_KINDS}
            relationships={record.relationships ?? []}
            targets={targets}
            kind={kind}
            setKind={setKind}
            selected={selected}
            setSelected={setSelected}
            busy={isBusy}
            onConnect={connect}
            onRemove={remove}
          />
        </>
      ) : null}
      <Status prefix="target-context" busy={s.busy} notice={s.notice} error={s.error} />
    </section>
  );
}
