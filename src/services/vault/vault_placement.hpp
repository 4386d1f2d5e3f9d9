#pragma once
// Whether the file system under a vault folder takes what a vault needs: hard links (the write
// journal keeps old contents as links), renames over an existing file (every atomic write) and
// private file modes. Tested once by vault creation and opening, so a vault is refused up front
// on a drive that would half-work, with one sentence naming its file system.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace tw::services {

// What the probe found the file system to take.
struct PlacementProbe {
  bool hard_links = true;
  bool renames_over_files = true;
  bool file_modes = true;
};

// The name of a file system by its statfs magic ("FAT (vfat)", "exFAT", "NTFS", ...); a
// general name for one we do not know by name.
std::string file_system_name(long magic);
// The one-sentence refusal for a vault on such a file system, or none when it takes all three.
std::optional<std::string> placement_refusal(std::string_view file_system, const PlacementProbe& probe);
// Probes the existing folder with a hidden file made and removed there; `invalid_vault` with the
// refusal when the file system lacks what a vault needs. A folder where even that file cannot be
// made (read-only, no permission) is left to the operations that follow to report.
std::expected<void, AppError> check_vault_placement(const std::filesystem::path& folder);

}  // namespace tw::services
