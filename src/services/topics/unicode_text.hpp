#pragma once
// The Unicode properties the topic services rely on, answered in one place: the White_Space
// set, "alphanumeric" (Alphabetic, or a number category Nd, Nl, No), ASCII-only lower-casing
// and code-point counts. Texts are UTF-8; a malformed byte reads as one U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/ascii_case.hpp"
#include "core/white_space.hpp"

namespace tw::services::topics {

// The code point at `text[i]`; `i` moves past it. `i` must be below `text.size()`.
char32_t next_code_point(std::string_view text, std::size_t& i) noexcept;

using ::tw::is_white_space;
bool is_alphanumeric(char32_t cp) noexcept;

using ::tw::trim_white_space;
using ::tw::ascii_lower;  // only A-Z change
std::size_t code_point_count(std::string_view text) noexcept;

}  // namespace tw::services::topics
