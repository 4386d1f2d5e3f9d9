#include "services/vault/sqlite_db.hpp"

#include "core/crash_point.hpp"
#include "core/outcome.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <utility>

namespace tw::sqlite {

namespace {

Error error_of(sqlite3* db, int rc) {
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return Error{rc, text != nullptr ? std::string{text} : std::string{sqlite3_errstr(rc)}};
}

int length_of(std::string_view text) {
  return text.size() > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(text.size());
}

}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Error Statement::error(int rc) const { return error_of(db_, rc); }

Result<> Statement::bind_text(int index, std::string_view value) {
  const int length = length_of(value);
  if (length < 0) return std::unexpected(Error{SQLITE_TOOBIG, "string or blob too big"});
  // An empty view may have no data pointer; SQLite would then bind NULL.
  const char* data = value.data() != nullptr ? value.data() : "";
  const int rc = sqlite3_bind_text(stmt_, index, data, length, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<> Statement::bind_int64(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<> Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<> Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error(rc));
}

Result<> Statement::run() {
  for (;;) {
    auto row = TW_TRY(step());
    if (!row) return {};
  }
}

void Statement::reset() noexcept {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::parameter_count() const noexcept { return sqlite3_bind_parameter_count(stmt_); }
int Statement::column_count() const noexcept { return sqlite3_column_count(stmt_); }
int Statement::column_type(int column) const noexcept { return sqlite3_column_type(stmt_, column); }
std::int64_t Statement::column_int64(int column) const noexcept {
  return sqlite3_column_int64(stmt_, column);
}
std::string_view Statement::column_text(int column) const noexcept {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

// ---- Connection ----

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() { close(); }

Error Connection::error(int rc) const { return error_of(db_, rc); }

Result<Connection> Connection::open(const std::string& file_path, const char* vfs) {
  return open_with(file_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs);
}

Result<Connection> Connection::open_read_only(const std::string& file_path, const char* vfs) {
  return open_with(file_path, SQLITE_OPEN_READONLY, vfs);
}

Result<Connection> Connection::open_with(const std::string& file_path, int flags, const char* vfs) {
  // This SQLite build may treat names beginning "file:" as URIs whatever the open flags say;
  // an absolute path always begins with "/", so the name is taken as a plain path.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(file_path, ec);
  const std::string name = ec ? file_path : absolute.string();
  if (name.empty() || name.front() != '/') {
    return std::unexpected(Error{SQLITE_CANTOPEN, "unable to open database file"});
  }
  // Only SQLite opens the file: a descriptor of ours closed while a connection of this process
  // holds a lock on it would drop that lock. Looked at by name only.
  struct stat before {};
  const bool created = (flags & SQLITE_OPEN_CREATE) != 0 && ::lstat(name.c_str(), &before) != 0 && errno == ENOENT;
  sqlite3* db = nullptr;
  // A database reached through a link would be another folder's: never followed.
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, vfs);
  if (rc != SQLITE_OK) {
    Error failure = error_of(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(failure));
  }
  sqlite3_extended_result_codes(db, 0);
  Connection connection{db};
  if (created) {
    // Private to its owner whatever the umask; SQLite gives its journal files the database's mode.
    (void)::chmod(name.c_str(), 0600);
  }
  if ((flags & SQLITE_OPEN_READWRITE) != 0) {
    // The pragma reads the schema, so it waits for a writer like any statement (the caller may
    // set another limit afterwards).
    sqlite3_busy_timeout(db, 5000);
    // A commit that has answered survives a power cut: the rollback journal's removal is synced
    // to its folder too, so it cannot come back and roll the commit back.
    if (auto durable = connection.exec("PRAGMA synchronous = EXTRA"); !durable) return std::unexpected(durable.error());
  }
  return connection;
}

Result<> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated text.
  const std::string script{sql};
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    Error failure{rc, message != nullptr ? std::string{message} : error(rc).message};
    sqlite3_free(message);
    return std::unexpected(std::move(failure));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  const int length = length_of(sql);
  if (length < 0) return std::unexpected(Error{SQLITE_TOOBIG, "string or blob too big"});
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v3(db_, sql.data(), length, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(error(rc));
  }
  if (stmt == nullptr) return std::unexpected(Error{SQLITE_MISUSE, "empty statement"});
  return Statement{stmt, db_};
}

Result<> Connection::set_busy_timeout(int milliseconds) {
  const int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

std::optional<std::uint32_t> Connection::file_change_counter() {
  if (db_ == nullptr) return std::nullopt;
  const bool own_transaction = sqlite3_get_autocommit(db_) != 0;
  if (own_transaction) {
    // The shared lock is taken by the first read of the transaction.
    if (!exec("BEGIN") || !exec("SELECT 1 FROM sqlite_master LIMIT 1")) {
      if (sqlite3_get_autocommit(db_) == 0) (void)exec("ROLLBACK");
      return std::nullopt;
    }
  }
  sqlite3_file* file = nullptr;
  unsigned char header[28] = {};
  bool read_whole = sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
                    file != nullptr && file->pMethods != nullptr &&
                    file->pMethods->xRead(file, header, sizeof header, 0) == SQLITE_OK;
  if (own_transaction) (void)exec("COMMIT");
  // Bytes 18 and 19 are 2 in WAL mode.
  if (!read_whole || header[18] != 1 || header[19] != 1) return std::nullopt;
  return (std::uint32_t{header[24]} << 24) | (std::uint32_t{header[25]} << 16) | (std::uint32_t{header[26]} << 8) |
         std::uint32_t{header[27]};
}

std::optional<std::int64_t> Connection::data_version() {
  auto statement = prepare("PRAGMA data_version");
  if (!statement) return std::nullopt;
  auto row = statement->step();
  if (!row || !*row) return std::nullopt;
  return statement->column_int64(0);
}

bool Connection::in_transaction() const noexcept {
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

std::int64_t Connection::changes() const noexcept { return sqlite3_changes64(db_); }
std::int64_t Connection::total_changes() const noexcept { return sqlite3_total_changes64(db_); }

void Connection::close() noexcept {
  if (db_ != nullptr) sqlite3_close_v2(std::exchange(db_, nullptr));
}

// ---- Transaction ----

Result<Transaction> Transaction::begin_immediate(Connection& connection) {
  TW_CHECK(connection.exec("BEGIN IMMEDIATE"));
  return Transaction{connection};
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() { rollback(); }

Result<> Transaction::commit() {
  if (connection_ == nullptr) return std::unexpected(Error{SQLITE_MISUSE, "no transaction"});
  crash_point("commit");
  auto committed = connection_->exec("COMMIT");
  if (!committed) {
    // The journal is gone and the change is in the file: only the sync of its folder failed.
    // Saved, so not answered as a failure (a retry would make the change twice).
    sqlite3* db = connection_->handle();
    if (sqlite3_extended_errcode(db) == SQLITE_IOERR_DIR_FSYNC && sqlite3_get_autocommit(db) != 0) {
      connection_ = nullptr;
      return {};
    }
    rollback();
    return committed;
  }
  connection_ = nullptr;
  return {};
}

void Transaction::rollback() noexcept {
  Connection* connection = std::exchange(connection_, nullptr);
  if (connection != nullptr && connection->in_transaction()) {
    (void)connection->exec("ROLLBACK");
  }
}

}  // namespace tw::sqlite
