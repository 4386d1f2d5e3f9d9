#include "services/discovery/feed_reader.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "json/record.hpp"
#include "core/ascii_case.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::discovery {
namespace {

using ::tw::next_code_point;
using ::tw::trim_white_space;

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

bool is_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
         u == '.' || u == ':' || u >= 0x80;
}

enum class Field { none, title, link, description, date };

std::optional<Field> field_of(std::string_view name) {
  if (name == "title") return Field::title;
  if (name == "link") return Field::link;
  if (name == "description") return Field::description;
  if (name == "pubDate" || name == "updated" || name == "published") return Field::date;
  return std::nullopt;
}

std::string* field_text(FeedEntry& entry, Field field) {
  switch (field) {
    case Field::title: return &entry.title;
    case Field::link: return &entry.link;
    case Field::description: return &entry.description;
    case Field::date: return &entry.date;
    case Field::none: break;
  }
  return nullptr;
}


}  // namespace

namespace {

// The code point decode_utf8_lossy writes for the sequence at `i` (U+FFFD for an invalid one).
char32_t lossy_code_point(std::string_view bytes, std::size_t& i) {
  const std::size_t start = i;
  char32_t cp = next_code_point(bytes, i);
  const std::size_t length = i - start;
  // Overlong forms and surrogates are invalid too.
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
      (cp >= 0xd800 && cp <= 0xdfff))
    cp = 0xfffd;
  return cp;
}

}  // namespace

void replace_invalid_utf8(std::string& bytes) {
  // Most bodies are valid: they are only checked, not copied.
  std::size_t i = 0;
  std::string encoded;
  while (i < bytes.size()) {
    // Eight ASCII bytes at a time.
    std::uint64_t word = 0;
    if (i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    encoded.clear();
    append_utf8(encoded, lossy_code_point(bytes, i));
    if (std::string_view(bytes).substr(start, i - start) != encoded) {
      std::string out = bytes.substr(0, start);
      out += decode_utf8_lossy(std::string_view(bytes).substr(start));
      bytes = std::move(out);
      return;
    }
  }
}

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

std::string_view trim_quotes_and_space(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
  return v;
}

// The charset parameter of a Content-Type ("application/rss+xml; charset=\"KOI8-R\"").
std::string_view http_charset(std::string_view content_type) {
  for (std::size_t semi = content_type.find(';'); semi != std::string_view::npos;
       semi = content_type.find(';', semi + 1)) {
    std::string_view parameter = content_type.substr(semi + 1);
    parameter = parameter.substr(0, parameter.find(';'));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (ascii_iequals(trim_quotes_and_space(parameter.substr(0, equals)), "charset"))
      return trim_quotes_and_space(parameter.substr(equals + 1));
  }
  return {};
}

// The encoding an XML declaration at the start of ASCII-compatible bytes names.
std::string_view declared_encoding(std::string_view body) {
  if (!body.starts_with("<?xml")) return {};
  const std::string_view declaration = body.substr(0, body.find("?>"));
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at = declaration.find_first_not_of(" \t\r\n", at + 8);
  if (at == std::string_view::npos || declaration[at] != '=') return {};
  at = declaration.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string_view::npos || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  const std::size_t end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return {};
  return declaration.substr(at + 1, end - at - 1);
}

// A converter for `name`, none when ICU knows no such encoding. Latin-1 and ASCII labels are
// windows-1252, whose letters in 0x80-0x9F feeds written on Windows use.
Converter converter_for(std::string_view name) {
  if (name.empty() || name.size() > 64) return nullptr;
  const std::string label(name);
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(label.c_str(), &status));
  if (U_FAILURE(status) || !converter) return nullptr;
  const std::string_view canonical = ucnv_getName(converter.get(), &status);
  if (canonical == "ISO-8859-1" || canonical == "US-ASCII") {
    status = U_ZERO_ERROR;
    converter.reset(ucnv_open("windows-1252", &status));
    if (U_FAILURE(status)) return nullptr;
  }
  return converter;
}

std::string_view name_of(UConverter* converter) {
  UErrorCode status = U_ZERO_ERROR;
  return ucnv_getName(converter, &status);
}

bool is_wide(UConverter* converter) {
  const std::string_view name = name_of(converter);
  return name.starts_with("UTF-16") || name.starts_with("UTF-32");
}

