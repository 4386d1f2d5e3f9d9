#pragma once
// Story pairs in `stories/`: the record `<storyId>.json` and its Markdown twin `<storyId>.md`.
// `write_story_pair` is the only writer of story files; the listing and the summary builder
// read them.

#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/story/story_record.hpp"
#include "records/views/story_views.hpp"

namespace tw::services {

std::filesystem::path story_file_path(const std::filesystem::path& vault, std::string_view story_id);

// Writes the record and its twin through hidden temporary files. The old pair is first linked
// to hidden previous copies, so the record path always names a whole file and a failure puts
// the old pair back. After success only the pair remains.
std::expected<void, AppError> write_story_pair(const std::filesystem::path& vault, const records::StoryRecord& story);

// Reads one story by file name; a name that is not plain, a missing file and a file whose own
// `storyId` differs from the name are all story_not_found.
std::expected<records::StoryRecord, AppError> read_story_file(const std::filesystem::path& vault,
                                                              std::string_view story_id);

// The summary with the story's first role and that role's organisation name.
std::expected<records::StorySummaryView, AppError> build_story_summary(const std::filesystem::path& vault,
                                                                        const records::StoryRecord& story);

// Every story, newest `updatedAt` first (stable in listing order). The registry is read once
// per call and each role once.
std::expected<std::vector<records::StorySummaryView>, AppError> list_stories(const std::filesystem::path& vault);

// Any status may follow any other. Writes the pair and runs the canonical sync.
std::expected<records::StorySummaryView, AppError> set_story_status(const std::filesystem::path& vault,
                                                                     std::string_view story_id,
                                                                     records::StoryStatus status);

}  // namespace tw::services
