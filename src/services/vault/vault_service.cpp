#include "services/vault/vault_service.hpp"

#include <cctype>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <sys/stat.h>

#include "core/white_space.hpp"
#include "core/clock.hpp"
#include "core/ids.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/path_text.hpp"
#include "io_utils/safe_name.hpp"
#include "json/record.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/privacy_scan_migration.hpp"
#include "services/vault/operation_journal.hpp"

namespace tw::services {
namespace fs = std::filesystem;
using records::VaultDocument;
using records::VaultSummary;

namespace {

bool entry_exists(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_regular_file_followed(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

AppError io_from(const std::error_code& ec, std::string_view what, const fs::path& p) {
  return AppError::io(std::string(what) + " " + io::path_to_lossy_string(p) + ": " + ec.message());
}

std::expected<void, AppError> create_folder_tree(const fs::path& folder) {
  for (auto sub : kVaultFolderTree) {
    std::error_code ec;
    const auto path = folder / sub;
    fs::create_directories(path, ec);
    if (ec) return std::unexpected(io_from(ec, "cannot create folder", path));
  }
  return {};
}

bool reserved_device_name(std::string_view name) {
  std::string upper(name);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
      upper[3] <= '9')
    return true;
  return false;
}

}  // namespace

std::string vault_folder_name(std::string_view trimmed_name) {
  std::string folder = io::safe_file_name(trimmed_name);
  if (folder == "source" || reserved_device_name(folder)) folder = "Tellwick Vault";
  return folder;
}

std::expected<std::uint64_t, AppError> count_json_files(const fs::path& folder) {
  std::error_code ec;
  auto status = fs::status(folder, ec);
  if (ec || !fs::exists(status)) return 0;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(io_from(ec, "cannot list", folder));
  std::uint64_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(io_from(ec, "cannot list", folder));
    std::error_code type_ec;
    const auto type = it->symlink_status(type_ec).type();
    if (type_ec) return std::unexpected(io_from(type_ec, "cannot read entry", it->path()));
    if (type != fs::file_type::regular) continue;
    const auto name = it->path().filename().native();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    if (name.compare(dot + 1, std::string::npos, "json") == 0) ++count;
  }
  if (ec) return std::unexpected(io_from(ec, "cannot list", folder));
  return count;
}

std::expected<VaultSummary, AppError> build_vault_summary(const fs::path& folder, const VaultDocument& document) {
  VaultSummary s;
  s.schema_version = document.schema_version;
  s.vault_id = document.vault_id;
  s.name = document.name;
  s.path = io::path_to_lossy_string(folder);
  s.created_at = document.created_at;
  s.updated_at = document.updated_at;
  auto sources = count_json_files(folder / "sources" / "metadata");
  if (!sources) return std::unexpected(std::move(sources.error()));
  auto stories = count_json_files(folder / "stories");
  if (!stories) return std::unexpected(std::move(stories.error()));
  auto pending = privacy::count_pending_review_items(folder);
  if (!pending) return std::unexpected(std::move(pending.error()));
  s.source_count = *sources;
  s.story_count = *stories;
  s.pending_privacy_review_count = *pending;
  s.cloud_identifier_mode = document.privacy.cloud_identifier_mode;
  return s;
}

std::expected<VaultSummary, AppError> create_vault_folder(const fs::path& folder, std::string_view name) {
  const auto document_path = folder / kVaultDocumentName;
  if (entry_exists(document_path)) return std::unexpected(AppError(ErrorKind::VaultAlreadyExists));
  const auto trimmed = trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(AppError(ErrorKind::InvalidVault, "Vault name cannot be empty."));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(io_from(ec, "cannot create folder", folder));
  if (auto tree = create_folder_tree(folder); !tree) return std::unexpected(std::move(tree.error()));

  const std::string now = format_rfc3339(std::chrono::system_clock::now());
  VaultDocument document;
  document.schema_version = 1;
  document.vault_id = "vault_" + new_uuid_v7();
  document.name = std::string(trimmed);
  document.description = "";
  document.created_at = now;
  document.updated_at = now;
  // Linked into place only if no other process made the vault meanwhile, so
  // two creators of one folder never both believe they own it.
  auto created = io::create_json_exclusive(document_path, document);
  if (!created) return std::unexpected(std::move(created.error()));
  if (!*created) return std::unexpected(AppError(ErrorKind::VaultAlreadyExists));

  const auto registry = privacy::new_entity_registry(document.vault_id);
  if (auto written = io::write_json_atomic(folder / kEntityRegistryPath, registry); !written)
    return std::unexpected(std::move(written.error()));

  if (auto store = ensure_canonical_store(folder); !store) return std::unexpected(std::move(store.error()));
  return build_vault_summary(folder, document);
}

std::expected<VaultSummary, AppError> create_vault_in_parent_folder(const fs::path& parent, std::string_view name) {
  const auto trimmed = trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(AppError(ErrorKind::InvalidVault, "Vault name cannot be empty."));
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(io_from(ec, "cannot create folder", parent));
  const std::string folder_name = vault_folder_name(trimmed);
  fs::path candidate = parent / folder_name;
  if (entry_exists(candidate)) {
    bool found = false;
    for (int n = 2; n <= 9999 && !found; ++n) {
      candidate = parent / (folder_name + "-" + std::to_string(n));
      found = !entry_exists(candidate);
    }
    if (!found) candidate = parent / (folder_name + "-" + new_uuid_v7());
  }
  return create_vault_folder(candidate, trimmed);
}

std::expected<VaultSummary, AppError> open_vault(const fs::path& folder) {
  const auto document_path = folder / kVaultDocumentName;
  if (!is_regular_file_followed(document_path)) return std::unexpected(AppError(ErrorKind::NotAVault));
  auto document = io::read_json<VaultDocument>(document_path);
  if (!document) return std::unexpected(std::move(document.error()));
  if (document->schema_version != 1)
    return std::unexpected(AppError(ErrorKind::InvalidVault, "Unsupported vault schema version " +
                                                   std::to_string(document->schema_version) + "."));
  if (!is_regular_file_followed(folder / kEntityRegistryPath))
    return std::unexpected(AppError(ErrorKind::InvalidVault, "The Private Entity Registry is missing."));
  if (auto tree = create_folder_tree(folder); !tree) return std::unexpected(std::move(tree.error()));
  if (auto swept = mark_interrupted_operations(folder); !swept) return std::unexpected(std::move(swept.error()));
  if (auto migrated = privacy::migrate_privacy_scan_v2(folder); !migrated)
    return std::unexpected(std::move(migrated.error()));
  if (auto store = ensure_canonical_store(folder); !store) return std::unexpected(std::move(store.error()));
  return build_vault_summary(folder, *document);
}

std::expected<VaultSummary, AppError> update_cloud_identifier_mode(const fs::path& folder,
                                                                   records::CloudIdentifierMode mode) {
  const auto document_path = folder / kVaultDocumentName;
  auto document = io::read_json<VaultDocument>(document_path);
  if (!document) return std::unexpected(std::move(document.error()));
  document->privacy.cloud_identifier_mode = mode;
  document->updated_at = format_rfc3339(std::chrono::system_clock::now());
  if (auto written = io::write_json_atomic(document_path, *document); !written)
    return std::unexpected(std::move(written.error()));
  return build_vault_summary(folder, *document);
}

}  // namespace tw::services
