#pragma once
// Small UTF-8 helpers shared by the story services: white space by the Unicode White_Space
// property, trimming, scalar counts and the plain-name rule for ids that become file names.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/ascii_case.hpp"
#include "core/white_space.hpp"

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

using ::tw::is_white_space;
bool is_ascii_white_space(char c) noexcept;  // space, tab, line feed, form feed, carriage return

using ::tw::trim_white_space;
using ::tw::trim_white_space_end;
using ::tw::trim_white_space_start;

// Unicode scalar values in `text`.
std::size_t count_scalars(std::string_view text) noexcept;

using ::tw::ascii_lower;

// Letters as ICU's Alphabetic property has them (U+FFFD is none); upper-case by its Uppercase.
bool is_letter(char32_t c) noexcept;
bool is_upper_letter(char32_t c) noexcept;
// The first letter of `text` is upper-case (false when it has none).
bool first_letter_is_upper(std::string_view text) noexcept;

// An id that names a file inside its record folder: not empty, not "." or "..", and free of
// "/", "\\", ":" and NUL.
bool is_plain_record_name(std::string_view id) noexcept;

}  // namespace tw::services
