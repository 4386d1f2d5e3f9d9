#pragma once

// The vault database `data/tellwick.sqlite`: opening with the fixed connection settings, the
// migration runner, and the canonical sync that mirrors the JSON side records into it.
//
// A connection lives for one command. A service calls `open_canonical_store` first (check and
// migrate on a connection of its own), then opens its working connection with
// `open_vault_database` or `open_canonical_connection`. The database file itself (its place, its
// connections, its identity, its journal, setting it aside) belongs to database_loss.hpp.
//
// The sync is a list of steps, one per kind of side record (see `SyncStep`). Every file of a
// step's folder is stat'ed against the fingerprint (size, modification and change times in ns,
// inode) that the last sync stored for it in its cache file (see sync_fingerprints.hpp); only
// the files that differ, or have none, are read and decoded, before the database is opened.
// Then all steps write inside one transaction on one connection, and once it has committed the
// new fingerprints replace the cache file. To mirror
// another kind, write its upsert against `SyncContext` and add
// `side_record_step<Record, &upsert, &row_keys>("folder", scans)` to the list in
// canonical_store.cpp; `scans` names the `row_unchanged` scans the upsert uses, so that they are
// read ahead while the files are read.

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/app_error.hpp"
#include "io_utils/file_stamp.hpp"
#include "io_utils/vault_file.hpp"
#include "json/record_decl.hpp"
#include "services/vault/database_loss.hpp"
#include "services/vault/folder_listings.hpp"
#include "services/vault/record_copies.hpp"
#include "services/vault/skipped_files.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::records {
struct SourceDocument;
}

namespace tw::services {

// The schema version this program migrates to.
inline constexpr std::int64_t canonical_schema_version = 9;

// Refuses a folder without a regular `vault.json` (`not_a_vault`), then opens, migrates and closes.
std::expected<void, AppError> open_canonical_store(const std::filesystem::path& vault_path);
// Brings the database to `canonical_schema_version`; a newer database is refused untouched.
std::expected<void, AppError> migrate_canonical_schema(sqlite::Connection& connection);

// Vault creation and opening: `open_canonical_store`, then `sync_legacy_records`.
// With `listings`, the side folders an earlier step of the opening listed are not listed again.
std::expected<void, AppError> ensure_canonical_store(const std::filesystem::path& vault_path,
                                                     const FolderListings* listings = nullptr);
// The canonical sync of every side-record kind, in one transaction.
std::expected<void, AppError> sync_legacy_records(const std::filesystem::path& vault_path);

// The stats of one side folder's files that an earlier step of the same command took (under the
// vault's write lock), so that its sync need not take them again: `folder` as a sync step names
// it ("sources/metadata"), and the folder's own stamp right after that command's last change to
// it. The sync uses them only while the folder still has that stamp (a file put in place,
// renamed or removed since shows in it) and stats every file they do not name. A file edited in
// place meanwhile is read by the next sync, as if the edit had come just after this one.
// With `whole_listing`, `files` names every file the folder holds while it has that stamp (the
// command listed it and made the rest itself), so the sync does not list it either; a file put
// there by another command within the same clock tick is then read by that command's sync, or
// the next one.
struct KnownSideStats {
  std::string folder;
  io::FileStamp folder_stamp;
  std::unordered_map<std::string, struct stat> files;
  bool whole_listing = false;
};
std::expected<void, AppError> sync_legacy_records(const std::filesystem::path& vault_path,
                                                  const KnownSideStats* known,
                                                  const FolderListings* listings = nullptr);


// One value bound to, or read from, a column: NULL, an integer or a text.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string_view>;

// What one sync run shares between its steps: the connection inside the open transaction, the
// statements (each prepared once per run), and what the database held when the run began, read
// in one pass per table so that a side record whose row and lineage are current costs no
// statement of its own.
class SyncContext {
 public:
  SyncContext(sqlite::Connection& connection, std::filesystem::path vault_path)
      : connection_(connection), vault_path_(std::move(vault_path)) {}

  sqlite::Connection& connection() { return connection_; }
  const std::filesystem::path& vault_path() const { return vault_path_; }

  // The statement for this SQL text, prepared on first use and reset (bindings cleared) on
  // every later use.
  std::expected<sqlite::Statement*, AppError> statement(std::string_view sql);

  // `scan_sql` lists every row of one table: the key first, then the columns that the kind's
  // upsert sets, in the order of `values`. True when the row under `key` held exactly these
  // values (same storage class and bytes) when the run began and has not been written since:
  // the upsert would change nothing and can be left out.
  std::expected<bool, AppError> row_unchanged(std::string_view scan_sql, std::string_view key,
                                              std::span<const SqlValue> values);
  // To be called after writing the row under `key`: later comparisons go to the database.
  void forget_row(std::string_view scan_sql, std::string_view key);
  // For a run that writes only a few records: no table is scanned whole. `row_unchanged` reads
  // the one row under its key when the scan's key is a plain column (else it answers false and
  // the caller's insert-or-ignore runs), and `lineage_recorded` answers false (its insert is an
  // insert-or-ignore too).
  void look_up_rows_by_key() { by_key_ = true; }

