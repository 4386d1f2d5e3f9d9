#pragma once
// Links of topics, target contexts and inspirations: one row of `record_relationships` per
// link. A topic's link with a target context or an inspiration is always stored from the topic
// side, whichever family adds it. Each call is one transaction: the owner is checked first,
// then (when adding) the target, then the row and its audit event are written together; the
// event is written only when a row changed. Discovery calls `add_topic_relationship` directly.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/app_error.hpp"
#include "records/inspiration/inspiration_views.hpp"
#include "records/target_context/target_context_views.hpp"
#include "records/topics/topic_views.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services::topics {

std::expected<records::TopicRelationshipResult, AppError> add_topic_relationship(
    const std::filesystem::path& vault_path, std::string_view topic_id, records::TopicRelationKind kind,
    std::string_view target_id);
std::expected<records::TopicRelationshipResult, AppError> remove_topic_relationship(
    const std::filesystem::path& vault_path, std::string_view topic_id, records::TopicRelationKind kind,
    std::string_view target_id);

std::expected<records::TargetContextRelationshipChange, AppError> add_target_context_relationship(
    const std::filesystem::path& vault_path, std::string_view target_context_id,
    records::TargetContextRelationKind kind, std::string_view target_id);
std::expected<records::TargetContextRelationshipChange, AppError> remove_target_context_relationship(
    const std::filesystem::path& vault_path, std::string_view target_context_id,
    records::TargetContextRelationKind kind, std::string_view target_id);

std::expected<records::InspirationRelationshipChange, AppError> add_inspiration_relationship(
    const std::filesystem::path& vault_path, std::string_view inspiration_id, records::InspirationRelationKind kind,
    std::string_view target_id);
std::expected<records::InspirationRelationshipChange, AppError> remove_inspiration_relationship(
    const std::filesystem::path& vault_path, std::string_view inspiration_id, records::InspirationRelationKind kind,
    std::string_view target_id);

// "Target Context <id> was not found." / "Inspiration <id> was not found."
std::expected<void, AppError> ensure_target_context_exists(sqlite::Connection& connection, std::string_view id);
std::expected<void, AppError> ensure_inspiration_exists(sqlite::Connection& connection, std::string_view id);

}  // namespace tw::services::topics
