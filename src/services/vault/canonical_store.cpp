#include "services/vault/canonical_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "json/record.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/role/role_record.hpp"
#include "records/source/source_document.hpp"
#include "records/story/story_record.hpp"
#include "services/vault/migrations.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/vault/row_queries.hpp"
#include "services/vault/sync_story_records.hpp"

namespace tw::services {

namespace fs = std::filesystem;

namespace {

constexpr int busy_timeout_ms = 5000;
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

std::expected<sqlite::Connection, AppError> open_connection(const fs::path& vault_path) {
  TW_CHECK(check_database_place(vault_path));
  auto connection = sqlite::Connection::open(canonical_database_path(vault_path).string());
  if (!connection) return std::unexpected(sqlite_failure(connection.error()));
  // Each failure below drops (and so closes) the connection.
  if (auto on = connection->exec("PRAGMA foreign_keys = ON"); !on) {
    return std::unexpected(sqlite_failure(on.error()));
  }
  if (auto timeout = connection->set_busy_timeout(busy_timeout_ms); !timeout) {
    return std::unexpected(sqlite_failure(timeout.error()));
  }
  return std::move(*connection);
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
  auto applied = read_schema_version(connection);
  if (!applied) return std::unexpected(std::move(applied.error()));
  if (*applied > canonical_schema_version) return std::unexpected(newer_schema(*applied));
  if (*applied >= step.version) return {};  // the guard rolls back an empty transaction
  if (auto script = connection.exec(step.script); !script) return fail(script.error());
  auto record = connection.prepare(step.record_sql);
  if (!record) return fail(record.error());
  if (auto bound = record->bind_text(1, now_text()); !bound) return fail(bound.error());
  if (auto inserted = record->run(); !inserted) return fail(inserted.error());
  record = sqlite::Result<sqlite::Statement>{};  // finalised before the commit
  if (auto committed = transaction->commit(); !committed) return fail(committed.error());
  return {};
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
  auto statement = context.statement(select_lineage_canonical_id_sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto found = select_lineage_canonical_id(**statement, legacy_type, legacy_id, canonical_type);
  if (!found) return std::unexpected(sqlite_failure(found.error()));
  return std::move(*found);
}

}  // namespace

AppError sqlite_failure(const sqlite::Error& error) {
  return AppError::sqlite(error.code, error.message);
}

fs::path canonical_database_path(const fs::path& vault_path) {
  return vault_path / "data" / "tellwick.sqlite";
}

std::expected<void, AppError> open_canonical_store(const fs::path& vault_path) {
  if (!is_vault(vault_path)) return std::unexpected(AppError(ErrorKind::NotAVault));
  auto connection = open_vault_database(vault_path);
  if (!connection) return std::unexpected(std::move(connection.error()));
  auto migrated = migrate_canonical_schema(*connection);
  connection->close();
  return migrated;
}

std::expected<void, AppError> check_database_place(const fs::path& vault_path) {
  const fs::path database = canonical_database_path(vault_path);
  for (std::string_view suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path file = database;
    file += suffix;
    TW_CHECK(io::check_vault_file_place(vault_path, file));
  }
  return {};
}

std::expected<sqlite::Connection, AppError> open_vault_database(const fs::path& vault_path) {
  TW_CHECK(io::ensure_vault_folder(vault_path, vault_path / "data"));
  return open_connection(vault_path);
}

std::expected<sqlite::Connection, AppError> open_canonical_connection(const fs::path& vault_path) {
  return open_connection(vault_path);
}

std::expected<void, AppError> migrate_canonical_schema(sqlite::Connection& connection) {
  if (auto created = connection.exec(create_schema_migrations_sql); !created) {
    return fail(created.error());
  }
  auto version = read_schema_version(connection);
  if (!version) return std::unexpected(std::move(version.error()));
  if (*version > canonical_schema_version) return std::unexpected(newer_schema(*version));
  // A negative version can only come from a hand-edited file; it is left as it is.
  if (*version < 0) return {};
  for (const MigrationStep& step : migration_steps()) {
    if (step.version <= *version) continue;
    if (auto applied = apply_step(connection, step); !applied) return applied;
  }
  return {};
}

std::expected<void, AppError> ensure_canonical_store(const fs::path& vault_path) {
  if (auto opened = open_canonical_store(vault_path); !opened) return opened;
  return sync_legacy_records(vault_path);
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
  auto scan = connection.prepare(scan_sql);
  if (!scan) return std::unexpected(std::move(scan.error()));
  auto loaded = std::make_unique<Table>();
  loaded->address = scan_sql.data();
  loaded->scan_sql = scan_sql;
  loaded->rows.reserve(1024);
  for (;;) {
    auto row = scan->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    loaded->rows.insert_or_assign(std::string{scan->column_text(0)}, stored_row(*scan));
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
  auto loaded = table(scan_sql);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  Table& stored = **loaded;
  auto found = stored.rows.find(key);
  if (found == stored.rows.end() && stored.by_key) {
    if (stored.key_sql.empty()) return false;
    auto statement = this->statement(stored.key_sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = (*statement)->bind_text(1, key); !bound) return fail_bool(bound.error());
    auto row = (*statement)->step();
    if (!row) return fail_bool(row.error());
    if (!*row) return false;
    found = stored.rows.insert_or_assign(std::string{key}, stored_row(**statement)).first;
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
  auto scan =
      connection.prepare("SELECT legacy_type,legacy_id,canonical_type FROM migration_lineage");
  if (!scan) return std::unexpected(std::move(scan.error()));
  TextMap<bool> recorded;
  recorded.reserve(1024);
  std::string key;
  for (;;) {
    auto row = scan->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    lineage_key(key, scan->column_text(0), scan->column_text(1), scan->column_text(2));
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

std::optional<std::uint32_t> database_change_counter(const fs::path& database) {
  std::ifstream file{database, std::ios::binary};
  unsigned char header[28] = {};
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  // Bytes 18 and 19 are 2 in WAL mode, where the counter is not kept up to date.
  if (header[18] != 1 || header[19] != 1) return std::nullopt;
  return (std::uint32_t{header[24]} << 24) | (std::uint32_t{header[25]} << 16) |
         (std::uint32_t{header[26]} << 8) | std::uint32_t{header[27]};
}

namespace {

// A read-only connection inside one read transaction, when the database is there and at the
// current schema; none otherwise.
std::optional<sqlite::Connection> open_current_for_reading(const fs::path& database) {
  std::error_code ec;
  if (!fs::is_regular_file(database, ec)) return std::nullopt;
  auto connection = sqlite::Connection::open_read_only(database.string());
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
  auto counter = database_change_counter(database);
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

// What the sync compares instead of reading a file again.
struct FileFingerprint {
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::int64_t inode = 0;
  bool operator==(const FileFingerprint&) const = default;
};

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileFingerprint fingerprint_of(const struct stat& st) {
  return {static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
          static_cast<std::int64_t>(st.st_ino)};
}

struct SideFile {
  std::string name;  // within its folder
  FileFingerprint fingerprint;
};

struct DirectoryCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The files the sync reads (see `list_side_record_files`), each with its fingerprint. Each name
// is stat'ed relative to the open folder, so the kernel does not walk the whole path again for
// every file of a large folder.
std::expected<std::vector<SideFile>, AppError> list_side_files(const fs::path& vault,
                                                               const fs::path& folder) {
  std::vector<SideFile> files;
  const bool hidden_skipped = folder.filename() == "stories";
  // A missing folder holds no records; one reached through a link is refused.
  auto kind = io::vault_entry_kind(vault, folder);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == io::EntryKind::missing) return files;
  auto opened = io::open_vault_folder(vault, folder, false);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const auto failure = [&](int error) {
    return std::unexpected(AppError::io(std::error_code(error, std::system_category()), folder.string()));
  };
  std::unique_ptr<DIR, DirectoryCloser> dir{::fdopendir(opened->get())};
  if (!dir) return failure(errno);
  (void)opened->release();
  const int dir_fd = ::dirfd(dir.get());
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return failure(errno);
      break;
    }
    const std::string_view name{entry->d_name};
    // As `path::extension()` is ".json": a name that is only ".json" has none.
    if (name.size() <= 5 || !name.ends_with(".json")) continue;
    // The story pair writer's temporary and previous copies are hidden; the story listing
    // passes over every hidden name, and so does its sync.
    if (hidden_skipped && name.starts_with(".")) continue;
    struct stat st{};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since the listing: as if it had not been listed.
      if (errno == ENOENT) continue;
      return std::unexpected(AppError::io(std::error_code(errno, std::system_category()),
                                          (folder / fs::path{std::string{name}}).string()));
    }
    // A link or special file is listed too: reading it fails by its name, so it is reported.
    if (S_ISDIR(st.st_mode)) continue;
    files.push_back({std::string{name}, fingerprint_of(st)});
  }
  return files;
}

}  // namespace

std::expected<std::vector<fs::path>, AppError> list_side_record_files(const fs::path& folder) {
  return list_side_record_files(folder, folder);
}

std::expected<std::vector<fs::path>, AppError> list_side_record_files(const fs::path& vault,
                                                                      const fs::path& folder) {
  auto listed = list_side_files(vault, folder);
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::vector<fs::path> files;
  files.reserve(listed->size());
  for (const SideFile& file : *listed) files.push_back(folder / file.name);
  return files;
}

std::expected<std::unique_ptr<SyncBatch>, AppError> SyncStep::load(const fs::path& folder) const {
  return load(folder, folder);
}

std::expected<std::unique_ptr<SyncBatch>, AppError> SyncStep::load(const fs::path& vault,
                                                                   const fs::path& folder) const {
  auto files = list_side_record_files(vault, folder);
  if (!files) return std::unexpected(std::move(files.error()));
  return load_files(vault, *files);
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
    auto batch = step.load(vault_path, vault_path / fs::path{step.folder});
    if (!batch) return std::unexpected(std::move(batch.error()));
    batches.push_back(std::move(*batch));
  }
  return batches;
}

namespace {

constexpr std::string_view select_fingerprints_sql =
    "SELECT file_path,byte_size,modified_ns,changed_ns,inode,row_keys FROM "
    "side_file_fingerprints";
constexpr std::string_view upsert_fingerprint_sql =
    "INSERT INTO side_file_fingerprints(file_path,byte_size,modified_ns,changed_ns,inode,"
    "row_keys) VALUES (?1,?2,?3,?4,?5,?6) ON CONFLICT(file_path) DO UPDATE SET "
    "byte_size=excluded.byte_size,modified_ns=excluded.modified_ns,"
    "changed_ns=excluded.changed_ns,inode=excluded.inode,row_keys=excluded.row_keys";
constexpr std::string_view delete_fingerprint_sql =
    "DELETE FROM side_file_fingerprints WHERE file_path=?1";

// Up to this many files to read, the run writes without scanning whole tables first.
constexpr std::size_t few_changed_files = 64;

// A file changed this short a time before the run began may change again with the same times
// (file times come from a clock that ticks coarsely), so its fingerprint is not kept: it is read
// next time too. Times without a fraction of a second come from a file system that keeps whole
// seconds or even two (FAT), and get a window wider than its tick.
constexpr std::int64_t racy_window_ns = 100'000'000;
constexpr std::int64_t coarse_racy_window_ns = 3'000'000'000;

// True when `print` may not show the file's next change. The modification time counts too, for
// file systems whose change time is the creation time, and so does one in the future.
bool too_recent(const FileFingerprint& print, std::int64_t run_start_ns) {
  const bool coarse = print.modified_ns % 1'000'000'000 == 0 && print.changed_ns % 1'000'000'000 == 0;
  const std::int64_t settled_before =
      run_start_ns - (coarse ? coarse_racy_window_ns : racy_window_ns);
  return print.changed_ns >= settled_before || print.modified_ns >= settled_before;
}

struct StoredFingerprint {
  FileFingerprint fingerprint;
  std::string row_keys;  // as `SyncBatch::row_keys` gives them
};
using Fingerprints = std::unordered_map<std::string, StoredFingerprint>;

// What the last sync stored; nothing (every file is read) when the database is missing, not at
// the current schema or cannot be read.
Fingerprints stored_fingerprints(const fs::path& database) {
  Fingerprints stored;
  auto connection = open_current_for_reading(database);
  if (!connection) return stored;
  auto scan = connection->prepare(select_fingerprints_sql);
  if (!scan) return stored;
  for (;;) {
    auto row = scan->step();
    if (!row) return {};
    if (!*row) break;
    stored.emplace(std::string{scan->column_text(0)},
                   StoredFingerprint{{scan->column_int64(1), scan->column_int64(2),
                                      scan->column_int64(3), scan->column_int64(4)},
                                     std::string{scan->column_text(5)}});
  }
  (void)connection->exec("COMMIT");
  return stored;
}

std::int64_t now_ns() {
  struct timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return nanoseconds(t);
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
  std::vector<bool> had_fingerprint;  // one was stored, matching or not
  // The stored row keys of the unchanged files, and of the changed and deleted ones (rows
  // that this run's reading may move); views into the stored fingerprints.
  std::vector<std::string_view> unchanged_keys;
  std::vector<std::string_view> touched_keys;
  std::vector<std::string> gone;  // stored paths of files that are no longer there
  std::size_t to_read = 0;
};

// `stored` outlives the steps: they keep views of its row keys.
std::expected<std::vector<StepFiles>, AppError> list_steps(const fs::path& vault_path,
                                                           Fingerprints& stored) {
  std::vector<StepFiles> steps;
  const auto& sync_steps = canonical_sync_steps();
  std::unordered_set<const StoredFingerprint*> seen;
  seen.reserve(stored.size());
  for (const SyncStep& step : sync_steps) {
    StepFiles& out = steps.emplace_back();
    out.folder = vault_path / fs::path{step.folder};
    auto listed = list_side_files(vault_path, out.folder);
    if (!listed) return std::unexpected(std::move(listed.error()));
    out.files = std::move(*listed);
    out.paths.reserve(out.files.size());
    out.unchanged_keys.reserve(out.files.size());
    for (const SideFile& file : out.files) {
      std::string path;
      path.reserve(step.folder.size() + 1 + file.name.size());
      path.append(step.folder).append(1, '/').append(file.name);
      const auto found = stored.find(path);
      const bool had = found != stored.end();
      const bool same = had && found->second.fingerprint == file.fingerprint;
      if (had) {
        (same ? out.unchanged_keys : out.touched_keys).push_back(found->second.row_keys);
        seen.insert(&found->second);
      }
      if (!same) ++out.to_read;
      out.paths.push_back(std::move(path));
      out.unchanged.push_back(same);
      out.had_fingerprint.push_back(had);
    }
  }
  // What is left was stored for files that are gone. Their rows stay, as a run that reads every
  // file leaves them; a file that comes back under the same name is read again.
  for (const auto& [path, print] : stored) {
    if (seen.contains(&print)) continue;
    const std::string_view folder = std::string_view{path}.substr(0, path.rfind('/'));
    std::size_t owner = 0;  // a path of no step is dropped with the first step's
    for (std::size_t i = 0; i < sync_steps.size(); ++i) {
      if (sync_steps[i].folder == folder) owner = i;
    }
    if (sync_steps[owner].folder == folder) steps[owner].touched_keys.push_back(print.row_keys);
    steps[owner].gone.push_back(path);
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

std::expected<void, AppError> write_fingerprints(
    SyncContext& context, const std::vector<StepFiles>& steps,
    const std::vector<std::unique_ptr<SyncBatch>>& batches, std::int64_t run_start_ns) {
  const auto drop = [&](const std::string& path) -> std::expected<void, AppError> {
    auto statement = context.statement(delete_fingerprint_sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    sqlite::Result<> done = (*statement)->bind_text(1, path);
    if (done) done = (*statement)->run();
    if (!done) return fail(done.error());
    return {};
  };
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const StepFiles& files = steps[s];
    const std::vector<std::string> keys = batches[s]->row_keys();
    const std::vector<std::size_t>& skipped = batches[s]->skipped;
    std::size_t read = 0;
    std::size_t given = 0;  // position among the files handed to the loader
    for (std::size_t i = 0; i < files.files.size(); ++i) {
      if (files.unchanged[i]) continue;
      // A file that did not read keeps no fingerprint, so it is read again once mended.
      if (std::find(skipped.begin(), skipped.end(), given++) != skipped.end()) {
        if (files.had_fingerprint[i]) {
          if (auto dropped = drop(files.paths[i]); !dropped) return dropped;
        }
        continue;
      }
      // One entry per file read (see `SyncBatch::row_keys`).
      const std::string_view row_keys = read < keys.size() ? keys[read] : std::string_view{};
      ++read;
      const FileFingerprint& print = files.files[i].fingerprint;
      if (too_recent(print, run_start_ns)) {
        if (files.had_fingerprint[i]) {
          if (auto dropped = drop(files.paths[i]); !dropped) return dropped;
        }
        continue;
      }
      auto statement = context.statement(upsert_fingerprint_sql);
      if (!statement) return std::unexpected(std::move(statement.error()));
      sqlite::Statement& st = **statement;
      sqlite::Result<> done = st.bind_text(1, files.paths[i]);
      if (done) done = st.bind_int64(2, print.size);
      if (done) done = st.bind_int64(3, print.modified_ns);
      if (done) done = st.bind_int64(4, print.changed_ns);
      if (done) done = st.bind_int64(5, print.inode);
      if (done) done = st.bind_text(6, row_keys);
      if (done) done = st.run();
      if (!done) return fail(done.error());
    }
    for (const std::string& path : files.gone) {
      if (auto dropped = drop(path); !dropped) return dropped;
    }
  }
  return {};
}

}  // namespace

std::expected<void, AppError> sync_legacy_records(const fs::path& vault_path) {
  if (!is_vault(vault_path)) return std::unexpected(AppError(ErrorKind::NotAVault));
  TW_CHECK(check_database_place(vault_path));

  const fs::path database = canonical_database_path(vault_path);
  // Taken before any file is stat'ed: a file whose times lie well before it cannot change
  // again without its change time moving past what was seen (see `too_recent`).
  const std::int64_t run_start_ns = now_ns();
  Fingerprints stored = stored_fingerprints(database);
  auto listed = list_steps(vault_path, stored);
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::vector<StepFiles>& files = *listed;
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

  auto connection = open_vault_database(vault_path);
  if (!connection) return std::unexpected(std::move(connection.error()));
  if (auto migrated = migrate_canonical_schema(*connection); !migrated) return migrated;

  auto transaction = sqlite::Transaction::begin_immediate(*connection);
  if (!transaction) return fail(transaction.error());
  {
    // Statements are finalised before the commit and before the connection closes.
    SyncContext context{*connection, vault_path};
    if (few) context.look_up_rows_by_key();
    // Under the write lock nobody else can commit: an unchanged counter means nobody did since
    // the read-ahead.
    if (read_ahead && database_change_counter(database) == read_ahead->change_counter) {
      context.adopt(std::move(read_ahead));
    }
    for (const auto& batch : batches) {
      if (auto applied = batch->apply(context); !applied) return applied;
    }
    if (auto written = write_fingerprints(context, files, batches, run_start_ns); !written)
      return written;
  }
  if (auto committed = transaction->commit(); !committed) return fail(committed.error());
  SkippedFiles skipped;
  for (const auto& batch : batches) skipped.merge(batch->skipped_notes);
  report_skipped_files(vault_path, "canonical_sync", skipped);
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
  auto unchanged = context.row_unchanged(stored_sources_sql, source.source_id, values);
  if (!unchanged) return std::unexpected(std::move(unchanged.error()));
  if (!*unchanged) {
    auto statement = context.statement(upsert_source_sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    sqlite::Statement& s = **statement;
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
  auto statement = context.statement(insert_relationship_sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  sqlite::Result<> done = bind_all(**statement, id, from_type, from_id, relationship_type,
                                   to_type, to_id, provenance, now);
  if (done) done = (*statement)->run();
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
  auto found = lookup_lineage(context, legacy_type, legacy_id, canonical_type);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found) return std::move(**found);
  std::string id = new_prefixed_id(id_prefix);
  static const std::string assigned = compact_object({{"idPreserved", false}});
  if (auto inserted =
          insert_migration_lineage(context, legacy_type, legacy_id, canonical_type, id, assigned);
      !inserted) {
    return std::unexpected(std::move(inserted.error()));
  }
  return id;
}

std::expected<void, AppError> insert_migration_lineage(SyncContext& context,
                                                       std::string_view legacy_type,
                                                       std::string_view legacy_id,
                                                       std::string_view canonical_type,
                                                       std::string_view canonical_id,
                                                       std::string_view details_json) {
  // A row already recorded makes the INSERT OR IGNORE below a no-op; skip it.
  auto recorded = context.lineage_recorded(legacy_type, legacy_id, canonical_type);
  if (!recorded) return std::unexpected(std::move(recorded.error()));
  if (*recorded) return {};
  const std::string now = now_text();
  const std::string lineage_id = new_prefixed_id("migration");
  auto lineage = context.statement(insert_lineage_sql);
  if (!lineage) return std::unexpected(std::move(lineage.error()));
  sqlite::Result<> done = bind_all(**lineage, lineage_id, legacy_type, legacy_id, canonical_type,
                                   canonical_id, lineage_migration_name, details_json, now);
  if (done) done = (*lineage)->run();
  if (!done) return fail(done.error());
  if (context.connection().changes() == 0) return {};  // recorded by an earlier run

  const std::string audit_id = new_prefixed_id("audit");
  const std::string details =
      compact_object({{"legacyId", legacy_id}, {"legacyType", legacy_type}});
  auto audit = context.statement(insert_audit_sql);
  if (!audit) return std::unexpected(std::move(audit.error()));
  done = bind_all(**audit, audit_id, canonical_type, canonical_id, details, now);
  if (done) done = (*audit)->run();
  if (!done) return fail(done.error());
  return {};
}

}  // namespace tw::services
