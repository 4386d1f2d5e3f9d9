#include "services/import/page_reading.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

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

// The longest stretch through which the band [x - min_gutter/2, x + min_gutter/2] crosses no
// line, with lines on both sides of it.
std::optional<Columns> columns_at(std::span<const PageLine> lines, double x) {
  const double left_edge = x - min_gutter / 2;
  const double right_edge = x + min_gutter / 2;
  std::vector<std::pair<double, double>> crossing;
  for (const auto& l : lines)
    if (l.x_min < right_edge && l.x_max > left_edge) crossing.emplace_back(l.y_min, l.y_max);
  std::sort(crossing.begin(), crossing.end());
  // The free stretches between crossing lines, page top and bottom included.
  std::vector<std::pair<double, double>> free;
  double from = -1e9;
  for (const auto& [y0, y1] : crossing) {
    if (y0 > from) free.emplace_back(from, y0);
    from = std::max(from, y1);
  }
  free.emplace_back(from, 1e9);

  std::optional<Columns> best;
  for (const auto& [y0, y1] : free) {
    std::size_t left = 0, right = 0;
    double top = 1e9, bottom = -1e9;
    for (const auto& l : lines) {
      if (l.y_min < y0 || l.y_max > y1) continue;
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

// A left column whose every group beside the right column begins level with a group of it
// labels those rows (dates and places beside each role): the page reads row by row. Groups
// below the right column's end (the sections after the last role, short enough to fit the
// narrow column) stand beside nothing and label nothing.
bool labels_rows(const std::vector<const PageLine*>& left, const std::vector<const PageLine*>& right, double row) {
  if (right.empty()) return false;
  double right_top = 1e9, right_bottom = -1e9;
  for (const PageLine* l : right) {
    right_top = std::min(right_top, l->y_min);
    right_bottom = std::max(right_bottom, l->y_max);
  }
  const std::vector<double> right_tops = group_tops(right, row);
  std::size_t beside = 0, level = 0;
  for (const double top : group_tops(left, row)) {
    if (top < right_top - row || top > right_bottom) continue;
    ++beside;
    if (std::any_of(right_tops.begin(), right_tops.end(), [&](double r) { return std::abs(r - top) <= row * 0.6; }))
      ++level;
  }
  return beside >= 2 && level * 4 >= beside * 3;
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

bool level(const PageLine& a, const PageLine& b) {
  const double overlap = std::min(a.y_max, b.y_max) - std::max(a.y_min, b.y_min);
  return overlap >= 0.5 * std::min(height(a), height(b));
}

// The turn most of the page's text has, by its length.
int page_turn(std::span<const PageLine> lines) {
  std::size_t weight[4] = {0, 0, 0, 0};
  for (const PageLine& l : lines) weight[l.quarter_turns & 3] += l.text.size();
  return static_cast<int>(std::max_element(std::begin(weight), std::end(weight)) - std::begin(weight));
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

std::optional<std::string> read_level_lines_together(std::span<const PageLine> lines, std::string_view page_text) {
  // Where each line goes: after the line it stands beside, and after whatever already moved there.
  std::vector<std::size_t> order;
  std::vector<bool> moved_line(lines.size(), false);
  bool moved = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const PageLine& l = lines[i];
    const bool late = std::any_of(order.begin(), order.end(), [&](std::size_t j) { return lines[j].y_min > l.y_max; });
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
  std::vector<std::optional<std::size_t>> line_of(text_lines.size());
  std::vector<std::size_t> text_line_of(lines.size());
  std::size_t next = 0;
  for (std::size_t t = 0; t < text_lines.size(); ++t) {
    if (trim_ends(text_lines[t]).empty()) continue;
    if (next >= lines.size() || trim_ends(text_lines[t]) != trim_ends(lines[next].text)) return std::nullopt;
    line_of[t] = next;
    text_line_of[next++] = t;
  }
  if (next != lines.size()) return std::nullopt;
  std::vector<std::vector<std::size_t>> followers(lines.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (!moved_line[order[k]]) continue;
    std::size_t anchor = k;
    while (anchor > 0 && moved_line[order[anchor]]) --anchor;
    followers[order[anchor]].push_back(order[k]);
  }
  std::string out;
  for (std::size_t t = 0; t < text_lines.size(); ++t) {
    if (line_of[t] && moved_line[*line_of[t]]) continue;
    out += text_lines[t];
    out += '\n';
    if (line_of[t])
      for (const std::size_t f : followers[*line_of[t]]) {
        out += text_lines[text_line_of[f]];
        out += '\n';
      }
  }
  return out;
}

std::optional<std::string> read_page_columns(std::span<const PageLine> lines) {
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

  // Every gutter position across the middle of the text, the one that runs furthest kept; of
  // equal ones, the middle.
  std::optional<Columns> best;
  double first_best = 0;
  for (double x = x_min + (x_max - x_min) * 0.15; x <= x_min + (x_max - x_min) * 0.85; x += 1.0) {
    auto found = columns_at(lines, x);
    if (!found) continue;
    if (!best || found->span > best->span + 0.5) {
      best = found;
      first_best = x;
    } else if (std::abs(found->span - best->span) <= 0.5 && found->top == best->top) {
      best->gutter = (first_best + x) / 2;
    }
  }
  if (!best || best->span < text_height * min_gutter_share) return std::nullopt;

  const double row = median_height(lines);
  std::vector<const PageLine*> above, left, right, below;
  for (const auto& l : lines) {
    const bool inside = l.y_min >= best->top && l.y_max <= best->bottom;
    if (inside && l.x_max <= best->gutter) left.push_back(&l);
    else if (inside && l.x_min >= best->gutter) right.push_back(&l);
    else if (l.y_min < best->top || (!inside && l.y_max <= best->top)) above.push_back(&l);
    else below.push_back(&l);
  }
  for (auto* part : {&above, &left, &right, &below}) sort_reading(*part, row);
  if (labels_rows(left, right, row)) return std::nullopt;

  std::string out;
  for (const auto* part : {&above, &left, &right, &below}) append_lines(out, *part, row);
  return out;
}

}  // namespace tw::services::import
