#pragma once
// The privacy review queue and the user's resolution of one review item.

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/app_error.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "records/privacy/review_resolution.hpp"
#include "records/privacy/review_view.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services::privacy {

// The queue, newest first (stable for equal times). Reads only.
std::expected<std::vector<records::EntityReviewView>, AppError> list_entity_reviews(
    const std::filesystem::path& vault_folder, bool pending_only);

// The first provisional entity holding an occurrence at the item's record id and locator.
std::optional<std::size_t> find_provisional_entity(const records::PrivateEntityRegistry& registry,
                                                   const records::EntityReviewItem& item);

// Applies the user's decision under the vault's write lock: registry first, then the item,
// then the source's privacy state, each kept in the lock's journal first, so a kill part-way
// leaves the item pending and nothing applied; answers the vault's pending count afterwards.
std::expected<records::ReviewResolutionResult, AppError> resolve_entity_review(
    const std::filesystem::path& vault_folder, const records::ResolveEntityReviewRequest& request);

// Marks the source of a "source" item scanned complete once none of its listed review items is
// pending. Caller holds the write lock.
std::expected<void, AppError> refresh_source_privacy_scan(const VaultWriteLock& held,
                                                          const std::filesystem::path& vault_folder,
                                                          const records::EntityReviewItem& item);

}  // namespace tw::services::privacy
