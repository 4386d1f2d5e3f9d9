/*
 * Decodes UTF-8 by hand and answers small questions about letters and names. The scans step by the
 * length the decoder returns, which is at least 1, so they end on ill-formed input too.
 */
#include "services/stories/story_text.hpp"

#include <unicode/uchar.h>

namespace tw::services {

// The lead byte sets the number of continuation bytes and the smallest value that length may
// encode. E2 82 AC gives 0x2, then 0x82, then 0x20AC with length 3.
DecodedChar decode_utf8_multibyte(std::string_view text, std::size_t i) noexcept {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t need = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  if (i + need >= text.size()) return {0xFFFD, 1};
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, values past U+10FFFF and surrogates: C0 80 yields 0, below its minimum
  // of 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
  return {cp, need + 1};
}

bool is_ascii_white_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::size_t count_scalars(std::string_view text) noexcept {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += decode_utf8_at(text, i).length) ++n;
  return n;
}

bool is_plain_record_name(std::string_view id) noexcept {
  if (id.empty() || id == "." || id == "..") return false;
  // The explicit length 4 keeps the NUL in the set; a plain literal would end before it.
  return id.find_first_of(std::string_view{"/\\:\0", 4}) == std::string_view::npos;
}

bool is_letter(char32_t c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xAA && c != 0xFFFD && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC));
}

bool is_upper_letter(char32_t c) noexcept {
  if (c >= 'A' && c <= 'Z') return true;
  return c >= 0xAA && c != 0xFFFD && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) &&
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool first_letter_is_upper(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = decode_utf8_at(text, i);
    if (is_letter(d.code_point)) return is_upper_letter(d.code_point);
    i += d.length;
  }
  return false;
}

}  // namespace tw::services