// ICU's own substitute for a byte no character of a single-byte code page is U+001A, which
// the markup repair would drop: a reader shows U+FFFD.
void write_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                       UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // resets and closes: nothing to write
  static constexpr UChar replacement = 0xFFFD;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

// The whole body through `converter`, each unmappable sequence U+FFFD; a leading mark dropped.
std::optional<std::string> convert_to_utf8(std::string_view bytes, UConverter* converter) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX) / 2) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, &write_replacement, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::vector<UChar> units(bytes.size() + 2);
  const int32_t count = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                      static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  const UChar* from = units.data();
  int32_t length = count;
  if (length > 0 && from[0] == 0xFEFF) ++from, --length;
  int32_t needed = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(nullptr, 0, &needed, from, length, 0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), needed, nullptr, from, length, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace

std::string decode_feed_body(std::string body, std::string_view content_type) {
  const std::string_view bytes = body;
  Converter converter;
  // The mark first: it cannot be mistaken.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    body.erase(0, 3);
  } else if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) {
    converter = converter_for("UTF-32LE");
  } else if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
    converter = converter_for("UTF-32BE");
  } else if (bytes.starts_with("\xFF\xFE")) {
    converter = converter_for("UTF-16LE");
  } else if (bytes.starts_with("\xFE\xFF")) {
    converter = converter_for("UTF-16BE");
  } else {
    converter = converter_for(http_charset(content_type));
    // UTF-16 or UTF-32 without a mark is in the byte order its first character shows.
    if (converter && (name_of(converter.get()) == "UTF-16" || name_of(converter.get()) == "UTF-32")) {
      const std::string wide(name_of(converter.get()));
      converter = converter_for(wide + (!bytes.empty() && bytes[0] != '\0' ? "LE" : "BE"));
    }
    if (!converter) {
      // "<?" in UTF-16 without a mark, else a declaration in ASCII-compatible bytes (where a wide
      // encoding it names cannot be the one the bytes are in).
      if (bytes.starts_with(std::string_view("<\0?\0", 4))) converter = converter_for("UTF-16LE");
      else if (bytes.starts_with(std::string_view("\0<\0?", 4))) converter = converter_for("UTF-16BE");
      else if ((converter = converter_for(declared_encoding(bytes))) && is_wide(converter.get())) converter.reset();
    }
  }
  if (converter && name_of(converter.get()) != "UTF-8") {
    if (auto decoded = convert_to_utf8(body, converter.get())) return std::move(*decoded);
  }
  replace_invalid_utf8(body);
  return body;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      // A run of ASCII goes over as it stands.
      std::size_t end = i + 1;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
      out.append(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    append_utf8(out, lossy_code_point(bytes, i));
  }
  return out;
}

namespace {

// C0 controls other than TAB, LF and CR are not XML characters anywhere, not even in a CDATA
// section or a comment.
bool is_forbidden_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 && u != '\t' && u != '\n' && u != '\r';
}

// A character reference to a code point XML allows: "&#" digits ";" or "&#x" hex digits ";".
// `end` is set past the ";" when the reference is well formed at all.
bool allowed_character_reference(std::string_view doc, std::size_t i, std::size_t& end) {
  std::size_t j = i + 2;
  const bool hex = j < doc.size() && doc[j] == 'x';
  if (hex) ++j;
  const std::size_t digits_from = j;
  std::uint32_t cp = 0;
  bool overflow = false;
  for (; j < doc.size(); ++j) {
    const char c = doc[j];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) break;
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
    overflow = overflow || cp > 0x10ffff;
  }
  if (j == digits_from || j >= doc.size() || doc[j] != ';') return false;
  end = j + 1;
  if (overflow) return false;
  const bool allowed = cp == 0x9 || cp == 0xa || cp == 0xd || (cp >= 0x20 && cp <= 0xd7ff) ||
                       (cp >= 0xe000 && cp <= 0xfffd) || (cp >= 0x10000 && cp <= 0x10ffff);
  return allowed;
}

