#include "services/vault/canonical_store.hpp"
#include "services/vault/database_loss.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/cache_file.hpp"
#include "io_utils/file_stamp.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/path_text.hpp"
#include "io_utils/vault_file.hpp"
#include "json/record.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/role/role_record.hpp"
#include "records/source/source_document.hpp"
#include "records/story/story_record.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/vault/migrations.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/vault/row_queries.hpp"
#include "services/vault/sync_fingerprints.hpp"
#include "services/vault/sync_story_records.hpp"

namespace tw::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view lineage_migration_name = "prototype_to_professional_memory_v1";

bool is_vault(const fs::path& vault_path) {
  auto kind = io::vault_entry_kind(vault_path, vault_path / "vault.json");
  return kind && *kind == io::EntryKind::file;
}

std::string now_text() { return now_rfc3339(); }

// `<prefix>_<uuid v7>`
std::string new_prefixed_id(std::string_view prefix) {
  std::string head{prefix};
  head += '_';
  return new_id(head);
}

std::expected<void, AppError> fail(const sqlite::Error& error) {
  return std::unexpected(sqlite_failure(error));
}

std::expected<bool, AppError> fail_bool(const sqlite::Error& error) {
  return std::unexpected(sqlite_failure(error));
}

std::expected<std::int64_t, AppError> read_schema_version(sqlite::Connection& connection) {
  auto statement = connection.prepare(select_schema_version_sql);
  if (!statement) return std::unexpected(sqlite_failure(statement.error()));
  auto version = select_schema_version(*statement);
  if (!version) return std::unexpected(sqlite_failure(version.error()));
  return *version;
}

AppError newer_schema(std::int64_t version) {
  return AppError(ErrorKind::InvalidVault, "Canonical database schema version " +
                                               std::to_string(version) +
                                               " is newer than this Tellwick build supports.");
}

// One step in its own write transaction. The version is read again under the write lock, so a
// step that another connection committed in the meantime is skipped rather than run twice.
std::expected<void, AppError> apply_step(sqlite::Connection& connection,
                                         const MigrationStep& step) {
  auto transaction = sqlite::Transaction::begin_immediate(connection);
  if (!transaction) return fail(transaction.error());
  auto applied = TW_TRY(read_schema_version(connection));
  if (applied > canonical_schema_version) return std::unexpected(newer_schema(applied));
  if (applied >= step.version) return {};  // the guard rolls back an empty transaction
  if (auto script = connection.exec(step.script); !script) return fail(script.error());
  auto record = connection.prepare(step.record_sql);
  if (!record) return fail(record.error());
  if (auto bound = record->bind_text(1, now_text()); !bound) return fail(bound.error());
  if (auto inserted = record->run(); !inserted) return fail(inserted.error());
  record = sqlite::Result<sqlite::Statement>{};  // finalised before the commit
  if (auto committed = transaction->commit(); !committed) return fail(committed.error());
  return {};
}

// True when the database's version 10 is the former fingerprint step of our own builds.
std::expected<bool, AppError> former_fingerprint_step_recorded(sqlite::Connection& connection) {
  auto statement = TW_DB(connection.prepare(select_former_fingerprint_step_sql));
  TW_DB_CHECK(statement.step());
  return statement.column_int64(0) == 1;
}

// Brings a database whose newest step is our former tenth back to version 9, re-checking under
// the write lock (another connection may have done it already).
std::expected<std::int64_t, AppError> retire_former_fingerprint_step(sqlite::Connection& connection) {
  auto transaction = TW_DB(sqlite::Transaction::begin_immediate(connection));
  const std::int64_t applied = TW_TRY(read_schema_version(connection));
  if (applied != former_fingerprint_step_version) return applied;
  if (!TW_TRY(former_fingerprint_step_recorded(connection))) return applied;
  TW_DB_CHECK(connection.exec(retire_former_fingerprint_step_sql));
  const std::int64_t retired = TW_TRY(read_schema_version(connection));
  TW_DB_CHECK(transaction.commit());
  return retired;
}

std::string compact_object(const nlohmann::json& value) { return json::write_value_compact(value); }

// The job-description target context and any other per-source rows follow the source's own.
std::expected<void, AppError> sync_source(SyncContext& context,
                                          const records::SourceDocument& source) {
  if (auto done = upsert_source(context, source); !done) return done;
  if (source.source_type != records::SourceType::job_description) return {};
  return upsert_job_target_context(context, source);
}

constexpr std::string_view upsert_source_sql =
    "INSERT INTO sources(source_id,source_type,display_name,stored_path,original_file_name,"
    "media_type,byte_size,content_hash,lifecycle_status,imported_at,updated_at,extraction_json,"
    "privacy_json,provenance_json,tags_json,revision) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,'active',?9,?10,?11,?12,?13,?14,1) "
    "ON CONFLICT(source_id) DO UPDATE SET "
    "source_type=excluded.source_type,display_name=excluded.display_name,"
    "stored_path=excluded.stored_path,original_file_name=excluded.original_file_name,"
    "media_type=excluded.media_type,byte_size=excluded.byte_size,"
    "content_hash=excluded.content_hash,updated_at=excluded.updated_at,"
    "extraction_json=excluded.extraction_json,privacy_json=excluded.privacy_json,"
    "provenance_json=excluded.provenance_json,tags_json=excluded.tags_json "
    // An unchanged record writes nothing.
    "WHERE sources.source_type IS NOT excluded.source_type "
    "OR sources.display_name IS NOT excluded.display_name "
    "OR sources.stored_path IS NOT excluded.stored_path "
    "OR sources.original_file_name IS NOT excluded.original_file_name "
    "OR sources.media_type IS NOT excluded.media_type "
    "OR sources.byte_size IS NOT excluded.byte_size "
    "OR sources.content_hash IS NOT excluded.content_hash "
    "OR sources.updated_at IS NOT excluded.updated_at "
    "OR sources.extraction_json IS NOT excluded.extraction_json "
    "OR sources.privacy_json IS NOT excluded.privacy_json "
    "OR sources.provenance_json IS NOT excluded.provenance_json "
    "OR sources.tags_json IS NOT excluded.tags_json";

// Every source with the columns that `upsert_source_sql` updates.
constexpr std::string_view stored_sources_sql =
    "SELECT source_id,source_type,display_name,stored_path,original_file_name,media_type,"
    "byte_size,content_hash,updated_at,extraction_json,privacy_json,provenance_json,tags_json "
    "FROM sources";

