#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"

namespace tw::records {

// One excerpt as stored in `inspirations.excerpts_json` (a compact array of these) and as
// answered inside the inspiration view. All three keys are required when read back.
struct InspirationExcerptView {
  std::string text;
  std::string locator;
  std::string source_id;

  bool operator==(const InspirationExcerptView&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::InspirationExcerptView> {
  using R = tw::records::InspirationExcerptView;
  static constexpr std::string_view name = "InspirationExcerptView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("text", &R::text),
      field("locator", &R::locator),
      field("sourceId", &R::source_id));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::InspirationExcerptView);
