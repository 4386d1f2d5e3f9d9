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

// What the helper (services/import/extraction_helper.hpp) and its caller agree on: its exit
// codes other than 0 (answer written), and the descriptor the document reaches it as, opened by
// the caller, so the helper's command line (readable by every account) names nothing of the user's.
inline constexpr int extraction_exit_usage = 2;
inline constexpr int extraction_exit_out_of_memory = 3;
inline constexpr int extraction_exit_write_failed = 4;
inline constexpr int extraction_exit_unexpected = 5;
inline constexpr int extraction_document_fd = 3;

// The framed answer on the helper's standard output, and its reading; nullopt-like failure
// (an unexpected error) when the bytes are not a whole answer. The head is a read text's frame
// up to its last field, the text's own bytes, so the helper writes the text without a copy.
std::string encode_extraction_answer(const std::expected<ExtractedText, AppError>& answer);
std::string encode_extraction_answer_head(const ExtractedText& text);
std::expected<std::expected<ExtractedText, AppError>, std::string> decode_extraction_answer(std::string_view bytes);

}  // namespace tw::services::import