constexpr std::string_view insert_relationship_sql =
    "INSERT OR IGNORE INTO record_relationships(relationship_id,from_type,from_id,"
    "relationship_type,to_type,to_id,provenance_json,created_at) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)";

constexpr std::string_view insert_lineage_sql =
    "INSERT OR IGNORE INTO migration_lineage(lineage_id,legacy_type,legacy_id,canonical_type,"
    "canonical_id,migration_name,details_json,migrated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)";

constexpr std::string_view insert_audit_sql =
    "INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,"
    "occurred_at) VALUES (?1,'migration',?2,?3,'migration',?4,?5)";

// Binds texts to ?1..?n in order.
template <class... Texts>
sqlite::Result<> bind_all(sqlite::Statement& statement, const Texts&... texts) {
  int index = 0;
  sqlite::Result<> result;
  ((result = result ? statement.bind_text(++index, std::string_view{texts}) : result), ...);
  return result;
}

std::expected<std::optional<std::string>, AppError> lookup_lineage(
    SyncContext& context, std::string_view legacy_type, std::string_view legacy_id,
    std::string_view canonical_type) {
  auto statement = TW_TRY(context.statement(select_lineage_canonical_id_sql));
  auto found = select_lineage_canonical_id(*statement, legacy_type, legacy_id, canonical_type);
  if (!found) return std::unexpected(sqlite_failure(found.error()));
  return std::move(*found);
}

}  // namespace

std::expected<void, AppError> open_canonical_store(const fs::path& vault_path) {
  if (!is_vault(vault_path)) return std::unexpected(AppError(ErrorKind::NotAVault));
  auto connection = TW_TRY(open_vault_database_noting_loss(vault_path));
  auto migrated = migrate_canonical_schema(connection);
  connection.close();
  return migrated;
}

std::expected<void, AppError> migrate_canonical_schema(sqlite::Connection& connection) {
  if (auto created = connection.exec(create_schema_migrations_sql); !created) {
    return fail(created.error());
  }
  auto version = TW_TRY(read_schema_version(connection));
  if (version == former_fingerprint_step_version && TW_TRY(former_fingerprint_step_recorded(connection))) {
    version = TW_TRY(retire_former_fingerprint_step(connection));
  }
  if (version > canonical_schema_version) return std::unexpected(newer_schema(version));
  // A negative version can only come from a hand-edited file; it is left as it is.
  if (version < 0) return {};
  for (const MigrationStep& step : migration_steps()) {
    if (step.version <= version) continue;
    if (auto applied = apply_step(connection, step); !applied) return applied;
  }
  return {};
}

std::expected<void, AppError> ensure_canonical_store(const fs::path& vault_path, const FolderListings* listings) {
  if (auto opened = open_canonical_store(vault_path); !opened) return opened;
  return sync_legacy_records(vault_path, nullptr, listings);
}

// ---- the sync driver ----

std::expected<sqlite::Statement*, AppError> SyncContext::statement(std::string_view sql) {
  auto& candidates = statements_[sql.data()];
  for (auto& cached : candidates) {
    if (cached.sql == sql) {
      cached.statement->reset();
      return cached.statement.get();
    }
  }
  auto prepared = connection_.prepare(sql);
  if (!prepared) return std::unexpected(sqlite_failure(prepared.error()));
  candidates.push_back(
      {std::string{sql}, std::make_unique<sqlite::Statement>(std::move(*prepared))});
  return candidates.back().statement.get();
}

SyncContext::StoredRow SyncContext::stored_row(sqlite::Statement& statement) {
  const int columns = statement.column_count();
  StoredRow stored;
  stored.cells.reserve(static_cast<std::size_t>(columns > 0 ? columns - 1 : 0));
  std::size_t bytes = 0;
  for (int column = 1; column < columns; ++column) {
    Cell cell{statement.column_type(column), 0, bytes, 0};
    if (cell.type == SQLITE_INTEGER) cell.number = statement.column_int64(column);
    if (cell.type == SQLITE_TEXT) {
      cell.size = statement.column_text(column).size();
      bytes += cell.size;
    }
    stored.cells.push_back(cell);
  }
  stored.texts.reserve(bytes);
  for (int column = 1; column < columns; ++column) {
    if (stored.cells[static_cast<std::size_t>(column - 1)].type == SQLITE_TEXT) {
      stored.texts.append(statement.column_text(column));
    }
  }
  return stored;
}

std::expected<std::unique_ptr<SyncContext::Table>, sqlite::Error> SyncContext::load_table(
    sqlite::Connection& connection, std::string_view scan_sql) {
  auto scan = TW_TRY(connection.prepare(scan_sql));
  auto loaded = std::make_unique<Table>();
  loaded->address = scan_sql.data();
  loaded->scan_sql = scan_sql;
  loaded->rows.reserve(1024);
  for (;;) {
    auto row = TW_TRY(scan.step());
    if (!row) break;
    loaded->rows.insert_or_assign(std::string{scan.column_text(0)}, stored_row(scan));
  }
  return loaded;
}

std::expected<SyncContext::Table*, AppError> SyncContext::table(std::string_view scan_sql) {
  for (auto& known : tables_) {
    if (known->address == scan_sql.data() || known->scan_sql == scan_sql) {
      return known.get();
    }
  }
  if (by_key_) {
    auto keyed = std::make_unique<Table>();
    keyed->address = scan_sql.data();
    keyed->scan_sql = scan_sql;
    keyed->by_key = true;
    // "SELECT <key>,... FROM <table>": a key that is one column is looked up through its index.
    constexpr std::string_view select = "SELECT ";
    if (scan_sql.starts_with(select)) {
      const std::string_view rest = scan_sql.substr(select.size());
      const std::string_view key = rest.substr(0, rest.find_first_of(", "));
      const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      });
      if (plain) keyed->key_sql = std::string{scan_sql} + " WHERE " + std::string{key} + "=?1";
    }
    tables_.push_back(std::move(keyed));
    return tables_.back().get();
  }
  auto loaded = load_table(connection_, scan_sql);
  if (!loaded) return std::unexpected(sqlite_failure(loaded.error()));
  tables_.push_back(std::move(*loaded));
  return tables_.back().get();
}

