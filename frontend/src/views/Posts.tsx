import { memo, useCallback, useEffect, useRef, useState } from "react";
import * as api from "../commands";
import { Disclosure, Field, InfoControl, ReadOnlyNote } from "../controls";
import { moveFocus } from "../focus";
import { InlineFeedback } from "../feedback";
import { codeLabel } from "../format";
import { failureText } from "../ipc";
import { dropDraft, keepDraft, readDraft } from "../drafts";
import { setLeaveGuard } from "../navigation";
import { useOperation } from "../operation";
import { reportToShell, runFor, useRunningIn } from "../runs";
import {
  POSTS_EDIT_KEY,
  POSTS_OPEN_KEY,
  approvable,
  challengeNotice,
  challengeState,
  currentRevision,
  headingLine,
  isUnsaved,
  modelFor,
  nextAuthorship,
  pendingReviewSummary,
  postChoiceLabel,
  safeFormDiffers,
  standingLinks,
  titleOf,
  type Challenge,
  type PostEdit,
  modelNoteOf,
  noteModelOf,
} from "../posts";
import type { EntityReviewItem, PostLineage, PostRecord, SourceSummary, TopicView as Topic } from "../types";
import "./work.css";

const ICONS = {
  sparkle: "M12 3l1.4 4.6L18 9l-4.6 1.4L12 15l-1.4-4.6L6 9l4.6-1.4zM18 15l.8 2.2L21 18l-2.2.8L18 21l-.8-2.2L15 18l2.2-.8z",
  disk: "M5 4h11l3 3v13H5zM8 4v6h8V4M8 17h8",
  shield: "M12 3l7 3v5c0 4.5-2.8 8-7 10-4.2-2-7-5.5-7-10V6zM9 12l2 2 4-5",
  tick: "M5 12l4 4L19 6",
  sheets: "M8 8h11v11H8zM5 16H4V5h11v1",
};

const NO_MODEL = "Choose an AI provider and model in Settings before generating a Post.";
const GENERATING_NOTE = "The editor is read-only while the draft is generated, so nothing typed is lost.";

interface IconButtonProps {
  icon: keyof typeof ICONS;
  name: string;
  tooltip: string;
  primary?: boolean;
  disabled: boolean;
  onPress: () => void;
}

// The tooltip is a child span shown on hover and on focus; the name is the button's own label.
function IconButton({ icon, name, tooltip, primary, disabled, onPress }: IconButtonProps) {
  return (
    <span className="post-icon-wrap">
      <button
        type="button"
        className={`post-icon-button${primary ? " primary" : ""}`}
        aria-label={name}
        disabled={disabled}
        onClick={onPress}
      >
        <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
          <path d={ICONS[icon]} />
        </svg>
      </button>
      <span className="post-icon-tooltip" aria-hidden="true">
        {tooltip}
      </span>
    </span>
  );
}

// The two choices re-render only when their lists, selections or busy change, not per keystroke.
const Toolbar = memo(function Toolbar(props: {
  topics: Topic[];
  posts: PostRecord[];
  topicId: string;
  postId: string;
  busy: boolean;
  setTopicId: (id: string) => void;
  choosePost: (id: string) => void;
  generate: () => void;
}) {
  const { topics, posts, topicId, postId, busy } = props;
  return (
    <div className="post-workbench-toolbar">
      <div className="post-toolbar-group">
        <Field className="post-topic-control" label="Topic">
          <select value={topicId} disabled={busy} onChange={(e) => props.setTopicId(e.target.value)}>
            <option value="">Choose a Topic</option>
            {topics.map((t) => (
              <option key={t.topicId} value={t.topicId}>
                {t.title}
              </option>
            ))}
          </select>
        </Field>
        <IconButton
          icon="sparkle"
          primary
          name="Generate a draft from the selected Topic"
          tooltip="Generate a draft from the selected Topic"
          disabled={busy || topicId === ""}
          onPress={props.generate}
        />
        <InfoControl label="Post generation guidance">
          Pick a Topic and use Generate. The Topic title and summary define the intended point of view and may include
          explicit first-person framing. Linked Stories and Proof Points can support additional work-history claims.
          Generated text is always a model-origin draft that requires your review.
        </InfoControl>
      </div>
      <div className="post-toolbar-group">
        <Field className="post-picker-control" label="Post">
          <select value={postId} disabled={busy || posts.length === 0} onChange={(e) => props.choosePost(e.target.value)}>
            <option value="">{posts.length === 0 ? "No saved Posts" : "Choose a Post"}</option>
            {posts.map((p) => (
              <option key={p.postId} value={p.postId}>
                {postChoiceLabel(p)}
              </option>
            ))}
          </select>
        </Field>
      </div>
    </div>
  );
});