// A name start, an end tag, a declaration or an instruction follows the "<" at i.
bool opens_markup_at(std::string_view doc, std::size_t i) {
  if (i + 1 >= doc.size()) return false;
  const auto next = static_cast<unsigned char>(doc[i + 1]);
  return (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '_' || next == ':' ||
         next == '/' || next == '!' || next == '?' || next >= 0x80;
}

// The document repaired where one stray character would otherwise end the walk early: references
// to anything but the five predefined entities removed, a bare "&" written as "&amp;", control
// characters and character references to them removed. None when nothing needs repair (most
// feeds), so that the document is not copied.
std::optional<std::string> repaired_document(std::string_view doc) {
  static constexpr std::array<std::string_view, 5> kPredefined{"amp", "lt", "gt", "quot", "apos"};
  std::optional<std::string> out;
  std::size_t kept_from = 0;  // doc[kept_from, i) is yet to be appended to `out`
  const auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
    if (!out) {
      out.emplace();
      out->reserve(doc.size() + 16);
    }
    out->append(doc.substr(kept_from, from - kept_from));
    out->append(with);
    kept_from = to;
  };
  // Control characters inside a span taken as it stands (a CDATA section, a comment).
  const auto drop_controls = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      if (is_forbidden_control(doc[k])) replace(k, k + 1, "");
  };
  std::size_t i = 0;
  while (i < doc.size()) {
    if (doc.compare(i, 9, "<![CDATA[") == 0 || doc.compare(i, 4, "<!--") == 0) {
      const bool cdata = doc[i + 2] == '[';
      const std::size_t end = doc.find(cdata ? "]]>" : "-->", i + (cdata ? 9 : 4));
      const std::size_t next = end == std::string_view::npos ? doc.size() : end + 3;
      drop_controls(i, next);
      i = next;
      continue;
    }
    if (is_forbidden_control(doc[i])) {
      replace(i, i + 1, "");
      ++i;
      continue;
    }
    if (doc[i] == '&') {
      std::size_t j = i + 1;
      if (j < doc.size() && doc[j] == '#') {
        std::size_t end = i;
        if (allowed_character_reference(doc, i, end)) {
          i = end;
        } else if (end > i) {
          replace(i, end, "");  // a reference to a control character or beyond Unicode
          i = end;
        } else {
          replace(i, i + 1, "&amp;");
          ++i;
        }
        continue;
      }
      while (j < doc.size() && is_name_char(doc[j])) ++j;
      if (j < doc.size() && doc[j] == ';' && j > i + 1) {
        const std::string_view name = doc.substr(i + 1, j - i - 1);
        bool known = false;
        for (auto p : kPredefined) known = known || p == name;
        // An HTML entity reaches the field as the text of its reference, which the feed's text
        // cleaning decodes with the others; any other name is dropped.
        if (!known) {
          const std::string entity(name);
          const bool html = htmlEntityLookup(reinterpret_cast<const xmlChar*>(entity.c_str())) != nullptr;
          replace(i, j + 1, html ? "&amp;" + entity + ";" : "");
        }
        i = j + 1;
        continue;
      }
      // A bare ampersand ("Fish & Chips"): the character itself.
      replace(i, i + 1, "&amp;");
      ++i;
      continue;
    }
    // A "<" that cannot open markup ("5 < 6") is the character itself.
    if (doc[i] == '<' && !opens_markup_at(doc, i)) {
      replace(i, i + 1, "&lt;");
      ++i;
      continue;
    }
    // Up to the next byte that can start a section, a comment, a reference or be a control.
    std::size_t next = i + 1;
    while (next < doc.size() && doc[next] != '<' && doc[next] != '&' && !is_forbidden_control(doc[next])) ++next;
    i = next;
  }
  if (out) out->append(doc.substr(kept_from));
  return out;
}

bool starts_at(std::string_view doc, std::size_t i, std::string_view what) { return doc.compare(i, what.size(), what) == 0; }

// End of the quoted literal, comment or processing instruction starting at i (npos when it is
// not closed); i itself when none starts there.
std::size_t skip_literal_or_markup(std::string_view doc, std::size_t i) {
  if (doc[i] == '"' || doc[i] == '\'') {
    const std::size_t end = doc.find(doc[i], i + 1);
    return end == std::string_view::npos ? end : end + 1;
  }
  if (starts_at(doc, i, "<!--")) {
    const std::size_t end = doc.find("-->", i + 4);
    return end == std::string_view::npos ? end : end + 3;
  }
  if (starts_at(doc, i, "<?")) {
    const std::size_t end = doc.find("?>", i + 2);
    return end == std::string_view::npos ? end : end + 2;
  }
  return i;
}

