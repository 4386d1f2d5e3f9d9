#pragma once
// The metadata documents of a vault as the source list and the duplicate check need them,
// without parsing every document on every call. A cache file under `.tellwick/search-cache`
// keeps the summary of each document with the inode, size, modification and change times it
// was read at; every call still lists the folder and checks each file against its entry, so an
// added, changed, removed or damaged document shows at once. A document changed too recently
// for its times to tell a later change apart is read again until it has settled.

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/app_error.hpp"
#include "io_utils/file_stamp.hpp"
#include "records/views/source_views.hpp"

namespace tw::services::import {

struct SourceMetadataSummary {
  records::SourceListItemView view;  // duplicateOfSourceId left empty
  std::string content_hash;          // `contentHash.value`

  bool operator==(const SourceMetadataSummary&) const = default;
};

// `<vault>/.tellwick/search-cache/source-metadata.index`
std::filesystem::path source_metadata_index_path(const std::filesystem::path& vault_path);

// The summaries of every metadata document in folder listing order, with the loader's rules:
// folders and links skipped, only names whose extension is exactly "json", the first document
// that cannot be read or parsed fails the call, a missing folder gives none. The cache file
// is rewritten when it no longer matches; a failure to write it is not an error.
std::expected<std::vector<SourceMetadataSummary>, AppError> load_source_metadata_summaries(
    const std::filesystem::path& vault_path);

// What a lookup saw of the metadata folder itself: its stamp, and whether that stamp is old
// enough that any later change to the folder must show in a new one.
struct SourceFolderMark {
  io::FileStamp stamp;
  bool usable = false;
  // The stat of every name the lookup listed, for a sync of the same command
  // (services/vault/canonical_store.hpp, `KnownSideStats`).
  std::unordered_map<std::string, struct stat> files;
};

// The first summary in listing order whose content hash is `hash`, by the loader's rules (every
// document checked against its cache entry), without copying out the others. `mark`, when
// given, receives the folder's stamp from before the listing.
std::expected<std::optional<SourceMetadataSummary>, AppError> find_source_by_content_hash(
    const std::filesystem::path& vault_path, std::string_view hash, SourceFolderMark* mark = nullptr);

// True when the metadata folder is provably as `mark` saw it: no document added, removed or
// put in place since. Every writer of metadata documents puts a whole new file in place (a
// rename or an exclusive create), so a lookup repeated under the same write lock may stand on
// the earlier one when this holds; false whenever it cannot be told.
std::expected<bool, AppError> source_folder_unchanged(const std::filesystem::path& vault_path,
                                                      const SourceFolderMark& mark);
// The metadata folder's stamp now; nothing when it is not a folder of the vault or cannot be
// stat'ed.
std::expected<std::optional<io::FileStamp>, AppError> source_folder_stamp(const std::filesystem::path& vault_path);
// The stat of the document `name` (a plain file, not followed if a link) and then the folder's
// stamp; nothing when either cannot be had.
std::expected<std::optional<std::pair<io::FileStamp, struct stat>>, AppError> source_folder_left(
    const std::filesystem::path& vault_path, const std::string& name);

// The summary of one document.
SourceMetadataSummary summarize_source_document(const records::SourceDocument& document);

}  // namespace tw::services::import
