/*
 * Declares what a caller can do with the roles and stories of a vault, each call answering either
 * a value or an `AppError`. The request types are only declared, which keeps their definitions out
 * of the files that include this one.
 */
#pragma once
// Command functions of roles, stories, the story-response import and the manual workspace.
// `set_story_status` and `import_story_response` run the canonical sync themselves.

#include <expected>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/story/story_enums.hpp"
#include "records/views/story_views.hpp"

namespace tw::records {
// A declaration is enough for a parameter taken by reference; a caller that fills in a request
// must include the full definition.
struct ImportStoryResponseRequest;
struct CreateManualWorkspaceRequest;
}

namespace tw::commands {

std::expected<std::vector<records::RoleListItem>, AppError> list_roles(std::string_view vault_path);
std::expected<std::vector<records::StorySummaryView>, AppError> list_stories(std::string_view vault_path);
// Answers the same view type that `list_stories` gives for each story, so a caller can put it in
// place of the old list entry.
std::expected<records::StorySummaryView, AppError> set_story_status(std::string_view vault_path,
                                                                     std::string_view story_id,
                                                                     records::StoryStatus status);
std::expected<records::StoryImportResult, AppError> import_story_response(
    std::string_view vault_path, const records::ImportStoryResponseRequest& request);
std::expected<records::ManualWorkspaceResult, AppError> create_manual_workspace(
    std::string_view vault_path, const records::CreateManualWorkspaceRequest& request);

}  // namespace tw::commands
