#pragma once
// The marks of a PDF page's lines (services/import/line_marks.hpp) from the type of their words:
// a line mostly in a bold or slanted face, and its size against the size most of the page's text
// is set in. Pure: works on the lines the library found, as page_reading does.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "services/import/line_marks.hpp"
#include "services/import/page_reading.hpp"

namespace tw::services::import {

// By the face's name where its flags say nothing (most embedded fonts set none): "Arial-BoldMT",
// "ABCDEF+LiberationSans-Bold", "Inter-SemiBold", "CMBX10"; "Oblique", "Italic", "CMTI10".
bool is_bold_font_name(std::string_view name);
bool is_italic_font_name(std::string_view name);

// The mark of a run of words on a page whose body text is `body` points.
LineMark mark_of_words(std::span<const PageWord> words, double body);

// The size most of the page's text (by the width it fills) is set in; 0 for a page of no words.
double body_size(std::span<const PageLine> lines);

// A mark for every line of `page_text` (the page's text as read and normalised, from `raw`, the
// text before normalisation). Where `raw` is the library's own reading, its non-blank lines are
// `boxes` in order; otherwise (or where they are not) the lines are found in the lines with their
// text that `text_lines_of_page` gives (asked only then). None when no line is set apart.
LineMarks page_line_marks(std::span<const PageLine> boxes, bool library_order, std::string_view raw,
                          std::string_view page_text,
                          const std::function<std::vector<PageLine>()>& text_lines_of_page);

}  // namespace tw::services::import
