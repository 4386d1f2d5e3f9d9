import { useEffect, useState } from "react";
import { Field, ReadOnlyNote } from "../controls";
import { dropDraft, keepDraft, readDraft } from "../drafts";

// The name typed for a review item, kept until the item is decided.
const nameKey = (reviewItemId: string) => `privacy:${reviewItemId}`;
import { percent, reviewDocumentName } from "../format";
import type { EntityReviewItem, SourceSummary } from "../types";

export const ENTITY_TYPES: [string, string][] = [
  ["employer", "Employer"],
  ["client", "Client"],
  ["project", "Project"],
  ["product", "Product"],
  ["system", "System"],
  ["repository", "Repository"],
  ["person", "Person"],
  ["location", "Location"],
  ["organization", "Organization"],
  ["email", "Email address"],
  ["phone", "Phone number"],
  ["url", "URL"],
  ["account", "Account"],
  ["identifier", "Identifier"],
  ["user_defined", "Other private entity"],
];

export function normaliseEntityType(value: string | null | undefined): string {
  return ENTITY_TYPES.some(([v]) => v === value) ? (value as string) : "user_defined";
}
const typeLabel = (value: string) => ENTITY_TYPES.find(([v]) => v === value)?.[1] ?? "Entity";

export function offeredCandidates(item: EntityReviewItem) {
  return item.candidates.filter((c) => c.entityId !== item.provisionalEntityId);
}

interface Props {
  reviews: EntityReviewItem[];
  sources?: SourceSummary[];
  mode: string;
  onResolve: (request: Record<string, unknown>) => Promise<void>;
  onMode: (mode: string) => Promise<void>;
}

