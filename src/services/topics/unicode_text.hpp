#pragma once
// The Unicode properties the topic services rely on, answered in one place: the White_Space
// set, "alphanumeric" (Alphabetic, or a number category Nd, Nl, No), ASCII-only lower-casing
// and code-point counts. Texts are UTF-8; a malformed byte reads as one U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::services::topics {

// The code point at `text[i]`; `i` moves past it. `i` must be below `text.size()`.
char32_t next_code_point(std::string_view text, std::size_t& i) noexcept;

bool is_white_space(char32_t cp) noexcept;
bool is_alphanumeric(char32_t cp) noexcept;

// Without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text) noexcept;
// Only A-Z change.
std::string ascii_lower(std::string_view text);
std::size_t code_point_count(std::string_view text) noexcept;

}  // namespace tw::services::topics
