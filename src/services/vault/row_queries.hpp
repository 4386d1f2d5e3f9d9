#pragma once

// Single-row queries of the vault database. The caller owns the connection and prepares the
// statement from the SQL text given here; each query binds by number, reads the first row with
// strict column types (no NULL, no other storage class, valid UTF-8, integers in range) and
// resets the statement on every path. No row is `std::nullopt`; what that means is the caller's.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "services/vault/sqlite_db.hpp"

namespace tw::services {

inline constexpr std::string_view select_story_row_sql =
    "SELECT story_id,title,summary,lifecycle_status,maturity,revision FROM stories WHERE "
    "story_id=?1";
inline constexpr std::string_view select_story_seed_row_sql =
    "SELECT seed_id,title,summary,status,revision FROM story_seeds WHERE seed_id=?1";
inline constexpr std::string_view select_lineage_canonical_id_sql =
    "SELECT canonical_id FROM migration_lineage WHERE legacy_type=?1 AND legacy_id=?2 AND "
    "canonical_type=?3";
inline constexpr std::string_view select_schema_version_sql =
    "SELECT COALESCE(MAX(version),0) FROM schema_migrations";

struct StoryRow {
  std::string story_id;
  std::string title;
  std::string summary;
  std::string lifecycle_status;
  std::string maturity;
  std::uint32_t revision = 0;
};

struct StorySeedRow {
  std::string seed_id;
  std::string title;
  std::string summary;
  std::string status;
  std::uint32_t revision = 0;
};

std::expected<std::optional<StoryRow>, sqlite::Error> select_story_row(
    sqlite::Statement& statement, std::string_view story_id);
std::expected<std::optional<StorySeedRow>, sqlite::Error> select_story_seed_row(
    sqlite::Statement& statement, std::string_view seed_id);
std::expected<std::optional<std::string>, sqlite::Error> select_lineage_canonical_id(
    sqlite::Statement& statement, std::string_view legacy_type, std::string_view legacy_id,
    std::string_view canonical_type);
std::expected<std::int64_t, sqlite::Error> select_schema_version(sqlite::Statement& statement);

// A copy with every backslash replaced by a slash.
std::string forward_slashes(std::string_view text);

// The LIKE pattern for "begins with `prefix`": `_`, `%` and the escape character itself are
// escaped, so use it as "... LIKE ?n ESCAPE '\'".
std::string like_prefix_pattern(std::string_view prefix);

}  // namespace tw::services
