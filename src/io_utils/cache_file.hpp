#pragma once
// Cache files of our own under `.tellwick/` (the source index, the sync's fingerprints): what
// they hold can always be rebuilt from the vault, so reading one that is missing or unreadable
// gives nothing, and a write that fails is not an error.

#include <filesystem>
#include <string>
#include <string_view>

namespace tw::io {

// The whole file; empty when it is missing, not a regular file, reached through a link or
// unreadable.
std::string read_cache_file(const std::filesystem::path& path);

// Replaces the file whole: written beside it under a hidden temporary name and renamed over it,
// without waiting for the disk (a file torn by a crash fails its reader's checks and is
// rebuilt). Creates the parent folders. False, with no temporary left, when anything fails.
bool write_cache_file(const std::filesystem::path& path, std::string_view bytes);

// The same for a cache file below a vault root: every folder from the root down is opened
// without following a link (see vault_file.hpp), so a link on the way reads as no cache and is
// never written through.
std::string read_cache_file(const std::filesystem::path& root, const std::filesystem::path& path);
bool write_cache_file(const std::filesystem::path& root, const std::filesystem::path& path, std::string_view bytes);

}  // namespace tw::io
