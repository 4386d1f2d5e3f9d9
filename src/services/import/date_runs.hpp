#pragma once
// Where a layout drew what stood between two runs of text by its style sheet (a dash before the
// end of a range, a column's gap between an employer and its place) and the printer kept
// nothing of it, the text reads the two runs apart again. Pure.

#include <string>
#include <string_view>

namespace tw::services::import {

// `text` with each such seam opened: a year run onto a month's name or the word for now
// ("April 2021Present", "September 2017March 2021") reads as a range, with a dash between the
// two; a month's name with its year run onto the word before it ("Head of Financial ControlApril
// 2021") stands apart; a legal form run onto a place after it ("Kranichfeld Energie GmbHBerlin,
// Germany", "Pemberton Vale LtdLondon, United Kingdom") is set apart from it by a tab, as a
// word processor sets a column. A month inside a word that no year follows stays ("Marchetti
// Group", "DeMay Labs"), as do a name and a number ("Office2019").
std::string part_dates_run_together(std::string_view text);

}  // namespace tw::services::import
