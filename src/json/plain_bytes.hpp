#pragma once
// String bytes that JSON writes and reads as they are: neither a quote nor a backslash nor a
// control character. The reader and the writer both look for the first byte that is not one.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tw::json::detail {

inline bool plain_byte(char c) noexcept { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; }

// The number of plain bytes `p` starts with, eight at a time: nearly every text of a record has
// no byte to escape, and the few that do are mostly long runs of plain ones.
inline std::size_t plain_prefix(const char* p, std::size_t n) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  std::size_t at = 0;
  for (; at + 8 <= n; at += 8) {
    std::uint64_t v;
    std::memcpy(&v, p + at, 8);
    // A byte of 0x80 or more is never below 0x20: only its high bit is tested, and it is masked.
    const std::uint64_t below = (v - ones * 0x20) & ~v & highs;
    if (below | has_zero(v ^ (ones * '"')) | has_zero(v ^ (ones * '\\'))) break;
  }
  while (at < n && plain_byte(p[at])) ++at;
  return at;
}

}  // namespace tw::json::detail
