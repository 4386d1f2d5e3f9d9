/*
 * Adds, rewrites and deletes the traits of a voice version that is still a proposal. Both writes
 * run the same course: take the write transaction, check that the version is proposed, change the
 * rows, bump the version, record an audit event and commit. A return before the commit lets the
 * WriteScope roll back, so a refusal leaves no half-written trait. The answer is then read back
 * over the same connection as the whole version.
 */
#include "services/voice/core_voice_traits.hpp"

#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "services/voice/core_voices.hpp"
#include "services/vault/db_outcome.hpp"

namespace tw::services::voice {

namespace {

// Written on insert and on update alike, so saving a trait replaces whatever provenance its row
// held.
constexpr std::string_view trait_provenance = R"({"creationActor":"user","source":"manual_review"})";

// Stops at the first id, in byte order, that has no row or is not eligible. An empty set passes,
// which lets a trait rest on user guidance alone.
Outcome<> require_eligible_trait_evidence(sqlite::Connection& connection, const std::set<std::string>& ids) {
  auto statement = TW_DB(connection.prepare("SELECT status FROM voice_evidence WHERE voice_evidence_id=?1"));
  for (const auto& id : ids) {
    // One prepared statement serves all ids; SQLite refuses new bindings on a statement that was
    // stepped and not reset.
    statement.reset();
    if (!TW_TRY(step_first(statement, {id}))) {
      return std::unexpected(voice_refusal("Voice Evidence " + id + " was not found."));
    }
    const std::string status = TW_TRY(text_column(statement, 0));
    if (status != "eligible") {
      return std::unexpected(
          voice_refusal("Voice Evidence " + id + " is " + status + " and cannot support a new Core Voice trait."));
    }
  }
  return {};
}

// No row gives an empty optional rather than an error, so the caller can answer an absent trait
// and a trait of another version with the same refusal.
Outcome<std::optional<std::string>> load_trait_voice_id(sqlite::Connection& connection, std::string_view trait_id) {
  auto statement = TW_DB(connection.prepare("SELECT voice_id FROM core_voice_traits WHERE trait_id=?1"));
  if (!TW_TRY(step_first(statement, {trait_id}))) return std::optional<std::string>{};
  return std::optional<std::string>{TW_TRY(text_column(statement, 0))};
}

}  // namespace

std::set<std::string> collect_voice_evidence_ids(const std::vector<std::string>& ids) {
  std::set<std::string> collected;
  for (const auto& id : ids) {
    // Trimming comes before the empty test and the insert, so " a ", "a" and " " together give the
    // one id "a".
    std::string value = trimmed(id);
    if (!value.empty()) collected.insert(std::move(value));
  }
  return collected;
}

Outcome<records::CoreVoiceView> save_core_voice_trait(const std::filesystem::path& vault_path,
                                                      const records::SaveCoreVoiceTraitRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  const std::string name = TW_TRY(required_text(request.name, "Core Voice trait name"));
  const std::string value = TW_TRY(required_text(request.value, "Core Voice trait value"));
  std::optional<std::string> guidance;
  // Blank guidance counts as none, so it cannot stand in for evidence in the check below.
  if (request.user_guidance && !is_blank(*request.user_guidance)) guidance = trimmed(*request.user_guidance);
  const auto ids = collect_voice_evidence_ids(request.voice_evidence_ids);
  if (!guidance && ids.empty()) {
    return std::unexpected(
        voice_refusal("A Core Voice trait requires eligible Voice Evidence or explicit user guidance."));
  }

  auto db = TW_TRY(open_voice_profile_db(vault_path));
  // The write lock is taken before the checks, so no other connection can change the version's or
  // the evidence's status between a check and the writes that rely on it.
  auto scope = TW_TRY(WriteScope::begin(db));
  TW_CHECK(require_proposed_core_voice(db, request.voice_id));
  TW_CHECK(require_eligible_trait_evidence(db, ids));
  const std::string now = voice_timestamp();

  std::string trait_id;
  std::string_view event_type;
  if (!request.trait_id) {
    trait_id = new_id("voice_trait_");
    event_type = "core_voice_trait_created";
    auto insert = TW_DB(db.prepare(
        "INSERT INTO core_voice_traits(trait_id,voice_id,name,value,user_guidance,provenance_json,created_at,"
        "updated_at,revision)\n             VALUES (?1,?2,?3,?4,?5,?6,?7,?7,1)"));
    TW_DB_CHECK(insert.bind_text(1, trait_id));
    TW_DB_CHECK(insert.bind_text(2, request.voice_id));
    TW_DB_CHECK(insert.bind_text(3, name));
    TW_DB_CHECK(insert.bind_text(4, value));
    TW_DB_CHECK(insert.bind_optional_text(5, guidance));
    TW_DB_CHECK(insert.bind_text(6, trait_provenance));
    TW_DB_CHECK(insert.bind_text(7, now));
    TW_DB_CHECK(insert.run());
  } else {
    trait_id = *request.trait_id;
    event_type = "core_voice_trait_updated";
    // The UPDATE below matches on the trait id alone, so ownership is settled here. Without it, a
    // trait of an active version could be rewritten by naming some proposed version in the
    // request.
    const auto owner = TW_TRY(load_trait_voice_id(db, trait_id));
    if (!owner || *owner != request.voice_id) {
      return std::unexpected(voice_refusal("Core Voice trait does not belong to the proposed Core Voice version."));
    }
    auto update = TW_DB(db.prepare(
        "UPDATE core_voice_traits SET name=?2,value=?3,user_guidance=?4,provenance_json=?5,\n"
        "             updated_at=?6,revision=revision+1 WHERE trait_id=?1"));
    TW_DB_CHECK(update.bind_text(1, trait_id));
    TW_DB_CHECK(update.bind_text(2, name));
    TW_DB_CHECK(update.bind_text(3, value));
    TW_DB_CHECK(update.bind_optional_text(4, guidance));
    TW_DB_CHECK(update.bind_text(5, trait_provenance));
    TW_DB_CHECK(update.bind_text(6, now));
    TW_DB_CHECK(update.run());
    // Links are replaced, not merged: a trait citing A and B that is saved with B and C ends up
    // citing B and C.
    TW_CHECK(run_with(db, "DELETE FROM core_voice_trait_evidence WHERE trait_id=?1", {trait_id}));
  }
  auto link = TW_DB(db.prepare(
      "INSERT INTO core_voice_trait_evidence(trait_id,voice_evidence_id,linked_at)\n             VALUES (?1,?2,?3)"));
  // The ids come from a set, so a repeated id in the request is linked once.
  for (const auto& id : ids) {
    link.reset();
    TW_DB_CHECK(link.bind_text(1, trait_id));
    TW_DB_CHECK(link.bind_text(2, id));
    TW_DB_CHECK(link.bind_text(3, now));
    TW_DB_CHECK(link.run());
  }
  TW_CHECK(touch_core_voice(db, request.voice_id, now));
  nlohmann::json details{{"evidenceIds", nlohmann::json(std::vector<std::string>(ids.begin(), ids.end()))},
                         {"hasUserGuidance", guidance.has_value()},
                         {"voiceId", request.voice_id}};
  TW_CHECK(record_voice_profile_audit_event(db, event_type, "core_voice_trait", trait_id, details, now));
  TW_CHECK(scope.commit());
  return load_core_voice(db, request.voice_id);
}

Outcome<records::CoreVoiceView> delete_core_voice_trait(const std::filesystem::path& vault_path,
                                                        std::string_view voice_id, std::string_view trait_id) {
  auto db = TW_TRY(open_checked_voice_profile_db(vault_path));
  auto scope = TW_TRY(WriteScope::begin(db));
  TW_CHECK(require_proposed_core_voice(db, voice_id));
  // Matching on the version as well makes a trait of another version count as not found instead of
  // being deleted.
  TW_CHECK(run_with(db, "DELETE FROM core_voice_traits WHERE trait_id=?1 AND voice_id=?2", {trait_id, voice_id}));
  // The change count belongs to the latest write on the connection, so it is read before
  // touch_core_voice runs its own UPDATE.
  if (db.changes() == 0) {
    return std::unexpected(voice_refusal("Core Voice trait was not found on this proposed version."));
  }
  const std::string now = voice_timestamp();
  TW_CHECK(touch_core_voice(db, voice_id, now));
  TW_CHECK(record_voice_profile_audit_event(db, "core_voice_trait_deleted", "core_voice_trait", trait_id,
                                          {{"voiceId", voice_id}}, now));
  TW_CHECK(scope.commit());
  return load_core_voice(db, voice_id);
}

}  // namespace tw::services::voice
