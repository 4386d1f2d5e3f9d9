#include "services/import/overprinted_runs.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/unicode_text.hpp"

namespace tw::services::import {

namespace {

double height(const PageWord& w) { return w.y_max - w.y_min; }
double width(const PageWord& w) { return w.x_max - w.x_min; }

double y_overlap(double a0, double a1, double b0, double b1) { return std::min(a1, b1) - std::max(a0, b0); }
double x_overlap(const PageWord& a, const PageWord& b) { return std::min(a.x_max, b.x_max) - std::max(a.x_min, b.x_min); }

bool level_words(const PageWord& a, const PageWord& b) {
  return y_overlap(a.y_min, a.y_max, b.y_min, b.y_max) >= 0.5 * std::min(height(a), height(b));
}

// On one baseline (their boxes' bottoms together, whatever their sizes), overlapping by more
// than a letter's overhang or a tight kerning of two neighbours.
bool over_each_other(const PageWord& a, const PageWord& b) {
  if (!level_words(a, b) || std::abs(a.y_max - b.y_max) > 0.2 * std::min(height(a), height(b))) return false;
  const double overlap = x_overlap(a, b);
  return overlap > std::max(0.12 * std::min(height(a), height(b)), 0.25 * std::min(width(a), width(b)));
}

struct Drawn {
  const PageWord* word;
  std::string_view text;
  std::size_t read = 0;  // its place in the library's reading
};

// One line as drawn: its words' text and its box.
struct DrawnLine {
  std::string text;
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  double last_right = 0, last_bottom = 0, last_height = 0;  // of its last word
};

double line_height(const DrawnLine& l) { return l.y_max - l.y_min; }

bool level_lines(const DrawnLine& a, const DrawnLine& b) {
  return y_overlap(a.y_min, a.y_max, b.y_min, b.y_max) >= 0.5 * std::min(line_height(a), line_height(b));
}

// A list's mark alone: a code point or two, none a letter or a digit.
bool is_lone_mark(std::string_view text) {
  std::size_t i = 0, count = 0;
  while (i < text.size()) {
    const char32_t c = next_code_point(text, i);
    if (c == ' ') continue;
    if (u_isalnum(static_cast<UChar32>(c)) != 0 || ++count > 2) return false;
  }
  return count > 0;
}

// How far back in the drawing a late line looks for the line it stands beside.
constexpr std::size_t lines_back = 200;

// Which lines hold a word standing over another word of the page, and whether two such words
// begin at one place (a run set at the start of another: entries or a section's title floated
// into one place); stops at the first such pair when `first_only`.
struct Overprint {
  std::vector<bool> lines;
  bool at_one_start = false;
};

Overprint overprinted_lines(std::span<const PageLine> lines, bool first_only) {
  struct Placed {
    const PageWord* word;
    std::size_t line;
  };
  std::vector<Placed> words;
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (const PageWord& w : lines[i].words)
      if (width(w) > 0 && height(w) > 0) words.push_back({&w, i});
  std::sort(words.begin(), words.end(), [](const Placed& a, const Placed& b) { return a.word->y_min < b.word->y_min; });
  Overprint out{std::vector<bool>(lines.size(), false)};
  for (std::size_t i = 0; i < words.size(); ++i)
    for (std::size_t j = i + 1; j < words.size() && words[j].word->y_min < words[i].word->y_max; ++j) {
      const PageWord& a = *words[i].word;
      const PageWord& b = *words[j].word;
      if (!over_each_other(a, b)) continue;
      out.lines[words[i].line] = out.lines[words[j].line] = true;
      out.at_one_start = out.at_one_start || std::abs(a.x_min - b.x_min) <= 0.25 * std::min(height(a), height(b));
      if (first_only) return out;
    }
  return out;
}

}  // namespace

bool runs_overprint(std::span<const PageLine> lines) {
  const std::vector<bool> over = overprinted_lines(lines, true).lines;
  return std::find(over.begin(), over.end(), true) != over.end();
}

bool overprint_scrambles_page(std::span<const PageLine> lines) {
  const Overprint over = overprinted_lines(lines, false);
  std::size_t worded = 0, overprinted = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].words.empty()) continue;
    ++worded;
    if (over.lines[i]) ++overprinted;
  }
  // A header's contact line over its summary, a badge over a title, a sidebar's corner over a
  // heading: a line or two, each run begun in its own place, read as the library sets them.
  return overprinted > 0 && (over.at_one_start || 8 * overprinted >= worded);
}

