#pragma once
// Re-tagging a quick capture with another source type; imported files keep theirs.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/app_error.hpp"
#include "records/source/source_type.hpp"
#include "records/views/capture_views.hpp"

namespace tw::services::capture_metadata_service {

std::expected<records::CaptureSourceView, AppError> update_capture_source_type(const std::filesystem::path& vault_path,
                                                                               std::string_view source_id,
                                                                               records::SourceType source_type);

}  // namespace tw::services::capture_metadata_service
