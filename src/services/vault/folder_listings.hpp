#pragma once
// The listings of the vault's folders that one command took, passed from step to step so that a
// large folder is read once per opening. Each is kept with the folder's stamp as it was listed and
// given again only while the folder still has that stamp (an entry put in place, renamed or
// removed since shows in it) and only when that stamp lies before the tick at which the listing
// began, so a change within the same tick is never hidden. Anything else is listed again.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "io_utils/file_stamp.hpp"
#include "io_utils/vault_file.hpp"

namespace tw::services {

class FolderListings {
 public:
  // The entries of `folder` below `vault`, as `io::list_vault_folder` gives them (a missing
  // folder has none); the kept listing while it still holds.
  std::expected<std::vector<io::VaultEntry>, AppError> list(const std::filesystem::path& vault,
                                                            const std::filesystem::path& folder);
  // The kept listing of the folder `relative` (as `io::below_vault` names it), when the folder's
  // stamp is still `now`; null otherwise.
  const std::vector<io::VaultEntry>* kept(const std::string& relative, const io::FileStamp& now) const;
  // A folder whose entries the caller has just changed is listed again by the next step.
  void forget(const std::filesystem::path& vault, const std::filesystem::path& folder);

 private:
  struct Listing {
    io::FileStamp stamp;
    std::vector<io::VaultEntry> entries;
  };
  std::map<std::string, Listing, std::less<>> kept_;
};

}  // namespace tw::services
