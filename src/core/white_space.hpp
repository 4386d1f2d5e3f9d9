#pragma once
// The Unicode White_Space property over UTF-8 text, and trimming by it. One definition for
// every subsystem, so that "blank" and "trimmed" mean the same everywhere. Ill-formed or
// overlong bytes are never white space.

#include <cstddef>
#include <string_view>

namespace tw {

constexpr bool is_white_space(char32_t c) noexcept {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Byte length of the white-space character at the front / back of `text`, 0 when there is none.
std::size_t white_space_at_front(std::string_view text) noexcept;
std::size_t white_space_at_back(std::string_view text) noexcept;

std::string_view trim_white_space(std::string_view text) noexcept;
std::string_view trim_white_space_start(std::string_view text) noexcept;
std::string_view trim_white_space_end(std::string_view text) noexcept;

}  // namespace tw
