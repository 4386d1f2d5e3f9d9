#pragma once

// The canonical sync of roles, stories with their evidence, story candidates (as story seeds),
// interview sessions and job-description sources (as target contexts), and the two row readers
// that the story-seed development service uses. The upserts run inside the sync's transaction.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <span>
#include <string_view>

#include "core/app_error.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/row_queries.hpp"

namespace tw::records {
struct RoleRecord;
struct StoryRecord;
struct StoryCandidate;
struct InterviewSession;
struct SourceDocument;
enum class StoryStatus;
enum class CandidateStatus;
}  // namespace tw::records

namespace tw::services {

std::expected<void, AppError> upsert_role_context(SyncContext& context,
                                                  const records::RoleRecord& role);
std::expected<void, AppError> upsert_story_with_evidence(SyncContext& context,
                                                         const records::StoryRecord& story);
std::expected<void, AppError> upsert_story_seed(SyncContext& context,
                                                const records::StoryCandidate& candidate);
std::expected<void, AppError> upsert_interview_session(SyncContext& context,
                                                       const records::InterviewSession& session);
// The same, with `payload` already holding the session's compact JSON.
std::expected<void, AppError> upsert_interview_session(SyncContext& context,
                                                       const records::InterviewSession& session,
                                                       std::string_view payload);
// The step of `interviews/`: like `side_record_step`, except that the compact payloads of all
// sessions (the bulk of the work on a large vault) are formed on a few threads before the rows
// are written in file order.
SyncStep interview_session_step();
// The `SyncContext::row_unchanged` scans of each step, to be read ahead. The scan of stored links
// serves every step and is listed once, with the roles.
std::span<const std::string_view> role_sync_scans();
std::span<const std::string_view> candidate_sync_scans();
std::span<const std::string_view> story_sync_scans();

// Only for a source whose type is `job_description`; called right after its source's upsert.
std::expected<void, AppError> upsert_job_target_context(SyncContext& context,
                                                        const records::SourceDocument& source);

// The `lifecycle_status` and `maturity` of a story row.
struct StoryRowState {
  std::string_view lifecycle_status;
  std::string_view maturity;
};
StoryRowState story_row_state(records::StoryStatus status);
// The `status` of the story seed mirrored from a candidate.
std::string_view seed_status(records::CandidateStatus status);
// The claim with its white space folded to single spaces, cut to 120 characters with "...".
std::string seed_title(std::string_view claim);

// Each opens the store (checked and migrated) and a connection of its own.
std::expected<StoryRow, AppError> load_story_row(const std::filesystem::path& vault_path,
                                                 std::string_view story_id);
std::expected<StorySeedRow, AppError> load_story_seed_row(const std::filesystem::path& vault_path,
                                                          std::string_view seed_id);

}  // namespace tw::services
