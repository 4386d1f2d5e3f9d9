/*
 * Carries the result of a confidentiality transform between C++ and JSON. The outer view holds
 * three forms of one text, a state saying whether the public-safe form may be used, and two lists:
 * what was replaced and which risks stay open. The types are plain data in `tw::records`;
 * specializations in `tw::json` then tie enumerators to texts and members to keys. The extern
 * lines at the end pair with lines in lint_json.cpp, so a new record needs both.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "json/record_decl.hpp"
#include "records/lint/confidentiality_state.hpp"
#include "records/lint/confidentiality_transform_request.hpp"
#include "records/privacy/entity_enums.hpp"

namespace tw::records {

// How a replaced entity stands in the public-safe text.
enum class RepresentationKind { public_description, stable_token };

enum class RiskSource { pending_registry_review, unregistered_sensitive_text, ambiguous_registry_match };

struct TransformReplacementView {
  std::string entity_id;
  EntityType entity_type{};
  EntitySensitivity sensitivity{};
  RepresentationKind representation_kind{};
  std::string replacement;
  // Carried as a number so that repeated places of one entity need not repeat the entry.
  std::uint64_t occurrence_count = 0;

  bool operator==(const TransformReplacementView&) const = default;
};

// `review_item_id` is set only for a pending review; `locator` reads "chars:<start>-<end>".
struct UnresolvedRiskView {
  RiskSource source{};
  std::string risk;
  std::optional<std::string> review_item_id;
  // Optional here, though a replacement has to name its type: an open risk need not come with an
  // entity type.
  std::optional<EntityType> entity_type;
  std::optional<std::string> locator;
  std::uint64_t occurrence_count = 0;
  std::string reason;

  bool operator==(const UnresolvedRiskView&) const = default;
};

// `provider_used` is always false: the transform calls no provider.
struct ConfidentialityTransformView {
  // With the original beside the public-safe text, the view as a whole is as private as the
  // original.
  std::string original_text;
  std::string token_redacted_text;
  std::string public_safe_text;
  // Value-initialized to `ready`, the first enumerator, so code that fills a view has to set the
  // state itself.
  ConfidentialityTransformState state{};
  std::vector<TransformReplacementView> replacements;
  std::vector<UnresolvedRiskView> unresolved_risks;
  std::uint32_t registry_revision = 0;
  bool provider_used = false;

  bool operator==(const ConfidentialityTransformView&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::RepresentationKind> {
  using E = tw::records::RepresentationKind;
  // The array's type and size are deduced from the list, which needs pairs of one type; hence the
  // explicit `std::string_view` around each literal.
  static constexpr std::array values{
      std::pair{E::public_description, std::string_view{"public_description"}},
      std::pair{E::stable_token, std::string_view{"stable_token"}},
  };
};

template <>
struct EnumDecl<tw::records::RiskSource> {
  using E = tw::records::RiskSource;
  static constexpr std::array values{
      std::pair{E::pending_registry_review, std::string_view{"pending_registry_review"}},
      std::pair{E::unregistered_sensitive_text, std::string_view{"unregistered_sensitive_text"}},
      std::pair{E::ambiguous_registry_match, std::string_view{"ambiguous_registry_match"}},
  };
};

template <>
struct RecordDecl<tw::records::TransformReplacementView> {
  using R = tw::records::TransformReplacementView;
  static constexpr std::string_view name = "TransformReplacementView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("entityId", &R::entity_id),
      field("entityType", &R::entity_type),
      field("sensitivity", &R::sensitivity),
      field("representationKind", &R::representation_kind),
      field("replacement", &R::replacement),
      field("occurrenceCount", &R::occurrence_count));
};

template <>
struct RecordDecl<tw::records::UnresolvedRiskView> {
  using R = tw::records::UnresolvedRiskView;
  static constexpr std::string_view name = "UnresolvedRiskView";
  static constexpr bool strict = false;
  // The three `std::optional` members go through `optional`, the rest through `field`; a member
  // that changes its kind needs its entry changed too.
  static constexpr auto fields = std::make_tuple(
      field("source", &R::source),
      field("risk", &R::risk),
      optional("reviewItemId", &R::review_item_id),
      optional("entityType", &R::entity_type),
      optional("locator", &R::locator),
      field("occurrenceCount", &R::occurrence_count),
      field("reason", &R::reason));
};

template <>
struct RecordDecl<tw::records::ConfidentialityTransformView> {
  using R = tw::records::ConfidentialityTransformView;
  static constexpr std::string_view name = "ConfidentialityTransformView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("originalText", &R::original_text),
      field("tokenRedactedText", &R::token_redacted_text),
      field("publicSafeText", &R::public_safe_text),
      field("state", &R::state),
      field("replacements", &R::replacements),
      field("unresolvedRisks", &R::unresolved_risks),
      field("registryRevision", &R::registry_revision),
      field("providerUsed", &R::provider_used));
};

}  // namespace tw::json

// These lines stand after the specializations, since a specialization has to be declared before
// anything uses it.
TW_JSON_EXTERN_RECORD(tw::records::TransformReplacementView);
TW_JSON_EXTERN_RECORD(tw::records::UnresolvedRiskView);
TW_JSON_EXTERN_RECORD(tw::records::ConfidentialityTransformView);
