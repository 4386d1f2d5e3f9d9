#pragma once
// Small UTF-8 helpers shared by the story services: white space by the Unicode White_Space
// property, trimming, scalar counts and the plain-name rule for ids that become file names.

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::services {

// The code point at `i` and its length in bytes; an ill-formed byte decodes as U+FFFD of length 1.
struct DecodedChar {
  char32_t code_point;
  std::size_t length;
};
DecodedChar decode_utf8_multibyte(std::string_view text, std::size_t i) noexcept;
inline DecodedChar decode_utf8_at(std::string_view text, std::size_t i) noexcept {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {b, 1};
  return decode_utf8_multibyte(text, i);
}

inline bool is_unicode_white_space(char32_t c) noexcept {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
bool is_ascii_white_space(char c) noexcept;  // space, tab, line feed, form feed, carriage return

std::string_view trim_white_space(std::string_view text) noexcept;
std::string_view trim_white_space_start(std::string_view text) noexcept;
std::string_view trim_white_space_end(std::string_view text) noexcept;

// Unicode scalar values in `text`.
std::size_t count_scalars(std::string_view text) noexcept;

std::string ascii_lower(std::string_view text);

// An id that names a file inside its record folder: not empty, not "." or "..", and free of
// "/", "\\", ":" and NUL.
bool is_plain_record_name(std::string_view id) noexcept;

}  // namespace tw::services
