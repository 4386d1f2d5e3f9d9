/*
 * Works byte by byte with no locale or decoding, so a folded text keeps its length.
 */
#include "core/ascii_case.hpp"

namespace tw {

std::string ascii_lower(std::string_view text) {
  std::string out{text};
  for (char& c : out) c = fold_ascii(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  }
  return true;
}

bool is_all_ascii(std::string_view text) noexcept {
  for (char c : text) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace tw
