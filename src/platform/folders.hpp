#pragma once
// Per-user and program folders.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

namespace tw::platform {

// `$LOCALAPPDATA/Tellwick`, else `$XDG_CONFIG_HOME/Tellwick`, else
// `~/.config/Tellwick`; created (0700 for the product folder) when missing.
// No usable variable: `invalid_path`; a folder that cannot be made: `io_error`.
std::expected<std::filesystem::path, AppError> preferences_folder();

// Where new vaults go by default: the user's documents folder as the desktop names it
// (`XDG_DOCUMENTS_DIR` in `user-dirs.dirs` under `$XDG_CONFIG_HOME`, else `~/.config`; then
// the variable itself), else the home folder. A named folder that does not exist, or a
// relative one, falls back to the home folder. No `HOME`: `invalid_path`.
std::expected<std::filesystem::path, AppError> documents_folder();

// A private folder (0700) or file (0600) of this account that is found wider is narrowed to its
// owner; `what` names it in the sentence kept for Settings ("The settings folder"). A link, or
// an entry of another account, is left alone. Answers whether it was narrowed.
bool narrow_to_owner(const std::filesystem::path& path, unsigned mode, std::string_view what);
// The same for an open file (its descriptor), so the check and the change meet the same file.
bool narrow_to_owner(int fd, const std::filesystem::path& path, unsigned mode, std::string_view what);
// What this process narrowed, one sentence each, for the Settings notice.
std::vector<std::string> narrowed_private_modes();
// The folder that holds the running executable.
std::expected<std::filesystem::path, AppError> executable_folder();

}  // namespace tw::platform