// The textarea holds the typed text itself: React never sets its value or default text (either
// makes the browser rebuild the whole text), and its props stay the same while typing.
const Editor = memo(function Editor(props: {
  attach: (node: HTMLTextAreaElement | null) => void;
  readOnly: boolean;
  describedBy?: string;
  onText: (value: string) => void;
}) {
  return (
    <textarea
      ref={props.attach}
      className="post-editor"
      aria-label="Post text"
      aria-describedby={props.describedBy}
      readOnly={props.readOnly}
      spellCheck
      onChange={(e) => props.onText(e.target.value)}
    />
  );
});

interface Draft {
  unsaved: boolean;
  blank: boolean;
}

function draftOf(lineage: PostLineage | null, text: string, title: string): Draft {
  return { unsaved: isUnsaved(lineage, text, title), blank: text.trim() === "" || title.trim() === "" };
}

// The edit outlives the view: kept while it differs from the saved Post, dropped once it does not.
// With no Post shown (the view starting, no Post chosen) the kept edit is left as it is.
function rememberEdit(lineage: PostLineage | null, text: string, title: string) {
  if (lineage === null) return;
  if (isUnsaved(lineage, text, title)) keepDraft(POSTS_EDIT_KEY, { postId: lineage.post.postId, text, title } satisfies PostEdit);
  else dropDraft(POSTS_EDIT_KEY);
}

// What leaving a post with unsaved text waits for: the user's choice, then `proceed`.
interface PendingLeave {
  proceed: () => void;
}