  // True when `migration_lineage` held a row for these three values when the run began.
  std::expected<bool, AppError> lineage_recorded(std::string_view legacy_type,
                                                 std::string_view legacy_id,
                                                 std::string_view canonical_type);

  // The scans and the lineage keys read ahead from a committed state of the database, with the
  // file change counter of that state. Adopted only when the counter is unchanged once the
  // run holds the write lock, so what it holds is what the run would read itself.
  struct ReadAhead;
  // Nothing when the database is missing, not current, busy or not in rollback-journal mode.
  static std::unique_ptr<ReadAhead> read_ahead(const std::filesystem::path& database,
                                               std::span<const std::string_view> scans);
  void adopt(std::unique_ptr<ReadAhead> ahead);

 private:
  struct CachedStatement {
    std::string sql;
    std::unique_ptr<sqlite::Statement> statement;
  };
  struct Cell {
    int type;  // SQLITE_NULL, SQLITE_INTEGER, SQLITE_TEXT or another class
    std::int64_t number;
    std::size_t offset;
    std::size_t size;
  };
  struct StoredRow {
    std::string texts;
    std::vector<Cell> cells;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  template <class V>
  using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
  struct Table {
    const char* address;  // of the caller's text, for a quick match
    std::string scan_sql;
    TextMap<StoredRow> rows;
    // Looked up by key: rows are read one at a time with this query (empty: not looked up).
    bool by_key = false;
    std::string key_sql;
  };
  std::expected<Table*, AppError> table(std::string_view scan_sql);

  sqlite::Connection& connection_;
  std::filesystem::path vault_path_;
  // Keyed by the address of the SQL text (the callers' constants); the text is compared too.
  std::unordered_map<const char*, std::vector<CachedStatement>> statements_;
  std::vector<std::unique_ptr<Table>> tables_;
  // "<legacy type>\0<legacy id>\0<canonical type>" of every lineage row.
  std::optional<TextMap<bool>> lineage_;
  std::string lineage_probe_;
  bool by_key_ = false;

  static StoredRow stored_row(sqlite::Statement& statement);
  static std::expected<std::unique_ptr<Table>, sqlite::Error> load_table(
      sqlite::Connection& connection, std::string_view scan_sql);
  static std::expected<TextMap<bool>, sqlite::Error> load_lineage(sqlite::Connection& connection);
};

struct SyncContext::ReadAhead {
  std::uint32_t change_counter = 0;
  std::vector<std::unique_ptr<Table>> tables;
  TextMap<bool> lineage;
};

// The decoded records of one kind, waiting to be written.
class SyncBatch {
 public:
  virtual ~SyncBatch() = default;
  virtual std::expected<void, AppError> apply(SyncContext& context) = 0;
  // For each file, in the order the files were read: the keys of the rows its record writes
  // (the record's id first, then keys of rows of its own, such as a story's evidence), joined
  // by U+001F. Two files of one folder may share a key; the one read last gives its row.
  virtual std::vector<std::string> row_keys() const = 0;
  // The positions, among the files given to the loader, of files that could not be read or
  // decoded: they give no record and no row keys, and are left as they are on disk.
  std::vector<std::size_t> skipped;
  SkippedFiles skipped_notes;
};

// One kind of side record: its folder (relative to the vault) and how its files become a batch.
struct SyncStep {
  std::string_view folder;
  // Reads and decodes these files of the folder (below `vault`), in the given order; a file
  // that does not read is skipped and noted in the batch.
  std::expected<std::unique_ptr<SyncBatch>, AppError> (*load_files)(
      const std::filesystem::path& vault, std::span<const std::filesystem::path> files);
  // The scans this kind's upserts pass to `SyncContext::row_unchanged`; they are read ahead,
  // from a read-only connection, while the side files are being read.
  std::span<const std::string_view> scans = {};

