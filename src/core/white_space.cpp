/*
 * Recognises one white-space character at either end of a UTF-8 text and trims by repeating that
 * test. Both tests find a candidate's length from its lead byte, decode exactly those bytes and
 * ask is_white_space; U+FFFD stands for anything ill-formed and is not white space, so trimming
 * stops there.
 */
#include "core/white_space.hpp"

namespace tw {
namespace {

// Every White_Space character is one to three bytes long; `bytes` is exactly one encoded
// character's bytes when it is well formed.
char32_t decode_short(std::string_view bytes) noexcept {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
  const auto continuation = [&](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
  switch (bytes.size()) {
    case 1: return b(0) < 0x80 ? b(0) : 0xFFFD;
    case 2:
      if (b(0) < 0xC2 || b(0) > 0xDF || !continuation(1)) return 0xFFFD;
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: {
      if ((b(0) & 0xF0) != 0xE0 || !continuation(1) || !continuation(2)) return 0xFFFD;
      const char32_t c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      // Refuses overlong forms: E0 82 A0 would otherwise decode to U+00A0 and be trimmed as a
      // no-break space.
      return c < 0x800 ? 0xFFFD : c;
    }
    default: return 0xFFFD;
  }
}

// 0 means no candidate: a continuation byte, or the lead of a longer character, which cannot be
// white space.
std::size_t lead_length(unsigned char lead) noexcept {
  return lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
}

}  // namespace

std::size_t white_space_at_front(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const std::size_t length = lead_length(static_cast<unsigned char>(text[0]));
  if (length == 0 || length > text.size()) return 0;
  return is_white_space(decode_short(text.substr(0, length))) ? length : 0;
}

std::size_t white_space_at_back(std::string_view text) noexcept {
  // Steps back over continuation bytes to the lead, whose announced length must match the bytes
  // passed. For E3 80 80 (U+3000) the lead turns up at length 3 and fits; for 20 80 the space
  // turns up at length 2 and does not.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const auto byte = static_cast<unsigned char>(text[text.size() - length]);
    if ((byte & 0xC0) == 0x80) continue;
    if (lead_length(byte) != length) return 0;
    return is_white_space(decode_short(text.substr(text.size() - length))) ? length : 0;
  }
  return 0;
}

std::string_view trim_white_space_start(std::string_view text) noexcept {
  while (const std::size_t n = white_space_at_front(text)) text.remove_prefix(n);
  return text;
}

std::string_view trim_white_space_end(std::string_view text) noexcept {
  while (const std::size_t n = white_space_at_back(text)) text.remove_suffix(n);
  return text;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  return trim_white_space_end(trim_white_space_start(text));
}

}  // namespace tw
