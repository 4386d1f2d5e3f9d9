#pragma once
// A vault database lost after the vault was in use (deleted, or emptied): noticed by whichever
// command opens the database before it makes or migrates it, and kept as an opening notice in
// `.tellwick/database-loss-notice.txt` until an opening has shown it. A vault that never had a
// database (a new one) has lost nothing.

#include <filesystem>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <string>

#include "core/app_error.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services {

// What `data/tellwick.sqlite` looked like before a connection was opened on it, from one stat.
enum class DatabaseFileBefore { missing, empty, small, sized };
DatabaseFileBefore database_file_before(const std::filesystem::path& vault_path);

// Called on a connection just opened, before anything is created in it: when the database held
// no table (or no file was there) and the vault was in use, the notice is kept for the next
// opening. Never fails the caller; a notice already waiting is left as it is.
void note_database_loss(const std::filesystem::path& vault_path, DatabaseFileBefore before,
                        sqlite::Connection& connection);

// Written once the vault's database first exists: a database missing later was lost.
void mark_database_created(const std::filesystem::path& vault_path);

// The waiting notice, if any; `forget_database_loss_notice` once an opening has shown it.
std::optional<std::string> database_loss_notice(const std::filesystem::path& vault_path);
void forget_database_loss_notice(const std::filesystem::path& vault_path);

// The database says which vault it belongs to: a 64-bit digest of the vault id in its header
// (`application_id` and `user_version`, both zero in a database no opening has bound yet).
// At opening, before the sync writes into it: a database that fails `PRAGMA quick_check`, or
// that is another vault's, is set aside beside itself in `data/` (with any journal of it),
// and the notice tells it once, as for a lost database; the sync then rebuilds what the record
// files hold. A database that is missing is left to the loss path. True when the database
// is there and bound to this vault.
std::expected<bool, AppError> check_database_identity(const std::filesystem::path& vault_path,
                                                      std::string_view vault_id);
// Writes the vault's digest into a database that carries none yet; one that names another vault
// is left as it is (the next opening sets it aside). Never fails the caller.
void bind_database_identity(const std::filesystem::path& vault_path, std::string_view vault_id);
// The digest as the two header fields hold it.
std::pair<std::int32_t, std::int32_t> database_identity_of(std::string_view vault_id);

// The sentence for a database SQLite cannot read: what is still safe and what the user can do.
std::string damaged_database_advice();

}  // namespace tw::services
