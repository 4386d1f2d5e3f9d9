#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"

namespace tw::records {

// The provider's structured answer to post generation; texts kept exactly as received,
// the post generation normalises and bounds them afterwards.
struct RawGeneratedPost {
  std::string title;
  std::string draft_text;

  bool operator==(const RawGeneratedPost&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::RawGeneratedPost> {
  using R = tw::records::RawGeneratedPost;
  static constexpr std::string_view name = "RawGeneratedPost";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("title", &R::title),
      field("draftText", &R::draft_text));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::RawGeneratedPost);
