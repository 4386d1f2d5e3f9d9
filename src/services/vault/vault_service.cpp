#include "services/vault/vault_service.hpp"
#include "json/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <cerrno>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "core/white_space.hpp"
#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/crash_point.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "io_utils/path_text.hpp"
#include "io_utils/safe_name.hpp"
#include "json/record.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "records/source/source_document.hpp"
#include "services/vault/vault_lock.hpp"
#include "services/vault/record_copies.hpp"
#include "services/vault/vault_gate.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/database_loss.hpp"
#include "services/vault/privacy_files.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/vault/vault_placement.hpp"

#include <sqlite3.h>

namespace tw::services {
namespace fs = std::filesystem;
using records::VaultDocument;
using records::VaultSummary;

namespace {

bool entry_exists(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

std::expected<void, AppError> create_folder_tree(const fs::path& folder) {
  // Created component by component; a folder of the tree that is a link is refused, by name.
  for (auto sub : kVaultFolderTree) TW_CHECK(io::ensure_vault_folder(folder, folder / sub));
  return {};
}

io::EntryKind kind_or_missing(const fs::path& folder, const fs::path& path) {
  auto kind = io::vault_entry_kind(folder, path);
  return kind ? *kind : io::EntryKind::special;
}

// A crash during creation leaves `vault.json` first, then the registry, then the database.
// With neither of the last two there, nothing of the user's can have been written yet.
bool is_half_created(const fs::path& folder) {
  return kind_or_missing(folder, registry_path(folder)) == io::EntryKind::missing &&
         kind_or_missing(folder, canonical_database_path(folder)) == io::EntryKind::missing;
}

// The registry must be this vault's own: one copied in from another vault would hand this
// vault's text another person's private names.
std::expected<void, AppError> check_registry_owner(const fs::path& folder, const VaultDocument& document,
                                                   SkippedFiles& skipped) {
  // The names view: what it costs does not grow with the occurrences.
  auto registry = load_registry_names(folder);
  if (!registry) {
    if (registry.error().kind() == ErrorKind::InvalidVault) return std::unexpected(std::move(registry.error()));
    // Unreadable: reported, left as it is; only the commands that need it fail.
    skipped.add(registry.error());
    return {};
  }
  if (registry->vault_id != document.vault_id)
    return std::unexpected(AppError(ErrorKind::InvalidVault,
                                    std::string(kRegistryRelativePath) + ": belongs to another vault (its vaultId " +
                                        registry->vault_id + " is not " + document.vault_id + " of vault.json)."));
  return {};
}

bool reserved_device_name(std::string_view name) {
  std::string upper(name);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
      upper[3] <= '9')
    return true;
  return false;
}

// The folders an import copies documents into.
constexpr std::string_view kImportCopyFolders[] = {
    "sources/resumes",           "sources/job-descriptions", "sources/writing-samples",
    "sources/interview-transcripts", "sources/git-snapshots",    "sources/other",
};

bool is_writer_temporary(std::string_view name) { return name.size() > 5 && name.starts_with('.') && name.ends_with(".tmp"); }

// True while a run of a live process (this one included) is still recorded as active: its
// copies and temporary files are not leftovers yet.
bool live_run_recorded(const fs::path& folder) {
  auto active = list_active_operations(folder);
  if (!active) return true;
  for (const auto& run : *active)
    if (run_process_alive(run)) return true;
  return false;
}

// One line of the operations journal for something opening did that the user must hear of.
void journal_opening_notice(const fs::path& folder, std::string_view phase, bool ok, const std::string& notice) {
  records::OperationMetric m;
  m.schema_version = 1;
  m.run_id = "run_" + new_uuid_v7();
  m.operation = "open_vault";
  m.phase = std::string(phase);
  m.started_at = journal_now();
  m.completed_at = m.started_at;
  m.outcome = ok ? records::OperationOutcome::succeeded : records::OperationOutcome::failed;
  if (!ok) m.error_code = "tellwick_error";
  m.metadata["notice"] = notice;
  (void)append_operation_metric(folder, m);
}

// A database SQLite cannot read: the answer says what is still safe and what the user can do.
AppError damaged_database(const AppError& error) {
  return AppError::sqlite(error.sqlite_code(), error.text() + damaged_database_advice());
}

bool is_damaged_database(const AppError& error) {
  const int primary = error.sqlite_code() & 0xff;
  return error.kind() == ErrorKind::Sqlite && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
}

// A vault root that other accounts may enter is narrowed to its owner; nothing inside changes.
std::optional<std::string> narrow_root(const fs::path& folder) {
  struct stat st{};
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if ((st.st_mode & 077) == 0 || st.st_uid != ::geteuid()) return std::nullopt;
  if (::chmod(folder.empty() ? "." : folder.c_str(), 0700) != 0) return std::nullopt;
  // Told only when it took: some file systems answer a change of mode they cannot keep.
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || (st.st_mode & 077) != 0) return std::nullopt;
  return std::string(
      "Other accounts on this computer could open the vault folder; Tellwick made it private to your account. "
      "Nothing inside it was changed.");
}

}  // namespace

