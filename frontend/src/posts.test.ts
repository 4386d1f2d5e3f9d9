import { describe, expect, it } from "vitest";
import {
  approvable,
  challengeNotice,
  headingLine,
  isUnsaved,
  modelFor,
  nextAuthorship,
  pendingReviewSummary,
  postChoiceLabel,
  type Challenge,
} from "./posts";
import type { PostLineage } from "./types";

const TEXT = "We cut the release cycle from six weeks to one.";

function lineage(status = "working", text = TEXT): PostLineage {
  return {
    post: { postId: "post_1", title: "Release cadence", status, currentRevisionId: "rev_2", revision: 2 },
    revisions: [
      { revisionId: "rev_1", sequence: 1, text: "first", authorshipState: "model_generated" },
      { revisionId: "rev_2", sequence: 2, text, authorshipState: "user_edited_model" },
    ],
    supportingMaterial: [],
  };
}

const TITLE = "Release cadence";
const SAFE_TITLE = "What [EMPLOYER_1] taught me";

function challenge(
  text: string,
  state: string,
  publicSafeText: string,
  findings = 0,
  title = { text: TITLE, state: "ready", safe: TITLE },
): Challenge {
  return {
    text,
    lint: { findings: Array.from({ length: findings }, (_, i) => ({ ruleId: `r${i}`, category: "hashtags", reason: "x", startOffset: 0 })) },
    confidentiality: { state, originalText: text, publicSafeText, unresolvedRisks: [] },
    title: title.text,
    titleConfidentiality: { state: title.state, originalText: title.text, publicSafeText: title.safe, unresolvedRisks: [] },
  };
}

describe("approvable", () => {
  it.each([
    ["saved, challenged and public-safe texts agree", lineage(), TEXT, challenge(TEXT, "ready", TEXT), true],
    ["lint findings alone do not block", lineage(), TEXT, challenge(TEXT, "ready", TEXT, 3), true],
    ["no challenge", lineage(), TEXT, null, false],
    ["unsaved edit", lineage(), `${TEXT} `, challenge(`${TEXT} `, "ready", `${TEXT} `), false],
    ["challenge of another text", lineage(), TEXT, challenge("older", "ready", TEXT), false],
    ["public-safe text differs", lineage(), TEXT, challenge(TEXT, "ready", "We cut [Employer]'s cycle."), false],
    ["needs review", lineage(), TEXT, challenge(TEXT, "needs_review", TEXT), false],
    ["blocked", lineage(), TEXT, challenge(TEXT, "blocked", TEXT), false],
    ["already final", lineage("final_approved"), TEXT, challenge(TEXT, "ready", TEXT), false],
    ["current revision missing", { ...lineage(), revisions: [] }, TEXT, challenge(TEXT, "ready", TEXT), false],
    ["no lineage", null, TEXT, challenge(TEXT, "ready", TEXT), false],
  ])("%s", (_name, l, text, c, expected) => expect(approvable(l, text, c)).toBe(expected));

  // The title is checked and approved with the text: an employer in it blocks approval until
  // its public-safe form is saved and checked again.
  it.each([
    ["title typed but not saved", TITLE, `${TITLE} again`, challenge(TEXT, "ready", TEXT), false],
    ["white space around the title is not an edit", TITLE, `  ${TITLE} `, challenge(TEXT, "ready", TEXT), true],
    ["title public-safe form differs", "What Initech taught me", "What Initech taught me", challenge(TEXT, "ready", TEXT, 0, { text: "What Initech taught me", state: "ready", safe: SAFE_TITLE }), false],
    ["title needs review", TITLE, TITLE, challenge(TEXT, "ready", TEXT, 0, { text: TITLE, state: "needs_review", safe: TITLE }), false],
    ["challenge of another title", TITLE, TITLE, challenge(TEXT, "ready", TEXT, 0, { text: "older", state: "ready", safe: "older" }), false],
    ["saved public-safe title", SAFE_TITLE, SAFE_TITLE, challenge(TEXT, "ready", TEXT, 0, { text: SAFE_TITLE, state: "ready", safe: SAFE_TITLE }), true],
  ])("%s", (_name, saved, typed, c, expected) => {
    const l = lineage();
    l.post.title = saved;
    expect(approvable(l, TEXT, c, typed)).toBe(expected);
  });
});