function ReviewPanel({
  reviews,
  sources = [],
  onResolve,
}: {
  reviews: EntityReviewItem[];
  sources?: SourceSummary[];
  onResolve: Props["onResolve"];
}) {
  const [selectedItem, setSelectedItem] = useState(reviews[0].reviewItemId);
  const current = reviews.find((r) => r.reviewItemId === selectedItem) ?? reviews[0];
  const offered = offeredCandidates(current);
  const foundIn = reviewDocumentName(current, sources);
  const [candidate, setCandidate] = useState<string | null>(offered[0]?.entityId ?? null);
  const [name, setName] = useState(() => readDraft<string>(nameKey(current.reviewItemId)) ?? current.matchedText);
  const [type, setType] = useState(normaliseEntityType(current.suggestedEntityType));
  const [submitting, setSubmitting] = useState(false);
  const [resetFor, setResetFor] = useState(current.reviewItemId);

  // A new current item resets the panel for it.
  useEffect(() => {
    if (resetFor === current.reviewItemId) return;
    setResetFor(current.reviewItemId);
    setSelectedItem(current.reviewItemId);
    setCandidate(offeredCandidates(current)[0]?.entityId ?? null);
    setName(readDraft<string>(nameKey(current.reviewItemId)) ?? current.matchedText);
    setType(normaliseEntityType(current.suggestedEntityType));
  }, [current, resetFor]);

  async function resolve(request: Record<string, unknown>) {
    setSubmitting(true);
    try {
      await onResolve({ reviewItemId: current.reviewItemId, ...request });
      dropDraft(nameKey(current.reviewItemId));
    } catch {
      // the shell shows the failure; the inputs stay
    } finally {
      setSubmitting(false);
    }
  }

  const count = reviews.length;
  return (
    <section className="panel review-panel" aria-labelledby="review-heading">
      <p className="eyebrow">Privacy review</p>
      <h2 id="review-heading">Resolve private names</h2>
      <p className="review-progress">
        {count} item{count === 1 ? "" : "s"} need a decision
      </p>
      {count > 1 ? (
        <select aria-label="Privacy review item" value={current.reviewItemId} onChange={(e) => setSelectedItem(e.target.value)}>
          {reviews.map((item, index) => (
            <option key={item.reviewItemId} value={item.reviewItemId}>
              {index + 1}. {item.matchedText}
            </option>
          ))}
        </select>
      ) : null}
      <div className="review-layout">
        <div className="review-context">
          <h3>{current.question}</h3>
          {foundIn ? <p className="review-document">Found in {foundIn}</p> : null}
          <blockquote>{current.contextExcerpt}</blockquote>
          <div className="review-confidence" role="group" aria-label="Detection confidence">
            <span className="pill">Detected {percent(current.extractionConfidence)}</span>
            <span className="pill">Type {percent(current.typeConfidence)}</span>
            <span className="pill">Match {percent(current.identityMatchConfidence)}</span>
          </div>
        </div>
        <div className="review-resolution">
          {offered.length > 0 ? (
            <fieldset className="review-candidates">
              <legend>Possible existing match</legend>
              {offered.map((c) => (
                <label key={c.entityId} className={`review-candidate${candidate === c.entityId ? " selected" : ""}`}>
                  <input
                    type="radio"
                    name="review-candidate"
                    checked={candidate === c.entityId}
                    onChange={() => setCandidate(c.entityId)}
                  />
                  <span>
                    <strong>{c.canonicalName}</strong>
                    <small>
                      {c.publicToken} | {typeLabel(c.entityType)} | Match {percent(c.score)}
                    </small>
                    {c.reasons[0] ? <small>{c.reasons[0]}</small> : null}
                  </span>
                </label>
              ))}
            </fieldset>
          ) : (
            <p>
              Tellwick did not find a confident existing match. Confirm this as a new entity, adjust its type, or ignore
              the term.
            </p>
          )}
          <Field label="Canonical name">
            <input
              value={name}
              maxLength={500}
              readOnly={submitting}
              onChange={(e) => {
                const typed = e.target.value;
                if (typed === current.matchedText) dropDraft(nameKey(current.reviewItemId));
                else keepDraft(nameKey(current.reviewItemId), typed);
                setName(typed);
              }}
            />
            <ReadOnlyNote during={submitting && "Resolving"} />
          </Field>
          <Field label="Entity type">
            <select value={type} onChange={(e) => setType(e.target.value)}>
              {ENTITY_TYPES.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </Field>
          <div className="button-row">
            {candidate !== null ? (
              <>
                <button
                  type="button"
                  className="primary"
                  disabled={submitting}
                  onClick={() => resolve({ action: "same_entity", targetEntityId: candidate, canonicalName: null })}
                >
                  Same entity
                </button>
                <button
                  type="button"
                  className="secondary"
                  disabled={submitting}
                  onClick={() =>
                    resolve({ action: "related_entity", targetEntityId: candidate, canonicalName: name, entityType: type })
                  }
                >
                  Related, but separate
                </button>
              </>
            ) : null}
            <button
              type="button"
              className={candidate === null ? "primary" : "quiet"}
              disabled={submitting || name.trim() === ""}
              onClick={() => resolve({ action: "new_entity", canonicalName: name, entityType: type })}
            >
              Confirm new entity
            </button>
            <button type="button" className="text-button" disabled={submitting} onClick={() => resolve({ action: "ignore_term" })}>
              Ignore this term
            </button>
          </div>
        </div>
      </div>
    </section>
  );
}

export function PrivacyView({ reviews, sources, mode, onResolve, onMode }: Props) {
  return (
    <div className="view-stack privacy-view">
      {reviews.length > 0 ? (
        <ReviewPanel reviews={reviews} sources={sources} onResolve={onResolve} />
      ) : (
        <section className="panel" aria-labelledby="privacy-heading">
          <p className="eyebrow">Private Entity Registry</p>
          <h2 id="privacy-heading">Privacy</h2>
          <div className="empty-state">
            <strong>No unresolved entity reviews</strong>
            <p>Stable private tokens and prior decisions remain in the local vault.</p>
          </div>
        </section>
      )}
      <section className="panel settings-panel" aria-labelledby="private-names-heading">
        <p className="eyebrow">Public and provider boundary</p>
        <h2 id="private-names-heading">Private names</h2>
        <p>
          Choose the default behavior when content leaves the local-only boundary. Every supported export still requires
          privacy preflight.
        </p>
        <div className="segmented-control" role="group" aria-label="Cloud private name mode">
          <button
            type="button"
            className={mode === "redact" ? "active" : ""}
            aria-pressed={mode === "redact"}
            onClick={() => onMode("redact")}
          >
            Use stable tokens
          </button>
          <button
            type="button"
            className={mode === "include" ? "active" : ""}
            aria-pressed={mode === "include"}
            onClick={() => onMode("include")}
          >
            Include names
          </button>
        </div>
      </section>
    </div>
  );
}