std::expected<void, AppError> sweep_import_leftovers(const fs::path& folder, FolderListings* listings) {
  const auto list = [&](const fs::path& dir) {
    return listings ? listings->list(folder, dir) : io::list_vault_folder(folder, dir);
  };
  const auto remove = [&](const fs::path& dir, const std::string& name) -> std::expected<void, AppError> {
    if (listings) listings->forget(folder, dir);
    return io::remove_vault_file(folder, dir / name);
  };
  auto lock = TW_TRY(VaultWriteLock::acquire(folder));
  // Asked again under the lock: a run that began since the caller looked owns what it has
  // written so far (its journal writes are made again should a temporary go meanwhile).
  if (live_run_recorded(folder)) return {};
  // Writers' temporary files in the record folders and the vault's top folder.
  std::vector<std::string_view> temp_folders{""};
  for (auto sub : kVaultFolderTree) temp_folders.push_back(sub);
  temp_folders.push_back("privacy");
  temp_folders.push_back("sources");
  temp_folders.push_back(".tellwick");
  for (auto sub : temp_folders) {
    const fs::path dir = sub.empty() ? folder : folder / sub;
    auto entries = TW_TRY(list(dir));
    for (const io::VaultEntry& entry : entries) {
      if (entry.kind == io::EntryKind::file && is_writer_temporary(entry.name)) TW_CHECK(remove(dir, entry.name));
    }
  }

  // What the metadata documents name. One that does not read might name anything, so then no
  // copy or cache is taken for a leftover.
  std::set<std::string> named;
  std::set<std::string> source_ids;
  const fs::path metadata = folder / "sources" / "metadata";
  for (const io::VaultEntry& entry : TW_TRY(list(metadata))) {
    if (!entry.name.ends_with(".json") || entry.name.starts_with('.')) continue;
    if (entry.kind != io::EntryKind::file) return {};
    auto document = io::read_vault_json<records::SourceDocument>(folder, metadata / entry.name);
    if (!document) return {};
    named.insert(document->stored_path);
    if (document->extraction.text_path) named.insert(*document->extraction.text_path);
    source_ids.insert(document->source_id);
  }
  for (auto sub : kImportCopyFolders) {
    const fs::path dir = folder / sub;
    for (const io::VaultEntry& entry : TW_TRY(list(dir))) {
      if (entry.kind != io::EntryKind::file) continue;
      if (named.contains(std::string(sub) + "/" + entry.name)) continue;
      TW_CHECK(remove(dir, entry.name));
    }
  }
  const fs::path cache = folder / ".tellwick" / "extraction-cache";
  for (const io::VaultEntry& entry : TW_TRY(io::list_vault_folder(folder, cache))) {
    // A source's cached text and the marks of its lines (services/import/line_marks.hpp).
    if (entry.kind != io::EntryKind::file || !(entry.name.ends_with(".txt") || entry.name.ends_with(".marks.json")))
      continue;
    const std::size_t suffix = entry.name.ends_with(".txt") ? 4 : std::string_view(".marks.json").size();
    const std::string id = entry.name.substr(0, entry.name.size() - suffix);
    if (source_ids.contains(id) || named.contains(".tellwick/extraction-cache/" + entry.name)) continue;
    TW_CHECK(io::remove_vault_file(folder, cache / entry.name));
  }
  lock.commit();
  return {};
}

std::expected<void, AppError> require_vault(const fs::path& folder) {
  if (kind_or_missing(folder, folder / kVaultDocumentName) != io::EntryKind::file)
    return std::unexpected(AppError(ErrorKind::NotAVault));
  return {};
}

