#pragma once
// General Unicode helpers over UTF-8 text, one set for every subsystem: code points, the
// "alphanumeric" class (Alphabetic, or a number category Nd, Nl, No), counts, splitting at
// white space and UTF-8 encoding. A malformed byte reads as one U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii_case.hpp"
#include "core/white_space.hpp"

namespace tw {

// The code point at `text[i]`; `i` moves past it. `i` must be below `text.size()`.
char32_t next_code_point(std::string_view text, std::size_t& i) noexcept;

bool is_alphanumeric(char32_t cp) noexcept;

// A character that shows nothing where it stands: a format character (Cf: zero-width space and
// joiners, bidi marks and overrides, the soft hyphen) or any other default-ignorable code point.
bool is_invisible(char32_t cp) noexcept;

// Code points, a malformed byte counting as one.
std::size_t code_point_count(std::string_view text) noexcept;

// Unicode scalar values of valid UTF-8 text (continuation bytes are not counted).
std::size_t count_scalars(std::string_view text) noexcept;

// The pieces of `text` between runs of white space, none empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace tw
