#pragma once
// A page whose runs of type a printer set over one another (a layout whose entries float into
// the same place, two runs sharing a baseline and overlapping in x): read in the order the runs
// were drawn, one run after the other, never letter by letter or word by word across them. A run
// drawn twice over itself (fake bold, a shadow a fraction of a point off) reads once. Pure, as
// page_reading.

#include <optional>
#include <span>
#include <string>

#include "services/import/page_reading.hpp"

namespace tw::services::import {

// Whether two words of the page stand over each other: level, and overlapping in x by more
// than a letter's overhang; from the words' boxes alone (their text may be empty).
bool runs_overprint(std::span<const PageLine> lines);

// Whether the page's overprint is what keeps it from reading as laid out: runs set at the start
// of others (entries floated into one place) or words over each other on a real share of its
// lines; not a corner of it (a header's line over its summary, a badge over a title).
bool overprint_scrambles_page(std::span<const PageLine> lines);

// The page's text run by run in the order the words were drawn: a line goes on while the next
// word drawn stands on its baseline just after it; a copy of a word drawn over it is dropped; a
// list's mark drawn after its item goes before it, and a line or two drawn late beside an earlier
// line (dates floated right of an entry's first line, drawn after the entry) follow that line.
// None when no words overprint.
std::optional<std::string> read_overprinted_runs(std::span<const PageLine> lines);

}  // namespace tw::services::import
