#include "services/vault/privacy_files.hpp"

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/vault_file.hpp"

namespace tw::services {

namespace fs = std::filesystem;
namespace r = tw::records;

fs::path registry_path(const fs::path& vault_folder) { return vault_folder / kRegistryRelativePath; }
fs::path review_items_folder(const fs::path& vault_folder) { return vault_folder / kReviewItemsRelativePath; }

r::PrivateEntityRegistry new_entity_registry(std::string_view vault_id) {
  const std::string now = now_rfc3339();
  r::PrivateEntityRegistry registry;
  registry.schema_version = 1;
  registry.registry_id = new_id("registry_");
  registry.vault_id = std::string(vault_id);
  registry.created_at = now;
  registry.updated_at = now;
  registry.revision = 1;
  return registry;
}

std::expected<std::vector<StoredReviewItem>, AppError> load_review_items(const fs::path& vault_folder,
                                                                         bool regular_files_only,
                                                                         SkippedFiles* skipped) {
  std::vector<StoredReviewItem> items;
  const fs::path folder = review_items_folder(vault_folder);
  // No folder, no items; a folder that is a link is refused by name.
  const auto entries = TW_TRY(io::list_vault_folder(vault_folder, folder));
  for (const io::VaultEntry& entry : entries) {
    const fs::path path = folder / entry.name;
    if (path.extension() != ".json" || path.stem().empty()) continue;
    if (regular_files_only && entry.kind == io::EntryKind::folder) continue;
    auto item = io::read_vault_json<r::EntityReviewItem>(vault_folder, path);
    if (!item) {
      if (!skipped) return std::unexpected(std::move(item.error()));
      skipped->add(item.error());
      continue;
    }
    items.push_back({path, std::move(*item)});
  }
  return items;
}

std::expected<std::uint64_t, AppError> count_pending_review_items(const fs::path& vault_folder,
                                                                  SkippedFiles* skipped) {
  auto items = TW_TRY(load_review_items(vault_folder, false, skipped));
  std::uint64_t count = 0;
  for (const auto& stored : items)
    if (stored.item.status == "pending") ++count;
  return count;
}

}  // namespace tw::services
