#include "services/vault/database_loss.hpp"

#include <string_view>

#include <sys/stat.h>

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

std::string rebuilt_notice(DatabaseFileBefore before) {
  std::string notice = before == DatabaseFileBefore::missing
                           ? "The vault database (data/tellwick.sqlite) was missing"
                           : "The vault database (data/tellwick.sqlite) was empty";
  notice += ", so Tellwick rebuilt it from the vault's record files: sources, roles, story seeds, stories and "
            "interview sessions are back. Records kept only in the database could not come back: ";
  notice += kDatabaseOnlyRecords;
  notice += ". The record files themselves were kept as they were. If you made a copy of this vault yourself "
            "before the database was lost, close Tellwick and copy data/tellwick.sqlite from that copy into this "
            "vault's data folder to bring those records back; Tellwick mirrors the record files into it again when "
            "the vault next opens.";
  return notice;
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
  if (!vault_was_in_use(vault_path) || present(vault_path, kLossNotice)) return;
  (void)io::ensure_vault_folder(vault_path, vault_path / ".tellwick");
  (void)io::create_vault_text_exclusive(vault_path, vault_path / kLossNotice, rebuilt_notice(before));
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