  // Every file of the folder, as `list_side_record_files` lists them.
  std::expected<std::unique_ptr<SyncBatch>, AppError> load(
      const std::filesystem::path& folder) const;
  std::expected<std::unique_ptr<SyncBatch>, AppError> load(const std::filesystem::path& vault,
                                                           const std::filesystem::path& folder) const;
};
// The files of a side-record folder that the sync reads: entries other than folders (links and special
// files included, so that reading them reports them) whose extension is exactly
// `json`, in listing order. A missing folder has none.
// Nothing below `vault` is reached through a link; the one-argument form takes the folder as
// its own root.
std::expected<std::vector<std::filesystem::path>, AppError> list_side_record_files(
    const std::filesystem::path& folder);
std::expected<std::vector<std::filesystem::path>, AppError> list_side_record_files(
    const std::filesystem::path& vault, const std::filesystem::path& folder);
// The whole file, opened as `io::read_vault_utf8` opens it; a read failure or invalid UTF-8 is
// `io_error` naming the file.
std::expected<std::string, AppError> read_side_record_file(const std::filesystem::path& file);
std::expected<std::string, AppError> read_side_record_file(const std::filesystem::path& vault,
                                                           const std::filesystem::path& file);
// The engine's byte reader for one file's bytes; a refusal is `json_error` (naming the file
// when one is given).
template <class Record>
std::expected<Record, AppError> decode_side_record(std::string_view bytes) {
  auto record = json::read_bytes<Record>(bytes);
  if (!record) return std::unexpected(AppError::json(std::move(record.error())));
  return std::move(*record);
}
template <class Record>
std::expected<Record, AppError> decode_side_record(const std::filesystem::path& vault,
                                                   const std::filesystem::path& file, std::string_view bytes) {
  auto record = json::read_bytes<Record>(bytes);
  if (!record) return std::unexpected(io::vault_json_error(vault, file, std::move(record.error())));
  // One a newer build wrote is skipped and reported, never mirrored from a partial reading.
  TW_CHECK(io::check_record_version(vault, file, *record));
  return std::move(*record);
}

template <class Record, auto Upsert, auto Keys>
class SideRecordBatch final : public SyncBatch {
 public:
  std::vector<Record> records;
  std::expected<void, AppError> apply(SyncContext& context) override {
    for (const Record& record : records) {
      if (auto done = Upsert(context, record); !done) return done;
    }
    return {};
  }
  std::vector<std::string> row_keys() const override {
    std::vector<std::string> keys;
    keys.reserve(records.size());
    for (const Record& record : records) keys.push_back(Keys(record));
    return keys;
  }
};

// A step whose files each hold one `Record`, written by `Upsert(SyncContext&, const Record&)`;
// `Keys(const Record&)` gives its row keys as `SyncBatch::row_keys` does.
template <class Record, auto Upsert, auto Keys>
SyncStep side_record_step(std::string_view folder, std::span<const std::string_view> scans = {}) {
  return SyncStep{
      folder, [](const std::filesystem::path& vault, std::span<const std::filesystem::path> files)
                  -> std::expected<std::unique_ptr<SyncBatch>, AppError> {
        auto batch = std::make_unique<SideRecordBatch<Record, Upsert, Keys>>();
        batch->records.reserve(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
          auto bytes = read_side_record_file(vault, files[i]);
          auto record = bytes ? decode_side_record<Record>(vault, files[i], *bytes)
                              : std::expected<Record, AppError>(std::unexpect, std::move(bytes.error()));
          if (record) {
            // A copy beside the record under another name is no record (its id is the first key).
            const std::string keys = Keys(*record);
            if (auto own = check_own_record_name(vault, files[i], std::string_view(keys).substr(0, keys.find('\x1f')));
                !own)
              record = std::unexpected(std::move(own.error()));
          }
          if (!record) {
            batch->skipped.push_back(i);
            batch->skipped_notes.add(record.error());
            continue;
          }
          batch->records.push_back(std::move(*record));
        }
        return batch;
      },
      scans};
}

// The steps of the sync, in the order they read and write.
const std::vector<SyncStep>& canonical_sync_steps();
// Reads and decodes every file of every step's folder (no database work, no fingerprints); the
// first failure ends it.
std::expected<std::vector<std::unique_ptr<SyncBatch>>, AppError> read_side_records(
    const std::filesystem::path& vault_path);

// Operations shared by the upserts of every kind; all run inside the sync's transaction.
std::expected<void, AppError> upsert_source(SyncContext& context,
                                            const records::SourceDocument& source);
std::expected<void, AppError> insert_record_relationship(SyncContext& context,
                                                         std::string_view from_type,
                                                         std::string_view from_id,
                                                         std::string_view relationship_type,
                                                         std::string_view to_type,
                                                         std::string_view to_id);
// Lineage of a side record whose canonical row has the same id.
std::expected<void, AppError> record_migration(SyncContext& context, std::string_view legacy_type,
                                               std::string_view id,
                                               std::string_view canonical_type);
// The recorded canonical id, or a new `<prefix>_<uuid>` recorded now.
std::expected<std::string, AppError> find_or_assign_canonical_id(SyncContext& context,
                                                                 std::string_view legacy_type,
                                                                 std::string_view legacy_id,
                                                                 std::string_view canonical_type,
                                                                 std::string_view id_prefix);
// Lineage row (INSERT OR IGNORE) and, only when it was inserted, its `migration` audit event.
std::expected<void, AppError> insert_migration_lineage(SyncContext& context,
                                                       std::string_view legacy_type,
                                                       std::string_view legacy_id,
                                                       std::string_view canonical_type,
                                                       std::string_view canonical_id,
                                                       std::string_view details_json);

// The textual check of a stored path: after backslashes become slashes it is not empty, not
// rooted, not drive-rooted and has no `..` component.
bool is_vault_relative_path(std::string_view stored_path);

}  // namespace tw::services
