#include "services/import/page_reading.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

#include "core/ascii_case.hpp"

namespace tw::services::import {

namespace {

// Narrower gaps are the spaces between a title and its right-aligned dates, or between words.
constexpr double min_gutter = 14.0;
// Of the page's text height, the least a gutter runs.
constexpr double min_gutter_share = 0.5;
constexpr std::size_t min_side_lines = 3;
// Of that stretch, the least each column's lines fill.
constexpr double min_fill = 0.25;

double height(const PageLine& l) { return l.y_max - l.y_min; }

bool level(const PageLine& a, const PageLine& b) {
  const double overlap = std::min(a.y_max, b.y_max) - std::max(a.y_min, b.y_min);
  return overlap >= 0.5 * std::min(height(a), height(b));
}

double median_height(std::span<const PageLine> lines) {
  std::vector<double> h;
  for (const auto& l : lines) h.push_back(height(l));
  std::nth_element(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(h.size() / 2), h.end());
  return h[h.size() / 2];
}

struct Columns {
  double gutter = 0;          // x of the gutter's middle
  double top = 0, bottom = 0; // the stretch of the page it runs through
  double span = 0;            // the height of the text beside it
};

// The longest stretch through which the band [x - band/2, x + band/2] crosses no line, with
// lines on both sides of it; stretches shorter than `shortest` are passed over (no gutter that
// short counts). `by_top` is the page's lines in order of their tops; `free` is the caller's
// buffer.
std::optional<Columns> columns_at(std::span<const PageLine> lines, const std::vector<const PageLine*>& by_top, double x,
                                  double shortest, std::vector<std::pair<double, double>>& free, double band) {
  const double left_edge = x - band / 2;
  const double right_edge = x + band / 2;
  // The free stretches between crossing lines, page top and bottom included.
  free.clear();
  double from = -1e9;
  for (const PageLine* l : by_top) {
    if (!(l->x_min < right_edge && l->x_max > left_edge)) continue;
    if (l->y_min - from >= shortest) free.emplace_back(from, l->y_min);
    from = std::max(from, l->y_max);
  }
  free.emplace_back(from, 1e9);

  std::optional<Columns> best;
  for (const auto& [y0, y1] : free) {
    std::size_t left = 0, right = 0;
    double top = 1e9, bottom = -1e9;
    // Only the lines whose tops stand in the stretch can lie inside it.
    const auto first = std::lower_bound(by_top.begin(), by_top.end(), y0,
                                        [](const PageLine* l, double y) { return l->y_min < y; });
    for (auto it = first; it != by_top.end() && (*it)->y_min <= y1; ++it) {
      const PageLine& l = **it;
      if (l.y_max > y1) continue;
      if (l.x_max <= left_edge) ++left;
      else if (l.x_min >= right_edge) ++right;
      else continue;
      top = std::min(top, l.y_min);
      bottom = std::max(bottom, l.y_max);
    }
    if (left < min_side_lines || right < min_side_lines) continue;
    if (!best || bottom - top > best->span) best = Columns{x, y0, y1, bottom - top};
  }
  if (!best) return best;
  // Two bodies of text: each fills a good part of the stretch, and they stand beside each
  // other. Right-aligned dates beside headings fill little; dates printed under the statements
  // stand beside nothing.
  double left_height = 0, right_height = 0;
  std::vector<const PageLine*> left_lines, right_lines;
  for (const auto& l : lines) {
    if (l.y_min < best->top || l.y_max > best->bottom) continue;
    if (l.x_max <= left_edge) left_lines.push_back(&l), left_height += height(l);
    else if (l.x_min >= right_edge) right_lines.push_back(&l), right_height += height(l);
  }
  if (std::min(left_height, right_height) < best->span * min_fill) return std::nullopt;
  const auto& fewer = left_lines.size() < right_lines.size() ? left_lines : right_lines;
  const auto& more = left_lines.size() < right_lines.size() ? right_lines : left_lines;
  std::size_t beside = 0;
  for (const PageLine* a : fewer)
    if (std::any_of(more.begin(), more.end(), [&](const PageLine* b) { return a->y_min < b->y_max && b->y_min < a->y_max; }))
      ++beside;
  if (beside * 2 < fewer.size()) return std::nullopt;
  return best;
}

// Top to bottom, and left to right along one row.
void sort_reading(std::vector<const PageLine*>& lines, double row) {
  std::stable_sort(lines.begin(), lines.end(), [row](const PageLine* a, const PageLine* b) {
    if (std::abs(a->y_min - b->y_min) > row / 2) return a->y_min < b->y_min;
    return a->x_min < b->x_min;
  });
}

// The tops of the groups of lines that stand apart from the line above them by more than a
// line's spacing.
std::vector<double> group_tops(const std::vector<const PageLine*>& lines, double row) {
  std::vector<double> tops;
  double last_bottom = -1e9;
  for (const PageLine* l : lines) {
    if (l->y_min - last_bottom > row * 0.6) tops.push_back(l->y_min);
    last_bottom = std::max(last_bottom, l->y_max);
  }
  return tops;
}

// Whether the right column's line `r` goes on with the text of the line above it, as a heading
// too long for the column wraps: from the same left edge, its first word too long to have
// stood at the end of the line above.
bool wrapped_from_above(const std::vector<const PageLine*>& right, std::size_t r, double column_right, double row) {
  if (r == 0 || right[r]->words.empty()) return false;
  const PageLine& above = *right[r - 1];
  const PageLine& line = *right[r];
  const PageWord& first = line.words.front();
  return line.y_min - above.y_max <= 0.6 * row && std::abs(line.x_min - above.x_min) <= 0.25 * height(above) &&
         above.x_max + 0.25 * height(line) + (first.x_max - first.x_min) > column_right;
}

// A page's number as a footer prints it ("3", "Page 3", "3 / 4", "Page 3 of 4").
bool is_page_number(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.starts_with("Page ") || t.starts_with("page ")) t.remove_prefix(5);
  // A number of four digits is a year.
  std::size_t digits = 0, run = 0;
  for (char c : t) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > 3) return false;
    if (run > 0) ++digits;
    else if (c != ' ' && c != '/' && c != 'o' && c != 'f') return false;
  }
  return digits > 0 && t.size() <= 12;
}

bool digit_at(char c) { return c >= '0' && c <= '9'; }

// Four digits of a year from 1900 to 2099, no digit on either side.
bool holds_year(std::string_view text) {
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    if ((i > 0 && digit_at(text[i - 1])) || (i + 4 < text.size() && digit_at(text[i + 4]))) continue;
    if (!((text[i] == '1' && text[i + 1] == '9') || (text[i] == '2' && text[i + 1] == '0'))) continue;
    if (digit_at(text[i + 2]) && digit_at(text[i + 3])) return true;
  }
  return false;
}

// A left column whose every group beside the right column begins level with a group of it
// labels those rows (dates and places beside each role): the page reads row by row. Groups
// below the right column's end (the sections after the last role, short enough to fit the
// narrow column) stand beside nothing and label nothing.
bool labels_rows(const std::vector<const PageLine*>& left, const std::vector<const PageLine*>& all_right, double row) {
  // The page's number in the footer stands beside no row.
  std::vector<const PageLine*> right;
  for (const PageLine* l : all_right)
    if (!is_page_number(l->text)) right.push_back(l);
  if (right.empty()) return false;
  double right_top = 1e9, right_bottom = -1e9;
  for (const PageLine* l : right) {
    right_top = std::min(right_top, l->y_min);
    right_bottom = std::max(right_bottom, l->y_max);
  }
  const std::vector<double> right_tops = group_tops(right, row);
  // The left column's groups: top, bottom, whether each of their lines stands level with none
  // of the right column's, and whether they are dates on the line of a row. Such a group labels
  // that row wherever the row begins where the right column's rows run on without the gaps that
  // would part them: a role's heading with its statements under it, no gap between the roles,
  // has its dates beside its first line.
  struct Group {
    double top, bottom;
    bool between_rows;
    bool dates_on_a_row;
  };
  std::vector<Group> groups;
  for (const PageLine* l : left) {
    const bool between =
        std::none_of(right.begin(), right.end(), [&](const PageLine* r) { return level(*l, *r); });
    if (groups.empty() || l->y_min - groups.back().bottom > row * 0.6) {
      groups.push_back({l->y_min, l->y_max, between, !between && holds_year(l->text)});
    } else {
      groups.back().bottom = std::max(groups.back().bottom, l->y_max), groups.back().between_rows &= between;
      groups.back().dates_on_a_row = groups.back().dates_on_a_row && holds_year(l->text);
    }
  }
  // Only where most of those dates stand beside the middle of a group of the right column.
  const auto at_group_top = [&](double top) {
    return std::any_of(right_tops.begin(), right_tops.end(), [&](double r) { return std::abs(r - top) <= row * 0.6; });
  };
  std::size_t dated = 0, mid_group = 0;
  for (const Group& g : groups) {
    if (!g.dates_on_a_row) continue;
    ++dated;
    mid_group += !at_group_top(g.top);
  }
  const bool rows_run_on = mid_group >= 2 && mid_group * 2 > dated;
  std::size_t beside = 0, aligned = 0;
  bool last_level = false;
  double last_bottom = -1e9;
  for (const auto& [top, bottom, between_rows, dates_on_a_row] : groups) {
    const bool second = last_level && between_rows && top - last_bottom <= row;
    last_bottom = bottom;
    last_level = false;
    if (top < right_top - row || top > right_bottom) continue;
    if ((rows_run_on && dates_on_a_row) ||
        std::any_of(right_tops.begin(), right_tops.end(), [&](double r) { return std::abs(r - top) <= row * 0.6; })) {
      ++beside, ++aligned;
      last_level = true;
    } else if (!second) {
      // A second label just under one that stands level with its row, between the rows beside
      // it (the first role's dates under the section's title, in one cell), tells nothing.
      ++beside;
    }
  }
  if (beside < 2 || aligned * 4 < beside * 3) return false;
  // Labels stand on the rows' own lines; a table's left cell of several lines (a role's name,
  // dates and title beside its statements) keeps a line grid of its own.
  std::size_t inside = 0, on_rows = 0;
  for (const PageLine* l : left) {
    if (l->y_min < right_top - row || l->y_min > right_bottom) continue;
    ++inside;
    if (std::any_of(right.begin(), right.end(), [&](const PageLine* r) { return level(*l, *r); })) ++on_rows;
  }
  return on_rows * 2 >= inside;
}

