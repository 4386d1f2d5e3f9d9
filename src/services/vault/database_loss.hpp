#pragma once
// A vault database lost after the vault was in use (deleted, or emptied): noticed by whichever
// command opens the database before it makes or migrates it, and kept as an opening notice in
// `.tellwick/database-loss-notice.txt` until an opening has shown it. A vault that never had a
// database (a new one) has lost nothing.

#include <filesystem>
#include <optional>
#include <string>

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

// The sentence for a database SQLite cannot read: what is still safe and what the user can do.
std::string damaged_database_advice();

}  // namespace tw::services
