#pragma once
// Run at every vault opening: takes out of the review queue the pending items that the current
// scanners would not raise, confirming or archiving their entities.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "core/app_error.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services::privacy {

// The number of review items rewritten. Takes the vault write lock.
std::expected<std::uint64_t, AppError> migrate_privacy_scan_v2(const std::filesystem::path& vault_folder);
std::expected<std::uint64_t, AppError> migrate_privacy_scan_v2(const VaultWriteLock& held,
                                                               const std::filesystem::path& vault_folder);

}  // namespace tw::services::privacy
