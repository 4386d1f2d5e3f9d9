#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/inspiration/inspiration_enums.hpp"

namespace tw::records {

// One excerpt the user keeps; it carries no source id (the service adds the inspiration's own),
// so an excerpt view sent back with its `sourceId` reads with that key ignored.
struct InspirationExcerptInput {
  std::string text;
  std::string locator;

  bool operator==(const InspirationExcerptInput&) const = default;
};

// A whole replacement of the inspiration's editable content, not a patch: leaving a source key
// out, null and a blank text all clear the stored value. Lists keep order, blanks and repeats.
struct UpdateInspirationRequest {
  std::string inspiration_id;
  std::string title;
  InspirationLifecycle lifecycle{};
  std::optional<std::string> source_url;
  std::optional<std::string> source_title;
  std::optional<std::string> source_author;
  std::optional<std::string> source_published_at;  // free text, not parsed as a date
  std::string summary;
  std::vector<std::string> takeaways;
  std::vector<InspirationExcerptInput> excerpts;
  std::string why_interesting;
  std::string user_reaction;
  std::vector<std::string> concepts;
  std::vector<std::string> questions;
  std::vector<std::string> counterpoints;
  std::string notes;

  bool operator==(const UpdateInspirationRequest&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::InspirationExcerptInput> {
  using R = tw::records::InspirationExcerptInput;
  static constexpr std::string_view name = "InspirationExcerptInput";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("text", &R::text),
      field("locator", &R::locator));
};

template <>
struct RecordDecl<tw::records::UpdateInspirationRequest> {
  using R = tw::records::UpdateInspirationRequest;
  static constexpr std::string_view name = "UpdateInspirationRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("inspirationId", &R::inspiration_id),
      field("title", &R::title),
      field("lifecycle", &R::lifecycle),
      optional("sourceUrl", &R::source_url),
      optional("sourceTitle", &R::source_title),
      optional("sourceAuthor", &R::source_author),
      optional("sourcePublishedAt", &R::source_published_at),
      field("summary", &R::summary),
      field("takeaways", &R::takeaways),
      field("excerpts", &R::excerpts),
      field("whyInteresting", &R::why_interesting),
      field("userReaction", &R::user_reaction),
      field("concepts", &R::concepts),
      field("questions", &R::questions),
      field("counterpoints", &R::counterpoints),
      field("notes", &R::notes));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::InspirationExcerptInput);
TW_JSON_EXTERN_RECORD(tw::records::UpdateInspirationRequest);
