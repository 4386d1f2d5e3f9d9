#include "services/import/unicode_text.hpp"

namespace tw::services::import {
namespace {

// Decodes the scalar starting at `text[0]`; answers its length, 0 when the bytes are not one.
std::size_t decode_front(std::string_view text, char32_t& c) noexcept {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || len > text.size()) return 0;
  char32_t value = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  c = value;
  return len;
}

}  // namespace

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t white_space_at_front(std::string_view text) noexcept {
  char32_t c = 0;
  const std::size_t len = decode_front(text, c);
  return len != 0 && is_white_space(c) ? len : 0;
}

std::size_t white_space_at_back(std::string_view text) noexcept {
  // White-space characters are at most three bytes long.
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    const auto b = static_cast<unsigned char>(text[text.size() - len]);
    if ((b & 0xC0) == 0x80) continue;
    char32_t c = 0;
    return decode_front(text.substr(text.size() - len), c) == len && is_white_space(c) ? len : 0;
  }
  return 0;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  while (const auto n = white_space_at_front(text)) text.remove_prefix(n);
  return trim_white_space_end(text);
}

std::string_view trim_white_space_end(std::string_view text) noexcept {
  while (const auto n = white_space_at_back(text)) text.remove_suffix(n);
  return text;
}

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

}  // namespace tw::services::import
