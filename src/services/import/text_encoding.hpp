#pragma once
// The bytes of a text or Markdown file as UTF-8 text. UTF-8 stays byte for byte; a file in
// UTF-16 or UTF-32, with or without a byte-order mark, is decoded (the mark, which belongs to
// the encoding, is dropped). Anything else is refused with a sentence that names the encoding
// the file seems to be in and asks for UTF-8.

#include <expected>
#include <string>
#include <string_view>

namespace tw::services::import {

inline constexpr std::string_view not_utf8_detail = "The text file is not valid UTF-8.";

inline constexpr std::string_view nul_detail =
    "The text file holds NUL characters, so it is not plain UTF-8 text; save it as UTF-8 and import it again.";

// The text, or the refusal's detail text: `nul_detail` for UTF-8 that holds NUL characters,
// else `not_utf8_detail` followed by the encoding the file seems to be in.
std::expected<std::string, std::string> decode_plain_text(std::string bytes);

}  // namespace tw::services::import
