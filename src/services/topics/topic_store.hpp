#pragma once
// How the topic, target-context and inspiration services reach the vault database and write
// their audit rows, and the column readers they share.
//
// Every command runs `open_canonical_store` first, then opens its own connection here. A
// command that writes does it inside one `BEGIN IMMEDIATE` transaction (`WriteScope`), so its
// record, links and audit rows commit together, and its checks are repeated under the lock.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "services/vault/sqlite_db.hpp"
#include "services/vault/strict_columns.hpp"
#include "services/vault/write_scope.hpp"

namespace tw::services::topics {

template <class T = void>
using Outcome = std::expected<T, AppError>;

// Each opens `data/tellwick.sqlite` of the vault as a plain path (no URI names), foreign keys
// on, busy timeout 5000 ms. No vault check, no migration.
Outcome<sqlite::Connection> open_topic_db(const std::filesystem::path& vault_path);
Outcome<sqlite::Connection> open_target_context_db(const std::filesystem::path& vault_path);
Outcome<sqlite::Connection> open_inspiration_db(const std::filesystem::path& vault_path);

// The store check, then the service connection.
Outcome<sqlite::Connection> open_checked(const std::filesystem::path& vault_path,
                                         Outcome<sqlite::Connection> (*opener)(const std::filesystem::path&));

// Audit rows, actor "user"; `details` written compactly with byte-sorted keys.
Outcome<> record_topic_audit(sqlite::Connection& connection, std::string_view event_type,
                             std::string_view record_type, std::string_view record_id,
                             const nlohmann::json& details);
Outcome<> record_target_context_audit(sqlite::Connection& connection, std::string_view event_type,
                                      std::string_view record_id, const nlohmann::json& details);
Outcome<> record_inspiration_audit(sqlite::Connection& connection, std::string_view event_type,
                                   std::string_view record_id, const nlohmann::json& details);

// The command's timestamp: RFC 3339 UTC, "+00:00", fraction only when not zero.
std::string topic_timestamp();
// "relationship_" + a new UUID v7.
std::string format_relationship_id();
// {"creationActor":"user"}
std::string user_provenance_json();

AppError db_error(const sqlite::Error& error);
AppError invalid_record(std::string text);

// Strict column readers: a NULL or another storage class where text is expected, malformed
// UTF-8, or a revision outside 0..2^32-1 is `sqlite_error`.
using ::tw::services::optional_text_column;
using ::tw::services::text_column;
using ::tw::services::u32_column;

// A statement prepared once per command and reset before each use.
class CachedStatement {
 public:
  explicit CachedStatement(std::string_view sql) : sql_(sql) {}
  Outcome<sqlite::Statement*> get(sqlite::Connection& connection);

 private:
  std::string_view sql_;
  sqlite::Statement statement_;
};

using ::tw::services::step_first;

// The first column of every row of a query that takes no parameters, read as strict text.
Outcome<std::vector<std::string>> all_ids(sqlite::Connection& connection, std::string_view sql);

using ::tw::services::WriteScope;

// One read transaction across the statements of a read command: one consistent state, and
// SQLite takes its shared lock once instead of once per statement.
class ReadScope {
 public:
  static Outcome<ReadScope> begin(sqlite::Connection& connection);
  ReadScope(ReadScope&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  ReadScope& operator=(ReadScope&&) = delete;
  ~ReadScope();

 private:
  explicit ReadScope(sqlite::Connection& connection) : connection_(&connection) {}
  sqlite::Connection* connection_ = nullptr;
};

}  // namespace tw::services::topics