std::expected<bool, AppError> SyncContext::row_unchanged(std::string_view scan_sql,
                                                         std::string_view key,
                                                         std::span<const SqlValue> values) {
  auto loaded = TW_TRY(table(scan_sql));
  Table& stored = *loaded;
  auto found = stored.rows.find(key);
  if (found == stored.rows.end() && stored.by_key) {
    if (stored.key_sql.empty()) return false;
    auto statement = TW_TRY(this->statement(stored.key_sql));
    if (auto bound = statement->bind_text(1, key); !bound) return fail_bool(bound.error());
    auto row = statement->step();
    if (!row) return fail_bool(row.error());
    if (!*row) return false;
    found = stored.rows.insert_or_assign(std::string{key}, stored_row(*statement)).first;
  }
  if (found == stored.rows.end()) return false;
  const StoredRow& row = found->second;
  if (row.cells.size() != values.size()) return false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Cell& cell = row.cells[i];
    const SqlValue& value = values[i];
    bool same = false;
    switch (cell.type) {
      case SQLITE_NULL:
        same = std::holds_alternative<std::monostate>(value);
        break;
      case SQLITE_INTEGER:
        same = std::holds_alternative<std::int64_t>(value) &&
               std::get<std::int64_t>(value) == cell.number;
        break;
      case SQLITE_TEXT:
        same = std::holds_alternative<std::string_view>(value) &&
               std::get<std::string_view>(value) ==
                   std::string_view{row.texts}.substr(cell.offset, cell.size);
        break;
      default:
        break;
    }
    if (!same) return false;
  }
  return true;
}

void SyncContext::forget_row(std::string_view scan_sql, std::string_view key) {
  for (auto& known : tables_) {
    if (known->address != scan_sql.data() && known->scan_sql != scan_sql) continue;
    if (const auto found = known->rows.find(key); found != known->rows.end()) {
      known->rows.erase(found);
    }
  }
}

namespace {

void lineage_key(std::string& key, std::string_view legacy_type, std::string_view legacy_id,
                 std::string_view canonical_type) {
  key.clear();
  key.append(legacy_type).append(1, '\0').append(legacy_id).append(1, '\0').append(canonical_type);
}

}  // namespace

std::expected<SyncContext::TextMap<bool>, sqlite::Error> SyncContext::load_lineage(
    sqlite::Connection& connection) {
  auto scan = TW_TRY(connection.prepare("SELECT legacy_type,legacy_id,canonical_type FROM migration_lineage"));
  TextMap<bool> recorded;
  recorded.reserve(1024);
  std::string key;
  for (;;) {
    auto row = TW_TRY(scan.step());
    if (!row) break;
    lineage_key(key, scan.column_text(0), scan.column_text(1), scan.column_text(2));
    recorded.emplace(key, true);
  }
  return recorded;
}

std::expected<bool, AppError> SyncContext::lineage_recorded(std::string_view legacy_type,
                                                            std::string_view legacy_id,
                                                            std::string_view canonical_type) {
  if (by_key_) return false;
  if (!lineage_) {
    auto loaded = load_lineage(connection_);
    if (!loaded) return std::unexpected(sqlite_failure(loaded.error()));
    lineage_ = std::move(*loaded);
  }
  lineage_key(lineage_probe_, legacy_type, legacy_id, canonical_type);
  return lineage_->find(std::string_view{lineage_probe_}) != lineage_->end();
}

namespace {

// A read-only connection inside one read transaction, when the database is there and at the
// current schema; none otherwise.
std::optional<sqlite::Connection> open_current_for_reading(const fs::path& database) {
  std::error_code ec;
  if (!fs::is_regular_file(database, ec)) return std::nullopt;
  auto connection = sqlite::Connection::open_read_only(database.string(), vault_database_vfs());
  if (!connection) return std::nullopt;
  if (!connection->exec("BEGIN")) return std::nullopt;
  auto version = connection->prepare(select_schema_version_sql);
  if (!version) return std::nullopt;
  auto current = select_schema_version(*version);
  if (!current || *current != canonical_schema_version) return std::nullopt;
  return std::move(*connection);
}

}  // namespace

std::unique_ptr<SyncContext::ReadAhead> SyncContext::read_ahead(
    const fs::path& database, std::span<const std::string_view> scans) {
  // One read transaction: no commit can happen while it holds its lock, so the counter read
  // inside it names the state that the scans see.
  auto connection = open_current_for_reading(database);
  if (!connection) return nullptr;
  auto ahead = std::make_unique<ReadAhead>();
  auto counter = connection->file_change_counter();
  if (!counter) return nullptr;
  ahead->change_counter = *counter;
  for (std::string_view scan : scans) {
    auto loaded = load_table(*connection, scan);
    if (!loaded) return nullptr;
    ahead->tables.push_back(std::move(*loaded));
  }
  auto lineage = load_lineage(*connection);
  if (!lineage) return nullptr;
  ahead->lineage = std::move(*lineage);
  (void)connection->exec("COMMIT");
  return ahead;
}

void SyncContext::adopt(std::unique_ptr<ReadAhead> ahead) {
  if (!ahead) return;
  tables_ = std::move(ahead->tables);
  lineage_ = std::move(ahead->lineage);
}

