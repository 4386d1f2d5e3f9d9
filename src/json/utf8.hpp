#pragma once
// The one UTF-8 check of the program: the byte reader uses it on keys and declared strings,
// the file helpers and services through tw::io.

#include <string_view>

namespace tw::json {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace tw::json
