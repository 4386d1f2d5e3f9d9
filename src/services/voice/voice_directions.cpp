/*
 * Keeps voice directions as rows in the vault database and moves them through a small set of
 * statuses. Creating and changing a direction follow one pattern: begin a write scope, change the
 * row, add an audit event on the same connection, commit, then read the row back for the answer. A
 * status change is judged against the stored status, not one the caller supplies.
 */
#include "services/voice/voice_directions.hpp"

#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "services/vault/db_outcome.hpp"

namespace tw::services::voice {

namespace {

using Status = records::VoiceDirectionStatus;

// Shared by both queries, each of which appends its own FROM clause. read_voice_direction_row
// takes its values by position, so a column added or moved here shifts the indexes there.
constexpr std::string_view select_columns =
    "SELECT voice_direction_id,statement,rationale,proposed_by,status,accepted_at,completed_at,created_at,"
    "updated_at,revision\n";

Outcome<records::VoiceDirectionView> read_voice_direction_row(const sqlite::Statement& row) {
  records::VoiceDirectionView view;
  const std::string status = TW_TRY(text_column(row, 4));
  // A status word with no matching enum value makes the read fail; in a listing, one such row
  // fails the whole list.
  auto parsed = json::enum_from_text<Status>(status);
  if (!parsed) return std::unexpected(unknown_word_error(4, status));
  view.status = *parsed;
  view.voice_direction_id = TW_TRY(text_column(row, 0));
  view.statement = TW_TRY(text_column(row, 1));
  view.rationale = TW_TRY(text_column(row, 2));
  view.proposed_by = TW_TRY(text_column(row, 3));
  view.accepted_at = TW_TRY(optional_text_column(row, 5));
  view.completed_at = TW_TRY(optional_text_column(row, 6));
  view.created_at = TW_TRY(text_column(row, 7));
  view.updated_at = TW_TRY(text_column(row, 8));
  view.revision = TW_TRY(u32_column(row, 9));
  return view;
}

}  // namespace

// Moves only go forward: proposed to accepted to completed, with retired reachable from each of
// them and left by none. Going from proposed straight to completed is refused, so acceptance
// cannot be skipped.
bool voice_direction_move_allowed(Status from, Status to) {
  if (from == to) return true;
  switch (from) {
    case Status::proposed: return to == Status::accepted || to == Status::retired;
    case Status::accepted: return to == Status::completed || to == Status::retired;
    case Status::completed: return to == Status::retired;
    case Status::retired: return false;
  }
  // Reached only by a value that matches none of the four cases.
  return false;
}

Outcome<records::VoiceDirectionView> load_voice_direction(sqlite::Connection& connection, std::string_view id) {
  auto statement =
      TW_DB(connection.prepare(std::string{select_columns} + "             FROM voice_directions WHERE voice_direction_id=?1"));
  if (!TW_TRY(step_first(statement, {id}))) {
    return std::unexpected(voice_refusal("Voice Direction " + std::string{id} + " was not found."));
  }
  return read_voice_direction_row(statement);
}

Outcome<std::vector<records::VoiceDirectionView>> list_voice_directions(const std::filesystem::path& vault_path) {
  auto db = TW_TRY(open_checked_voice_profile_db(vault_path));
  auto statement = TW_DB(db.prepare(std::string{select_columns} +
                                  "         FROM voice_directions ORDER BY updated_at DESC,created_at DESC"));
  std::vector<records::VoiceDirectionView> views;
  while (TW_DB(statement.step())) views.push_back(TW_TRY(read_voice_direction_row(statement)));
  return views;
}

Outcome<records::VoiceDirectionView> create_voice_direction(const std::filesystem::path& vault_path,
                                                            const records::CreateVoiceDirectionRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  // The statement is checked before the database is opened. The rationale is only trimmed and may
  // end up empty.
  const std::string statement = TW_TRY(required_text(request.statement, "Voice Direction statement"));
  const std::string rationale = trimmed(request.rationale);
  auto db = TW_TRY(open_voice_profile_db(vault_path));
  const std::string id = new_id("voice_direction_");
  const std::string now = voice_timestamp();
  auto scope = TW_TRY(WriteScope::begin(db));
  // The one timestamp bound as ?5 fills both created_at and updated_at, and the revision starts at
  // 1.
  TW_CHECK(run_with(db,
                  "INSERT INTO voice_directions(voice_direction_id,statement,rationale,proposed_by,status,"
                  "provenance_json,\n         accepted_at,completed_at,created_at,updated_at,revision)\n"
                  "         VALUES (?1,?2,?3,'user','proposed',?4,NULL,NULL,?5,?5,1)",
                  {id, statement, rationale, R"({"creationActor":"user","proposalSource":"explicit_user_guidance"})",
                   now}));
  TW_CHECK(record_voice_profile_audit_event(db, "voice_direction_created", "voice_direction", id,
                                          {{"proposedBy", "user"}, {"status", "proposed"}}, now));
  TW_CHECK(scope.commit());
  return load_voice_direction(db, id);
}

Outcome<records::VoiceDirectionView> set_voice_direction_status(
    const std::filesystem::path& vault_path, const records::SetVoiceDirectionStatusRequest& request) {
  auto db = TW_TRY(open_checked_voice_profile_db(vault_path));
  auto scope = TW_TRY(WriteScope::begin(db));
  // Loaded inside the write scope, so the status judged here is still the stored one when the
  // update runs.
  auto loaded = TW_TRY(load_voice_direction(db, request.voice_direction_id));
  // Returns before any write, so the revision, updated_at and the audit trail stay as they were.
  if (loaded.status == request.status) return loaded;
  const std::string_view from = json::enum_text(loaded.status);
  const std::string_view to = json::enum_text(request.status);
  if (!voice_direction_move_allowed(loaded.status, request.status)) {
    return std::unexpected(voice_refusal("Voice Direction cannot move from " + std::string{from} + " to " +
                                         std::string{to} + " through the normal path."));
  }
  const std::string now = voice_timestamp();
  // Only the timestamp of the status being entered is set; the other keeps its stored value. A
  // direction accepted at T1, completed at T2 and retired at T3 ends with accepted_at T1,
  // completed_at T2, updated_at T3 and revision 4.
  const std::optional<std::string> accepted = request.status == Status::accepted ? std::optional{now} : loaded.accepted_at;
  const std::optional<std::string> completed =
      request.status == Status::completed ? std::optional{now} : loaded.completed_at;
  auto update = TW_DB(db.prepare(
      "UPDATE voice_directions SET status=?2,accepted_at=?3,completed_at=?4,updated_at=?5,revision=revision+1\n"
      "         WHERE voice_direction_id=?1"));
  TW_DB_CHECK(update.bind_text(1, request.voice_direction_id));
  TW_DB_CHECK(update.bind_text(2, to));
  TW_DB_CHECK(update.bind_optional_text(3, accepted));
  TW_DB_CHECK(update.bind_optional_text(4, completed));
  TW_DB_CHECK(update.bind_text(5, now));
  TW_DB_CHECK(update.run());
  TW_CHECK(record_voice_profile_audit_event(db, "voice_direction_status_changed", "voice_direction",
                                          request.voice_direction_id, {{"from", from}, {"to", to}}, now));
  TW_CHECK(scope.commit());
  return load_voice_direction(db, request.voice_direction_id);
}

}  // namespace tw::services::voice
