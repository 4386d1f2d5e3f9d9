import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import * as api from "../commands";
import { Field, InfoControl, ReadOnlyNote } from "../controls";
import { InlineError, StatusText } from "../feedback";
import { codeLabel, labelOf, plural } from "../format";
import { ICON_PATHS, IconButton } from "../icons";
import { failureText } from "../ipc";
import { dropDraft, keepDraft, readDraft, useDraft } from "../drafts";
import { moveFocus } from "../focus";
import { useFocusReturn, useOperation } from "../operation";
import { POSTS_OPEN_KEY, noteModelOf } from "../posts";
import { reportToShell } from "../runs";
import { keptTarget, selectedModel, topicUpdateRequest, type TopicForm } from "../recordText";
import type { LinkTarget, TopicView } from "../types";

export const TOPIC_LIFECYCLES: [string, string][] = [
  ["captured", "Captured"],
  ["exploring", "Exploring"],
  ["ready", "Ready"],
  ["drafted", "Drafted"],
  ["parked", "Parked"],
  ["retired", "Retired"],
];
const TIMING: [string, string][] = [
  ["evergreen", "Evergreen"],
  ["timely", "Timely"],
];
const KINDS: [string, string][] = [
  ["story", "Story"],
  ["proof_point", "Proof point"],
  ["theme", "Theme"],
  ["inspiration", "Inspiration"],
  ["target_context", "Target context"],
];
const NO_MODEL = "Configure an AI provider and model in Settings before generating.";
// The Topic that Topics shows open when it is shown next.
export const TOPICS_OPEN_KEY = "@topics:open";
const formKey = (topicId: string) => `topics:${topicId}`;


const EMPTY_FORM: TopicForm = { title: "", summary: "", lifecycle: "captured", timingClass: "evergreen", relevantUntil: "", timelyNote: "" };

function formOf(topic: TopicView): TopicForm {
  return {
    title: topic.title,
    summary: topic.summary ?? "",
    lifecycle: topic.lifecycle,
    timingClass: topic.timingClass,
    relevantUntil: topic.relevantUntil ?? "",
    timelyNote: topic.timelyNote ?? "",
  };
}

// The "Connection target" choice. A list can hold thousands of targets: each list fills a new
// select while it is detached and then takes the old one's place, which is far cheaper than
// rendering the options one by one into the page. Typing elsewhere in the form touches none.
function TargetChoice(props: {
  targets: { list: LinkTarget[]; version: number };
  selected: string;
  onSelect: (targetId: string) => void;
}) {
  const { targets, selected, onSelect } = props;
  const host = useRef<HTMLSpanElement>(null);
  const select = useRef<HTMLSelectElement | null>(null);
  const onSelectRef = useRef(onSelect);
  onSelectRef.current = onSelect;
  useLayoutEffect(() => {
    const choice = document.createElement("select");
    choice.setAttribute("aria-label", "Connection target");
    const options = document.createDocumentFragment();
    if (targets.list.length === 0) options.append(new Option("None available", ""));
    for (const t of targets.list) options.append(new Option(t.label, t.targetId));
    choice.append(options);
    choice.addEventListener("change", () => onSelectRef.current(choice.value));
    host.current?.replaceChildren(choice);
    select.current = choice;
  }, [targets]);
  useLayoutEffect(() => {
    if (select.current && select.current.value !== selected) select.current.value = selected;
  }, [targets, selected]);
  return <span ref={host} className="topic-target-choice" />;
}

interface PanelProps {
  vaultPath: string;
  topicId: string;
  onClose: () => void;
  onPostGenerated: (postId: string) => void;
}

// The first field of an opened Topic.
const TOPIC_TITLE = "topic-title";
// The new-theme field: where the keyboard is once a theme is connected, ready for the next.
const NEW_THEME = "topic-new-theme";

