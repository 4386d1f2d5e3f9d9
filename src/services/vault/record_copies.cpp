#include "services/vault/record_copies.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/outcome.hpp"
#include "io_utils/path_text.hpp"

namespace tw::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJson = ".json";

bool json_name(std::string_view name) {
  return name.size() > kJson.size() && name.ends_with(kJson) && !name.starts_with('.');
}

std::string copy_text(std::string_view copy, std::string_view record) {
  return std::string(copy) + ": a copy of " + std::string(record) +
         " under another name, as a sync tool leaves one when two copies of the vault both changed it; "
         "Tellwick does not read it as a record. Compare it with " + std::string(record) +
         " and remove it once nothing in it is needed.";
}

std::string shown_path(const fs::path& vault, const fs::path& path) {
  return io::below_vault(vault, path).value_or(io::path_to_lossy_string(path.filename()));
}

}  // namespace

std::expected<void, AppError> check_own_record_name(const fs::path& vault, const fs::path& file, std::string_view id) {
  const std::string own = std::string(id) + std::string(kJson);
  if (file.filename() == own) return {};
  return std::unexpected(AppError::io(copy_text(shown_path(vault, file), shown_path(vault, file.parent_path() / own))));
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
    for (std::size_t at = stem.size(); at-- > 1;) {
      const char c = stem[at];
      if (c != ' ' && c != '.' && c != '-' && c != '(') continue;
      if (const auto found = stems.find(stem.substr(0, at)); found != stems.end()) {
        copies.emplace_back(name, std::string(*found) + std::string(kJson));
        break;
      }
    }
  }
  return copies;
}

std::vector<std::string> record_copy_notices(const fs::path& vault) {
  std::vector<std::string> notices;
  for (std::string_view sub : kRecordFolders) {
    const fs::path folder = vault / sub;
    auto entries = io::list_vault_folder(vault, folder);
    if (!entries) continue;
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (const io::VaultEntry& entry : *entries)
      if (entry.kind != io::EntryKind::folder) names.push_back(entry.name);
    for (const auto& [copy, record] : record_copy_names(names))
      notices.push_back(copy_text(shown_path(vault, folder / copy), shown_path(vault, folder / record)));
  }
  return notices;
}

}  // namespace tw::services
