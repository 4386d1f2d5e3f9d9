/*
 * Holds a detected text with its scores, its possible matching entities and the state of the
 * decision about it, and maps all of that to JSON. EntityReviewItem contains one ReviewScores and
 * a list of ReviewCandidateMatch, which is why those two are defined before it. Each of the three
 * keeps its own undeclared keys, so an unknown key stays at the level of the object where it
 * stood.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record_decl.hpp"

namespace tw::records {

// Scores of the detection as a whole; the score of a single candidate lives in
// ReviewCandidateMatch.
struct ReviewScores {
  float extraction = 0.0f;
  float type = 0.0f;
  float best_identity_match = 0.0f;

  json::UnknownMembers unknown_members;
  bool operator==(const ReviewScores&) const = default;
};

// Points to one entity that the text may mean, by id, with its own score and the reasons as texts.
struct ReviewCandidateMatch {
  std::string entity_id;
  float score = 0.0f;
  std::vector<std::string> reasons;

  json::UnknownMembers unknown_members;
  bool operator==(const ReviewCandidateMatch&) const = default;
};

// One detection waiting for (or holding) the user's decision: `privacy/review-items/<reviewItemId>.json`.
// `suggestedEntityType`, `risk` and `status` stay free texts; an item is open only when
// `status` is exactly "pending".
struct EntityReviewItem {
  std::uint32_t schema_version = 1;
  std::string review_item_id;
  std::string record_type;
  std::string record_id;
  std::string locator;
  std::string context_excerpt;
  // The text as matched and its normalised form are stored side by side, so neither has to be
  // worked out from the other; code that changes one must keep the other in step.
  std::string matched_text;
  std::string normalized_text;
  std::string suggested_entity_type;
  ReviewScores scores;
  // May be empty, when no known entity is put forward. No order is enforced here, so do not take
  // the first entry for the best without checking the code that fills the list.
  std::vector<ReviewCandidateMatch> candidate_matches;
  std::string risk;
  std::string status;
  // Kept as raw JSON, so its shape is not checked by this record and code that looks inside must
  // check it. In memory, nullopt and an optional holding a JSON null are different values and
  // compare unequal.
  std::optional<nlohmann::json> resolution;
  std::string created_at;
  std::string updated_at;

  json::UnknownMembers unknown_members;
  // Compares nested scores, candidates, raw resolution and undeclared keys too, so a changed
  // updated_at alone is enough to make two items differ.
  bool operator==(const EntityReviewItem&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::ReviewScores> {
  using R = tw::records::ReviewScores;
  static constexpr std::string_view name = "ReviewScores";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &R::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("extraction", &R::extraction),
      field("type", &R::type),
      field("bestIdentityMatch", &R::best_identity_match));
};

template <>
struct RecordDecl<tw::records::ReviewCandidateMatch> {
  using R = tw::records::ReviewCandidateMatch;
  static constexpr std::string_view name = "ReviewCandidateMatch";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &R::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("entityId", &R::entity_id),
      field("score", &R::score),
      field("reasons", &R::reasons));
};

template <>
struct RecordDecl<tw::records::EntityReviewItem> {
  using R = tw::records::EntityReviewItem;
  static constexpr std::string_view name = "EntityReviewItem";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &R::unknown_members;
  // Only candidateMatches is defaulted and only resolution is optional. The scores object is a
  // plain field, and so are its three numbers in the table above.
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &R::schema_version),
      field("reviewItemId", &R::review_item_id),
      field("recordType", &R::record_type),
      field("recordId", &R::record_id),
      field("locator", &R::locator),
      field("contextExcerpt", &R::context_excerpt),
      field("matchedText", &R::matched_text),
      field("normalizedText", &R::normalized_text),
      field("suggestedEntityType", &R::suggested_entity_type),
      field("scores", &R::scores),
      defaulted("candidateMatches", &R::candidate_matches),
      field("risk", &R::risk),
      field("status", &R::status),
      optional("resolution", &R::resolution),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::ReviewScores);
TW_JSON_EXTERN_RECORD(tw::records::ReviewCandidateMatch);
TW_JSON_EXTERN_RECORD(tw::records::EntityReviewItem);
