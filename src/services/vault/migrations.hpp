#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tw::services {

// One numbered step of the vault database schema: a script of several statements, applied in
// one transaction together with its `schema_migrations` row.
struct MigrationStep {
  std::int64_t version;
  std::string_view name;
  std::string_view script;
  // "INSERT INTO schema_migrations(version,name,applied_at) VALUES (<n>,'<name>',?1)"
  std::string_view record_sql;
};

// Steps 1 to 9, in ascending order.
std::span<const MigrationStep> migration_steps();

// Created before anything else, outside any transaction.
inline constexpr std::string_view create_schema_migrations_sql =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    "version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL)";

// Builds before the sync kept its fingerprints in a cache file recorded a tenth step of their
// own; a database with that step and nothing newer is brought back to version 9 (its table
// dropped, its row removed) in one write transaction. Any other version above 9 is a newer
// program's and is refused.
inline constexpr std::int64_t former_fingerprint_step_version = 10;
inline constexpr std::string_view select_former_fingerprint_step_sql =
    "SELECT COUNT(*) FROM schema_migrations WHERE version=10 AND name='side_file_fingerprints_v10'";
inline constexpr std::string_view retire_former_fingerprint_step_sql =
    "DROP TABLE IF EXISTS side_file_fingerprints;"
    "DELETE FROM schema_migrations WHERE version=10 AND name='side_file_fingerprints_v10';";

}  // namespace tw::services
