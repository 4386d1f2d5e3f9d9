/*
 * Keeps the numbered voice versions and moves them from proposed to active to superseded. Loading
 * a version looks up the present status of the evidence each trait cites, so a trait can turn
 * invalid without its own row changing. Creation and activation each run in one WriteScope that
 * also covers their audit events, and then load the committed version as the answer. The check for
 * a proposed version and the revision bump take the caller's connection, so they join whatever
 * transaction it has open.
 */
#include "services/voice/core_voices.hpp"

#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "services/vault/db_outcome.hpp"

namespace tw::services::voice {

namespace {

struct EvidenceLink {
  std::string id;
  std::string status;
};

// The inner join returns only links whose evidence row exists, ordered by evidence id so that
// views and refusals come out the same each time. Both the view and the activation check build on
// this list.
Outcome<std::vector<EvidenceLink>> trait_links(sqlite::Connection& connection, std::string_view trait_id) {
  auto statement = TW_DB(connection.prepare(
      "SELECT ve.voice_evidence_id,ve.status FROM core_voice_trait_evidence cve\n"
      "                     JOIN voice_evidence ve ON ve.voice_evidence_id=cve.voice_evidence_id\n"
      "                     WHERE cve.trait_id=?1 ORDER BY ve.voice_evidence_id"));
  TW_DB_CHECK(statement.bind_text(1, trait_id));
  std::vector<EvidenceLink> links;
  while (TW_DB(statement.step())) {
    EvidenceLink link;
    link.id = TW_TRY(text_column(statement, 0));
    link.status = TW_TRY(text_column(statement, 1));
    links.push_back(std::move(link));
  }
  return links;
}

// Expects the trait's own columns to be filled in already and adds the evidence and the provenance
// verdict.
Outcome<records::CoreVoiceTraitView> build_core_voice_trait_view(sqlite::Connection& connection,
                                                                 records::CoreVoiceTraitView view) {
  const auto links = TW_TRY(trait_links(connection, view.trait_id));
  for (const auto& link : links) {
    // An ineligible id is listed twice: here, and with its status in the full evidence list.
    if (link.status != "eligible") view.invalidated_evidence_ids.push_back(link.id);
    view.evidence.push_back({link.id, link.status});
  }
  const bool guidance = view.user_guidance && !is_blank(*view.user_guidance);
  const bool linked = !links.empty();
  // Guidance with links gives "mixed", guidance alone "user_guidance", links alone
  // "voice_evidence", and neither "missing".
  view.provenance_kind = guidance ? (linked ? "mixed" : "user_guidance") : (linked ? "voice_evidence" : "missing");
  // Guidance does not make up for bad evidence: a "mixed" trait with one eligible and one
  // ineligible link is not valid.
  view.provenance_valid = view.provenance_kind != "missing" && view.invalidated_evidence_ids.empty();
  return view;
}

std::string not_found(std::string_view voice_id) { return "Core Voice " + std::string{voice_id} + " was not found."; }

}  // namespace

Outcome<records::CoreVoiceView> load_core_voice(sqlite::Connection& connection, std::string_view voice_id) {
  auto version = TW_DB(connection.prepare(
      "SELECT voice_id,version_number,label,status,activated_at,superseded_at,created_at,updated_at,revision\n"
      "             FROM core_voices WHERE voice_id=?1"));
  if (!TW_TRY(step_first(version, {voice_id}))) return std::unexpected(voice_refusal(not_found(voice_id)));
  records::CoreVoiceView view;
  view.voice_id = TW_TRY(text_column(version, 0));
  view.version_number = TW_TRY(u32_column(version, 1));
  view.label = TW_TRY(text_column(version, 2));
  const std::string status = TW_TRY(text_column(version, 3));
  view.activated_at = TW_TRY(optional_text_column(version, 4));
  view.superseded_at = TW_TRY(optional_text_column(version, 5));
  view.created_at = TW_TRY(text_column(version, 6));
  view.updated_at = TW_TRY(text_column(version, 7));
  view.revision = TW_TRY(u32_column(version, 8));

  auto traits = TW_DB(connection.prepare(
      "SELECT trait_id,name,value,user_guidance,created_at,updated_at,revision\n"
      "             FROM core_voice_traits WHERE voice_id=?1 ORDER BY name,trait_id"));
  TW_DB_CHECK(traits.bind_text(1, voice_id));
  // The trait rows are read to the end first, and only then does each one run its own evidence
  // query on the same connection.
  std::vector<records::CoreVoiceTraitView> rows;
  while (TW_DB(traits.step())) {
    records::CoreVoiceTraitView trait;
    trait.trait_id = TW_TRY(text_column(traits, 0));
    trait.name = TW_TRY(text_column(traits, 1));
    trait.value = TW_TRY(text_column(traits, 2));
    trait.user_guidance = TW_TRY(optional_text_column(traits, 3));
    trait.created_at = TW_TRY(text_column(traits, 4));
    trait.updated_at = TW_TRY(text_column(traits, 5));
    trait.revision = TW_TRY(u32_column(traits, 6));
    rows.push_back(std::move(trait));
  }
  for (auto& row : rows) view.traits.push_back(TW_TRY(build_core_voice_trait_view(connection, std::move(row))));

  // The status word is judged last, so an unreadable column in the version or its traits is
  // reported before an unknown status.
  auto parsed = json::enum_from_text<records::CoreVoiceStatus>(status);
  if (!parsed) return std::unexpected(voice_refusal("Unknown Core Voice status " + status + "."));
  view.status = *parsed;
  return view;
}

Outcome<> require_proposed_core_voice(sqlite::Connection& connection, std::string_view voice_id) {
  auto statement = TW_DB(connection.prepare("SELECT status FROM core_voices WHERE voice_id=?1"));
  if (!TW_TRY(step_first(statement, {voice_id}))) return std::unexpected(voice_refusal(not_found(voice_id)));
  // The stored word is compared as it is, so an unknown status is refused here just like active
  // and superseded ones.
  if (statement.column_text(0) != "proposed") {
    return std::unexpected(voice_refusal("Only a proposed Core Voice version can be edited."));
  }
  return {};
}

// The version's revision counts changes to its traits too: saving or deleting a trait calls this
// although the version's label and status stay the same.
Outcome<> touch_core_voice(sqlite::Connection& connection, std::string_view voice_id, std::string_view now) {
  return run_with(connection, "UPDATE core_voices SET updated_at=?2,revision=revision+1 WHERE voice_id=?1",
                  {voice_id, now});
}

Outcome<std::vector<records::CoreVoiceView>> list_core_voices(const std::filesystem::path& vault_path) {
  auto db = TW_TRY(open_checked_voice_profile_db(vault_path));
  auto statement = TW_DB(db.prepare("SELECT voice_id FROM core_voices ORDER BY version_number DESC,created_at DESC"));
  // The ids are gathered first and each version is then loaded in full by its own queries. One
  // version that fails to load fails the whole list.
  std::vector<std::string> ids;
  while (TW_DB(statement.step())) ids.push_back(TW_TRY(text_column(statement, 0)));
  std::vector<records::CoreVoiceView> views;
  views.reserve(ids.size());
  for (const auto& id : ids) views.push_back(TW_TRY(load_core_voice(db, id)));
  return views;
}

Outcome<records::CoreVoiceView> create_core_voice(const std::filesystem::path& vault_path,
                                                  const records::CreateCoreVoiceRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  const std::string label = TW_TRY(required_text(request.label, "Core Voice label"));
  auto db = TW_TRY(open_voice_profile_db(vault_path));
  auto scope = TW_TRY(WriteScope::begin(db));
  // MAX over an empty table is NULL, which COALESCE turns into 0, so the first version gets 1.
  // With versions 1, 2 and 5 the next is 6; gaps are not filled. Reading this inside the write
  // transaction keeps two creations from taking the same number.
  auto next = TW_DB(db.prepare("SELECT COALESCE(MAX(version_number),0)+1 FROM core_voices"));
  // An aggregate without GROUP BY gives exactly one row, so only a failure matters here, not
  // whether a row came.
  TW_DB(next.step());
  const std::uint32_t number = TW_TRY(u32_column(next, 0));
  const std::string id = new_id("voice_");
  const std::string now = voice_timestamp();
  auto insert = TW_DB(db.prepare(
      "INSERT INTO core_voices(voice_id,version_number,label,status,provenance_json,activated_at,superseded_at,"
      "created_at,updated_at,revision)\n         VALUES (?1,?2,?3,'proposed',?4,NULL,NULL,?5,?5,1)"));
  TW_DB_CHECK(insert.bind_text(1, id));
  TW_DB_CHECK(insert.bind_int64(2, number));
  TW_DB_CHECK(insert.bind_text(3, label));
  TW_DB_CHECK(insert.bind_text(4, R"({"creationActor":"user","foundation":"manual"})"));
  TW_DB_CHECK(insert.bind_text(5, now));
  TW_DB_CHECK(insert.run());
  TW_CHECK(record_voice_profile_audit_event(db, "core_voice_created", "core_voice", id,
                                          {{"status", "proposed"}, {"versionNumber", number}}, now));
  TW_CHECK(scope.commit());
  return load_core_voice(db, id);
}

// All checks come before the first UPDATE: the version is proposed, it has a trait, and each trait
// has guidance or evidence with no ineligible link. Only then is the old active version superseded
// and this one activated.
Outcome<records::CoreVoiceView> activate_core_voice(const std::filesystem::path& vault_path,
                                                    std::string_view voice_id) {
  auto db = TW_TRY(open_checked_voice_profile_db(vault_path));
  auto scope = TW_TRY(WriteScope::begin(db));
  TW_CHECK(require_proposed_core_voice(db, voice_id));

  auto trait_ids = TW_DB(db.prepare("SELECT trait_id FROM core_voice_traits WHERE voice_id=?1 ORDER BY trait_id"));
  TW_DB_CHECK(trait_ids.bind_text(1, voice_id));
  std::vector<std::string> ids;
  while (TW_DB(trait_ids.step())) ids.push_back(TW_TRY(text_column(trait_ids, 0)));
  if (ids.empty()) {
    return std::unexpected(
        voice_refusal("A Core Voice version needs at least one attributable trait before activation."));
  }
  auto guidance = TW_DB(db.prepare("SELECT user_guidance FROM core_voice_traits WHERE trait_id=?1"));
  for (const auto& trait_id : ids) {
    guidance.reset();
    std::optional<std::string> text;
    if (TW_TRY(step_first(guidance, {trait_id}))) text = TW_TRY(optional_text_column(guidance, 0));
    const auto links = TW_TRY(trait_links(db, trait_id));
    // Guidance alone is enough, and so is a link alone; whether the links are eligible is judged
    // in the loop below.
    if ((!text || is_blank(*text)) && links.empty()) {
      return std::unexpected(voice_refusal("Core Voice trait " + trait_id + " has no attributable provenance."));
    }
    // Applied even when the trait has guidance, matching how provenance_valid is worked out in the
    // view.
    for (const auto& link : links) {
      if (link.status != "eligible") {
        return std::unexpected(voice_refusal("Core Voice trait " + trait_id + " still cites Voice Evidence " + link.id +
                                             " with status " + link.status +
                                             ". Remove or replace that provenance before activation."));
      }
    }
  }

  const std::string now = voice_timestamp();
  auto active = TW_DB(db.prepare("SELECT voice_id FROM core_voices WHERE status='active'"));
  // Collected in full before any update, because the updates change the very status this query
  // filters on. It also has to run before the new version turns active, or that version would be
  // found and superseded as well.
  std::vector<std::string> superseded;
  while (TW_DB(active.step())) superseded.push_back(TW_TRY(text_column(active, 0)));
  for (const auto& old_id : superseded) {
    TW_CHECK(run_with(db,
                    "UPDATE core_voices SET status='superseded',superseded_at=?2,updated_at=?2,revision=revision+1\n"
                    "             WHERE voice_id=?1",
                    {old_id, now}));
    TW_CHECK(record_voice_profile_audit_event(db, "core_voice_superseded", "core_voice", old_id,
                                            {{"supersededBy", voice_id}}, now));
  }
  TW_CHECK(run_with(db,
                  "UPDATE core_voices SET status='active',activated_at=?2,updated_at=?2,revision=revision+1\n"
                  "         WHERE voice_id=?1",
                  {voice_id, now}));
  TW_CHECK(record_voice_profile_audit_event(db, "core_voice_activated", "core_voice", voice_id,
                                          {{"status", "active"}}, now));
  // Superseding and activating become visible together, so no other connection sees the moment
  // between them, when no version is active.
  TW_CHECK(scope.commit());
  return load_core_voice(db, voice_id);
}

}  // namespace tw::services::voice
