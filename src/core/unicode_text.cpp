/*
 * Walks UTF-8 by hand and asks ICU about the classes of characters beyond ASCII. The decoder moves
 * a caller-held index, so loops over it need no step of their own, and code_point_count is just
 * such a loop. Splitting works on bytes and relies on white_space_at_front to recognise
 * separators, and append_utf8 is the encoding counterpart.
 */
#include "core/unicode_text.hpp"

#include <unicode/uchar.h>

namespace tw {
// A failed sequence consumes just its first byte, so decoding picks up again at the very next one:
// E2 82 41 reads as U+FFFD, U+FFFD, 'A'. The index moves on every path, which is what lets callers
// loop until the end.
char32_t next_code_point(std::string_view text, std::size_t& i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  // C0 and C1 could begin only overlong forms, and F5 and above only values past U+10FFFF, so
  // these leads fall through to the U+FFFD branch, as a stray continuation byte does.
  if (c >= 0xc2 && c < 0xe0) {
    length = 2;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c < 0xf0) {
    length = 3;
    cp = c & 0x0f;
  } else if (c >= 0xf0 && c < 0xf5) {
    length = 4;
    cp = c & 0x07;
  } else {
    ++i;
    return 0xfffd;
  }
  if (i + length > text.size()) {
    ++i;
    return 0xfffd;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xc0) != 0x80) {
      ++i;
      return 0xfffd;
    }
    cp = (cp << 6) | (next & 0x3f);
  }
  i += length;
  return cp;
}

bool is_alphanumeric(char32_t cp) noexcept {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  }
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_invisible(char32_t cp) noexcept {
  if (cp < 0x80) return false;
  const auto c = static_cast<UChar32>(cp);
  return u_charType(c) == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

std::size_t code_point_count(std::string_view text) noexcept {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    next_code_point(text, i);
    ++count;
  }
  return count;
}

// Differs from code_point_count on malformed text: a lone E2 82 counts one here, for its lead, and
// two there.
std::size_t count_scalars(std::string_view text) noexcept {
  std::size_t count = 0;
  for (const char ch : text) count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return count;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // The pieces are views into `text` and live no longer than its bytes. Stepping one byte at a
    // time through a longer character is harmless, because a continuation byte never begins white
    // space.
    if (const auto n = white_space_at_front(text.substr(i))) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (i > start) pieces.push_back(text.substr(start, i - start));
  return pieces;
}

// U+20AC takes the three-byte branch and becomes E2 82 AC. The value is not checked, so surrogates
// and numbers past U+10FFFF must be kept out by the caller.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace tw
