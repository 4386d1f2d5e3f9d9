#pragma once
// The metadata documents of a vault as the source list and the duplicate check need them,
// without parsing every document on every call. A cache file under `.tellwick/search-cache`
// keeps the summary of each document with the inode, size, modification and change times it
// was read at; every call still lists the folder and checks each file against its entry, so an
// added, changed, removed or damaged document shows at once. A document changed too recently
// for its times to tell a later change apart is read again until it has settled.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_error.hpp"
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

// The summary of one document.
SourceMetadataSummary summarize_source_document(const records::SourceDocument& document);

}  // namespace tw::services::import
