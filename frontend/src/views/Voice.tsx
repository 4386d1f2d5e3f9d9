import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import * as api from "../commands";
import { Disclosure, Field as LabelledField, ReadOnlyNote, SectionNav } from "../controls";
import { Feedback, InlineError } from "../feedback";
import { codeLabel, labelOf } from "../format";
import { failureText } from "../ipc";
import { useDraft } from "../drafts";
import { useOperation } from "../operation";
import { modelFor } from "../posts";
import type { ProviderSettingsView } from "../types";
import {
  AUTHORSHIP_CHOICES,
  EMPTY_DRAFT,
  EMPTY_VOICE_LISTS,
  analysisNotice,
  asAnalysis,
  canApprove,
  canSaveTrait,
  counted,
  deriveVoice,
  draftFromTrait,
  eligibilitySentence,
  evidenceLine,
  evidenceList,
  evidenceNames,
  fillChoices,
  findingSource,
  keptSelection,
  lintNotice,
  lintSummary,
  provenanceLine,
  statusButtons,
  targetVersion,
  toggled,
  traitRequest,
  versionLabel,
  type AnalysisResult,
  type CoreVoice,
  type RuleSuggestion,
  type StatusKind,
  type TraitDraft,
  type TraitSuggestion,
  type VoiceCandidate,
  type VoiceEvidence,
  type VoiceLint,
  type VoiceLists,
} from "../voice";
import "./work.css";
import "./voice.css";

const blank = (text: string) => text.trim() === "";
const NO_PREVIEW = "No extractable text preview.";
const PROVIDER_NAMES: Record<string, string> = { ollama: "Ollama", openai: "OpenAI", gemini: "Gemini" };
const NO_TRAIT_DRAFTS: Record<string, TraitDraft> = {};
// Review cards shown before the rest fold away.
const REVIEWS_SHOWN = 3;

function Pill({ children, attention }: { children: ReactNode; attention?: boolean }) {
  return <span className={`status-pill${attention ? " attention" : ""}`}>{children}</span>;
}

function Heading({ id, overline, title, pill }: { id: string; overline: string; title: string; pill: ReactNode }) {
  return (
    <div className="panel-heading-row">
      <div>
        <p className="eyebrow">{overline}</p>
        <h2 id={id}>{title}</h2>
      </div>
      {pill}
    </div>
  );
}

function Field(props: {
  placeholder: string;
  value: string;
  onChange: (v: string) => void;
  rows?: number;
  label?: string;
  // The running command's busy label while the field is kept from change.
  readOnly?: string | null;
}) {
  const common = {
    placeholder: props.placeholder,
    "aria-label": props.label ?? props.placeholder,
    value: props.value,
    readOnly: Boolean(props.readOnly),
  };
  return (
    <span className="field-holder">
      {props.rows ? (
        <textarea {...common} rows={props.rows} onChange={(e) => props.onChange(e.target.value)} />
      ) : (
        <input type="text" {...common} onChange={(e) => props.onChange(e.target.value)} />
      )}
      <ReadOnlyNote during={props.readOnly} above />
    </span>
  );
}

function Picker(props: {
  legend: string;
  empty?: string;
  evidence: VoiceEvidence[];
  ticked: string[];
  disabled: boolean;
  onTick: (id: string, on: boolean) => void;
}) {
  return (
    <fieldset className="voice-evidence-picker">
      <legend>{props.legend}</legend>
      {props.evidence.length === 0 && props.empty ? <p className="compact-empty">{props.empty}</p> : null}
      {props.evidence.map((e) => (
        <label key={e.voiceEvidenceId}>
          <input
            type="checkbox"
            checked={props.ticked.includes(e.voiceEvidenceId)}
            disabled={props.disabled}
            onChange={(event) => props.onTick(e.voiceEvidenceId, event.target.checked)}
          />
          {e.sourceDisplayName}
        </label>
      ))}
    </fieldset>
  );
}

