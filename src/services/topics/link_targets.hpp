#pragma once
// The records a link of each family may point to: every row of the kind's table, in a fixed
// order, unfiltered.

#include <expected>
#include <filesystem>
#include <vector>

#include "core/app_error.hpp"
#include "records/inspiration/inspiration_views.hpp"
#include "records/target_context/target_context_views.hpp"
#include "records/topics/topic_views.hpp"

namespace tw::services::topics {

std::expected<std::vector<records::TopicLinkTargetView>, AppError> list_topic_link_targets(
    const std::filesystem::path& vault_path, records::TopicRelationKind kind);
// A story's status is its lifecycle status, " · " and its maturity.
std::expected<std::vector<records::TargetContextLinkTargetView>, AppError> list_target_context_link_targets(
    const std::filesystem::path& vault_path, records::TargetContextRelationKind kind);
std::expected<std::vector<records::InspirationLinkTargetView>, AppError> list_inspiration_link_targets(
    const std::filesystem::path& vault_path, records::InspirationRelationKind kind);

}  // namespace tw::services::topics
