/*
 * Each reader checks a column's storage class before fetching the value, since SQLite would
 * otherwise convert it silently, so an integer 12 would pass as the text "12".
 */
#include "services/vault/strict_columns.hpp"

#include <sqlite3.h>

#include <climits>

#include "json/utf8.hpp"
#include "core/outcome.hpp"

namespace tw::services {

// `column` counts from 0 as in SQLite, unlike bind parameters: a bad first column reads "invalid
// column 0: ...".
AppError column_error(int column, std::string_view what) {
  return AppError::sqlite(SQLITE_MISMATCH, "invalid column " + std::to_string(column) + ": " + std::string{what});
}

std::expected<std::string_view, AppError> text_column_view(const sqlite::Statement& statement, int column) {
  if (statement.column_type(column) != SQLITE_TEXT) return std::unexpected(column_error(column, "expected text"));
  const std::string_view text = statement.column_text(column);
  if (!json::is_valid_utf8(text)) return std::unexpected(column_error(column, "invalid UTF-8"));
  return text;
}

std::expected<std::string, AppError> text_column(const sqlite::Statement& statement, int column) {
  // Copied while the row is current, so the result outlives the next step or reset.
  return std::string{TW_TRY(text_column_view(statement, column))};
}

std::expected<std::optional<std::string>, AppError> optional_text_column(const sqlite::Statement& statement,
                                                                         int column) {
  // Tested first because `text_column` refuses NULL; an empty text still comes back as a present
  // value.
  if (statement.column_type(column) == SQLITE_NULL) return std::optional<std::string>{};
  auto text = TW_TRY(text_column(statement, column));
  return std::optional<std::string>{std::move(text)};
}

std::expected<std::uint32_t, AppError> u32_column(const sqlite::Statement& statement, int column) {
  if (statement.column_type(column) != SQLITE_INTEGER) return std::unexpected(column_error(column, "expected integer"));
  const std::int64_t value = statement.column_int64(column);
  // Compared in 64 bits before narrowing: the cast alone would turn 4294967296 into 0 and -1 into
  // 4294967295.
  if (value < 0 || value > static_cast<std::int64_t>(UINT32_MAX)) {
    return std::unexpected(column_error(column, "integer out of range for u32"));
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace tw::services
