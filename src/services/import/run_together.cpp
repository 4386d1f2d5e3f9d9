#include "services/import/run_together.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/unicode_text.hpp"

namespace tw::services::import {

namespace {

bool is_digit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)) != 0; }
bool is_letter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)) != 0; }
bool is_upper(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)) != 0; }
bool is_lower(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)) != 0; }

// The code point that ends at byte `end` of `text` (UTF-8), and where it begins.
char32_t code_point_before(std::string_view text, std::size_t end, std::size_t& begin) {
  begin = end;
  while (begin > 0) {
    --begin;
    if ((static_cast<unsigned char>(text[begin]) & 0xC0) != 0x80) break;
  }
  std::size_t i = begin;
  return next_code_point(text, i);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// What the type's change at byte `at` of `text` parts: nothing, a word from a word (' ') or a
// line from a line ('\n', for the head of the line in a face of its own).
char parting_at(std::string_view text, std::size_t at, bool head) {
  if (at == 0 || at >= text.size() || is_space(text[at - 1]) || is_space(text[at])) return 0;
  std::size_t begin = 0;
  const char32_t before = code_point_before(text, at, begin);
  std::size_t i = at;
  const char32_t after = next_code_point(text, i);
  const char32_t next = i < text.size() ? next_code_point(text, i) : U' ';
  if (!may_be_two_words(before, after)) return 0;
  if (is_upper(before) && is_upper(after)) {
    // A title in capitals before a capitalised word: the run before holds no small letter and
    // at least two capitals, the word after goes on in small letters.
    if (!is_lower(next)) return 0;
    std::size_t capitals = 0;
    for (std::size_t k = at; k > 0;) {
      std::size_t from = 0;
      const char32_t c = code_point_before(text, k, from);
      if (c < 0x80 && is_space(static_cast<char>(c))) break;
      if (is_lower(c)) return 0;
      if (is_upper(c)) ++capitals;
      k = from;
    }
    if (capitals < 2) return 0;
  }
  // The head of the line set apart from what follows it in a face of its own.
  if (head && !is_digit(before) && (is_upper(after) || is_digit(after))) return '\n';
  return ' ';
}

// The word of `text` around byte `at`: from the space before it to the space after it.
std::pair<std::size_t, std::size_t> word_around(std::string_view text, std::size_t at) {
  std::size_t from = at, to = at;
  while (from > 0 && !is_space(text[from - 1])) --from;
  while (to < text.size() && !is_space(text[to])) ++to;
  return {from, to};
}

// Where `word` stands in `text` as a whole word (white space or the text's ends around it).
std::size_t find_whole_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || is_space(text[at - 1])) && (end == text.size() || is_space(text[end]))) return at;
  }
  return std::string_view::npos;
}

bool same_type(const PageWord& a, const PageWord& b) {
  return a.bold == b.bold && a.italic == b.italic && std::max(a.size, b.size) <= 1.05 * std::min(a.size, b.size);
}

bool is_list_mark(char32_t c) {
  const auto category = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
  // Punctuation, symbols and the private-use glyphs of symbol fonts; never a letter or digit.
  return category == U_OTHER_SYMBOL || category == U_MATH_SYMBOL || category == U_DASH_PUNCTUATION ||
         category == U_OTHER_PUNCTUATION || category == U_PRIVATE_USE_CHAR;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A year of a working life: four digits beginning 19 or 20.
bool is_year_at(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return false;
  for (std::size_t k = 0; k < 4; ++k)
    if (!is_ascii_digit(text[at + k])) return false;
  return (text[at] == '1' && text[at + 1] == '9') || (text[at] == '2' && text[at + 1] == '0');
}

// Whether a date range goes on at `at`, right after a year: spaces, a dash, spaces, then a year,
// a month's name or a word for now.
bool range_goes_on(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && text[i] == ' ') ++i;
  bool dash = false;
  for (const std::string_view d : {"-", "‐", "‑", "‒", "–", "—", "−"})
    if (text.substr(i).starts_with(d)) {
      i += d.size();
      dash = true;
      break;
    }
  if (!dash) return false;
  while (i < text.size() && text[i] == ' ') ++i;
  if (is_year_at(text, i)) return i + 4 == text.size() || !is_ascii_digit(text[i + 4]);
  std::size_t end = i;
  while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z'))) ++end;
  const std::string word = ascii_lower(text.substr(i, end - i));
  if (word.size() < 3) return false;
  for (const std::string_view w : {"present", "now", "current", "today", "date"})
    if (word == w) return true;
  for (const std::string_view month : {"january", "february", "march", "april", "may", "june", "july", "august",
                                       "september", "october", "november", "december"})
    if (month.starts_with(word)) return true;
  return false;
}

