import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import * as api from "./commands";
import {
  DEFAULT_VAULT_NAME,
  NEWER_VAULT_NOTICE,
  SOURCE_TYPE_LABELS,
  LOCK_WAIT_LABEL,
  LOCK_WAIT_PHASE,
  codeLabel,
  chooseInterview,
  failedAgainText,
  shownOperation,
  importOutcome,
  extractionOutcome,
  interviewDoneNotice,
  madeByNewerTellwick,
  phaseLabel,
  overlayDuration,
  previewPath,
} from "./format";
import { callsUnanswered, failureText, keepUnsavedText, keptUnsavedText, openDialog } from "./ipc";
import type {
  EntityReviewItem,
  GuidedInterview,
  PerformanceSnapshot,
  SourceSummary,
  StoryCandidate,
  VaultSummary,
} from "./types";
import { HomeView } from "./views/Home";
import { CaptureView } from "./views/Capture";
import { SourcesView } from "./views/Sources";
import { PrivacyView } from "./views/Privacy";
import { SettingsView } from "./views/Settings";
import { TopicsView } from "./views/Topics";
import { DiscoveryPanel } from "./views/Discovery";
import { StoryBank } from "./views/StoryBank";
import type { StorySummary } from "./types";
import { CandidateList, INTERVIEW_ANSWER, InterviewPanel, type CandidateCard, type InterviewSummary } from "./views/Stories";
import { PostsView } from "./views/Posts";
import { InsightsView } from "./views/Insights";
import { VoiceView } from "./views/Voice";
import { ALL_VIEWS, LIBRARY, SETTINGS, WORK, leaveThen, type NavItem, type ViewId } from "./navigation";
import { setShellReporter, type ShellReport } from "./runs";
import { EmptyState, Field, SectionNav } from "./controls";
import { openingNotice, skippedFilesNotice } from "./skipped";
import { dropDraft, keepDraft, mirrorDrafts, readDraft, restoreDrafts } from "./drafts";
import { FILE_DROP_NOTICE, refuseFileDrops } from "./fileDrop";
import { VIEW_TITLE, endAction, focusOn, startAction, type FocusTarget } from "./focus";
import { useResultLine } from "./feedback";
import { POSTS_OPEN_KEY } from "./posts";

export const FRONTEND_VERSION = "0.1.8";
const SUPPORT_URL = "https://tellwick.app/support";
const POLL_MS = 3000;
const BUSY_POLL_MS = 1000;
// The view the user is in, kept beside the unsaved text (a key with "@" is not typed text).
const VIEW_KEY = "@view";
export const PAGE_RESTARTED_NOTICE = "Tellwick's page restarted; your unsaved text was kept.";

export interface ShellLists {
  sources: SourceSummary[];
  reviews: EntityReviewItem[];
  candidates: StoryCandidate[];
  interviews: GuidedInterview[];
  stories: Record<string, unknown>[];
}

const CANDIDATE_NOTICES: Record<string, string> = {
  ready_to_interview: "Candidate added to the interview queue.",
  saved_for_later: "Candidate saved for later.",
  ignored: "Candidate ignored. The source evidence remains available.",
};
const HIDDEN_CANDIDATES = new Set(["ignored", "interviewing", "converted_to_story"]);

const EMPTY_LISTS: ShellLists = { sources: [], reviews: [], candidates: [], interviews: [], stories: [] };

// What a shell action runs: the command(s), then the notice; a thrown failure becomes the error.
type ActionBody = () => Promise<void>;