namespace {

struct SideFile {
  std::string name;  // within its folder
  io::FileStamp fingerprint;
};

struct DirectoryCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The files the sync reads (see `list_side_record_files`), each with its fingerprint. Each name
// is stat'ed relative to the open folder, so the kernel does not walk the whole path again for
// every file of a large folder.
std::expected<std::vector<SideFile>, AppError> list_side_files(const fs::path& vault,
                                                               const fs::path& folder,
                                                               const KnownSideStats* known = nullptr,
                                                               const FolderListings* listings = nullptr) {
  std::vector<SideFile> files;
  const bool hidden_skipped = folder.filename() == "stories";
  // A missing folder holds no records; one reached through a link is refused.
  const auto kind = TW_TRY(io::vault_entry_kind(vault, folder));
  if (kind == io::EntryKind::missing) return files;
  auto opened = TW_TRY(io::open_vault_folder(vault, folder, false));
  // Named as the vault names it, never by the vault's own place.
  const std::string shown = io::below_vault(vault, folder).value_or(io::path_to_lossy_string(folder.filename()));
  const auto failure = [&](int error) {
    return std::unexpected(AppError::io(std::error_code(error, std::system_category()), shown));
  };
  std::unique_ptr<DIR, DirectoryCloser> dir{::fdopendir(opened.get())};
  if (!dir) return failure(errno);
  (void)opened.release();
  const int dir_fd = ::dirfd(dir.get());
  const auto listed_name = [&](std::string_view name) {
    // As `path::extension()` is ".json": a name that is only ".json" has none.
    if (name.size() <= 5 || !name.ends_with(".json")) return false;
    // The story pair writer's temporary and previous copies are hidden; the story listing
    // passes over every hidden name, and so does its sync.
    return !(hidden_skipped && name.starts_with("."));
  };
  // Stats taken earlier by the same command hold while the folder is as that command left it.
  const auto folder_as_known = [&] {
    struct stat folder_now {};
    return ::fstat(dir_fd, &folder_now) == 0 && io::file_stamp_of(folder_now) == known->folder_stamp;
  };
  if (known != nullptr && known->whole_listing && folder_as_known()) {
    files.reserve(known->files.size());
    for (const auto& [name, st] : known->files)
      if (listed_name(name) && !S_ISDIR(st.st_mode)) files.push_back({name, io::file_stamp_of(st)});
    return files;
  }
  // The names first, then their stats (a large folder's on a few threads). A listing an earlier
  // step of the opening took serves while the folder is as it was then.
  std::vector<std::string> names;
  const std::vector<io::VaultEntry>* earlier = nullptr;
  if (listings != nullptr) {
    struct stat folder_now {};
    if (auto relative = io::below_vault(vault, folder); relative && ::fstat(dir_fd, &folder_now) == 0)
      earlier = listings->kept(*relative, io::file_stamp_of(folder_now));
  }
  if (earlier != nullptr) {
    names.reserve(earlier->size());
    for (const io::VaultEntry& entry : *earlier)
      if (listed_name(entry.name)) names.push_back(entry.name);
  }
  while (earlier == nullptr) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return failure(errno);
      break;
    }
    const std::string_view name{entry->d_name};
    if (listed_name(name)) names.emplace_back(name);
  }
  if (known != nullptr && !folder_as_known()) known = nullptr;
  std::vector<struct stat> stats(names.size());
  std::vector<int> errors(names.size());
  std::vector<const char*> c_names;
  std::vector<std::size_t> asked;  // positions of the names to stat now
  c_names.reserve(known ? 16 : names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (known != nullptr) {
      if (const auto found = known->files.find(names[i]); found != known->files.end()) {
        stats[i] = found->second;
        continue;
      }
    }
    c_names.push_back(names[i].c_str());
    asked.push_back(i);
  }
  if (asked.size() == names.size()) {
    io::stat_names(dir_fd, c_names, stats, errors);
  } else if (!asked.empty()) {
    std::vector<struct stat> asked_stats(asked.size());
    std::vector<int> asked_errors(asked.size());
    io::stat_names(dir_fd, c_names, asked_stats, asked_errors);
    for (std::size_t k = 0; k < asked.size(); ++k) {
      stats[asked[k]] = asked_stats[k];
      errors[asked[k]] = asked_errors[k];
    }
  }
  files.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (errors[i] != 0) {
      // Gone since the listing: as if it had not been listed.
      if (errors[i] == ENOENT) continue;
      return std::unexpected(AppError::io(std::error_code(errors[i], std::system_category()), shown + "/" + names[i]));
    }
    // A link or special file is listed too: reading it fails by its name, so it is reported.
    if (S_ISDIR(stats[i].st_mode)) continue;
    files.push_back({std::move(names[i]), io::file_stamp_of(stats[i])});
  }
  return files;
}

}  // namespace

std::expected<std::vector<fs::path>, AppError> list_side_record_files(const fs::path& folder) {
  return list_side_record_files(folder, folder);
}

std::expected<std::vector<fs::path>, AppError> list_side_record_files(const fs::path& vault,
                                                                      const fs::path& folder) {
  auto listed = TW_TRY(list_side_files(vault, folder));
  std::vector<fs::path> files;
  files.reserve(listed.size());
  for (const SideFile& file : listed) files.push_back(folder / file.name);
  return files;
}

std::expected<std::unique_ptr<SyncBatch>, AppError> SyncStep::load(const fs::path& folder) const {
  return load(folder, folder);
}

std::expected<std::unique_ptr<SyncBatch>, AppError> SyncStep::load(const fs::path& vault,
                                                                   const fs::path& folder) const {
  auto files = TW_TRY(list_side_record_files(vault, folder));
  return load_files(vault, files);
}

std::expected<std::string, AppError> read_side_record_file(const fs::path& file) {
  return read_side_record_file(file.parent_path(), file);
}

std::expected<std::string, AppError> read_side_record_file(const fs::path& vault, const fs::path& file) {
  return io::read_vault_utf8(vault, file);
}

namespace {
constexpr std::string_view source_scans[] = {stored_sources_sql};

// The keys of the rows each kind writes under keys of its own (see `SyncBatch::row_keys`).
std::string source_keys(const records::SourceDocument& source) { return source.source_id; }
std::string role_keys(const records::RoleRecord& role) { return role.role_id; }
std::string candidate_keys(const records::StoryCandidate& candidate) {
  return candidate.candidate_id;
}
// A story's evidence rows are keyed by their own ids, which another story file may repeat.
std::string story_keys(const records::StoryRecord& story) {
  std::string keys = story.story_id;
  for (const records::StoryEvidence& item : story.evidence) {
    keys.push_back('\x1f');
    keys.append(item.evidence_id);
  }
  return keys;
}
}  // namespace

const std::vector<SyncStep>& canonical_sync_steps() {
  static const std::vector<SyncStep> steps{
      side_record_step<records::SourceDocument, &sync_source, &source_keys>("sources/metadata",
                                                                           source_scans),
      side_record_step<records::RoleRecord, &upsert_role_context, &role_keys>("roles",
                                                                            role_sync_scans()),
      side_record_step<records::StoryCandidate, &upsert_story_seed, &candidate_keys>(
          "candidates", candidate_sync_scans()),
      side_record_step<records::StoryRecord, &upsert_story_with_evidence, &story_keys>(
          "stories", story_sync_scans()),
      interview_session_step(),
  };
  return steps;
}

