#pragma once
// Role files `roles/<roleId>.json`, their listing, and the inference of a candidate's role
// from the employment-history heading above its bullet.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "services/vault/skipped_files.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/role/role_record.hpp"
#include "records/views/story_views.hpp"
#include "services/stories/role_heading.hpp"

namespace tw::records {
struct StoryCandidate;
}

namespace tw::services {

std::filesystem::path role_file_path(const std::filesystem::path& vault, std::string_view role_id);

// Every regular `*.json` file of `roles/`, in listing order; a missing folder holds none.
// A role file that does not read (a link or special file included) is left out; with `skipped`
// given it is noted there.
std::expected<std::vector<records::RoleRecord>, AppError> load_roles(const std::filesystem::path& vault,
                                                                     SkippedFiles* skipped = nullptr);

// Refuses (invalid_path) a role whose id is not a plain file name.
std::expected<void, AppError> save_role(const std::filesystem::path& vault, const records::RoleRecord& role);

// Newest start year first, roles without one last; stable otherwise.
std::expected<std::vector<records::RoleListItem>, AppError> list_roles(const std::filesystem::path& vault);

const records::RoleRecord* find_matching_role(const std::vector<records::RoleRecord>& roles,
                                              std::string_view organization_entity_id, std::string_view title,
                                              const std::optional<std::string>& start_date,
                                              const std::optional<std::string>& end_date);

// The heading reader (role_heading.hpp) with the registry's organisations as the known ones.
std::expected<RoleHeading, AppError> read_role_heading(const records::PrivateEntityRegistry& registry,
                                                       std::string_view heading);

// A role the candidate names, else an existing role with the same organisation, title and
// years, else a new role written to disk.
std::expected<records::RoleRecord, AppError> infer_role_from_heading(const std::filesystem::path& vault,
                                                                      const records::StoryCandidate& candidate);

}  // namespace tw::services
