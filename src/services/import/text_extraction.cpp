#include "services/import/text_extraction.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <poppler/cpp/poppler-version.h>
#include <zip.h>

#include "io_utils/json_file.hpp"
#include "io_utils/path_text.hpp"
#include "services/import/docx_text.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::import {
namespace fs = std::filesystem;

namespace {

AppError extraction_error(std::string_view text) { return AppError(ErrorKind::DocumentExtraction, std::string(text)); }

std::expected<ExtractedText, AppError> extract_plain_text(const fs::path& path) {
  auto bytes = io::read_file_bytes(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!io::is_valid_utf8(*bytes)) return std::unexpected(extraction_error("The text file is not valid UTF-8."));
  return ExtractedText{std::move(*bytes), std::string(plain_text_extractor_version), {}};
}

std::expected<ExtractedText, AppError> extract_pdf(const fs::path& path) {
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path.string()));
  if (!document) return std::unexpected(extraction_error(pdf_unreadable_detail));
  // A locked document must never be paged.
  if (document->is_locked()) return std::unexpected(extraction_error(pdf_locked_detail));
  std::string raw;
  const int pages = document->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(document->create_page(i));
    if (!page) continue;
    const poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    raw.append(utf8.data(), utf8.size());
    raw += '\n';
  }
  ExtractedText out{normalize_extracted_text(raw), pdf_extractor_version(), {}};
  if (trim_white_space(out.text).empty()) out.warnings.emplace_back(pdf_no_text_warning);
  return out;
}

struct ZipArchiveCloser {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// `word/document.xml` whole, its CRC checked by reading to the end, at most the limit.
std::expected<std::string, AppError> read_document_part(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(AppError::io(std::error_code(errno, std::generic_category()), path.string()));
  int open_error = 0;
  std::unique_ptr<zip_t, ZipArchiveCloser> archive(zip_fdopen(fd, ZIP_RDONLY, &open_error));
  if (!archive) {
    ::close(fd);
    return std::unexpected(extraction_error(zip_error_text(open_error)));
  }
  const zip_int64_t index = zip_name_locate(archive.get(), "word/document.xml", 0);
  if (index < 0) return std::unexpected(extraction_error(zip_strerror(archive.get())));
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
    return std::unexpected(extraction_error(zip_strerror(archive.get())));
  }
  // The archive's own word on the size is checked before anything is inflated.
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > docx_document_limit) {
    return std::unexpected(extraction_error(docx_too_large_detail));
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) return std::unexpected(extraction_error(zip_strerror(archive.get())));
  std::string data;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) data.reserve(static_cast<std::size_t>(stat.size));
  char buffer[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) return std::unexpected(extraction_error(zip_file_strerror(file.get())));
    if (n == 0) break;
    // Whatever the header said, reading stops at the limit.
    if (data.size() + static_cast<std::size_t>(n) > docx_document_limit) {
      return std::unexpected(extraction_error(docx_too_large_detail));
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

std::expected<ExtractedText, AppError> extract_docx(const fs::path& path) {
  auto part = read_document_part(path);
  if (!part) return std::unexpected(std::move(part.error()));
  return extract_docx_document_xml(*part);
}

}  // namespace

std::string pdf_extractor_version() {
  return "poppler-cpp-" + std::to_string(poppler::version_major()) + "." + std::to_string(poppler::version_minor()) +
         "-v1";
}

std::expected<ExtractedText, AppError> extract_docx_document_xml(std::string_view document_xml) {
  auto document = docx_document_text(document_xml);
  if (!document) return std::unexpected(std::move(document.error()));
  ExtractedText out{normalize_extracted_text(*document), std::string(docx_extractor_version), {}};
  if (trim_white_space(out.text).empty()) out.warnings.emplace_back(docx_no_text_warning);
  return out;
}

std::expected<ExtractedText, AppError> extract_source_text(const fs::path& path, std::string_view extension) {
  if (extension == "md" || extension == "txt") return extract_plain_text(path);
  if (extension == "pdf") return extract_pdf(path);
  if (extension == "docx") return extract_docx(path);
  return std::unexpected(AppError(ErrorKind::UnsupportedSourceType));
}

std::string normalize_extracted_text(std::string_view text) {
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
