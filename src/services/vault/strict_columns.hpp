#pragma once
// Strict column readers over the vault database for the services that read their rows by
// hand: a NULL or another storage class where text is expected, malformed UTF-8, or an integer
// outside 0..2^32-1 is `sqlite_error` ("invalid column N: ...").

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services {

// The `sqlite_error` for column `column`, saying what was wrong with it.
AppError column_error(int column, std::string_view what);

std::expected<std::string, AppError> text_column(const sqlite::Statement& statement, int column);
// The same check without the copy: the view lasts until the statement steps again.
std::expected<std::string_view, AppError> text_column_view(const sqlite::Statement& statement, int column);
// NULL is none; anything else is read as `text_column` reads it.
std::expected<std::optional<std::string>, AppError> optional_text_column(const sqlite::Statement& statement,
                                                                         int column);
std::expected<std::uint32_t, AppError> u32_column(const sqlite::Statement& statement, int column);

}  // namespace tw::services