// The document type declaration of the prolog, as [begin, end); none when there is none or it is
// not closed. A feed's DTD is ignored as a whole: the parser would otherwise treat a parameter
// entity it does not expand as an error and give up the whole document.
std::optional<std::pair<std::size_t, std::size_t>> doctype_span(std::string_view doc) {
  std::size_t i = 0;
  for (;;) {
    while (i < doc.size() && (doc[i] == ' ' || doc[i] == '\t' || doc[i] == '\r' || doc[i] == '\n')) ++i;
    if (i >= doc.size() || doc[i] != '<') return std::nullopt;
    if (starts_at(doc, i, "<!DOCTYPE")) break;
    if (!starts_at(doc, i, "<?") && !starts_at(doc, i, "<!--")) return std::nullopt;
    i = skip_literal_or_markup(doc, i);
    if (i == std::string_view::npos) return std::nullopt;
  }
  const std::size_t begin = i;
  bool in_subset = false;
  i += 9;
  while (i < doc.size()) {
    const char c = doc[i];
    if (c == '"' || c == '\'' || (in_subset && (starts_at(doc, i, "<!--") || starts_at(doc, i, "<?")))) {
      i = skip_literal_or_markup(doc, i);
      if (i == std::string_view::npos) return std::nullopt;
      continue;
    }
    if (c == '[' && !in_subset) in_subset = true;
    else if (c == ']' && in_subset) in_subset = false;
    else if (c == '>' && !in_subset) return std::pair{begin, i + 1};
    ++i;
  }
  return std::nullopt;
}

}  // namespace

std::string repair_feed_markup(std::string_view doc) {
  auto stripped = repaired_document(doc);
  return stripped ? std::move(*stripped) : std::string(doc);
}

namespace {

// The walk's state. Character data arrives from the parser in pieces (around references, at
// buffer ends); one text event is the run of pieces between two pieces of markup.
struct Walk {
  xmlParserCtxtPtr ctxt = nullptr;
  std::vector<FeedEntry> entries;
  std::optional<FeedEntry> current;
  Field field = Field::none;
  std::string text;
  bool text_is_cdata = false;
  bool has_text = false;
  bool skip_end = false;
  std::string piece;  // the text of the link or date element being read

  // The end of a link or date element. Of several links the entry takes the first absolute web
  // address (else the first text, which conversion drops); of several dates the first.
  void finish_piece(Field ended) {
    if (current && !piece.empty()) {
      if (ended == Field::date) {
        if (current->date.empty()) current->date = piece;
      } else if (ended == Field::link) {
        const auto web = [](std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); };
        if (current->link.empty() || (!web(current->link) && web(piece))) current->link = piece;
      }
    }
    piece.clear();
  }

