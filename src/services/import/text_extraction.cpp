#include "services/import/text_extraction.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <cstring>

#include <poppler/poppler-config.h>

#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/path_text.hpp"
#include "io_utils/whole_file.hpp"
#include "services/import/date_runs.hpp"
#include "services/import/docx_text.hpp"
#include "services/import/icon_text.hpp"
#include "services/import/ligatures.hpp"
#include "services/import/run_together.hpp"
#include "services/import/extraction_child.hpp"
#include "services/import/text_encoding.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::import {
namespace fs = std::filesystem;

namespace {

AppError extraction_error(std::string_view text) { return AppError(ErrorKind::DocumentExtraction, std::string(text)); }

// Read whole, after its apparent size is checked on the open file: a file above the limit (or
// one that grows past it while read) is refused before it is held in memory.
std::expected<ExtractedText, AppError> extract_plain_text(const fs::path& path, std::string_view extension) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(AppError::io(std::error_code(errno, std::generic_category()), path.string()));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return std::unexpected(AppError::io(std::error_code(errno, std::generic_category()), path.string()));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(AppError::io(std::error_code(EINVAL, std::generic_category()), path.string()));
  TW_CHECK(check_import_size(extension, static_cast<std::uint64_t>(st.st_size)));
  auto read = io::read_open_file(fd, static_cast<std::uint64_t>(st.st_size), plain_text_import_limit);
  // A file that grew past the limit while it was read is refused as one that was too large.
  if (!read && read.error() == EFBIG)
    return std::unexpected(check_import_size(extension, plain_text_import_limit + 1).error());
  if (!read)
    return std::unexpected(AppError::io(std::error_code(read.error(), std::generic_category()), path.string()));
  auto text = decode_plain_text(std::move(*read));
  if (!text) return std::unexpected(extraction_error(text.error()));
  ExtractedText out{std::move(*text), std::string(plain_text_extractor_version), {}};
  if (trim_white_space(out.text).empty()) out.warnings.emplace_back(text_empty_warning);
  if (extension == "md") out.line_marks = markdown_line_marks(out.text);
  return out;
}

}  // namespace

std::string pdf_extractor_version() {
  // "22.12.0" gives "poppler-22.12-v1".
  const std::string_view version = POPPLER_VERSION;
  const std::size_t minor_end = version.find('.', version.find('.') + 1);
  return "poppler-" + std::string(version.substr(0, minor_end)) + "-v1";
}

std::expected<void, AppError> check_import_size(std::string_view extension, std::uint64_t byte_size) {
  const bool plain = extension == "md" || extension == "txt";
  if (byte_size <= (plain ? plain_text_import_limit : document_import_limit)) return {};
  const std::string_view kind = extension == "md"    ? "Markdown file"
                                : extension == "txt" ? "text file"
                                : extension == "pdf" ? "PDF file"
                                                     : "Word file";
  return std::unexpected(extraction_error("This " + std::string(kind) + " is larger than " +
                                          (plain ? "64 MiB" : "1 GiB") + ", the most Tellwick imports."));
}

std::expected<ExtractedText, AppError> extract_docx_document_xml(std::string_view document_xml,
                                                                std::string_view styles_xml) {
  auto document = TW_TRY(docx_document_lines(document_xml, styles_xml));
  ExtractedText out{normalize_extracted_text(document.text), std::string(docx_extractor_version), {}};
  out.line_marks = marks_by_reader_line(out.text, marks_after_normalization(document.text, document.marks));
  drop_if_plain(out.line_marks);
  if (trim_white_space(out.text).empty()) out.warnings.emplace_back(docx_no_text_warning);
  return out;
}

std::expected<ExtractedText, AppError> extract_source_text(const fs::path& path, std::string_view extension,
                                                           const ExtractionBudget& budget) {
  if (extension == "md" || extension == "txt") return extract_plain_text(path, extension);
  if (extension == "pdf" || extension == "docx") {
    auto extracted = run_extraction_child(path, extension, budget).result;
    // A NUL never reaches the rest of the system as text (a character reference to it can).
    if (extracted && extracted->text.find('\0') != std::string::npos)
      return std::unexpected(extraction_error(nul_text_detail));
    return extracted;
  }
  return std::unexpected(AppError(ErrorKind::UnsupportedSourceType));
}

std::string normalize_extracted_text(std::string_view raw) {
  // A ligature reads as its letters wherever the document set it as one character, an icon
  // font's text not at all, and a date range run onto the word before it, or with its dash lost,
  // as a range of its own.
  const std::string spelled =
      part_date_ranges_run_on(part_dates_run_together(drop_icon_text(spell_out_ligatures(raw))));
  const std::string_view text = spelled;
  std::string out;
  out.reserve(text.size());
  bool wrote_line = false;
  bool blank_pending = false;
  std::size_t i = 0;
  while (i <= text.size()) {
    // One line, ended by LF, CR LF, a lone CR or the end of the text.
    std::size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_white_space_end(text.substr(i, end - i));
    if (line.empty() || trim_white_space(line).empty()) {
      if (wrote_line) blank_pending = true;
    } else {
      if (blank_pending) out += '\n';
      blank_pending = false;
      out += line;
      out += '\n';
      wrote_line = true;
    }
    if (end == text.size()) break;
    i = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    if (i == text.size()) break;
  }
  return std::string(trim_white_space(out));
}

}  // namespace tw::services::import
