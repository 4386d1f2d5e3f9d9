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

// Steps 1 to 10, in ascending order.
std::span<const MigrationStep> migration_steps();

// Created before anything else, outside any transaction.
inline constexpr std::string_view create_schema_migrations_sql =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    "version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL)";

}  // namespace tw::services
