#pragma once
// Source documents made at test time: Word packages zipped with libzip, PDFs drawn with
// cairo's PDF surface, and a PDF locked with the standard security handler.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  bool stored = false;  // no compression, so the bytes appear as written
};

// A ZIP archive holding the entries, in order.
void write_zip(const std::filesystem::path& target, const std::vector<ZipEntry>& entries);

// `body` inside a WordprocessingML document element with the usual `w` namespace.
std::string wordml_document(std::string_view body);
// A package whose `word/document.xml` is `document_xml`, beside a content-types part.
void write_docx(const std::filesystem::path& target, std::string_view document_xml, bool stored = false);
// A package whose `word/document.xml` inflates to `size` bytes of one repeated paragraph,
// streamed through a source callback so the test never holds it in memory.
void write_docx_bomb(const std::filesystem::path& target, std::uint64_t size);

// One page per entry, each line of text drawn with a toy font; an empty page text draws only
// a filled rectangle (no text layer).
void write_pdf(const std::filesystem::path& target, const std::vector<std::vector<std::string>>& pages);
// A one-page PDF encrypted with RC4 40-bit (revision 2) under a user password.
void write_locked_pdf(const std::filesystem::path& target, std::string_view text, std::string_view user_password);

}  // namespace tw::testing
