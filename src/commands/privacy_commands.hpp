#pragma once
// Command functions of the privacy review and the confidentiality transform.

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/lint/confidentiality_views.hpp"
#include "records/privacy/review_resolution.hpp"
#include "records/privacy/review_view.hpp"

namespace tw::commands {

// `vaultPath`, `pendingOnly` (absent or null: true)
std::expected<std::vector<records::EntityReviewView>, AppError> list_entity_reviews(std::string_view vault_path,
                                                                                     std::optional<bool> pending_only);
// `vaultPath`, `request`
std::expected<records::ReviewResolutionResult, AppError> resolve_entity_review(
    std::string_view vault_path, const records::ResolveEntityReviewRequest& request);
// `vaultPath`, `request`
std::expected<records::ConfidentialityTransformView, AppError> transform_confidentiality_for_public_use(
    std::string_view vault_path, const records::ConfidentialityTransformRequest& request);

}  // namespace tw::commands
