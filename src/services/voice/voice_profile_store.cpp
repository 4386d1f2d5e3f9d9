/*
 * Gives the voice services their connections, refusals, text checks and small SQL writes. The
 * audit insert and run_with use the caller's connection and begin no transaction, so inside a
 * caller's write scope their rows stay or go with its commit or rollback.
 */
#include "services/voice/voice_profile_store.hpp"

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "core/unicode_text.hpp"
#include "services/vault/db_outcome.hpp"

namespace tw::services::voice {

Outcome<sqlite::Connection> open_voice_profile_db(const std::filesystem::path& vault_path) {
  return open_canonical_connection(vault_path);
}

Outcome<sqlite::Connection> open_checked_voice_profile_db(const std::filesystem::path& vault_path) {
  TW_CHECK(open_canonical_store(vault_path));
  return open_voice_profile_db(vault_path);
}

// Every value is bound as text, the details as compact JSON. The caller passes occurred_at, which
// lets the audit row carry the same time as the change it records.
Outcome<> record_voice_profile_audit_event(sqlite::Connection& connection, std::string_view event_type,
                                           std::string_view record_type, std::string_view record_id,
                                           const nlohmann::json& details, std::string_view occurred_at) {
  const std::string id = new_id("audit_");
  const std::string text = json::write_value_compact(details);
  return run_with(connection,
                  "INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,occurred_at)\n"
                  "         VALUES (?1,?2,?3,?4,'user',?5,?6)",
                  {id, event_type, record_type, record_id, text, occurred_at});
}

AppError voice_refusal(std::string text) { return AppError(ErrorKind::InvalidVault, std::move(text)); }

std::string trimmed(std::string_view text) { return std::string{::tw::trim_white_space(text)}; }
bool is_blank(std::string_view text) { return ::tw::trim_white_space(text).empty(); }

// Returns the trimmed value for the caller to store: "  Tone " becomes "Tone", and three spaces
// are refused.
Outcome<std::string> required_text(std::string_view text, std::string_view label) {
  std::string value = trimmed(text);
  if (value.empty()) return std::unexpected(voice_refusal(std::string{label} + " is required."));
  return value;
}

std::string voice_timestamp() { return now_rfc3339(); }

AppError unknown_word_error(int column, std::string_view word) {
  return column_error(column, "unknown status " + std::string{word});
}

Outcome<> run_with(sqlite::Connection& connection, std::string_view sql,
                   std::initializer_list<std::string_view> texts) {
  auto statement = TW_DB(connection.prepare(sql));
  // SQLite numbers parameters from 1, so the order of the texts must follow ?1, ?2 and so on; a
  // parameter left without a text would be NULL.
  int index = 1;
  for (std::string_view text : texts) TW_DB_CHECK(statement.bind_text(index++, text));
  TW_DB_CHECK(statement.run());
  return {};
}

}  // namespace tw::services::voice
