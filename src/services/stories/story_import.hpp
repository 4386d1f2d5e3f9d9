#pragma once
// Importing a chat tool's structured story answer for a finished guided interview: the strict
// reader, local evidence and claims, the role, both privacy scans, the story pair, then the
// links from role, candidate and interview. Journaled; runs the canonical sync on success.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/story/story_enums.hpp"
#include "records/story/story_record.hpp"
#include "records/views/story_views.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::records {
struct StorySynthesisResponse;
struct ImportStoryResponseRequest;
}  // namespace tw::records

namespace tw::services {

inline constexpr std::uintmax_t kMaxResponseBytes = 16u * 1024u * 1024u;

// Trimmed, empty items dropped, later items with an already kept normalised text dropped.
std::vector<std::string> normalize_story_list(const std::vector<std::string>& items);
records::StoryType classify_story_type(const records::StorySynthesisResponse& answer);
std::string story_privacy_text(const records::StoryRecord& story);
// Both privacy scans over the story's text with one read of the registry, saved once, and the
// story's scan state set from them and its pending items.
std::expected<void, AppError> scan_story_privacy(const VaultWriteLock& held, const std::filesystem::path& vault,
                                                records::StoryRecord& story);
std::expected<std::vector<std::string>, AppError> pending_review_item_ids(const std::filesystem::path& vault,
                                                                          std::string_view record_id);
// The story of that id when its file exists, reads and names itself; none when it is missing or
// names another story; an error, naming the file, when it is there but cannot be read.
std::expected<std::optional<records::StoryRecord>, AppError> load_existing_story(const std::filesystem::path& vault,
                                                                                std::string_view story_id);

// The answer file read with the strict reader and checked; every refusal is
// invalid_story_response with its detail.
std::expected<records::StorySynthesisResponse, AppError> read_story_response(const std::filesystem::path& path);

std::expected<records::StoryImportResult, AppError> import_story_response(
    const std::filesystem::path& vault, const records::ImportStoryResponseRequest& request);

}  // namespace tw::services
