#include "services/vault/database_loss.hpp"

#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "core/outcome.hpp"
#include "io_utils/sha256_stream.hpp"

#include "io_utils/vault_file.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/operation_journal.hpp"

namespace tw::services {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDatabaseMarker = ".tellwick/database-created";
constexpr std::string_view kLossNotice = ".tellwick/database-loss-notice.txt";

// A database with even one table has a page for it beside the schema page, so a file of at most
// one page (65,536 bytes at the largest page size) is the only kind that may hold none.
constexpr off_t kOnePageAtMost = 65536;

constexpr std::string_view kDatabaseOnlyRecords =
    "captures (with the story seeds and proof points made from them), story-seed developments, voice evidence "
    "and the voice profile (core voices, traits, tone modes, voice directions, writing rules), topics and themes, "
    "inspirations, target contexts, posts with their revisions and approvals, publications and their metrics, "
    "discovery runs and opportunities, and the history of changes";

bool present(const fs::path& vault_path, std::string_view relative) {
  auto kind = io::vault_entry_kind(vault_path, vault_path / relative);
  return !kind || *kind != io::EntryKind::missing;
}

// True when the vault held a database or records before: its loss is then worth telling.
bool vault_was_in_use(const fs::path& vault_path) {
  if (present(vault_path, kDatabaseMarker)) return true;
  for (std::string_view sub : {"sources/metadata", "roles", "candidates", "stories"}) {
    auto entries = io::list_vault_folder(vault_path, vault_path / sub);
    if (!entries) continue;
    for (const io::VaultEntry& entry : *entries)
      if (entry.kind == io::EntryKind::file && entry.name.size() > 5 && !entry.name.starts_with('.') &&
          entry.name.ends_with(".json"))
        return true;
  }
  return false;
}

bool holds_no_table(sqlite::Connection& connection) {
  auto statement = connection.prepare("SELECT count(*) FROM sqlite_master");
  if (!statement) return false;
  auto row = statement->step();
  return row && *row && statement->column_int64(0) == 0;
}

std::string rebuilt_notice(std::string_view what_happened, std::string_view set_aside_as = {}) {
  std::string notice = "The vault database (data/tellwick.sqlite) ";
  notice += what_happened;
  notice += ", so Tellwick ";
  if (!set_aside_as.empty()) {
    notice += "set it aside as ";
    notice += set_aside_as;
    notice += " and ";
  }
  notice += "rebuilt it from the vault's record files: sources, roles, story seeds, stories and "
            "interview sessions are back. Records kept only in the database could not come back: ";
  notice += kDatabaseOnlyRecords;
  notice += ". The record files themselves were kept as they were. If you made a copy of this vault yourself "
            "before the database was lost, close Tellwick and copy data/tellwick.sqlite from that copy into this "
            "vault's data folder to bring those records back; Tellwick mirrors the record files into it again when "
            "the vault next opens.";
  return notice;
}

std::string rebuilt_notice(DatabaseFileBefore before) {
  return rebuilt_notice(before == DatabaseFileBefore::missing ? "was missing" : "was empty");
}

void keep_notice(const fs::path& vault_path, const std::string& notice) {
  if (present(vault_path, kLossNotice)) return;
  (void)io::ensure_vault_folder(vault_path, vault_path / ".tellwick");
  (void)io::create_vault_text_exclusive(vault_path, vault_path / kLossNotice, notice);
}

enum class Verdict { sound, unbound, damaged, foreign };

bool damage_code(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::expected<std::int64_t, sqlite::Error> pragma_number(sqlite::Connection& connection, std::string_view sql) {
  auto statement = TW_TRY(connection.prepare(sql));
  auto row = TW_TRY(statement.step());
  return row ? statement.column_int64(0) : 0;
}

// What the database is, read through one connection that is closed before anything is moved.
std::expected<Verdict, AppError> judge_database(const fs::path& vault_path, std::string_view vault_id) {
  auto opened = open_canonical_connection(vault_path);
  if (!opened) {
    // The connection's own settings read the file's first page.
    if (opened.error().kind() == ErrorKind::Sqlite && damage_code(opened.error().sqlite_code())) return Verdict::damaged;
    return std::unexpected(std::move(opened.error()));
  }
  sqlite::Connection& connection = *opened;
  const auto failed = [](const sqlite::Error& error) -> std::expected<Verdict, AppError> {
    if (damage_code(error.code)) return Verdict::damaged;
    return std::unexpected(sqlite_failure(error));
  };
  // Reading it also rolls back a journal a killed writer left, before it is judged.
  auto check = connection.prepare("PRAGMA quick_check");
  if (!check) return failed(check.error());
  auto row = check->step();
  if (!row) return failed(row.error());
  if (!*row || check->column_text(0) != "ok") return Verdict::damaged;
  check = sqlite::Result<sqlite::Statement>{};
  auto application = pragma_number(connection, "PRAGMA application_id");
  if (!application) return failed(application.error());
  auto user = pragma_number(connection, "PRAGMA user_version");
  if (!user) return failed(user.error());
  if (*application == 0 && *user == 0) return Verdict::unbound;
  const auto [want_application, want_user] = database_identity_of(vault_id);
  return *application == want_application && *user == want_user ? Verdict::sound : Verdict::foreign;
}

// Moves the database and whatever journal files stand beside it to one free name in `data/`;
// answers that name.
std::expected<std::string, AppError> set_aside(const fs::path& vault_path, std::string_view why) {
  const fs::path data = vault_path / "data";
  auto dir = TW_TRY(io::open_vault_folder(vault_path, data, false));
  std::string stamp = journal_now().substr(0, 19);
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  std::string base;
  for (int n = 1;; ++n) {
    base = "tellwick-" + std::string(why) + "-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".sqlite";
    struct stat st{};
    if (::fstatat(dir.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) break;
  }
  // The journals first: a database left without its journal would read as whole.
  for (std::string_view suffix : {"-journal", "-wal", "-shm", ""}) {
    const std::string from = "tellwick.sqlite" + std::string(suffix);
    const std::string to = base + std::string(suffix);
    if (::renameat(dir.get(), from.c_str(), dir.get(), to.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(AppError::io(std::error_code(errno, std::system_category()), "data/" + from));
  }
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EROFS)
    return std::unexpected(AppError::io(std::error_code(errno, std::system_category()), "data"));
  return "data/" + base;
}

}  // namespace

DatabaseFileBefore database_file_before(const fs::path& vault_path) {
  struct stat st{};
  if (::lstat(database_open_path(vault_path).c_str(), &st) != 0) return DatabaseFileBefore::missing;
  if (!S_ISREG(st.st_mode)) return DatabaseFileBefore::sized;  // refused by name when opened
  if (st.st_size == 0) return DatabaseFileBefore::empty;
  return st.st_size <= kOnePageAtMost ? DatabaseFileBefore::small : DatabaseFileBefore::sized;
}

void note_database_loss(const fs::path& vault_path, DatabaseFileBefore before, sqlite::Connection& connection) {
  if (before == DatabaseFileBefore::sized) return;
  if (before == DatabaseFileBefore::small) {
    if (!holds_no_table(connection)) return;
    before = DatabaseFileBefore::empty;
  }
  if (!vault_was_in_use(vault_path)) return;
  keep_notice(vault_path, rebuilt_notice(before));
}

std::pair<std::int32_t, std::int32_t> database_identity_of(std::string_view vault_id) {
  const std::string digest = io::sha256_hex(vault_id);
  const auto field = [&](std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoul(digest.substr(at, 8), nullptr, 16)));
  };
  std::pair<std::int32_t, std::int32_t> identity{field(0), field(8)};
  // Both zero reads as "not bound yet".
  if (identity.first == 0 && identity.second == 0) identity.second = 1;
  return identity;
}

std::expected<bool, AppError> check_database_identity(const fs::path& vault_path, std::string_view vault_id) {
  struct stat st{};
  if (::lstat(database_open_path(vault_path).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  TW_CHECK(check_database_place(vault_path));
  const Verdict verdict = TW_TRY(judge_database(vault_path, vault_id));
  if (verdict == Verdict::sound) return true;
  if (verdict == Verdict::unbound) return false;
  const bool damaged = verdict == Verdict::damaged;
  const std::string aside = TW_TRY(set_aside(vault_path, damaged ? "damaged" : "other-vault"));
  keep_notice(vault_path, rebuilt_notice(damaged ? "was damaged" : "belonged to another vault", aside));
  return false;
}

void bind_database_identity(const fs::path& vault_path, std::string_view vault_id) {
  auto connection = open_canonical_connection(vault_path);
  if (!connection) return;
  auto application = pragma_number(*connection, "PRAGMA application_id");
  auto user = pragma_number(*connection, "PRAGMA user_version");
  if (!application || !user || *application != 0 || *user != 0) return;
  const auto [id_application, id_user] = database_identity_of(vault_id);
  // One transaction, re-checked under the write lock: two openers bind it once.
  if (!connection->exec("BEGIN IMMEDIATE")) return;
  application = pragma_number(*connection, "PRAGMA application_id");
  user = pragma_number(*connection, "PRAGMA user_version");
  if (application && user && *application == 0 && *user == 0 &&
      connection->exec("PRAGMA application_id = " + std::to_string(id_application)) &&
      connection->exec("PRAGMA user_version = " + std::to_string(id_user))) {
    (void)connection->exec("COMMIT");
    return;
  }
  (void)connection->exec("ROLLBACK");
}

void mark_database_created(const fs::path& vault_path) {
  if (present(vault_path, kDatabaseMarker)) return;
  (void)io::create_vault_text_exclusive(vault_path, vault_path / kDatabaseMarker, journal_now());
}

std::optional<std::string> database_loss_notice(const fs::path& vault_path) {
  if (!present(vault_path, kLossNotice)) return std::nullopt;
  auto text = io::read_vault_utf8(vault_path, vault_path / kLossNotice);
  // One that does not read still tells of the loss, in the words of a missing database.
  if (!text || text->empty()) return rebuilt_notice(DatabaseFileBefore::missing);
  return std::move(*text);
}

void forget_database_loss_notice(const fs::path& vault_path) {
  (void)io::remove_vault_file(vault_path, vault_path / kLossNotice);
}

std::string damaged_database_advice() {
  return ". The vault's record files are intact. If you made a copy of this vault yourself, close Tellwick and "
         "copy data/tellwick.sqlite from that copy into this vault's data folder; or move it out of the data folder "
         "and open the vault again so Tellwick rebuilds what the record files hold (records kept only in the "
         "database would stay lost).";
}

}  // namespace tw::services