void append_lines(std::string& out, const std::vector<const PageLine*>& lines, double row) {
  double last_bottom = 1e9;
  for (const PageLine* l : lines) {
    // A paragraph's gap stays a blank line, as the one-column reading leaves one between blocks.
    if (!out.empty() && l->y_min - last_bottom > row * 0.6) out += '\n';
    out += l->text;
    out += '\n';
    last_bottom = l->y_max;
  }
  if (!lines.empty()) out += '\n';
}

std::string_view trim_ends(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\f')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\f' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The turn most of the page's text has, by its length.
int page_turn(std::span<const PageLine> lines) {
  std::size_t weight[4] = {0, 0, 0, 0};
  for (const PageLine& l : lines) weight[l.quarter_turns & 3] += l.text.size() + l.words.size();
  return static_cast<int>(std::max_element(std::begin(weight), std::end(weight)) - std::begin(weight));
}

// Where across the text a gutter may stand: at least three lines wholly on each side of it, so
// only between the third-leftmost right edge and the third-rightmost left edge, and in the
// middle 70% of the text's width. Empty (from > to) where none can.
std::pair<double, double> gutter_range(std::span<const PageLine> lines, double band = min_gutter) {
  if (lines.size() < 2 * min_side_lines) return {1, 0};
  double x_min = 1e9, x_max = -1e9;
  std::vector<double> rights, lefts;
  for (const auto& l : lines) {
    x_min = std::min(x_min, l.x_min);
    x_max = std::max(x_max, l.x_max);
    rights.push_back(l.x_max);
    lefts.push_back(l.x_min);
  }
  std::nth_element(rights.begin(), rights.begin() + (min_side_lines - 1), rights.end());
  std::nth_element(lefts.begin(), lefts.begin() + (min_side_lines - 1), lefts.end(), std::greater<>());
  return {std::max(x_min + (x_max - x_min) * 0.15, rights[min_side_lines - 1] + band / 2),
          std::min(x_min + (x_max - x_min) * 0.85, lefts[min_side_lines - 1] - band / 2)};
}

// A gap between two words of one line this wide stands between two columns, not between words.
double column_gap(double row) { return std::max(6.0, 0.6 * row); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool holds_digit(std::string_view text) { return std::any_of(text.begin(), text.end(), is_digit); }

// A label the column's width broke off before its end: it ends in a dash, a comma or "to"
// ("Jul 2016 –" above "Dec 2017"), or in a letter where its next row begins with a digit ("Mar"
// above "2021–Present", "Jun 2019–Dec" above "2022"). Two whole labels ("2019 – 2023" above "Austin, TX") stay two.
bool breaks_off(std::string_view label, std::string_view next) {
  label = trim_ends(label);
  if (label.empty() || next.empty()) return false;
  if (label.back() == '-' || label.back() == ',' || label.ends_with("\u2013") || label.ends_with("\u2014") ||
      label.ends_with(" to"))
    return true;
  const char end = label.back();
  return ((end >= 'a' && end <= 'z') || (end >= 'A' && end <= 'Z')) && is_digit(next.front());
}

// A label broken off before a digit waits for its year only where it ends in a month or
// "since" ("Mar" above "2021–Present"): a section's title ("Work Experience") above the first
// row's dates is a label of its own.
bool waits_for_year(std::string_view label) {
  label = trim_ends(label);
  if (label.empty() || !std::isalpha(static_cast<unsigned char>(label.back()))) return true;
  std::size_t from = label.size();
  while (from > 0 && std::isalpha(static_cast<unsigned char>(label[from - 1]))) --from;
  const std::string word = ascii_lower(label.substr(from));
  static constexpr std::string_view waiting[] = {"jan",     "feb",     "mar",      "apr",      "may",       "jun",
                                                 "jul",     "aug",     "sep",      "sept",     "oct",       "nov",
                                                 "dec",     "since",   "from",     "january",  "february",  "march",
                                                 "april",   "june",    "july",     "august",   "september", "october",
                                                 "november", "december"};
  return std::find(std::begin(waiting), std::end(waiting), word) != std::end(waiting);
}

// The library's text of the page line by line: none for a blank line, else the index of the one
// of `lines` it shows. None where its non-blank lines are not `lines`, in order.
std::optional<std::vector<std::optional<std::size_t>>> shown_lines(std::span<const PageLine> lines,
                                                                   std::string_view page_text) {
  std::vector<std::optional<std::size_t>> out;
  std::size_t next = 0;
  for (std::size_t from = 0; from < page_text.size();) {
    std::size_t end = page_text.find('\n', from);
    if (end == std::string_view::npos) end = page_text.size();
    const std::string_view shown = trim_ends(page_text.substr(from, end - from));
    from = end + 1;
    if (shown.empty()) {
      out.emplace_back();
      continue;
    }
    if (next >= lines.size() || shown != trim_ends(lines[next].text)) return std::nullopt;
    out.emplace_back(next++);
  }
  if (next != lines.size()) return std::nullopt;
  return out;
}

// The most words a label before the column's edge holds ("Mar 2021 – Present").
constexpr std::size_t max_label_words = 4;
// A spread page: at least this many of its blocks, and most, stand this many lines' heights
// below the one before.
constexpr std::size_t min_spread_blocks = 2;
constexpr double spread_heights = 4.0;
// Of the spread, the most a gap that means nothing rises.
constexpr double spread_gap_share = 1.5;

// The rise from each line to the next where the library begins a block (and may set a blank
// line), for a next line that stands below it; the others give none.
std::vector<std::optional<double>> block_rises(std::span<const PageLine> lines) {
  std::vector<std::optional<double>> rises(lines.size());
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const double rise = lines[i + 1].y_min - lines[i].y_min;
    if (lines[i + 1].block_start && rise > 0) rises[i] = rise;
  }
  return rises;
}

// The rise at which a page spreads its lines, where it does: LibreOffice prints a page whose
// style sheet sets a tall line height as one block per line, a few lines to the page, many
// times the type's height apart. Such gaps carry no meaning; the page's paragraphs are not in
// them. None for a page whose blocks mostly stand close, as paragraphs do.
std::optional<double> spread_rise(std::span<const PageLine> lines) {
  if (lines.size() < min_spread_blocks + 1) return std::nullopt;
  const double tall = spread_heights * median_height(lines);
  std::vector<double> spread;
  std::size_t blocks = 0;
  for (const auto& rise : block_rises(lines)) {
    if (!rise) continue;
    ++blocks;
    if (*rise >= tall) spread.push_back(*rise);
  }
  if (spread.size() < min_spread_blocks || 3 * spread.size() < 2 * blocks) return std::nullopt;
  std::nth_element(spread.begin(), spread.begin() + static_cast<std::ptrdiff_t>(spread.size() / 2), spread.end());
  return spread[spread.size() / 2];
}

// Code points in `text`, spaces not counted.
std::size_t glyph_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && c != ' ') ++n;
  return n;
}

bool holds_letter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// A line of one or two glyphs, no wider than the type is tall.
bool is_glyph_line(const PageLine& l) {
  return !l.text.empty() && glyph_count(l.text) <= 2 && l.x_max - l.x_min <= 1.5 * height(l);
}

// Where a frame too narrow for any word sets its letters one under another ("L", "o", "c", ...
// down the left edge, as LibreOffice prints a label the page hid): the stacks of such lines, each
// the lines' indices. A stack has a letter alone on at least this many rows in a run at one left
// edge; a column of bullet glyphs, or of short words ("Go", "C#"), is none.
constexpr std::size_t min_stack_rows = 4;

std::vector<std::vector<std::size_t>> glyph_stacks(std::span<const PageLine> lines) {
  const double row = median_height(lines);
  std::vector<std::size_t> glyphs;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (is_glyph_line(lines[i])) glyphs.push_back(i);
  std::sort(glyphs.begin(), glyphs.end(), [&](std::size_t a, std::size_t b) {
    return lines[a].x_min < lines[b].x_min || (lines[a].x_min == lines[b].x_min && lines[a].y_min < lines[b].y_min);
  });
  std::vector<std::vector<std::size_t>> stacks;
  for (std::size_t from = 0; from < glyphs.size();) {
    std::size_t to = from + 1;
    while (to < glyphs.size() && lines[glyphs[to]].x_min - lines[glyphs[from]].x_min <= 0.5 * row) ++to;
    std::vector<std::size_t> edge(glyphs.begin() + static_cast<std::ptrdiff_t>(from),
                                  glyphs.begin() + static_cast<std::ptrdiff_t>(to));
    from = to;
    std::sort(edge.begin(), edge.end(), [&](std::size_t a, std::size_t b) { return lines[a].y_min < lines[b].y_min; });
    // Runs of rows no more than two lines apart.
    for (std::size_t a = 0; a < edge.size();) {
      std::size_t b = a + 1;
      while (b < edge.size() && lines[edge[b]].y_min - lines[edge[b - 1]].y_min <= 2 * row) ++b;
      std::vector<std::size_t> run(edge.begin() + static_cast<std::ptrdiff_t>(a),
                                   edge.begin() + static_cast<std::ptrdiff_t>(b));
      a = b;
      std::vector<double> rows;
      for (const std::size_t i : run)
        if (glyph_count(lines[i].text) == 1 && holds_letter(lines[i].text) &&
            (rows.empty() || lines[i].y_min - rows.back() >= 0.5 * row))
          rows.push_back(lines[i].y_min);
      if (rows.size() >= min_stack_rows) stacks.push_back(std::move(run));
    }
  }
  return stacks;
}

// Of the taller piece's height, the widest gap between two pieces of one word: letter spacing
// and the step from a capital to smaller capitals stay below it, a space between words does not.
constexpr double max_inner_gap = 0.15;

