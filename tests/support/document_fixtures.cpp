/*
 * Builds ZIP, DOCX and PDF inputs for tests, from plain pages to inputs that expand to gigabytes
 * or have an odd structure. ZIP and DOCX output goes through libzip, which reads entry data at
 * zip_close, so buffers and callback state must live until then. Some PDFs are drawn by cairo; the
 * others are assembled as strings, where an object's number is its place in the vector plus one
 * and references such as "5 0 R" are typed against that order. pdf_file adds the offsets and
 * trailer to such a vector, and write_bytes stores the result; the encrypted and huge-count files
 * lay out their own ending because they need different trailer data.
 */
#include "support/document_fixtures.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <openssl/evp.h>
#include <unicode/ucnv.h>
#include <zip.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tw::testing {
namespace fs = std::filesystem;

namespace {

// An existing file at the target is discarded rather than extended. The caller owns the handle and
// has to pass it to zip_close, since libzip writes the archive only then.
zip_t* open_new_archive(const fs::path& target) {
  int error = 0;
  zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  return archive;
}

void add_entry(zip_t* archive, const ZipEntry& entry) {
  // The last argument, 0, means libzip neither copies nor frees the buffer, so the entry's data
  // must stay alive and unchanged until zip_close.
  zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
  if (source == nullptr) throw std::runtime_error("zip_source_buffer failed");
  // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry instead of failing. On
  // success the archive takes over the source; on failure it is still ours, hence the free below.
  const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    throw std::runtime_error("zip_file_add failed");
  }
  // Entries not marked as stored keep libzip's default compression. A stored entry's bytes appear
  // verbatim in the archive.
  if (entry.stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
}

// A Types element with no children: the part exists in the package but declares no content type
// for the other parts.
constexpr std::string_view content_types =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";

// Lazily produces `size` bytes of one paragraph repeated.
struct BombState {
  // Total number of bytes to produce. It need not be a multiple of the paragraph's length, so the
  // last paragraph may be cut short.
  std::uint64_t size = 0;
  // Bytes already handed out since the last open; never exceeds size, which keeps the subtraction
  // in the read step from wrapping.
  std::uint64_t offset = 0;
};

// libzip pulls the entry through this callback piece by piece, so the full size never sits in
// memory. The paragraphs come without any enclosing document element.
zip_int64_t bomb_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* state = static_cast<BombState*>(user);
  static constexpr std::string_view unit = "<w:p><w:r><w:t>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</w:t></w:r></w:p>";
  switch (cmd) {
    // Each open rewinds to the start, so a second pass over the source yields the same bytes.
    case ZIP_SOURCE_OPEN: state->offset = 0; return 0;
    case ZIP_SOURCE_READ: {
      // Near the end the read shrinks to what is left, and once offset equals size it returns 0,
      // which libzip takes as end of data.
      const std::uint64_t n = std::min<std::uint64_t>(length, state->size - state->offset);
      auto* out = static_cast<char*>(data);
      // Indexing by the overall offset, not by the position in this buffer, continues the
      // paragraph correctly when one read stops in the middle of it.
      for (std::uint64_t i = 0; i < n; ++i) out[i] = unit[(state->offset + i) % unit.size()];
      state->offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    // Reports the uncompressed size before anything is read; the valid bit tells libzip that this
    // field, and no other, is filled in.
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = state->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(nullptr, data, length);
    // Nothing to release: the state belongs to whoever created the source.
    case ZIP_SOURCE_FREE: return 0;
    // The list of commands is variadic and must end with -1. No seek command is listed, so libzip
    // treats the source as readable from front to back only.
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

// Gives exactly 32 bytes: a longer password is cut, a shorter one is filled from the start of the
// padding. A password of "abc" is followed by the first 29 padding bytes, and an empty one yields
// the whole padding.
std::string padded(std::string_view password) {
  std::string out(password.substr(0, 32));
  out.append(reinterpret_cast<const char*>(password_padding), 32 - out.size());
  return out;
}

// Returns the 16 raw digest bytes, not hex text; callers cut keys from the front of them.
std::string md5(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

// The same call encrypts and decrypts, since the key stream is XORed onto the data. The key must
// not be empty, because its length is used as a divisor.
std::string rc4(std::string_view key, std::string_view data) {
  std::array<unsigned char, 256> s{};
  for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
  // Key scheduling: the permutation is shuffled by the key bytes, which repeat when the key is
  // shorter than 256 bytes, as the 5-byte and 10-byte keys here are.
  for (std::size_t i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  std::string out(data);
  for (std::size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
    // The index moves before its first use, so output starts from s[1]; the masks keep both
    // indices within the 256 entries.
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(static_cast<unsigned char>(out[n]) ^ s[(s[i] + s[j]) & 0xFF]);
  }
  return out;
}

// Two uppercase digits per byte. The casts to unsigned matter where char is signed: byte 0xE9
// would otherwise be negative and index outside the table, where now it gives "E9".
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 0x0F];
  }
  return out;
}

// Binary mode keeps line feeds from being translated on platforms that do so; the offsets in the
// PDF cross-reference data count bytes and would no longer match.
void write_bytes(const fs::path& target, std::string_view bytes) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes deflated in zlib format (a PDF's FlateDecode) as they are added.
class Deflater {
 public:
  Deflater() {
    if (deflateInit(&z_, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  }
  // Copying is ruled out because zlib's internal state is tied to this one z_stream, and two
  // owners would both end it.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() { deflateEnd(&z_); }

  // May be called repeatedly; zlib can hold input back, so the output is complete only after
  // finish.
  void add(std::string_view bytes) { pump(bytes, Z_NO_FLUSH); }
  // `unit` `times` over, a megabyte at a time.
  void add_repeated(std::string_view unit, std::size_t times) {
    // Holds whole units only, so that consecutive chunks join without a break. The unit must not
    // be empty, or the filling loop would not end. A 5-byte unit gives 1048580 bytes, which is
    // 209716 units.
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += unit;
    const std::size_t per_chunk = chunk.size() / unit.size();
    for (std::size_t done = 0; done < times;) {
      // The last round takes just the units still missing, so the total is exactly the requested
      // number of times.
      const std::size_t n = std::min(per_chunk, times - done);
      add(std::string_view(chunk).substr(0, n * unit.size()));
      done += n;
    }
  }
  // Ends the zlib stream and moves the result out, so it is called once, after the last add.
  std::string finish() {
    pump({}, Z_FINISH);
    return std::move(out_);
  }

 private:
  void pump(std::string_view bytes, int flush) {
    // The cast only satisfies zlib's non-const pointer type; deflate reads the input and does not
    // modify it.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(bytes.size());
    char buffer[1 << 16];
    int rc = Z_OK;
    // A completely filled buffer may mean more output is waiting, so the call is repeated; space
    // left over means the input was consumed. When finishing, the loop also goes on until zlib
    // reports the end of the stream.
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buffer);
      z_.avail_out = sizeof buffer;
      rc = deflate(&z_, flush);
      out_.append(buffer, sizeof buffer - z_.avail_out);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }

  z_stream z_{};
  std::string out_;
};

std::string deflate_repeated(std::string_view unit, std::size_t times) {
  Deflater deflater;
  deflater.add_repeated(unit, times);
  return deflater.finish();
}

// Builds only the object's body; the number around it comes from the code that lays out the file.
// The data must already be encoded as the filter says, and Length counts the data without the line
// breaks around it.
std::string stream_object(std::string_view data, std::string_view filter = {}) {
  std::string dict = "<< /Length " + std::to_string(data.size());
  if (!filter.empty()) dict += " /Filter /" + std::string(filter);
  return dict + " >>\nstream\n" + std::string(data) + "\nendstream";
}

// Objects numbered from 1 in order, a classic cross-reference table, the catalog first.
std::string pdf_file(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at its number. The header
    // line is 9 bytes long, so object 1 starts at offset 9.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The count is one more than the number of objects because entry 0, the head of the free list,
  // is part of the table.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    // The format requires rows of exactly 20 bytes, so that a reader can jump to a row by number;
    // the space before the line feed is part of that width.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

constexpr std::string_view helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// One page (objects 1 to 3) whose /Contents is `contents`, with Helvetica as /F1 (object 4)
// and the objects that follow.
std::string one_page_pdf(std::string_view contents, std::vector<std::string> more) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::string(contents) +
          " /Resources << /Font << /F1 4 0 R >> >> >>",
      std::string(helvetica),
  };
  // The added objects are numbered from 5 in the order given, and the references in the contents
  // argument rely on this.
  for (auto& object : more) objects.push_back(std::move(object));
  return pdf_file(objects);
}

// A page whose content is one stream (object 5) of `unit` repeated, named 2048 times over.
std::string repeated_content_pdf(std::string_view prefix_text, std::string_view unit, std::size_t times) {
  // Object 6, a short readable text, comes first in the array, so a reader meets real text before
  // the 2048 passes over object 5.
  std::string contents = "[6 0 R";
  for (int i = 0; i < 2048; ++i) contents += " 5 0 R";
  contents += "]";
  return one_page_pdf(contents, {stream_object(deflate_repeated(unit, times), "FlateDecode"),
                                 stream_object("BT /F1 12 Tf 72 720 Td (" + std::string(prefix_text) + ") Tj ET\n")});
}

}  // namespace

// The entries are held by reference until after zip_close, which satisfies the uncopied buffers
// that add_entry registers.
void write_zip(const fs::path& target, const std::vector<ZipEntry>& entries) {
  zip_t* archive = open_new_archive(target);
  for (const auto& entry : entries) add_entry(archive, entry);
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

// Handles each input character once, so an inserted ampersand is not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Quotes pass through, so the result suits element text, not quoted
// attribute values.
std::string xml_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The body is inserted as it is: text in it must already be escaped, and only the w prefix is
// bound.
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
  // Lives on this stack frame while libzip holds a pointer to it, so zip_close has to happen
  // before the function returns.
  BombState state{size, 0};
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(bomb_callback, &state, &error);
  if (source == nullptr) throw std::runtime_error("zip_source_function_create failed");
  if (zip_file_add(archive, "word/document.xml", source, 0) < 0) {
    zip_source_free(source);
    throw std::runtime_error("zip_file_add failed");
  }
  // The callback runs here: the data is generated, compressed and written in one pass.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  zip_error_fini(&error);
}

void write_pdf(const fs::path& target, const std::vector<std::vector<std::string>>& pages) {
  cairo_surface_t* surface = cairo_pdf_surface_create(target.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  for (const auto& lines : pages) {
    // A page given without lines gets a filled box instead, which makes a page that has graphics
    // but no text.
    if (lines.empty()) {
      cairo_rectangle(cr, 100, 100, 200, 150);
      cairo_fill(cr);
    }
    // Cairo measures y downwards from the top, in points. Baselines fall at 72, 90, 108 and so on;
    // nothing wraps or moves to a new page, so 43 lines fit on the 842-point page.
    double y = 72;
    for (const auto& line : lines) {
      cairo_move_to(cr, 72, y);
      cairo_show_text(cr, line.c_str());
      y += 18;
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes out the rest of the file, so the status is read after it to catch late write
  // errors, and before destroy while the surface still exists.
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) throw std::runtime_error("cairo could not write the PDF");
}

void write_placed_pdf(const fs::path& target, const std::vector<std::vector<PlacedText>>& pages) {
  cairo_surface_t* surface = cairo_pdf_surface_create(target.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  for (const auto& pieces : pages) {
    for (const auto& piece : pieces) {
      // Face and size are set for each piece because the cairo context keeps them from one piece,
      // and one page, to the next.
      cairo_select_font_face(cr, "sans-serif", piece.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                             piece.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, piece.size);
      cairo_move_to(cr, piece.x, piece.y);
      cairo_show_text(cr, piece.text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) throw std::runtime_error("cairo could not write the PDF");
}

// Measures without drawing, on a recording surface that needs no size or file. Font selection has
// to stay the same as in write_placed_pdf for the width to match what is drawn there.
double placed_width(const PlacedText& piece) {
  cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "sans-serif", piece.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         piece.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, piece.size);
  // As the PDF surface measures: unhinted.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options);
  // Cairo has copied the options into the context by now, so they can be destroyed before
  // measuring.
  cairo_font_options_destroy(options);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, piece.text.c_str(), &extents);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  // The advance rather than the inked width: it includes trailing spaces, so the next piece on the
  // line can start at x plus this value.
  return extents.x_advance;
}

void write_locked_pdf(const fs::path& target, std::string_view text, std::string_view user_password) {
  const std::string id = md5("tellwick test document");
  const std::int32_t permissions = -4;
  // O from an owner password equal to the user password; the key from the user password.
  const std::string owner = rc4(md5(padded(user_password)).substr(0, 5), padded(user_password));
  // The order of the hash input is fixed by the format: 32 bytes of padded password, 32 of O, 4 of
  // permissions and 16 of document id, 84 in all. Any other order gives a key no reader would
  // derive.
  std::string key_input = padded(user_password) + owner;
  const auto p = static_cast<std::uint32_t>(permissions);
  // Permissions go in with the low byte first: -4 is 0xFFFFFFFC and is added as FC FF FF FF. The
  // dictionary below has to state the same number.
  for (int i = 0; i < 4; ++i) key_input += static_cast<char>((p >> (8 * i)) & 0xFF);
  key_input += id;
  const std::string key = md5(key_input).substr(0, 5);
  // The fixed padding encrypted with the file key. A reader repeats this with the password it is
  // given and compares the result with U.
  const std::string user = rc4(key, std::string(reinterpret_cast<const char*>(password_padding), 32));

  const std::string content = "BT /F1 18 Tf 72 720 Td (" + std::string(text) + ") Tj ET";
  // Object 4's key: the file key, the object number (3 bytes) and generation (2 bytes).
  std::string object_key_input = key;
  // The length is given explicitly because the bytes contain zeros, at which a plain string
  // literal would stop.
  object_key_input += std::string("\x04\x00\x00\x00\x00", 5);
  // The stream key is the 5 file-key bytes plus the 5 added ones, hence 10 bytes of the digest.
  // The 4 in that input ties the content to its place as object 4; moving it would make it
  // undecryptable.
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
  // Laid out here rather than by pdf_file, since the trailer also needs the encryption dictionary
  // and the document id that went into the key.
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

void write_endless_token_pdf(const fs::path& target) {
  // One run of 16 MiB without any space or line break, deflated to a small object. Named 2048
  // times, it decodes to 32 GiB.
  write_bytes(target, repeated_content_pdf("Endless token", "a", 16u << 20));
}

void write_deeply_nested_pdf(const fs::path& target) {
  // Each pass saves the graphics state 8388608 times and never restores it; the 2048 passes again
  // come to 32 GiB of decoded content.
  write_bytes(target, repeated_content_pdf("Deep nesting", "q ", 8u << 20));
}

// Each tree node lists the same child twice, so the page count doubles per level while the file
// grows by one object. For depth 3, nodes 2, 3 and 4 claim 8, 4 and 2 pages, and all of them are
// object 5.
void write_huge_page_count_pdf(const fs::path& target, int depth) {
  // Object 1 the catalog, 2 .. depth+1 the page-tree nodes, then the page, its content and font.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int level = 0; level < depth; ++level) {
    const int self = 2 + level;
    const std::string child = std::to_string(self + 1) + " 0 R";
    const std::string parent = level == 0 ? "" : "/Parent " + std::to_string(self - 1) + " 0 R ";
    objects.push_back("<< /Type /Pages " + parent + "/Kids [" + child + " " + child + "] /Count " +
                      std::to_string(1ull << (depth - level)) + " >>");
  }
  const int page = 2 + depth;
  objects.push_back("<< /Type /Page /Parent " + std::to_string(page - 1) + " 0 R /MediaBox [0 0 595 842] /Contents " +
                    std::to_string(page + 1) + " 0 R /Resources << /Font << /F1 " + std::to_string(page + 2) +
                    " 0 R >> >> >>");
  objects.push_back(stream_object("BT /F1 12 Tf 72 720 Td (One of many pages) Tj ET"));
  objects.push_back(std::string(helvetica));

  // The reader trusts a page count only up to the number of objects, so the cross-reference
  // stream declares that many (all but ours free); deflated, they cost nothing.
  std::string pdf = "%PDF-1.5\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref_object = objects.size() + 1;
  const std::size_t xref_offset = pdf.size();
  // The cross-reference stream is itself a numbered object and needs its own row, so its offset
  // joins the list.
  offsets.push_back(xref_offset);
  // For depth 3 there are 7 objects and the cross-reference stream is number 8, so the size is 8 +
  // 8 + 1 = 17 rows: object 0, eight used objects and eight free ones.
  const std::size_t size = (std::size_t{1} << depth) + xref_object + 1;
  Deflater rows;
  rows.add(std::string_view("\x00\x00\x00\x00\xff", 5));
  for (const std::size_t offset : offsets) {
    char row[5] = {'\x01'};
    // A row is a type byte, 1 for an object in use, then the offset in four bytes, high byte
    // first. Offset 9 becomes 01 00 00 00 09.
    for (int i = 0; i < 4; ++i) row[1 + i] = static_cast<char>((offset >> (24 - 8 * i)) & 0xFF);
    rows.add(std::string_view(row, 5));
  }
  rows.add_repeated(std::string_view("\0\0\0\0\0", 5), size - xref_object - 1);
  const std::string packed = rows.finish();
  // The widths match the 5-byte rows: one byte of type, four of offset and none for the
  // generation, which then defaults to 0. This dictionary also stands in for the trailer, so it
  // carries Size and Root.
  pdf += std::to_string(xref_object) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
         " /W [1 4 0] /Root 1 0 R /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" +
         packed + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
  write_bytes(target, pdf);
}

void write_nul_glyph_pdf(const fs::path& target) {
  // Maps the single code 58, the letter X, to two UTF-16 units: U+0000 followed by "b". Extracting
  // "before X after" therefore meets a NUL in the middle of the text.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CMapName /Tellwick-Test-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
      "1 beginbfchar\n<58> <00000062>\nendbfchar\n"
      "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
  const std::string content = "BT /F1 12 Tf 72 720 Td (before X after) Tj 0 -20 Td (second line) Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      stream_object(content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
      stream_object(cmap),
  };
  write_bytes(target, pdf_file(objects));
}

// Gives each line its own Type 3 font whose glyph names carry only the character code, such as
// /a65 for "A". All glyphs draw the same box and there is no ToUnicode map, so neither shape nor
// mapping reveals the letter.
void write_code_named_font_pdf(const fs::path& target, const std::vector<std::string>& lines) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "",  // the page, once its fonts are numbered
      "",  // its content
      stream_object("600 0 d0 50 0 450 600 re f"),  // every glyph: a box
  };
  std::string fonts, content = "BT 72 720 Td";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A table of 256 flags, one per byte value, so a character repeated in the line is defined
    // once.
    std::string codes(256, '\0');
    for (const char c : lines[i]) codes[static_cast<unsigned char>(c)] = 1;
    std::string differences, procs, widths;
    for (int c = 0; c < 256; ++c) {
      // Widths need an entry for each code from 0 to 255, used or not. At size 12 and the 0.001
      // font matrix, 600 units advance 7.2 points.
      widths += codes[c] != 0 ? "600 " : "0 ";
      if (codes[c] == 0) continue;
      differences += std::to_string(c) + " /a" + std::to_string(c) + " ";
      procs += "/a" + std::to_string(c) + " 5 0 R ";
    }
    const std::string name = "F" + std::to_string(i + 1);
    objects.push_back("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 600 600]"
                      " /FirstChar 0 /LastChar 255 /Widths [" + widths + "] /Encoding << /Type /Encoding"
                      " /Differences [" + differences + "] >> /CharProcs << " + procs + ">> /Resources << >> >>");
    // Read after the font was appended, so the vector's size is the font's object number; the
    // first line's font is object 6.
    fonts += "/" + name + " " + std::to_string(objects.size()) + " 0 R ";
    std::string hex_codes;
    for (const char c : lines[i]) hex_codes += hex(std::string_view(&c, 1));
    content += " /" + name + " 12 Tf <" + hex_codes + "> Tj 0 -20 Td";
  }
  // The page and its content fill the two reserved slots, objects 3 and 4, now that the font list
  // is complete. Adding them at the end instead would shift the numbers already written.
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << " + fonts +
               ">> >> >>";
  objects[3] = stream_object(content + " ET");
  write_bytes(target, pdf_file(objects));
}

// Boxes are passed as PDF arrays, brackets included. An empty crop box leaves the key out, and the
// page then shows its whole media box. With text at heights 100 and 700, a crop of [0 0 595 400]
// holds only the low line.
void write_boxed_pdf(const fs::path& target, std::string_view media_box, std::string_view crop_box) {
  const std::string crop = crop_box.empty() ? "" : " /CropBox " + std::string(crop_box);
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(media_box) + crop +
          " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      stream_object("BT /F1 12 Tf 72 100 Td (Low line of the page) Tj ET "
                    "BT /F1 12 Tf 72 700 Td (High line of the page) Tj ET"),
      std::string(helvetica),
  };
  write_bytes(target, pdf_file(objects));
}

