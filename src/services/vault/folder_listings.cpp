/*
 * Answers a folder listing from memory while the folder's stamp is unchanged, and otherwise reads
 * the folder and keeps what it read.
 */
#include "services/vault/folder_listings.hpp"

#include <sys/stat.h>

#include <utility>

#include "core/outcome.hpp"

namespace tw::services {

std::expected<std::vector<io::VaultEntry>, AppError> FolderListings::list(const std::filesystem::path& vault,
                                                                          const std::filesystem::path& folder) {
  // A folder that is missing or refused answers as the plain listing does, and is not kept.
  auto relative = io::below_vault(vault, folder);
  if (!relative) return io::list_vault_folder(vault, folder);
  // Read before the stamp and the listing, so a change during either is stamped at this tick or
  // later.
  const std::int64_t began = io::coarse_wall_clock_ns();
  auto dir = io::open_vault_folder(vault, folder, false);
  struct stat st {};
  if (!dir || ::fstat(dir->get(), &st) != 0) return io::list_vault_folder(vault, folder);
  const io::FileStamp stamp = io::file_stamp_of(st);
  if (const auto* entries = kept(*relative, stamp)) return *entries;
  auto entries = TW_TRY(io::list_vault_folder(vault, folder));
  // A change between the stamp and the listing leaves an old stamp beside newer entries, so the
  // next call only lists once more.
  if (io::stamp_before_tick(stamp, began))
    kept_.insert_or_assign(std::move(*relative), Listing{stamp, entries});
  else
    kept_.erase(*relative);
  return entries;
}

// The pointer leads into the map and lasts until that folder is listed anew or forgotten.
const std::vector<io::VaultEntry>* FolderListings::kept(const std::string& relative, const io::FileStamp& now) const {
  const auto found = kept_.find(relative);
  if (found == kept_.end() || found->second.stamp != now) return nullptr;
  return &found->second.entries;
}

void FolderListings::forget(const std::filesystem::path& vault, const std::filesystem::path& folder) {
  if (auto relative = io::below_vault(vault, folder)) kept_.erase(*relative);
}

}  // namespace tw::services