bool split_within_word(const PageWord& a, const PageWord& b) {
  const double gap = b.x_min - a.x_max;
  return a.end < b.start && gap >= 0 && gap < max_inner_gap * std::max(a.y_max - a.y_min, b.y_max - b.y_min);
}

// Where `line` stands as a whole line of `text`, from `from` on.
std::size_t find_whole_line(std::string_view text, std::string_view line, std::size_t from) {
  for (std::size_t at = text.find(line, from); at != std::string_view::npos; at = text.find(line, at + 1)) {
    const std::size_t end = at + line.size();
    if ((at == 0 || text[at - 1] == '\n') && (end == text.size() || text[end] == '\n')) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string> read_turned_page(std::span<const PageLine> lines) {
  if (lines.empty() || page_turn(lines) == 0) return std::nullopt;
  std::vector<const PageLine*> order;
  for (const PageLine& l : lines) order.push_back(&l);
  const double row = median_height(lines);
  sort_reading(order, row);
  std::string out;
  append_lines(out, order, row);
  return out;
}

void turn_lines_upright(std::span<PageLine> lines) {
  const int turn = page_turn(lines);
  if (turn == 0) return;
  for (PageLine& l : lines) {
    const PageLine b = l;
    // Text turned clockwise reads downward with its lines running leftward; turned half way,
    // leftward and upward; turned back a quarter, upward and rightward.
    if (turn == 1) l.x_min = b.y_min, l.x_max = b.y_max, l.y_min = -b.x_max, l.y_max = -b.x_min;
    else if (turn == 2) l.x_min = -b.x_max, l.x_max = -b.x_min, l.y_min = -b.y_max, l.y_max = -b.y_min;
    else l.x_min = -b.y_max, l.x_max = -b.y_min, l.y_min = b.x_min, l.y_max = b.x_max;
  }
}

bool may_need_rereading(std::span<const PageLine> lines) {
  if (lines.empty()) return false;
  // A word set apart in pieces.
  for (const auto& l : lines)
    for (std::size_t k = 0; k + 1 < l.words.size(); ++k)
      if (const double gap = l.words[k + 1].x_min - l.words[k].x_max;
          gap >= 0 && gap < max_inner_gap * height(l))
        return true;
  // Two columns.
  if (const auto [from, to] = gutter_range(lines); from <= to) return true;
  if (spread_rise(lines)) return true;
  const double gap = column_gap(median_height(lines));
  double lowest_top = -1e9;
  for (const auto& l : lines) {
    // A line read after a line that stands below it.
    if (l.y_max < lowest_top) return true;
    lowest_top = std::max(lowest_top, l.y_min);
    // A label column: a short line, or a wide gap after a few words.
    if (l.words.size() <= max_label_words) return true;
    for (std::size_t k = 0; k + 1 < l.words.size() && k < max_label_words; ++k)
      if (l.words[k + 1].x_min - l.words[k].x_max >= gap) return true;
  }
  return false;
}

std::optional<std::string> read_wrapped_label_column(std::span<const PageLine> lines) {
  if (lines.size() < 3) return std::nullopt;
  const double row = median_height(lines);
  const double gap = column_gap(row);
  double left = 1e9, right = -1e9;
  for (const auto& l : lines) {
    left = std::min(left, l.x_min);
    right = std::max(right, l.x_max);
  }
  const double label_limit = left + 0.4 * (right - left);
  // Where a label column may end: after a few words in the left part of the text, a wide gap
  // inside a line, or one between a short line and a line level with it.
  std::vector<std::size_t> cut(lines.size(), 0);
  std::vector<double> edges;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& w = lines[i].words;
    for (std::size_t k = 0; k + 1 < w.size() && k < max_label_words; ++k) {
      if (w[k + 1].x_min - w[k].x_max < gap) continue;
      if (w[k].x_max <= label_limit) {
        cut[i] = k + 1;
        edges.push_back(w[k + 1].x_min);
      }
      break;
    }
    if (cut[i] != 0 || lines[i].x_max > label_limit || lines[i].words.size() > max_label_words) continue;
    for (const auto& other : lines)
      if (&other != &lines[i] && level(other, lines[i]) && other.x_min >= lines[i].x_max + gap) {
        edges.push_back(other.x_min);
        break;
      }
  }
  if (edges.size() < 2) return std::nullopt;
  // The column's edge: the start that most of those gaps share.
  std::sort(edges.begin(), edges.end());
  double edge = 0;
  std::size_t most = 0;
  for (std::size_t a = 0, b = 0; a < edges.size(); ++a) {
    while (edges[a] - edges[b] > 2.0) ++b;
    if (a - b + 1 > most) most = a - b + 1, edge = edges[b];
  }
  if (most < 2) return std::nullopt;

  // The page as pieces: labels (before the edge) and the text beside them, top to bottom.
  struct Item {
    std::string_view text;
    double x = 0, top = 0, bottom = 0;
    bool label = false;
    double row_top = 0;  // where it sorts: a label level with text, at that text's top
  };
  std::vector<Item> items;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const PageLine& l = lines[i];
    if (cut[i] != 0 && std::abs(l.words[cut[i]].x_min - edge) <= 2.5) {
      const std::string_view text = l.text;
      items.push_back({trim_ends(text.substr(0, l.words[cut[i] - 1].end)), l.x_min, l.y_min, l.y_max, true, 0});
      items.push_back({trim_ends(text.substr(l.words[cut[i]].start)), edge, l.y_min, l.y_max, false, 0});
    } else {
      const bool label = l.x_max < edge - gap / 2 && l.words.size() <= max_label_words;
      items.push_back({trim_ends(l.text), l.x_min, l.y_min, l.y_max, label, 0});
    }
  }
  // A label set a few points off the line it stands level with (a smaller type on another
  // baseline) reads before that line, not inside the lines that wrap on from it.
  for (Item& item : items) {
    item.row_top = item.top;
    if (!item.label) continue;
    for (const Item& t : items)
      if (!t.label && std::min(t.bottom, item.bottom) - std::max(t.top, item.top) >=
                          0.5 * std::min(t.bottom - t.top, item.bottom - item.top)) {
        item.row_top = t.top;
        break;
      }
  }
  std::stable_sort(items.begin(), items.end(), [row](const Item& a, const Item& b) {
    if (std::abs(a.row_top - b.row_top) > row / 2) return a.row_top < b.row_top;
    return a.x < b.x;
  });
  // A label's next piece goes on from a date, or stands level with the text beside it as the
  // column's rows do; a table cell's name over its dates, beside nothing, is no wrapped label.
  const auto beside_text = [&](const Item& piece) {
    return std::any_of(items.begin(), items.end(), [&](const Item& t) {
      return !t.label && std::min(t.bottom, piece.bottom) - std::max(t.top, piece.top) >=
                             0.5 * std::min(t.bottom - t.top, piece.bottom - piece.top);
    });
  };
  // A label over rows that follow each other is one label, written whole before its first row.
  std::vector<std::string> whole(items.size());
  std::vector<bool> continued(items.size(), false);
  bool wraps = false;
  std::size_t open = items.size();
  double open_bottom = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].label || items[i].text.empty()) continue;
    if (open < items.size() && items[i].top > open_bottom - row / 2 && items[i].top - open_bottom < 0.6 * row &&
        breaks_off(whole[open], items[i].text) && (holds_digit(whole[open]) || beside_text(items[i]))) {
      // A title over the dates of its first row: the column reads label by label, each whole.
      if (!waits_for_year(whole[open])) {
        wraps = true;
        open = i;
        whole[i] = std::string(items[i].text);
        open_bottom = items[i].bottom;
        continue;
      }
      whole[open] += ' ';
      whole[open] += items[i].text;
      continued[i] = wraps = true;
    } else {
      open = i;
      whole[i] = std::string(items[i].text);
    }
    open_bottom = items[i].bottom;
  }
  if (!wraps) return std::nullopt;
  std::string out;
  double last_bottom = 1e9;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].text.empty() || continued[i]) continue;
    if (!out.empty() && items[i].top - last_bottom > row * 0.6) out += '\n';
    last_bottom = items[i].bottom;
    out += items[i].label ? std::string_view(whole[i]) : items[i].text;
    out += '\n';
  }
  return out;
}

namespace {

// Of a line's height, the widest gap between a wrapped line's end and the piece that stands beside it.
constexpr double max_wrap_gap = 6;
// The most words a date or a place at a line's end holds ("Aug 2015 - Mar 2019").
constexpr std::size_t max_piece_words = 6;

// The line's text goes on in the next line of the library's block, as a short heading wraps:
// from the same left edge, and ending short of the line's own end.
bool wraps_onto_next(std::span<const PageLine> lines, std::size_t i) {
  if (i + 1 >= lines.size() || lines[i + 1].block_start) return false;
  const PageLine& a = lines[i];
  const PageLine& b = lines[i + 1];
  return std::abs(a.x_min - b.x_min) <= 0.25 * height(a) && b.x_max < a.x_max && b.y_min >= a.y_max - 0.5 * height(a);
}

}  // namespace

