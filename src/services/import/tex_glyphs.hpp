#pragma once
// The text of glyphs that TeX's 8-bit font encodings set at control positions. A font that
// carries no map from its codes to text, and whose glyphs have no names the library knows,
// reaches us as its raw codes: the Cork text encoding puts quotes, guillemets, dashes and
// ligatures below 0x20 and accented capitals at 0x80-0x9F, and its symbols companion puts the
// bullet, daggers and currency signs at 0x80-0x9F. A control character is never text, so such a
// code is read as the glyph the encoding sets there. Above 0xA0 the library reads such a code as
// Latin-1, which the encodings follow only in part (the text encoding's pound sits where Latin-1
// has the inverted question mark, the companion's euro too).

#include <optional>
#include <string_view>

namespace tw::services::import {

// The text of code `code` (a C0 or C1 control position, or 0x7F) of a TeX-encoded font: of the
// text encoding where `text_font` (the font sets letters), else of the symbols companion.
// Empty where the glyph is no text (a compound word mark, an unset position); none where
// `code` is no control position.
std::optional<std::u32string_view> tex_glyph_text(unsigned code, bool text_font);
// The text of code `code` (0xA0-0xFF) of such a font where the encoding sets another glyph there
// than Latin-1 does (the text encoding's small accented letters, inverted marks, pound, OE and
// sharp s; the companion's euro, square root and quills); none where the two agree.
std::optional<std::u32string_view> tex_high_glyph_text(unsigned code, bool text_font);

}  // namespace tw::services::import
