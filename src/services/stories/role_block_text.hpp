#pragma once
// What of a resume's role blocks may leave the machine in clear. Every line of a work section
// that is no statement is role-block text; it splits into spans at the marks resumes print
// between pieces (bars, dots, bullets, dashes, commas, colons, brackets, tabs, "at"), and each
// span the role-heading reader shows to be a date, a duration, a place, a job title or a section
// label is safe. Any other span that may name someone (capitalised words, a digit, "&", a dot
// inside a word, a legal form) is held: it stays private until the user says otherwise, whatever
// the reader made of the block. Pure.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/stories/candidate_text.hpp"

namespace tw::services {

// One held span of a scanned text.
struct HeldSpan {
  std::size_t start = 0;  // byte offsets into the text
  std::size_t end = 0;
  std::string text;  // as written
  std::string line;  // its line, trimmed
};

// The held spans of one role-block line, as byte ranges of `line`, in order.
std::vector<std::pair<std::size_t, std::size_t>> held_spans_of_line(std::string_view line);

// A line that is one brand styled in small letters alone ("loopwise", "bol.com"): no ordinary
// word, address or handle.
bool is_name_in_small_letters(std::string_view line);

// Every held span of the work sections of `text`, whose statements and section titles `scan`
// (the work-history scan of the same text) found. A section is a work section when a statement
// stands in it; its other lines and the parts of lines before a statement are role-block text.
// A statement that reads as a heading line is a misread heading and stays role-block text. Page
// furniture (the owner's name with a page number or a document word) is none. Only where the
// statements stand and which lines are titles matter, never what the scan took for headings.
std::vector<HeldSpan> held_role_block_spans(std::string_view text, const WorkHistoryScan& scan);

}  // namespace tw::services
