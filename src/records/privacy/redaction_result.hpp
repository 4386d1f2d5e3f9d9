/*
 * Carries what a redaction did: the mode it ran in, the replacements made, and the review items
 * that led to a warning or a block. RedactionResult holds one RedactionReplacement per list entry,
 * and the RecordDecl tables below give both their JSON keys. Neither record has an unknown_members
 * member, in contrast to the stored entity and review records.
 */
#pragma once
// The outcome of one redaction for export; also stored by the manual workspace export as
// `privacy-summary.json`. Written only, never read back.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/vault/vault_document.hpp"

namespace tw::records {

// Pairs an entity with the text put in its place and the number of occurrences.
struct RedactionReplacement {
  std::string entity_id;
  // The type's display name lower-cased: "userdefined", not "user_defined".
  std::string entity_type;
  std::string replacement;
  std::uint64_t occurrence_count = 0;

  bool operator==(const RedactionReplacement&) const = default;
};

struct RedactionResult {
  CloudIdentifierMode mode = CloudIdentifierMode::redact;
  // Kept as a number of its own, not derived from the list below, so the code that fills the
  // result must set both.
  std::uint64_t replacement_count = 0;
  std::vector<RedactionReplacement> replacements;
  // Ids only; the review items themselves are not copied into the result. Warnings and blocks are
  // separate lists, so a reader need not look up an item to tell which it caused.
  std::vector<std::string> warning_review_item_ids;
  std::vector<std::string> blocked_review_item_ids;
  bool contains_never_send_entities = false;

  bool operator==(const RedactionResult&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::RedactionReplacement> {
  using R = tw::records::RedactionReplacement;
  static constexpr std::string_view name = "RedactionReplacement";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("entityId", &R::entity_id),
      field("entityType", &R::entity_type),
      field("replacement", &R::replacement),
      field("occurrenceCount", &R::occurrence_count));
};

template <>
struct RecordDecl<tw::records::RedactionResult> {
  using R = tw::records::RedactionResult;
  static constexpr std::string_view name = "RedactionResult";
  static constexpr bool strict = false;
  // All six members are plain fields, the two id lists included, rather than optional or defaulted
  // ones.
  static constexpr auto fields = std::make_tuple(
      field("mode", &R::mode),
      field("replacementCount", &R::replacement_count),
      field("replacements", &R::replacements),
      field("warningReviewItemIds", &R::warning_review_item_ids),
      field("blockedReviewItemIds", &R::blocked_review_item_ids),
      field("containsNeverSendEntities", &R::contains_never_send_entities));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::RedactionReplacement);
TW_JSON_EXTERN_RECORD(tw::records::RedactionResult);
