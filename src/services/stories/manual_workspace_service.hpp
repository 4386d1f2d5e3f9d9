#pragma once
// Exporting a finished guided interview as a manual AI workspace package: a new folder of six
// files for an outside chat tool, its context redacted for export. Journaled; no sync.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "records/views/story_views.hpp"

namespace tw::records {
struct CreateManualWorkspaceRequest;
}

namespace tw::services {

// The part of the id after its last underscore cut to eight characters, or the whole id when
// that part is shorter.
std::string workspace_folder_suffix(std::string_view workspace_id);

std::expected<records::ManualWorkspaceResult, AppError> create_manual_workspace(
    const std::filesystem::path& vault, const records::CreateManualWorkspaceRequest& request);

}  // namespace tw::services
