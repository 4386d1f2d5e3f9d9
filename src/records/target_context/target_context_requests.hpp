#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/target_context/target_context_enums.hpp"

namespace tw::records {

// A whole replacement of the target context's editable content, not a patch: leaving an
// optional key out, null and a blank text all clear the stored value. The identifier key is
// `targetId`, as `get_target_context` takes it.
struct UpdateTargetContextRequest {
  std::string target_id;
  std::string title;
  TargetContextLifecycle lifecycle{};
  std::optional<std::string> source_url;
  std::optional<std::string> organization_name;
  std::optional<std::string> role_title;
  std::optional<std::string> location;
  std::string summary;
  std::vector<std::string> responsibilities;
  std::vector<std::string> skills;
  std::vector<std::string> concepts;
  std::vector<std::string> language;
  std::vector<std::string> tensions;
  std::string notes;

  bool operator==(const UpdateTargetContextRequest&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::UpdateTargetContextRequest> {
  using R = tw::records::UpdateTargetContextRequest;
  static constexpr std::string_view name = "UpdateTargetContextRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("targetId", &R::target_id),
      field("title", &R::title),
      field("lifecycle", &R::lifecycle),
      optional("sourceUrl", &R::source_url),
      optional("organizationName", &R::organization_name),
      optional("roleTitle", &R::role_title),
      optional("location", &R::location),
      field("summary", &R::summary),
      field("responsibilities", &R::responsibilities),
      field("skills", &R::skills),
      field("concepts", &R::concepts),
      field("language", &R::language),
      field("tensions", &R::tensions),
      field("notes", &R::notes));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::UpdateTargetContextRequest);
