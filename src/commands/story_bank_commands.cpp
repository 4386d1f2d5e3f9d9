/*
 * Joins the role, story, import and manual workspace commands to their services. Each turns the
 * vault path into a filesystem path and returns the service's answer or error. Listing roles and
 * changing a story's status have the vault checked here first, while the other three go straight
 * to their service.
 */
#include "commands/story_bank_commands.hpp"

#include <filesystem>

#include "services/stories/manual_workspace_service.hpp"
#include "services/stories/roles.hpp"
#include "services/stories/story_files.hpp"
#include "services/stories/story_import.hpp"
#include "services/vault/vault_service.hpp"
#include "core/outcome.hpp"

namespace tw::commands {
namespace fs = std::filesystem;

std::expected<std::vector<records::RoleListItem>, AppError> list_roles(std::string_view vault_path) {
  // If the check fails, its error is the answer and the roles are not listed.
  TW_CHECK(services::require_vault(fs::path(vault_path)));
  return services::list_roles(fs::path(vault_path));
}

std::expected<std::vector<records::StorySummaryView>, AppError> list_stories(std::string_view vault_path) {
  return services::list_stories(fs::path(vault_path));
}

std::expected<records::StorySummaryView, AppError> set_story_status(std::string_view vault_path,
                                                                     std::string_view story_id,
                                                                     records::StoryStatus status) {
  // The check has to come before the service call, since that call changes a story: a path that
  // fails the check never gets that far.
  TW_CHECK(services::require_vault(fs::path(vault_path)));
  return services::set_story_status(fs::path(vault_path), story_id, status);
}

std::expected<records::StoryImportResult, AppError> import_story_response(
    std::string_view vault_path, const records::ImportStoryResponseRequest& request) {
  return services::import_story_response(fs::path(vault_path), request);
}

std::expected<records::ManualWorkspaceResult, AppError> create_manual_workspace(
    std::string_view vault_path, const records::CreateManualWorkspaceRequest& request) {
  return services::create_manual_workspace(fs::path(vault_path), request);
}

}  // namespace tw::commands
