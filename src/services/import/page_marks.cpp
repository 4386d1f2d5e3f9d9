/*
 * Gives each line of a page a mark for bold, italic and relative size, worked out from its words'
 * flags, widths and sizes; font names are judged here too. The body size comes first, since line
 * sizes are measured against it. The marks are then fitted to the page's text: by order where it
 * keeps the library's lines, else by finding each line's text among the lines the callback
 * supplies. That callback runs just when some mark is not plain and the match by order did not
 * apply.
 */
#include "services/import/page_marks.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "core/ascii_case.hpp"
#include "core/white_space.hpp"

namespace tw::services::import {
namespace {

// The face's name in lower case, its subset tag ("ABCDEF+") dropped.
std::string face_name(std::string_view name) {
  // A subset tag is six characters and a plus; where the first plus stands elsewhere the name is
  // kept whole.
  if (const std::size_t plus = name.find('+'); plus == 6) name.remove_prefix(7);
  return ascii_lower(name);
}

// TeX's own faces name their series in letters after the family ("cmbx10", "cmssi10", "sfti1000").
std::optional<std::string> tex_face(const std::string& face) {
  // Digits must close the name for it to count as TeX's: "cmbx10" gives "cmbx". A name without
  // them goes on to the tests by word.
  for (const std::string_view family : {"cm", "sf", "ec", "lm"}) {
    if (!face.starts_with(family)) continue;
    std::string core = face;
    while (!core.empty() && core.back() >= '0' && core.back() <= '9') core.pop_back();
    // "lmroman10-bold" is a named face, read by its words.
    if (core.size() == face.size() || core.find('-') != std::string::npos) return std::nullopt;
    return core;
  }
  return std::nullopt;
}

// Of the words' widths, the share `holds` picks.
template <class F>
double width_share(std::span<const PageWord> words, F holds) {
  // Weighed by width, so a long word counts for more than a short one. Words without any width
  // give 0, which keeps the division from a zero total.
  double all = 0, picked = 0;
  for (const PageWord& w : words) {
    const double width = std::max(0.0, w.x_max - w.x_min);
    all += width;
    if (holds(w)) picked += width;
  }
  return all > 0 ? picked / all : 0;
}

// Of mostly bold or slanted words a line is in that face.
constexpr double mostly = 0.6;

}  // namespace

bool is_bold_font_name(std::string_view name) {
  const std::string face = face_name(name);
  // For a TeX name this answer is final: "cmbx" holds "bx" and is bold, "cmr" is not.
  if (const auto tex = tex_face(face)) return tex->find("bx") != std::string::npos || *tex == "cmb";
  for (const std::string_view weight : {"bold", "black", "heavy", "demi"})
    if (face.find(weight) != std::string::npos) return true;
  return false;
}

bool is_italic_font_name(std::string_view name) {
  const std::string face = face_name(name);
  if (const auto tex = tex_face(face)) return tex->ends_with('i') || tex->ends_with("sl") || tex->ends_with("ti") || tex->ends_with("it");
  return face.find("italic") != std::string::npos || face.find("oblique") != std::string::npos;
}

double body_size(std::span<const PageLine> lines) {
  // Sizes a quarter point apart are one size.
  std::map<long, double> width_by_size;
  for (const PageLine& line : lines)
    for (const PageWord& w : line.words)
      if (w.size > 0) width_by_size[std::lround(w.size * 4)] += std::max(0.0, w.x_max - w.x_min);
  // The size covering the most width wins, and on a tie the smaller, as the map runs upwards and a
  // later size must be strictly wider. 9.9 and 10.1 both round to 40 quarters and return as 10.
  // With no sized words the result is 0, which `size_against_body` takes as unknown.
  long most = 0;
  double widest = 0;
  for (const auto& [size, width] : width_by_size)
    if (width > widest) widest = width, most = size;
  return static_cast<double>(most) / 4;
}

LineMark mark_of_words(std::span<const PageWord> words, double body) {
  LineMark mark;
  if (words.empty()) return mark;
  mark.bold = width_share(words, [](const PageWord& w) { return w.bold; }) >= mostly;
  mark.italic = width_share(words, [](const PageWord& w) { return w.italic; }) >= mostly;
  double sized = 0, width = 0;
  for (const PageWord& w : words) {
    const double wide = std::max(0.0, w.x_max - w.x_min);
    // A mean by width: 90 units at 12 and 10 units at 6 give 11.4, so a short small word shifts
    // the line little.
    sized += w.size * wide;
    width += wide;
  }
  if (width > 0) mark.size = size_against_body(sized / width, body);
  return mark;
}

LineMarks page_line_marks(std::span<const PageLine> boxes, bool library_order, std::string_view raw,
                          std::string_view page_text,
                          const std::function<std::vector<PageLine>()>& text_lines_of_page) {
  const double body = body_size(boxes);
  std::vector<LineMark> box_marks;
  bool any = false;
  for (const PageLine& line : boxes) {
    box_marks.push_back(mark_of_words(line.words, body));
    any = any || !box_marks.back().plain();
  }
  if (!any) return {};
  const std::size_t count = text_lines(page_text).size();

  const std::vector<std::string_view> raw_lines = text_lines(raw);
  if (library_order) {
    const std::size_t written = static_cast<std::size_t>(std::count_if(
        raw_lines.begin(), raw_lines.end(), [](std::string_view l) { return !trim_white_space(l).empty(); }));
    // Marks go to lines by order alone, so the counts have to agree; that also keeps `next` within
    // `box_marks`.
    if (written == boxes.size()) {
      LineMarks raw_marks;
      std::size_t next = 0;
      for (const std::string_view l : raw_lines)
        raw_marks.push_back(trim_white_space(l).empty() ? LineMark{} : box_marks[next++]);
      LineMarks out = marks_after_normalization(raw, raw_marks);
      // The caller's text may have another number of lines than the normalised raw text; the
      // result is fitted to it, with plain marks for any added.
      out.resize(count);
      return out;
    }
  }

  // The page read otherwise: each line found by its text in a line of the library's, or in a
  // part of one (a line the reading split).
  const std::vector<PageLine> lines = text_lines_of_page();
  std::vector<bool> used(lines.size(), false);
  LineMarks out;
  out.reserve(count);
  for (const std::string_view shown : text_lines(page_text)) {
    const std::string_view text = trim_white_space(shown);
    LineMark mark;
    if (!text.empty()) {
      std::optional<std::size_t> whole, part;
      for (std::size_t i = 0; i < lines.size() && !whole; ++i) {
        const std::string_view own = trim_white_space(lines[i].text);
        // A whole match is taken once, so equal lines that appear twice get their marks in turn. A
        // line already taken can still serve as a part, which gives a further copy the marks of
        // the first line that holds it.
        if (own == text && !used[i]) whole = i;
        else if (!part && own.find(text) != std::string_view::npos) part = i;
      }
      if (whole) {
        used[*whole] = true;
        mark = mark_of_words(lines[*whole].words, body);
      } else if (part) {
        const PageLine& line = lines[*part];
        // Word offsets count from the start of the untrimmed line, so the search runs on that. For
        // "2019" in "Acme 2019" the span is 5 to 9: the word at 0 to 4 falls outside and the one
        // at 5 to 9 is kept.
        const std::size_t from = line.text.find(text), to = from + text.size();
        std::vector<PageWord> inside;
        for (const PageWord& w : line.words)
          if (w.start < to && w.end > from) inside.push_back(w);
        mark = mark_of_words(inside, body);
      }
    }
    out.push_back(mark);
  }
  return out;
}

}  // namespace tw::services::import
