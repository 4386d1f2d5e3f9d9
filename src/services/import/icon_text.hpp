#pragma once
// Text that an icon font prints and a reader reads as no text of the document: the glyphs of a
// font of icons (its private-use code points, or the ligature names the font draws as icons:
// "check_circle_outlined", "work" run onto the title "Work Experience" it marks). Pure.

#include <string>
#include <string_view>

namespace tw::services::import {

// Whether a font's name is that of a font of icons (Font Awesome, Material Icons or Symbols,
// any "...Icons" font), whose glyphs are pictures, not letters.
bool is_icon_font_name(std::string_view name);

// Whether `c` is a private-use code point, which a font of icons sets its glyphs at.
bool is_private_use(char32_t c);

// `text` without icon text, line by line: every private-use code point, and a line's leading
// icon names once a list's mark is passed (lower-case words joined by underscores, or a
// lower-case word run onto the capitalised word it names), as well as a name of the first kind
// run onto a capitalised word anywhere. A line keeps an icon name that is all it holds, so no line
// empties; `text` itself when none is there.
std::string drop_icon_text(std::string_view text);

}  // namespace tw::services::import
