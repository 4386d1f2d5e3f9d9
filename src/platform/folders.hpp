#pragma once
// Per-user and program folders.

#include <expected>
#include <filesystem>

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

// The folder that holds the running executable.
std::expected<std::filesystem::path, AppError> executable_folder();

}  // namespace tw::platform
