#pragma once
// HTML character references as a browser reads them: the named entities of HTML 4 (libxml2's
// table) and `&apos;`, decimal and hexadecimal ones with their semicolon. Names only HTML5
// knows, and references without their closing semicolon, are text.

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

// The reference at `text[i]` (an "&") decoded onto `out`; the index past it, or `i` when no
// reference stands there (the "&" is then text). A numeric reference to no character reads as
// U+FFFD, the C1 range as the Windows-1252 characters, other controls than white space as nothing.
std::size_t decode_html_reference(std::string_view text, std::size_t i, std::string& out);

}  // namespace tw
