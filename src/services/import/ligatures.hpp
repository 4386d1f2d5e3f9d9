#pragma once
// Ligatures read as the letters they join. A font may set "fi", "ffl" or "st" as one glyph and
// a PDF producer (or a word processor's text) may hand that glyph over as its own code point
// (U+FB01 "ﬁ"), which no reader of words takes for "fi": "ﬁve", "cash-ﬂow", "Northﬁeld".

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::services::import {

// The letters of `c` when it is a ligature of letters (the Latin and Armenian ligatures of the
// presentation forms, and the digraph letters IJ, DŽ, LJ, NJ and DZ in their three cases),
// written into `letters`; their count, 0 when `c` is no such ligature.
std::size_t ligature_letters(char32_t c, char32_t (&letters)[3]);

// `text` (UTF-8) with every ligature spelled out as its letters; `text` itself when it holds none.
std::string spell_out_ligatures(std::string_view text);

}  // namespace tw::services::import
