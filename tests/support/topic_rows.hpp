/*
 * Seeds a vault database with rows through raw SQL and reads single values back for assertions.
 * The constructor opens the store before the plain connection, so the inserts find the tables in
 * place. The row helpers hand their values to one shared binder and write the other columns as
 * literals in the SQL. A failed insert is a fatal gtest failure, while the read helpers return
 * marker values, so a failed query shows up in the caller's own comparison.
 */
#pragma once
// Rows that other subsystems write (sources, stories, proof points, capture-made topics, target
// contexts and inspirations), inserted straight into a vault database with the schema's
// columns, for the tests of the topic services. Header-only: it needs the service library.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/vault/canonical_store.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::testing {

// Only `id` has no ready-made value, so a test sets just the fields it cares about. Rows left at
// the defaults share one stored path and file name.
struct SourceRow {
  std::string id;
  std::string source_type = "other";
  std::string display_name = "A source";
  std::string source_origin = "captured_text";
  std::optional<std::string> captured_text;
  std::string extraction_json = "{}";
  std::string provenance_json = "{}";
  std::string stored_path = "sources/other/a.txt";
  std::string original_file_name = "a.txt";
};

class TopicRows {
 public:
  // Migrates the vault, then keeps a connection open for inserts.
  explicit TopicRows(const std::filesystem::path& vault) {
    // The opened store is dropped when the constructor ends; the tests rely on what opening it did
    // to the database.
    auto opened = services::open_canonical_store(vault);
    EXPECT_TRUE(opened.has_value());
    auto db = services::open_canonical_connection(vault);
    EXPECT_TRUE(db.has_value());
    // EXPECT does not leave the constructor, and ASSERT cannot be used in one because it returns.
    // After a failure db_ therefore stays default-constructed.
    if (db) db_ = std::move(*db);
  }

  // Statements run here share the connection with the row helpers, so a transaction begun through
  // it also covers their inserts.
  sqlite::Connection& db() { return db_; }

  void exec(std::string_view sql) {
    auto done = db_.exec(sql);
    // ASSERT returns from this helper only; the calling test goes on unless it checks for fatal
    // failures itself.
    ASSERT_TRUE(done.has_value()) << done.error().message << " in " << sql;
  }

  // Binds every value as text, NULL for none.
  void run(std::string_view sql, std::initializer_list<std::optional<std::string>> values) {
    auto s = db_.prepare(sql);
    ASSERT_TRUE(s.has_value()) << s.error().message;
    // SQLite numbers parameters from 1, so the first value in the list fills ?1.
    int i = 1;
    for (const auto& v : values) {
      if (v) {
        // The strings stay in the caller's braced list until run() returns, so they outlast the
        // step below.
        ASSERT_TRUE(s->bind_text(i, *v).has_value());
      } else {
        ASSERT_TRUE(s->bind_null(i).has_value());
      }
      ++i;
    }
    auto ran = s->run();
    ASSERT_TRUE(ran.has_value()) << ran.error().message;
  }

  // Gives the first column of the first row. A statement that does not prepare returns its message
  // in angle brackets; a failed step and an empty result both return "<no row>".
  std::string text(std::string_view sql) {
    auto s = db_.prepare(sql);
    if (!s) return "<" + s.error().message + ">";
    auto row = s->step();
    if (!row || !*row) return "<no row>";
    return std::string{s->column_text(0)};
  }
  // -1 stands for an error or no row, so it is ambiguous for a query that can itself yield -1.
  std::int64_t number(std::string_view sql) {
    auto s = db_.prepare(sql);
    if (!s) return -1;
    auto row = s->step();
    if (!row || !*row) return -1;
    return s->column_int64(0);
  }

