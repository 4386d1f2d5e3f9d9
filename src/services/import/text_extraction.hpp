#pragma once
// Plain text from a stored source file: Markdown and text as they are, the text layer of a PDF,
// the main part of a Word document; PDF and Word text normalised.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

namespace tw::services::import {

struct ExtractedText {
  std::string text;
  std::string extractor_version;
  std::vector<std::string> warnings;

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
// The most of `word/document.xml` that is ever read.
inline constexpr std::uint64_t docx_document_limit = 256ull * 1024 * 1024;

// `extension` is compared byte for byte: "md", "txt", "pdf" or "docx"; anything else is
// UnsupportedSourceType before the file is touched.
std::expected<ExtractedText, AppError> extract_source_text(const std::filesystem::path& path,
                                                           std::string_view extension);

// Line endings to line feeds, trailing white space of every line removed, leading blank lines
// dropped, runs of blank lines folded into one, the whole trimmed.
std::string normalize_extracted_text(std::string_view text);

// The PDF extractor's version text: the library and its major.minor, ending "-v1".
std::string pdf_extractor_version();

// The walk of `word/document.xml`, normalised, with the empty-text warning.
std::expected<ExtractedText, AppError> extract_docx_document_xml(std::string_view document_xml);

}  // namespace tw::services::import