std::string vault_folder_name(std::string_view trimmed_name) {
  std::string folder = io::safe_file_name(trimmed_name);
  if (folder == "source" || reserved_device_name(folder)) folder = "Tellwick Vault";
  return folder;
}

std::expected<std::uint64_t, AppError> count_json_files(const fs::path& folder) {
  return count_json_files(folder.parent_path(), folder);
}

std::expected<std::uint64_t, AppError> count_json_files(const fs::path& vault, const fs::path& folder,
                                                        FolderListings* listings) {
  auto entries = TW_TRY(listings ? listings->list(vault, folder) : io::list_vault_folder(vault, folder));
  std::vector<std::string> names;
  for (io::VaultEntry& entry : entries) {
    if (entry.kind != io::EntryKind::file) continue;
    const auto& name = entry.name;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    if (name.compare(dot + 1, std::string::npos, "json") == 0) names.push_back(std::move(entry.name));
  }
  // A sync tool's copy beside a record is no record of its own.
  return names.size() - record_copy_names(names).size();
}

std::expected<VaultSummary, AppError> build_vault_summary(const fs::path& folder, const VaultDocument& document) {
  SkippedFiles skipped;
  auto summary = build_vault_summary(folder, document, skipped);
  report_skipped_files(folder, "vault_summary", skipped);
  return summary;
}

std::expected<VaultSummary, AppError> build_vault_summary(const fs::path& folder, const VaultDocument& document,
                                                          SkippedFiles& skipped, FolderListings* listings) {
  VaultSummary s;
  s.schema_version = document.schema_version;
  s.vault_id = document.vault_id;
  s.name = document.name;
  s.path = io::path_to_lossy_string(folder);
  s.created_at = document.created_at;
  s.updated_at = document.updated_at;
  auto sources = TW_TRY(count_json_files(folder, folder / "sources" / "metadata", listings));
  auto stories = TW_TRY(count_json_files(folder, folder / "stories", listings));
  auto pending = TW_TRY(count_pending_review_items(folder, &skipped));
  s.source_count = sources;
  s.story_count = stories;
  s.pending_privacy_review_count = pending;
  s.cloud_identifier_mode = document.privacy.cloud_identifier_mode;
  return s;
}

namespace {

// The outermost folder on the way to `path` that is missing (`path` itself when only it is);
// empty when `path` exists.
fs::path first_missing(const fs::path& path) {
  fs::path missing;
  for (fs::path p = path; !p.empty() && !entry_exists(p); p = p.parent_path()) {
    missing = p;
    if (p == p.parent_path()) break;
  }
  return missing;
}

// True when `path` is `top` or lies below it (compared by name, as both were built from one path).
bool within(const fs::path& path, const fs::path& top) {
  auto [t, p] = std::mismatch(top.begin(), top.end(), path.begin(), path.end());
  return t == top.end();
}

// Removes `from` and the folders above it up to `top`, each only while empty; never a folder
// above `top`, which was there before.
void remove_empty_chain(fs::path from, const fs::path& top) {
  if (top.empty()) return;
  for (; within(from, top); from = from.parent_path()) {
    if (::rmdir(from.c_str()) != 0) return;
    if (from == top || from == from.parent_path()) return;
  }
}

// What one creation made, so that a creation that fails takes back that and nothing else.
class CreatedPlaces {
 public:
  explicit CreatedPlaces(fs::path root)
      : root_(std::move(root)),
        top_(first_missing(root_)),
        made_tellwick_(!top_.empty() || kind_or_missing(root_, root_ / ".tellwick") == io::EntryKind::missing) {
    // The folders of the tree, and those on their way, that are not there yet.
    for (auto sub : kVaultFolderTree) {
      fs::path rel;
      for (const auto& part : fs::path(sub)) {
        rel /= part;
        if (std::find(folders_.begin(), folders_.end(), rel) != folders_.end()) continue;
        if (!top_.empty() || kind_or_missing(root_, root_ / rel) == io::EntryKind::missing) folders_.push_back(rel);
      }
    }
  }
  CreatedPlaces(const CreatedPlaces&) = delete;
  CreatedPlaces& operator=(const CreatedPlaces&) = delete;
  ~CreatedPlaces() {
    if (!done_) undo();
  }
  // `vault.json` is this creation's: from here on what the vault holds was made by it.
  void own() { owns_ = true; }
  // Another creator holds the vault: nothing of it is taken back.
  void keep() { done_ = true; }
  void succeed() { done_ = true; }