  // The values follow the ?N numbers, not the field order of SourceRow: stored_path comes fourth
  // and source_origin eighth. Each row gets the same content hash and times, so neither can tell
  // sources apart.
  void source(const SourceRow& row) {
    run("INSERT INTO sources(source_id,source_type,display_name,stored_path,original_file_name,media_type,"
        "byte_size,content_hash,lifecycle_status,imported_at,updated_at,extraction_json,privacy_json,"
        "provenance_json,tags_json,revision,source_origin,captured_text) VALUES "
        "(?1,?2,?3,?4,?5,NULL,0,'h','ready','2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00',?6,'{}',?7,"
        "'[]',1,?8,?9)",
        {row.id, row.source_type, row.display_name, row.stored_path, row.original_file_name, row.extraction_json,
         row.provenance_json, row.source_origin, row.captured_text});
  }

  // The summary is derived: the title "Launch" stores "Launch summary". ?6 fills both time
  // columns, so a story looks never updated since its creation.
  void story(std::string_view id, std::string_view title, std::string_view lifecycle, std::string_view maturity,
             std::string_view updated_at = "2026-01-01T00:00:00+00:00") {
    run("INSERT INTO stories(story_id,title,summary,lifecycle_status,maturity,story_type,content_json,"
        "disclosure_json,privacy_json,tags_json,provenance_json,created_at,updated_at,revision) VALUES "
        "(?1,?2,?3,?4,?5,'impact','{}','{}','{}','[]','{}',?6,?6,1)",
        {std::string{id}, std::string{title}, std::string{title} + " summary", std::string{lifecycle},
         std::string{maturity}, std::string{updated_at}});
  }

  // The times are fixed, so sorting by them cannot separate two proof points.
  void proof_point(std::string_view id, std::string_view statement, std::string_view status = "active") {
    run("INSERT INTO proof_points(proof_id,statement,status,provenance_json,created_at,updated_at,revision) "
        "VALUES (?1,?2,?3,'{}','2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00',1)",
        {std::string{id}, std::string{statement}, std::string{status}});
  }

  // Capture classification's rows: the migration-1 columns only.
  void capture_topic(std::string_view id, std::string_view title, std::string_view created_at) {
    run("INSERT INTO topic_candidates(topic_id,title,summary,status,provenance_json,created_at,updated_at,revision) "
        "VALUES (?1,?2,'','captured','{\"creationActor\":\"capture\"}',?3,?3,1)",
        {std::string{id}, std::string{title}, std::string{created_at}});
  }
  // A source_id of none is stored as NULL, giving a context tied to no source.
  void capture_target_context(std::string_view id, std::optional<std::string> source_id, std::string_view title,
                              std::string_view created_at) {
    run("INSERT INTO target_contexts(target_id,source_id,context_type,title,notes,status,provenance_json,created_at,"
        "updated_at,revision) VALUES (?1,?2,'captured_context',?3,'','active','{}',?4,?4,1)",
        {std::string{id}, source_id, std::string{title}, std::string{created_at}});
  }
  void capture_inspiration(std::string_view id, std::optional<std::string> source_id, std::string_view title,
                           std::string_view created_at) {
    run("INSERT INTO inspirations(inspiration_id,source_id,title,notes,status,provenance_json,created_at,updated_at,"
        "revision) VALUES (?1,?2,?3,'','saved','{}',?4,?4,1)",
        {std::string{id}, source_id, std::string{title}, std::string{created_at}});
  }

  // COUNT(*) yields a row even when nothing matches, so only the step's error is checked: 0 means
  // no such event, -1 a failed query.
  std::int64_t audit_count(std::string_view event_type) {
    auto s = db_.prepare("SELECT COUNT(*) FROM audit_events WHERE event_type=?1");
    if (!s || !s->bind_text(1, event_type) || !s->step()) return -1;
    return s->column_int64(0);
  }
  std::string last_details(std::string_view event_type) {
    auto s = db_.prepare("SELECT details_json FROM audit_events WHERE event_type=?1 ORDER BY rowid DESC LIMIT 1");
    if (!s || !s->bind_text(1, event_type)) return "<error>";
    auto row = s->step();
    if (!row || !*row) return "<none>";
    return std::string{s->column_text(0)};
  }

 private:
  sqlite::Connection db_;
};

}  // namespace tw::testing
