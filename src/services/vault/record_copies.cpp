#include "services/vault/record_copies.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include <sys/stat.h>

#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/file_stamp.hpp"
#include "io_utils/path_text.hpp"

namespace tw::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJson = ".json";

bool json_name(std::string_view name) {
  return name.size() > kJson.size() && name.ends_with(kJson) && !name.starts_with('.');
}

std::string shown_path(const fs::path& vault, const fs::path& path) {
  return io::below_vault(vault, path).value_or(io::path_to_lossy_string(path.filename()));
}

// The file's modification time, when it is a regular file below the vault.
std::optional<std::int64_t> modified_ns(const fs::path& vault, const fs::path& path) {
  auto fd = io::open_vault_file(vault, path);
  struct stat st {};
  if (!fd || ::fstat(fd->get(), &st) != 0) return std::nullopt;
  return io::file_stamp_of(st).mtime_ns;
}

// The note for the file `copy` that holds, or is named after, the record of the file `record`.
std::string copy_text(const fs::path& vault, const fs::path& copy, const fs::path& record) {
  const std::string shown_copy = shown_path(vault, copy);
  const std::string shown_record = shown_path(vault, record);
  const auto record_time = modified_ns(vault, record);
  if (!record_time) {
    auto kind = io::vault_entry_kind(vault, record);
    if (kind && *kind == io::EntryKind::missing)
      return shown_copy + ": a copy of " + shown_record +
             ", which is not in the vault, as a sync tool leaves one when two copies of the vault both changed "
             "it; Tellwick does not read it as a record. Rename it to " +
             io::path_to_lossy_string(record.filename()) +
             " to use it as the record, or remove it once nothing in it is needed.";
  }
  std::string text = shown_copy + ": a copy of " + shown_record +
                     " under another name, as a sync tool leaves one when two copies of the vault both changed it; "
                     "Tellwick does not read it as a record. Compare it with " + shown_record +
                     " and remove it once nothing in it is needed.";
  const auto copy_time = modified_ns(vault, copy);
  if (record_time && copy_time && *copy_time > *record_time)
    text += " The copy changed after " + shown_record + " was last written, so it may hold the newer version.";
  return text;
}

// Of a stem that is no record's own name, the record id it begins with (a prefix, an underscore
// and a record's UUID) before a separator; empty when it begins with none.
std::string_view leading_record_id(std::string_view stem) {
  const auto underscore = stem.find('_');
  constexpr std::size_t kUuid = 36;
  if (underscore == std::string_view::npos || underscore == 0 || stem.size() <= underscore + 1 + kUuid) return {};
  for (std::size_t i = 0; i < underscore; ++i)
    if (stem[i] < 'a' || stem[i] > 'z') return {};
  const std::string_view id = stem.substr(0, underscore + 1 + kUuid);
  if (!is_uuid_text(id.substr(underscore + 1))) return {};
  const char c = stem[id.size()];
  return c == ' ' || c == '.' || c == '-' || c == '(' || c == '_' ? id : std::string_view{};
}

}  // namespace

std::expected<void, AppError> check_own_record_name(const fs::path& vault, const fs::path& file, std::string_view id) {
  const std::string own = std::string(id) + std::string(kJson);
  if (file.filename() == own) return {};
  return std::unexpected(AppError::io(copy_text(vault, file, file.parent_path() / own)));
}

std::vector<std::pair<std::string, std::string>> record_copy_names(std::span<const std::string> names) {
  std::unordered_set<std::string_view> stems;
  for (const std::string& name : names)
    if (json_name(name)) stems.insert(std::string_view(name).substr(0, name.size() - kJson.size()));
  std::vector<std::pair<std::string, std::string>> copies;
  for (const std::string& name : names) {
    if (!json_name(name)) continue;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - kJson.size());
    // The longest stem of another file that this one begins with, then a separator.
    bool found_record = false;
    for (std::size_t at = stem.size(); at-- > 1;) {
      const char c = stem[at];
      if (c != ' ' && c != '.' && c != '-' && c != '(') continue;
      if (const auto found = stems.find(stem.substr(0, at)); found != stems.end()) {
        copies.emplace_back(name, std::string(*found) + std::string(kJson));
        found_record = true;
        break;
      }
    }
    // Else a copy whose record is gone (removed on one machine, kept by the sync tool) is known by
    // the record id its name begins with.
    if (const std::string_view id = leading_record_id(stem); !found_record && !id.empty())
      copies.emplace_back(name, std::string(id) + std::string(kJson));
  }
  return copies;
}

std::vector<std::string> record_copy_notices(const fs::path& vault, FolderListings* listings) {
  std::vector<std::string> notices;
  for (std::string_view sub : kRecordFolders) {
    const fs::path folder = vault / sub;
    auto entries = listings ? listings->list(vault, folder) : io::list_vault_folder(vault, folder);
    if (!entries) continue;
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (const io::VaultEntry& entry : *entries)
      if (entry.kind != io::EntryKind::folder) names.push_back(entry.name);
    for (const auto& [copy, record] : record_copy_names(names))
      notices.push_back(copy_text(vault, folder / copy, folder / record));
  }
  return notices;
}

}  // namespace tw::services
