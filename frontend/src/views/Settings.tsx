import { useEffect, useRef, useState } from "react";
import { Field } from "../controls";
import { dropDraft, keepDraft, readDraft, useDraft } from "../drafts";
import * as api from "../commands";
import { Feedback } from "../feedback";
import { codeLabel, modelsNotice, progressSuffix, providerLabel, savedSettingsNotice, timingDuration } from "../format";
import { failureText } from "../ipc";
import type { OperationMetric, PerformanceSnapshot, ProviderModel, ProviderSettingsRequest, ProviderSettingsView } from "../types";

const DEFAULT_OLLAMA = "http://127.0.0.1:11434";
const ENDPOINTS: Record<string, string> = {
  openai: "https://api.openai.com/v1",
  gemini: "https://generativelanguage.googleapis.com/v1beta/openai",
};
const PROVIDERS: [string, string][] = [
  ["none", "None - provider execution disabled"],
  ["ollama", "Ollama - local only"],
  ["openai", "OpenAI - bring your own API key"],
  ["gemini", "Gemini - bring your own API key"],
];
const INITIAL: ProviderSettingsView = {
  selectedProviderId: null,
  ollamaBaseUrl: DEFAULT_OLLAMA,
  ollamaModelId: null,
  openaiModelId: null,
  openaiApiKeyConfigured: false,
  geminiModelId: null,
  geminiApiKeyConfigured: false,
};

const orNone = (text: string) => (text === "" ? null : text);
const keyOrNone = (text: string) => (text.trim() === "" ? null : text.trim());

// The nine keys, whichever provider is selected.
export function settingsRequest(
  form: ProviderSettingsView,
  openaiKey: string,
  geminiKey: string,
  forgetOpenai: boolean,
  forgetGemini: boolean,
): ProviderSettingsRequest {
  return {
    selectedProviderId: form.selectedProviderId,
    ollamaBaseUrl: form.ollamaBaseUrl,
    ollamaModelId: form.ollamaModelId,
    openaiModelId: form.openaiModelId,
    openaiApiKey: keyOrNone(openaiKey),
    clearOpenaiApiKey: forgetOpenai,
    geminiModelId: form.geminiModelId,
    geminiApiKey: keyOrNone(geminiKey),
    clearGeminiApiKey: forgetGemini,
  };
}

export function slowestPhases(metrics: OperationMetric[]): OperationMetric[] {
  return metrics
    .filter((m) => m.parentRunId !== null && m.parentRunId !== undefined)
    .map((m, i) => [m, i] as const)
    .sort((a, b) => b[0].durationMs - a[0].durationMs || a[1] - b[1])
    .slice(0, 8)
    .map(([m]) => m);
}

export function recentOperations(metrics: OperationMetric[]): OperationMetric[] {
  return metrics.filter((m) => m.parentRunId === null || m.parentRunId === undefined).slice(0, 6);
}

const FORM_KEY = "settings:providers";