// Where the run of `l`'s last words on a baseline of their own begins (their bottoms level with
// each other, off the line's first word's by over a third of its height, in its size); 0 where
// the line ends in none.
std::size_t run_on_another_baseline(const PageLine& l) {
  if (l.words.size() < 2) return 0;
  const PageWord& first = l.words.front();
  const double height = first.y_max - first.y_min;
  if (!(height > 0)) return 0;
  const auto off = [&](const PageWord& w) { return std::abs(w.y_max - first.y_max) > height / 3; };
  const auto same_size = [&](const PageWord& w) {
    const double h = w.y_max - w.y_min;
    return h > 0.85 * height && h < 1.15 * height;
  };
  std::size_t from = l.words.size();
  while (from > 1 && off(l.words[from - 1]) && same_size(l.words[from - 1]) &&
         std::abs(l.words[from - 1].y_max - l.words.back().y_max) < height / 6)
    --from;
  if (from == l.words.size()) return 0;
  // The words before it all stand on the first word's baseline.
  for (std::size_t k = 0; k < from; ++k)
    if (off(l.words[k])) return 0;
  return from;
}

}  // namespace

bool may_end_on_another_baseline(std::span<const PageLine> lines) {
  return std::any_of(lines.begin(), lines.end(), [](const PageLine& l) { return run_on_another_baseline(l) > 0; });
}

std::optional<std::string> part_runs_on_another_baseline(std::span<const PageLine> lines, std::string_view page_text) {
  std::string out(page_text);
  bool changed = false;
  for (const PageLine& l : lines) {
    const std::size_t from = run_on_another_baseline(l);
    if (from == 0 || l.words.back().end > l.text.size() || l.words[from].start > l.text.size()) continue;
    // The line as the page's text holds it, whole on a line of its own.
    std::size_t at = std::string::npos;
    for (std::size_t i = out.find(l.text); i != std::string::npos; i = out.find(l.text, i + 1)) {
      const std::size_t end = i + l.text.size();
      if ((i == 0 || out[i - 1] == '\n') && (end == out.size() || out[end] == '\n')) {
        at = i;
        break;
      }
    }
    if (at == std::string::npos) continue;
    const std::string head(trim_white_space(std::string_view(l.text).substr(0, l.words[from].start)));
    const std::string run(trim_white_space(std::string_view(l.text).substr(l.words[from].start)));
    const bool higher = l.words.back().y_max < l.words.front().y_max;
    out.replace(at, l.text.size(), higher ? run + "\n" + head : head + "\n" + run);
    changed = true;
  }
  if (!changed) return std::nullopt;
  return out;
}

