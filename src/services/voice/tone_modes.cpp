/*
 * Creates, updates, lists and loads the rows of tone_modes. The two writers check the texts first,
 * then change the row and add an audit event in one write scope, commit, and read the row back, so
 * the caller gets what was stored. Reads share one column list and one row reader. A row starts at
 * revision 1, and updates raise it by one.
 */
#include "services/voice/tone_modes.hpp"

#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "services/vault/db_outcome.hpp"

namespace tw::services::voice {

namespace {

// The order is tied to the column indexes in read_tone_mode_row, so a change here needs the same
// change there. Callers append their own FROM clause after the line feed.
constexpr std::string_view select_columns =
    "SELECT tone_id,name,description,instructions,status,created_at,updated_at,revision\n";

// The statement must already stand on a row. A status word the enum does not know is returned as
// an error, not mapped to a default.
Outcome<records::ToneModeView> read_tone_mode_row(const sqlite::Statement& row) {
  records::ToneModeView view;
  view.tone_id = TW_TRY(text_column(row, 0));
  view.name = TW_TRY(text_column(row, 1));
  view.description = TW_TRY(text_column(row, 2));
  view.instructions = TW_TRY(text_column(row, 3));
  const std::string status = TW_TRY(text_column(row, 4));
  auto parsed = json::enum_from_text<records::ToneModeStatus>(status);
  if (!parsed) return std::unexpected(unknown_word_error(4, status));
  view.status = *parsed;
  view.created_at = TW_TRY(text_column(row, 5));
  view.updated_at = TW_TRY(text_column(row, 6));
  view.revision = TW_TRY(u32_column(row, 7));
  return view;
}

struct ToneTexts {
  std::string name;
  std::string description;
  std::string instructions;
};

// The description is only trimmed and may end up empty, while name and instructions go through
// required_text. The name is checked first, so its error is the one returned when both fail.
Outcome<ToneTexts> checked_texts(std::string_view name, std::string_view description, std::string_view instructions) {
  ToneTexts texts;
  texts.name = TW_TRY(required_text(name, "Tone Mode name"));
  texts.description = trimmed(description);
  texts.instructions = TW_TRY(required_text(instructions, "Tone Mode instructions"));
  return texts;
}

}  // namespace

// Works on the caller's connection, which lets an update read the row inside its own write scope.
// An unknown id is a refusal, not an empty result.
Outcome<records::ToneModeView> load_tone_mode(sqlite::Connection& connection, std::string_view tone_id) {
  auto statement = TW_DB(connection.prepare(std::string{select_columns} + "             FROM tone_modes WHERE tone_id=?1"));
  if (!TW_TRY(step_first(statement, {tone_id}))) {
    return std::unexpected(voice_refusal("Tone Mode " + std::string{tone_id} + " was not found."));
  }
  return read_tone_mode_row(statement);
}

Outcome<std::vector<records::ToneModeView>> list_tone_modes(const std::filesystem::path& vault_path) {
  auto db = TW_TRY(open_checked_voice_profile_db(vault_path));
  auto statement = TW_DB(db.prepare(std::string{select_columns} +
                                  "         FROM tone_modes ORDER BY CASE status WHEN 'active' THEN 0 WHEN "
                                  "'disabled' THEN 1 ELSE 2 END,updated_at DESC"));
  std::vector<records::ToneModeView> views;
  while (TW_DB(statement.step())) views.push_back(TW_TRY(read_tone_mode_row(statement)));
  return views;
}

Outcome<records::ToneModeView> create_tone_mode(const std::filesystem::path& vault_path,
                                                const records::CreateToneModeRequest& request) {
  // The store is opened and the texts are checked before the write scope begins, so a refused text
  // leaves no row and no event.
  TW_CHECK(open_canonical_store(vault_path));
  const ToneTexts texts = TW_TRY(checked_texts(request.name, request.description, request.instructions));
  auto db = TW_TRY(open_voice_profile_db(vault_path));
  const std::string id = new_id("tone_");
  const std::string now = voice_timestamp();
  auto scope = TW_TRY(WriteScope::begin(db));
  // Parameter 6 fills both times, so a new row has equal created_at and updated_at. The status is
  // fixed here and not taken from the request.
  TW_CHECK(run_with(db,
                  "INSERT INTO tone_modes(tone_id,name,description,instructions,status,provenance_json,created_at,"
                  "updated_at,revision)\n         VALUES (?1,?2,?3,?4,'active',?5,?6,?6,1)",
                  {id, texts.name, texts.description, texts.instructions, R"({"creationActor":"user"})", now}));
  TW_CHECK(record_voice_profile_audit_event(db, "tone_mode_created", "tone_mode", id, {{"status", "active"}}, now));
  TW_CHECK(scope.commit());
  return load_tone_mode(db, id);
}

// Replaces all three texts and the status at once, so the request must carry the full new state,
// including the values that stay the same.
Outcome<records::ToneModeView> update_tone_mode(const std::filesystem::path& vault_path,
                                                const records::UpdateToneModeRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  const ToneTexts texts = TW_TRY(checked_texts(request.name, request.description, request.instructions));
  auto db = TW_TRY(open_voice_profile_db(vault_path));
  auto scope = TW_TRY(WriteScope::begin(db));
  // Read inside the write scope, so the status tested is the one about to be replaced. It also
  // refuses an unknown id, which the UPDATE would pass over without changing a row.
  const auto loaded = TW_TRY(load_tone_mode(db, request.tone_id));
  // Only leaving the retired state is barred: disabled to active passes, retired to disabled is
  // refused, and retired to retired still lets the texts be edited.
  if (loaded.status == records::ToneModeStatus::retired && request.status != records::ToneModeStatus::retired) {
    return std::unexpected(voice_refusal("Retired Tone Modes cannot be reactivated through the normal path."));
  }
  const std::string now = voice_timestamp();
  const std::string_view status = json::enum_text(request.status);
  // The database does the counting, so revision 1 becomes 2 even if the request repeats the stored
  // values.
  TW_CHECK(run_with(db,
                  "UPDATE tone_modes SET name=?2,description=?3,instructions=?4,status=?5,updated_at=?6,"
                  "revision=revision+1\n         WHERE tone_id=?1",
                  {request.tone_id, texts.name, texts.description, texts.instructions, status, now}));
  TW_CHECK(record_voice_profile_audit_event(db, "tone_mode_updated", "tone_mode", request.tone_id,
                                          {{"status", status}}, now));
  TW_CHECK(scope.commit());
  return load_tone_mode(db, request.tone_id);
}

}  // namespace tw::services::voice