std::optional<std::string> read_overprinted_runs(std::span<const PageLine> lines) {
  if (!runs_overprint(lines)) return std::nullopt;
  std::vector<Drawn> drawn;
  for (const PageLine& l : lines)
    for (const PageWord& w : l.words)
      if (w.end > w.start && w.end <= l.text.size())
        drawn.push_back({&w, std::string_view(l.text).substr(w.start, w.end - w.start), drawn.size()});
  std::sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) {
    return a.word->drawn != b.word->drawn ? a.word->drawn < b.word->drawn : a.read < b.read;
  });

  // A copy drawn over a word of the same text with nothing drawn elsewhere between them (fake
  // bold, a shadow: a run drawn twice over itself) is that word again; a word that only happens to
  // coincide with one of another run ("-" in two date ranges set over each other) stays.
  std::vector<DrawnLine> runs;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const Drawn& d = drawn[i];
    const PageWord& w = *d.word;
    bool copy = false;
    for (std::size_t j = i; j-- > 0 && !copy && level_words(*drawn[j].word, w);)
      copy = drawn[j].text == d.text && x_overlap(*drawn[j].word, w) >= 0.5 * std::min(width(*drawn[j].word), width(w));
    if (copy) continue;
    const double h = height(w);
    if (!runs.empty()) {
      DrawnLine& l = runs.back();
      const double gap = w.x_min - l.last_right;
      const double scale = std::min(h, l.last_height);
      if (std::abs(w.y_max - l.last_bottom) <= 0.3 * scale && gap >= -0.12 * scale && gap <= 1.5 * scale) {
        if (gap > 0.08 * scale) l.text += ' ';
        l.text += d.text;
        l.x_max = std::max(l.x_max, w.x_max);
        l.y_min = std::min(l.y_min, w.y_min);
        l.y_max = std::max(l.y_max, w.y_max);
        l.last_right = w.x_max, l.last_bottom = w.y_max, l.last_height = h;
        continue;
      }
    }
    runs.push_back({std::string(d.text), w.x_min, w.x_max, w.y_min, w.y_max, w.x_max, w.y_max, h});
  }

  // Where a line drawn late stands: beside an earlier line level with it, once the drawing has
  // gone below it and come back.
  const std::size_t none = runs.size();
  std::vector<std::size_t> beside(runs.size(), none);
  std::vector<bool> mark_before(runs.size(), false);
  double lowest = runs.empty() ? 0 : runs.front().y_min;  // of the lines drawn so far
  for (std::size_t i = 1; i < runs.size(); ++i) {
    const DrawnLine& l = runs[i];
    const bool late = lowest > l.y_max;
    lowest = std::max(lowest, l.y_min);
    const bool mark = is_lone_mark(l.text);
    if (!late && !mark) continue;
    // An entry draws a few lines before what it floats beside its first.
    const std::size_t nearest = i > lines_back ? i - lines_back : 0;
    for (std::size_t j = i; j-- > nearest;) {
      const DrawnLine& e = runs[j];
      // A mark stands beside the item it marks, never a line beside a mark.
      if (!level_lines(e, l) || (e.x_max > l.x_min && l.x_max > e.x_min) || (!mark && is_lone_mark(e.text))) continue;
      if (e.x_max <= l.x_min) {
        if (late) beside[i] = j;
      } else if (mark && e.x_min - l.x_max <= 1.5 * line_height(l)) {
        beside[i] = j;
        mark_before[i] = true;
      }
      break;
    }
  }
  // A column drawn after the one beside it stays whole: only a line or two moves at a time.
  for (std::size_t i = 0; i < runs.size();) {
    if (beside[i] == none || mark_before[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < runs.size() && beside[end] != none && !mark_before[end]) ++end;
    if (end - i > 2)
      for (std::size_t k = i; k < end; ++k) beside[k] = none;
    i = end;
  }
  std::vector<std::vector<std::size_t>> followers(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (beside[i] == none) continue;
    // To the line it stands beside, or to the one that line itself follows.
    std::size_t anchor = beside[i];
    while (beside[anchor] != none && !mark_before[anchor]) anchor = beside[anchor];
    if (mark_before[i]) {
      runs[beside[i]].text.insert(0, runs[i].text + " ");
    } else {
      followers[anchor].push_back(i);
    }
  }
  std::string out;
  const DrawnLine* before = nullptr;
  const auto emit = [&](const DrawnLine& l) {
    // A new block where the drawing goes up or leaves a line's gap.
    if (before != nullptr && !out.empty() &&
        (l.y_min < before->y_min - 0.5 * line_height(*before) || l.y_min - before->y_max > line_height(*before)))
      out += '\n';
    out += l.text;
    out += '\n';
    before = &l;
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (beside[i] != none) continue;
    emit(runs[i]);
    for (const std::size_t f : followers[i]) out += runs[f].text + '\n';
  }
  return out;
}

}  // namespace tw::services::import
