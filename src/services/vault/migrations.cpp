/*
 * Holds the vault database schema as nine SQL scripts and hands them out as one ordered table of
 * steps. Each script is a string constant, and a macro pairs it with its number, its name and the
 * statement that records it in schema_migrations. Nothing is executed here: the caller runs a
 * step's script and its record statement together. The scripts build on one another, since steps 2
 * to 5 alter tables that step 1 creates and step 7 refers to the table of step 6, so they work
 * only in ascending order.
 */
#include "services/vault/migrations.hpp"

#include <array>

namespace tw::services {

namespace {

// The base tables. The CREATE statements have no IF NOT EXISTS, so running the script on a
// database that already has them fails; script and recorded row must therefore be committed or
// rolled back together. Columns such as evidence_records.source_id carry no REFERENCES clause, so
// the database does not check them. record_relationships names both ends by type and id, which
// lets one table link records of different kinds; its UNIQUE covers direction, so A to B and B to
// A are two rows. In migration_lineage one legacy record may map to several canonical types, but
// only once to each.
constexpr std::string_view professional_memory_v1 = R"sql(
CREATE TABLE sources (
  source_id TEXT PRIMARY KEY,
  source_type TEXT NOT NULL,
  display_name TEXT NOT NULL,
  stored_path TEXT NOT NULL,
  original_file_name TEXT NOT NULL,
  media_type TEXT,
  byte_size INTEGER NOT NULL,
  content_hash TEXT NOT NULL,
  lifecycle_status TEXT NOT NULL,
  imported_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  extraction_json TEXT NOT NULL,
  privacy_json TEXT NOT NULL,
  provenance_json TEXT NOT NULL,
  tags_json TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE TABLE role_contexts (
  role_id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  organization_entity_id TEXT NOT NULL,
  start_date TEXT,
  end_date TEXT,
  is_current INTEGER NOT NULL,
  summary TEXT NOT NULL,
  client_entity_ids_json TEXT NOT NULL,
  project_entity_ids_json TEXT NOT NULL,
  lifecycle_status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE TABLE story_seeds (
  seed_id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  summary TEXT NOT NULL,
  status TEXT NOT NULL,
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE TABLE stories (
  story_id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  summary TEXT NOT NULL,
  lifecycle_status TEXT NOT NULL,
  maturity TEXT NOT NULL,
  story_type TEXT NOT NULL,
  content_json TEXT NOT NULL,
  disclosure_json TEXT NOT NULL,
  privacy_json TEXT NOT NULL,
  tags_json TEXT NOT NULL,
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE TABLE evidence_records (
  evidence_id TEXT PRIMARY KEY,
  evidence_type TEXT NOT NULL,
  source_id TEXT,
  locator TEXT NOT NULL,
  captured_text TEXT NOT NULL,
  status TEXT NOT NULL,
  provenance_json TEXT NOT NULL,
  captured_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE TABLE proof_points (
  proof_id TEXT PRIMARY KEY,
  statement TEXT NOT NULL,
  status TEXT NOT NULL,
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE TABLE topic_candidates (
  topic_id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  summary TEXT NOT NULL,
  status TEXT NOT NULL,
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE TABLE themes (
  theme_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  status TEXT NOT NULL,
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE TABLE inspirations (
  inspiration_id TEXT PRIMARY KEY,
  source_id TEXT,
  title TEXT NOT NULL,
  notes TEXT NOT NULL,
  status TEXT NOT NULL,
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE TABLE target_contexts (
  target_id TEXT PRIMARY KEY,
  source_id TEXT,
  context_type TEXT NOT NULL,
  title TEXT NOT NULL,
  notes TEXT NOT NULL,
  status TEXT NOT NULL,
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE TABLE interview_sessions (
  interview_id TEXT PRIMARY KEY,
  target_seed_id TEXT,
  target_story_id TEXT,
  status TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE TABLE record_relationships (
  relationship_id TEXT PRIMARY KEY,
  from_type TEXT NOT NULL,
  from_id TEXT NOT NULL,
  relationship_type TEXT NOT NULL,
  to_type TEXT NOT NULL,
  to_id TEXT NOT NULL,
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE(from_type, from_id, relationship_type, to_type, to_id)
);
CREATE INDEX idx_relationships_from ON record_relationships(from_type, from_id);
CREATE INDEX idx_relationships_to ON record_relationships(to_type, to_id);
CREATE TABLE migration_lineage (
  lineage_id TEXT PRIMARY KEY,
  legacy_type TEXT NOT NULL,
  legacy_id TEXT NOT NULL,
  canonical_type TEXT NOT NULL,
  canonical_id TEXT NOT NULL,
  migration_name TEXT NOT NULL,
  details_json TEXT NOT NULL,
  migrated_at TEXT NOT NULL,
  UNIQUE(legacy_type, legacy_id, canonical_type)
);
CREATE INDEX idx_lineage_legacy ON migration_lineage(legacy_type, legacy_id);
CREATE TABLE audit_events (
  audit_id TEXT PRIMARY KEY,
  event_type TEXT NOT NULL,
  record_type TEXT NOT NULL,
  record_id TEXT NOT NULL,
  actor TEXT NOT NULL,
  details_json TEXT NOT NULL,
  occurred_at TEXT NOT NULL
);
)sql";

// SQLite adds a NOT NULL column to a table only with a default that is not null, and rows already
// present then read that default: each source stored before this step counts as 'imported_file'.
// captured_text may be null, so those rows need no text. The index serves a filter on one origin
// with the newest import first, without a sort.
constexpr std::string_view capture_text_sources_v2 = R"sql(
ALTER TABLE sources ADD COLUMN source_origin TEXT NOT NULL DEFAULT 'imported_file';
ALTER TABLE sources ADD COLUMN captured_text TEXT;
CREATE INDEX idx_sources_origin_imported_at ON sources(source_origin, imported_at DESC);
)sql";

// Topics stored before this step read as 'evergreen', with no end date and no note. The index puts
// the two columns compared for equality first and the date last, so one status and timing class
// comes out newest first; a query on timing_class alone cannot seek by it.
constexpr std::string_view topic_timing_v3 = R"sql(
ALTER TABLE topic_candidates ADD COLUMN timing_class TEXT NOT NULL DEFAULT 'evergreen';
ALTER TABLE topic_candidates ADD COLUMN relevant_until TEXT;
ALTER TABLE topic_candidates ADD COLUMN timely_note TEXT;
CREATE INDEX idx_topics_status_timing ON topic_candidates(status, timing_class, updated_at DESC);
)sql";

// The list columns default to '[]' rather than to an empty string, because '[]' parses as an empty
// JSON array and rows from step 1 then need no special case when read. The source columns stay
// nullable, so an unknown address or author is null and distinct from an empty text. Step 1
// already gave the table source_id, which the last index uses.
constexpr std::string_view inspiration_working_fields_v4 = R"sql(
ALTER TABLE inspirations ADD COLUMN source_url TEXT;
ALTER TABLE inspirations ADD COLUMN source_title TEXT;
ALTER TABLE inspirations ADD COLUMN source_author TEXT;
ALTER TABLE inspirations ADD COLUMN source_published_at TEXT;
ALTER TABLE inspirations ADD COLUMN summary TEXT NOT NULL DEFAULT '';
ALTER TABLE inspirations ADD COLUMN takeaways_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE inspirations ADD COLUMN excerpts_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE inspirations ADD COLUMN why_interesting TEXT NOT NULL DEFAULT '';
ALTER TABLE inspirations ADD COLUMN user_reaction TEXT NOT NULL DEFAULT '';
ALTER TABLE inspirations ADD COLUMN concepts_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE inspirations ADD COLUMN questions_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE inspirations ADD COLUMN counterpoints_json TEXT NOT NULL DEFAULT '[]';
CREATE INDEX idx_inspirations_status_updated ON inspirations(status, updated_at DESC);
CREATE INDEX idx_inspirations_source ON inspirations(source_id);
)sql";

// Follows the same pattern as step 4: nullable columns for facts that may be unknown, '[]' for
// lists and an empty text for the summary, so target contexts stored earlier stay readable without
// being rewritten.
constexpr std::string_view target_context_working_fields_v5 = R"sql(
ALTER TABLE target_contexts ADD COLUMN source_url TEXT;
ALTER TABLE target_contexts ADD COLUMN organization_name TEXT;
ALTER TABLE target_contexts ADD COLUMN role_title TEXT;
ALTER TABLE target_contexts ADD COLUMN location TEXT;
ALTER TABLE target_contexts ADD COLUMN summary TEXT NOT NULL DEFAULT '';
ALTER TABLE target_contexts ADD COLUMN responsibilities_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE target_contexts ADD COLUMN skills_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE target_contexts ADD COLUMN concepts_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE target_contexts ADD COLUMN language_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE target_contexts ADD COLUMN tensions_json TEXT NOT NULL DEFAULT '[]';
CREATE INDEX idx_target_contexts_status_type ON target_contexts(status, context_type, updated_at DESC);
CREATE INDEX idx_target_contexts_source ON target_contexts(source_id);
)sql";

// UNIQUE(source_id, source_locator) allows one row for each place in a source: a second insert for
// the same pair fails, even with a different text_snapshot, so a changed passage has to update the
// existing row. source_id has no REFERENCES clause, so deleting a source does not touch these
// rows.
constexpr std::string_view voice_evidence_provenance_v6 = R"sql(
CREATE TABLE voice_evidence (
  voice_evidence_id TEXT PRIMARY KEY,
  source_id TEXT NOT NULL,
  source_locator TEXT NOT NULL,
  text_snapshot TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  authorship_state TEXT NOT NULL,
  status TEXT NOT NULL,
  eligibility_reason TEXT NOT NULL,
  approval_state TEXT NOT NULL,
  approved_at TEXT,
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1),
  UNIQUE(source_id, source_locator)
);
CREATE INDEX idx_voice_evidence_status_updated ON voice_evidence(status, updated_at DESC);
CREATE INDEX idx_voice_evidence_source ON voice_evidence(source_id);
)sql";

// The partial unique index covers only rows whose status is 'active', so at most one voice is
// active while the others are unlimited. Order matters when switching: with version 1 active and
// version 2 proposed, activating 2 first breaks the index, so 1 must become 'superseded' first.
// Deleting a voice removes its traits and, through them, their evidence links, but not the
// evidence itself. Evidence that is still linked cannot be deleted, as that reference has no
// cascade. SQLite enforces these references only on connections with foreign_keys switched on.
constexpr std::string_view core_voice_foundation_v7 = R"sql(
CREATE TABLE core_voices (
  voice_id TEXT PRIMARY KEY,
  version_number INTEGER NOT NULL UNIQUE CHECK (version_number >= 1),
  label TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('proposed','active','superseded')),
  provenance_json TEXT NOT NULL,
  activated_at TEXT,
  superseded_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE UNIQUE INDEX idx_core_voice_single_active ON core_voices(status) WHERE status='active';
CREATE INDEX idx_core_voices_version ON core_voices(version_number DESC);
CREATE TABLE core_voice_traits (
  trait_id TEXT PRIMARY KEY,
  voice_id TEXT NOT NULL REFERENCES core_voices(voice_id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  user_guidance TEXT,
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1),
  UNIQUE(voice_id, name)
);
CREATE INDEX idx_core_voice_traits_voice ON core_voice_traits(voice_id, name);
CREATE TABLE core_voice_trait_evidence (
  trait_id TEXT NOT NULL REFERENCES core_voice_traits(trait_id) ON DELETE CASCADE,
  voice_evidence_id TEXT NOT NULL REFERENCES voice_evidence(voice_evidence_id),
  linked_at TEXT NOT NULL,
  PRIMARY KEY (trait_id, voice_evidence_id)
);
CREATE INDEX idx_core_voice_trait_evidence_evidence ON core_voice_trait_evidence(voice_evidence_id);
CREATE TABLE tone_modes (
  tone_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  instructions TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('active','disabled','retired')),
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE INDEX idx_tone_modes_status_updated ON tone_modes(status, updated_at DESC);
CREATE TABLE voice_directions (
  voice_direction_id TEXT PRIMARY KEY,
  statement TEXT NOT NULL,
  rationale TEXT NOT NULL,
  proposed_by TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('proposed','accepted','completed','retired')),
  provenance_json TEXT NOT NULL,
  accepted_at TEXT,
  completed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE INDEX idx_voice_directions_status_updated ON voice_directions(status, updated_at DESC);
CREATE TABLE writing_rules (
  rule_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  instruction TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('proposed','active','disabled','retired')),
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE INDEX idx_writing_rules_status_updated ON writing_rules(status, updated_at DESC);
)sql";

// Posts and revisions point at each other, but only the revision's side is a declared reference. A
// post can thus be inserted first, with a null current_revision_id, and be pointed at its revision
// afterwards; the database does not check that the id exists. Sequence numbers count per post: two
// posts may each have a sequence 1, one post may not have it twice. A revision that is another's
// parent cannot be deleted alone, while deleting the post removes them all.
constexpr std::string_view post_revision_lineage_v8 = R"sql(
CREATE TABLE posts (
  post_id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('working','final_approved')),
  current_revision_id TEXT,
  final_approved_revision_id TEXT,
  approved_at TEXT,
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 1)
);
CREATE INDEX idx_posts_status_updated ON posts(status, updated_at DESC);
CREATE TABLE post_revisions (
  revision_id TEXT PRIMARY KEY,
  post_id TEXT NOT NULL REFERENCES posts(post_id) ON DELETE CASCADE,
  sequence INTEGER NOT NULL CHECK (sequence >= 1),
  parent_revision_id TEXT REFERENCES post_revisions(revision_id),
  text_snapshot TEXT NOT NULL,
  origin TEXT NOT NULL CHECK (origin IN ('user','model')),
  authorship_state TEXT NOT NULL CHECK (authorship_state IN ('user_authored','user_edited_model','model_generated')),
  provider_run_id TEXT,
  provider_id TEXT,
  model_id TEXT,
  provenance_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE(post_id, sequence)
);
CREATE INDEX idx_post_revisions_post_sequence ON post_revisions(post_id, sequence);
CREATE INDEX idx_post_revisions_parent ON post_revisions(parent_revision_id);
)sql";

// Deletion cascades down the chain: removing a run removes its opportunities, and with them their
// feedback. topic_id and inspiration_id are plain columns, so what was created from an opportunity
// outlives it. An opportunity may collect several feedback rows, which the index returns newest
// first. SQLite cannot alter a CHECK list in place, so a new status or verdict needs a later step
// that rebuilds the table.
constexpr std::string_view discovery_learning_v9 = R"sql(
CREATE TABLE discovery_runs (
  run_id TEXT PRIMARY KEY,
  provider_id TEXT NOT NULL,
  focus_text TEXT NOT NULL,
  external_query TEXT NOT NULL,
  freshness TEXT NOT NULL CHECK (freshness IN ('day','week','month')),
  requested_count INTEGER NOT NULL,
  feedback_examples_used INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX idx_discovery_runs_created ON discovery_runs(created_at DESC);
CREATE TABLE discovery_opportunities (
  opportunity_id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL REFERENCES discovery_runs(run_id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  summary TEXT NOT NULL,
  sources_json TEXT NOT NULL,
  theme_matches_json TEXT NOT NULL,
  standing_matches_json TEXT NOT NULL,
  audience_matches_json TEXT NOT NULL,
  why_now TEXT NOT NULL,
  possible_angle TEXT NOT NULL,
  concerns_json TEXT NOT NULL,
  feedback_adjustment TEXT,
  status TEXT NOT NULL CHECK (status IN ('candidate','inspiration_saved','topic_created','dismissed')),
  feature_tokens_json TEXT NOT NULL,
  rank_position INTEGER NOT NULL,
  topic_id TEXT,
  inspiration_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_discovery_opportunities_run_rank ON discovery_opportunities(run_id, rank_position);
CREATE INDEX idx_discovery_opportunities_created ON discovery_opportunities(created_at DESC);
CREATE TABLE discovery_feedback (
  feedback_id TEXT PRIMARY KEY,
  opportunity_id TEXT NOT NULL REFERENCES discovery_opportunities(opportunity_id) ON DELETE CASCADE,
  verdict TEXT NOT NULL CHECK (verdict IN ('good_candidate','not_for_me','not_now')),
  reasons_json TEXT NOT NULL,
  user_note TEXT NOT NULL,
  normalized_signals_json TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX idx_discovery_feedback_opportunity ON discovery_feedback(opportunity_id, created_at DESC);
CREATE INDEX idx_discovery_feedback_created ON discovery_feedback(created_at DESC);
)sql";

// The constant's identifier serves twice: as the script and, stringized, as the recorded name, so
// renaming a constant changes what is written to schema_migrations. For 2 and
// capture_text_sources_v2 the statement ends in VALUES (2,'capture_text_sources_v2',?1), with ?1
// left for the time of application. The number must be a plain literal, because # copies the
// argument's text and does not evaluate it.
#define TW_STEP(n, name)                                                   \
  MigrationStep {                                                          \
    n, #name, name,                                                        \
        "INSERT INTO schema_migrations(version,name,applied_at) VALUES (" #n \
        ",'" #name "',?1)"                                                 \
  }

// Keep the numbers ascending and append new steps at the end; an edit to an earlier script does
// not change tables that it has already created. Number 10 also belongs to the retired fingerprint
// step described in the header, which is recognised by number and name together.
constexpr std::array steps{
    TW_STEP(1, professional_memory_v1),
    TW_STEP(2, capture_text_sources_v2),
    TW_STEP(3, topic_timing_v3),
    TW_STEP(4, inspiration_working_fields_v4),
    TW_STEP(5, target_context_working_fields_v5),
    TW_STEP(6, voice_evidence_provenance_v6),
    TW_STEP(7, core_voice_foundation_v7),
    TW_STEP(8, post_revision_lineage_v8),
    TW_STEP(9, discovery_learning_v9),
};

#undef TW_STEP

}  // namespace

// The span views a constant array with static storage, and the text views in it point at string
// literals, so callers may keep either for the whole run and own nothing.
std::span<const MigrationStep> migration_steps() { return steps; }

}  // namespace tw::services
