/*
 * Runs prepared SQLite lookups that yield at most one row, and prepares text for path and LIKE
 * comparisons. Each select function hands its statement, its text parameters and a row reader to
 * one shared helper, which binds, steps once, reads and resets, so the caller can use the same
 * statement again. Readers check the stored type of a column before taking its value, and copy
 * text out before the reset. A missing row is an empty optional, or 0 for the schema version,
 * while a wrong type, range or encoding is an error.
 */
#include "services/vault/row_queries.hpp"

#include "core/outcome.hpp"
#include "io_utils/path_text.hpp"

#include <sqlite3.h>

#include <climits>
#include <initializer_list>
#include <string>

namespace tw::services {

namespace {

// Resets the statement however the query ends.
struct ResetOnExit {
  sqlite::Statement& statement;
  ~ResetOnExit() { statement.reset(); }
};

sqlite::Error column_error(int column, std::string_view what) {
  return sqlite::Error{SQLITE_MISMATCH,
                       "invalid column " + std::to_string(column) + ": " + std::string{what}};
}

// The count is compared first because SQLite treats an unbound parameter as NULL, and a comparison
// with NULL would look like a row that is not there.
std::expected<void, sqlite::Error> bind_texts(sqlite::Statement& statement,
                                              std::initializer_list<std::string_view> values) {
  if (statement.parameter_count() != static_cast<int>(values.size())) {
    return std::unexpected(sqlite::Error{
        SQLITE_RANGE, "expected " + std::to_string(statement.parameter_count()) +
                          " parameters, got " + std::to_string(values.size())});
  }
  // SQLite numbers parameters from 1, but result columns from 0.
  int index = 1;
  for (std::string_view value : values) {
    if (auto bound = statement.bind_text(index++, value); !bound) return bound;
  }
  return {};
}

std::expected<std::string, sqlite::Error> text_column(const sqlite::Statement& statement,
                                                      int column) {
  // SQLite converts between types on request, so without this test a number would pass as text.
  if (statement.column_type(column) != SQLITE_TEXT) {
    return std::unexpected(column_error(column, "expected text"));
  }
  // The view points into memory SQLite owns, valid only until the statement moves on or is reset;
  // hence the copy returned below.
  std::string_view text = statement.column_text(column);
  if (!io::is_valid_utf8(text)) return std::unexpected(column_error(column, "invalid UTF-8"));
  return std::string{text};
}

std::expected<std::uint32_t, sqlite::Error> u32_column(const sqlite::Statement& statement,
                                                       int column) {
  if (statement.column_type(column) != SQLITE_INTEGER) {
    return std::unexpected(column_error(column, "expected integer"));
  }
  const std::int64_t value = statement.column_int64(column);
  // 4294967295 is accepted; -1 and 4294967296 are refused rather than wrapped by the cast.
  if (value < 0 || value > static_cast<std::int64_t>(UINT32_MAX)) {
    return std::unexpected(column_error(column, "integer out of range for u32"));
  }
  return static_cast<std::uint32_t>(value);
}

// Binds, steps once, and reads the row with `read` when there is one.
template <class Row, class Read>
std::expected<std::optional<Row>, sqlite::Error> query_one(
    sqlite::Statement& statement, std::initializer_list<std::string_view> values, Read read) {
  // Declared before binding, so a failed bind, step or read resets the statement too. The result
  // is built before the reset runs and must own its data.
  ResetOnExit reset{statement};
  TW_CHECK(bind_texts(statement, values));
  auto row = TW_TRY(statement.step());
  if (!row) return std::optional<Row>{};
  auto value = TW_TRY(read(statement));
  return std::optional<Row>{std::move(value)};
}

}  // namespace

std::expected<std::optional<StoryRow>, sqlite::Error> select_story_row(
    sqlite::Statement& statement, std::string_view story_id) {
  return query_one<StoryRow>(
      statement, {story_id},
      [](const sqlite::Statement& s) -> std::expected<StoryRow, sqlite::Error> {
        StoryRow row;
        // The order must match the statement's column list: these five texts are columns 0 to 4,
        // and the revision is column 5.
        std::string* texts[] = {&row.story_id, &row.title, &row.summary, &row.lifecycle_status,
                                &row.maturity};
        for (int column = 0; column < 5; ++column) {
          auto text = TW_TRY(text_column(s, column));
          *texts[column] = std::move(text);
        }
        auto revision = TW_TRY(u32_column(s, 5));
        row.revision = revision;
        return row;
      });
}

std::expected<std::optional<StorySeedRow>, sqlite::Error> select_story_seed_row(
    sqlite::Statement& statement, std::string_view seed_id) {
  return query_one<StorySeedRow>(
      statement, {seed_id},
      [](const sqlite::Statement& s) -> std::expected<StorySeedRow, sqlite::Error> {
        StorySeedRow row;
        std::string* texts[] = {&row.seed_id, &row.title, &row.summary, &row.status};
        for (int column = 0; column < 4; ++column) {
          auto text = TW_TRY(text_column(s, column));
          *texts[column] = std::move(text);
        }
        auto revision = TW_TRY(u32_column(s, 4));
        row.revision = revision;
        return row;
      });
}

std::expected<std::optional<std::string>, sqlite::Error> select_lineage_canonical_id(
    sqlite::Statement& statement, std::string_view legacy_type, std::string_view legacy_id,
    std::string_view canonical_type) {
  return query_one<std::string>(statement, {legacy_type, legacy_id, canonical_type},
                                [](const sqlite::Statement& s) { return text_column(s, 0); });
}

std::expected<std::int64_t, sqlite::Error> select_schema_version(sqlite::Statement& statement) {
  auto row = TW_TRY(query_one<std::int64_t>(
      statement, {}, [](const sqlite::Statement& s) -> std::expected<std::int64_t, sqlite::Error> {
        // A NULL, as MAX gives over no rows, is an error here; the 0 below stands only for a
        // missing row.
        if (s.column_type(0) != SQLITE_INTEGER) {
          return std::unexpected(column_error(0, "expected integer"));
        }
        return s.column_int64(0);
      }));
  // An aggregate always yields a row; treat its absence as an empty table.
  return row.value_or(0);
}

std::string forward_slashes(std::string_view text) {
  std::string copy{text};
  for (char& c : copy) {
    if (c == '\\') c = '/';
  }
  return copy;
}

// Builds a LIKE pattern for texts that begin with `prefix` literally: `a_b` becomes `a\_b%`, and
// an empty prefix becomes `%`, which matches any text. SQLite has no default escape character, so
// the query must say ESCAPE '\'.
std::string like_prefix_pattern(std::string_view prefix) {
  std::string pattern;
  pattern.reserve(prefix.size() + 1);
  for (char c : prefix) {
    if (c == '_' || c == '%' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

}  // namespace tw::services