function ProviderPanel() {
  const [form, setFormState] = useState<ProviderSettingsView>(INITIAL);
  // The user's edits of the form outlive the view until they are saved.
  const setForm = (next: ProviderSettingsView) => {
    keepDraft(FORM_KEY, next);
    setFormState(next);
  };
  const [models, setModels] = useState<ProviderModel[]>([]);
  const [openaiKey, setOpenaiKey] = useDraft("settings:openaiKey", "");
  const [geminiKey, setGeminiKey] = useDraft("settings:geminiKey", "");
  const [forgetOpenai, setForgetOpenai] = useDraft("settings:forgetOpenai", false);
  const [forgetGemini, setForgetGemini] = useDraft("settings:forgetGemini", false);
  const [busy, setBusy] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // What the back end says about the preferences file itself (damaged and kept aside, of a newer
  // version, made private); kept apart from the form, which a draft may replace.
  const [fileNotice, setFileNotice] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    api
      .getProviderSettings()
      .then((view) => {
        if (!live.current) return;
        setFileNotice(view.preferencesNotice ?? null);
        setFormState(readDraft<ProviderSettingsView>(FORM_KEY) ?? view);
      })
      .catch((failure) => live.current && setError(failureText(failure)));
    return () => {
      live.current = false;
    };
  }, []);

  async function save(): Promise<ProviderSettingsView | null> {
    setBusy("Saving provider settings");
    setNotice(null);
    setError(null);
    try {
      const saved = await api.updateProviderSettings(settingsRequest(form, openaiKey, geminiKey, forgetOpenai, forgetGemini));
      dropDraft(FORM_KEY);
      setOpenaiKey("");
      setGeminiKey("");
      setForgetOpenai(false);
      setForgetGemini(false);
      if (!live.current) return null;
      setFormState(saved);
      setFileNotice(saved.preferencesNotice ?? null);
      setNotice(savedSettingsNotice(saved));
      return saved;
    } catch (failure) {
      if (live.current) setError(failureText(failure));
      return null;
    } finally {
      if (live.current) setBusy(null);
    }
  }

  async function refreshModels() {
    const saved = await save();
    if (!saved || !saved.selectedProviderId || !live.current) return;
    const id = saved.selectedProviderId;
    setBusy("Reading available models");
    setNotice(null);
    setError(null);
    try {
      const list = await api.listProviderModels(id);
      if (!live.current) return;
      setModels(list);
      setNotice(modelsNotice(providerLabel(id), list.length));
    } catch (failure) {
      if (!live.current) return;
      setModels([]);
      setError(failureText(failure));
    } finally {
      if (live.current) setBusy(null);
    }
  }

  async function test() {
    const saved = await save();
    if (!saved || !saved.selectedProviderId || !live.current) return;
    const id = saved.selectedProviderId;
    setBusy(`Testing ${providerLabel(id)}`);
    setNotice(null);
    setError(null);
    try {
      const answer = await api.testProviderConnection(id);
      if (live.current) setNotice(answer.message);
    } catch (failure) {
      if (live.current) setError(failureText(failure));
    } finally {
      if (live.current) setBusy(null);
    }
  }

  const selected = form.selectedProviderId;
  const label = providerLabel(selected);
  const isBusy = busy !== null;
  const cloud = selected === "openai" || selected === "gemini" ? selected : null;

  let providerFields = null;
  if (selected === "ollama") {
    const saved = form.ollamaModelId;
    providerFields = (
      <div className="provider-fields">
        <Field label="Ollama base URL">
          <input
            id="ollama-base-url"
            value={form.ollamaBaseUrl}
            disabled={isBusy}
            onChange={(e) => setForm({ ...form, ollamaBaseUrl: e.target.value })}
          />
        </Field>
        <p className="provider-note">The local adapter remains loopback-only: localhost, 127.0.0.1, or ::1.</p>
        <Field label="Selected model">
          <select
            id="ollama-model"
            value={saved ?? ""}
            disabled={isBusy}
            onChange={(e) => setForm({ ...form, ollamaModelId: orNone(e.target.value) })}
          >
            <option value="">Select a model</option>
            {saved && !models.some((m) => m.modelId === saved) ? <option value={saved}>{saved} (saved)</option> : null}
            {models.map((m) => (
              <option key={m.modelId} value={m.modelId}>
                {m.displayName}
                {m.parameterSize ? ` - ${m.parameterSize}` : ""}
              </option>
            ))}
          </select>
        </Field>
      </div>
    );
  } else if (cloud) {
    const configured = cloud === "openai" ? form.openaiApiKeyConfigured : form.geminiApiKeyConfigured;
    const forget = cloud === "openai" ? forgetOpenai : forgetGemini;
    const setForget = cloud === "openai" ? setForgetOpenai : setForgetGemini;
    const key = cloud === "openai" ? openaiKey : geminiKey;
    const setKey = cloud === "openai" ? setOpenaiKey : setGeminiKey;
    const modelKey = cloud === "openai" ? "openaiModelId" : "geminiModelId";
    providerFields = (
      <div className="provider-fields">
        <div className="field">
          <span>API endpoint</span>
          <code className="provider-endpoint">{ENDPOINTS[cloud]}</code>
        </div>
        <Field label={`${label} API key`}>
          <input
            id={`${cloud}-api-key`}
            type="password"
            autoComplete="off"
            spellCheck={false}
            placeholder={
              configured && !forget ? "Saved for this user account - enter a replacement only" : "Paste API key"
            }
            value={key}
            disabled={isBusy || forget}
            onChange={(e) => setKey(e.target.value)}
          />
        </Field>
        <div className="provider-key-status">
          {configured && !forget ? (
            <>
              <span>A protected key is saved locally.</span>
              <button type="button" className="text-button" disabled={isBusy} onClick={() => setForget(true)}>
                Forget key on save
              </button>
            </>
          ) : forget ? (
            <>
              <span>Saved key will be removed when you save.</span>
              <button type="button" className="text-button" disabled={isBusy} onClick={() => setForget(false)}>
                Keep saved key
              </button>
            </>
          ) : (
            <span>No saved key.</span>
          )}
        </div>
        <p className="provider-note">
          The key is protected with Tellwick user-scoped encryption and is never returned to the UI after saving.
        </p>
        {form.apiKeysFileProtectedOnly ? (
          <p className="provider-note">
            {form.apiKeysProtectionReason ?? "No desktop keyring answered: saved keys are protected by file permissions only."}
          </p>
        ) : null}
        <Field label="Selected model">
          <input
            id={`${cloud}-model`}
            list={`${cloud}-model-list`}
            placeholder="Refresh models or enter a model ID"
            value={form[modelKey] ?? ""}
            disabled={isBusy}
            onChange={(e) => setForm({ ...form, [modelKey]: orNone(e.target.value) })}
          />
          <datalist id={`${cloud}-model-list`}>
            {models.map((m) => (
              <option key={m.modelId} value={m.modelId}>
                {m.displayName}
              </option>
            ))}
          </datalist>
        </Field>
      </div>
    );
  }

  return (
    <section className="panel provider-panel" aria-labelledby="provider-settings-heading">
      <p className="eyebrow">AI Providers</p>
      <h2 id="provider-settings-heading">LLM settings</h2>
      {fileNotice ? (
        <p className="provider-note preferences-notice" role="note">
          {fileNotice}
        </p>
      ) : null}
      <p className="provider-note">
        Provider use is explicit. Use local Ollama, or bring your own OpenAI or Gemini API key. Tellwick never silently
        falls back from one provider to another.
      </p>
      <Field label="Selected provider">
        <select
          id="provider-selection"
          value={selected ?? "none"}
          disabled={isBusy}
          onChange={(e) => {
            setModels([]);
            setForm({ ...form, selectedProviderId: e.target.value === "none" ? null : e.target.value });
          }}
        >
          {PROVIDERS.map(([value, text]) => (
            <option key={value} value={value}>
              {text}
            </option>
          ))}
        </select>
      </Field>
      {providerFields}
      <div className="button-row">
        {selected ? (
          <>
            <button type="button" className="secondary" disabled={isBusy} onClick={refreshModels}>
              Refresh models
            </button>
            <button type="button" className="quiet" disabled={isBusy} onClick={test}>
              Test {label}
            </button>
          </>
        ) : null}
        <button type="button" className="primary" disabled={isBusy} onClick={() => void save()}>
          Save provider settings
        </button>
      </div>
      {cloud ? (
        <p className="provider-privacy-note">
          External provider prompts pass through Tellwick privacy preflight first. Never-send entities are always
          redacted. API usage is billed by the provider and is separate from consumer ChatGPT or Gemini subscriptions.
        </p>
      ) : null}
      <div className="provider-discovery">
        <p className="eyebrow">Web discovery</p>
        <h3>Timely-topic sources</h3>
        <p className="provider-note">
          Discovery is provider-free. Scan now reads a bounded set of public feeds and applies your Focus locally after
          retrieval. No search API key is required.
        </p>
      </div>
      {busy ? <p className="provider-note">{busy}</p> : null}
      <Feedback notice={notice} error={error} />
    </section>
  );
}

