#pragma once
// What every command checks before it touches the vault it names, so that a vault this build
// must not use that way is refused whole, never half-used: one a newer version made (its
// vault.json, its registry, or a write journal it left, of a later format) for any use; for a change, also a
// vault that cannot be written (a read-only drive, share or snapshot) and one on a file system
// that cannot hold a vault. A folder that holds no vault.json is left to the command, which says
// so in its own way.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/app_error.hpp"

namespace tw::services {

enum class VaultUse : unsigned char { read, change };

std::expected<void, AppError> check_vault_use(const std::filesystem::path& vault, VaultUse use);

// True when nothing in the vault can be written: its folder lies on a read-only mount.
bool vault_is_read_only(const std::filesystem::path& vault);

// What a change of a read-only vault answers.
AppError read_only_vault_error();
// Said when a read-only vault is opened.
inline constexpr std::string_view kReadOnlyVaultNotice =
    "This vault is read-only (its drive, share or snapshot cannot be written): Tellwick shows what it holds, "
    "but nothing in it can be changed here.";

// Said besides when a write was cut off in it: its journal cannot be played back there.
inline constexpr std::string_view kReadOnlyCutOffWriteNotice =
    "A change to this vault was cut off before it finished (.tellwick/write-journal), and it cannot be undone "
    "while the vault is read-only: what it touched may show half-changed until the vault is opened where it can "
    "be written.";

}  // namespace tw::services
