#pragma once
// The catalogue of quick captures: newest first, each with its classifications.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/views/capture_views.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services::capture_catalog_service {

// At most `limit` captures (kept within 1..500), newest `imported_at` first, ties by id.
std::expected<std::vector<records::CaptureSourceView>, AppError> list_captures(const std::filesystem::path& vault_path,
                                                                               std::uint32_t limit);

// The capture links of one capture, oldest first; links of other "capture_" types are skipped.
std::expected<std::vector<records::CaptureClassification>, AppError> load_capture_classifications(
    sqlite::Connection& connection, std::string_view source_id);

}  // namespace tw::services::capture_catalog_service