std::string part_date_ranges_run_on(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = 1; at + 4 <= text.size(); ++at) {
    if (!is_year_at(text, at) || is_ascii_digit(text[at - 1]) || (at + 4 < text.size() && is_ascii_digit(text[at + 4])))
      continue;
    std::size_t begin = 0;
    // The start may carry its month in digits ("2016-08 - 2019-02", "2022-05 – now").
    std::size_t after = at + 4;
    if (after + 3 <= text.size() && text[after] == '-' && is_ascii_digit(text[after + 1]) &&
        is_ascii_digit(text[after + 2]) && (after + 3 == text.size() || !is_ascii_digit(text[after + 3])))
      after += 3;
    if (!is_letter(code_point_before(text, at, begin)) || !range_goes_on(text, after)) continue;
    // An address or a link keeps its characters.
    const auto [from, to] = word_around(text, at);
    const std::string_view word = text.substr(from, to - from);
    if (word.find('@') != std::string_view::npos || word.find('/') != std::string_view::npos) continue;
    out.append(text.substr(copied, at - copied));
    out += ' ';
    copied = at;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

bool may_be_two_words(char32_t before, char32_t after) {
  // A word that ends in a stop or a closing mark ("S.A.", "(Part-time)") before a word or a number.
  const bool closed = before == U'.' || before == U',' || before == U';' || before == U':' || before == U')';
  if (closed && (is_letter(after) || is_digit(after))) return true;
  if ((is_letter(before) && is_digit(after)) || (is_digit(before) && is_letter(after))) return true;
  return is_letter(before) && is_upper(after) && !is_digit(before);
}

std::optional<std::string> part_runs_set_together(std::span<PageLine> lines, std::string_view page_text) {
  std::string out(page_text);
  bool changed = false;
  for (PageLine& l : lines) {
    // The places where the type changes with no space: between two words that touch, or
    // inside a word.
    std::vector<std::size_t> changes;
    for (std::size_t k = 0; k < l.words.size(); ++k) {
      const PageWord& w = l.words[k];
      if (w.end > l.text.size() || w.start >= w.end) continue;
      if (k > 0 && l.words[k - 1].end == w.start && !same_type(l.words[k - 1], w)) changes.push_back(w.start);
      if (w.face_change > 0 && w.start + w.face_change < w.end) changes.push_back(w.start + w.face_change);
    }
    // Where the line's head ends: its words up to there are in one type, the first's.
    std::size_t head_end = 0;
    for (std::size_t k = 0; k < l.words.size(); ++k) {
      const PageWord& w = l.words[k];
      if (k > 0 && !same_type(l.words[0], w)) {
        head_end = w.start;
        break;
      }
      if (w.face_change > 0) {
        head_end = w.start + w.face_change;
        break;
      }
    }
    bool parted = false;
    for (std::size_t c = 0; c < changes.size(); ++c) {
      const std::size_t at = changes[c];
      const char part = parting_at(l.text, at, at == head_end && !parted);
      if (part == 0) continue;
      // The word as the page's text holds it, and as it reads parted.
      const auto [from, to] = word_around(l.text, at);
      const std::string word = l.text.substr(from, to - from);
      const std::size_t found = find_whole_word(out, word);
      if (found == std::string::npos) continue;
      out.insert(found + (at - from), 1, part);
      // The line's own text parts with a space, its words' places moving with it.
      l.text.insert(at, 1, ' ');
      for (PageWord& w : l.words) {
        if (w.start >= at) ++w.start;
        if (w.end > at) ++w.end;
      }
      for (std::size_t& later : changes) if (later >= at) ++later;
      parted = changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

std::optional<std::string> drop_empty_list_items(std::string_view page_text) {
  std::string out;
  bool dropped = false;
  std::size_t pos = 0;
  while (pos < page_text.size()) {
    std::size_t end = page_text.find('\n', pos);
    if (end == std::string_view::npos) end = page_text.size();
    const std::string_view line = trim_white_space(page_text.substr(pos, end - pos));
    const std::size_t next_start = end < page_text.size() ? end + 1 : end;
    std::size_t next_end = page_text.find('\n', next_start);
    if (next_end == std::string_view::npos) next_end = page_text.size();
    const std::string_view next = trim_white_space(page_text.substr(next_start, next_end - next_start));
    std::size_t i = 0;
    const char32_t mark = line.empty() ? 0 : next_code_point(line, i);
    // One mark alone, and the line right under it an item of the same mark.
    if (!line.empty() && i == line.size() && is_list_mark(mark) && next.size() > line.size() &&
        next.starts_with(line) && is_space(next[line.size()])) {
      dropped = true;
    } else {
      out.append(page_text.substr(pos, next_start - pos));
    }
    pos = next_start;
  }
  if (!dropped) return std::nullopt;
  return out;
}

}  // namespace tw::services::import
