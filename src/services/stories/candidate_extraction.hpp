#pragma once
// Story candidates from the work-history statements of one imported resume's cached text.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/app_error.hpp"
#include "records/views/story_views.hpp"

namespace tw::services {

// The work itself: one new candidate file per statement the vault does not cite yet.
std::expected<records::CandidateExtractionResult, AppError> extract_work_history_candidates(
    const std::filesystem::path& vault_path, std::string_view source_id);

// The journaled run: operation "extract_resume_candidates", phase "parse_and_write_candidates",
// then the canonical sync. Runs on the calling (blocking) thread.
std::expected<records::CandidateExtractionResult, AppError> extract_resume_candidates(
    const std::filesystem::path& vault_path, std::string_view source_id);

// Fragment identifier: "line:<n>:" and the first 12 hex digits of the text's SHA-256.
std::string candidate_fragment_id(std::uint64_t line, std::string_view text);

}  // namespace tw::services
