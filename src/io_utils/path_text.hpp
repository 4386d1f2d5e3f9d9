#pragma once
// Text forms of paths and bytes: UTF-8 checks and lossy conversion.

#include <filesystem>
#include <string>
#include <string_view>

namespace tw::io {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The path's native bytes as UTF-8 text, ill-formed sequences replaced.
std::string path_to_lossy_string(const std::filesystem::path& path);

}  // namespace tw::io
