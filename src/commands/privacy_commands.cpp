/*
 * Passes the privacy commands on to their services and returns the answer or error as it comes.
 * The one decision made here is the default of the review list's filter; requests are forwarded
 * unread.
 */
#include "commands/privacy_commands.hpp"

#include <filesystem>

#include "services/privacy/confidentiality_transform.hpp"
#include "services/privacy/entity_review.hpp"

namespace tw::commands {

namespace fs = std::filesystem;

std::expected<std::vector<records::EntityReviewView>, AppError> list_entity_reviews(std::string_view vault_path,
                                                                                     std::optional<bool> pending_only) {
  // A caller must pass an explicit false to turn the filter off: an empty optional gives true,
  // true stays true, and false stays false.
  return services::privacy::list_entity_reviews(fs::path(vault_path), pending_only.value_or(true));
}

std::expected<records::ReviewResolutionResult, AppError> resolve_entity_review(
    std::string_view vault_path, const records::ResolveEntityReviewRequest& request) {
  return services::privacy::resolve_entity_review(fs::path(vault_path), request);
}

std::expected<records::ConfidentialityTransformView, AppError> transform_confidentiality_for_public_use(
    std::string_view vault_path, const records::ConfidentialityTransformRequest& request) {
  return services::privacy::transform_confidentiality_for_public_use(fs::path(vault_path), request);
}

}  // namespace tw::commands
