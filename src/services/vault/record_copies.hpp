#pragma once
// Every side record lies under its own name, "<id>.json" in its kind's folder. A sync tool that
// meets two versions of one file keeps the other beside it under a name of its own making
// ("story_X (conflicted copy).json", "story_X.sync-conflict-20261217-120000-ABCDEFG.json",
// "story_X 2.json", "story_X-DESKTOP-1.json"), and a person may keep a copy under any name. Such a
// file is never a record: the readers pass it over and name it where they name files they skip,
// and each opening names every copy it finds once, beside its record or where the record is gone,
// saying when the copy changed after its record was last written.

#include <array>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "core/outcome.hpp"
#include "io_utils/vault_file.hpp"
#include "services/vault/folder_listings.hpp"

namespace tw::services {

// The folders whose files are records named by their ids.
inline constexpr std::array<std::string_view, 6> kRecordFolders{
    "sources/metadata", "roles", "candidates", "stories", "interviews", "privacy/review-items"};

// Nothing when `file` is named after the id of the record it holds; otherwise the note that names
// it as a copy of that record's file.
std::expected<void, AppError> check_own_record_name(const std::filesystem::path& vault,
                                                    const std::filesystem::path& file, std::string_view id);

// A record read from a folder's listing, only when it lies under its own name.
template <class T, class Id>
std::expected<T, AppError> read_listed_record(const std::filesystem::path& vault, const std::filesystem::path& file,
                                              Id T::*id) {
  auto record = TW_TRY(io::read_vault_json<T>(vault, file));
  TW_CHECK(check_own_record_name(vault, file, record.*id));
  return record;
}

// Of a folder's file names, each that names a copy of another one's record (that name's stem,
// then a space, dot, hyphen or parenthesis and more, before ".json"), with the name it copies; where
// no such name is there, one that begins so with a record id copies "<that id>.json".
std::vector<std::pair<std::string, std::string>> record_copy_names(std::span<const std::string> names);

// At opening: one notice for each copy in the record folders, by its vault-relative path; the
// folders are listed through `listings` when given.
std::vector<std::string> record_copy_notices(const std::filesystem::path& vault, FolderListings* listings = nullptr);

}  // namespace tw::services
