/*
 * Finds line boundaries in UTF-8 text by comparing raw bytes, without decoding or allocating. The
 * forward scan and the line reader both ask line_end_length what ends a line, while line_start
 * walks backward with its own mirror of the same byte patterns. A new kind of line end therefore
 * has to be added in both directions.
 */
#include "core/text_lines.hpp"

namespace tw {

std::size_t line_end_length(std::string_view text, std::size_t i) noexcept {
  if (i >= text.size()) return 0;
  const auto c = static_cast<unsigned char>(text[i]);
  if (c == '\n') return 1;
  if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (c == 0xC2) return i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85 ? 2 : 0;
  if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto last = static_cast<unsigned char>(text[i + 2]);
    return last == 0xA8 || last == 0xA9 ? 3 : 0;
  }
  return 0;
}

std::size_t find_line_end(std::string_view text, std::size_t from) noexcept {
  for (std::size_t i = from; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Every line end begins with one of these bytes.
    if ((c == '\n' || c == '\r' || c == 0xC2 || c == 0xE2) && line_end_length(text, i) > 0) return i;
  }
  return text.size();
}

std::size_t line_start(std::string_view text, std::size_t i) noexcept {
  if (i > text.size()) i = text.size();
  for (std::size_t j = i; j > 0; --j) {
    const auto c = static_cast<unsigned char>(text[j - 1]);
    if (c == '\n' || c == '\r') return j;
    if (c == 0x85 && j >= 2 && static_cast<unsigned char>(text[j - 2]) == 0xC2) return j;
    if ((c == 0xA8 || c == 0xA9) && j >= 3 && static_cast<unsigned char>(text[j - 2]) == 0x80 &&
        static_cast<unsigned char>(text[j - 3]) == 0xE2)
      return j;
  }
  return 0;
}

// On "ab\r\ncd", start 0 gives "ab", next 4, ended true; start 4 gives "cd", next 6, ended false.
// A text that closes with a line end yields one more, empty piece with ended false when read at
// its size.
LineSpan line_at(std::string_view text, std::size_t start) noexcept {
  if (start > text.size()) start = text.size();
  const std::size_t end = find_line_end(text, start);
  const std::size_t length = line_end_length(text, end);
  return LineSpan{text.substr(start, end - start), end + length, length > 0};
}

}  // namespace tw
