// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "core/outcome.hpp"
#include "records/privacy/entity_enums.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/private_entity.hpp"
#include "records/privacy/review_item.hpp"
#include "records/privacy/review_resolution.hpp"
#include "records/privacy/redaction_result.hpp"
#include "records/privacy/review_view.hpp"

// The entity, review, resolution, redaction and view headers each close with TW_JSON_EXTERN_RECORD
// lines, and this list has the matching entry for each record they name. A record added to one of
// those headers needs its entry here as well.
TW_JSON_INSTANTIATE_RECORD(tw::records::TokenRedirect);
TW_JSON_INSTANTIATE_RECORD(tw::records::IgnoredTerm);
TW_JSON_INSTANTIATE_RECORD(tw::records::PrivateEntityRegistry);
TW_JSON_INSTANTIATE_RECORD(tw::records::EntityAlias);
TW_JSON_INSTANTIATE_RECORD(tw::records::EntityRelationship);
TW_JSON_INSTANTIATE_RECORD(tw::records::EntityOccurrence);
TW_JSON_INSTANTIATE_RECORD(tw::records::PrivateEntity);
TW_JSON_INSTANTIATE_RECORD(tw::records::ReviewScores);
TW_JSON_INSTANTIATE_RECORD(tw::records::ReviewCandidateMatch);
TW_JSON_INSTANTIATE_RECORD(tw::records::EntityReviewItem);
TW_JSON_INSTANTIATE_RECORD(tw::records::ResolveEntityReviewRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::ReviewResolutionResult);
TW_JSON_INSTANTIATE_RECORD(tw::records::EntityReviewCandidateView);
TW_JSON_INSTANTIATE_RECORD(tw::records::EntityReviewView);
TW_JSON_INSTANTIATE_RECORD(tw::records::RedactionReplacement);
TW_JSON_INSTANTIATE_RECORD(tw::records::RedactionResult);

namespace tw::records {

// Keeps three outcomes apart: a JSON null succeeds with an empty optional, a readable value
// succeeds with the type in it, and anything else comes back as the error text.
std::expected<std::optional<EntityType>, std::string> read_entity_type_value(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<EntityType>{};
  // TW_TRY leaves the function with the error of read_enum_value, so an unreadable type is not
  // mistaken for an absent one.
  auto type = TW_TRY(json::read_enum_value<EntityType>(value));
  return std::optional<EntityType>{type};
}

}  // namespace tw::records