std::optional<std::string> read_level_lines_together(std::span<const PageLine> lines, std::string_view page_text) {
  // Where each line goes: after the line it stands beside, and after whatever already moved there.
  std::vector<std::size_t> order;
  std::vector<bool> moved_line(lines.size(), false);
  bool moved = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const PageLine& l = lines[i];
    // A line that goes on in the block of a line that moved ("Jan 2023 –" over "Present" in a
    // narrow date column) moves with it.
    if (i > 0 && moved_line[i - 1] && !l.block_start && std::abs(l.x_min - lines[i - 1].x_min) <= 0.25 * height(l)) {
      const auto at = std::find(order.begin(), order.end(), i - 1) + 1;
      order.insert(at, i);
      moved_line[i] = true;
      continue;
    }
    // Late: a line read before it already stands below its middle, beside it or not.
    const bool late = std::any_of(order.begin(), order.end(), [&](std::size_t j) {
      return lines[j].y_min > l.y_max || (lines[j].y_min > l.y_max - 0.5 * height(l) && !level(lines[j], l));
    });
    std::optional<std::size_t> beside;
    if (late) {
      for (std::size_t k = 0; k < order.size(); ++k)
        if (level(lines[order[k]], l) && lines[order[k]].x_max <= l.x_min) beside = k;
    }
    if (!beside) {
      order.push_back(i);
      continue;
    }
    std::size_t at = *beside + 1;
    while (at < order.size() && moved_line[order[at]]) ++at;
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), i);
    moved_line[i] = moved = true;
  }
  if (!moved) return std::nullopt;

  // The library's own text, its blank lines included, with only those lines moved: each
  // non-blank line of it is one of `lines`, in order (else nothing moves).
  std::vector<std::string_view> text_lines;
  for (std::size_t from = 0; from <= page_text.size();) {
    std::size_t end = page_text.find('\n', from);
    if (end == std::string_view::npos) end = page_text.size();
    text_lines.push_back(page_text.substr(from, end - from));
    from = end + 1;
  }
  // The library joins a word broken at a line's end ("Mil-" above "waukee, WI."): one of its
  // text lines may be two of the lines, neither of which moves.
  std::vector<std::vector<std::size_t>> lines_of(text_lines.size());
  std::vector<std::size_t> text_line_of(lines.size());
  std::size_t next = 0;
  for (std::size_t t = 0; t < text_lines.size(); ++t) {
    const std::string_view shown = trim_ends(text_lines[t]);
    if (shown.empty()) continue;
    if (next >= lines.size()) return std::nullopt;
    std::size_t taken = 1;
    if (shown != trim_ends(lines[next].text)) {
      const std::string_view head = trim_ends(lines[next].text);
      const bool joined = next + 1 < lines.size() && head.ends_with('-') && !moved_line[next] &&
                          !moved_line[next + 1] && shown.starts_with(head.substr(0, head.size() - 1)) &&
                          shown.substr(head.size() - 1) == trim_ends(lines[next + 1].text);
      if (!joined) return std::nullopt;
      taken = 2;
    }
    for (std::size_t k = 0; k < taken; ++k) {
      lines_of[t].push_back(next);
      text_line_of[next++] = t;
    }
  }
  if (next != lines.size()) return std::nullopt;
  std::vector<std::vector<std::size_t>> followers(lines.size());
  double margin = -1e9, text_left = 1e9;
  for (const PageLine& l : lines) margin = std::max(margin, l.x_max), text_left = std::min(text_left, l.x_min);
  const double middle = (text_left + margin) / 2;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (!moved_line[order[k]]) continue;
    std::size_t anchor = k;
    while (anchor > 0 && moved_line[order[anchor]]) --anchor;
    // After the whole of the library's block it stands level with: a heading wrapped onto a
    // second line keeps its two lines together ("..., Verity Mutual Insurance" above "Company,
    // Chicago, IL." beside its dates).
    // Only a line that ran up to the short piece beside it at the margin wrapped: a heading's
    // line that ends well short of it, before the middle of the text (a title with its dates at
    // the margin), is whole, and the line below it another. Text beside a heading (statements in
    // a cell of their own) says nothing of where it wrapped.
    std::size_t last = order[anchor];
    const PageLine& beside = lines[order[k]];
    const bool at_margin = beside.words.size() <= max_piece_words && margin - beside.x_max <= height(beside);
    const bool filled = !at_margin || lines[last].x_max > middle ||
                        beside.x_min - lines[last].x_max <= max_wrap_gap * height(lines[last]);
    if (filled && wraps_onto_next(lines, last) && !moved_line[last + 1] && !wraps_onto_next(lines, last + 1)) ++last;
    followers[last].push_back(order[k]);
  }
  std::string out;
  for (std::size_t t = 0; t < text_lines.size(); ++t) {
    if (lines_of[t].size() == 1 && moved_line[lines_of[t].front()]) continue;
    out += text_lines[t];
    out += '\n';
    for (const std::size_t l : lines_of[t])
      for (const std::size_t f : followers[l]) {
        out += text_lines[text_line_of[f]];
        out += '\n';
      }
  }
  return out;
}

namespace {

// A page's lines on either side of its gutter, and those above and below it, each in reading order.
struct ColumnSplit {
  std::vector<const PageLine*> above, left, right, below;
  double row = 0;
  double span = 0;      // the height of the text beside the gutter
  bool labels = false;  // the left column labels the rows beside it
  bool cut = false;     // a line the library ran across the gutter was cut at it
};

std::optional<ColumnSplit> split_columns(std::span<const PageLine> lines, double band = min_gutter,
                                        std::optional<double> only_at = std::nullopt) {
  if (lines.size() < 2 * min_side_lines) return std::nullopt;
  double x_min = 1e9, x_max = -1e9, top = 1e9, bottom = -1e9;
  for (const auto& l : lines) {
    x_min = std::min(x_min, l.x_min);
    x_max = std::max(x_max, l.x_max);
    top = std::min(top, l.y_min);
    bottom = std::max(bottom, l.y_max);
  }
  const double text_height = bottom - top;
  if (!(text_height > 0) || x_max - x_min < 4 * min_gutter) return std::nullopt;

  // Every gutter position across the middle of the text (or the one asked for), the one that
  // runs furthest kept; of equal ones, the middle.
  const auto [from, to] = gutter_range(lines, band);
  if (from > to) return std::nullopt;
  std::vector<const PageLine*> by_top;
  by_top.reserve(lines.size());
  for (const auto& l : lines) by_top.push_back(&l);
  std::stable_sort(by_top.begin(), by_top.end(), [](const PageLine* a, const PageLine* b) { return a->y_min < b->y_min; });
  std::vector<std::pair<double, double>> free;
  std::optional<Columns> best;
  double first_best = 0;
  const double first_x = only_at.value_or(x_min + (x_max - x_min) * 0.15);
  const double last_x = only_at.value_or(x_min + (x_max - x_min) * 0.85);
  for (double x = first_x; x <= last_x; x += 1.0) {
    if (x < from || x > to) continue;
    auto found = columns_at(lines, by_top, x, text_height * min_gutter_share, free, band);
    if (!found) continue;
    if (!best || found->span > best->span + 0.5) {
      best = found;
      first_best = x;
    } else if (std::abs(found->span - best->span) <= 0.5 && found->top == best->top) {
      best->gutter = (first_best + x) / 2;
    }
  }
  if (!best || best->span < text_height * min_gutter_share) return std::nullopt;

  ColumnSplit split;
  split.row = median_height(lines);
  split.span = best->span;
  for (const auto& l : lines) {
    const bool inside = l.y_min >= best->top && l.y_max <= best->bottom;
    if (inside && l.x_max <= best->gutter) split.left.push_back(&l);
    else if (inside && l.x_min >= best->gutter) split.right.push_back(&l);
    else if (l.y_min < best->top || (!inside && l.y_max <= best->top)) split.above.push_back(&l);
    else split.below.push_back(&l);
  }
  for (auto* part : {&split.above, &split.left, &split.right, &split.below}) sort_reading(*part, split.row);
  split.labels = labels_rows(split.left, split.right, split.row);
  return split;
}

// The lines of `right` end the rows of `left`: each stands level with one of them, and all end at
// one right edge (dates set flush right beside a heading's lines), as no column of text does.
bool ends_rows(const std::vector<const PageLine*>& left, const std::vector<const PageLine*>& right) {
  const double edge = right.front()->x_max;
  return std::all_of(right.begin(), right.end(), [&](const PageLine* r) {
    return std::abs(r->x_max - edge) <= 0.25 * height(*r) &&
           std::any_of(left.begin(), left.end(), [&](const PageLine* l) { return level(*l, *r); });
  });
}

// `part` (lines of `lines`, in reading order) with each of the library's blocks that stands
// beside another of them, both of several lines (statements set in two columns inside the
// column), read whole and in the library's order, so that a statement's wrapped line follows
// it rather than the statement beside it. Dates set flush right beside a heading's lines stay
// in their rows.
void keep_side_by_side_blocks(std::vector<const PageLine*>& part, std::span<const PageLine> lines, double row) {
  std::vector<std::size_t> block_of(lines.size());
  for (std::size_t i = 0, block = 0; i < lines.size(); ++i) block_of[i] = block += lines[i].block_start && i > 0;
  const auto index = [&](const PageLine* l) { return static_cast<std::size_t>(l - lines.data()); };
  // Each block of the part: its lines in the library's order, and its box.
  struct Block {
    std::vector<const PageLine*> lines;
    double top = 1e9, bottom = -1e9, left = 1e9, right = -1e9;
    bool whole = false;
  };
  std::vector<Block> blocks;
  std::vector<std::size_t> block_at(lines.size(), 0);
  std::vector<const PageLine*> in_order = part;
  std::stable_sort(in_order.begin(), in_order.end(),
                   [&](const PageLine* a, const PageLine* b) { return index(a) < index(b); });
  for (std::size_t k = 0; k < in_order.size(); ++k) {
    if (k == 0 || block_of[index(in_order[k])] != block_of[index(in_order[k - 1])]) blocks.emplace_back();
    Block& b = blocks.back();
    b.lines.push_back(in_order[k]);
    b.top = std::min(b.top, in_order[k]->y_min), b.bottom = std::max(b.bottom, in_order[k]->y_max);
    b.left = std::min(b.left, in_order[k]->x_min), b.right = std::max(b.right, in_order[k]->x_max);
    block_at[index(in_order[k])] = blocks.size() - 1;
  }
  bool any = false;
  for (Block& a : blocks)
    for (Block& b : blocks)
      if (&a != &b && a.lines.size() > 1 && b.lines.size() > 1 && a.right < b.left && a.top < b.bottom &&
          b.top < a.bottom && !ends_rows(a.lines, b.lines))
        a.whole = b.whole = any = true;
  if (!any) return;
  // The reading order of lines and whole blocks, a whole block where its first line stood.
  struct Item {
    double top, left;
    std::vector<const PageLine*> lines;
  };
  std::vector<Item> items;
  std::vector<bool> placed(blocks.size(), false);
  for (const PageLine* l : part) {
    Block& b = blocks[block_at[index(l)]];
    if (!b.whole) {
      items.push_back({l->y_min, l->x_min, {l}});
    } else if (!placed[block_at[index(l)]]) {
      placed[block_at[index(l)]] = true;
      items.push_back({b.top, b.left, b.lines});
    }
  }
  std::stable_sort(items.begin(), items.end(), [row](const Item& a, const Item& b) {
    if (std::abs(a.top - b.top) > row / 2) return a.top < b.top;
    return a.left < b.left;
  });
  part.clear();
  for (const Item& item : items) part.insert(part.end(), item.lines.begin(), item.lines.end());
}

}  // namespace

