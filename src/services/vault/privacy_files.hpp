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
#include "io_utils/file_stamp.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "services/vault/skipped_files.hpp"

namespace tw::records {

// The registry's names view: every entity with its names, token, sensitivity and status, the
// counters, redirects and ignored terms, but the occurrences only of provisional entities (the
// review queue asks which of them holds an item's place). What redaction, the transform, the
// review queue and the lookups of names read. A type of its own, so it is never saved in place
// of the whole registry; never stored as it is (its cache holds the registry form).
struct PrivateEntityRegistryNames : PrivateEntityRegistry {};

}  // namespace tw::records

namespace tw::services {

inline constexpr std::string_view kRegistryRelativePath = "privacy/entity-registry.json";
inline constexpr std::string_view kReviewItemsRelativePath = "privacy/review-items";

std::filesystem::path registry_path(const std::filesystem::path& vault_folder);
std::filesystem::path review_items_folder(const std::filesystem::path& vault_folder);

// An empty registry for a new vault (revision 1); writes nothing.
records::PrivateEntityRegistry new_entity_registry(std::string_view vault_id);

// The whole registry. io_error when the file cannot be read (a link or special file included),
// json_error when it is not a registry, both naming the file; invalid_vault when its `vaultId`
// is not that of a readable vault.json.
std::expected<records::PrivateEntityRegistry, AppError> read_entity_registry(const std::filesystem::path& vault_folder);

// invalid_vault when `registry_vault_id` is not the `vaultId` of a readable vault.json (the last
// check of the whole read, for readers of the registry's bytes of their own).
std::expected<void, AppError> check_registry_owner(const std::filesystem::path& vault_folder,
                                                   const std::string& registry_vault_id);

// invalid_vault when the registry is of a newer format than this build writes, judged from its
// first member, where the record writer puts its format; the rest (hundreds of megabytes, it may
// be) is not read. Nothing when it is not there or does not begin so: its readers judge it whole.
std::expected<void, AppError> check_registry_format(const std::filesystem::path& vault_folder);

// The names view (records/privacy/entity_registry.hpp), with the errors of the whole read.
// Read from `.tellwick/search-cache/registry-names.cache` while that holds the registry's
// present stamp; otherwise the registry is read whole and, once its stamp has settled, the
// cache is written again. Costs what the names are, however many occurrences the registry
// holds.
std::expected<records::PrivateEntityRegistryNames, AppError> load_registry_names(
    const std::filesystem::path& vault_folder);

// The names view of a registry in memory.
records::PrivateEntityRegistryNames registry_names_of(const records::PrivateEntityRegistry& registry);

// Called by the registry's writer right after it put `registry` in place (under the vault's
// write lock): the cache then describes the file just written. A cache that cannot be written
// is no error; the next read finds it stale and reads the registry whole.
void write_registry_names_cache(const std::filesystem::path& vault_folder,
                                const records::PrivateEntityRegistry& registry);
std::filesystem::path registry_names_cache_path(const std::filesystem::path& vault_folder);

// True when the names cache says the registry whose stamp is `stamp` was put in place by this
// program's writer (`write_registry_names_cache` after a write), so its bytes are that writer's
// layout exactly; false when the cache is missing, stale, damaged, or was made from a read.
bool registry_written_here(const std::filesystem::path& vault_folder, const io::FileStamp& stamp);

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
