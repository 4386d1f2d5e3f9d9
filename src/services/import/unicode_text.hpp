#pragma once
// Small Unicode helpers over UTF-8 text: the White_Space property, trimming and counting.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/white_space.hpp"

namespace tw::services::import {

using ::tw::is_white_space;
using ::tw::trim_white_space;
using ::tw::trim_white_space_end;
using ::tw::white_space_at_back;
using ::tw::white_space_at_front;

// Unicode scalar values of valid UTF-8 text (continuation bytes are not counted).
std::size_t count_scalars(std::string_view text) noexcept;

// The pieces of `text` between runs of white space, none empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace tw::services::import
