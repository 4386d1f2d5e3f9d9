#pragma once
// Lower-case hexadecimal text of bytes (digests, sealed secrets).
#include <cstddef>
#include <span>
#include <string>

namespace tw {

inline std::string lower_hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

}  // namespace tw
