#pragma once
// The one UTF-8 check of the program: the byte reader uses it on keys and declared strings,
// the file helpers and services through tw::io.

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::json {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// Messages quote at most this much of a value that came from outside: an argument of any size
// must not come back whole in an answer.
inline constexpr std::size_t kMessageExcerptBytes = 200;

// The longest prefix of `text` of at most `max_bytes` bytes that does not cut a UTF-8 sequence.
inline std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Back over continuation bytes to the start of the sequence that does not fit.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// `text` itself when it is short, else its first bytes followed by "…".
inline std::string message_excerpt(std::string_view text, std::size_t max_bytes = kMessageExcerptBytes) {
  const std::string_view head = utf8_prefix(text, max_bytes);
  std::string out(head);
  if (head.size() < text.size()) out += "\xE2\x80\xA6";  // …
  return out;
}

}  // namespace tw::json