// Two columns set as a table's rows (a role's head in the left cell, its statements in the
// right one): every block of the right column, parted from the one above by more than a line,
// begins level with a block of the left column, at least four of them. The rows' cells, left
// then right, row by row; a row begins at each such block and at each left line that stands a
// gap clear of the right column (the section's title above the first role). Where the table
// `goes_on` from the page before, one row is enough, and the right column's blocks above every
// left line (the statements of the row the page broke) read first. Empty for any other page.
std::vector<std::vector<const PageLine*>> table_cells(const std::vector<const PageLine*>& left,
                                                      const std::vector<const PageLine*>& right, double row,
                                                      bool goes_on) {
  // The tops of the left column's blocks, each parted from the line above by a gap.
  std::vector<double> left_starts;
  double last_bottom = -1e9;
  for (const PageLine* l : left) {
    if (l->y_min - last_bottom > row * 0.6) left_starts.push_back(l->y_min);
    last_bottom = std::max(last_bottom, l->y_max);
  }
  std::vector<double> starts;
  last_bottom = -1e9;
  const double first_left = left_starts.empty() ? 1e9 : left_starts.front();
  for (const PageLine* r : right) {
    if (r->y_min - last_bottom > row && !(goes_on && r->y_max < first_left - row * 0.6)) {
      const auto level_start = [&](double top) { return std::abs(top - r->y_min) <= row * 0.6; };
      if (std::none_of(left_starts.begin(), left_starts.end(), level_start)) return {};
      starts.push_back(r->y_min);
    }
    last_bottom = std::max(last_bottom, r->y_max);
  }
  if (starts.size() < (goes_on ? 1u : 4u)) return {};
  for (const PageLine* l : left)
    if (std::none_of(right.begin(), right.end(), [&](const PageLine* r) {
          return r->y_min < l->y_max + row * 0.6 && l->y_min - row * 0.6 < r->y_max;
        }))
      starts.push_back(l->y_min);
  std::sort(starts.begin(), starts.end());
  const auto row_of = [&](const PageLine* l) {
    const auto after = std::upper_bound(starts.begin(), starts.end(), l->y_min + row * 0.6);
    return static_cast<std::size_t>(after - starts.begin());
  };
  std::vector<std::vector<const PageLine*>> cells(2 * (starts.size() + 1));
  for (const PageLine* l : left) cells[2 * row_of(l)].push_back(l);
  for (const PageLine* r : right) cells[2 * row_of(r) + 1].push_back(r);
  return cells;
}

namespace {

// `line` cut before its word `k`: the words before it, and the rest as a line of its own.
std::pair<PageLine, PageLine> cut_line(const PageLine& line, std::size_t k) {
  PageLine head = line, tail = line;
  head.words.assign(line.words.begin(), line.words.begin() + static_cast<std::ptrdiff_t>(k));
  tail.words.assign(line.words.begin() + static_cast<std::ptrdiff_t>(k), line.words.end());
  tail.block_start = false;
  const std::size_t tail_start = line.words[k].start;
  head.text = line.text.substr(0, line.words[k - 1].end);
  tail.text = line.text.substr(tail_start);
  for (PageWord& w : tail.words) w.start -= tail_start, w.end -= tail_start;
  for (PageLine* part : {&head, &tail}) {
    part->x_min = part->y_min = 1e9;
    part->x_max = part->y_max = -1e9;
    for (const PageWord& w : part->words) {
      part->x_min = std::min(part->x_min, w.x_min), part->x_max = std::max(part->x_max, w.x_max);
      part->y_min = std::min(part->y_min, w.y_min), part->y_max = std::max(part->y_max, w.y_max);
    }
  }
  return {std::move(head), std::move(tail)};
}

// The gap before word `k` of `line` is wider than the line's other spaces between words.
bool wider_than_spaces(const PageLine& line, std::size_t k) {
  std::vector<double> spaces;
  for (std::size_t i = 1; i < line.words.size(); ++i)
    if (i != k) spaces.push_back(line.words[i].x_min - line.words[i - 1].x_max);
  if (spaces.empty()) return true;
  std::nth_element(spaces.begin(), spaces.begin() + static_cast<std::ptrdiff_t>(spaces.size() / 2), spaces.end());
  return line.words[k].x_min - line.words[k - 1].x_max > 1.3 * spaces[spaces.size() / 2];
}

// Two columns of text fill their rows side by side: of the lines of the longer column that stand
// beside the shorter one, most have a line of it level with them. A column of dates or labels,
// one beside each row's first line, leaves most of the rows' lines beside nothing.
bool fill_rows_side_by_side(const std::vector<const PageLine*>& left, const std::vector<const PageLine*>& right) {
  const auto& fewer = left.size() < right.size() ? left : right;
  const auto& more = left.size() < right.size() ? right : left;
  if (fewer.empty()) return false;
  double top = 1e9, bottom = -1e9;
  for (const PageLine* l : fewer) top = std::min(top, l->y_min), bottom = std::max(bottom, l->y_max);
  std::size_t beside = 0, level_with = 0;
  for (const PageLine* m : more) {
    if (m->y_max < top || m->y_min > bottom) continue;
    ++beside;
    if (std::any_of(fewer.begin(), fewer.end(), [&](const PageLine* f) { return level(*f, *m); })) ++level_with;
  }
  return level_with * 2 > beside;
}

// The columns end near where the shorter one ends: what the longer holds well below it stands
// beside nothing and reads after both (a page's one column going on below a grid that ends
// short of the edge, a main column going on below its sidebar).
void end_columns_together(ColumnSplit& split) {
  const auto bottom = [](const std::vector<const PageLine*>& side) {
    double b = -1e9;
    for (const PageLine* l : side) b = std::max(b, l->y_max);
    return b;
  };
  const double end = std::min(bottom(split.left), bottom(split.right)) + 2 * split.row;
  for (auto* side : {&split.left, &split.right}) {
    const auto past = std::stable_partition(side->begin(), side->end(), [&](const PageLine* l) { return l->y_min < end; });
    split.below.insert(split.below.end(), past, side->end());
    side->erase(past, side->end());
  }
  sort_reading(split.below, split.row);
}

// Of a shared edge, how far its lines' starts may stray.
constexpr double edge_play = 0.5;

// Two columns set closer than a gutter (LibreOffice prints a layout's frames a few points
// apart): one column's lines all begin at one left edge that many of them share, and no line of
// the other reaches it by more than a space between words would leave. A line the library ran
// across both (a long e-mail address up to the text beside it) is cut where its word begins at
// that edge. The split of `parted` (the page's lines so cut); none where no edge parts the page
// as a gutter would.
std::optional<ColumnSplit> split_at_shared_edge(std::span<const PageLine> lines, std::vector<PageLine>& parted) {
  if (lines.size() < 2 * min_side_lines) return std::nullopt;
  const double row = median_height(lines);
  // Wider than the spaces between words, which stay near a quarter of the type's height.
  const double gap = std::max(3.0, 0.3 * row);
  // The left edges that at least twice the least a column holds begin at, left to right.
  // Only in the middle of the text, where a gutter may stand.
  double x_min = 1e9, x_max = -1e9;
  std::vector<double> starts;
  for (const auto& l : lines) {
    starts.push_back(l.x_min);
    x_min = std::min(x_min, l.x_min), x_max = std::max(x_max, l.x_max);
  }
  std::sort(starts.begin(), starts.end());
  std::vector<double> edges;
  for (std::size_t i = 0; i < starts.size();) {
    std::size_t j = i;
    while (j < starts.size() && starts[j] - starts[i] <= 2 * edge_play) ++j;
    if (j - i >= 2 * min_side_lines && starts[i] > x_min + (x_max - x_min) * 0.15 &&
        starts[i] < x_min + (x_max - x_min) * 0.85)
      edges.push_back(starts[i]);
    i = j;
  }
  for (const double edge : edges) {
    parted.clear();
    bool cut_any = false;
    for (const auto& l : lines) {
      std::size_t cut = 0;
      if (l.x_min < edge - edge_play && l.x_max > edge)
        for (std::size_t k = 1; k < l.words.size() && cut == 0; ++k)
          if (std::abs(l.words[k].x_min - edge) <= edge_play && l.words[k - 1].x_max <= edge - gap &&
              wider_than_spaces(l, k))
            cut = k;
      if (cut == 0) {
        parted.push_back(l);
        continue;
      }
      auto [head, tail] = cut_line(l, cut);
      parted.push_back(std::move(head));
      parted.push_back(std::move(tail));
      cut_any = true;
    }
    // The band from a space's width short of the edge to the edge, its starts' play left out.
    const double band = gap - 2 * edge_play;
    auto split = split_columns(parted, band, edge - edge_play - band / 2);
    if (split && !split->labels && fill_rows_side_by_side(split->left, split->right)) {
      split->cut = cut_any;
      end_columns_together(*split);
      return split;
    }
  }
  return std::nullopt;
}

std::string read_split(ColumnSplit& split, std::span<const PageLine> lines, bool table_goes_on, bool* as_table) {
  std::string out;
  for (auto* part : {&split.above, &split.left, &split.right, &split.below})
    keep_side_by_side_blocks(*part, lines, split.row);
  append_lines(out, split.above, split.row);
  if (const auto cells = table_cells(split.left, split.right, split.row, table_goes_on); !cells.empty()) {
    if (as_table != nullptr) *as_table = true;
    for (const auto& cell : cells) append_lines(out, cell, split.row);
  } else {
    append_lines(out, split.left, split.row);
    append_lines(out, split.right, split.row);
  }
  append_lines(out, split.below, split.row);
  return out;
}

// The right side is no column but the right-aligned ends of the left side's lines: every line of
// it stands level with one of the left, flush with one right edge and ragged at its left (dates
// and places set against the margin, "Director of Digital Marketing \hfill Jan 2023 - Present").
// A column of its own is flush at its left.
bool right_side_ends_left_lines(const ColumnSplit& split) {
  if (split.right.size() < 2 || split.left.empty()) return false;
  double edge = -1e9, left_min = 1e9, left_max = -1e9;
  for (const PageLine* r : split.right) {
    edge = std::max(edge, r->x_max);
    left_min = std::min(left_min, r->x_min);
    left_max = std::max(left_max, r->x_min);
  }
  const double slack = 0.5 * split.row;
  if (left_max - left_min <= slack) return false;
  // What each piece ends is a heading's line, short of the middle of the text; a statement runs
  // past it (dates beside a role's first statement read as the library reads them).
  double text_left = 1e9;
  for (const PageLine* l : split.left) text_left = std::min(text_left, l->x_min);
  const double middle = (text_left + edge) / 2;
  return std::all_of(split.right.begin(), split.right.end(), [&](const PageLine* r) {
    return edge - r->x_max <= slack && std::any_of(split.left.begin(), split.left.end(), [&](const PageLine* l) {
             return level(*l, *r) && l->x_max <= middle;
           });
  });
}

}  // namespace

