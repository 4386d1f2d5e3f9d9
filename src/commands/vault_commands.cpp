/*
 * Thin command layer that turns text arguments into the types the vault services take and hands
 * back their answers unchanged. Vault and file paths arrive as string views and become fs::path at
 * the call, which neither checks nor touches the disk. Opening a vault also supplies the list of
 * record upgrades, creating a default vault first looks up a root folder, and opening a link goes
 * through an approval test before the browser. No state is kept between calls here.
 */
#include "commands/vault_commands.hpp"

#include <filesystem>

#include "core/outcome.hpp"
#include "platform/url_opener.hpp"
#include "services/privacy/privacy_scan_migration.hpp"
#include "services/vault/performance_snapshot.hpp"
#include "services/vault/preferences.hpp"
#include "services/vault/vault_gate.hpp"
#include "services/vault/vault_service.hpp"

namespace tw::commands {
namespace fs = std::filesystem;

std::expected<void, std::string> open_external_url(std::string_view url) {
  // The approval test comes before the launch, so a refused url never reaches the system browser.
  // The refusal is a fixed sentence that does not repeat the url.
  if (!platform::is_approved_external_url(url)) return std::unexpected(std::string(platform::kUnapprovedLinkText));
  return platform::open_url_in_system_browser(url);
}

std::expected<records::VaultSummary, AppError> create_vault(std::string_view path, std::string_view name) {
  return services::create_vault_folder(fs::path(path), name);
}

std::expected<records::VaultSummary, AppError> create_vault_in_parent(std::string_view parent_path,
                                                                       std::string_view name) {
  return services::create_vault_in_parent_folder(fs::path(parent_path), name);
}

std::expected<records::VaultSummary, AppError> create_default_vault(std::string_view name) {
  // Without a root there is no parent folder to create in, so a failed lookup ends the command
  // with that error. With one, the rest is the same service call as create_vault_in_parent.
  auto root = TW_TRY(services::default_vault_root());
  return services::create_vault_in_parent_folder(root, name);
}

std::expected<records::VaultSummary, AppError> open_vault(std::string_view path) {
  // The side-record upgrades every opening runs; today the privacy scan's.
  static constexpr services::StoredRecordUpgrade kUpgrades[] = {
      [](const fs::path& vault) -> std::expected<void, AppError> {
        // Adapts the migration to the table's signature: a failure is passed on, and success
        // becomes the empty result below. A further upgrade needs its own entry in this array.
        TW_CHECK(services::privacy::migrate_privacy_scan_v2(vault));
        return {};
      },
  };
  return services::open_vault(fs::path(path), kUpgrades);
}

std::expected<void, AppError> check_vault_use(std::string_view vault_path, bool changes) {
  // The flag becomes a named use: true asks for change, false for read. Passing false for a
  // command that writes would ask the gate the wrong question.
  return services::check_vault_use(fs::path(vault_path), changes ? services::VaultUse::change : services::VaultUse::read);
}

std::expected<records::VaultSummary, AppError> update_cloud_identifier_mode(std::string_view vault_path,
                                                                             records::CloudIdentifierMode mode) {
  return services::update_cloud_identifier_mode(fs::path(vault_path), mode);
}

std::expected<void, AppError> clear_last_vault() { return services::clear_last_vault(); }

std::expected<std::optional<std::string>, AppError> get_last_vault_path() { return services::get_last_vault_path(); }

std::expected<void, AppError> remember_last_vault(std::string_view vault_path) {
  return services::remember_last_vault(fs::path(vault_path));
}

std::expected<std::optional<std::string>, AppError> get_last_import_directory() {
  return services::get_last_import_directory();
}

std::expected<std::string, AppError> remember_last_import_file(std::string_view file_path) {
  return services::remember_last_import_file(fs::path(file_path));
}

std::expected<std::string, AppError> get_default_vault_root() { return services::get_default_vault_root(); }

std::expected<records::PerformanceSnapshot, AppError> get_performance_snapshot(std::string_view vault_path,
                                                                               std::optional<std::uint64_t> limit) {
  // An absent limit travels on as an empty optional; neither the default nor the clamping is
  // applied at this level.
  return services::get_performance_snapshot(fs::path(vault_path), limit);
}

}  // namespace tw::commands