export function PostsView({
  vaultPath,
  reviews = [],
  sources = [],
  onOpenPrivacy,
}: {
  vaultPath: string;
  reviews?: EntityReviewItem[];
  sources?: SourceSummary[];
  onOpenPrivacy?: () => void;
}) {
  const [posts, setPosts] = useState<PostRecord[]>([]);
  const [topics, setTopics] = useState<Topic[]>([]);
  const [topicId, setTopicId] = useState("");
  const [postId, setPostId] = useState("");
  const [lineage, setLineage] = useState<PostLineage | null>(null);
  // What the editor's text means for the buttons; it changes on a keystroke only when one of
  // its two answers does, so typing re-renders nothing else.
  const [draft, setDraft] = useState<Draft>({ unsaved: false, blank: true });
  // The title field is small: it is the view's own state.
  const [title, setTitleState] = useState("");
  const titleNow = useRef(title);
  titleNow.current = title;
  const [challenge, setChallenge] = useState<Challenge | null>(null);
  const [pendingLeave, setPendingLeave] = useState<PendingLeave | null>(null);
  // Privacy findings of the post's current revision and title, as the back end read them last.
  const [draftWarnings, setDraftWarnings] = useState<string[]>([]);
  const [modelNote, setModelNote] = useState<string | null>(null);
  const op = useOperation();
  const { running, notice, setNotice, error, setError } = op;
  // A generation started by this view before it was left and shown again still runs.
  const background = useRunningIn("posts");
  const busy = op.busy !== null || background !== null;
  const setBusy = (on: boolean) => op.setBusy(on ? "Loading posts" : null);
  const chooseSeq = useRef(0);
  // The editor's text is written here only when it changes from outside the editor (a post
  // chosen, saved, generated or approved, safe text loaded), and read when a press needs it;
  // typing changes it in place. `shown` is the text for an editor not mounted yet.
  const editor = useRef<HTMLTextAreaElement | null>(null);
  const shown = useRef("");
  const lineageNow = useRef(lineage);
  lineageNow.current = lineage;
  const challengeNow = useRef(challenge);
  challengeNow.current = challenge;
  const draftNow = useRef(draft);
  draftNow.current = draft;
  const attachEditor = useCallback((node: HTMLTextAreaElement | null) => {
    editor.current = node;
    if (node) node.value = shown.current;
  }, []);
  const editorText = () => editor.current?.value ?? shown.current;
  const showText = useCallback((text: string, against: PostLineage | null, heading: string = against?.post.title ?? "") => {
    shown.current = text;
    if (editor.current) editor.current.value = text;
    titleNow.current = heading;
    setTitleState(heading);
    draftNow.current = draftOf(against, text, heading);
    setDraft(draftNow.current);
    rememberEdit(against, text, heading);
  }, []);

  const adopt = useCallback(
    (next: PostLineage, fallback = "") => {
      setDraftWarnings(next.post.privacyWarnings ?? []);
      setModelNote(modelNoteOf(next.post.postId));
      lineageNow.current = next;
      setLineage(next);
      setPostId(next.post.postId);
      showText(currentRevision(next)?.text ?? fallback, next);
      setChallenge(null);
    },
    [showText],
  );

  const choosePost = useCallback(
    async (id: string) => {
      const seq = ++chooseSeq.current;
      if (id === "") {
        setPostId("");
        setLineage(null);
        showText("", null);
        setChallenge(null);
        return;
      }
      setError(null);
      try {
        const answer = await api.getPostLineage(vaultPath, id);
        if (seq !== chooseSeq.current) return;
        adopt(answer);
        setNotice(null);
      } catch (failure) {
        if (seq === chooseSeq.current) setError(failureText(failure));
      }
    },
    [vaultPath, adopt, showText],
  );

  useEffect(() => {
    let live = true;
    setTopicId("");
    setPostId("");
    setLineage(null);
    showText("", null);
    setChallenge(null);
    setNotice(null);
    setError(null);
    setBusy(true);
    running.current = true;
    (async () => {
      try {
        const [t, p] = await Promise.all([api.listTopics(vaultPath), api.listPosts(vaultPath)]);
        if (!live) return;
        setTopics(t);
        setPosts(p);
        setTopicId((current) => current || (t[0]?.topicId ?? ""));
        await openFirst(p);
      } catch (failure) {
        if (live) setError(failureText(failure));
      } finally {
        if (live) setBusy(false);
        running.current = false;
      }
    })();
    return () => {
      live = false;
    };
  }, [vaultPath, choosePost, showText]);

  // The Post asked for elsewhere (made from a Topic), else the one with a kept edit, else the
  // newest; a kept edit of the Post shown is put back as typed.
  async function openFirst(p: PostRecord[]) {
    const edit = readDraft<PostEdit>(POSTS_EDIT_KEY);
    const asked = readDraft<string>(POSTS_OPEN_KEY);
    dropDraft(POSTS_OPEN_KEY);
    const known = (id: string | undefined) => (id && p.some((x) => x.postId === id) ? id : undefined);
    const first = known(asked) ?? known(edit?.postId) ?? p[0]?.postId;
    if (first === undefined) return;
    await choosePost(first);
    const shownNow = lineageNow.current;
    if (edit && shownNow && shownNow.post.postId === edit.postId) showText(edit.text, shownNow, edit.title);
    else if (edit) keepDraft(POSTS_EDIT_KEY, edit);
  }
  const openFirstNow = useRef(openFirst);
  openFirstNow.current = openFirst;

  // A generation that ended while another instance of this view was shown: its Post opens.
  const wasBackground = useRef(background);
  useEffect(() => {
    const before = wasBackground.current;
    wasBackground.current = background;
    if (before === null || background !== null || op.running.current) return;
    if (readDraft<string>(POSTS_OPEN_KEY) === undefined) return;
    void (async () => {
      try {
        const p = await api.listPosts(vaultPath);
        if (!op.live.current) return;
        setPosts(p);
        await openFirstNow.current(p);
      } catch (failure) {
        if (op.live.current) setError(failureText(failure));
      }
    })();
  }, [background, vaultPath]);

  const operation = (label: string, body: () => Promise<void>) => op.run(label, body);

  // After a change that stands: a failed list reload replaces the notice with its failure text.
  async function reloadPosts(okNotice: string) {
    try {
      setPosts(await api.listPosts(vaultPath));
      setNotice(okNotice);
    } catch (failure) {
      setError(failureText(failure));
    }
  }

  // The generation outlives the view: left before it ends, its end is told by the shell, and
  // its Post opens when Posts is shown again.
  const generate = useCallback(() => {
    if (topicId === "") return;
    const topicTitle = topics.find((t) => t.topicId === topicId)?.title ?? "the selected Topic";
    void operation("Generating post", () =>
      runFor("posts", "Generating post", async () => {
        try {
          const settings = await api.getProviderSettings();
          const model = modelFor(settings);
          if (settings.selectedProviderId === null || !model) {
            if (op.live.current) setError(NO_MODEL);
            else reportToShell({ kind: "error", text: NO_MODEL, view: "settings", action: "Open Settings" });
            return;
          }
          const answer = await api.generatePost(vaultPath, {
            topicId,
            providerId: settings.selectedProviderId,
            modelId: model,
          });
          if (!op.live.current) {
            keepDraft(POSTS_OPEN_KEY, answer.lineage.post.postId);
            reportToShell({
              kind: "notice",
              text: `Draft generated from "${topicTitle}": "${answer.lineage.post.title}". Review and edit it before approval.`,
              view: "posts",
              action: "Open the draft",
            });
            return;
          }
          chooseSeq.current++;
          noteModelOf(answer.lineage.post.postId, answer.modelNote);
          adopt(answer.lineage);
          setDraftWarnings(answer.privacyWarnings ?? []);
          await reloadPosts("Generated from the selected Topic. Review and edit before approval.");
        } catch (failure) {
          if (!op.live.current) {
            reportToShell({
              kind: "error",
              text: `The Post from "${topicTitle}" was not generated: ${failureText(failure)}`,
              view: "posts",
              action: "Open Posts",
            });
          }
          throw failure;
        }
      }),
    );
  }, [topicId, topics, vaultPath, adopt]);

  // Unsaved text is never replaced without asking: generating, choosing another post and
  // leaving the view wait for the user's choice.
  const guarded = useCallback((proceed: () => void) => {
    if (!draftNow.current.unsaved) {
      proceed();
      return;
    }
    setPendingLeave({ proceed });
  }, []);
  // A view switch keeps the edit (it is shown again on return); closing the window asks.
  useEffect(() => {
    setLeaveGuard((proceed, reason) => {
      if (reason === "view" || !draftNow.current.unsaved) return false;
      setPendingLeave({ proceed });
      return true;
    });
    return () => setLeaveGuard(null);
  }, []);
  const generateGuarded = useCallback(() => guarded(generate), [guarded, generate]);
  const choosePostGuarded = useCallback((id: string) => guarded(() => void choosePost(id)), [guarded, choosePost]);

  const current = currentRevision(lineage);
  const { unsaved, blank } = draft;
  const generating = op.busy === "Generating post" || background === "Generating post";
  // A save or an approval answers with the text it stored, which then stands in the editor.
  const replacing = generating || op.busy === "Saving revision" || op.busy === "Approving revision";
  const reviewWait = pendingReviewSummary(reviews, sources);
  const working = lineage?.post.status === "working";
  const final = lineage?.post.status === "final_approved";
  const standing = lineage ? standingLinks(lineage.supportingMaterial).length : 0;
  // Saved means the editor holds the current revision's text.
  const canApprove = !unsaved && current !== null && approvable(lineage, current.text, challenge, title);

  // True once the editor's text (and a changed title) is saved as a new revision.
  async function save(): Promise<boolean> {
    const sent = editorText();
    const sentTitle = titleOf(titleNow.current);
    if (!lineage || !current || !working || !isUnsaved(lineage, sent, sentTitle) || sent.trim() === "" || sentTitle === "")
      return false;
    let saved = false;
    await operation("Saving revision", async () => {
      const answer = await api.appendPostRevision(vaultPath, {
        postId: lineage.post.postId,
        text: sent,
        ...(sentTitle !== lineage.post.title ? { title: sentTitle } : {}),
        origin: "user",
        authorshipState: nextAuthorship(current.authorshipState),
        providerRunId: null,
        providerId: null,
        modelId: null,
      });
      chooseSeq.current++;
      adopt(answer, sent);
      saved = true;
      await reloadPosts("Revision saved.");
    });
    return saved;
  }

  const leaveBox = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (pendingLeave) leaveBox.current?.querySelector<HTMLButtonElement>("button")?.focus();
  }, [pendingLeave]);
  async function leaveSaving() {
    const waiting = pendingLeave;
    setPendingLeave(null);
    if (waiting && (await save())) waiting.proceed();
  }
  function leaveDiscarding() {
    const waiting = pendingLeave;
    setPendingLeave(null);
    // The choice stands: what follows replaces the text without asking again.
    const text = currentRevision(lineageNow.current)?.text ?? "";
    showText(text, lineageNow.current);
    waiting?.proceed();
  }
  function keepEditing() {
    setPendingLeave(null);
    editor.current?.focus();
  }

  // The saved text and title, checked as they will be approved.
  function check() {
    const sent = editorText();
    if (!lineage || isUnsaved(lineage, sent, titleNow.current) || sent.trim() === "") return;
    const heading = lineage.post.title;
    void operation("Checking draft", async () => {
      const [lint, confidentiality, titleConfidentiality] = await Promise.all([
        api.lintDraft(vaultPath, sent),
        api.transformForPublicUse(vaultPath, sent),
        api.transformForPublicUse(vaultPath, heading),
      ]);
      const checked = { text: sent, lint, confidentiality, title: heading, titleConfidentiality };
      setChallenge(checked);
      setNotice(challengeNotice(checked));
    });
  }

  function loadSafeText() {
    if (!challenge || challengeState(challenge) !== "ready") return;
    showText(challenge.confidentiality.publicSafeText, lineage, challenge.titleConfidentiality.publicSafeText);
    setChallenge(null);
    setError(null);
    setNotice("Public-safe text loaded. Save it as a new revision, then challenge again.");
    // The pressed button goes with the challenge: focus goes on to the line that says what next.
    moveFocus();
  }

  function approve() {
    if (!lineage || !current || !canApprove) return;
    void operation("Approving revision", async () => {
      const answer = await api.approvePostRevision(vaultPath, lineage.post.postId, current.revisionId);
      chooseSeq.current++;
      setLineage(answer);
      setPostId(answer.post.postId);
      showText(currentRevision(answer)?.text ?? editorText(), answer);
      await reloadPosts("Final revision approved.");
    });
  }

  async function copy() {
    if (!final || !current) return;
    setError(null);
    try {
      await navigator.clipboard.writeText(current.text);
      setNotice("Approved text copied.");
    } catch {
      setNotice("Clipboard access was unavailable. Copy the text manually.");
    }
  }

  // Any typed change discards the challenge.
  const onText = useCallback((value: string) => {
    typed(value, titleNow.current);
  }, []);
  const onTitle = useCallback((value: string) => {
    titleNow.current = value;
    setTitleState(value);
    typed(editor.current?.value ?? shown.current, value);
  }, []);
  function typed(value: string, heading: string) {
    rememberEdit(lineageNow.current, value, heading);
    const next = draftOf(lineageNow.current, value, heading);
    const before = draftNow.current;
    if (next.unsaved !== before.unsaved || next.blank !== before.blank) {
      draftNow.current = next;
      setDraft(next);
    }
    if (challengeNow.current !== null) {
      challengeNow.current = null;
      setChallenge(null);
    }
  }

  const risks = challenge
    ? [
        ...challenge.confidentiality.unresolvedRisks,
        ...challenge.titleConfidentiality.unresolvedRisks.map((r) => ({ ...r, reason: `In the title: ${r.reason}` })),
      ]
    : [];
  const findings = challenge?.lint.findings ?? [];
  const safeDiffers = challenge !== null && safeFormDiffers(challenge);
  const privacyState = challenge ? challengeState(challenge) : null;

  return (
    <section className="posts-workspace workspace-panel" aria-label="Posts">
      <div className="post-workbench">
        <Toolbar
          topics={topics}
          posts={posts}
          topicId={topicId}
          postId={postId}
          busy={busy}
          setTopicId={setTopicId}
          choosePost={choosePostGuarded}
          generate={generateGuarded}
        />
        {op.busy || background ? (
          <p className="post-busy" role="status" aria-live="polite">
            <span className="spinner small" aria-hidden="true" />
            {op.busy ?? background}...
            {generating ? <span id="post-generating-note"> {GENERATING_NOTE}</span> : null}
          </p>
        ) : null}
        {pendingLeave ? (
          <div className="post-leave-prompt" role="alertdialog" aria-labelledby="post-leave-title" aria-describedby="post-leave-text" ref={leaveBox}>
            <strong id="post-leave-title">This Post has unsaved text.</strong>
            <p id="post-leave-text">Save it as a new revision first, or discard the edit. Nothing is replaced until you choose.</p>
            <div className="button-row">
              {working && !blank ? (
                <button type="button" className="secondary" onClick={() => void leaveSaving()}>
                  Save revision and continue
                </button>
              ) : null}
              <button type="button" className="secondary" onClick={leaveDiscarding}>
                Discard the edit
              </button>
              <button type="button" className="primary" onClick={keepEditing}>
                Keep editing
              </button>
            </div>
          </div>
        ) : null}
        {!lineage || !current ? (
          <p className="post-empty-state">Choose a Topic, then Generate.</p>
        ) : (
          <div className="post-editor-surface">
            <div className="post-editor-heading">
              <div>
                <h3>{lineage.post.title}</h3>
                <span>{headingLine(current, standing)}</span>
              </div>
              <span className={`post-state${final ? " final" : ""}`}>{final ? "Final" : "Working"}</span>
            </div>
            {lineage.supportingMaterial.length > 0 ? (
              <ul className="post-support-list" aria-label="Post support">
                {lineage.supportingMaterial.map((s) => (
                  <li key={s.relationshipId} className="post-support-chip">
                    {codeLabel(s.role)}
                  </li>
                ))}
              </ul>
            ) : null}
            {standing === 0 ? (
              <p className="post-compact-warning" title="No Story or Proof Point is linked to support personal-experience claims.">
                No standing linked. Generation may use explicit Topic assertions but will not invent additional
                personal-experience claims.
              </p>
            ) : null}
            {modelNote ? (
              <p className="post-model-note" role="note" aria-label="Model that wrote this draft">
                {modelNote}
              </p>
            ) : null}
            {draftWarnings.length > 0 ? (
              <div className="post-privacy-warnings" role="note" aria-label="Privacy findings in the draft">
                <strong>Check this draft for private details before approval.</strong>
                <ul>
                  {draftWarnings.map((w, i) => (
                    <li key={i}>{w}</li>
                  ))}
                </ul>
              </div>
            ) : null}
            <Field className="field post-title-field" label="Title">
              <input
                aria-label="Post title"
                value={title}
                readOnly={final || replacing}
                aria-describedby={generating ? "post-generating-note" : undefined}
                maxLength={300}
                onChange={(e) => onTitle(e.target.value)}
              />
              <ReadOnlyNote during={replacing && (generating ? "Generating post" : op.busy)} />
            </Field>
            <div className="post-editor-holder">
              <Editor
                attach={attachEditor}
                readOnly={final || replacing}
                describedBy={generating ? "post-generating-note" : undefined}
                onText={onText}
              />
              <ReadOnlyNote during={replacing && (generating ? "Generating post" : op.busy)} />
            </div>
            <div className="post-action-bar">
              {working ? (
                <>
                  <IconButton
                    icon="disk"
                    name="Save this edit as a new revision"
                    tooltip="Save this edit as a new revision"
                    disabled={busy || !unsaved || blank}
                    onPress={() => void save()}
                  />
                  <IconButton
                    icon="shield"
                    name="Check writing rules and privacy"
                    tooltip={unsaved ? "Save edits before checking the draft" : "Check writing rules and privacy"}
                    disabled={busy || unsaved || blank}
                    onPress={check}
                  />
                  <IconButton
                    icon="tick"
                    primary
                    name="Approve this as the final revision"
                    tooltip={
                      canApprove
                        ? "Approve this as the final revision"
                        : "Save and check the exact public-safe revision before approval"
                    }
                    disabled={busy || !canApprove}
                    onPress={approve}
                  />
                </>
              ) : (
                <IconButton
                  icon="sheets"
                  primary
                  name="Copy the approved Post"
                  tooltip="Copy the approved Post"
                  disabled={false}
                  onPress={() => void copy()}
                />
              )}
              {unsaved ? <span className="post-action-status">Unsaved</span> : null}
            </div>
            {challenge ? (
              <div className="post-challenge-summary" role="group" aria-label="Challenge results">
                <span title="First-party standing links">Standing {standing}</span>
                <span title="Deterministic writing-pattern findings">Writing {findings.length}</span>
                <span className={privacyState === "ready" ? "ready" : "attention"}>
                  Privacy {codeLabel(privacyState)}
                </span>
                {safeDiffers ? (
                  <button
                    type="button"
                    className="secondary-button compact"
                    disabled={privacyState !== "ready"}
                    onClick={loadSafeText}
                  >
                    Load safe text
                  </button>
                ) : null}
                {privacyState !== "ready" && reviewWait ? (
                  <p className="post-review-wait">
                    {reviewWait}
                    {onOpenPrivacy ? (
                      <button type="button" className="secondary-button compact" onClick={onOpenPrivacy}>
                        Open Privacy
                      </button>
                    ) : null}
                  </p>
                ) : null}
                {findings.length > 0 || risks.length > 0 ? (
                  <Disclosure className="post-challenge-details" title="Review findings">
                    {() => (
                    <ul>
                      {findings.map((f, i) => (
                        <li key={`f${i}`}>
                          <strong>{codeLabel(f.category)}</strong>: {f.reason}
                        </li>
                      ))}
                      {risks.map((r, i) => (
                        <li key={`r${i}`}>
                          <strong>{codeLabel(r.source)}</strong>: {r.reason}
                        </li>
                      ))}
                    </ul>
                    )}
                  </Disclosure>
                ) : null}
              </div>
            ) : null}
          </div>
        )}
      </div>
      <InlineFeedback notice={notice} error={error} />
      {/* Below the notice that speaks of it, next to the challenge row with Load safe text. */}
      {challenge && safeDiffers && privacyState === "ready" ? (
        <div className="post-safe-version" role="group" aria-label="Public-safe version">
          <label className="field">
            <span>Public-safe title</span>
            <input readOnly value={challenge.titleConfidentiality.publicSafeText} />
          </label>
          <label className="field">
            <span>Public-safe text</span>
            <textarea readOnly rows={6} value={challenge.confidentiality.publicSafeText} />
          </label>
          <p className="field-note">Read-only. Load safe text puts this version in the editor, to save and check.</p>
        </div>
      ) : null}
    </section>
  );
}
