#pragma once
// The vault database as the voice services use it: the working connections, the audit insert,
// the strict column readers and the text rule shared by every voice-profile record.
//
// Every command runs `open_canonical_store` first, then opens its own connection here. Writes
// run in one `BEGIN IMMEDIATE` transaction, so a record and its audit event commit together and
// checks that read before writing are repeated under the write lock.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/app_error.hpp"
#include "services/vault/sqlite_db.hpp"
#include "services/vault/strict_columns.hpp"
#include "services/vault/write_scope.hpp"

namespace tw::services::voice {

template <class T = void>
using Outcome = std::expected<T, AppError>;

// `data/tellwick.sqlite` of the vault as a plain path, foreign keys on, busy timeout 5000 ms.
// No vault check, no migration.
Outcome<sqlite::Connection> open_voice_profile_db(const std::filesystem::path& vault_path);
// The store check first, then the profile connection.
Outcome<sqlite::Connection> open_checked_voice_profile_db(const std::filesystem::path& vault_path);

// One audit row, actor "user"; `details` (an object) written compactly with byte-sorted keys.
Outcome<> record_voice_profile_audit_event(sqlite::Connection& connection, std::string_view event_type,
                                           std::string_view record_type, std::string_view record_id,
                                           const nlohmann::json& details, std::string_view occurred_at);

// `invalid_vault` with the sentence.
AppError voice_refusal(std::string text);
// The trimmed text, or "{label} is required." when blank.
Outcome<std::string> required_text(std::string_view text, std::string_view label);
std::string trimmed(std::string_view text);
bool is_blank(std::string_view text);
// The change's time, taken once per command.
std::string voice_timestamp();

// Strict column readers: a NULL or another storage class where text is expected, malformed
// UTF-8, or an integer outside 0..2^32-1 is `sqlite_error`.
using ::tw::services::optional_text_column;
using ::tw::services::text_column;
using ::tw::services::text_column_view;
using ::tw::services::u32_column;
// A stored word outside the enumeration: the storage layer's invalid-query error.
AppError unknown_word_error(int column, std::string_view word);

// Binds texts ?1..?n and steps once: true when a row is there.
using ::tw::services::step_first;
// Binds texts ?1..?n and runs to the end.
Outcome<> run_with(sqlite::Connection& connection, std::string_view sql,
                   std::initializer_list<std::string_view> texts);

// One write transaction, taken with BEGIN IMMEDIATE; rolled back unless committed.
using ::tw::services::WriteScope;

}  // namespace tw::services::voice
