#pragma once
// Small Unicode helpers over UTF-8 text: the White_Space property, trimming and counting.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tw::services::import {

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;

// Byte length of the white-space character at the front / back of `text`, 0 when there is none.
std::size_t white_space_at_front(std::string_view text) noexcept;
std::size_t white_space_at_back(std::string_view text) noexcept;

std::string_view trim_white_space(std::string_view text) noexcept;
std::string_view trim_white_space_end(std::string_view text) noexcept;

// Unicode scalar values of valid UTF-8 text (continuation bytes are not counted).
std::size_t count_scalars(std::string_view text) noexcept;

// The pieces of `text` between runs of white space, none empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace tw::services::import
