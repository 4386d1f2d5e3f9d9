#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"

namespace tw::records {

// Same single field as the lint request; only the name, which appears in reading messages,
// differs.
struct ConfidentialityTransformRequest {
  std::string text;

  bool operator==(const ConfidentialityTransformRequest&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::ConfidentialityTransformRequest> {
  using R = tw::records::ConfidentialityTransformRequest;
  static constexpr std::string_view name = "ConfidentialityTransformRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(field("text", &R::text));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::ConfidentialityTransformRequest);
