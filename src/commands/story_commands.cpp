/*
 * Runs the candidate, guided interview and seed commands against their services and adds the
 * canonical sync to some of them. Changing a candidate's status and starting, answering or
 * resuming a guided interview go through `then_sync`, so the change is made first and the sync
 * follows only on success. The listings, the resume extraction and the seed commands return the
 * service's answer directly, with no sync at this level.
 */
#include "commands/story_commands.hpp"

#include <filesystem>

#include "core/outcome.hpp"
#include "records/story_requests/story_requests.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/stories/candidate_extraction.hpp"
#include "services/stories/candidate_service.hpp"
#include "services/stories/seed_development_service.hpp"

namespace tw::commands {
namespace fs = std::filesystem;

namespace {

// The answer of a command that changed side files: the sync's error replaces it.
template <class T>
std::expected<T, AppError> then_sync(std::string_view vault_path, std::expected<T, AppError> outcome) {
  // A failed change is answered with its own error and no sync is run, so a later sync error
  // cannot hide it.
  if (!outcome) return outcome;
  // The service has already run by now, because its call is the argument of this function. An
  // error from here therefore does not mean that nothing changed.
  TW_CHECK(services::sync_legacy_records(fs::path(vault_path)));
  return outcome;
}

}  // namespace

std::expected<records::CandidateExtractionResult, AppError> extract_resume_candidates(
    std::string_view vault_path, std::string_view source_id) {
  return services::extract_resume_candidates(fs::path(vault_path), source_id);
}

std::expected<std::vector<records::CandidateListItem>, AppError> list_story_candidates(
    std::string_view vault_path) {
  return services::list_story_candidates(fs::path(vault_path));
}

// If the status is changed but the sync then fails, the caller gets the sync's error and not the
// changed item.
std::expected<records::CandidateListItem, AppError> set_story_candidate_status(
    std::string_view vault_path, std::string_view candidate_id, records::CandidateStatus status) {
  return then_sync(vault_path,
                   services::set_story_candidate_status(fs::path(vault_path), candidate_id, status));
}

std::expected<std::vector<records::GuidedInterviewSummary>, AppError> list_guided_interviews(
    std::string_view vault_path) {
  return services::list_guided_interviews(fs::path(vault_path));
}

std::expected<records::GuidedInterviewSummary, AppError> start_guided_interview(
    std::string_view vault_path, std::string_view candidate_id) {
  return then_sync(vault_path, services::start_guided_interview(fs::path(vault_path), candidate_id));
}

std::expected<records::GuidedInterviewSummary, AppError> submit_guided_interview_response(
    std::string_view vault_path, const records::SubmitInterviewResponseRequest& request) {
  return then_sync(vault_path,
                   services::submit_guided_interview_response(fs::path(vault_path), request));
}

// Resuming is treated as a change too and is followed by the sync, unlike the listing above.
std::expected<records::GuidedInterviewSummary, AppError> resume_guided_interview(
    std::string_view vault_path, std::string_view interview_id) {
  return then_sync(vault_path, services::resume_guided_interview(fs::path(vault_path), interview_id));
}

// Starts from a seed id, while `create_story_from_seed_development` takes an interview id. Both
// are string views, so the compiler does not notice one passed for the other.
std::expected<records::SeedDevelopmentSummary, AppError> start_story_seed_development(
    std::string_view vault_path, std::string_view seed_id) {
  return services::start_story_seed_development(fs::path(vault_path), seed_id);
}

// Shares its request type with `submit_guided_interview_response`, but goes to the seed service
// and has no sync added here.
std::expected<records::SeedDevelopmentSummary, AppError> submit_story_seed_development_response(
    std::string_view vault_path, const records::SubmitInterviewResponseRequest& request) {
  return services::submit_story_seed_development_response(fs::path(vault_path), request);
}

std::expected<records::SeedDevelopmentStoryResult, AppError> create_story_from_seed_development(
    std::string_view vault_path, std::string_view interview_id) {
  return services::create_story_from_seed_development(fs::path(vault_path), interview_id);
}

}  // namespace tw::commands