 private:
  void undo() const {
    std::error_code ec;
    if (owns_ && !top_.empty()) {
      fs::remove_all(root_, ec);
      remove_empty_chain(root_.parent_path(), top_);
      return;
    }
    if (owns_) {
      for (const fs::path& file : {root_ / kVaultDocumentName, registry_path(root_)})
        (void)io::remove_vault_file(root_, file);
      for (std::string_view suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::path file = canonical_database_path(root_);
        file += suffix;
        (void)io::remove_vault_file(root_, file);
      }
      // A made folder holds only what this creation wrote: outermost ones go whole.
      for (const fs::path& rel : folders_) {
        const bool parent_made = std::find(folders_.begin(), folders_.end(), rel.parent_path()) != folders_.end();
        if (!parent_made && kind_or_missing(root_, root_ / rel) == io::EntryKind::folder) fs::remove_all(root_ / rel, ec);
      }
      // The lock's folder, with whatever a full disk kept the lock from taking away.
      if (made_tellwick_ && kind_or_missing(root_, root_ / ".tellwick") == io::EntryKind::folder)
        fs::remove_all(root_ / ".tellwick", ec);
      return;
    }
    // Before the vault is this creation's, a concurrent creator may be filling the folders:
    // only the empty ones go, and of the lock's folder only what taking the lock made.
    for (auto rel = folders_.rbegin(); rel != folders_.rend(); ++rel) ::rmdir((root_ / *rel).c_str());
    if (made_tellwick_ && kind_or_missing(root_, root_ / ".tellwick") == io::EntryKind::folder) {
      ::rmdir((root_ / kWriteJournalKeptPath).c_str());
      (void)io::remove_vault_file(root_, root_ / kVaultLockPath);
      ::rmdir((root_ / ".tellwick").c_str());
    }
    if (!top_.empty()) remove_empty_chain(root_, top_);
  }

  fs::path root_;
  fs::path top_;
  bool made_tellwick_ = false;
  std::vector<fs::path> folders_;
  bool owns_ = false;
  bool done_ = false;
};

}  // namespace

std::expected<VaultSummary, AppError> create_vault_folder(const fs::path& folder, std::string_view name) {
  const auto document_path = folder / kVaultDocumentName;
  // A vault whose creation was cut off before its registry is made again from the start.
  const auto half_created = [&] {
    return kind_or_missing(folder, document_path) == io::EntryKind::file && is_half_created(folder);
  };
  if (entry_exists(document_path) && !half_created()) return std::unexpected(AppError(ErrorKind::VaultAlreadyExists));
  const auto trimmed = trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(AppError(ErrorKind::InvalidVault, "Vault name cannot be empty."));
  CreatedPlaces made(folder);
  // Made private (0700) when missing; a wider folder that becomes a vault is narrowed once it is one.
  TW_CHECK(io::ensure_vault_folder(folder, folder));
  // A drive that would take half of a vault is refused before any of it is made.
  TW_CHECK(check_vault_placement(folder));
  TW_CHECK(create_folder_tree(folder));
  // Decided again under the vault's write lock, held until the registry is written: a half-made
  // vault seen here is one whose maker is gone, never one another creator is making now.
  std::optional<VaultWriteLock> lock;
  lock.emplace(TW_TRY(VaultWriteLock::acquire(folder)));
  const bool redo = half_created();
  if (entry_exists(document_path) && !redo) {
    made.keep();
    return std::unexpected(AppError(ErrorKind::VaultAlreadyExists));
  }

  const std::string now = format_rfc3339(std::chrono::system_clock::now());
  VaultDocument document;
  document.schema_version = 1;
  document.vault_id = "vault_" + new_uuid_v7();
  document.name = std::string(trimmed);
  document.description = "";
  document.created_at = now;
  document.updated_at = now;
  // Linked into place only if no other process made the vault meanwhile, so
  // two creators of one folder never both believe they own it.
  if (redo) {
    made.own();
    TW_CHECK(io::write_vault_json_atomic(folder, document_path, document));
  } else {
    auto linked = io::create_vault_json_exclusive(folder, document_path, document);
    if (!linked) {
      // Put in place before a later step of the write failed: it is this creation's to take back.
      auto back = io::read_vault_json<VaultDocument>(folder, document_path);
      if (back && back->vault_id == document.vault_id) made.own();
      return std::unexpected(std::move(linked.error()));
    }
    const bool created = *linked;
    if (!created) {
      made.keep();
      return std::unexpected(AppError(ErrorKind::VaultAlreadyExists));
    }
    made.own();
  }
  crash_point("vault_document");

  const auto registry = new_entity_registry(document.vault_id);
  TW_CHECK(io::write_vault_json_atomic(folder, registry_path(folder), registry));
  lock->commit();
  lock.reset();

  TW_CHECK(ensure_canonical_store(folder));
  bind_database_identity(folder, document.vault_id);
  mark_database_created(folder);
  auto summary = build_vault_summary(folder, document);
  if (!summary) return summary;
  made.succeed();
  if (auto narrowed = narrow_root(folder)) summary->opening_notices.push_back(std::move(*narrowed));
  return summary;
}

