#pragma once
// PDF and Word text read in this process, without limits: what the extraction helper runs, and
// the fuzz targets. Its own unit, so only they load the PDF and Word libraries.

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/app_error.hpp"
#include "services/import/text_extraction.hpp"

namespace tw::services::import {

std::expected<ExtractedText, AppError> extract_source_text_in_process(const std::filesystem::path& path,
                                                                      std::string_view extension);

// Which pages of a PDF the second reader reads (true) and which the first: empty, a long
// document is shared page by page between two readers as they come free, where the process may
// use two processors.
using PageSharing = std::function<bool(int page)>;
// A PDF's text as the helper reads it, or with its pages shared as `second_reads` says, on two
// readers whatever the processors: what pins that two readers read as one does.
std::expected<ExtractedText, AppError> extract_pdf(const std::filesystem::path& path, const PageSharing& second_reads);

}  // namespace tw::services::import