export function VoiceView({ vaultPath }: { vaultPath: string }) {
  const [lists, setLists] = useState<VoiceLists>(EMPTY_VOICE_LISTS);
  const [settings, setSettings] = useState<ProviderSettingsView | null>(null);
  const { busy, notice, setNotice, error, setError, run } = useOperation();
  const [choices, setChoices] = useState<Record<string, string>>({});
  const [selection, setSelection] = useState<string[]>([]);
  const [guidance, setGuidance] = useDraft("voice:guidance", "");
  const [result, setResult] = useState<AnalysisResult | null>(null);
  const [analysisError, setAnalysisError] = useState<string | null>(null);
  const [target, setTarget] = useState("");
  const [newLabel, setNewLabel] = useDraft("voice:newLabel", "");
  const [drafts, setDrafts] = useDraft<Record<string, TraitDraft>>("voice:traits", NO_TRAIT_DRAFTS);
  // A version whose trait draft was kept shows its editor open again.
  const [editorOpen, setEditorOpen] = useState<Record<string, boolean>>(() =>
    Object.fromEntries(Object.keys(drafts).map((id) => [id, true])),
  );
  // Past a few, the review cards fold: the working panels stay in reach.
  const [allReviews, setAllReviews] = useState(false);
  const [ruleName, setRuleName] = useDraft("voice:ruleName", "");
  const [ruleInstruction, setRuleInstruction] = useDraft("voice:ruleInstruction", "");
  const [toneName, setToneName] = useDraft("voice:toneName", "");
  const [toneDescription, setToneDescription] = useDraft("voice:toneDescription", "");
  const [toneInstructions, setToneInstructions] = useDraft("voice:toneInstructions", "");
  const [statement, setStatement] = useDraft("voice:statement", "");
  const [rationale, setRationale] = useDraft("voice:rationale", "");
  const [draftText, setDraftText] = useDraft("voice:draftText", "");
  const [lint, setLint] = useState<VoiceLint | null>(null);
  const reloadSeq = useRef(0);
  const eligibleKey = useRef<string | null>(null);

  // The six lists in parallel, applied together; a failure keeps the lists as they were.
  const reload = useCallback(async (path: string) => {
    const seq = ++reloadSeq.current;
    try {
      const [candidates, evidence, cores, tones, directions, rules] = await Promise.all([
        api.listVoiceSourceCandidates(path) as unknown as Promise<VoiceCandidate[]>,
        api.listVoiceEvidence(path),
        api.listCoreVoices(path),
        api.listToneModes(path),
        api.listVoiceDirections(path),
        api.listWritingRules(path),
      ]);
      if (seq !== reloadSeq.current) return;
      setLists({ candidates, evidence, cores, tones, directions, rules });
      setChoices((held) => fillChoices(held, evidence));
      const ids = evidence.filter((e) => e.status === "eligible").map((e) => e.voiceEvidenceId);
      const key = ids.join("\n");
      if (key !== eligibleKey.current) {
        eligibleKey.current = key;
        setSelection((held) => keptSelection(held, ids));
      }
    } catch (failure) {
      if (seq === reloadSeq.current) setError(failureText(failure));
    }
  }, []);

  useEffect(() => {
    let live = true;
    setNotice(null);
    setError(null);
    setAnalysisError(null);
    setResult(null);
    setSelection([]);
    eligibleKey.current = null;
    void reload(vaultPath);
    api.getProviderSettings().then(
      (s) => live && setSettings(s),
      () => live && setSettings(null),
    );
    return () => {
      live = false;
    };
  }, [vaultPath, reload]);

  const derived = deriveVoice(lists);
  const { review, blocked, pending, resolved, eligible, reviewCount, proposed } = derived;
  const model = settings ? modelFor(settings) : null;
  const provider = settings?.selectedProviderId ?? null;
  const effectiveTarget = targetVersion(target, proposed);
  const isBusy = busy !== null;
  const names = evidenceNames(lists.evidence);

  // Busy label, cleared lines, the command; its notice and a reload on success; the failure text otherwise.
  function operate(label: string, send: () => Promise<string>, after?: () => void) {
    return run(label, async () => {
      const text = await send();
      // A form empties once its save stood; a failed save keeps what was typed.
      after?.();
      setNotice(text);
      await reload(vaultPath);
    });
  }

  function decide(e: VoiceEvidence, decision: string) {
    const authorship = choices[e.voiceEvidenceId] ?? e.authorshipState;
    void operate("Saving Voice Evidence decision", async () => {
      await api.reviewVoiceEvidence(vaultPath, e.voiceEvidenceId, authorship, decision);
      return decision === "approve"
        ? "Approved writing moved out of the review queue and can now support voice learning."
        : `Voice Evidence ${decision} decision saved.`;
    });
  }

  function analyze() {
    if (!provider || !model || selection.length === 0) return;
    return run("Learning from approved writing", async () => {
      setAnalysisError(null);
      try {
        const answer = asAnalysis(
          await api.analyzeVoiceEvidence(vaultPath, {
            providerId: provider,
            modelId: model,
            voiceEvidenceIds: selection,
            userGuidance: guidance === "" ? null : guidance,
          }),
        );
        setResult(answer);
        setNotice(analysisNotice(answer.proposals.length, answer.ruleProposals.length));
      } catch (failure) {
        // An analysis failure is shown beside the analysis, not at the foot of the view.
        setAnalysisError(failureText(failure));
      }
    });
  }

  const dropSuggestion = (id: string) =>
    setResult((r) =>
      r && { ...r, proposals: r.proposals.filter((p) => p.proposalId !== id), ruleProposals: r.ruleProposals.filter((p) => p.proposalId !== id) },
    );

  function acceptTrait(s: TraitSuggestion) {
    if (effectiveTarget === "") return;
    void operate("Saving reviewed Core Voice trait", async () => {
      await api.saveCoreVoiceTrait(vaultPath, {
        voiceId: effectiveTarget,
        name: s.name,
        value: s.value,
        userGuidance: null,
        voiceEvidenceIds: s.evidenceIds,
      });
      dropSuggestion(s.proposalId);
      return "Trait saved to the proposed Core Voice version with its evidence links preserved.";
    });
  }

  function acceptRule(s: RuleSuggestion) {
    void operate("Saving reviewed Writing Rule", async () => {
      await api.createWritingRule(vaultPath, { name: s.name, instruction: s.instruction });
      dropSuggestion(s.proposalId);
      return "Writing Rule saved as proposed. It is not active until you explicitly activate it.";
    });
  }

  function createVersion() {
    if (blank(newLabel)) return;
    const label = newLabel.trim();
    void operate(
      "Creating Core Voice version",
      async () => {
        const made = await api.createCoreVoice(vaultPath, label);
        setTarget(made.voiceId);
        return "Proposed Core Voice version created. It remains review-only until you activate it.";
      },
      () => setNewLabel(""),
    );
  }

  const draftOf = (voiceId: string) => drafts[voiceId] ?? EMPTY_DRAFT;
  const setDraft = (voiceId: string, change: Partial<TraitDraft> | null) =>
    setDrafts((d) => {
      if (change !== null) return { ...d, [voiceId]: { ...(d[voiceId] ?? EMPTY_DRAFT), ...change } };
      const { [voiceId]: _dropped, ...rest } = d;
      return Object.keys(rest).length === 0 ? NO_TRAIT_DRAFTS : rest;
    });

  function saveTrait(voiceId: string) {
    const draft = draftOf(voiceId);
    if (!canSaveTrait(draft)) return;
    void operate(
      draft.traitId ? "Updating Core Voice trait" : "Adding Core Voice trait",
      async () => {
        await api.saveCoreVoiceTrait(vaultPath, traitRequest(voiceId, draft));
        return "Core Voice trait saved with explicit provenance.";
      },
      () => setDraft(voiceId, null),
    );
  }

  function runLint() {
    if (blank(draftText)) return;
    void run("Checking draft patterns deterministically", async () => {
      const answer = await api.lintVoiceDraft(vaultPath, draftText);
      setLint(answer);
      setNotice(lintNotice(answer.findings.length));
    });
  }

  // `of` names what the buttons act on ("rule: Short sentences"), as each card has the same ones.
  function statusActions(kind: StatusKind, status: string, of: string, press: (next: string) => void) {
    const buttons = statusButtons(kind, status);
    if (buttons.length === 0) return null;
    return (
      <div className="support-actions">
        {buttons.map(([label, next]) => (
          <button key={next} type="button" className="secondary-button compact" aria-label={`${label} ${of}`} onClick={() => press(next)}>
            {label}
          </button>
        ))}
      </div>
    );
  }

  const evidenceCard = (e: VoiceEvidence, actions: ReactNode, meta: ReactNode, pill: ReactNode) => (
    <article key={e.voiceEvidenceId} className="voice-evidence-card voice-action-card" aria-label={e.sourceDisplayName}>
      <div className="voice-card-heading">
        <div>
          <strong>{e.sourceDisplayName}</strong>
          <span className="voice-meta">{meta}</span>
        </div>
        {pill}
      </div>
      <p className="voice-preview">{e.textPreview}</p>
      {actions}
    </article>
  );

  const traitCards = (v: CoreVoice) =>
    v.traits.length === 0 ? (
      <p className="compact-empty">No traits yet. Empty is better than invented.</p>
    ) : (
      <ul className="voice-trait-list">
        {v.traits.map((t) => (
          <li key={t.traitId} className="voice-trait">
            <p>
              <strong>{t.name}</strong>: {t.value}
            </p>
            <p className={t.provenanceValid ? "voice-rule" : "voice-warning"}>{provenanceLine(t, names)}</p>
            {t.userGuidance ? <p className="voice-meta">Guidance: {t.userGuidance}</p> : null}
            {t.evidence.length > 0 ? <p className="voice-meta">{evidenceLine(t, names)}</p> : null}
            {v.status === "proposed" ? (
              <div className="support-actions">
                <button
                  type="button"
                  className="quiet-button compact"
                  aria-label={`Edit trait: ${t.name}`}
                  onClick={() => {
                    setDrafts((d) => ({ ...d, [v.voiceId]: draftFromTrait(t) }));
                    setEditorOpen((o) => ({ ...o, [v.voiceId]: true }));
                  }}
                >
                  Edit
                </button>
                <button
                  type="button"
                  className="quiet-button compact"
                  aria-label={`Remove trait: ${t.name}`}
                  onClick={() =>
                    void operate("Removing proposed Core Voice trait", async () => {
                      await api.deleteCoreVoiceTrait(vaultPath, v.voiceId, t.traitId);
                      return "Proposed trait removed.";
                    })
                  }
                >
                  Remove
                </button>
              </div>
            ) : null}
          </li>
        ))}
      </ul>
    );

  const traitEditor = (v: CoreVoice) => {
    const draft = draftOf(v.voiceId);
    return (
      <Disclosure
        className="voice-manual-editor"
        title={draft.traitId ? "Edit trait" : "Add trait manually"}
        name={`${draft.traitId ? "Edit trait" : "Add trait manually"}: ${versionLabel(v)}`}
        open={editorOpen[v.voiceId] ?? false}
        onOpen={(open) => setEditorOpen((o) => ({ ...o, [v.voiceId]: open }))}
      >
        {() => (
          <div className="voice-trait-editor">
            <Field readOnly={busy} placeholder="Trait name" value={draft.name} onChange={(name) => setDraft(v.voiceId, { name })} />
            <Field readOnly={busy} placeholder="What is stable about the voice?" rows={2} value={draft.value} onChange={(value) => setDraft(v.voiceId, { value })} />
            <Field
              placeholder="Optional explicit user guidance supporting this trait"
              rows={2}
              value={draft.guidance}
              onChange={(guidance) => setDraft(v.voiceId, { guidance })}
            />
            <Picker
              legend="Eligible Voice Evidence"
              empty="No eligible Voice Evidence yet."
              evidence={eligible}
              ticked={draft.evidenceIds}
              disabled={false}
              onTick={(id, on) => setDraft(v.voiceId, { evidenceIds: toggled(draftOf(v.voiceId).evidenceIds, id, on) })}
            />
            <div className="support-actions">
              <button
                type="button"
                className="secondary-button compact"
                aria-label={`${draft.traitId ? "Save changes" : "Add trait"}: ${versionLabel(v)}`}
                disabled={isBusy || !canSaveTrait(draft)}
                onClick={() => saveTrait(v.voiceId)}
              >
                {draft.traitId ? "Save changes" : "Add trait"}
              </button>
              {draft.traitId ? (
                <button type="button" className="quiet-button compact" onClick={() => setDraft(v.voiceId, null)}>
                  Cancel edit
                </button>
              ) : null}
            </div>
          </div>
        )}
      </Disclosure>
    );
  };

  const suggestionActions = (accept: string, acceptDisabled: boolean, onAccept: () => void, id: string, of: string) => (
    <div className="support-actions">
      <button type="button" className="primary-button compact" aria-label={`${accept}: ${of}`} disabled={isBusy || acceptDisabled} onClick={onAccept}>
        {accept}
      </button>
      <button type="button" className="quiet-button compact" aria-label={`Discard: ${of}`} disabled={isBusy} onClick={() => dropSuggestion(id)}>
        Discard
      </button>
    </div>
  );

  let analysisBody: ReactNode;
  if (!provider || !model) {
    analysisBody = (
      <div className="empty-state voice-analysis-prerequisite">
        <h3>Configure an AI model to analyze your writing</h3>
        <p>Choose local Ollama or a BYOK provider and model in Settings. Manual Voice management remains available without it.</p>
      </div>
    );
  } else if (eligible.length === 0) {
    analysisBody = (
      <div className="empty-state voice-analysis-prerequisite">
        <h3>Approve a writing sample first</h3>
        <p>Only writing you explicitly approve can be examined for Core Voice traits or Writing Rule suggestions.</p>
      </div>
    );
  } else {
    analysisBody = (
      <div className="voice-analysis-panel">
        <h3>Find recurring traits and writing rules</h3>
        <p className="voice-analysis-callout">
          Tellwick will ask your selected model to examine {counted(selection.length, "approved sample")}. External BYOK providers
          receive locally privacy-preflighted text. It returns suggestions for you to accept or discard. Nothing is saved
          automatically.
        </p>
        <div className="voice-actions">
          <button type="button" className="primary-button" disabled={isBusy || selection.length === 0} onClick={() => void analyze()}>
            Analyze approved writing
          </button>
        </div>
        <InlineError error={analysisError} />
        <p className="voice-meta">
          Using {PROVIDER_NAMES[provider] ?? provider} | {model}
        </p>
        <Disclosure className="voice-analysis-options" title="Choose samples or add guidance" initialOpen={!blank(guidance)}>
          {() => (
            <>
              <Picker
                legend="Approved writing to include"
                evidence={eligible}
                ticked={selection}
                disabled={isBusy}
                onTick={(id, on) => setSelection((s) => toggled(s, id, on))}
              />
              <LabelledField className="field-label" label="Optional guidance">
                <textarea
                  rows={3}
                  placeholder="Example: Pay special attention to sentence rhythm. Guidance steers analysis but is not evidence."
                  value={guidance}
                  readOnly={isBusy}
                  onChange={(e) => setGuidance(e.target.value)}
                />
                <ReadOnlyNote during={busy} />
              </LabelledField>
            </>
          )}
        </Disclosure>
      </div>
    );
  }

  const results = result ? (
    <div className="voice-analysis-results" role="group" aria-label="Review suggestions">
      <div className="panel-heading-row">
        <div>
          <h3>Review suggestions</h3>
          <p className="voice-meta">
            Run {result.runId} | {PROVIDER_NAMES[result.providerId] ?? result.providerId} / {result.modelId}
          </p>
        </div>
        <Pill attention>Not saved</Pill>
      </div>
      <div className="voice-proposal-group">
        <h4>Core Voice traits</h4>
        <p>Stable qualities observed across the selected writing. Accepted traits keep their evidence links.</p>
        {result.proposals.length === 0 ? (
          <p className="compact-empty">No stable Core Voice trait suggestions from this run.</p>
        ) : (
          <>
            {proposed.length === 0 ? (
              <div className="voice-inline-form">
                <strong>Create a review version before accepting a trait</strong>
                <Field readOnly={busy} placeholder="Example: Voice review September 2026" label="Review version label" value={newLabel} onChange={setNewLabel} />
                <button type="button" className="secondary-button compact" disabled={isBusy || blank(newLabel)} onClick={createVersion}>
                  Create review version
                </button>
              </div>
            ) : (
              <LabelledField className="field-label" label="Save accepted traits into">
                <select value={effectiveTarget} disabled={isBusy} onChange={(e) => setTarget(e.target.value)}>
                  {proposed.map((v) => (
                    <option key={v.voiceId} value={v.voiceId}>
                      {versionLabel(v)}
                    </option>
                  ))}
                </select>
              </LabelledField>
            )}
            <div className="voice-card-list">
              {result.proposals.map((s) => (
                <article key={s.proposalId} className="voice-model-card" aria-label={s.name}>
                  <strong>{s.name}</strong>
                  <p>{s.value}</p>
                  <p className="voice-meta">Why: {s.rationale}</p>
                  <p className="voice-meta">Evidence: {evidenceList(s.evidenceIds, names)}</p>
                  {suggestionActions("Accept trait", effectiveTarget === "", () => acceptTrait(s), s.proposalId, s.name)}
                </article>
              ))}
            </div>
          </>
        )}
      </div>
      <div className="voice-proposal-group">
        <h4>Writing rules</h4>
        <p>Repeatable authoring behaviors supported by the samples. Accepting one saves it as proposed, not active.</p>
        {result.ruleProposals.length === 0 ? (
          <p className="compact-empty">No supported Writing Rule suggestions from this run.</p>
        ) : (
          <div className="voice-card-list">
            {result.ruleProposals.map((s) => (
              <article key={s.proposalId} className="voice-model-card" aria-label={s.name}>
                <strong>{s.name}</strong>
                <p>{s.instruction}</p>
                <p className="voice-meta">Why: {s.rationale}</p>
                <p className="voice-meta">Observed in: {evidenceList(s.evidenceIds, names)}</p>
                {suggestionActions("Save as proposed rule", false, () => acceptRule(s), s.proposalId, s.name)}
              </article>
            ))}
          </div>
        )}
      </div>
    </div>
  ) : null;

  return (
    <div className="shell-stack voice-workspace">
      <section className="voice-intro">
        <h2>Voice</h2>
        <p>Govern what may teach Tellwick your writing voice.</p>
      </section>
      <SectionNav
          label="Sections of Voice"
          sections={[
            ["voice-analysis-heading", "Learn from writing"],
            ["voice-core-heading", "Core Voice"],
            ["voice-rules-heading", "Writing Rules"],
            ["voice-tones-heading", "Tone Modes"],
            ["voice-directions-heading", "Voice Direction"],
            ["voice-lint-heading", "Pattern check"],
            ["voice-review-heading", `Needs your review (${reviewCount})`],
            ["voice-library-heading", "Evidence library"],
          ]}
        />

      <section className="workspace-panel voice-analysis-workspace" aria-labelledby="voice-analysis-heading">
        <Heading
          id="voice-analysis-heading"
          overline="Selected-provider analysis, review-only"
          title="Learn from approved writing"
          pill={<Pill>{eligible.length} approved</Pill>}
        />
        {analysisBody}
        {results}
      </section>


      <section className="workspace-panel" aria-labelledby="voice-core-heading">
        <Heading id="voice-core-heading" overline="Observed identity" title="Core Voice" pill={<Pill>{lists.cores.length} versions</Pill>} />
        <div className="voice-inline-form">
          <Field readOnly={busy} placeholder="Label a proposed version" value={newLabel} onChange={setNewLabel} />
          <button type="button" className="secondary-button compact" disabled={isBusy || blank(newLabel)} onClick={createVersion}>
            Create proposed version
          </button>
        </div>
        {lists.cores.length === 0 ? (
          <p className="compact-empty">No Core Voice traits yet. Use approved writing analysis above or add an attributable trait manually.</p>
        ) : (
          <div className="voice-card-list">
            {lists.cores.map((v) => (
              <article key={v.voiceId} className="voice-model-card" aria-label={versionLabel(v)}>
                <div className="voice-card-heading">
                  <div>
                    <h3>{versionLabel(v)}</h3>
                    <span className="voice-meta">revision {v.revision}</span>
                  </div>
                  <Pill attention={v.status !== "active"}>{labelOf(v.status)}</Pill>
                </div>
                {traitCards(v)}
                {v.status === "proposed" ? (
                  <>
                    {traitEditor(v)}
                    <button
                      type="button"
                      className="primary-button voice-activate-button"
                      aria-label={`Activate this version: ${versionLabel(v)}`}
                      disabled={isBusy || v.traits.length === 0}
                      onClick={() =>
                        void operate("Activating Core Voice version", async () => {
                          await api.activateCoreVoice(vaultPath, v.voiceId);
                          return "Core Voice version activated. Prior active history was retained.";
                        })
                      }
                    >
                      Activate this version
                    </button>
                  </>
                ) : null}
              </article>
            ))}
          </div>
        )}
      </section>

      <section className="workspace-panel" aria-labelledby="voice-rules-heading">
        <Heading id="voice-rules-heading" overline="Behavioral constraints" title="Writing Rules" pill={<Pill>{lists.rules.length}</Pill>} />
        <Disclosure className="voice-library-details" title="Add a rule manually" initialOpen={!blank(ruleName) || !blank(ruleInstruction)}>
          {() => (
            <div className="voice-form-grid">
              <Field readOnly={busy} placeholder="Rule name" value={ruleName} onChange={setRuleName} />
              <Field readOnly={busy} placeholder="Explicit instruction" rows={2} value={ruleInstruction} onChange={setRuleInstruction} />
              <button
                type="button"
                className="secondary-button compact"
                disabled={isBusy || blank(ruleName) || blank(ruleInstruction)}
                onClick={() =>
                  void operate(
                    "Creating Writing Rule",
                    async () => {
                      await api.createWritingRule(vaultPath, { name: ruleName, instruction: ruleInstruction });
                      return "Writing Rule saved as proposed. It remains separate from identity and tone.";
                    },
                    () => {
                      setRuleName("");
                      setRuleInstruction("");
                    },
                  )
                }
              >
                Add proposed rule
              </button>
            </div>
          )}
        </Disclosure>
        <p className="voice-meta">
          Inferred rules are suggestions only. Accepted suggestions start proposed. Deterministic enforcement currently
          understands active rules written as <code>ban phrase: ...</code>, <code>ban word: ...</code>, or{" "}
          <code>forbid punctuation: em dash|en dash|semicolon|exclamation mark|ellipsis</code>. Other active rules remain
          advisory.
        </p>
        <div className="voice-card-list">
          {lists.rules.map((r) => (
            <article key={r.ruleId} className="voice-model-card" aria-label={r.name}>
              <div className="voice-card-heading">
                <strong>{r.name}</strong>
                <Pill>{labelOf(r.status)}</Pill>
              </div>
              <p>{r.instruction}</p>
              {statusActions("rule", r.status, `rule: ${r.name}`, (next) =>
                void operate("Updating Writing Rule", async () => {
                  await api.updateWritingRule(vaultPath, { ...r, status: next });
                  return `Writing Rule is now ${codeLabel(next)}.`;
                }),
              )}
            </article>
          ))}
        </div>
      </section>

      <section className="workspace-panel" aria-labelledby="voice-tones-heading">
        <Heading id="voice-tones-heading" overline="Intentional expression" title="Tone Modes" pill={<Pill>{lists.tones.length}</Pill>} />
        <Disclosure
          className="voice-library-details"
          title="Add a Tone Mode"
          initialOpen={!blank(toneName) || !blank(toneDescription) || !blank(toneInstructions)}
        >
          {() => (
            <div className="voice-form-grid">
              <Field readOnly={busy} placeholder="Mode name" value={toneName} onChange={setToneName} />
              <Field readOnly={busy} placeholder="Short description" value={toneDescription} onChange={setToneDescription} />
              <Field readOnly={busy} placeholder="How should expression change in this mode?" rows={2} value={toneInstructions} onChange={setToneInstructions} />
              <button
                type="button"
                className="secondary-button compact"
                disabled={isBusy || blank(toneName) || blank(toneInstructions)}
                onClick={() =>
                  void operate(
                    "Creating Tone Mode",
                    async () => {
                      await api.createToneMode(vaultPath, { name: toneName, description: toneDescription, instructions: toneInstructions });
                      return "Tone Mode created as an active expression layer, not a separate identity.";
                    },
                    () => {
                      setToneName("");
                      setToneDescription("");
                      setToneInstructions("");
                    },
                  )
                }
              >
                Add Tone Mode
              </button>
            </div>
          )}
        </Disclosure>
        <div className="voice-card-list">
          {lists.tones.map((t) => (
            <article key={t.toneId} className="voice-model-card" aria-label={t.name}>
              <div className="voice-card-heading">
                <div>
                  <strong>{t.name}</strong>
                  <span className="voice-meta">{t.description}</span>
                </div>
                <Pill>{labelOf(t.status)}</Pill>
              </div>
              <p>{t.instructions}</p>
              {statusActions("tone", t.status, `tone mode: ${t.name}`, (next) =>
                void operate("Updating Tone Mode", async () => {
                  await api.updateToneMode(vaultPath, { ...t, status: next });
                  return `Tone Mode is now ${codeLabel(next)}.`;
                }),
              )}
            </article>
          ))}
        </div>
      </section>

      <section className="workspace-panel" aria-labelledby="voice-directions-heading">
        <Heading
          id="voice-directions-heading"
          overline="Desired evolution"
          title="Voice Direction"
          pill={<Pill>{lists.directions.length}</Pill>}
        />
        <Disclosure className="voice-library-details" title="Propose a direction" initialOpen={!blank(statement) || !blank(rationale)}>
          {() => (
            <div className="voice-form-grid">
              <Field readOnly={busy} placeholder="Example: become more concise" value={statement} onChange={setStatement} />
              <Field readOnly={busy} placeholder="Why do you want this change?" rows={2} value={rationale} onChange={setRationale} />
              <button
                type="button"
                className="secondary-button compact"
                disabled={isBusy || blank(statement)}
                onClick={() =>
                  void operate(
                    "Creating Voice Direction",
                    async () => {
                      await api.createVoiceDirection(vaultPath, { statement, rationale });
                      return "Voice Direction saved as proposed. It does not rewrite Core Voice.";
                    },
                    () => {
                      setStatement("");
                      setRationale("");
                    },
                  )
                }
              >
                Propose direction
              </button>
            </div>
          )}
        </Disclosure>
        <div className="voice-card-list">
          {lists.directions.map((d) => (
            <article key={d.voiceDirectionId} className="voice-model-card" aria-label={d.statement}>
              <div className="voice-card-heading">
                <strong>{d.statement}</strong>
                <Pill>{labelOf(d.status)}</Pill>
              </div>
              <p>{d.rationale}</p>
              <p className="voice-meta">Proposed by {codeLabel(d.proposedBy)}. Accepting this does not mutate Core Voice.</p>
              {statusActions("direction", d.status, `direction: ${d.statement}`, (next) =>
                void operate("Updating Voice Direction", async () => {
                  await api.setVoiceDirectionStatus(vaultPath, d.voiceDirectionId, next);
                  return `Voice Direction is now ${codeLabel(next)}. Core Voice was not rewritten.`;
                }),
              )}
            </article>
          ))}
        </div>
      </section>

      <section className="workspace-panel" aria-labelledby="voice-lint-heading">
        <Heading id="voice-lint-heading" overline="Provider-free challenge" title="Draft Pattern Check" pill={<Pill>deterministic</Pill>} />
        <Disclosure className="voice-library-details" title="Check a draft against active rules" initialOpen={!blank(draftText)}>
          {() => (
            <div className="voice-form-grid">
              <p>
                Paste a draft for a transient check. This does not call a provider, calculate an AI probability, create a quality
                score, or save the draft.
              </p>
              <Field
                placeholder="Paste a draft to challenge. The text stays transient in this view."
                rows={8}
                value={draftText}
                onChange={setDraftText}
              />
              <button type="button" className="secondary-button compact" disabled={isBusy || blank(draftText)} onClick={runLint}>
                Check draft patterns
              </button>
            </div>
          )}
        </Disclosure>
        {lint ? (
          <div className="voice-analysis-results" role="group" aria-label="Draft pattern findings">
            <p className="voice-meta">{lintSummary(lint)}</p>
            {lint.findings.length === 0 ? (
              <p className="compact-empty">No deterministic findings. This is not a claim that the draft is perfect or human-written.</p>
            ) : (
              <div className="voice-card-list">
                {lint.findings.map((f, i) => (
                  <article key={`${f.ruleId}-${i}`} className="voice-model-card">
                    <div className="voice-card-heading">
                      <div>
                        <strong>{codeLabel(f.category)}</strong>
                        <span className="voice-meta">
                          {findingSource(f, lists.rules)}
                        </span>
                      </div>
                      <Pill attention={f.severity === "warning"}>{labelOf(f.severity)}</Pill>
                    </div>
                    <p>{f.reason}</p>
                    {f.matchedText ? <p className="voice-meta">Matched: {f.matchedText}</p> : null}
                    {f.remediation ? <p className="voice-rule">Challenge: {f.remediation}</p> : null}
                  </article>
                ))}
              </div>
            )}
          </div>
        ) : null}
      </section>

      <section className="workspace-panel voice-action-panel" aria-labelledby="voice-review-heading">
        <Heading
          id="voice-review-heading"
          overline="Next action"
          title="Needs your review"
          pill={<Pill attention={reviewCount > 0}>{reviewCount}</Pill>}
        />
        {reviewCount === 0 ? (
          <div className="empty-state compact-empty voice-clear-state">
            <h3>Nothing waiting for approval</h3>
            <p>Approved samples stay available below without occupying the action queue.</p>
          </div>
        ) : (
          <div className="voice-card-list">
            {[
              ...review.map((c) => (
              <article key={c.sourceId} className="voice-candidate-card voice-action-card" aria-label={c.displayName}>
                <div className="voice-card-heading">
                  <div>
                    <strong>{c.displayName}</strong>
                    <span className="voice-meta">New writing sample</span>
                  </div>
                  <Pill attention>Set up</Pill>
                </div>
                <p className="voice-preview">{c.textPreview || NO_PREVIEW}</p>
                <div className="voice-actions">
                  <button
                    type="button"
                    className="primary-button compact"
                    aria-label={`Review this sample: ${c.displayName}`}
                    disabled={isBusy}
                    onClick={() =>
                      void operate("Creating governed Voice Evidence candidate", async () => {
                        await api.createVoiceEvidenceFromSource(vaultPath, c.sourceId);
                        return "Writing sample is ready for authorship review.";
                      })
                    }
                  >
                    Review this sample
                  </button>
                </div>
              </article>
              )),
              ...pending.map((e) => {
              const choice = choices[e.voiceEvidenceId] ?? e.authorshipState;
              return evidenceCard(
                e,
                <>
                  <LabelledField className="field-label" label="Who wrote this sample?">
                    <select
                      aria-label={`Who wrote this sample? ${e.sourceDisplayName}`}
                      value={choice}
                      disabled={isBusy || e.authorshipState !== "unknown"}
                      onChange={(event) => setChoices((held) => ({ ...held, [e.voiceEvidenceId]: event.target.value }))}
                    >
                      {AUTHORSHIP_CHOICES.map(([value, label]) => (
                        <option key={value} value={value}>
                          {label}
                        </option>
                      ))}
                    </select>
                  </LabelledField>
                  <p className="voice-rule">{eligibilitySentence(e.eligibilityReason)}</p>
                  <div className="voice-actions">
                    <button
                      type="button"
                      className="primary-button compact"
                      aria-label={`Approve for voice learning: ${e.sourceDisplayName}`}
                      disabled={isBusy || !canApprove(choice, e.status)}
                      onClick={() => decide(e, "approve")}
                    >
                      Approve for voice learning
                    </button>
                    <button
                      type="button"
                      className="secondary-button compact"
                      aria-label={`Exclude: ${e.sourceDisplayName}`}
                      disabled={isBusy}
                      onClick={() => decide(e, "reject")}
                    >
                      Exclude
                    </button>
                  </div>
                </>,
                "Writing sample awaiting approval",
                <Pill attention>Review</Pill>,
              );
            }),
            ].slice(0, allReviews ? undefined : REVIEWS_SHOWN)}
            {reviewCount > REVIEWS_SHOWN ? (
              <button type="button" className="secondary-button compact voice-review-more" onClick={() => setAllReviews((v) => !v)}>
                {allReviews ? `Show the first ${REVIEWS_SHOWN} only` : `Show all ${reviewCount} waiting for review`}
              </button>
            ) : null}
          </div>
        )}
      </section>

      <section className="workspace-panel voice-library-panel" aria-labelledby="voice-library-heading">
        <Heading id="voice-library-heading" overline="Reference" title="Voice evidence library" pill={<Pill>{resolved.length}</Pill>} />
        <Disclosure className="voice-library-details" title={`Approved and past evidence (${resolved.length})`}>
          {() =>
            resolved.length === 0 ? (
              <p className="compact-empty">No reviewed Voice Evidence yet.</p>
            ) : (
              <div className="voice-card-list">
                {resolved.map((e) =>
                  evidenceCard(
                    e,
                    <>
                      <p className="voice-rule">{eligibilitySentence(e.eligibilityReason)}</p>
                      {e.status === "eligible" ? (
                        <div className="voice-actions">
                          <button
                            type="button"
                            className="secondary-button compact"
                            aria-label={`Retire from voice learning: ${e.sourceDisplayName}`}
                            disabled={isBusy}
                            onClick={() => decide(e, "retire")}
                          >
                            Retire from voice learning
                          </button>
                        </div>
                      ) : null}
                    </>,
                    `Reviewed writing sample | ${labelOf(e.authorshipState)}`,
                    <Pill attention={e.status !== "eligible"}>{labelOf(e.status)}</Pill>,
                  ),
                )}
              </div>
            )
          }
        </Disclosure>
        {blocked.length > 0 ? (
          <Disclosure className="voice-library-details" title={`Writing samples that cannot enter voice learning (${blocked.length})`}>
            {() => (
              <div className="voice-card-list">
                {blocked.map((c) => (
                  <article key={c.sourceId} className="voice-evidence-card" aria-label={c.displayName}>
                    <strong>{c.displayName}</strong>
                    <p className="voice-preview">{c.textPreview || NO_PREVIEW}</p>
                    <p className="voice-warning">Blocked: {codeLabel(c.blockedReason)}</p>
                  </article>
                ))}
              </div>
            )}
          </Disclosure>
        ) : null}
      </section>

      {busy ? (
        <p className="voice-busy" role="status" aria-live="polite">
          {busy}
        </p>
      ) : null}
      <Feedback notice={notice} error={error} />
    </div>
  );
}
