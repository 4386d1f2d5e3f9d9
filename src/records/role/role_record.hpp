/*
 * Describes a role as stored in its own JSON file, along with the table that reads and writes it.
 * The role refers to its organization, clients, projects, sources and stories by id, so loading
 * one does not load the others. Members missing from the table are not tied to a key, so a new
 * member needs an entry there too. The reader and writer are instantiated in role_json.cpp.
 */
#pragma once

// A role file `roles/<roleId>.json`: one position in the user's work history.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"

namespace tw::records {

struct RoleRecord {
  std::uint32_t schema_version = 1;
  std::string role_id;
  std::string title;
  std::string organization_entity_id;
  std::vector<std::string> client_entity_ids;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  // Stored separately from end_date; the struct does not derive one from the other, so code that
  // changes either must keep the two in agreement.
  bool is_current = false;
  std::string summary;
  std::vector<std::string> source_ids;
  std::vector<std::string> project_entity_ids;
  std::vector<std::string> story_ids;
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 1;
  // Takes part in the defaulted equality, so two roles that differ only here compare unequal.
  json::UnknownMembers unknown_members;
  bool operator==(const RoleRecord&) const = default;
};

}  // namespace tw::records

template <>
struct tw::json::RecordDecl<tw::records::RoleRecord> {
  using T = tw::records::RoleRecord;
  static constexpr std::string_view name = "RoleRecord";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &T::schema_version), field("roleId", &T::role_id),
      field("title", &T::title), field("organizationEntityId", &T::organization_entity_id),
      defaulted("clientEntityIds", &T::client_entity_ids), optional("startDate", &T::start_date),
      optional("endDate", &T::end_date), field("isCurrent", &T::is_current),
      field("summary", &T::summary), defaulted("sourceIds", &T::source_ids),
      defaulted("projectEntityIds", &T::project_entity_ids),
      defaulted("storyIds", &T::story_ids), field("createdAt", &T::created_at),
      field("updatedAt", &T::updated_at), field("revision", &T::revision));
};

TW_JSON_EXTERN_RECORD(tw::records::RoleRecord);