std::expected<VaultSummary, AppError> create_vault_in_parent_folder(const fs::path& parent, std::string_view name) {
  const auto trimmed = trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(AppError(ErrorKind::InvalidVault, "Vault name cannot be empty."));
  const fs::path parent_top = first_missing(parent);
  if (auto made = io::create_folder_chain(parent, false); !made) {
    remove_empty_chain(parent, parent_top);
    return std::unexpected(std::move(made.error()));
  }
  const std::string folder_name = vault_folder_name(trimmed);
  fs::path candidate = parent / folder_name;
  if (entry_exists(candidate)) {
    bool found = false;
    for (int n = 2; n <= 9999 && !found; ++n) {
      candidate = parent / (folder_name + "-" + std::to_string(n));
      found = !entry_exists(candidate);
    }
    if (!found) candidate = parent / (folder_name + "-" + new_uuid_v7());
  }
  auto created = create_vault_folder(candidate, trimmed);
  if (!created) remove_empty_chain(parent, parent_top);
  return created;
}

namespace {

// A vault that cannot be written (a read-only drive, share or snapshot) is opened for reading as it
// lies: nothing is rolled back, swept, upgraded or synced, and the notice says why.
std::expected<VaultSummary, AppError> open_read_only_vault(const fs::path& folder, const VaultDocument& document) {
  TW_CHECK(check_write_journal_format(folder));
  SkippedFiles skipped;
  if (kind_or_missing(folder, registry_path(folder)) == io::EntryKind::file)
    TW_CHECK(check_registry_owner(folder, document, skipped));
  FolderListings listings;
  auto summary = TW_TRY(build_vault_summary(folder, document, skipped, &listings));
  summary.opening_notices.emplace_back(kReadOnlyVaultNotice);
  if (kind_or_missing(folder, folder / kWriteJournalPath) != io::EntryKind::missing)
    summary.opening_notices.emplace_back(kReadOnlyCutOffWriteNotice);
  for (auto& notice : record_copy_notices(folder, &listings)) summary.opening_notices.push_back(std::move(notice));
  return summary;
}

}  // namespace

