#pragma once
// The vault database file `data/tellwick.sqlite` and its life: its place, the connections opened
// on it, the journal SQLite may play on it, its identity, and setting it aside. Every other unit
// asks this one for a connection; none opens the file or its journals itself.
//
// A vault database lost after the vault was in use (deleted, or emptied) is noticed by whichever
// command opens the database before it makes or migrates it, and kept as an opening notice in
// `.tellwick/database-loss-notice.txt` until an opening has shown it. A vault that never had a
// database (a new one) has lost nothing.
//
// A rollback journal is played only on the database it was made for: every connection goes
// through a VFS of ours wrapped around SQLite's default one, which, before SQLite may roll a hot
// `-journal` back, compares the journal's saved first page with the database's header and with
// `.tellwick/database-commit` (the counter the last whole commit on this computer left). One made
// against another state of the file (another copy's, or one from before a backup was put back)
// is moved aside in `data/`, never played nor deleted, and said once by the next opening.

#include <filesystem>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/app_error.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services {

// `<vault>/data/tellwick.sqlite`
std::filesystem::path canonical_database_path(const std::filesystem::path& vault_path);
// The name SQLite opens the database by: the vault root resolved once (it and the folders above
// it may be links), `data/tellwick.sqlite` below it as it is, so SQLite's refusal of a link
// anywhere in the name applies below the root only. The root as given when it cannot be resolved.
std::filesystem::path database_open_path(const std::filesystem::path& vault_path);
// Refuses `data/tellwick.sqlite` and its journal files when one of them, or a folder on the
// way, is a link or not a regular file, before SQLite opens anything by name.
std::expected<void, AppError> check_database_place(const std::filesystem::path& vault_path);

// True when `st` (of a file about to be read) is the vault's database or one of its journal
// files: only SQLite opens those (decided by name and inode, without opening anything).
bool is_vault_database_file(const std::filesystem::path& vault_path, const struct stat& st);

// The VFS every connection on a vault database is opened with (`sqlite::Connection::open`'s
// `vfs`): SQLite's default one at the time, with the journal check in front of its rollback.
const char* vault_database_vfs();

// Creates `data` if missing, then opens with foreign keys on and a 5000 ms busy timeout.
std::expected<sqlite::Connection, AppError> open_vault_database(const std::filesystem::path& vault_path);
// The same settings, without creating `data`.
std::expected<sqlite::Connection, AppError> open_canonical_connection(
    const std::filesystem::path& vault_path);
// `open_vault_database` for a command about to make or migrate what the database holds: a loss
// (`note_database_loss`) or an older copy put back in its place is kept as a notice first.
std::expected<sqlite::Connection, AppError> open_vault_database_noting_loss(const std::filesystem::path& vault_path);

// Maps an SQLite failure to the application's `sqlite_error`; a database still locked by
// another writer after the busy timeout is `vault_busy` instead.
AppError sqlite_failure(const sqlite::Error& error);

// What `data/tellwick.sqlite` looked like before a connection was opened on it, from one stat.
enum class DatabaseFileBefore { missing, empty, small, sized };
DatabaseFileBefore database_file_before(const std::filesystem::path& vault_path);

// Called on a connection just opened, before anything is created in it: when the database held
// no table (or no file was there) and the vault was in use, the notice is kept for the next
// opening (true then). Never fails the caller; a notice already waiting is left as it is.
bool note_database_loss(const std::filesystem::path& vault_path, DatabaseFileBefore before,
                        sqlite::Connection& connection);

// Written once the vault's database first exists: a database missing later was lost.
void mark_database_created(const std::filesystem::path& vault_path);

// The waiting notice, if any; `forget_database_loss_notice` once an opening has shown it.
std::optional<std::string> database_loss_notice(const std::filesystem::path& vault_path);
void forget_database_loss_notice(const std::filesystem::path& vault_path);

// One notice for each journal set aside since an opening last showed them, oldest first;
// `forget_set_aside_journal_notices` once an opening has shown them.
std::vector<std::string> set_aside_journal_notices(const std::filesystem::path& vault_path);
void forget_set_aside_journal_notices(const std::filesystem::path& vault_path);

// The database says which vault it belongs to: a 64-bit digest of the vault id in its header
// (`application_id` and `user_version`, both zero in a database no opening has bound yet).
// At opening, before the sync writes into it: a database that fails `PRAGMA quick_check` (run
// whenever the file may have changed since an opening last found it whole, as
// `.tellwick/database-judged` records), that is another vault's, or that is another program's
// SQLite file, is set aside beside itself in `data/` (with any journal of it), and the notice
// tells it once, as for a lost database; the sync then rebuilds what the record files hold. A database that is missing is left to the loss
// path. True when the database is there and bound to this vault.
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