describe("unsaved", () => {
  it.each([
    ["nothing changed", TEXT, TITLE, false],
    ["text changed", `${TEXT}!`, TITLE, true],
    ["title changed", TEXT, "Another title", true],
    ["title only padded", TEXT, ` ${TITLE}  `, false],
    ["title left out", TEXT, undefined, false],
  ])("%s", (_name, text, title, expected) => expect(isUnsaved(lineage(), text, title)).toBe(expected));
});

describe("new revision authorship", () => {
  it.each([
    ["user_authored", "user_authored"],
    ["model_generated", "user_edited_model"],
    ["user_edited_model", "user_edited_model"],
  ])("after %s a user edit is %s", (current, next) => expect(nextAuthorship(current)).toBe(next));
});

describe("labels", () => {
  it.each([
    ["working", 2, "Release cadence · r2"],
    ["final_approved", 4, "Release cadence · final"],
  ])("a %s post at revision %d reads %s", (status, revision, label) =>
    expect(postChoiceLabel({ postId: "p", title: "Release cadence", status, currentRevisionId: null, revision })).toBe(label),
  );

  it.each([
    [0, "r1 · model generated"],
    [1, "r1 · model generated · 1 standing link"],
    [2, "r1 · model generated · 2 standing links"],
  ])("heading with %d standing links", (standing, line) =>
    expect(headingLine({ revisionId: "r", sequence: 1, text: "", authorshipState: "model_generated" }, standing)).toBe(line),
  );
});

describe("model for the selected provider", () => {
  const saved = { ollamaModelId: "llama3.2:3b", openaiModelId: "gpt-x", geminiModelId: null };
  it.each([
    ["ollama", "llama3.2:3b"],
    ["openai", "gpt-x"],
    ["gemini", null],
    [null, null],
    ["other", null],
  ])("%s gives %s", (id, model) => expect(modelFor({ selectedProviderId: id, ...saved })).toBe(model));
});

describe("challenge notice", () => {
  it.each([
    ["ready", TEXT, "Challenge complete."],
    ["ready", "We cut [Employer]'s cycle.", "A different public-safe version is available below."],
    ["needs_review", TEXT, "Privacy review is still required before approval."],
    ["blocked", "other", "Privacy review is still required before approval."],
  ])("%s with %j", (state, safe, notice) => expect(challengeNotice(challenge(TEXT, state, safe))).toBe(notice));

  it.each([
    ["ready", SAFE_TITLE, "A different public-safe version is available below."],
    ["needs_review", TITLE, "Privacy review is still required before approval."],
  ])("a title %s with %j", (state, safe, notice) =>
    expect(challengeNotice(challenge(TEXT, "ready", TEXT, 0, { text: TITLE, state, safe }))).toBe(notice),
  );
});

describe("what approval waits for", () => {
  const sources = [
    { sourceId: "source_a", displayName: "resume.md" },
    { sourceId: "source_b", displayName: "notes.docx" },
  ];
  it.each([
    ["no pending item", [], null],
    [
      "items named by the source list, each document once",
      [{ recordId: "source_a" }, { recordId: "source_a" }, { recordId: "source_b" }],
      'Approval waits for 3 pending privacy review items from "resume.md" and "notes.docx". Resolve them in Privacy.',
    ],
    [
      "the answer's own document name first",
      [{ recordId: "source_a", recordDisplayName: "Resume 2024" }],
      'Approval waits for 1 pending privacy review item from "Resume 2024". Resolve them in Privacy.',
    ],
    [
      "an item of an unknown record",
      [{ recordId: "story_x" }],
      "Approval waits for 1 pending privacy review item. Resolve them in Privacy.",
    ],
    [
      "more than three documents",
      ["a", "b", "c", "d", "e"].map((n) => ({ recordDisplayName: `${n}.md` })),
      'Approval waits for 5 pending privacy review items from "a.md", "b.md", "c.md" and 2 other documents. Resolve them in Privacy.',
    ],
  ])("%s", (_what, reviews, expected) => {
    expect(pendingReviewSummary(reviews, sources)).toBe(expected);
  });
});