std::expected<VaultSummary, AppError> open_vault(const fs::path& folder, std::span<const StoredRecordUpgrade> upgrades) {
  const auto document_path = folder / kVaultDocumentName;
  auto document_kind = io::vault_entry_kind(folder, document_path);
  if (!document_kind || *document_kind == io::EntryKind::missing || *document_kind == io::EntryKind::folder)
    return std::unexpected(AppError(ErrorKind::NotAVault));
  auto document = TW_TRY(io::read_vault_json<VaultDocument>(folder, document_path));
  if (document.schema_version != 1)
    return std::unexpected(AppError(ErrorKind::InvalidVault, "Unsupported vault schema version " +
                                                   std::to_string(document.schema_version) + "."));
  if (vault_is_read_only(folder)) return open_read_only_vault(folder, document);
  // A vault copied onto a drive that cannot hold one is refused before anything is written there.
  TW_CHECK(check_vault_placement(folder));
  // A write journal left behind is dealt with first; the user is told what that did.
  std::vector<std::string> opening_notices = TW_TRY(VaultWriteLock::acquire(folder)).recovery_notices();
  SkippedFiles skipped;
  switch (kind_or_missing(folder, registry_path(folder))) {
    case io::EntryKind::file:
      TW_CHECK(check_registry_owner(folder, document, skipped));
      break;
    case io::EntryKind::missing: {
      // Under the write lock a creator still at work has finished: read its document again.
      auto lock = TW_TRY(VaultWriteLock::acquire(folder));
      document = TW_TRY(io::read_vault_json<VaultDocument>(folder, document_path));
      if (kind_or_missing(folder, registry_path(folder)) != io::EntryKind::missing) {
        TW_CHECK(check_registry_owner(folder, document, skipped));
        break;
      }
      if (!is_half_created(folder))
        return std::unexpected(AppError(ErrorKind::InvalidVault, "The Private Entity Registry is missing."));
      // Creation stopped after vault.json: finish it with this vault's own empty registry.
      TW_CHECK(io::create_vault_json_exclusive(folder, registry_path(folder),
                                                      new_entity_registry(document.vault_id)));
      break;
    }
    default:
      // A link or special file in its place: reported by name like any record that does not read.
      if (auto refused = io::read_vault_bytes(folder, registry_path(folder)); !refused)
        skipped.add(refused.error());
      break;
  }
  std::vector<std::string> notices;
  if (auto narrowed = narrow_root(folder)) notices.push_back(std::move(*narrowed));
  TW_CHECK(create_folder_tree(folder));
  // Leftovers are swept only when no live process still has a run recorded.
  const bool busy = live_run_recorded(folder);
  TW_CHECK(mark_interrupted_operations(folder));
  // The record folders are listed once for the sweep, the sync, the counts and the copy notices.
  FolderListings listings;
  if (!busy) TW_CHECK(sweep_import_leftovers(folder, &listings));
  for (const StoredRecordUpgrade upgrade : upgrades) TW_CHECK(upgrade(folder));
  // Before the sync writes this vault's records into it: a damaged database, or another vault's,
  // is set aside and rebuilt rather than used.
  const bool bound = TW_TRY(check_database_identity(folder, document.vault_id));
  if (auto ensured = ensure_canonical_store(folder, &listings); !ensured) {
    if (!is_damaged_database(ensured.error())) return std::unexpected(std::move(ensured.error()));
    auto damaged = damaged_database(ensured.error());
    journal_opening_notice(folder, "database_unreadable", false, damaged.text());
    return std::unexpected(std::move(damaged));
  }
  // Whichever command found the database lost left the notice; it stays until shown here.
  const std::optional<std::string> loss = database_loss_notice(folder);
  if (loss) {
    journal_opening_notice(folder, "database_rebuilt", true, *loss);
    notices.push_back(*loss);
  }
  // Journals of SQLite's that were not the database's own, set aside by whichever command met them.
  const std::vector<std::string> journals = set_aside_journal_notices(folder);
  for (const std::string& notice : journals) {
    journal_opening_notice(folder, "database_journal_set_aside", true, notice);
    notices.push_back(notice);
  }
  if (!bound) bind_database_identity(folder, document.vault_id);
  mark_database_created(folder);
  auto summary = build_vault_summary(folder, document, skipped, &listings);
  report_skipped_files(folder, "open_vault", skipped);
  if (summary) {
    summary->opening_notices = std::move(opening_notices);
    for (auto& notice : notices) summary->opening_notices.push_back(std::move(notice));
    for (auto& notice : record_copy_notices(folder, &listings)) summary->opening_notices.push_back(std::move(notice));
    if (loss) forget_database_loss_notice(folder);
    if (!journals.empty()) forget_set_aside_journal_notices(folder);
  }
  return summary;
}

std::expected<VaultSummary, AppError> update_cloud_identifier_mode(const fs::path& folder,
                                                                   records::CloudIdentifierMode mode) {
  const auto document_path = folder / kVaultDocumentName;
  auto document = TW_TRY(io::read_vault_json<VaultDocument>(folder, document_path));
  document.privacy.cloud_identifier_mode = mode;
  document.updated_at = format_rfc3339(std::chrono::system_clock::now());
  TW_CHECK(io::write_vault_json_atomic(folder, document_path, document));
  return build_vault_summary(folder, document);
}

}  // namespace tw::services
