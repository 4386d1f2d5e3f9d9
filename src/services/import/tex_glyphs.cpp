/*
 * Turns a glyph code of a TeX-encoded font into text, through 32-entry tables indexed by the
 * code's distance from the start of its block, and switches for the scattered codes. The two
 * functions cover separate ranges that meet at 0xA0, and each gives none for the other's codes, so
 * a caller picks by range. An empty text is an answer, unlike none. The views returned point at
 * string literals and stay valid.
 */
#include "services/import/tex_glyphs.hpp"

#include <array>

namespace tw::services::import {

namespace {

using Table = std::array<std::u32string_view, 32>;

// The spacing forms of the accents both encodings set at 0x00-0x0C, the text encoding's quotes,
// guillemets, dashes, dotless letters and ligatures after them.
constexpr Table text_low = {
    U"\u0060", U"\u00B4", U"\u02C6", U"\u02DC", U"\u00A8", U"\u02DD", U"\u02DA", U"\u02C7",
    U"\u02D8", U"\u00AF", U"\u02D9", U"\u00B8", U"\u02DB", U"\u201A", U"\u2039", U"\u203A",
    U"\u201C", U"\u201D", U"\u201E", U"\u00AB", U"\u00BB", U"\u2013", U"\u2014", U"",
    U"0",      U"\u0131", U"\u0237", U"ff",     U"fi",     U"fl",     U"ffi",    U"ffl",
};
// Starts at 0x80, so 0x8A is entry 10, U+0141. Order is all that ties an entry to its code: a
// dropped one would shift those after it and leave an empty view at the end without a compile
// error.
constexpr Table text_high = {
    U"\u0102", U"\u0104", U"\u0106", U"\u010C", U"\u010E", U"\u011A", U"\u0118", U"\u011E",
    U"\u0139", U"\u013D", U"\u0141", U"\u0143", U"\u0147", U"\u014A", U"\u0150", U"\u0154",
    U"\u0158", U"\u015A", U"\u0160", U"\u015E", U"\u0164", U"\u0162", U"\u0170", U"\u016E",
    U"\u0178", U"\u0179", U"\u017D", U"\u017B", U"\u0132", U"\u0130", U"\u0111", U"\u00A7",
};
// The empty entries hold the places of positions without text, so that 0x18 still lands on U+2190.
constexpr Table symbols_low = {
    U"\u0060", U"\u00B4", U"\u02C6", U"\u02DC", U"\u00A8", U"\u02DD", U"\u02DA", U"\u02C7",
    U"\u02D8", U"\u00AF", U"\u02D9", U"\u00B8", U"\u02DB", U"\u201A", U"",       U"",
    U"",       U"",       U"\u201E", U"",       U"",       U"\u2013", U"\u2014", U"",
    U"\u2190", U"\u2192", U"",       U"",       U"",       U"",       U"",       U"",
};
// Breve, caron and double acute stand here as well as in symbols_low, so text cannot be mapped
// back to a single code.
constexpr Table symbols_high = {
    U"\u02D8", U"\u02C7", U"\u02DD", U"\u02F5", U"\u2020", U"\u2021", U"\u2016", U"\u2030",
    U"\u2022", U"\u2103", U"$",      U"\u00A2", U"\u0192", U"\u20A1", U"\u20A9", U"\u20A6",
    U"\u20B2", U"\u20B1", U"\u20A4", U"\u211E", U"\u203D", U"\u2E18", U"\u20AB", U"\u2122",
    U"\u2031", U"\u00B6", U"\u0E3F", U"\u2116", U"\u2052", U"\u212E", U"\u25E6", U"\u2120",
};

// The text encoding's small letters at 0xA0-0xBC, each under its capital at 0x80-0x9C, and the
// inverted marks and the pound after them.
constexpr Table text_small_high = {
    U"\u0103", U"\u0105", U"\u0107", U"\u010D", U"\u010F", U"\u011B", U"\u0119", U"\u011F",
    U"\u013A", U"\u013E", U"\u0142", U"\u0144", U"\u0148", U"\u014B", U"\u0151", U"\u0155",
    U"\u0159", U"\u015B", U"\u0161", U"\u015F", U"\u0165", U"\u0163", U"\u0171", U"\u016F",
    U"\u00FF", U"\u017A", U"\u017E", U"\u017C", U"\u0133", U"\u00A1", U"\u00BF", U"\u00A3",
};

}  // namespace

std::optional<std::u32string_view> tex_high_glyph_text(unsigned code, bool text_font) {
  if (text_font) {
    // 0xA3 gives U+0107 here, where Latin-1 has the pound; the pound comes from 0xBF, the last
    // entry.
    if (code >= 0xA0 && code < 0xC0) return text_small_high[code - 0xA0];
    switch (code) {
      case 0xD7: return U"\u0152";
      // One code may give several letters, which is why the result is a string and not a
      // character.
      case 0xDF: return U"SS";
      case 0xF7: return U"\u0153";
      case 0xFF: return U"\u00DF";
      default: return std::nullopt;
    }
  }
  // Reached only for the companion, since the text font's switch returns in its default too; 0xBF
  // is the euro here.
  switch (code) {
    case 0xA0: return U"\u2045";
    case 0xA1: return U"\u2046";
    case 0xAB: return U"\U0001F12F";
    case 0xAD: return U"\u2117";
    case 0xB8: return U"\u203B";
    case 0xBB: return U"\u221A";
    case 0xBF: return U"\u20AC";
    default: return std::nullopt;
  }
}

std::optional<std::u32string_view> tex_glyph_text(unsigned code, bool text_font) {
  if (code < 0x20) return (text_font ? text_low : symbols_low)[code];
  // The text encoding's hyphen for breaking words; the companion's double one.
  if (code == 0x7F) return U"-";
  if (code >= 0x80 && code < 0xA0) return (text_font ? text_high : symbols_high)[code - 0x80];
  return std::nullopt;
}

}  // namespace tw::services::import
