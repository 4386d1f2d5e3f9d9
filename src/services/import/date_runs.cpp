#include "services/import/date_runs.hpp"

#include <array>

namespace tw::services::import {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_small(char c) { return c >= 'a' && c <= 'z'; }
bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(char c) { return is_small(c) || is_capital(c); }

constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                      "July",    "August",   "September", "October", "November", "December"};

// A year of a working life at `at`: four digits beginning 19 or 20, no digit after them.
bool year_at(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return false;
  for (std::size_t k = 0; k < 4; ++k)
    if (!is_digit(text[at + k])) return false;
  if (at + 4 < text.size() && is_digit(text[at + 4])) return false;
  return (text[at] == '1' && text[at + 1] == '9') || (text[at] == '2' && text[at + 1] == '0');
}

// The length of a month's name at `at`, whole or cut to three letters ("Sep", "Sept.") and
// capitalised, no letter after it; 0 where none stands there. `whole` tells which.
std::size_t month_at(std::string_view text, std::size_t at, bool& whole) {
  const std::string_view rest = text.substr(at);
  for (std::string_view month : kMonths) {
    for (std::size_t length : {month.size(), std::size_t{4}, std::size_t{3}}) {
      if (length > month.size() || (length == 4 && length < month.size() && month != "September")) continue;
      if (!rest.starts_with(month.substr(0, length))) continue;
      std::size_t end = length;
      if (length < month.size() && end < rest.size() && rest[end] == '.') ++end;
      if (end < rest.size() && is_letter(rest[end])) continue;
      whole = length == month.size();
      return end;
    }
  }
  return 0;
}

// A space and a year at `at`.
bool spaced_year_at(std::string_view text, std::size_t at) {
  return at < text.size() && text[at] == ' ' && year_at(text, at + 1);
}

// A month and its year, or a word for now, begins at `at`: the end of a range.
bool range_end_at(std::string_view text, std::size_t at) {
  bool whole = false;
  if (const std::size_t month = month_at(text, at, whole); month > 0) return spaced_year_at(text, at + month);
  for (std::string_view now : {"Present", "Current", "Now", "Today"}) {
    const std::size_t end = at + now.size();
    if (text.substr(at).starts_with(now) && (end == text.size() || !is_letter(text[end]))) return true;
  }
  return false;
}

// A legal form ends at `end`, begun after a space: the forms a firm's name ends in that no
// capitalised word goes on from.
bool legal_form_ends_at(std::string_view text, std::size_t end) {
  static constexpr std::string_view forms[] = {"GmbH", "Ltd", "Ltd.", "Inc", "Inc.", "LLC",  "LLP",  "plc", "PLC",
                                               "AG",   "S.A.", "B.V.", "K.K.", "N.V.", "S.p.A.", "Pty", "Corp."};
  for (std::string_view form : forms) {
    if (form.size() > end || text.substr(end - form.size(), form.size()) != form) continue;
    const std::size_t begin = end - form.size();
    if (begin > 0 && text[begin - 1] == ' ') return true;
  }
  return false;
}

// A place begins at `at`: a capitalised word, then a comma ("Berlin, Germany"), or the line's
// end after a form's full stop ("Pte. Ltd.Singapore").
bool place_at(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || !is_capital(text[at]) || !is_small(text[at + 1])) return false;
  std::size_t end = at + 1;
  while (end < text.size() && is_small(text[end])) ++end;
  if (end < text.size() && text[end] == ',') return true;
  return text[at - 1] == '.' && (end == text.size() || text[end] == '\n' || text[end] == '\r');
}

}  // namespace

std::string part_dates_run_together(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  const auto part = [&](std::size_t at, std::string_view with) {
    out.append(text.substr(copied, at - copied));
    out.append(with);
    copied = at;
  };
  for (std::size_t at = 1; at < text.size(); ++at) {
    const char before = text[at - 1];
    // "2021Present", "2017March 2021".
    if (at >= 4 && is_capital(text[at]) && year_at(text, at - 4) && (at == 4 || !is_digit(text[at - 5])) &&
        range_end_at(text, at)) {
      part(at, " \u2013 ");
      continue;
    }
    // "ControlApril 2021": a whole month's name after any letter, a cut one after a small one.
    bool whole = false;
    if (is_letter(before) && is_capital(text[at])) {
      if (const std::size_t month = month_at(text, at, whole);
          month > 0 && (whole || is_small(before)) && spaced_year_at(text, at + month)) {
        part(at, " ");
        continue;
      }
    }
    if ((is_letter(before) || before == '.') && place_at(text, at) && legal_form_ends_at(text, at)) part(at, "\t");
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace tw::services::import