std::expected<std::vector<std::unique_ptr<SyncBatch>>, AppError> read_side_records(
    const fs::path& vault_path) {
  std::vector<std::unique_ptr<SyncBatch>> batches;
  const auto& steps = canonical_sync_steps();
  batches.reserve(steps.size());
  for (const SyncStep& step : steps) {
    auto batch = TW_TRY(step.load(vault_path, vault_path / fs::path{step.folder}));
    batches.push_back(std::move(batch));
  }
  return batches;
}

namespace {

// Up to this many files to read, the run writes without scanning whole tables first.
constexpr std::size_t few_changed_files = 64;

// The fingerprints read from the cache file, looked up in the order the last run listed them
// (a folder usually lists in the same order again): the entry after the last one found is
// tried first, a map of them all only when that misses.
class Fingerprints {
 public:
  Fingerprints() = default;
  Fingerprints(std::string bytes, FingerprintCache decoded)
      : bytes_(std::move(bytes)),
        database_(decoded.database),
        change_counter_(decoded.change_counter),
        entries_(std::move(decoded.files)),
        seen_(entries_.size()),
        whole_(true) {}
  Fingerprints(Fingerprints&&) = delete;  // the entries view into `bytes_`

  // Marks the entry as seen.
  const SideFileFingerprint* find(std::string_view path) {
    std::size_t at = next_;
    if (at >= entries_.size() || entries_[at].path != path) {
      if (by_path_.empty()) {
        by_path_.reserve(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) by_path_.emplace(entries_[i].path, i);
      }
      const auto found = by_path_.find(path);
      if (found == by_path_.end()) return nullptr;
      at = found->second;
    }
    next_ = at + 1;
    seen_[at] = true;
    return &entries_[at];
  }
  // Keeps only the entries for which `keep` is true; before any `find`.
  template <class F>
  void keep_if(F&& keep) {
    whole_ = std::erase_if(entries_, [&](const SideFileFingerprint& entry) { return !keep(entry); }) == 0 && whole_;
    seen_.assign(entries_.size(), false);
  }
  // The entries file as read, when every entry of it was kept: it can stay as it is.
  std::optional<std::string_view> whole_file() const {
    if (!whole_) return std::nullopt;
    return std::string_view{bytes_};
  }
  // What the tag named.
  bool names_database(const io::FileStamp& database, std::optional<std::uint32_t> counter) const {
    return whole_ && database == database_ && counter == change_counter_;
  }
  const std::vector<SideFileFingerprint>& entries() const { return entries_; }
  bool seen(std::size_t i) const { return seen_[i]; }

