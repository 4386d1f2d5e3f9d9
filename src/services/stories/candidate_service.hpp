#pragma once
// Story candidate files (`candidates/`) and the guided interviews about them (`interviews/`):
// listing, status changes, and starting, answering and resuming an interview. Files only; the
// command layer runs the canonical sync afterwards.

#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/views/story_views.hpp"

namespace tw::services {

std::filesystem::path candidates_folder(const std::filesystem::path& vault_path);
std::filesystem::path interviews_folder(const std::filesystem::path& vault_path);

// Every candidate file, in listing order; a missing folder holds none. No vault check.
std::expected<std::vector<records::StoryCandidate>, AppError> load_story_candidates(
    const std::filesystem::path& vault_path);
records::CandidateListItem summarize_story_candidate(const records::StoryCandidate& candidate);

// Newest `createdAt` first.
std::expected<std::vector<records::CandidateListItem>, AppError> list_story_candidates(
    const std::filesystem::path& vault_path);
std::expected<records::CandidateListItem, AppError> set_story_candidate_status(
    const std::filesystem::path& vault_path, std::string_view candidate_id,
    records::CandidateStatus status);

// `candidates/<candidateId>.json`; an id that is no plain file name, or no such file, is
// `candidate_not_found`.
std::expected<records::StoryCandidate, AppError> read_candidate_file(
    const std::filesystem::path& vault_path, std::string_view candidate_id);
// Every session file, in listing order; a missing folder holds none.
std::expected<std::vector<records::InterviewSession>, AppError> load_interview_sessions(
    const std::filesystem::path& vault_path);

records::GuidedInterviewSummary build_interview_summary(const records::InterviewSession& session,
                                                        const records::StoryCandidate& candidate);

std::expected<std::vector<records::GuidedInterviewSummary>, AppError> list_guided_interviews(
    const std::filesystem::path& vault_path);
std::expected<records::GuidedInterviewSummary, AppError> start_guided_interview(
    const std::filesystem::path& vault_path, std::string_view candidate_id);
std::expected<records::GuidedInterviewSummary, AppError> submit_guided_interview_response(
    const std::filesystem::path& vault_path, const records::SubmitInterviewResponseRequest& request);
std::expected<records::GuidedInterviewSummary, AppError> resume_guided_interview(
    const std::filesystem::path& vault_path, std::string_view interview_id);

}  // namespace tw::services