std::optional<std::string> read_page_columns(std::span<const PageLine> lines, bool table_goes_on, bool* as_table) {
  auto split = split_columns(lines);
  // A left column that labels the rows beside it is read row by row, not as a column.
  if (split && split->labels) return std::nullopt;
  // Dates and places set against the right margin of the lines they end are no column.
  if (split && right_side_ends_left_lines(*split)) split.reset();
  // Columns set closer than the band may part the page where no gutter is found, or further
  // than the gutter found where a line run across both cut its stretch short.
  std::vector<PageLine> parted;
  if (auto narrow = split_at_shared_edge(lines, parted);
      narrow && (!split || (narrow->cut && narrow->span > split->span + split->row)))
    return read_split(*narrow, parted, table_goes_on, as_table);
  if (split) return read_split(*split, lines, table_goes_on, as_table);
  return std::nullopt;
}

std::optional<std::string> read_labelled_rows(std::span<const PageLine> lines) {
  auto split = split_columns(lines);
  if (!split || !split->labels) return std::nullopt;
  // Above and below the labelled rows, a table's cells side by side read each whole.
  for (auto* part : {&split->above, &split->below}) keep_side_by_side_blocks(*part, lines, split->row);
  const auto& left = split->left;
  const auto& right = split->right;
  const double row = split->row;
  double column_right = -1e9;
  for (const PageLine* l : right) column_right = std::max(column_right, l->x_max);
  // Each label's place: before the right line it stands level with, or after that line and the
  // lines that go on with it where the line goes on from the line above (dates beside a wrapped
  // heading's last line); a label beside no line follows the label above it while it stands
  // beside that label's row, else comes before the next line below it.
  std::vector<std::vector<const PageLine*>> before(right.size() + 1), after(right.size());
  std::vector<const PageLine*>* last_place = nullptr;
  const PageLine* last_beside = nullptr;  // the line the label above stands level with
  for (const PageLine* label : left) {
    std::vector<const PageLine*>* place = nullptr;
    const PageLine* beside = nullptr;
    for (std::size_t r = 0; r < right.size() && place == nullptr; ++r) {
      if (!level(*label, *right[r])) continue;
      beside = right[r];
      if (!wrapped_from_above(right, r, column_right, row)) {
        place = &before[r];
        continue;
      }
      while (r + 1 < right.size() && wrapped_from_above(right, r + 1, column_right, row)) ++r;
      place = &after[r];
    }
    // The label above going on in its cell, beside its row ("Main activities and" over
    // "responsibilities").
    if (place == nullptr && last_beside != nullptr && label->y_min < last_beside->y_max) place = last_place;
    for (std::size_t r = 0; r < right.size() && place == nullptr; ++r)
      if (right[r]->y_min > label->y_min) place = &before[r];
    if (place == nullptr) place = &before[right.size()];
    place->push_back(label);
    last_place = place;
    last_beside = beside;
  }
  std::vector<const PageLine*> rows;
  for (std::size_t r = 0; r <= right.size(); ++r) {
    rows.insert(rows.end(), before[r].begin(), before[r].end());
    if (r == right.size()) break;
    rows.push_back(right[r]);
    rows.insert(rows.end(), after[r].begin(), after[r].end());
  }
  // Where the library already reads the rows so, its text (and its blank lines) stands.
  std::vector<const PageLine*> order = split->above;
  order.insert(order.end(), rows.begin(), rows.end());
  order.insert(order.end(), split->below.begin(), split->below.end());
  bool same = true;
  for (std::size_t i = 0; i < order.size() && same; ++i) same = order[i] == &lines[i];
  if (same) return std::nullopt;
  std::string out;
  for (const std::vector<const PageLine*>* part : {&split->above, &rows, &split->below})
    append_lines(out, *part, row);
  return out;
}