 private:
  std::string bytes_;
  io::FileStamp database_;
  std::optional<std::uint32_t> change_counter_;
  std::vector<SideFileFingerprint> entries_;
  std::vector<bool> seen_;
  bool whole_ = false;
  std::unordered_map<std::string_view, std::size_t> by_path_;
  std::size_t next_ = 0;
};

// What the last sync stored, as far as it still describes the database: all of it when the
// database file is as that run's commit left it. When other commands have committed since (the
// same file, its change counter moved forward), only the entries whose record still has its
// lineage row, so a file whose rows are gone is read again. Nothing (every file is read) when
// the cache is missing or damaged, or the database was replaced or set back (another file, a
// counter behind the recorded one or none kept, the file written without a commit), is
// missing, not at the current schema or cannot be read.
void stored_fingerprints(const fs::path& vault_path, const fs::path& database,
                         std::optional<Fingerprints>& stored) {
  std::string bytes = io::read_cache_file(vault_path, sync_fingerprints_path(vault_path));
  auto cache =
      decode_sync_fingerprints(bytes, io::read_cache_file(vault_path, sync_fingerprints_tag_path(vault_path)));
  if (!cache) return;
  // Counter and stamp under one shared lock, so that they name the same committed state.
  auto connection = open_current_for_reading(database);
  if (!connection) return;
  struct stat st{};
  if (::lstat(database.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const io::FileStamp now = io::file_stamp_of(st);
  const std::optional<std::uint32_t> counter = connection->file_change_counter();
  if (!counter || !cache->change_counter || now.inode != cache->database.inode) return;
  // The counter grows by one per commit; a smaller one is an older copy put back.
  const std::uint32_t commits_since = *counter - *cache->change_counter;
  if (commits_since >= (1u << 31)) return;
  // No commit since, yet the file was written: replaced by a copy.
  if (commits_since == 0 && now != cache->database) return;
  if (commits_since == 0) {
    // The entries view into `bytes`, whose buffer moves with it.
    stored.emplace(std::move(bytes), std::move(*cache));
    return;
  }
  std::unordered_set<std::string> recorded;
  {
    auto scan = connection->prepare("SELECT DISTINCT legacy_id FROM migration_lineage");
    if (!scan) return;
    recorded.reserve(cache->files.size());
    for (;;) {
      auto row = scan->step();
      if (!row) return;
      if (!*row) break;
      recorded.emplace(scan->column_text(0));
    }
  }
  (void)connection->exec("COMMIT");
  stored.emplace(std::move(bytes), std::move(*cache));
  stored->keep_if([&](const SideFileFingerprint& file) {
    return recorded.contains(std::string{file.row_keys.substr(0, file.row_keys.find('\x1f'))});
  });
}

// Calls `f` with each key of a `SyncBatch::row_keys` entry.
template <class F>
void for_each_row_key(std::string_view keys, F&& f) {
  for (;;) {
    const std::size_t end = keys.find('\x1f');
    f(keys.substr(0, end));
    if (end == std::string_view::npos) return;
    keys.remove_prefix(end + 1);
  }
}

using KeySet = std::unordered_set<std::string_view>;

// The files of one step and what this run does with them.
struct StepFiles {
  fs::path folder;
  std::vector<SideFile> files;        // listing order
  std::vector<std::string> paths;     // "<folder>/<name>" of each file
  std::vector<bool> unchanged;        // the stored fingerprint matches
  // The stored row keys of the unchanged files, and of the changed and deleted ones (rows
  // that this run's reading may move); views into the stored fingerprints.
  std::vector<std::string_view> unchanged_keys;  // in listing order
  std::vector<std::string_view> touched_keys;
  std::vector<std::string> gone;  // stored paths of files that are no longer there
  std::size_t to_read = 0;
};

// `stored` outlives the steps: they keep views of its row keys.
std::expected<std::vector<StepFiles>, AppError> list_steps(const fs::path& vault_path,
                                                           Fingerprints& stored, const KnownSideStats* known,
                                                           const FolderListings* listings) {
  std::vector<StepFiles> steps;
  const auto& sync_steps = canonical_sync_steps();
  for (const SyncStep& step : sync_steps) {
    StepFiles& out = steps.emplace_back();
    out.folder = vault_path / fs::path{step.folder};
    auto listed = TW_TRY(list_side_files(vault_path, out.folder,
                                         known != nullptr && known->folder == step.folder ? known : nullptr,
                                         listings));
    out.files = std::move(listed);
    out.paths.reserve(out.files.size());
    out.unchanged_keys.reserve(out.files.size());
    for (const SideFile& file : out.files) {
      std::string path;
      path.reserve(step.folder.size() + 1 + file.name.size());
      path.append(step.folder).append(1, '/').append(file.name);
      const SideFileFingerprint* found = stored.find(path);
      const bool same = found != nullptr && found->stamp == file.fingerprint;
      if (found != nullptr) (same ? out.unchanged_keys : out.touched_keys).push_back(found->row_keys);
      if (!same) ++out.to_read;
      out.paths.push_back(std::move(path));
      out.unchanged.push_back(same);
    }
  }
  // What is left was stored for files that are gone. Their rows stay, as a run that reads every
  // file leaves them; a file that comes back under the same name is read again.
  for (std::size_t e = 0; e < stored.entries().size(); ++e) {
    if (stored.seen(e)) continue;
    const SideFileFingerprint& print = stored.entries()[e];
    const std::string_view path = print.path;
    const std::string_view folder = path.substr(0, path.rfind('/'));
    std::size_t owner = 0;  // a path of no step is dropped with the first step's
    for (std::size_t i = 0; i < sync_steps.size(); ++i) {
      if (sync_steps[i].folder == folder) owner = i;
    }
    if (sync_steps[owner].folder == folder) steps[owner].touched_keys.push_back(print.row_keys);
    steps[owner].gone.emplace_back(path);
  }
  return steps;
}

// Reads and decodes the files of one step that changed. When a row that this moves is also
// written by an unchanged file, which of them gives the row depends on the listing order, so
// the whole folder is read as a run without fingerprints would.
std::expected<std::unique_ptr<SyncBatch>, AppError> load_step(const fs::path& vault_path, const SyncStep& step,
                                                              StepFiles& files) {
  std::vector<fs::path> paths;
  paths.reserve(files.to_read);
  for (std::size_t i = 0; i < files.files.size(); ++i) {
    if (!files.unchanged[i]) paths.push_back(files.folder / files.files[i].name);
  }
  auto batch = step.load_files(vault_path, paths);
  if (!batch) return batch;
  if (files.unchanged_keys.empty()) return batch;
  // The keys this run may move, then whether an unchanged file writes one of them.
  const std::vector<std::string> read_keys = (*batch)->row_keys();
  KeySet moved;
  const auto add = [&](std::string_view keys) {
    for_each_row_key(keys, [&](std::string_view key) { moved.insert(key); });
  };
  for (std::string_view keys : files.touched_keys) add(keys);
  for (const std::string& keys : read_keys) add(keys);
  if (moved.empty()) return batch;
  bool shared = false;
  for (std::string_view keys : files.unchanged_keys) {
    for_each_row_key(keys, [&](std::string_view key) { shared = shared || moved.contains(key); });
    if (shared) break;
  }
  if (!shared) return batch;
  paths.clear();
  for (std::size_t i = 0; i < files.files.size(); ++i) {
    paths.push_back(files.folder / files.files[i].name);
    files.unchanged[i] = false;
  }
  files.to_read = paths.size();
  return step.load_files(vault_path, paths);
}

// The fingerprints of this run, for the cache file: the unchanged files keep theirs, each file
// read gets its stamp as listed (taken before it was read) unless it changed too recently for
// its stamp to show its next change, and files that are gone have none. The entries view into
// `steps`, the stored fingerprints and `read_keys`.
FingerprintCache next_fingerprints(const std::vector<StepFiles>& steps,
                                   const std::vector<std::unique_ptr<SyncBatch>>& batches,
                                   std::vector<std::vector<std::string>>& read_keys,
                                   std::int64_t run_start_ns, std::size_t& added) {
  added = 0;
  FingerprintCache next;
  std::size_t files_count = 0;
  for (const StepFiles& files : steps) files_count += files.files.size();
  next.files.reserve(files_count);
  read_keys.resize(steps.size());
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const StepFiles& files = steps[s];
    read_keys[s] = batches[s]->row_keys();
    const std::vector<std::string>& keys = read_keys[s];
    const std::vector<std::size_t>& skipped = batches[s]->skipped;
    std::size_t read = 0;
    std::size_t kept = 0;
    std::size_t given = 0;  // position among the files handed to the loader
    for (std::size_t i = 0; i < files.files.size(); ++i) {
      const io::FileStamp& print = files.files[i].fingerprint;
      if (files.unchanged[i]) {
        next.files.push_back({files.paths[i], print, files.unchanged_keys[kept++]});
        continue;
      }
      // A file that did not read keeps no fingerprint, so it is read again once mended.
      if (std::find(skipped.begin(), skipped.end(), given++) != skipped.end()) continue;
      // One entry per file read (see `SyncBatch::row_keys`).
      const std::string_view row_keys = read < keys.size() ? std::string_view{keys[read]} : std::string_view{};
      ++read;
      if (!io::stamp_settled(print, run_start_ns)) continue;
      next.files.push_back({files.paths[i], print, row_keys});
      ++added;
    }
  }
  return next;
}

// Up to this many new files (and fewer than one in 64 of all), the entries file stays as it is
// and they are read again by the next runs: one small file costs microseconds to read, the
// entries file of a large vault megabytes to write.
constexpr std::size_t added_before_rewrite = 16;

// After the commit: the entries file when they changed enough, then the tag naming the
// database as this commit left it. An entry that changed, went or was dropped rewrites the
// entries at once, and so does a folder read whole.
// The database as one commit left it: its file's stamp and change counter.
struct CommittedState {
  io::FileStamp stamp;
  std::optional<std::uint32_t> change_counter;
};

// Right after this connection's commit, under a shared lock: nothing when another connection has
// committed since `version_before` (taken inside the transaction), as the state then is not
// this run's alone.
std::optional<CommittedState> committed_state(sqlite::Connection& connection, const fs::path& database,
                                              std::optional<std::int64_t> version_before) {
  if (!version_before || !connection.exec("BEGIN") || !connection.exec("SELECT 1 FROM sqlite_master LIMIT 1")) {
    if (connection.in_transaction()) (void)connection.exec("ROLLBACK");
    return std::nullopt;
  }
  std::optional<CommittedState> state;
  struct stat st{};
  if (connection.data_version() == version_before && ::lstat(database.c_str(), &st) == 0)
    state = CommittedState{io::file_stamp_of(st), connection.file_change_counter()};
  (void)connection.exec("COMMIT");
  return state;
}

void write_fingerprints(const fs::path& vault_path, const std::optional<CommittedState>& committed,
                        const std::vector<StepFiles>& files,
                        const std::vector<std::unique_ptr<SyncBatch>>& batches,
                        const Fingerprints& stored, std::int64_t run_start_ns) {
  if (!committed) {
    (void)::unlink(sync_fingerprints_tag_path(vault_path).c_str());
    return;
  }
  std::vector<std::vector<std::string>> read_keys;
  std::size_t added = 0;
  FingerprintCache next = next_fingerprints(files, batches, read_keys, run_start_ns, added);
  next.database = committed->stamp;
  next.change_counter = committed->change_counter;
  bool rewrite = !stored.whole_file();
  for (const StepFiles& step_files : files) {
    const bool read_whole = !step_files.unchanged_keys.empty() &&
                            step_files.to_read == step_files.files.size();
    rewrite = rewrite || !step_files.touched_keys.empty() || !step_files.gone.empty() || read_whole;
  }
  rewrite = rewrite || added >= added_before_rewrite || added * 64 >= next.files.size();
  if (!rewrite && stored.names_database(next.database, next.change_counter)) return;
  std::string entries;
  if (rewrite) {
    entries = encode_sync_fingerprints(next);
    // Until the new tag follows, the old one names entries that are no longer there: no cache.
    if (!io::write_cache_file(vault_path, sync_fingerprints_path(vault_path), entries)) return;
  }
  const std::string_view entries_file = rewrite ? std::string_view{entries} : *stored.whole_file();
  (void)io::write_cache_file(vault_path, sync_fingerprints_tag_path(vault_path),
                             encode_sync_fingerprint_tag(next, entries_file));
}

}  // namespace

std::expected<void, AppError> sync_legacy_records(const fs::path& vault_path) {
  return sync_legacy_records(vault_path, nullptr);
}

std::expected<void, AppError> sync_legacy_records(const fs::path& vault_path, const KnownSideStats* known,
                                                  const FolderListings* listings) {
  if (!is_vault(vault_path)) return std::unexpected(AppError(ErrorKind::NotAVault));
  TW_CHECK(check_database_place(vault_path));

  const fs::path database = database_open_path(vault_path);
  // From reading the fingerprints to writing them back, so the cache file follows the last
  // commit. Without it the run reads every file and leaves the cache file as it is.
  std::optional<SyncFingerprintLock> fingerprint_lock = SyncFingerprintLock::acquire(vault_path);
  // Taken before any file is stat'ed: a file whose times lie well before it cannot change
  // again without its change time moving past what was seen (see `io::stamp_settled`).
  const std::int64_t run_start_ns = io::wall_clock_ns();
  std::optional<Fingerprints> stored;
  if (fingerprint_lock) stored_fingerprints(vault_path, database, stored);
  if (!stored) stored.emplace();
  auto listed = TW_TRY(list_steps(vault_path, *stored, known, listings));
  std::vector<StepFiles>& files = listed;
  const auto& steps = canonical_sync_steps();
  std::size_t to_read = 0;
  for (const StepFiles& step_files : files) to_read += step_files.to_read;
  const bool few = to_read <= few_changed_files;

  // With many files to write, what the database holds is read ahead, read-only, while they are
  // read, so that unchanged rows cost no statement.
  std::future<std::unique_ptr<SyncContext::ReadAhead>> ahead;
  std::vector<std::string_view> scans;
  if (!few) {
    for (const SyncStep& step : steps) {
      scans.insert(scans.end(), step.scans.begin(), step.scans.end());
    }
    try {
      ahead = std::async(std::launch::async,
                         [&database, &scans] { return SyncContext::read_ahead(database, scans); });
    } catch (const std::system_error&) {
      // No thread to spare: the run reads what it needs itself.
    }
  }
  std::vector<std::unique_ptr<SyncBatch>> batches;
  batches.reserve(steps.size());
  std::optional<AppError> failure;
  for (std::size_t i = 0; i < steps.size() && !failure; ++i) {
    auto batch = load_step(vault_path, steps[i], files[i]);
    if (!batch) {
      failure = std::move(batch.error());
    } else {
      batches.push_back(std::move(*batch));
    }
  }
  std::unique_ptr<SyncContext::ReadAhead> read_ahead = ahead.valid() ? ahead.get() : nullptr;
  if (failure) return std::unexpected(std::move(*failure));

  auto connection = TW_TRY(open_vault_database_noting_loss(vault_path));
  if (auto migrated = migrate_canonical_schema(connection); !migrated) return migrated;

  auto transaction = sqlite::Transaction::begin_immediate(connection);
  if (!transaction) return fail(transaction.error());
  {
    // Statements are finalised before the commit and before the connection closes.
    SyncContext context{connection, vault_path};
    if (few) context.look_up_rows_by_key();
    // Under the write lock nobody else can commit: an unchanged counter means nobody did since
    // the read-ahead.
    if (read_ahead && connection.file_change_counter() == read_ahead->change_counter) {
      context.adopt(std::move(read_ahead));
    }
    for (const auto& batch : batches) {
      if (auto applied = batch->apply(context); !applied) return applied;
    }
  }
  const std::optional<std::int64_t> version_before = connection.data_version();
  if (auto committed = transaction->commit(); !committed) return fail(committed.error());
  std::optional<CommittedState> committed;
  if (fingerprint_lock) committed = committed_state(connection, database, version_before);
  connection.close();
  SkippedFiles skipped;
  for (const auto& batch : batches) skipped.merge(batch->skipped_notes);
  report_skipped_files(vault_path, "canonical_sync", skipped);

  if (fingerprint_lock) write_fingerprints(vault_path, committed, files, batches, *stored, run_start_ns);
  return {};
}

// ---- operations shared by the upserts ----

bool is_vault_relative_path(std::string_view stored_path) {
  const std::string path = forward_slashes(stored_path);
  if (path.empty()) return false;
  if (path.size() >= 3 && path[1] == ':' && path[2] == '/') return false;
  if (path.front() == '/') return false;
  std::string_view rest{path};
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    if (component == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

std::expected<void, AppError> upsert_source(SyncContext& context,
                                            const records::SourceDocument& source) {
  if (!is_vault_relative_path(source.stored_path)) {
    return std::unexpected(AppError(ErrorKind::InvalidPath));
  }
  if (source.byte_size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(AppError(ErrorKind::InvalidVault, "Source " + source.source_id + " is too large."));
  }
  const std::string_view source_type = json::enum_text(source.source_type);
  const std::string extraction = json::write_compact(source.extraction);
  const std::string privacy = json::write_compact(source.privacy_scan);
  const std::string provenance = json::write_compact(source.provenance);
  const std::string tags = json::write_compact(source.tags);

  const SqlValue media_type = source.media_type ? SqlValue{std::string_view{*source.media_type}}
                                                : SqlValue{std::monostate{}};
  const std::int64_t byte_size = static_cast<std::int64_t>(source.byte_size);
  // The columns of the update list, in the order of `stored_sources_sql`.
  const SqlValue values[] = {source_type,
                             std::string_view{source.display_name},
                             std::string_view{source.stored_path},
                             std::string_view{source.original_file_name},
                             media_type,
                             byte_size,
                             std::string_view{source.content_hash.value},
                             std::string_view{source.updated_at},
                             std::string_view{extraction},
                             std::string_view{privacy},
                             std::string_view{provenance},
                             std::string_view{tags}};
  auto unchanged = TW_TRY(context.row_unchanged(stored_sources_sql, source.source_id, values));
  if (!unchanged) {
    auto statement = TW_TRY(context.statement(upsert_source_sql));
    sqlite::Statement& s = *statement;
    sqlite::Result<> bound = bind_all(s, source.source_id, source_type, source.display_name,
                                      source.stored_path, source.original_file_name);
    if (bound) bound = s.bind_optional_text(6, source.media_type);
    if (bound) bound = s.bind_int64(7, byte_size);
    if (bound) bound = s.bind_text(8, source.content_hash.value);
    if (bound) bound = s.bind_text(9, source.imported_at);
    if (bound) bound = s.bind_text(10, source.updated_at);
    if (bound) bound = s.bind_text(11, extraction);
    if (bound) bound = s.bind_text(12, privacy);
    if (bound) bound = s.bind_text(13, provenance);
    if (bound) bound = s.bind_text(14, tags);
    if (bound) bound = s.run();
    if (!bound) return fail(bound.error());
    context.forget_row(stored_sources_sql, source.source_id);
  }
  return record_migration(context, "source", source.source_id, "source");
}

std::expected<void, AppError> insert_record_relationship(SyncContext& context,
                                                         std::string_view from_type,
                                                         std::string_view from_id,
                                                         std::string_view relationship_type,
                                                         std::string_view to_type,
                                                         std::string_view to_id) {
  const std::string id = new_prefixed_id("relationship");
  static const std::string provenance = compact_object({{"creationActor", "migration"}});
  const std::string now = now_text();
  auto statement = TW_TRY(context.statement(insert_relationship_sql));
  sqlite::Result<> done = bind_all(*statement, id, from_type, from_id, relationship_type,
                                   to_type, to_id, provenance, now);
  if (done) done = statement->run();
  if (!done) return fail(done.error());
  return {};
}

std::expected<void, AppError> record_migration(SyncContext& context, std::string_view legacy_type,
                                               std::string_view id,
                                               std::string_view canonical_type) {
  static const std::string preserved = compact_object({{"idPreserved", true}});
  return insert_migration_lineage(context, legacy_type, id, canonical_type, id, preserved);
}

std::expected<std::string, AppError> find_or_assign_canonical_id(SyncContext& context,
                                                                 std::string_view legacy_type,
                                                                 std::string_view legacy_id,
                                                                 std::string_view canonical_type,
                                                                 std::string_view id_prefix) {
  auto found = TW_TRY(lookup_lineage(context, legacy_type, legacy_id, canonical_type));
  if (found) return std::move(*found);
  std::string id = new_prefixed_id(id_prefix);
  static const std::string assigned = compact_object({{"idPreserved", false}});
  TW_CHECK(insert_migration_lineage(context, legacy_type, legacy_id, canonical_type, id, assigned));
  return id;
}

std::expected<void, AppError> insert_migration_lineage(SyncContext& context,
                                                       std::string_view legacy_type,
                                                       std::string_view legacy_id,
                                                       std::string_view canonical_type,
                                                       std::string_view canonical_id,
                                                       std::string_view details_json) {
  // A row already recorded makes the INSERT OR IGNORE below a no-op; skip it.
  if (TW_TRY(context.lineage_recorded(legacy_type, legacy_id, canonical_type))) return {};
  const std::string now = now_text();
  const std::string lineage_id = new_prefixed_id("migration");
  auto lineage = TW_TRY(context.statement(insert_lineage_sql));
  sqlite::Result<> done = bind_all(*lineage, lineage_id, legacy_type, legacy_id, canonical_type,
                                   canonical_id, lineage_migration_name, details_json, now);
  if (done) done = lineage->run();
  if (!done) return fail(done.error());
  if (context.connection().changes() == 0) return {};  // recorded by an earlier run

  const std::string audit_id = new_prefixed_id("audit");
  const std::string details =
      compact_object({{"legacyId", legacy_id}, {"legacyType", legacy_type}});
  auto audit = TW_TRY(context.statement(insert_audit_sql));
  done = bind_all(*audit, audit_id, canonical_type, canonical_id, details, now);
  if (done) done = audit->run();
  if (!done) return fail(done.error());
  return {};
}

}  // namespace tw::services
