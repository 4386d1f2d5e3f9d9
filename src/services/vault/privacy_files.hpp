#pragma once
// The vault's privacy files as stored: where the registry and the review items lie, the empty
// registry a new vault starts with, the review-item files and the pending count the vault
// summary shows. The privacy services read and change them; creating, opening and summarising a
// vault need them too.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "services/vault/skipped_files.hpp"

namespace tw::services {

inline constexpr std::string_view kRegistryRelativePath = "privacy/entity-registry.json";
inline constexpr std::string_view kReviewItemsRelativePath = "privacy/review-items";

std::filesystem::path registry_path(const std::filesystem::path& vault_folder);
std::filesystem::path review_items_folder(const std::filesystem::path& vault_folder);

// An empty registry for a new vault (revision 1); writes nothing.
records::PrivateEntityRegistry new_entity_registry(std::string_view vault_id);

// The review-item files of the vault: each entry of `privacy/review-items` whose extension is
// exactly "json", in listing order. `regular_files_only` also skips folders. A missing folder
// gives none; a listing failure is io_error. An item that cannot be read (a link or special file
// included) fails the whole read, naming the file, unless `skipped` is given: then it is left
// out and noted there.
struct StoredReviewItem {
  std::filesystem::path path;
  records::EntityReviewItem item;
};
std::expected<std::vector<StoredReviewItem>, AppError> load_review_items(const std::filesystem::path& vault_folder,
                                                                         bool regular_files_only,
                                                                         SkippedFiles* skipped = nullptr);

// The number of review items whose status is exactly "pending" (the vault summary's count).
std::expected<std::uint64_t, AppError> count_pending_review_items(const std::filesystem::path& vault_folder,
                                                                  SkippedFiles* skipped = nullptr);

}  // namespace tw::services