export function App() {
  const [started, setStarted] = useState(false);
  const [vault, setVault] = useState<VaultSummary | null>(null);
  const [lists, setLists] = useState<ShellLists>(EMPTY_LISTS);
  const [selectedInterview, setSelectedInterview] = useState<string | null>(null);
  const [snapshot, setSnapshot] = useState<PerformanceSnapshot | null>(null);
  const [sourceType, setSourceType] = useState("resume");
  const [vaultName, setVaultName] = useState(DEFAULT_VAULT_NAME);
  const [defaultRoot, setDefaultRoot] = useState<string | null>(null);
  const [location, setLocation] = useState<string | null>(null);
  // The last import folder as this page last heard it; the dialogs ask the back end afresh when
  // they open, so a handler made before the last import never opens one in an older folder.
  const lastImportFolder = useRef<string | null>(null);
  const importFolderNow = async () =>
    (await api.getLastImportDirectory().catch(() => lastImportFolder.current)) ?? lastImportFolder.current ?? undefined;
  const [busy, setBusy] = useState<string | null>("Opening Tellwick");
  const [notice, setNoticeState] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Done, but not wholly (a failed text extraction, a story without a role); a failed extraction
  // can be retried by importing the same file again.
  const [warning, setWarningState] = useState<{ text: string; retry: { path: string; sourceType: string } | null } | null>(null);
  const setWarning = useCallback((text: string | null, retry: { path: string; sourceType: string } | null = null) => {
    setWarningState(text === null ? null : { text, retry });
  }, []);
  // A new notice replaces an older warning.
  const setNotice = useCallback((text: string | null) => {
    setNoticeState(text);
    if (text !== null) setWarningState(null);
  }, []);
  const [view, setView] = useState<ViewId>("home");
  // The narrow window's navigation menu (under 840 px and at high zoom the sidebar is a bar).
  const [menuOpen, setMenuOpen] = useState(false);
  const menuButton = useRef<HTMLButtonElement | null>(null);
  const titleRef = useRef<HTMLHeadingElement | null>(null);
  // The end of a long command whose view the user has left; it stays until followed or until
  // the user is in its view again.
  const [report, setReport] = useState<ShellReport | null>(null);
  // A new number shows the page again from its start (a report's way to its result).
  const [pageKey, setPageKey] = useState(0);
  // The shell's notice and error belong to the view that raised them: moving on clears them.
  // A view change takes focus to the new view's title, so the next Tab is the view's first control.
  const go = useCallback((next: ViewId) => {
    const ticket = startAction();
    leaveThen(() => {
      endAction(ticket, [VIEW_TITLE]);
      setMenuOpen(false);
      setView(next);
      setNotice(null);
      setError(null);
      setWarningState(null);
      setReport((r) => (r && r.view === next ? null : r));
    });
  }, []);
  useEffect(() => refuseFileDrops(document, () => setWarning(FILE_DROP_NOTICE)), [setWarning]);
  useEffect(() => {
    setShellReporter(setReport);
    return () => setShellReporter(null);
  }, []);
  const follow = (r: ShellReport) => {
    const ticket = startAction();
    leaveThen(() => {
      endAction(ticket, [VIEW_TITLE]);
      r.prepare?.();
      setReport(null);
      setPageKey((k) => k + 1);
      setView(r.view);
      setNotice(null);
      setError(null);
      setWarningState(null);
    });
  };
  const vaultPath = vault?.path ?? null;
  // Where the user is outlives the page as their text does: a page that starts again with the
  // same vault shows that view.
  useEffect(() => {
    if (view === "home" || vaultPath === null) dropDraft(VIEW_KEY);
    else keepDraft(VIEW_KEY, { view, vaultPath });
  }, [view, vaultPath]);
  const selectedRef = useRef<string | null>(null);
  selectedRef.current = selectedInterview;

  // Start-up: runs once for the life of the window.
  const startedOnce = useRef(false);
  const landingRunning = useRef(false);
  useEffect(() => {
    if (startedOnce.current) return;
    startedOnce.current = true;
    (async () => {
      // A page that starts again in the same window takes back what its editors held, before any
      // view reads them; from then on each change is mirrored to the window.
      const restarted = restoreDrafts(await keptUnsavedText().catch(() => ({})));
      // Where the user stood, for the vault it stood in.
      const stood = readDraft<{ view: string; vaultPath: string }>(VIEW_KEY);
      mirrorDrafts(keepUnsavedText);
      const told = (text: string | null) =>
        setNotice([restarted ? PAGE_RESTARTED_NOTICE : null, text].filter(Boolean).join(" ") || null);
      told(null);
      try {
        const [last, root, importDir] = await Promise.all([
          api.getLastVaultPath(),
          api.getDefaultVaultRoot(),
          api.getLastImportDirectory(),
        ]);
        setDefaultRoot(root);
        setLocation(root);
        lastImportFolder.current = importDir;
        if (last) {
          try {
            const opened = await api.openVault(last);
            setVault(opened);
            const back = stood?.vaultPath === opened.path ? ALL_VIEWS.find((v) => v.id === stood.view) : undefined;
            if (back) setView(back.id);
            const skipped = skippedFilesNotice(await api.getPerformanceSnapshot(last, 40).catch(() => null));
            told([`Reopened ${opened.name}.`, openingNotice(opened), skipped].filter(Boolean).join(" "));
          } catch (failure) {
            // A vault of a newer program stays remembered: it opens again once Tellwick is updated.
            if (madeByNewerTellwick(failure)) {
              told(NEWER_VAULT_NOTICE);
            } else {
              await api.clearLastVault().catch(() => undefined);
              told("The last used vault could not be found. Create or open a vault.");
            }
          }
        }
      } catch (failure) {
        setError(failureText(failure));
      } finally {
        setBusy(null);
        setStarted(true);
      }
    })();
  }, []);

  const reload = useCallback(async (path: string, withSummary: boolean) => {
    try {
      const [sources, reviews, candidates, interviews, stories, snap] = await Promise.all([
        api.listSources(path),
        api.listEntityReviews(path, true),
        api.listStoryCandidates(path),
        api.listGuidedInterviews(path),
        api.listStories(path),
        api.getPerformanceSnapshot(path, 40),
      ]);
      const interviewList = interviews as unknown as GuidedInterview[];
      setLists({
        sources,
        reviews,
        candidates: candidates as unknown as StoryCandidate[],
        interviews: interviewList,
        stories,
      });
      setSnapshot(snap);
      setSelectedInterview(chooseInterview(interviewList, selectedRef.current)?.interviewId ?? null);
      if (withSummary) setVault(await api.openVault(path));
    } catch (failure) {
      setError(failureText(failure));
    }
  }, []);

  // A vault that opens: one reload without summary, then quiet polling.
  useEffect(() => {
    if (vaultPath === null) return;
    void reload(vaultPath, false);
    // Every 3 s, and every second while a call of the page is out, so a wait on another writer
    // is told soon after it begins.
    let last = Date.now();
    const timer = window.setInterval(() => {
      if (callsUnanswered() === 0 && Date.now() - last < POLL_MS) return;
      last = Date.now();
      api
        .getPerformanceSnapshot(vaultPath, 40)
        .then(setSnapshot)
        .catch(() => undefined);
    }, BUSY_POLL_MS);
    return () => window.clearInterval(timer);
  }, [vaultPath, reload]);

  const refreshSnapshot = useCallback(async () => {
    if (vaultPath === null) return;
    try {
      setSnapshot(await api.getPerformanceSnapshot(vaultPath, 40));
    } catch (failure) {
      setError(failureText(failure));
    }
  }, [vaultPath]);

  // The last failure of a shell action: the same failure again says that the action ran again.
  const lastFailure = useRef<{ label: string; text: string } | null>(null);
  // Focus then goes to `next` (the result line when it does not show, or after a failure).
  async function runAction(message: string, body: ActionBody, passOn = false, next: FocusTarget[] = []) {
    const ticket = startAction();
    let failed = false;
    setBusy(message);
    setError(null);
    setWarningState(null);
    try {
      await body();
      lastFailure.current = null;
    } catch (failure) {
      failed = true;
      const text = failureText(failure);
      setError(failedAgainText(lastFailure.current, message, text));
      lastFailure.current = { label: message, text };
      if (passOn) throw failure;
    } finally {
      setBusy(null);
      endAction(ticket, next, failed);
    }
  }

  async function rememberImportFile(path: string) {
    try {
      lastImportFolder.current = await api.rememberLastImportFile(path);
    } catch {
      // a folder that is not remembered never stops the import
    }
  }

  async function remember(opened: VaultSummary, okNotice: string) {
    try {
      await api.rememberLastVault(opened.path);
      setNotice(okNotice);
    } catch {
      setNotice("Vault opened, but Tellwick could not remember it for the next launch.");
    }
  }

  async function changeLocation() {
    setError(null);
    try {
      const chosen = await openDialog({
        directory: true,
        multiple: false,
        title: "Choose where Tellwick should store this vault",
        defaultPath: location ?? defaultRoot ?? undefined,
      });
      if (typeof chosen === "string") setLocation(chosen);
    } catch (failure) {
      setError(failureText(failure));
    }
  }

  async function createVault() {
    const parent = location ?? defaultRoot;
    if (!parent) {
      setError("Choose a vault location before creating the vault.");
      return;
    }
    // The busy overlay lands a render later: a second press before it must not create a second vault.
    if (landingRunning.current) return;
    landingRunning.current = true;
    const ticket = startAction();
    setError(null);
    setNotice(null);
    setBusy("Creating vault");
    try {
      const created = await api.createVaultInParent(parent, vaultName.trim() || DEFAULT_VAULT_NAME);
      setVault(created);
      await remember(created, [`Vault created at ${created.path}. Tellwick will reopen it next time.`, openingNotice(created)].filter(Boolean).join(" "));
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      landingRunning.current = false;
      setBusy(null);
      endAction(ticket);
    }
  }

  async function openExisting() {
    if (landingRunning.current) return;
    landingRunning.current = true;
    const ticket = startAction();
    setError(null);
    setNotice(null);
    try {
      let chosen;
      try {
        chosen = await openDialog({
          directory: true,
          multiple: false,
          title: "Open a Tellwick vault",
          defaultPath: location ?? defaultRoot ?? undefined,
        });
      } catch (failure) {
        setError(failureText(failure));
        return;
      }
      if (typeof chosen !== "string") {
        endAction(ticket, [() => ticket.origin]);
        return;
      }
      setBusy("Opening vault");
      try {
        const opened = await api.openVault(chosen);
        setVault(opened);
        const skipped = skippedFilesNotice(await api.getPerformanceSnapshot(chosen, 40).catch(() => null));
        const remembered = `${opened.name} will reopen automatically next time.`;
        await remember(opened, [remembered, openingNotice(opened), skipped].filter(Boolean).join(" "));
      } catch (failure) {
        setError(failureText(failure));
      } finally {
        setBusy(null);
      }
    } finally {
      landingRunning.current = false;
      endAction(ticket);
    }
  }

  async function importSourceAction() {
    if (vaultPath === null) return;
    setError(null);
    setNotice(null);
    const label = (SOURCE_TYPE_LABELS[sourceType] ?? "Source").toLowerCase();
    // A chooser closed without a file leaves focus on the control that opened it.
    const ticket = startAction();
    let chosen;
    try {
      chosen = await openDialog({
        directory: false,
        multiple: false,
        title: `Import ${label}`,
        defaultPath: await importFolderNow(),
        filters: [{ name: "Supported documents", extensions: ["txt", "md", "pdf", "docx"] }],
      });
    } catch (failure) {
      setError(failureText(failure));
      endAction(ticket, [], true);
      return;
    }
    if (typeof chosen !== "string") {
      endAction(ticket, [() => ticket.origin]);
      return;
    }
    const path = chosen;
    await rememberImportFile(path);
    await importPath(path, sourceType);
  }

  // Importing a file again retries its text extraction (the source keeps its id).
  async function importPath(path: string, type: string, again = false) {
    if (vaultPath === null) return;
    setNotice(null);
    await runAction("Copying and scanning source", async () => {
      const answer = await api.importSource(vaultPath, path, type);
      const outcome = importOutcome(answer, path, again);
      if (outcome.warning) setWarning(outcome.text, outcome.retry ? { path, sourceType: type } : null);
      else setNotice(outcome.text);
      await reload(vaultPath, true);
    });
  }

  async function extractAction(sourceId: string) {
    if (vaultPath === null) return;
    await runAction("Extracting work-history story candidates", async () => {
      const answer = await api.extractResumeCandidates(vaultPath, sourceId);
      const outcome = extractionOutcome(answer);
      if (outcome.warning) setWarning(outcome.text);
      else setNotice(outcome.text);
      await reload(vaultPath, true);
    });
  }

  async function resolveAction(request: Record<string, unknown>) {
    if (vaultPath === null) return;
    await runAction(
      "Saving private entity decision",
      async () => {
        const answer = await api.resolveEntityReview(vaultPath, request);
        setNotice(answer.message);
        await reload(vaultPath, true);
      },
      true,
    );
  }

  async function modeAction(mode: string) {
    if (vault === null || vault.cloudIdentifierMode === mode) return;
    const path = vault.path;
    await runAction("Saving privacy preference", async () => {
      const summary = await api.updateCloudIdentifierMode(path, mode);
      setVault(summary);
      setNotice(
        mode === "redact"
          ? "Cloud requests will use stable private tokens by default."
          : "Cloud requests may include private names after preflight review.",
      );
    });
  }

  // Shell actions of the Stories view; their failures are passed on to the asking panel.
  async function startInterviewAction(candidateId: string) {
    if (vaultPath === null) return;
    await runAction(
      "Opening guided interview",
      async () => {
        const started = await api.startGuidedInterview(vaultPath, candidateId);
        setSelectedInterview(started.interviewId);
        selectedRef.current = started.interviewId;
        setNotice("Interview started. Tellwick will preserve uncertainty instead of inventing details.");
        await reload(vaultPath, true);
      },
      true,
      [INTERVIEW_ANSWER],
    );
  }

  async function submitAnswerAction(interviewId: string, action: string, text: string, classification: string | null) {
    if (vaultPath === null) return;
    await runAction(
      "Saving interview response",
      async () => {
        const answer = await api.submitGuidedInterviewResponse(vaultPath, { interviewId, action, text, classification });
        setSelectedInterview(answer.interviewId);
        selectedRef.current = answer.interviewId;
        await reload(vaultPath, true);
        setNotice(
          answer.status === "ready_for_synthesis"
            ? interviewDoneNotice(answer.completedFieldCount, answer.totalFieldCount)
            : "Answer saved. Here is the next useful question.",
        );
      },
      true,
      [INTERVIEW_ANSWER],
    );
  }

  async function exportWorkspaceAction(interviewId: string, target: string) {
    if (vaultPath === null) return;
    setError(null);
    const chosen = await openDialog({
      directory: true,
      multiple: false,
      title: "Choose a folder outside the repository for the AI workspace",
    }).catch((failure) => {
      setError(failureText(failure));
      throw failure;
    });
    if (typeof chosen !== "string") return;
    await runAction(
      "Preparing privacy-safe AI workspace",
      async () => {
        const answer = await api.createManualWorkspace(vaultPath, interviewId, chosen, target);
        setNotice(`${answer.message} Saved to ${answer.workspacePath}`);
        api
          .getPerformanceSnapshot(vaultPath, 40)
          .then(setSnapshot)
          .catch(() => undefined);
      },
      true,
    );
  }

  async function importStoryAction(interviewId: string) {
    if (vaultPath === null) return;
    setError(null);
    const chosen = await openDialog({
      directory: false,
      multiple: false,
      title: "Import the synthesized Tellwick story JSON",
      defaultPath: await importFolderNow(),
      filters: [{ name: "JSON response", extensions: ["json"] }],
    }).catch((failure) => {
      setError(failureText(failure));
      throw failure;
    });
    if (typeof chosen !== "string") return;
    await rememberImportFile(chosen);
    await runAction(
      "Validating and saving canonical story",
      async () => {
        const answer = await api.importStoryResponse(vaultPath, interviewId, chosen);
        if (answer.roleWarning) setWarning(`${answer.message} ${answer.roleWarning}`);
        else setNotice(answer.message);
        setSelectedInterview(interviewId);
        selectedRef.current = interviewId;
        await reload(vaultPath, true);
      },
      true,
    );
  }

  async function candidateStatusAction(candidateId: string, status: string) {
    if (vaultPath === null) return;
    await runAction(
      "Saving story candidate",
      async () => {
        await api.setStoryCandidateStatus(vaultPath, candidateId, status);
        const candidates = await api.listStoryCandidates(vaultPath);
        setLists((l) => ({ ...l, candidates: candidates as unknown as StoryCandidate[] }));
        setNotice(CANDIDATE_NOTICES[status] ?? "Candidate updated.");
      },
      true,
    );
  }

  async function storyStatusAction(storyId: string, status: string) {
    if (vaultPath === null) return;
    await runAction(
      "Saving story status",
      async () => {
        await api.setStoryStatus(vaultPath, storyId, status);
        const stories = await api.listStories(vaultPath);
        setLists((l) => ({ ...l, stories }));
        setNotice(`Story marked ${codeLabel(status)}.`);
      },
      true,
    );
  }

  async function support() {
    setError(null);
    try {
      await api.openExternalUrl(SUPPORT_URL);
    } catch (failure) {
      setError(failureText(failure));
    }
  }

  const reported = report ? (
    <ShellLine text={report.text} className={`feedback ${report.kind === "error" ? "error" : "notice"} shell-report`} role={report.kind === "error" ? "alert" : "status"}>
      <span>{report.text}</span>
      <button type="button" className="secondary" onClick={() => follow(report)}>
        {report.action}
      </button>
    </ShellLine>
  ) : null;

  const feedback = error ? (
    <ShellLine text={error} className="feedback error" role="alert">
      {error}
    </ShellLine>
  ) : warning ? (
    <ShellLine text={warning.text} className="feedback warning" role="status">
      <span>{warning.text}</span>
      {warning.retry ? (
        <button
          type="button"
          className="secondary"
          onClick={() => {
            const retry = warning.retry;
            if (retry) void importPath(retry.path, retry.sourceType, true);
          }}
        >
          Retry the text extraction
        </button>
      ) : null}
    </ShellLine>
  ) : notice ? (
    <ShellLine text={notice} className="feedback notice" role="status">
      {notice}
    </ShellLine>
  ) : null;

  const active = shownOperation(snapshot?.activeOperations);
  // A view's own action waiting on another writer (the shell's actions say it in the overlay).
  const lockWait =
    busy === null && callsUnanswered() > 0 && snapshot?.activeOperations?.some((op) => op.phase === LOCK_WAIT_PHASE) ? (
      <p className="feedback notice lock-wait" role="status">
        {LOCK_WAIT_LABEL}.
      </p>
    ) : null;
  const overlay = (detail: boolean) =>
    busy ? (
      <div className="busy-layer" role="status" aria-live="polite">
        <div className="busy-card">
          <span className="spinner" aria-hidden="true" />
          <strong>{busy}</strong>
          {detail && active ? (
            <span className="busy-detail">
              {phaseLabel(active.phase, active.elapsedMs)} | {overlayDuration(active.elapsedMs)}
            </span>
          ) : null}
        </div>
      </div>
    ) : null;

  // The candidate list can hold a thousand cards: it gets the same props while its list is
  // unchanged, so polling and typing elsewhere do not render it again.
  const listedCandidates = useMemo(
    () => lists.candidates.filter((c) => !HIDDEN_CANDIDATES.has(c.status)) as unknown as CandidateCard[],
    [lists.candidates],
  );
  const candidateActions = useRef({ start: startInterviewAction, status: candidateStatusAction });
  candidateActions.current = { start: startInterviewAction, status: candidateStatusAction };
  const onStartCandidate = useCallback((id: string) => candidateActions.current.start(id), []);
  const onCandidateStatus = useCallback((id: string, status: string) => candidateActions.current.status(id, status), []);

  // A Post made elsewhere opens in Posts.
  const openPost = (postId: string) => {
    keepDraft(POSTS_OPEN_KEY, postId);
    go("posts");
  };

  let screen: ReactNode;
  if (!started) {
    screen = <main className="landing-screen">{overlay(false)}</main>;
  } else if (vault === null) {
    const folder = location ?? defaultRoot;
    screen = (
      <main className="landing-screen">
        <section className="landing-card" aria-labelledby="landing-title" inert={busy !== null}>
          <div className="landing-logo" aria-hidden="true" />
          <p className="eyebrow">Brassmoor Works</p>
          <h1 id="landing-title">Tellwick</h1>
          <p className="landing-tagline">Turn the work you did into stories you can actually use.</p>
          <p>
            Create a local professional-memory vault or open an existing one. By default, Tellwick creates a new vault in
            the folder shown below: your documents folder, or your home folder when you have none. You can change that
            location before creating it.
          </p>
          <Field className="landing-field" label="Vault name">
            <input value={vaultName} maxLength={120} onChange={(event) => setVaultName(event.target.value)} />
          </Field>
          <div className="landing-field">
            <span id="vault-location-label">Vault location</span>
            <div className="vault-location-row">
              <input
                readOnly
                aria-labelledby="vault-location-label"
                value={folder ?? "Choose a folder"}
                title={folder ?? undefined}
              />
              <button type="button" className="secondary" onClick={changeLocation}>
                Change location
              </button>
            </div>
          </div>
          {folder ? (
            <p className="vault-location-preview" title={previewPath(folder, vaultName)}>
              New vault: {previewPath(folder, vaultName)}
            </p>
          ) : null}
          <div className="landing-actions">
            <button type="button" className="primary" onClick={createVault}>
              Create vault
            </button>
            <button type="button" className="secondary" onClick={openExisting}>
              Open existing vault
            </button>
          </div>
          {feedback}
        </section>
        {overlay(false)}
      </main>
    );
  } else {
    const title = ALL_VIEWS.find((v) => v.id === view)?.label ?? "Tellwick";
    const counted = lists.candidates.filter((c) => c.status !== "ignored" && c.status !== "converted_to_story");
    const activeInterview = chooseInterview(lists.interviews, selectedInterview);
    const nav = (item: NavItem, extra?: ReactNode) => (
      <button
        key={item.id}
        type="button"
        className={`shell-nav-button${view === item.id ? " active" : ""}`}
        title={item.tooltip}
        aria-current={view === item.id ? "page" : undefined}
        onClick={() => go(item.id)}
      >
        <span>{item.label}</span>
        {extra}
      </button>
    );
    let page: ReactNode;
    switch (view) {
      case "home":
        page = (
          <HomeView
            vaultPath={vault.path}
            storyCount={lists.stories.length}
            candidateCount={counted.length}
            activeInterview={activeInterview}
            pendingReviewCount={lists.reviews.length}
            navigate={go}
            onCaptureSaved={() => reload(vault.path, true)}
          />
        );
        break;
      case "capture":
        page = <CaptureView vaultPath={vault.path} onPostGenerated={openPost} />;
        break;
      case "stories":
        page = (
          <>
          {activeInterview !== null || listedCandidates.length > 0 ? (
            <SectionNav
              label="Sections of Stories"
              sections={[
                ...(activeInterview !== null ? ([["interview-heading", "Guided interview"]] as [string, string][]) : []),
                ...(listedCandidates.length > 0 ? ([["candidates-heading", `Story candidates (${listedCandidates.length})`]] as [string, string][]) : []),
                ["story-bank-heading", "Story bank"],
              ]}
            />
          ) : null}
          <div className="working-grid stories-grid">
            {/* Two columns of their own heights: the candidate list follows the interview
                panel, whatever the story bank's height beside them. */}
            <div className="stories-column">
              <InterviewPanel
                interview={activeInterview as unknown as InterviewSummary | null}
                onSubmit={submitAnswerAction}
                onExport={exportWorkspaceAction}
                onImport={importStoryAction}
              />
              <CandidateList candidates={listedCandidates} onStart={onStartCandidate} onStatus={onCandidateStatus} />
            </div>
            <div className="stories-column">
              <StoryBank
                vaultPath={vault.path}
                stories={lists.stories as unknown as StorySummary[]}
                onStoryStatus={storyStatusAction}
                whenEmpty={
                  activeInterview === null && listedCandidates.length === 0 ? (
                    <section className="panel workspace-panel" aria-labelledby="stories-empty-heading">
                      <h2 id="stories-empty-heading">Stories</h2>
                      <EmptyState
                        title="No stories or candidates yet"
                        action={
                          <>
                            <button type="button" className="primary" onClick={() => go("sources")}>
                              Import a resume
                            </button>
                            <button type="button" className="secondary" onClick={() => go("capture")}>
                              Capture a memory
                            </button>
                          </>
                        }
                      >
                        Import a resume in Sources and extract its work history to get story candidates, or capture a
                        memory and mark it as a Story Seed to develop it here.
                      </EmptyState>
                    </section>
                  ) : null
                }
              />
            </div>
          </div>
          </>
        );
        break;
      case "topics":
        page = (
          <TopicsView
            vaultPath={vault.path}
            onPostGenerated={openPost}
            discovery={(onTopic) => <DiscoveryPanel vaultPath={vault.path} onTopic={onTopic} />}
          />
        );
        break;
      case "sources":
        page = (
          <SourcesView
            vaultPath={vault.path}
            sources={lists.sources}
            sourceType={sourceType}
            setSourceType={setSourceType}
            onImport={importSourceAction}
            onExtract={extractAction}
          />
        );
        break;
      case "privacy":
        page = (
          <PrivacyView
            reviews={lists.reviews}
            sources={lists.sources}
            mode={vault.cloudIdentifierMode}
            onResolve={resolveAction}
            onMode={modeAction}
          />
        );
        break;
      case "posts":
        page = (
          <PostsView
            vaultPath={vault.path}
            reviews={lists.reviews}
            sources={lists.sources}
            onOpenPrivacy={() => go("privacy")}
          />
        );
        break;
      case "insights":
        page = <InsightsView vaultPath={vault.path} />;
        break;
      case "voice":
        page = <VoiceView vaultPath={vault.path} />;
        break;
      case "settings":
        page = <SettingsView vaultPath={vault.path} snapshot={snapshot} refresh={refreshSnapshot} />;
        break;
      case "import_export":
        page = (
          <section className="panel import-export" aria-labelledby="import-export-heading">
            <p className="eyebrow">Supporting workflows</p>
            <h2 id="import-export-heading">Import / Export</h2>
            <p>
              File ingestion is available through Sources. Privacy-safe manual AI workspace export/import remains attached
              to Story interviews where its provenance is clear.
            </p>
            <div className="button-row">
              <button type="button" className="secondary" onClick={() => go("sources")}>
                Open Sources
              </button>
              <button type="button" className="secondary" onClick={() => go("stories")}>
                Open Stories
              </button>
            </div>
            <div className="next-step-card">
              <h3>Portable vault export</h3>
              <p>A human-readable snapshot of the whole vault is not available yet.</p>
            </div>
          </section>
        );
        break;
      default:
        page = (
          <section className="panel" aria-label={title}>
            <h2>{title}</h2>
          </section>
        );
    }
    screen = (
      <div className="shell-frame">
        <div className="shell-main-area" inert={busy !== null}>
          {/* The first stop of every view: past the sidebar to the view's title. */}
          <a
            className="skip-link"
            href="#shell-title"
            onClick={(event) => {
              event.preventDefault();
              if (titleRef.current) focusOn(titleRef.current);
            }}
          >
            Skip to content
          </a>
          <aside
            className={`shell-sidebar${menuOpen ? " menu-open" : ""}`}
            aria-label="Tellwick navigation"
            onKeyDown={(event) => {
              if (event.key === "Escape" && menuOpen) {
                setMenuOpen(false);
                menuButton.current?.focus();
              }
            }}
          >
            <div className="shell-brand">
              <div className="shell-logo" aria-hidden="true" />
              <div>
                <p className="eyebrow">Brassmoor Works</p>
                <strong className="shell-product">Tellwick</strong>
                <span className="shell-vault-name" title={vault.path}>
                  {vault.name}
                </span>
              </div>
            </div>
            <button
              type="button"
              ref={menuButton}
              className="shell-menu-button"
              aria-expanded={menuOpen}
              aria-controls="shell-nav-menu"
              onClick={() => setMenuOpen((open) => !open)}
            >
              <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
                <path d="M2 4h12M2 8h12M2 12h12" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
              </svg>
              <span>Menu</span>
            </button>
            <div id="shell-nav-menu" className="shell-nav-menu">
              <nav className="shell-nav-section" aria-label="Primary workspaces">
                <span className="shell-nav-label">Work</span>
                {WORK.map((item) => nav(item))}
              </nav>
              <nav className="shell-nav-section" aria-label="Library and supporting tools">
                <span className="shell-nav-label">Library</span>
                {LIBRARY.map((item) => nav(item))}
              </nav>
              <div className="shell-sidebar-foot">
                {nav(SETTINGS, <small>AI providers</small>)}
                <button
                  type="button"
                  className="shell-support"
                  aria-label="Support Tellwick development on Buy Me a Coffee"
                  title="Support Tellwick development on Buy Me a Coffee"
                  onClick={support}
                >
                  <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
                    <path d="M2 5h9v4a4 4 0 0 1-4 4H6a4 4 0 0 1-4-4zM11 6h1.5a1.5 1.5 0 0 1 0 3H11" fill="none" stroke="currentColor" strokeWidth="1.5" />
                  </svg>
                  <span>Buy me a coffee</span>
                </button>
                <span className="shell-version" aria-label={`Tellwick version ${FRONTEND_VERSION}`}>
                  v{FRONTEND_VERSION}
                </span>
              </div>
            </div>
          </aside>
          <div className="shell-content">
            <header className="shell-topbar">
              <div>
                <p className="eyebrow">Tellwick</p>
                <h2 className="shell-title" id={VIEW_TITLE} ref={titleRef} tabIndex={-1}>
                  {title}
                </h2>
                <span className="shell-topbar-path">{vault.path}</span>
              </div>
              <div className="shell-header-actions" />
              {feedback}
              {reported}
              {lockWait}
            </header>
            <div className="shell-status-strip">
              <span>{plural(lists.sources.length, "source")}</span>
              <span>{plural(lists.reviews.length, "review")}</span>
            </div>
            <div className="shell-page" key={pageKey}>
              {page}
            </div>
          </div>
        </div>
        {overlay(true)}
      </div>
    );
  }

  return screen;
}

// A feedback line of the shell; a new text is where an action's focus lands.
function ShellLine(props: { text: string; className: string; role: "status" | "alert"; children: ReactNode }) {
  const ref = useResultLine<HTMLParagraphElement>(props.text);
  return (
    <p ref={ref} className={props.className} role={props.role}>
      {props.children}
    </p>
  );
}

// What opening did that the user should know follows the opening's own notice.
function plural(n: number, noun: string) {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}
