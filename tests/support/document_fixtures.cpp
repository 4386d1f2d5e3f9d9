#include "support/document_fixtures.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <openssl/evp.h>
#include <zip.h>

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tw::testing {
namespace fs = std::filesystem;

namespace {

zip_t* open_new_archive(const fs::path& target) {
  int error = 0;
  zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  return archive;
}

void add_entry(zip_t* archive, const ZipEntry& entry) {
  zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
  if (source == nullptr) throw std::runtime_error("zip_source_buffer failed");
  const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    throw std::runtime_error("zip_file_add failed");
  }
  if (entry.stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
}

constexpr std::string_view content_types =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";

// Lazily produces `size` bytes of one paragraph repeated.
struct BombState {
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

zip_int64_t bomb_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* state = static_cast<BombState*>(user);
  static constexpr std::string_view unit = "<w:p><w:r><w:t>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</w:t></w:r></w:p>";
  switch (cmd) {
    case ZIP_SOURCE_OPEN: state->offset = 0; return 0;
    case ZIP_SOURCE_READ: {
      const std::uint64_t n = std::min<std::uint64_t>(length, state->size - state->offset);
      auto* out = static_cast<char*>(data);
      for (std::uint64_t i = 0; i < n; ++i) out[i] = unit[(state->offset + i) % unit.size()];
      state->offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = state->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(nullptr, data, length);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
  }
}

// ---- the standard security handler, revision 2

constexpr unsigned char password_padding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                                0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                                0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string padded(std::string_view password) {
  std::string out(password.substr(0, 32));
  out.append(reinterpret_cast<const char*>(password_padding), 32 - out.size());
  return out;
}

std::string md5(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string rc4(std::string_view key, std::string_view data) {
  std::array<unsigned char, 256> s{};
  for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
  for (std::size_t i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  std::string out(data);
  for (std::size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(static_cast<unsigned char>(out[n]) ^ s[(s[i] + s[j]) & 0xFF]);
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 0x0F];
  }
  return out;
}

void write_bytes(const fs::path& target, std::string_view bytes) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void write_zip(const fs::path& target, const std::vector<ZipEntry>& entries) {
  zip_t* archive = open_new_archive(target);
  for (const auto& entry : entries) add_entry(archive, entry);
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

std::string wordml_document(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         std::string(body) + "</w:body></w:document>";
}

void write_docx(const fs::path& target, std::string_view document_xml, bool stored) {
  write_zip(target, {{"[Content_Types].xml", std::string(content_types), stored},
                     {"word/document.xml", std::string(document_xml), stored}});
}

void write_docx_bomb(const fs::path& target, std::uint64_t size) {
  zip_t* archive = open_new_archive(target);
  BombState state{size, 0};
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(bomb_callback, &state, &error);
  if (source == nullptr) throw std::runtime_error("zip_source_function_create failed");
  if (zip_file_add(archive, "word/document.xml", source, 0) < 0) {
    zip_source_free(source);
    throw std::runtime_error("zip_file_add failed");
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  zip_error_fini(&error);
}

void write_pdf(const fs::path& target, const std::vector<std::vector<std::string>>& pages) {
  cairo_surface_t* surface = cairo_pdf_surface_create(target.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  for (const auto& lines : pages) {
    if (lines.empty()) {
      cairo_rectangle(cr, 100, 100, 200, 150);
      cairo_fill(cr);
    }
    double y = 72;
    for (const auto& line : lines) {
      cairo_move_to(cr, 72, y);
      cairo_show_text(cr, line.c_str());
      y += 18;
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) throw std::runtime_error("cairo could not write the PDF");
}

void write_locked_pdf(const fs::path& target, std::string_view text, std::string_view user_password) {
  const std::string id = md5("tellwick test document");
  const std::int32_t permissions = -4;
  // O from an owner password equal to the user password; the key from the user password.
  const std::string owner = rc4(md5(padded(user_password)).substr(0, 5), padded(user_password));
  std::string key_input = padded(user_password) + owner;
  const auto p = static_cast<std::uint32_t>(permissions);
  for (int i = 0; i < 4; ++i) key_input += static_cast<char>((p >> (8 * i)) & 0xFF);
  key_input += id;
  const std::string key = md5(key_input).substr(0, 5);
  const std::string user = rc4(key, std::string(reinterpret_cast<const char*>(password_padding), 32));

  const std::string content = "BT /F1 18 Tf 72 720 Td (" + std::string(text) + ") Tj ET";
  // Object 4's key: the file key, the object number (3 bytes) and generation (2 bytes).
  std::string object_key_input = key;
  object_key_input += std::string("\x04\x00\x00\x00\x00", 5);
  const std::string encrypted = rc4(md5(object_key_input).substr(0, 10), content);

  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(encrypted.size()) + " >>\nstream\n" + encrypted + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Filter /Standard /V 1 /R 2 /O <" + hex(owner) + "> /U <" + hex(user) + "> /P " +
          std::to_string(permissions) + " >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Encrypt 6 0 R /ID [<" + hex(id) +
         "> <" + hex(id) + ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  write_bytes(target, pdf);
}

}  // namespace tw::testing