std::string encoded(std::string_view utf8, const char* charset) {
  UErrorCode status = U_ZERO_ERROR;
  // Leaves room for wide encodings: "abc" gets 20 bytes, and UTF-32 with a byte order mark needs
  // 16.
  std::string out(utf8.size() * 4 + 8, '\0');
  const int32_t n = ucnv_convert(charset, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                 static_cast<int32_t>(utf8.size()), &status);
  // Fails for a charset ICU does not know, for instance. A character the charset lacks is not an
  // error, as ICU's default is to write a substitute.
  if (U_FAILURE(status)) throw std::runtime_error(std::string("cannot write text in ") + charset);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The two turns are independent: text_turn rotates the drawing counterclockwise, while page_rotate
// is the clockwise turn a viewer applies. With both at 90 the text reads upright on screen.
void write_turned_pdf(const fs::path& target, const std::vector<PlacedText>& lines, int page_rotate, int text_turn) {
  constexpr int width = 595, height = 842;
  // The upright page's coordinates into the page's own, turned counterclockwise.
  const char* matrix = text_turn == 90    ? "0 1 -1 0 842 0 cm"
                       : text_turn == 180 ? "-1 0 0 -1 595 842 cm"
                       : text_turn == 270 ? "0 -1 1 0 0 595 cm"
                                          : "1 0 0 1 0 0 cm";
  // A quarter turn swaps the sides of the page, so the media box becomes 842 by 595.
  const bool sideways = text_turn == 90 || text_turn == 270;
  std::string content = std::string("q ") + matrix + " ";
  for (const auto& line : lines) {
    // Lines are placed from the top, PDF from the bottom, hence height minus y. A line at (72, 72)
    // is written at (72, 770), and the 90 turn moves it to (842 - 770, 72), which is (72, 72). The
    // size loses its fraction, and bold and italic are not used.
    content += "BT /F1 " + std::to_string(static_cast<int>(line.size)) + " Tf " + std::to_string(line.x) + " " +
               std::to_string(height - line.y) + " Td (" + line.text + ") Tj ET ";
  }
  content += "Q";
  const std::string media = sideways ? "[0 0 " + std::to_string(height) + " " + std::to_string(width) + "]"
                                     : "[0 0 " + std::to_string(width) + " " + std::to_string(height) + "]";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + media + " /Rotate " + std::to_string(page_rotate) +
          " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      stream_object(content),
      std::string(helvetica),
  };
  write_bytes(target, pdf_file(objects));
}