export function TopicPanel({ vaultPath, topicId, onClose, onPostGenerated }: PanelProps) {
  // One operation at a time: a double press starts one.
  const { live, busy, setBusy, notice, setNotice, error, setError, run: operation } = useOperation();
  const [topic, setTopic] = useState<TopicView | null>(null);
  const [form, setForm] = useState<TopicForm>(EMPTY_FORM);
  const [kind, setKind] = useState("story");
  const [targets, setTargets] = useState<{ list: LinkTarget[]; version: number }>({ list: [], version: 0 });
  const [selected, setSelected] = useState("");
  const [theme, setTheme] = useDraft(`topics:${topicId}:theme`, "");
  const selectedRef = useRef("");
  selectedRef.current = selected;

  // Unsaved edits of this Topic outlive the panel (a view switch, Close Topic): a load shows
  // them again; only a save replaces them with the stored values.
  const load = (view: TopicView) => {
    setTopic(view);
    setForm(readDraft<TopicForm>(formKey(view.topicId)) ?? formOf(view));
  };
  const loadSaved = (view: TopicView) => {
    dropDraft(formKey(view.topicId));
    load(view);
  };

  const loadTargets = useCallback(
    async (relationKind: string) => {
      try {
        const list = await api.listTopicLinkTargets(vaultPath, relationKind);
        if (!live.current) return;
        setTargets((t) => ({ list, version: t.version + 1 }));
        setSelected(keptTarget(selectedRef.current, list));
      } catch (failure) {
        if (live.current) setError(failureText(failure));
      }
    },
    [vaultPath, live],
  );

  useEffect(() => {
    let current = true;
    setBusy("Opening topic");
    setError(null);
    api
      .getTopic(vaultPath, topicId)
      .then((view) => {
        if (current && live.current) load(view);
      })
      .catch((failure) => {
        if (current && live.current) setError(failureText(failure));
      })
      .finally(() => {
        if (current && live.current) setBusy(null);
      });
    return () => {
      current = false;
    };
  }, [vaultPath, topicId, live]);

  useEffect(() => {
    void loadTargets(kind);
  }, [kind, loadTargets]);

  const reloadTopic = async () => {
    const view = await api.getTopic(vaultPath, topicId);
    if (live.current) load(view);
  };

  const save = () =>
    operation("Saving topic", async () => {
      const view = await api.updateTopic(vaultPath, topicUpdateRequest(topicId, form));
      loadSaved(view);
      if (live.current) setNotice("Saved.");
    });

  // The form is read-only until the draft arrives. Left before then, the end is told by the
  // shell with a way to the new Post (or back to this Topic).
  const generate = () => {
    const named = form.title.trim() || (topic?.title ?? "this Topic");
    return operation("Generating draft", async () => {
      try {
        const view = await api.updateTopic(vaultPath, topicUpdateRequest(topicId, form));
        loadSaved(view);
        const settings = await api.getProviderSettings();
        const choice = selectedModel(settings);
        if (choice === null) {
          if (live.current) setError(NO_MODEL);
          else reportToShell({ kind: "error", text: NO_MODEL, view: "settings", action: "Open Settings" });
          return;
        }
        const answer = await api.generatePostFromTopic(vaultPath, topicId, choice.providerId, choice.modelId);
        const postId = answer.lineage.post.postId;
        noteModelOf(postId, answer.modelNote);
        if (live.current) onPostGenerated(postId);
        else
          reportToShell({
            kind: "notice",
            text: `Draft generated from "${named}": "${answer.lineage.post.title}". Review and edit it before approval.`,
            view: "posts",
            action: "Open the draft",
            prepare: () => keepDraft(POSTS_OPEN_KEY, postId),
          });
      } catch (failure) {
        if (!live.current)
          reportToShell({
            kind: "error",
            text: `The Post from "${named}" was not generated: ${failureText(failure)}`,
            view: "topics",
            action: "Open the Topic",
            prepare: () => keepDraft(TOPICS_OPEN_KEY, topicId),
          });
        throw failure;
      }
    });
  };

  const connect = () => {
    if (selected === "") return;
    const target = selected;
    return operation("Connecting", async () => {
      await api.addTopicRelationship(vaultPath, topicId, kind, target);
      await reloadTopic();
      await loadTargets(kind);
      if (live.current) setNotice("Connected.");
    });
  };

  const disconnect = (relationKind: string, targetId: string) =>
    operation("Disconnecting", async () => {
      await api.removeTopicRelationship(vaultPath, topicId, relationKind, targetId);
      await reloadTopic();
      if (live.current) setNotice("Disconnected.");
    });

  const createTheme = () => {
    const name = theme.trim();
    if (name === "") return;
    return operation("Creating theme", async () => {
      const created = await api.createTheme(vaultPath, name);
      await api.addTopicRelationship(vaultPath, topicId, "theme", created.themeId);
      if (!live.current) return;
      setTheme("");
      await reloadTopic();
      if (kind === "theme") await loadTargets("theme");
      else setKind("theme");
      if (live.current) setNotice("Theme connected.");
      return [NEW_THEME];
    });
  };

  const isBusy = busy !== null;
  const set = (patch: Partial<TopicForm>) =>
    setForm((f) => {
      const next = { ...f, ...patch };
      keepDraft(formKey(topicId), next);
      return next;
    });
  const relationships = topic?.relationships ?? [];
  const linkRows = (rows: typeof relationships) =>
    rows.length === 0 ? (
      <p className="topic-empty">None linked</p>
    ) : (
      <ul className="record-list">
        {rows.map((r) => (
          <li key={r.relationshipId} className="topic-link-row">
            <span>
              <strong>{r.targetLabel}</strong>
              <small className="record-meta">{codeLabel(r.relationKind)}</small>
            </span>
            <span className="topic-row-action">
              <IconButton
                label={`Disconnect ${r.targetLabel}`}
                title="Disconnect"
                path={ICON_PATHS.unlink}
                disabled={isBusy}
                onClick={() => disconnect(r.relationKind, r.targetId)}
              />
            </span>
          </li>
        ))}
      </ul>
    );

  return (
    <section className="panel workspace-panel topic-panel" aria-labelledby="topic-panel-heading">
      <div className="topic-panel-heading-row panel-heading">
        <h2 id="topic-panel-heading">Topic</h2>
        <InfoControl label="Topic guidance">
          Topics are ideas and context. Story and Proof Point links establish standing; Theme, Inspiration, and Target
          Context can shape a draft without becoming evidence about you.
        </InfoControl>
        <div className="topic-icon-actions">
          <IconButton
            label="Generate a Post from this Topic"
            path={ICON_PATHS.sparkle}
            primary
            disabled={isBusy || topic === null}
            onClick={generate}
          />
          <IconButton label="Save Topic" path={ICON_PATHS.save} disabled={isBusy || topic === null} onClick={save} />
          <IconButton label="Close Topic" path={ICON_PATHS.close} onClick={onClose} />
        </div>
      </div>
      {topic ? (
        <>
          <div className="topic-form-grid">
            <Field label="Title">
              <input id={TOPIC_TITLE} value={form.title} readOnly={isBusy} onChange={(e) => set({ title: e.target.value })} />
              <ReadOnlyNote during={busy} />
            </Field>
            <Field label="Lifecycle">
              <select value={form.lifecycle} disabled={isBusy} onChange={(e) => set({ lifecycle: e.target.value })}>
                {TOPIC_LIFECYCLES.map(([v, l]) => (
                  <option key={v} value={v}>
                    {l}
                  </option>
                ))}
              </select>
            </Field>
          </div>
          <Field className="field topic-summary-field" label="Summary">
            <textarea
              rows={3}
              placeholder="Optional framing or prompt"
              value={form.summary}
              readOnly={isBusy}
              onChange={(e) => set({ summary: e.target.value })}
            />
            <ReadOnlyNote during={busy} />
          </Field>
          <div className="topic-form-grid">
            <Field label="Timing">
              <select value={form.timingClass} disabled={isBusy} onChange={(e) => set({ timingClass: e.target.value })}>
                {TIMING.map(([v, l]) => (
                  <option key={v} value={v}>
                    {l}
                  </option>
                ))}
              </select>
            </Field>
            {form.timingClass === "timely" ? (
              <Field label="Relevant until">
                <input type="date" value={form.relevantUntil} readOnly={isBusy} onChange={(e) => set({ relevantUntil: e.target.value })} />
                <ReadOnlyNote during={busy} />
              </Field>
            ) : (
              <span />
            )}
          </div>
          {form.timingClass === "timely" ? (
            <Field label="Timing note">
              <input placeholder="Why now?" value={form.timelyNote} readOnly={isBusy} onChange={(e) => set({ timelyNote: e.target.value })} />
              <ReadOnlyNote during={busy} />
            </Field>
          ) : null}
          <div className="topic-connection-grid">
            <section className="topic-connection-section" aria-label="Standing">
              <div className="topic-section-heading">
                <h3>Standing</h3>
                <InfoControl label="About standing">
                  Story and Proof Point links are the only Topic links that can support claims about your own work or
                  experience.
                </InfoControl>
              </div>
              {linkRows(relationships.filter((r) => r.category === "standing"))}
            </section>
            <section className="topic-connection-section" aria-label="Context">
              <div className="topic-section-heading">
                <h3>Context</h3>
                <InfoControl label="About Topic context">
                  Theme, Inspiration, and Target Context shape framing. They do not establish that you personally did or
                  experienced anything.
                </InfoControl>
              </div>
              {linkRows(relationships.filter((r) => r.category !== "standing"))}
            </section>
          </div>
          <section className="topic-connect-section" aria-label="Connect">
            <div className="topic-section-heading">
              <h3>Connect</h3>
              <InfoControl label="Connect supporting material">
                Link standing or context now. Generation preserves each link in its original semantic role on the
                resulting Post.
              </InfoControl>
            </div>
            <div className="topic-connect-row">
              <select aria-label="Connection type" value={kind} onChange={(e) => setKind(e.target.value)}>
                {KINDS.map(([v, l]) => (
                  <option key={v} value={v}>
                    {l}
                  </option>
                ))}
              </select>
              <TargetChoice targets={targets} selected={selected} onSelect={setSelected} />
              <IconButton
                label="Connect selected material"
                title="Connect"
                path={ICON_PATHS.link}
                disabled={isBusy || selected === ""}
                onClick={connect}
              />
            </div>
            <div className="topic-theme-create-row inline-create-row">
              <input
                id={NEW_THEME}
                aria-label="New theme name"
                placeholder="New theme"
                value={theme}
                readOnly={isBusy}
                onChange={(e) => setTheme(e.target.value)}
              />
              <ReadOnlyNote during={busy} above />
              <IconButton
                label="Create and connect theme"
                path={ICON_PATHS.plus}
                disabled={isBusy || theme.trim() === ""}
                onClick={createTheme}
              />
            </div>
          </section>
        </>
      ) : null}
      <div className="topic-feedback capture-status" role="status" aria-live="polite">
        {busy ? <span>{busy}...</span> : null}
        <StatusText text={notice} className="topic-notice inline-notice" />
        <StatusText text={error} className="topic-error inline-error" />
      </div>
    </section>
  );
}

