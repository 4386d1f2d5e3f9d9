#pragma once
// Command functions of the vault, preferences, journal snapshot and external
// link commands. Each takes its arguments already read and answers its result
// or the application error, which the caller turns into the error payload once.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "records/vault/journal.hpp"
#include "records/vault/vault_document.hpp"

namespace tw::commands {

// `url`. Answers nothing on success; a refusal or a launch failure is the plain
// sentence the front end shows (never an error payload).
std::expected<void, std::string> open_external_url(std::string_view url);

// `path`, `name`
std::expected<records::VaultSummary, AppError> create_vault(std::string_view path, std::string_view name);
// `parentPath`, `name`
std::expected<records::VaultSummary, AppError> create_vault_in_parent(std::string_view parent_path,
                                                                       std::string_view name);
// `name`: under the folder of the running executable.
std::expected<records::VaultSummary, AppError> create_default_vault(std::string_view name);
// `path`
std::expected<records::VaultSummary, AppError> open_vault(std::string_view path);
// Asked before every command that names a vault in `vaultPath`: refuses, touching nothing, a
// vault this build must not use for it (services/vault/vault_gate.hpp); `changes` for a command
// that may write the vault.
std::expected<void, AppError> check_vault_use(std::string_view vault_path, bool changes);
// `vaultPath`, `mode`
std::expected<records::VaultSummary, AppError> update_cloud_identifier_mode(std::string_view vault_path,
                                                                             records::CloudIdentifierMode mode);

// Preferences commands: the answers are `null`, an optional string or a string.
std::expected<void, AppError> clear_last_vault();
std::expected<std::optional<std::string>, AppError> get_last_vault_path();
// `vaultPath`
std::expected<void, AppError> remember_last_vault(std::string_view vault_path);
std::expected<std::optional<std::string>, AppError> get_last_import_directory();
// `filePath`: answers the folder stored.
std::expected<std::string, AppError> remember_last_import_file(std::string_view file_path);
std::expected<std::string, AppError> get_default_vault_root();

// `vaultPath`, `limit` (absent or null: 40; clamped to 1..200). Serialise the
// answer with json::write_compact.
std::expected<records::PerformanceSnapshot, AppError> get_performance_snapshot(std::string_view vault_path,
                                                                               std::optional<std::uint64_t> limit);

}  // namespace tw::commands