// The content becomes object 5 and can use the Helvetica font under the name F1, as the output of
// drawn_text does.
void write_drawn_pdf(const fs::path& target, std::string_view content) {
  write_bytes(target, one_page_pdf("5 0 R", {stream_object(content)}));
}

std::string drawn_text(double x, double y, std::string_view text, double size) {
  char place[96];
  std::snprintf(place, sizeof place, "BT /F1 %.1f Tf %.2f %.2f Td (", size, x, 842 - y);
  // The text is added outside the fixed buffer, so its length is not limited. It goes into a PDF
  // literal string unescaped, so backslashes and unbalanced parentheses must be escaped by the
  // caller.
  return place + std::string(text) + ") Tj ET\n";
}

// The argument takes the place of object 2, where the catalog expects the page tree. The page in
// object 3 names no parent, so it is reachable through the tree only if that argument refers to
// it.
void write_pageless_pdf(const fs::path& target, std::string_view pages_object) {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      std::string(pages_object),
      "<< /Type /Page /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      stream_object("BT /F1 12 Tf 72 720 Td (Text no page tree reaches) Tj ET"),
      std::string(helvetica),
  };
  write_bytes(target, pdf_file(objects));
}

// Writes the box twice, as a DrawingML choice and a VML fallback, of which a reader is to take
// one. The prefixes used here are bound by wordml_text_box_document, not by wordml_document, and
// the text must already be escaped.
std::string wordml_text_box_paragraph(std::string_view before, std::string_view box, std::string_view after,
                                      std::string_view choice_requires, std::string_view fallback_box) {
  auto content = [](std::string_view text) {
    return "<w:txbxContent><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>" + std::string(text) +
           "</w:t></w:r></w:p></w:txbxContent>";
  };
  const std::string inner = content(box);
  // An empty fallback text repeats the box's own text; a different one shows which of the two
  // branches was read.
  const std::string fallback = content(fallback_box.empty() ? box : fallback_box);
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + std::string(before) +
         "</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"" + std::string(choice_requires) +
         "\"><w:drawing><wp:anchor distT=\"0\" distB=\"0\" simplePos=\"0\"><wp:extent cx=\"914400\" cy=\"457200\"/>"
         "<wp:docPr id=\"1\" name=\"Text Box 1\"/><a:graphic><a:graphicData "
         "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:cNvSpPr txBox=\"1\"/>"
         "<wps:spPr/><wps:txbx>" +
         inner +
         "</wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
         "<mc:Fallback><w:pict><v:shape id=\"Text Box 1\" type=\"#_x0000_t202\"><v:textbox>" +
         fallback +
         "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t xml:space=\"preserve\">" +
         std::string(after) + "</w:t></w:r></w:p>";
}

// Binds the prefixes that the choice's Requires attribute may name. Requiring wps suits a reader
// that knows Word's shapes, while cx9 is bound to a made-up namespace, so requiring it leads to
// the fallback.
std::string wordml_text_box_document(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\" "
         "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
         "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
         "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
         "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
         "xmlns:cx9=\"http://schemas.example.invalid/not-understood\" "
         "mc:Ignorable=\"w14 wp14\"><w:body>" +
         std::string(body) + "</w:body></w:document>";
}

}  // namespace tw::testing