interface ViewProps {
  vaultPath: string;
  onPostGenerated: (postId: string) => void;
  discovery?: (onTopic: (topicId: string) => void) => ReactNode;
}

export function TopicsView({ vaultPath, onPostGenerated, discovery }: ViewProps) {
  const [topics, setTopics] = useState<TopicView[]>([]);
  const [open, setOpenState] = useState<string | null>(() => readDraft<string>(TOPICS_OPEN_KEY) ?? null);
  const setOpen = (id: string | null) => {
    if (id === null) dropDraft(TOPICS_OPEN_KEY);
    else keepDraft(TOPICS_OPEN_KEY, id);
    setOpenState(id);
  };
  const [title, setTitle] = useDraft("topics:new", "");
  const [discoveryOpen, setDiscoveryOpen] = useState(false);
  const { live, busy, error, setError, run } = useOperation();
  const creating = busy !== null;
  const returnTo = useFocusReturn();

  const reload = useCallback(async () => {
    try {
      const list = await api.listTopics(vaultPath);
      if (live.current) setTopics(list);
    } catch (failure) {
      if (live.current) setError(failureText(failure));
    }
  }, [vaultPath, live]);

  useEffect(() => {
    void reload();
  }, [reload]);

  function create() {
    const trimmed = title.trim();
    if (trimmed === "") return;
    return run("Creating topic", async () => {
      const created = await api.createTopic(vaultPath, trimmed);
      setTitle("");
      if (!live.current) return;
      setOpen(created.topicId);
      await reload();
      return [TOPIC_TITLE];
    });
  }

  if (open !== null) {
    return (
      <TopicPanel
        vaultPath={vaultPath}
        topicId={open}
        onPostGenerated={onPostGenerated}
        onClose={() => {
          returnTo(open);
          setOpen(null);
          void reload();
        }}
      />
    );
  }

  const opened = (topicId: string) => {
    setDiscoveryOpen(false);
    setOpen(topicId);
    void reload();
  };

  return (
    <section className="panel workspace-panel compact-workspace-panel" aria-labelledby="topics-heading">
      <div className="panel-heading compact-section-heading">
        <h2 id="topics-heading">Topics</h2>
        <button type="button" className="secondary secondary-button compact" onClick={() => setDiscoveryOpen((v) => !v)}>
          {discoveryOpen ? "Close discovery" : "Find timely topics"}
        </button>
        <InfoControl label="About Topics">
          Capture an idea, optionally connect Story or Proof Point standing and other context, then generate the first
          Post draft from the Topic.
        </InfoControl>
      </div>
      {discoveryOpen && discovery ? discovery(opened) : null}
      <div className="inline-create-row">
        <input
          aria-label="New topic title"
          placeholder="New topic"
          value={title}
          readOnly={creating}
          onChange={(e) => setTitle(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void create();
            }
          }}
        />
        <ReadOnlyNote during={busy} above />
        <IconButton label="Add Topic" path={ICON_PATHS.plus} primary disabled={creating || title.trim() === ""} onClick={create} />
      </div>
      <InlineError error={error} />
      {topics.length === 0 ? (
        <p className="compact-empty-state empty-state compact">No Topics yet.</p>
      ) : (
        <ul className="record-list">
          {topics.map((t) => (
            <li key={t.topicId}>
              <button
                type="button"
                className="record-row"
                data-focus-return={t.topicId}
                onClick={() => {
                  setOpen(t.topicId);
                  moveFocus(TOPIC_TITLE);
                }}
              >
                <span>
                  <strong>{t.title}</strong>
                  {t.summary ? <small>{t.summary}</small> : null}
                </span>
                <small className="record-meta">
                  {TOPIC_LIFECYCLES.find(([v]) => v === t.lifecycle)?.[1] ?? labelOf(t.lifecycle)} ·{" "}
                  {plural(t.relationships?.length ?? 0, "link")}
                </small>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
