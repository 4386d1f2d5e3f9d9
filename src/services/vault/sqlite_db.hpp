#pragma once

// A thin RAII layer over sqlite3: a connection, a prepared statement with numbered
// parameters, and a transaction guard. Errors carry SQLite's own message.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tw::sqlite {

struct Error {
  int code = 0;
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1 (?1, ?2 ...). Texts are copied by SQLite.
  Result<> bind_text(int index, std::string_view value);
  Result<> bind_int64(int index, std::int64_t value);
  Result<> bind_null(int index);
  Result<> bind_optional_text(int index, const std::optional<std::string>& value);

  // One step: true when a row is available, false when the statement is done.
  Result<bool> step();
  // Steps until done; for statements that return no rows.
  Result<> run();
  // Resets the statement and clears its bindings; never fails.
  void reset() noexcept;

  int parameter_count() const noexcept;
  int column_count() const noexcept;
  // SQLITE_INTEGER, SQLITE_TEXT, SQLITE_NULL ...
  int column_type(int column) const noexcept;
  std::int64_t column_int64(int column) const noexcept;
  // The bytes of a text column (empty for NULL); valid until the next step or reset.
  std::string_view column_text(int column) const noexcept;

  sqlite3_stmt* handle() const noexcept { return stmt_; }
  explicit operator bool() const noexcept { return stmt_ != nullptr; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db) noexcept : stmt_(stmt), db_(db) {}
  Error error(int rc) const;

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

class Connection {
 public:
  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens (creating when missing) a database file for reading and writing. The name is a
  // plain file path: URI file names are not enabled. `vfs` names a registered VFS (SQLite's
  // default when null).
  static Result<Connection> open(const std::string& file_path, const char* vfs = nullptr);
  // Opens an existing database for reading only; never creates anything.
  static Result<Connection> open_read_only(const std::string& file_path, const char* vfs = nullptr);

  // Runs a script of one or more statements.
  Result<> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  Result<> set_busy_timeout(int milliseconds);

  // The file change counter of the main database (header bytes 24-27), read through SQLite's
  // own file so that no descriptor of ours is ever opened or closed on it (closing one would
  // drop every POSIX lock this process holds on the file). Taken under a shared lock: inside the
  // caller's transaction, or a read transaction of its own. Nothing for an empty or unreadable
  // file, or one in WAL mode, where the counter is not kept up to date.
  std::optional<std::uint32_t> file_change_counter();
  // `PRAGMA data_version`: changes exactly when another connection has committed meanwhile.
  std::optional<std::int64_t> data_version();

  // True while a transaction is open on this connection.
  bool in_transaction() const noexcept;
  // Rows changed by the last statement / since the connection opened.
  std::int64_t changes() const noexcept;
  std::int64_t total_changes() const noexcept;

  // Closes now; errors of the close are ignored. Also done by the destructor.
  void close() noexcept;

  sqlite3* handle() const noexcept { return db_; }
  explicit operator bool() const noexcept { return db_ != nullptr; }

 private:
  explicit Connection(sqlite3* db) noexcept : db_(db) {}
  static Result<Connection> open_with(const std::string& file_path, int flags, const char* vfs);
  Error error(int rc) const;

  sqlite3* db_ = nullptr;
};

// Begins a write transaction and rolls it back on destruction unless committed.
class Transaction {
 public:
  // BEGIN IMMEDIATE: the write lock is taken up front.
  static Result<Transaction> begin_immediate(Connection& connection);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // COMMIT; on failure the transaction is rolled back before the error returns.
  Result<> commit();
  // ROLLBACK when still open; its own failure is ignored.
  void rollback() noexcept;

 private:
  explicit Transaction(Connection& connection) noexcept : connection_(&connection) {}
  Connection* connection_ = nullptr;
};

}  // namespace tw::sqlite
