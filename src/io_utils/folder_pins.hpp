#pragma once
// Pinned folders for the walks of io_utils/vault_file.hpp, defined in vault_file.cpp.

#include <filesystem>
#include <string_view>

namespace tw::io {

// A thread's pinned folders: while a writer holds a vault, the folders it opened stay the ones it
// works in, whatever is renamed or linked in their place meanwhile. Every walk below the root asks
// `pinned` first for the deepest folder on its way (`relative`, as below_vault gives it) and
// starts there: a new descriptor of that folder, or -1 when none is pinned. It then tells `opened`
// of each folder it opens (or makes) below that one, with the descriptor it goes on with, so a
// folder that was still missing when the writer asked for it is pinned as its first walk finds it.
// The vault write lock sets them while it is held. Answers the pins it replaces.
struct FolderPins {
  int (*pinned)(const std::filesystem::path& root, std::string_view relative) = nullptr;
  void (*opened)(const std::filesystem::path& root, std::string_view relative, int fd) = nullptr;
};
FolderPins pin_folders(FolderPins pins) noexcept;

}  // namespace tw::io
