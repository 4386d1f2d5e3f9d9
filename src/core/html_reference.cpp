/*
 * Decodes one character reference per call and appends the result to the caller's string. A "#"
 * selects the numeric path, which gathers the digits and hands the value to
 * append_numeric_reference; anything else is looked up as a name. Whenever `i` is returned, `out`
 * has not been touched.
 */
#include "core/html_reference.hpp"

#include <algorithm>
#include <cstdint>

#include <libxml/HTMLparser.h>
#include <unicode/ucnv.h>

#include "core/unicode_text.hpp"

namespace tw {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The character the Windows-1252 byte stands for, as browsers read "&#146;"; 0 when none.
char32_t windows_1252_character(std::uint32_t byte) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("windows-1252", &status);
  if (U_FAILURE(status)) return 0;
  // With the stop callback an unmapped byte is an error; by default the converter would put in a
  // substitute character.
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  const char in = static_cast<char>(byte);
  UChar unit[2] = {};
  const int32_t n = ucnv_toUChars(converter, unit, 2, &in, 1, &status);
  ucnv_close(converter);
  return U_SUCCESS(status) && n == 1 ? static_cast<char32_t>(unit[0]) : 0;
}

void append_numeric_reference(std::string& out, std::uint32_t cp) {
  if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
  // Reference 146 is byte 0x92, which becomes U+2019, the right single quote.
  if (cp >= 0x80 && cp <= 0x9f) cp = windows_1252_character(cp);
  const bool white = cp == '\t' || cp == '\n' || cp == '\f' || cp == '\r';
  // Also drops the 0 of a failed lookup and a byte that is still a C1 control after it.
  if ((cp < 0x20 && !white) || (cp >= 0x7f && cp <= 0x9f)) return;
  append_utf8(out, static_cast<char32_t>(cp));
}

}  // namespace

std::size_t decode_html_reference(std::string_view text, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  if (j < text.size() && text[j] == '#') {
    ++j;
    const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
    if (hex) ++j;
    const std::size_t from = j;
    std::uint32_t cp = 0;
    for (; j < text.size(); ++j) {
      const char c = text[j];
      int v = -1;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
      if (v < 0) break;
      // Capped just past the last code point so that long digit strings cannot wrap round to a
      // valid character; the cap itself ends as U+FFFD.
      cp = std::min<std::uint32_t>(cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v), 0x110000);
    }
    if (j == from || j >= text.size() || text[j] != ';') return i;
    append_numeric_reference(out, cp);
    return j + 1;
  }
  while (j < text.size() && (is_ascii_letter(text[j]) || (text[j] >= '0' && text[j] <= '9'))) ++j;
  // The 32 includes the "&", so a name has at most 31 characters.
  if (j == i + 1 || j >= text.size() || text[j] != ';' || j - i > 32) return i;
  const std::string name(text.substr(i + 1, j - i - 1));
  if (name == "apos") {
    out += '\'';
    return j + 1;
  }
  const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
  if (entity == nullptr) return i;
  append_utf8(out, static_cast<char32_t>(entity->value));
  return j + 1;
}

}  // namespace tw
