/*
 * Flattens a review item and its candidate entities into one record for display. EntityReviewView
 * holds the item's own data and a list of EntityReviewCandidateView, each of which carries the
 * entity's name, token and type next to its id, so the front end can show a candidate without a
 * second lookup. The RecordDecl tables fix the camelCase keys the front end sees.
 */
#pragma once
// One entry of the privacy review queue as the front end shows it.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/privacy/entity_enums.hpp"

namespace tw::records {

// Richer than the stored ReviewCandidateMatch, which has only the entity id, the score and the
// reasons.
struct EntityReviewCandidateView {
  std::string entity_id;
  std::string canonical_name;
  std::string public_token;
  // Typed as an enum and so written with its declared JSON text, while the sensitivity below is a
  // ready-made string that is written as it stands.
  EntityType entity_type{};
  // Lower case without separators: "askbeforecloud", not the stored "ask_before_cloud".
  std::string sensitivity;
  float score = 0.0f;
  std::vector<std::string> reasons;
  // False unless the code that builds the view sets it.
  bool provisional = false;

  bool operator==(const EntityReviewCandidateView&) const = default;
};

// Leaves out some of what EntityReviewItem stores, such as the normalised text, the resolution and
// the update time.
struct EntityReviewView {
  std::string review_item_id;
  std::string record_type;
  std::string record_id;
  std::string locator;
  std::string context_excerpt;
  std::string matched_text;
  std::string suggested_entity_type;
  // The three figures lie flat here under longer names, where EntityReviewItem nests its own in a
  // scores object.
  float extraction_confidence = 0.0f;
  float type_confidence = 0.0f;
  float identity_match_confidence = 0.0f;
  std::string risk;
  std::string status;
  std::string question;
  // Empty when there is no provisional entity; the provisional flag on each candidate is a
  // separate value, and nothing here keeps the two in step.
  std::optional<std::string> provisional_entity_id;
  std::vector<EntityReviewCandidateView> candidates;
  std::string created_at;
  // The display name of the source, capture or story the item came from, when it still reads.
  std::optional<std::string> record_display_name;

  bool operator==(const EntityReviewView&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::EntityReviewCandidateView> {
  using R = tw::records::EntityReviewCandidateView;
  static constexpr std::string_view name = "EntityReviewCandidateView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("entityId", &R::entity_id),
      field("canonicalName", &R::canonical_name),
      field("publicToken", &R::public_token),
      field("entityType", &R::entity_type),
      field("sensitivity", &R::sensitivity),
      field("score", &R::score),
      field("reasons", &R::reasons),
      field("provisional", &R::provisional));
};

template <>
struct RecordDecl<tw::records::EntityReviewView> {
  using R = tw::records::EntityReviewView;
  static constexpr std::string_view name = "EntityReviewView";
  static constexpr bool strict = false;
  // The keys are a contract with the front end, so changing one means changing both sides. The
  // candidates list is a plain field here, unlike the defaulted candidateMatches of the stored
  // item, and just the two std::optional members are declared optional.
  static constexpr auto fields = std::make_tuple(
      field("reviewItemId", &R::review_item_id),
      field("recordType", &R::record_type),
      field("recordId", &R::record_id),
      field("locator", &R::locator),
      field("contextExcerpt", &R::context_excerpt),
      field("matchedText", &R::matched_text),
      field("suggestedEntityType", &R::suggested_entity_type),
      field("extractionConfidence", &R::extraction_confidence),
      field("typeConfidence", &R::type_confidence),
      field("identityMatchConfidence", &R::identity_match_confidence),
      field("risk", &R::risk),
      field("status", &R::status),
      field("question", &R::question),
      optional("provisionalEntityId", &R::provisional_entity_id),
      field("candidates", &R::candidates),
      field("createdAt", &R::created_at),
      optional("recordDisplayName", &R::record_display_name));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::EntityReviewCandidateView);
TW_JSON_EXTERN_RECORD(tw::records::EntityReviewView);
