#pragma once
// PDF and Word text read in a process of its own: the helper `tellwick-extract` runs the
// extractor under limits on CPU time and memory, and the caller waits for it no longer than
// its wall-time limit. A document that stalls, exhausts memory or crashes the PDF library ends
// as an extraction failure with a clear reason; the caller's process never shares its fate.
// The helper's error output (the PDF library's complaints) is kept, capped, and never reaches
// the caller's own error output.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "services/import/text_extraction.hpp"

namespace tw::services::import {

inline constexpr std::string_view extraction_helper_name = "tellwick-extract";
// What is kept of the helper's error output.
inline constexpr std::size_t extraction_diagnostics_limit = 64 * 1024;
inline constexpr std::string_view extraction_start_failed_detail = "The document reader could not be started.";

// The reason texts of a helper that did not answer, for "PDF" or "DOCX".
std::string extraction_too_slow_detail(std::string_view kind);
std::string extraction_memory_detail(std::string_view kind);
std::string extraction_crash_detail(std::string_view kind);

struct ChildExtraction {
  std::expected<ExtractedText, AppError> result;
  // The start of what the helper wrote to its error output, at most the limit above.
  std::string diagnostics;
};

// Runs the helper on `file` ("pdf" or "docx") within the budget and answers what it read, or
// the failure: the helper's own DocumentExtraction or Io error, or one of the reasons above.
// The file is opened here (a link or anything but a regular file "could not be read") and
// handed over as a descriptor.
ChildExtraction run_extraction_child(const std::filesystem::path& file, std::string_view extension,
                                     const ExtractionBudget& budget);

// The helper beside the running executable, else the one of this build tree (for the test and
// benchmark executables, which live in folders of their own).
std::filesystem::path extraction_helper_path();

// The helper's whole program: `tellwick-extract CPU-SECONDS MEMORY-BYTES pdf|docx PARENT-PID`,
// the document open as its descriptor 3 (its command line, which every account may read, names
// no file). It ties its life to the caller's, limits itself, extracts in process and writes the
// framed answer to its standard output.
int run_extraction_helper(int argc, char** argv);

// The framed answer on the helper's standard output, and its reading; nullopt-like failure
// (an unexpected error) when the bytes are not a whole answer.
std::string encode_extraction_answer(const std::expected<ExtractedText, AppError>& answer);
std::expected<std::expected<ExtractedText, AppError>, std::string> decode_extraction_answer(std::string_view bytes);

}  // namespace tw::services::import