std::optional<std::string> separate_overrun_words(std::span<const PageLine> lines, std::string_view page_text) {
  std::string out(page_text);
  bool changed = false;
  for (const PageLine& l : lines) {
    for (std::size_t k = 0; k + 1 < l.words.size(); ++k) {
      const PageWord& a = l.words[k];
      const PageWord& b = l.words[k + 1];
      const double ha = a.y_max - a.y_min, hb = b.y_max - b.y_min;
      if (a.end != b.start || a.end - a.start < 3 || b.end - b.start < 3 || !(b.x_min < a.x_max) ||
          !(std::max(ha, hb) >= 1.3 * std::min(ha, hb)) || b.end > l.text.size())
        continue;
      const std::string left = l.text.substr(a.start, a.end - a.start);
      const std::string right = l.text.substr(b.start, b.end - b.start);
      const std::size_t at = out.find(left + right);
      if (at == std::string::npos) continue;
      out.insert(at + left.size(), "\n");
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

std::optional<std::string> read_glyph_stacks_apart(std::span<const PageLine> lines, std::string_view page_text) {
  const std::vector<std::vector<std::size_t>> stacks = glyph_stacks(lines);
  if (stacks.empty()) return std::nullopt;
  const double row = median_height(lines);
  // Each line's text as it will read, where it begins, and the stack it belongs to.
  std::vector<std::string> text(lines.size());
  std::vector<double> left(lines.size());
  std::vector<int> stack_of(lines.size(), -1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text[i] = lines[i].text;
    left[i] = lines[i].x_min;
  }
  std::vector<std::vector<std::pair<double, std::string>>> letters(stacks.size());  // by row
  for (std::size_t k = 0; k < stacks.size(); ++k) {
    double x_min = 1e9, x_max = -1e9, top = 1e9, bottom = -1e9;
    for (const std::size_t i : stacks[k]) {
      stack_of[i] = static_cast<int>(k);
      x_min = std::min(x_min, lines[i].x_min);
      x_max = std::max(x_max, lines[i].x_max);
      top = std::min(top, lines[i].y_min);
      bottom = std::max(bottom, lines[i].y_max);
      letters[k].emplace_back(lines[i].y_min, std::string(trim_ends(lines[i].text)));
    }
    // A glyph of the stack the library set at the head of a line beside it (":Work") is the
    // stack's, not the line's.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const PageLine& l = lines[i];
      if (stack_of[i] >= 0 || l.words.size() < 2) continue;
      const PageWord& w = l.words.front();
      if (w.end > l.text.size() || glyph_count(l.text.substr(w.start, w.end - w.start)) != 1 ||
          w.x_max > x_max + 0.25 * row || w.x_min < x_min - 0.25 * row || w.y_min < top - row || w.y_min > bottom + row)
        continue;
      letters[k].emplace_back(w.y_min, l.text.substr(w.start, w.end - w.start));
      text[i] = std::string(trim_ends(std::string_view(l.text).substr(w.end)));
      left[i] = l.words[1].x_min;
    }
    std::stable_sort(letters[k].begin(), letters[k].end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // The library's text with each stack read as one line where it begins, and a line it broke
  // in two ("Verity" beside "Mutual Insurance Company") joined again.
  const auto shown = shown_lines(lines, page_text);
  if (!shown) return std::nullopt;
  std::vector<std::string> rows;
  std::optional<std::size_t> last;  // the line read last, and its row, where no blank stood since
  std::size_t last_row = 0;
  std::vector<bool> stack_read(stacks.size(), false);
  for (const std::optional<std::size_t>& at : *shown) {
    if (!at) {
      rows.emplace_back();
      last.reset();
      continue;
    }
    const std::size_t i = *at;
    if (const int k = stack_of[i]; k >= 0) {
      if (stack_read[static_cast<std::size_t>(k)]) continue;
      stack_read[static_cast<std::size_t>(k)] = true;
      rows.emplace_back();
      for (const auto& [top, glyphs] : letters[static_cast<std::size_t>(k)]) rows.back() += glyphs;
      continue;
    }
    if (text[i].empty()) continue;
    if (last && level(lines[*last], lines[i]) && left[i] > lines[*last].x_max - 0.1 * row &&
        left[i] - lines[*last].x_max <= 0.6 * row) {
      rows[last_row] += ' ' + text[i];
    } else {
      rows.push_back(text[i]);
      last_row = rows.size() - 1;
    }
    last = i;
  }
  std::string out;
  for (const std::string& r : rows) out += r + '\n';
  return out;
}

std::optional<std::string> close_spread_lines(std::span<const PageLine> lines, std::string_view page_text) {
  const std::optional<double> rise = spread_rise(lines);
  if (!rise) return std::nullopt;
  const std::vector<std::optional<double>> rises = block_rises(lines);
  const auto shown = shown_lines(lines, page_text);
  if (!shown) return std::nullopt;
  std::string out;
  bool blank = false;
  for (const std::optional<std::size_t>& at : *shown) {
    if (!at) {
      blank = true;
      continue;
    }
    // A gap well beyond the page's spread still parts what it parts.
    const std::size_t i = *at;
    if (blank && i > 0 && !(rises[i - 1] && *rises[i - 1] <= spread_gap_share * *rise)) out += '\n';
    blank = false;
    out += trim_ends(lines[i].text);
    out += '\n';
  }
  return out;
}

std::optional<std::string> join_split_words(std::span<PageLine> lines, std::string_view page_text) {
  std::string out;
  std::size_t copied = 0;  // of `page_text`, the bytes already in `out`
  bool changed = false;
  for (PageLine& l : lines) {
    bool split = false;
    for (std::size_t k = 0; k + 1 < l.words.size() && !split; ++k)
      split = split_within_word(l.words[k], l.words[k + 1]);
    bool ordered = l.words.back().end <= l.text.size();
    for (std::size_t k = 0; k + 1 < l.words.size() && ordered; ++k) ordered = l.words[k].end <= l.words[k + 1].start;
    if (!split || !ordered) continue;
    std::string text;
    std::vector<PageWord> words = l.words;
    for (std::size_t k = 0; k < words.size(); ++k) {
      if (k > 0 && !split_within_word(l.words[k - 1], l.words[k]))
        text += l.text.substr(l.words[k - 1].end, l.words[k].start - l.words[k - 1].end);
      words[k].start = text.size();
      text += l.text.substr(l.words[k].start, l.words[k].end - l.words[k].start);
      words[k].end = text.size();
    }
    text += l.text.substr(l.words.back().end);
    // The page's text holds the line as the library wrote it; a line it wrote otherwise (a word
    // broken at the line's end joined) keeps its pieces there.
    const std::size_t at = find_whole_line(page_text, l.text, copied);
    if (at != std::string_view::npos) {
      out.append(page_text.substr(copied, at - copied));
      out += text;
      copied = at + l.text.size();
    }
    l.text = std::move(text);
    l.words = std::move(words);
    changed = true;
  }
  if (!changed) return std::nullopt;
  out.append(page_text.substr(copied));
  return out;
}

std::optional<std::string> join_level_pieces(std::span<const PageLine> lines, std::string_view page_text) {
  std::string out;
  std::size_t copied = 0;  // of `page_text`, the bytes already in `out`
  bool changed = false;
  std::size_t from = 0;  // where the next line may stand in `page_text`
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const PageLine& a = lines[i];
    const PageLine& b = lines[i + 1];
    const double gap = b.x_min - a.x_max;
    const double tall = std::max(height(a), height(b));
    const double small = std::min(height(a), height(b));
    // The same baseline, the second going on right where the first ends (a list marker a space
    // before its line stays on its own, as the reader takes a marked line for a statement).
    if (!b.block_start || a.words.empty() || b.words.empty() || std::abs(a.y_max - b.y_max) > 0.25 * tall ||
        !level(a, b) || gap < -0.1 * small || gap >= max_inner_gap * small)
      continue;
    const std::size_t at = find_whole_line(page_text, a.text, from);
    if (at == std::string_view::npos) continue;
    // Only blank lines between them.
    std::size_t next = at + a.text.size();
    while (next < page_text.size() && page_text[next] == '\n') ++next;
    if (find_whole_line(page_text, b.text, next) != next) continue;
    out.append(page_text.substr(copied, at + a.text.size() - copied));
    copied = next;
    from = next;
    changed = true;
  }
  if (!changed) return std::nullopt;
  out.append(page_text.substr(copied));
  return out;
}

void split_block_columns(std::vector<PageLine>& lines) {
  std::vector<PageLine> out;
  out.reserve(lines.size());
  for (std::size_t from = 0; from < lines.size();) {
    std::size_t to = from + 1;
    while (to < lines.size() && !lines[to].block_start) ++to;
    const std::span<PageLine> block(lines.data() + from, to - from);
    from = to;
    // The edge: a left edge that two lines of the block share right of the block's own, where
    // every other line ends before it or has a word beginning there after a space or more.
    double left = 1e9;
    for (const PageLine& l : block) left = std::min(left, l.x_min);
    std::optional<double> edge;
    for (const PageLine& a : block) {
      if (block.size() < 3 || edge || a.x_min < left + 4 * min_gutter) continue;
      const auto starts = std::count_if(block.begin(), block.end(),
                                        [&](const PageLine& l) { return std::abs(l.x_min - a.x_min) <= 1; });
      if (starts < 2) continue;
      bool splits = true, spans = false, before = false;
      for (const PageLine& l : block) {
        if (std::abs(l.x_min - a.x_min) <= 1) continue;
        if (l.x_max < a.x_min - 2) {
          before = true;
          continue;
        }
        bool at_edge = false;
        for (std::size_t k = 1; k < l.words.size() && !at_edge; ++k)
          at_edge = std::abs(l.words[k].x_min - a.x_min) <= 1 &&
                    l.words[k].x_min - l.words[k - 1].x_max >= 0.25 * height(l);
        spans = spans || at_edge;
        splits = splits && at_edge;
      }
      if (splits && spans && before) edge = a.x_min;
    }
    if (!edge) {
      out.insert(out.end(), block.begin(), block.end());
      continue;
    }
    std::vector<PageLine> right;
    const std::size_t first_left = out.size();
    for (const PageLine& l : block) {
      if (std::abs(l.x_min - *edge) <= 1) {
        right.push_back(l);
        continue;
      }
      if (l.words.empty()) {
        out.push_back(l);
        continue;
      }
      const auto at = std::find_if(l.words.begin() + 1, l.words.end(),
                                   [&](const PageWord& w) { return std::abs(w.x_min - *edge) <= 1; });
      if (at == l.words.end() || l.words.back().end > l.text.size()) {
        out.push_back(l);
        continue;
      }
      // The line's two pieces, each with its own box and words.
      const auto piece = [&](auto first, auto last) {
        PageLine p{1e9, 1e9, -1e9, -1e9, {}, false, l.quarter_turns, {}};
        const std::size_t start = first->start;
        p.text = l.text.substr(start, (last - 1)->end - start);
        for (auto w = first; w != last; ++w) {
          p.words.push_back({w->x_min, w->x_max, w->start - start, w->end - start, w->y_min, w->y_max});
          p.x_min = std::min(p.x_min, w->x_min), p.x_max = std::max(p.x_max, w->x_max);
          p.y_min = std::min(p.y_min, w->y_min), p.y_max = std::max(p.y_max, w->y_max);
        }
        return p;
      };
      out.push_back(piece(l.words.begin(), at));
      right.push_back(piece(at, l.words.end()));
    }
    for (std::size_t k = first_left; k < out.size(); ++k) out[k].block_start = k == first_left;
    for (std::size_t k = 0; k < right.size(); ++k) right[k].block_start = k == 0;
    out.insert(out.end(), right.begin(), right.end());
  }
  lines = std::move(out);
}

namespace {

// The most words the rest of a wrapped name holds ("Brendan's Regional Medical Center").
constexpr std::size_t max_wrapped_rest_words = 4;

// `b` in the type `a` ends in (a title's "at" may be set lighter than the name after it).
bool same_type(const PageLine& a, const PageLine& b) {
  if (a.words.empty() || b.words.empty()) return false;
  const PageWord& t = a.words.back();
  return std::all_of(b.words.begin(), b.words.end(), [&](const PageWord& w) {
    return w.bold == t.bold && w.italic == t.italic && std::abs(w.size - t.size) <= 0.05 * std::max(w.size, t.size);
  });
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// `b` stands right under `a`, from the same left edge, in the same type.
bool continues(const PageLine& a, const PageLine& b, double row) {
  return std::abs(a.x_min - b.x_min) <= 0.25 * height(a) && b.y_min >= a.y_max - 0.25 * height(a) &&
         b.y_min - a.y_max <= 0.6 * row && same_type(a, b);
}

// Line `i` is a name whose rest its column pushed onto line `i + 1`.
bool wraps_name(std::span<const PageLine> lines, std::size_t i, double row) {
  const PageLine& a = lines[i];
  const PageLine& b = lines[i + 1];
  if (a.words.size() < 2 || b.words.empty() || b.words.size() > max_wrapped_rest_words || !continues(a, b, row))
    return false;
  const std::string_view rest = trim_ends(b.text);
  const std::string_view head = trim_ends(a.text);
  if (rest.empty() || head.empty() || !is_upper(rest.front()) || is_lower(head.front()) || holds_digit(rest) ||
      holds_digit(head) || rest.find(',') != std::string_view::npos)
    return false;
  // One of a list: a line of its kind (no date) just above or below the two.
  const auto listed = [&](const PageLine& upper, const PageLine& lower, const PageLine& other) {
    return continues(upper, lower, row) && !holds_digit(other.text);
  };
  if ((i > 0 && listed(lines[i - 1], a, lines[i - 1])) || (i + 2 < lines.size() && listed(b, lines[i + 2], lines[i + 2])))
    return false;
  // The column's right edge: beside another column, as the page's other lines from the same
  // left edge show it; alone across the page, the page's text's own.
  const bool beside = std::any_of(lines.begin(), lines.end(), [&](const PageLine& l) {
    return l.x_min > a.x_max && l.y_min < b.y_max + row && l.y_max > a.y_min - row;
  });
  std::optional<double> right;
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (!beside || (k != i && std::abs(lines[k].x_min - a.x_min) <= 1.0))
      right = std::max(right.value_or(-1e9), lines[k].x_max);
  if (!right || a.x_max - a.x_min < 0.75 * (*right - a.x_min)) return false;
  const PageWord& first = b.words.front();
  return a.x_max + 0.25 * height(a) + (first.x_max - first.x_min) > *right;
}

}  // namespace

std::optional<std::string> join_wrapped_names(std::vector<PageLine>& lines, std::string_view page_text) {
  if (lines.size() < 2) return std::nullopt;
  const double row = median_height(lines);
  // Which lines the next one goes on from, all judged on the page as the library read it.
  std::vector<bool> wraps(lines.size(), false);
  bool any = false;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if ((i == 0 || !wraps[i - 1]) && wraps_name(lines, i, row)) wraps[i] = any = true;
  if (!any) return std::nullopt;
  std::string out;
  std::size_t copied = 0;  // of `page_text`, the bytes already in `out`
  std::size_t from = 0;    // where the next line may stand in `page_text`
  std::vector<PageLine> kept;
  kept.reserve(lines.size());
  bool changed = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    PageLine& a = lines[i];
    // Only where the page's text has the two as lines one after the other.
    const std::size_t at = wraps[i] ? find_whole_line(page_text, a.text, from) : std::string_view::npos;
    if (at == std::string_view::npos ||
        find_whole_line(page_text, lines[i + 1].text, at + a.text.size() + 1) != at + a.text.size() + 1) {
      kept.push_back(std::move(a));
      continue;
    }
    const PageLine& b = lines[i + 1];
    out.append(page_text.substr(copied, at - copied));
    out += a.text + ' ' + b.text;
    copied = from = at + a.text.size() + 1 + b.text.size();
    const std::size_t shift = a.text.size() + 1;
    a.text += ' ' + b.text;
    for (PageWord w : b.words) {
      w.start += shift, w.end += shift;
      a.words.push_back(w);
    }
    a.x_max = std::max(a.x_max, b.x_max), a.y_max = std::max(a.y_max, b.y_max);
    kept.push_back(std::move(a));
    ++i;
    changed = true;
  }
  lines = std::move(kept);
  if (!changed) return std::nullopt;
  out.append(page_text.substr(copied));
  return out;
}

namespace {

// A line of one glyph that is neither a letter, a digit nor a dash ("•", "|"): a dash may be a
// date's.
bool is_lone_mark(const PageLine& l) {
  const std::string_view text = trim_ends(l.text);
  return glyph_count(text) == 1 && !holds_letter(text) && !holds_digit(text) && text != "-" && text != "\u2013" &&
         text != "\u2014" && l.x_max - l.x_min <= 1.5 * height(l);
}

// Where `text`'s whole line `line` stands from `from` on, and the next line that holds text after it.
std::optional<std::pair<std::size_t, std::size_t>> whole_line_and_next(std::string_view text, std::string_view line,
                                                                       std::size_t from) {
  const std::size_t at = find_whole_line(text, line, from);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t next = at + line.size();
  while (next < text.size() && (text[next] == '\n' || text[next] == ' ')) ++next;
  return std::pair{at, next};
}

}  // namespace

std::optional<std::string> drop_row_marks(std::span<PageLine> lines, std::string_view page_text) {
  if (lines.size() < 3) return std::nullopt;
  const double row = median_height(lines);
  const double gap = column_gap(row);
  std::string out(page_text);
  bool changed = false;
  // A mark the library read at the head of the heading's line: where every line with that mark
  // at its edge stands in a labelled row, and the page's statements set the same glyph at another
  // edge, it is the rows', not a statement's.
  const auto head_mark = [](const PageLine& l) -> std::optional<std::string_view> {
    if (l.words.size() < 2 || l.words.back().end > l.text.size()) return std::nullopt;
    const PageWord& first = l.words.front();
    const std::string_view glyph = std::string_view(l.text).substr(first.start, first.end - first.start);
    const PageLine alone{first.x_min, first.y_min, first.x_max, first.y_max, std::string(glyph), false, 0, {}};
    if (!is_lone_mark(alone) || !holds_letter(std::string_view(l.text).substr(l.words[1].start, 1)))
      return std::nullopt;
    return glyph;
  };
  const auto labelled = [&](const PageLine& l) {
    return std::any_of(lines.begin(), lines.end(), [&](const PageLine& o) {
      return &o != &l && level(o, l) && o.x_max <= l.words.front().x_min - gap;
    });
  };
  std::vector<std::size_t> heads;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto glyph = head_mark(lines[i]);
    if (!glyph || !labelled(lines[i])) continue;
    bool elsewhere = false, unlabelled = false;
    for (const PageLine& o : lines) {
      const auto other = head_mark(o);
      if (&o == &lines[i] || !other || *other != *glyph) continue;
      if (std::abs(o.words.front().x_min - lines[i].words.front().x_min) > 0.5 * row) elsewhere = true;
      else if (!labelled(o)) unlabelled = true;
    }
    if (elsewhere && !unlabelled) heads.push_back(i);
  }
  for (const std::size_t i : heads) {
    PageLine& l = lines[i];
    const std::size_t at = find_whole_line(out, l.text, 0);
    if (at == std::string_view::npos) continue;
    const std::size_t cut = l.words[1].start;
    out.erase(at, cut);
    l.text.erase(0, cut);
    l.words.erase(l.words.begin());
    for (PageWord& w : l.words) w.start -= cut, w.end -= cut;
    l.x_min = l.words.front().x_min;
    changed = true;
  }
  for (const PageLine& mark : lines) {
    if (!is_lone_mark(mark)) continue;
    const PageLine* label = nullptr;
    const PageLine* text = nullptr;
    for (const PageLine& l : lines) {
      if (&l == &mark || !level(l, mark)) continue;
      if (l.x_max <= mark.x_min - gap && (!label || l.x_max > label->x_max)) label = &l;
      const std::string_view t = trim_ends(l.text);
      if (l.x_min >= mark.x_max - 0.1 * row && l.x_min - mark.x_max <= 0.6 * height(mark) && !t.empty() &&
          holds_letter(t.substr(0, 1)))
        text = &l;
    }
    if (!label || !text) continue;
    // The mark's own line, right after the label's.
    const auto found = whole_line_and_next(out, trim_ends(label->text), 0);
    if (!found) continue;
    const std::string_view shown = trim_ends(mark.text);
    if (out.compare(found->second, shown.size(), shown) != 0 ||
        (found->second + shown.size() < out.size() && out[found->second + shown.size()] != '\n'))
      continue;
    out.erase(found->second, std::min(shown.size() + 1, out.size() - found->second));
    changed = true;
  }
  if (!changed) return std::nullopt;
  return out;
}

std::optional<std::string> read_titles_out_of_date_column(std::span<const PageLine> lines, std::string_view page_text) {
  if (lines.size() < 4) return std::nullopt;
  const double row = median_height(lines);
  std::string out(page_text);
  bool changed = false;
  for (const PageLine& title : lines) {
    const std::string_view t = trim_ends(title.text);
    // A title: a word or three, no date, set apart from the dates of its column (all of the
    // column's other lines, but for other such titles) by a larger or bolder type.
    if (t.empty() || holds_digit(t) || title.words.empty() || title.words.size() > 3) continue;
    const PageWord& type = title.words.front();
    const auto set_apart = [&](const PageLine& l) {
      return std::all_of(l.words.begin(), l.words.end(), [&](const PageWord& w) {
        return type.size >= 1.15 * w.size || (type.bold && !w.bold);
      });
    };
    const auto another_title = [&](const PageLine& l) {
      return l.words.size() <= 3 && std::all_of(l.words.begin(), l.words.end(), [&](const PageWord& w) {
               return w.bold == type.bold && std::abs(w.size - type.size) <= 0.05 * type.size;
             });
    };
    std::size_t dates = 0;
    bool other = false;
    for (const PageLine& l : lines) {
      // In the column: most of the narrower of the two across the same stretch (a long line
      // beside the column may reach into it).
      const double across = std::min(l.x_max, title.x_max) - std::max(l.x_min, title.x_min);
      if (&l == &title || across <= 0.5 * std::min(l.x_max - l.x_min, title.x_max - title.x_min)) continue;
      if (holds_digit(l.text) && set_apart(l)) ++dates;
      else if (holds_digit(l.text) || !another_title(l)) other = true;
    }
    if (other || dates < 2) continue;
    // Level with a row of the text to its left; that text's left edge.
    double edge = 1e9;
    bool beside = false;
    for (const PageLine& l : lines) {
      if (l.x_max >= title.x_min) continue;
      edge = std::min(edge, l.x_min);
      beside = beside || level(l, title);
    }
    if (!beside) continue;
    // The next row from that edge below the title's top.
    const PageLine* next = nullptr;
    for (const PageLine& l : lines)
      if (l.x_max < title.x_min && std::abs(l.x_min - edge) <= 1.0 && l.y_min > title.y_min + 0.5 * row &&
          (!next || l.y_min < next->y_min))
        next = &l;
    if (!next) continue;
    const std::size_t at = find_whole_line(out, t, 0);
    if (at == std::string_view::npos) continue;
    std::string rest = out.substr(at + t.size() + (at + t.size() < out.size() ? 1 : 0));
    const std::string head = out.substr(0, at);
    const std::size_t target = find_whole_line(rest, trim_ends(next->text), 0);
    if (target == std::string_view::npos || target == 0) continue;
    rest.insert(target, std::string(t) + "\n");
    out = head + rest;
    changed = true;
    // The dates the library read in one block with the title, before the row they stand level
    // with, follow that row's line as the column's other dates do.
    const std::size_t self = static_cast<std::size_t>(&title - lines.data());
    std::size_t first = self, last = self + 1;
    while (first > 0 && !lines[first].block_start) --first;
    while (last < lines.size() && !lines[last].block_start) ++last;
    for (std::size_t k = first; k < last; ++k) {
      const PageLine& date = lines[k];
      if (k == self || !holds_digit(date.text)) continue;
      for (const PageLine& l : lines) {
        if (l.x_max >= title.x_min || !level(l, date)) continue;
        const std::string_view shown = trim_ends(date.text), row_text = trim_ends(l.text);
        const std::size_t date_at = find_whole_line(out, shown, 0);
        const std::size_t row_at = find_whole_line(out, row_text, 0);
        if (date_at == std::string_view::npos || row_at == std::string_view::npos || row_at < date_at) break;
        out.insert(row_at + row_text.size(), "\n" + std::string(shown));
        out.erase(date_at, shown.size() + 1);
        // The date's next piece, right under it in its column, goes on with it across the
        // library's block gap ("2012 –" above "2014").
        const std::size_t end = row_at + row_text.size();
        std::size_t after = end;
        while (after < out.size() && out[after] == '\n') ++after;
        const bool piece = std::any_of(lines.begin(), lines.end(), [&](const PageLine& c) {
          return &c != &date && c.x_min < title.x_max && c.x_max > title.x_min && c.y_min >= date.y_max - 0.25 * row &&
                 c.y_min - date.y_max <= 0.6 * row && find_whole_line(out, trim_ends(c.text), after) == after;
        });
        if (piece && after > end + 1) out.erase(end + 1, after - end - 1);
        break;
      }
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace tw::services::import