function MetricTable({ rows, kind, empty }: { rows: OperationMetric[]; kind: "phase" | "operation"; empty: string }) {
  if (rows.length === 0) return <p className="empty-state compact">{empty}</p>;
  return (
    <ul className="metric-table">
      {rows.map((m, i) => (
        <li key={`${m.runId}-${m.phase}-${i}`} className="metric-row">
          <span>
            <strong>{codeLabel(kind === "phase" ? m.phase : m.operation)}</strong>
            {kind === "phase" ? <small>{codeLabel(m.operation)}</small> : null}
          </span>
          <span className={`metric-outcome ${m.outcome}`}>{codeLabel(m.outcome)}</span>
          <span>{timingDuration(m.durationMs)}</span>
        </li>
      ))}
    </ul>
  );
}

function TimingPanel({ snapshot, refresh }: { snapshot: PerformanceSnapshot; refresh: () => Promise<void> }) {
  const active = snapshot.activeOperations ?? [];
  const metrics = snapshot.recentMetrics ?? [];
  return (
    <section className="panel performance-panel" aria-labelledby="performance-heading">
      <p className="eyebrow">Local instrumentation</p>
      <h2 id="performance-heading">Operation timing</h2>
      <p className="performance-intro">
        Tellwick records durations and phases locally. It does not record resume text, interview answers, or provider
        payloads in these metrics.
      </p>
      <button type="button" className="quiet" onClick={() => void refresh()}>
        Refresh timings
      </button>
      {active.length > 0 ? (
        <ul className="performance-active" aria-label="Active operations">
          {active.map((op) => (
            <li key={op.runId} className="active-operation">
              <span className="spinner small" aria-hidden="true" />
              <strong>{codeLabel(op.operation)}</strong>
              <span>
                {codeLabel(op.phase)} | {timingDuration(op.elapsedMs)}
                {progressSuffix(op.progressCurrent, op.progressTotal)}
              </span>
            </li>
          ))}
        </ul>
      ) : null}
      <div className="performance-grid">
        <div className="performance-column">
          <h3>Slowest recent phases</h3>
          <MetricTable rows={slowestPhases(metrics)} kind="phase" empty="Run an import to begin collecting timing data." />
        </div>
        <div className="performance-column">
          <h3>Recent operations</h3>
          <MetricTable rows={recentOperations(metrics)} kind="operation" empty="No completed operations yet." />
        </div>
      </div>
    </section>
  );
}

interface Props {
  vaultPath: string;
  snapshot: PerformanceSnapshot | null;
  refresh: () => Promise<void>;
}

export function SettingsView({ vaultPath, snapshot, refresh }: Props) {
  return (
    <div className="view-stack settings-view">
      <section className="panel" aria-labelledby="settings-heading">
        <p className="eyebrow">Application</p>
        <h2 id="settings-heading">Settings</h2>
        <ProviderPanel />
        <div className="next-step-card">
          <h3>Storage</h3>
          <p title={vaultPath}>
            This vault is local at {vaultPath}. Backup and portable export remain explicit user-controlled operations.
          </p>
        </div>
      </section>
      {snapshot ? <TimingPanel snapshot={snapshot} refresh={refresh} /> : null}
    </div>
  );
}
