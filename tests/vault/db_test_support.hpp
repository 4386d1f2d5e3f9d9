/*
 * Opens, runs and reads SQLite databases for tests, turning a failed result into a gtest failure
 * that shows the SQL or the error message. Helpers that return a value use EXPECT and hand back a
 * fallback, so the calling test goes on. Callers keep ownership of the connection they pass in.
 */
#pragma once

// Small readers over a vault database for the database and sync tests.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_error.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::testing {

// The payload code of an error, e.g. "sqlite_error".
inline std::string code_of(const AppError& error) {
  return std::string{error_kind_code(error.kind())};
}

inline sqlite::Connection open_raw(const std::filesystem::path& file) {
  auto connection = sqlite::Connection::open(file.string());
  EXPECT_TRUE(connection.has_value()) << (connection ? "" : connection.error().message);
  return connection ? std::move(*connection) : sqlite::Connection{};
}

// ASSERT leaves only this function; a caller that must stop as well has to check for the failure
// itself.
inline void exec_ok(sqlite::Connection& db, const std::string& sql) {
  auto done = db.exec(sql);
  ASSERT_TRUE(done.has_value()) << sql << ": " << (done ? "" : done.error().message);
}

inline std::int64_t query_int(sqlite::Connection& db, const std::string& sql) {
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement.has_value()) << sql;
  // A statement that did not prepare cannot be stepped, so -1 stands in for the value.
  if (!statement) return -1;
  auto row = statement->step();
  EXPECT_TRUE(row.has_value() && *row) << sql;
  return statement->column_int64(0);
}

// Each row's columns joined by '|', NULL written as "<null>".
inline std::vector<std::string> query_rows(sqlite::Connection& db, const std::string& sql) {
  std::vector<std::string> rows;
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement.has_value()) << sql << ": "
                                     << (statement ? "" : statement.error().message);
  if (!statement) return rows;
  for (;;) {
    auto row = statement->step();
    EXPECT_TRUE(row.has_value()) << sql;
    // Ends on a failed step as well as after the last row; after a failure the rows read so far
    // are returned.
    if (!row || !*row) break;
    std::string line;
    for (int c = 0; c < statement->column_count(); ++c) {
      if (c > 0) line += '|';
      line += statement->column_type(c) == SQLITE_NULL ? std::string{"<null>"}
                                                        : std::string{statement->column_text(c)};
    }
    rows.push_back(line);
  }
  return rows;
}

// Binary mode keeps line endings as stored. A file that cannot be opened yields an empty string,
// without a test failure.
inline std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in{file, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

}  // namespace tw::testing
