/*
 * Defines the request that settles one review item and the answer that comes back. The request
 * names the item, picks an action and carries optional details; the result reports the item's
 * status, the entity affected, if there is one, and how many reviews are still pending. Both are
 * tied to JSON by the tables below, with the action written as a text through its EnumDecl.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "json/record_decl.hpp"
#include "records/privacy/entity_enums.hpp"

namespace tw::records {

// The ways to settle an item. A new enumerator also needs a pair in the EnumDecl table below,
// since that table is what links it to a JSON text.
enum class ReviewResolutionAction {
  same_entity,
  related_entity,
  new_entity,
  ignore_term,
  dismiss,
};

// The user's decision on one review item; the privacy review checks the content.
struct ResolveEntityReviewRequest {
  std::string review_item_id;
  // Value-initialised to zero, which is same_entity, the first enumerator. Code that builds a
  // request by hand must set the action, because an untouched one looks like a real choice.
  ReviewResolutionAction action{};
  // This and the optional members after it are not tied to the action by the type: a same_entity
  // request without a target can be built and also fits the JSON table.
  std::optional<std::string> target_entity_id;
  std::optional<std::string> canonical_name;
  std::optional<EntityType> entity_type;
  std::optional<std::string> relationship_label;
  std::optional<std::string> notes;

  bool operator==(const ResolveEntityReviewRequest&) const = default;
};

// The answer of resolving one review item.
struct ReviewResolutionResult {
  std::string review_item_id;
  std::string status;
  // Empty when the answer names no entity.
  std::optional<std::string> affected_entity_id;
  std::uint64_t pending_review_count = 0;
  std::string message;

  bool operator==(const ReviewResolutionResult&) const = default;
};

}  // namespace tw::records

template <>
struct tw::json::EnumDecl<tw::records::ReviewResolutionAction> {
  using E = tw::records::ReviewResolutionAction;
  // The array's length is deduced from the list, so adding a pair needs no count to be changed.
  // The texts are the JSON form: renaming an enumerator leaves them alone, while editing a text
  // changes what callers have to send.
  static constexpr std::array values{
      std::pair{E::same_entity, std::string_view{"same_entity"}},
      std::pair{E::related_entity, std::string_view{"related_entity"}},
      std::pair{E::new_entity, std::string_view{"new_entity"}},
      std::pair{E::ignore_term, std::string_view{"ignore_term"}},
      std::pair{E::dismiss, std::string_view{"dismiss"}},
  };
};

namespace tw::json {

template <>
struct RecordDecl<tw::records::ResolveEntityReviewRequest> {
  using R = tw::records::ResolveEntityReviewRequest;
  static constexpr std::string_view name = "ResolveEntityReviewRequest";
  static constexpr bool strict = false;
  // Only the item id and the action are plain fields; a body such as {"reviewItemId": "a",
  // "action": "dismiss"} has both and leaves the five details empty.
  static constexpr auto fields = std::make_tuple(
      field("reviewItemId", &R::review_item_id),
      field("action", &R::action),
      optional("targetEntityId", &R::target_entity_id),
      optional("canonicalName", &R::canonical_name),
      optional("entityType", &R::entity_type),
      optional("relationshipLabel", &R::relationship_label),
      optional("notes", &R::notes));
};

template <>
struct RecordDecl<tw::records::ReviewResolutionResult> {
  using R = tw::records::ReviewResolutionResult;
  static constexpr std::string_view name = "ReviewResolutionResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("reviewItemId", &R::review_item_id),
      field("status", &R::status),
      optional("affectedEntityId", &R::affected_entity_id),
      field("pendingReviewCount", &R::pending_review_count),
      field("message", &R::message));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::ResolveEntityReviewRequest);
TW_JSON_EXTERN_RECORD(tw::records::ReviewResolutionResult);
