#pragma once
// Story-seed development: an interview about one `story_seeds` row, kept only as the payload of
// an `interview_sessions` row, and the developing story created from a finished one.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/app_error.hpp"
#include "records/seed/seed_development_session.hpp"
#include "records/views/seed_views.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::records {
struct SubmitInterviewResponseRequest;
}

namespace tw::services {

// The row with that id and a seed; `interview_not_found` without one, `json_error` when its
// payload is not a seed development.
std::expected<records::SeedDevelopmentSession, AppError> load_seed_development_session(
    sqlite::Connection& connection, std::string_view interview_id);
std::expected<void, AppError> save_seed_development_session(
    sqlite::Connection& connection, const records::SeedDevelopmentSession& session);
records::SeedDevelopmentSummary build_seed_development_summary(
    const records::SeedDevelopmentSession& session, std::string_view seed_title,
    std::string_view seed_summary);

std::expected<records::SeedDevelopmentSummary, AppError> start_story_seed_development(
    const std::filesystem::path& vault_path, std::string_view seed_id);
std::expected<records::SeedDevelopmentSummary, AppError> submit_story_seed_development_response(
    const std::filesystem::path& vault_path, const records::SubmitInterviewResponseRequest& request);
std::expected<records::SeedDevelopmentStoryResult, AppError> create_story_from_seed_development(
    const std::filesystem::path& vault_path, std::string_view interview_id);

// One `record_relationships` row to the story; a repeated link is ignored.
std::expected<void, AppError> insert_story_relationship(sqlite::Connection& connection,
                                                        std::string_view from_type,
                                                        std::string_view from_id,
                                                        std::string_view relationship_type,
                                                        std::string_view story_id,
                                                        std::string_view created_at);

}  // namespace tw::services