  void flush() {
    if (!has_text) return;
    has_text = false;
    // The buffer keeps its room from one text event to the next.
    if (current && field != Field::none) {
      if (text_is_cdata) replace_invalid_utf8(text);
      const std::string_view trimmed = trim_white_space(text);
      if (!trimmed.empty()) {
        // A link or a date gathers one element's text at a time; the entry keeps one of them.
        std::string* target = field == Field::link || field == Field::date ? &piece : field_text(*current, field);
        if (!target->empty()) target->push_back(' ');
        target->append(trimmed);
      }
    }
    text.clear();
  }
  void add_text(const xmlChar* data, int length, bool cdata) {
    if (has_text && text_is_cdata != cdata) flush();
    has_text = true;
    text_is_cdata = cdata;
    text.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  }
  // The name an end tag was written with. Recovering from a tag left open ("<br>" in a
  // description), the parser reports the end of the element it has open instead; the walk
  // follows the document as written, so only the text of the broken element is affected. The
  // parser stands just past the end tag's ">" when it reports it.
  std::string_view written_end_name(std::string_view reported) const {
    if (!ctxt || !ctxt->input || !ctxt->input->cur || !ctxt->input->base) return reported;
    const xmlChar* base = ctxt->input->base;
    const xmlChar* cur = ctxt->input->cur;
    if (cur <= base || cur[-1] != '>') return reported;
    const xmlChar* lt = cur - 1;
    while (lt > base && *lt != '<') --lt;
    if (*lt != '<' || lt + 1 >= cur || lt[1] != '/') return reported;
    const xmlChar* name = lt + 2;
    const xmlChar* end = name;
    while (end < cur - 1 && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n' && *end != '>') ++end;
    return {reinterpret_cast<const char*>(name), static_cast<std::size_t>(end - name)};
  }
  // An empty-element tag: the parser stands on its "/>" when it reports the start.
  bool at_empty_element_end() const {
    const xmlChar* cur = ctxt && ctxt->input ? ctxt->input->cur : nullptr;
    return cur != nullptr && cur[0] == '/' && cur[1] == '>';
  }
};

Walk& walk_of(void* ctx) { return *static_cast<Walk*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

void on_start(void* ctx, const xmlChar* raw, const xmlChar**) {
  Walk& w = walk_of(ctx);
  w.flush();
  if (w.at_empty_element_end()) {
    w.skip_end = true;  // ignored, and so is the end the parser reports right after it
    return;
  }
  const std::string_view name = reinterpret_cast<const char*>(raw);
  if (name == "item") {
    w.current.emplace();
    w.piece.clear();
  } else if (w.current) {
    if (auto f = field_of(name)) {
      w.field = *f;
      if (*f == Field::link || *f == Field::date) w.piece.clear();
    }
  }
}

void on_end(void* ctx, const xmlChar* raw) {
  Walk& w = walk_of(ctx);
  w.flush();
  if (w.skip_end) {
    w.skip_end = false;
    return;
  }
  const std::string_view name = w.written_end_name(reinterpret_cast<const char*>(raw));
  if (name == "item") {
    if (w.current) w.entries.push_back(std::move(*w.current));
    w.current.reset();
    w.field = Field::none;
  } else if (const auto f = field_of(name)) {
    if (w.field == *f) w.finish_piece(*f);
    w.field = Field::none;
  }
}

void on_characters(void* ctx, const xmlChar* data, int length) { walk_of(ctx).add_text(data, length, false); }
void on_cdata(void* ctx, const xmlChar* data, int length) { walk_of(ctx).add_text(data, length, true); }
void on_markup(void* ctx, const xmlChar*, const xmlChar*) { walk_of(ctx).flush(); }
void on_comment(void* ctx, const xmlChar*) { walk_of(ctx).flush(); }
void on_structured_error(void*, xmlErrorPtr) {}

}  // namespace

std::vector<FeedEntry> parse_feed_document(std::string_view document) {
  std::optional<std::string> without_dtd;
  if (const auto dtd = doctype_span(document)) {
    without_dtd.emplace(document.substr(0, dtd->first));
    without_dtd->append(document.substr(dtd->second));
    document = *without_dtd;
  }
  const std::optional<std::string> stripped = repaired_document(document);
  const std::string_view text = stripped ? std::string_view(*stripped) : document;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
  if (ctxt == nullptr) return {};
  // NONET, the declared encoding ignored (the body is already UTF-8), and nothing that loads or
  // substitutes: no NOENT, DTDLOAD, DTDATTR or HUGE.
  // RECOVER: a broken element inside one item (a tag left open, an end tag misspelt) costs that
  // element, not every item after it.
  xmlCtxtUseOptions(ctxt,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC | XML_PARSE_RECOVER);

  // Element events in document order with names as written (prefix included). An entry still
  // open when the document ends (cut off, or never closed) is not kept.
  xmlSAXHandler handler{};
  handler.startElement = &on_start;
  handler.endElement = &on_end;
  handler.characters = &on_characters;
  handler.cdataBlock = &on_cdata;
  handler.processingInstruction = &on_markup;
  handler.comment = &on_comment;
  handler.serror = &on_structured_error;
  xmlSAXHandlerPtr saved = ctxt->sax;
  ctxt->sax = &handler;
  ctxt->sax2 = 0;
  ctxt->replaceEntities = 0;
  ctxt->loadsubset = 0;
  ctxt->validate = 0;
  Walk walk;
  walk.ctxt = ctxt;
  ctxt->_private = &walk;
  xmlParseDocument(ctxt);
  ctxt->sax = saved;
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  return std::move(walk.entries);
}

std::expected<records::HackerNewsResponse, std::string> read_hacker_news_response(std::string_view body) {
  return json::read_bytes<records::HackerNewsResponse>(body);
}

}  // namespace tw::services::discovery
