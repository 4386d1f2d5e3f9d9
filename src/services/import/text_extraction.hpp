#pragma once
// Plain text from a stored source file: Markdown and text as they are, the text layer of a PDF,
// the main part of a Word document; PDF and Word text normalised.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "services/import/line_marks.hpp"

namespace tw::services::import {

struct ExtractedText {
  std::string text;
  std::string extractor_version;
  std::vector<std::string> warnings;
  // One for each line of `text`, or none where the document's form said nothing.
  LineMarks line_marks;

  bool operator==(const ExtractedText&) const = default;
};

inline constexpr std::string_view plain_text_extractor_version = "plain-text-v1";
inline constexpr std::string_view docx_extractor_version = "docx-ooxml-v2";
inline constexpr std::string_view pdf_no_text_warning =
    "No extractable text was found. This may be a scanned PDF that requires OCR.";
inline constexpr std::string_view docx_no_text_warning = "The DOCX file did not contain readable document text.";
inline constexpr std::string_view pdf_unreadable_detail = "The PDF file could not be read.";
inline constexpr std::string_view pdf_locked_detail = "The PDF file is password-protected.";
inline constexpr std::string_view docx_too_large_detail = "The document text is larger than 256 MiB.";
// Said after every refusal of a PDF for its size or the time it takes: what the user can do.
inline constexpr std::string_view pdf_too_large_advice =
    " Split it into smaller PDF files, or save its text as a text file and import that.";
inline constexpr std::string_view docx_no_main_part_detail =
    "The file is not a Word document that this version of Tellwick can read: it has no main document part.";
inline constexpr std::string_view text_empty_warning = "The file is empty.";
inline constexpr std::string_view nul_text_detail = "The document's text holds NUL characters, which no text holds.";

// The largest files an import takes, by their apparent size: text and Markdown are read into
// memory whole; PDF and Word files are read by the helper in pieces, and a larger file is a
// copy nobody meant to make (a sparse or runaway file) rather than a document.
inline constexpr std::uint64_t plain_text_import_limit = 64ull << 20;
inline constexpr std::uint64_t document_import_limit = 1ull << 30;

// Refuses (document_extraction_failed, the sentence naming the limit) a file of `extension`
// and `byte_size` above its limit.
std::expected<void, AppError> check_import_size(std::string_view extension, std::uint64_t byte_size);
// The most of `word/document.xml` that is ever read.
inline constexpr std::uint64_t docx_document_limit = 256ull * 1024 * 1024;

// The limits of one PDF or Word extraction, which runs in a process of its own
// (services/import/extraction_child.hpp). Generous for real documents (a 500-page report reads
// in a few seconds); a document that stalls ends within a minute.
struct ExtractionBudget {
  std::chrono::milliseconds wall_time{50'000};
  std::chrono::seconds cpu_time{45};
  // The helper's address space, so its resident memory stays below 1 GiB whatever it reads.
  std::uint64_t memory_bytes = 960ull << 20;
  // The helper program; empty for the one installed beside the executable.
  std::filesystem::path helper;
};

// `extension` is compared byte for byte: "md", "txt", "pdf" or "docx"; anything else is
// UnsupportedSourceType before the file is touched. Markdown and text are read here; PDF and
// Word documents in the extraction helper, within the budget.
std::expected<ExtractedText, AppError> extract_source_text(const std::filesystem::path& path,
                                                           std::string_view extension,
                                                           const ExtractionBudget& budget = {});

// Line endings to line feeds, trailing white space of every line removed, leading blank lines
// dropped, runs of blank lines folded into one, the whole trimmed; ligatures spelled out and a
// date range run onto the word before it set apart (services/import/run_together.hpp).
std::string normalize_extracted_text(std::string_view text);

// The PDF extractor's version text: the library and its major.minor, ending "-v1". Page
// text is taken whole from the library's text output, so a U+0000 in it is dropped alone and
// the text after it stays.
std::string pdf_extractor_version();

// The walk of `word/document.xml`, normalised, with the empty-text warning; its lines' marks from
// the runs and from the styles of `word/styles.xml` (none when the package has no styles part).
std::expected<ExtractedText, AppError> extract_docx_document_xml(std::string_view document_xml,
                                                                std::string_view styles_xml = {});

}  // namespace tw::services::import
