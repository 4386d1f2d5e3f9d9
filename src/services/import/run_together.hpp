#pragma once
// What printers set on a page that the library's text runs together or keeps as if it were
// text: two runs of type that touch with no space between them (a section title in a column of
// its own beside its first line, "SUMMARYController"; an employer and its dates in a smaller
// type, "Kranichfeld Energie GmbH2021 - Present"; a bold title and the plain employer after it,
// "Charge NurseBuckeye Home Care"), and the mark of an empty list item. Pure, as page_reading.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/import/page_reading.hpp"

namespace tw::services::import {

// Whether a run of letters or digits ending in `before` and one beginning with `after` may be two
// words when they touch in two runs of type: a letter and a digit, a small letter and a capital,
// two capitals (a title in capitals before a capitalised word), or a stop or closing mark before
// a letter or digit ("S.A." before its dates).
bool may_be_two_words(char32_t before, char32_t after);

// `page_text` (as for the readings of page_reading.hpp) with the runs of type that touch
// parted, in `lines` too (a space there): where two of a line's words touch (the library kept
// them apart, by a gap or their type) or a word's type changes inside it, and the kind of
// letter changes there (a letter and a digit, a small letter and a capital, a title in capitals
// and a capitalised word), the two are two words. Where the first is the head of its line in a
// face of its own and the second begins with a capital or a digit (a section title beside its
// text, an employer beside its dates), they are two lines. None when no line has such runs.
std::optional<std::string> part_runs_set_together(std::span<PageLine> lines, std::string_view page_text);

// Whether a line ends in a run of words set on a baseline of their own, in the line's size (a
// date column beside the first statement of a role, higher or lower than its line), from the
// lines' boxes alone.
bool may_end_on_another_baseline(std::span<const PageLine> lines);

// `page_text` with each such run read as a line of its own: before its line where it stands
// higher, after it where lower. A smaller raised or lowered run (a footnote's mark, an ordinal's
// letters) stays. None when no line ends so.
std::optional<std::string> part_runs_on_another_baseline(std::span<const PageLine> lines, std::string_view page_text);

// `text` with a space between a word and the date range that a layout ran onto it where the
// document keeps nothing of the two boxes they were printed in ("Kranichfeld Energie GmbH2021 -
// Present", "Pty Ltd2019 – 2021": a year right after a letter, then a dash and a year, a month or
// the words for now); `text` itself when no range runs on so.
std::string part_date_ranges_run_on(std::string_view text);

// `page_text` without the lines that hold one list mark alone right above an item of the same
// list ("•" before "• Managed a $3M budget": an empty item, which a word processor's PDF prints
// before each list); none when no line is such a mark.
std::optional<std::string> drop_empty_list_items(std::string_view page_text);

}  // namespace tw::services::import
