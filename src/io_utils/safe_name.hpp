#pragma once
// File and folder names derived from user text.

#include <string>
#include <string_view>

namespace tw::io {

// Keeps ASCII letters and digits, space, "(", ")", "-", "." and "_"; every other
// character (one Unicode scalar, whatever its UTF-8 length) becomes one "_".
// Then trims spaces, then dots, then spaces from both ends, once each;
// an empty result becomes "source".
std::string safe_file_name(std::string_view name);

}  // namespace tw::io
