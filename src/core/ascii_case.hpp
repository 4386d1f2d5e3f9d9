#pragma once
// ASCII-only case folding: A-Z become a-z and every other byte stays, so byte offsets into a
// UTF-8 text do not move. One definition for every subsystem.

#include <string>
#include <string_view>

namespace tw {

constexpr char fold_ascii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text);

// Equal once A-Z are folded on both sides.
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

// No byte at or above 0x80.
bool is_all_ascii(std::string_view text) noexcept;

}  // namespace tw
