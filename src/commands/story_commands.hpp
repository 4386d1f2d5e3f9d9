#pragma once
// Command functions of story candidates, guided interviews and story-seed development. The
// commands that change candidate or interview files run the canonical sync after a success;
// a failing sync is their answer while the files written stay.

#include <expected>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/candidate/candidate_enums.hpp"
#include "records/views/seed_views.hpp"
#include "records/views/story_views.hpp"

namespace tw::records {
struct SubmitInterviewResponseRequest;
}

namespace tw::commands {

// `vaultPath`, `sourceId`: runs on the calling thread (the blocking pool).
std::expected<records::CandidateExtractionResult, AppError> extract_resume_candidates(
    std::string_view vault_path, std::string_view source_id);
std::expected<std::vector<records::CandidateListItem>, AppError> list_story_candidates(
    std::string_view vault_path);
std::expected<records::CandidateListItem, AppError> set_story_candidate_status(
    std::string_view vault_path, std::string_view candidate_id, records::CandidateStatus status);

std::expected<std::vector<records::GuidedInterviewSummary>, AppError> list_guided_interviews(
    std::string_view vault_path);
std::expected<records::GuidedInterviewSummary, AppError> start_guided_interview(
    std::string_view vault_path, std::string_view candidate_id);
std::expected<records::GuidedInterviewSummary, AppError> submit_guided_interview_response(
    std::string_view vault_path, const records::SubmitInterviewResponseRequest& request);
std::expected<records::GuidedInterviewSummary, AppError> resume_guided_interview(
    std::string_view vault_path, std::string_view interview_id);

std::expected<records::SeedDevelopmentSummary, AppError> start_story_seed_development(
    std::string_view vault_path, std::string_view seed_id);
std::expected<records::SeedDevelopmentSummary, AppError> submit_story_seed_development_response(
    std::string_view vault_path, const records::SubmitInterviewResponseRequest& request);
std::expected<records::SeedDevelopmentStoryResult, AppError> create_story_from_seed_development(
    std::string_view vault_path, std::string_view interview_id);

}  // namespace tw::commands
