/*
 * Supplies the database plumbing for topics, target contexts and inspirations: opening the vault,
 * audit events, timestamps and ids, errors, cached statements and read transactions. The audit
 * functions open no transaction of their own; a caller runs them on the connection of its write
 * scope, so that the event is committed with the change it describes. CachedStatement and
 * ReadScope tie a prepared statement and a read transaction to the lifetime of an object.
 */
#include "services/topics/topic_store.hpp"

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/db_outcome.hpp"

namespace tw::services::topics {

namespace {

// Binds the values by position from ?1, so their count and order must match the placeholders in
// the SQL: six for record_topic_audit, five for the two functions that write the record type as a
// literal.
Outcome<> insert_audit(sqlite::Connection& connection, std::string_view sql,
                       std::initializer_list<std::string_view> values) {
  auto statement = TW_DB(connection.prepare(sql));
  int index = 1;
  for (std::string_view value : values) TW_DB_CHECK(statement.bind_text(index++, value));
  TW_DB_CHECK(statement.run());
  return {};
}

}  // namespace

Outcome<sqlite::Connection> open_topic_db(const std::filesystem::path& vault_path) {
  return open_canonical_connection(vault_path);
}
Outcome<sqlite::Connection> open_target_context_db(const std::filesystem::path& vault_path) {
  return open_canonical_connection(vault_path);
}
Outcome<sqlite::Connection> open_inspiration_db(const std::filesystem::path& vault_path) {
  return open_canonical_connection(vault_path);
}

Outcome<sqlite::Connection> open_checked(const std::filesystem::path& vault_path,
                                         Outcome<sqlite::Connection> (*opener)(const std::filesystem::path&)) {
  TW_CHECK(open_canonical_store(vault_path));
  return opener(vault_path);
}

Outcome<> record_topic_audit(sqlite::Connection& connection, std::string_view event_type,
                             std::string_view record_type, std::string_view record_id,
                             const nlohmann::json& details) {
  const std::string id = new_id("audit_");
  const std::string text = json::write_value_compact(details);
  // Taken anew for the event, so occurred_at can be slightly later than the updated_at the caller
  // stored.
  const std::string at = topic_timestamp();
  return insert_audit(connection,
                      "INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,"
                      "occurred_at) VALUES (?1,?2,?3,?4,'user',?5,?6)",
                      {id, event_type, record_type, record_id, text, at});
}

Outcome<> record_target_context_audit(sqlite::Connection& connection, std::string_view event_type,
                                      std::string_view record_id, const nlohmann::json& details) {
  const std::string id = new_id("audit_");
  const std::string text = json::write_value_compact(details);
  const std::string at = topic_timestamp();
  return insert_audit(connection,
                      "INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,"
                      "occurred_at) VALUES (?1,?2,'target_context',?3,'user',?4,?5)",
                      {id, event_type, record_id, text, at});
}

Outcome<> record_inspiration_audit(sqlite::Connection& connection, std::string_view event_type,
                                   std::string_view record_id, const nlohmann::json& details) {
  const std::string id = new_id("audit_");
  const std::string text = json::write_value_compact(details);
  const std::string at = topic_timestamp();
  return insert_audit(connection,
                      "INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,"
                      "occurred_at) VALUES (?1,?2,'inspiration',?3,'user',?4,?5)",
                      {id, event_type, record_id, text, at});
}

std::string topic_timestamp() { return now_rfc3339(); }
std::string format_relationship_id() { return new_id("relationship_"); }
std::string user_provenance_json() { return R"({"creationActor":"user"})"; }

AppError db_error(const sqlite::Error& error) { return sqlite_failure(error); }
// Also used for missing records and blank input, so callers tell these apart by the text, not by
// the kind.
AppError invalid_record(std::string text) { return AppError(ErrorKind::InvalidVault, std::move(text)); }

// Prepares on the first call and resets on later ones. The statement stays tied to the connection
// of that first call, so later calls must pass the same one, and the returned pointer must not
// outlive this object.
Outcome<sqlite::Statement*> CachedStatement::get(sqlite::Connection& connection) {
  if (!statement_) {
    statement_ = TW_DB(connection.prepare(sql_));
  } else {
    statement_.reset();
  }
  return &statement_;
}

Outcome<std::vector<std::string>> all_ids(sqlite::Connection& connection, std::string_view sql) {
  auto s = TW_DB(connection.prepare(sql));
  std::vector<std::string> ids;
  while (TW_DB(s.step())) ids.push_back(TW_TRY(text_column(s, 0)));
  return ids;
}

// BEGIN DEFERRED takes no lock by itself; in SQLite the snapshot starts with the first SELECT
// after it.
Outcome<ReadScope> ReadScope::begin(sqlite::Connection& connection) {
  TW_DB_CHECK(connection.exec("BEGIN DEFERRED"));
  return ReadScope{connection};
}

// The two tests skip an object without a connection and a transaction that has already ended,
// where ROLLBACK would fail.
ReadScope::~ReadScope() {
  // A read transaction has nothing to keep; its end cannot lose data.
  if (connection_ && connection_->in_transaction()) (void)connection_->exec("ROLLBACK");
}

}  // namespace tw::services::topics
