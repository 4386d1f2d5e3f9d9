#pragma once
// PDF and Word text read in this process, without limits: what the extraction helper runs, and
// the fuzz targets. Its own unit, so only they load the PDF and Word libraries.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/app_error.hpp"
#include "services/import/text_extraction.hpp"

namespace tw::services::import {

std::expected<ExtractedText, AppError> extract_source_text_in_process(const std::filesystem::path& path,
                                                                      std::string_view extension);

}  // namespace tw::services::import
