#include "services/discovery/source_items.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include <libxml/HTMLparser.h>

#include "core/ascii_case.hpp"
#include "core/html_reference.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::discovery {
namespace {

using ::tw::is_alphanumeric;
using ::tw::is_white_space;
using ::tw::next_code_point;

bool has_web_scheme(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// A small cursor over the date text with RFC 2822's folding white space and comments.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  void skip_cfws() {
    for (;;) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
      if (i < s.size() && s[i] == '(') {
        int depth = 0;
        while (i < s.size()) {
          if (s[i] == '\\' && i + 1 < s.size()) {
            i += 2;
            continue;
          }
          if (s[i] == '(') ++depth;
          if (s[i] == ')' && --depth == 0) {
            ++i;
            break;
          }
          ++i;
        }
        if (depth != 0) return;
        continue;
      }
      return;
    }
  }
  std::string_view word() {
    const std::size_t start = i;
    while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) ++i;
    return s.substr(start, i - start);
  }
  // Digits: their count in `count`.
  bool number(std::int64_t& out, std::size_t& count) {
    const std::size_t start = i;
    out = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 9) out = out * 10 + (s[i++] - '0');
    count = i - start;
    return count > 0;
  }
  bool eat(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool done() const { return i == s.size(); }
};

// The offset of an alphabetic zone: the obsolete North American names and UT/GMT as RFC 2822
// gives them; any other (military letters, UTC, BST, CEST, MSK...) carries no reliable meaning
// and reads as -0000, and so does no zone at all.
std::int64_t named_zone_minutes(std::string_view zone) {
  struct Named {
    std::string_view name;
    int hours;
  };
  static constexpr std::array<Named, 10> kZones{{{"UT", 0}, {"GMT", 0}, {"EST", -5}, {"EDT", -4}, {"CST", -6},
                                                 {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}}};
  for (const auto& z : kZones)
    if (ascii_iequals(z.name, zone)) return z.hours * 60;
  return 0;
}

}  // namespace

SourceTokenSet source_tokens(std::string_view text) {
  SourceTokenSet out;
  std::size_t i = 0;
  std::string piece;
  const auto flush = [&] {
    if (piece.size() >= 3) out.push_back(piece);
    piece.clear();
  };
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    if (is_alphanumeric(cp)) {
      if (cp >= 'A' && cp <= 'Z') {
        piece.push_back(static_cast<char>(cp - 'A' + 'a'));
      } else {
        piece.append(text.substr(start, i - start));
      }
    } else {
      flush();
    }
  }
  flush();
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace {

bool is_ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Calls `take(start, end)` with the byte range of each piece source_tokens would keep (repeats
// included), in text order. A piece is its range with the ASCII capitals lowered: lowering keeps
// the length, so the range alone tells whether it can match.
template <class Take>
void for_each_source_piece(std::string_view text, Take&& take) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Up to the next piece: ASCII separators are skipped without decoding.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80 && !is_ascii_alnum(c)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    for (;;) {
      if (i >= n) break;
      const auto b = static_cast<unsigned char>(text[i]);
      if (b < 0x80) {
        if (!is_ascii_alnum(b)) break;
        ++i;
        continue;
      }
      std::size_t next = i;
      if (!is_alphanumeric(next_code_point(text, next))) break;
      i = next;
    }
    if (i == start) {
      // A non-ASCII separator.
      next_code_point(text, i);
      continue;
    }
    if (i - start >= 3) take(start, i);
  }
}

}  // namespace

namespace {

// The piece text[start, end) with its ASCII capitals lowered against `token`, in the byte order
// of std::string (unsigned bytes), without building the piece.
int compare_lowered(std::string_view piece, std::string_view token) {
  const std::size_t n = std::min(piece.size(), token.size());
  for (std::size_t k = 0; k < n; ++k) {
    auto a = static_cast<unsigned char>(piece[k]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    const auto b = static_cast<unsigned char>(token[k]);
    if (a != b) return a < b ? -1 : 1;
  }
  return piece.size() < token.size() ? -1 : piece.size() > token.size() ? 1 : 0;
}

}  // namespace

// The focus tokens among the source tokens of "title description", counted without building
// that set: every piece of a length some focus token has is looked up in the (sorted) focus.
std::size_t count_focus_matches(std::string_view title, std::string_view description, const SourceTokenSet& focus) {
  if (focus.empty()) return 0;
  std::size_t shortest = SIZE_MAX, longest = 0;
  for (const auto& t : focus) shortest = std::min(shortest, t.size()), longest = std::max(longest, t.size());
  std::vector<bool> found(focus.size());
  std::size_t n = 0;
  // The space between the two texts only ends a piece.
  for (const std::string_view text : {title, description}) {
    for_each_source_piece(text, [&](std::size_t start, std::size_t end) {
      if (end - start < shortest || end - start > longest) return;
      const std::string_view piece = text.substr(start, end - start);
      const auto it = std::lower_bound(focus.begin(), focus.end(), piece,
                                       [](const std::string& t, std::string_view p) { return compare_lowered(p, t) > 0; });
      if (it == focus.end() || compare_lowered(piece, *it) != 0) return;
      const auto k = static_cast<std::size_t>(it - focus.begin());
      if (!found[k]) found[k] = true, ++n;
    });
  }
  return n;
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A "<" that opens markup as a browser reads it: a letter, "/" and a letter, "!" or "?" after it.
// Any other "<" ("5 < 6", "<3") is text.
bool opens_markup(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return false;
  const char next = text[i + 1];
  if (is_ascii_letter(next) || next == '!' || next == '?') return true;
  return next == '/' && i + 2 < text.size() && is_ascii_letter(text[i + 2]);
}

// Past the ">" of the markup opened at i (a quoted attribute value may hold ">"; a comment ends
// at "-->"); npos when it never closes.
std::size_t markup_end(std::string_view text, std::size_t i) {
  if (text.compare(i, 4, "<!--") == 0) {
    const std::size_t end = text.find("-->", i + 4);
    return end == std::string_view::npos ? end : end + 3;
  }
  bool after_equals = false;
  for (std::size_t j = i + 1; j < text.size(); ++j) {
    const char c = text[j];
    if (c == '>') return j + 1;
    if ((c == '"' || c == '\'') && after_equals) {
      j = text.find(c, j + 1);
      if (j == std::string_view::npos) return j;
      after_equals = false;
      continue;
    }
    if (c == '=') after_equals = true;
    else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') after_equals = false;
  }
  return std::string_view::npos;
}

// The element name of a start tag at i ("<script ...>"), empty for anything else.
std::string_view start_tag_name(std::string_view text, std::size_t i) {
  std::size_t j = i + 1;
  while (j < text.size() && (is_ascii_letter(text[j]) || (text[j] >= '0' && text[j] <= '9'))) ++j;
  return text.substr(i + 1, j - i - 1);
}

// The start or end tag opened at i names no HTML element.
bool names_no_element(std::string_view text, std::size_t i) {
  const std::size_t from = text.compare(i, 2, "</") == 0 ? i + 1 : i;
  if (text[from + 1] == '!' || text[from + 1] == '?') return false;
  const std::string name = ascii_lower(start_tag_name(text, from));
  return htmlTagLookup(reinterpret_cast<const xmlChar*>(name.c_str())) == nullptr;
}

// Where the element whose content is never text ends: past the ">" of its end tag, npos when it
// has none.
std::size_t raw_element_end(std::string_view text, std::size_t from, std::string_view name) {
  for (std::size_t j = text.find("</", from); j != std::string_view::npos; j = text.find("</", j + 2)) {
    if (!ascii_iequals(text.substr(j + 2, name.size()), name)) continue;
    const std::size_t after = j + 2 + name.size();
    if (after < text.size() && (is_ascii_letter(text[after]) || (text[after] >= '0' && text[after] <= '9'))) continue;
    const std::size_t close = text.find('>', after);
    return close == std::string_view::npos ? close : close + 1;
  }
  return std::string_view::npos;
}

// A ">" outside markup is the stray end of a tag, not text: it goes (a written "&gt;" stays, as
// references are decoded after this).
void append_without_stray_closers(std::string& out, std::string_view text) {
  for (std::size_t gt = text.find('>'); gt != std::string_view::npos; gt = text.find('>')) {
    out.append(text.substr(0, gt));
    text.remove_prefix(gt + 1);
  }
  out.append(text);
}

// Markup out, each piece of it one space; the content of script and style elements goes with
// it. A markup opening that never closes drops the rest of the text.
std::string without_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) {
      append_without_stray_closers(out, text.substr(i));
      break;
    }
    append_without_stray_closers(out, text.substr(i, lt - i));
    if (!opens_markup(text, lt)) {
      out += '<';
      i = lt + 1;
      continue;
    }
    std::size_t end = markup_end(text, lt);
    if (end == std::string_view::npos) {
      // Never closed: a tag cut off drops the rest, but a "<" before a word that names no
      // element ("If x<y then ...", escaped in a headline) is the character itself.
      if (names_no_element(text, lt)) {
        out += '<';
        i = lt + 1;
        continue;
      }
      break;
    }
    const std::string_view name = start_tag_name(text, lt);
    if ((ascii_iequals(name, "script") || ascii_iequals(name, "style")) && text[end - 2] != '/') {
      end = raw_element_end(text, end, name);
      if (end == std::string_view::npos) break;
    }
    out += ' ';
    i = end;
  }
  return out;
}

}  // namespace

std::string clean_feed_text(std::string_view text) {
  // Markup first, then the references, once: a reference that stands for "<" is text, never a tag.
  const std::string bare = without_markup(text);
  std::string decoded;
  decoded.reserve(bare.size());
  for (std::size_t i = 0; i < bare.size();) {
    const std::size_t amp = bare.find('&', i);
    if (amp == std::string::npos) {
      decoded.append(bare, i);
      break;
    }
    decoded.append(bare, i, amp - i);
    const std::size_t next = decode_html_reference(bare, amp, decoded);
    if (next == amp) {
      decoded += '&';
      i = amp + 1;
    } else {
      i = next;
    }
  }
  replace_invalid_utf8(decoded);
  // White space of any kind collapsed to single spaces, none at either end.
  std::string out;
  out.reserve(decoded.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < decoded.size();) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(decoded, i);
    if (is_white_space(cp)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(decoded, start, i - start);
  }
  return out;
}

std::string source_domain(std::string_view url) {
  std::string_view rest = url;
  if (const auto p = url.find("://"); p != std::string_view::npos) rest = url.substr(p + 3);
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
  while (rest.starts_with("www.")) rest.remove_prefix(4);
  return std::string(rest);
}

std::int64_t freshness_seconds(records::DiscoveryFreshness freshness) {
  switch (freshness) {
    case records::DiscoveryFreshness::day: return 86'400;
    case records::DiscoveryFreshness::week: return 604'800;
    case records::DiscoveryFreshness::month: return 2'678'400;
  }
  return 86'400;
}

namespace {

bool names_match(std::string_view word, std::string_view name) { return ascii_iequals(word, name); }

// 1 to 12 for an English month name, short or full (and "Sept"), any ASCII case; 0 otherwise.
unsigned month_number(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kMonths{"January", "February", "March",     "April",
                                                            "May",     "June",     "July",      "August",
                                                            "September", "October", "November", "December"};
  for (unsigned k = 0; k < kMonths.size(); ++k) {
    if (names_match(word, kMonths[k]) || names_match(word, kMonths[k].substr(0, 3))) return k + 1;
  }
  return names_match(word, "Sept") ? 9 : 0;
}

bool is_weekday(std::string_view word) {
  static constexpr std::array<std::string_view, 7> kDays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                         "Friday", "Saturday", "Sunday"};
  for (const std::string_view day : kDays) {
    if (names_match(word, day) || names_match(word, day.substr(0, 3))) return true;
  }
  return names_match(word, "Tues") || names_match(word, "Thur") || names_match(word, "Thurs");
}

bool is_digit_at(const Cursor& c) { return c.i < c.s.size() && c.s[c.i] >= '0' && c.s[c.i] <= '9'; }
bool is_sign_at(const Cursor& c) { return c.i < c.s.size() && (c.s[c.i] == '+' || c.s[c.i] == '-'); }

// "+hhmm" or "+hh:mm" (either sign); the cursor stands on the sign.
bool numeric_offset(Cursor& c, std::int64_t& minutes) {
  const bool negative = c.s[c.i] == '-';
  ++c.i;
  std::int64_t hours = 0, rest = 0;
  std::size_t digits = 0;
  if (!c.number(hours, digits)) return false;
  if (digits == 4) {
    rest = hours % 100;
    hours /= 100;
  } else if (digits == 2 && c.eat(':')) {
    if (!c.number(rest, digits) || digits != 2) return false;
  } else {
    return false;
  }
  if (rest > 59) return false;
  minutes = negative ? -(hours * 60 + rest) : hours * 60 + rest;
  return true;
}

// The zone after the time: a numeric offset, a name (GMT, UT, the obsolete North American names;
// any other name reads as -0000), a universal name with an offset ("GMT+0200"), or a tz name of
// the Etc area ("Etc/GMT", "Etc/GMT-2", whose sign is inverted as the tz database writes it).
bool zone_offset(Cursor& c, std::int64_t& minutes) {
  if (is_sign_at(c)) return numeric_offset(c, minutes);
  const std::string_view name = c.word();
  if (name.empty()) return false;
  const auto universal = [](std::string_view z) {
    return names_match(z, "GMT") || names_match(z, "UTC") || names_match(z, "UT") || names_match(z, "UCT");
  };
  if (names_match(name, "Etc")) {
    if (!c.eat('/')) return false;
    const std::string_view area = c.word();
    if (universal(area) && is_sign_at(c)) {
      const bool negative = c.s[c.i] == '-';
      ++c.i;
      std::int64_t hours = 0;
      std::size_t digits = 0;
      if (!c.number(hours, digits) || digits > 2 || hours > 14) return false;
      minutes = negative ? hours * 60 : -hours * 60;
      return true;
    }
    minutes = 0;
    return universal(area) || names_match(area, "Universal") || names_match(area, "Zulu") ||
           names_match(area, "Greenwich");
  }
  if (universal(name) && is_sign_at(c)) return numeric_offset(c, minutes);
  minutes = named_zone_minutes(name);
  return true;
}

struct TimeOfDay {
  std::int64_t hour = 0, minute = 0, second = 0;
};

// "hh:mm" or "hh:mm:ss" (a one-digit hour too); the cursor stands on a digit.
bool time_of_day(Cursor& c, TimeOfDay& t) {
  std::size_t digits = 0;
  if (!c.number(t.hour, digits) || digits > 2) return false;
  c.skip_cfws();
  if (!c.eat(':')) return false;
  c.skip_cfws();
  if (!c.number(t.minute, digits) || digits != 2) return false;
  const std::size_t before_seconds = c.i;
  c.skip_cfws();
  if (c.eat(':')) {
    c.skip_cfws();
    if (!c.number(t.second, digits) || digits != 2) return false;
  } else {
    c.i = before_seconds;
  }
  return true;
}

// A year of two to four digits; two- and three-digit years as RFC 2822's obsolete forms.
bool year_number(Cursor& c, std::int64_t& year) {
  std::size_t digits = 0;
  if (!c.number(year, digits) || digits < 2 || digits > 4) return false;
  if (digits == 2) year += year < 50 ? 2000 : 1900;
  else if (digits == 3) year += 1900;
  return true;
}

// A four-digit year stands at the cursor (not the hour of a time).
bool year_ahead(const Cursor& c) {
  std::size_t k = c.i;
  while (k < c.s.size() && c.s[k] >= '0' && c.s[k] <= '9') ++k;
  return k - c.i == 4 && (k == c.s.size() || c.s[k] != ':');
}

}  // namespace

std::optional<CivilTime> parse_rfc2822(std::string_view text) {
  Cursor c{text};
  c.skip_cfws();
  std::string_view word = c.word();
  if (!word.empty() && is_weekday(word)) {
    c.skip_cfws();
    c.eat(',');
    c.skip_cfws();
    word = c.word();
  }
  std::int64_t day = 0, year = 0, offset_minutes = 0;
  std::size_t digits = 0;
  unsigned month = 0;
  TimeOfDay time;
  bool has_year = false, has_zone = false;
  const auto time_and_zone = [&] {
    c.skip_cfws();
    if (is_digit_at(c) && !year_ahead(c)) {
      if (!time_of_day(c, time)) return false;
      c.skip_cfws();
    }
    if (!c.done() && !is_digit_at(c)) {
      if (!zone_offset(c, offset_minutes)) return false;
      has_zone = true;
      c.skip_cfws();
    }
    return true;
  };
  if (word.empty()) {
    // Day, month, year: "01 Jan 2004", "26 January 2004 16:31:00 EST".
    if (!c.number(day, digits) || digits > 2) return std::nullopt;
    c.skip_cfws();
    month = month_number(c.word());
    if (month == 0) return std::nullopt;
    c.eat('.');
    c.skip_cfws();
    if (!year_number(c, year)) return std::nullopt;
    if (!time_and_zone()) return std::nullopt;
  } else {
    // Month first, as scripts and asctime write it: "Aug 30 2012 17:26:16 +0200",
    // "Dec 17 07:15:04 2026", "Dec 17, 2026 07:15 GMT".
    month = month_number(word);
    if (month == 0) return std::nullopt;
    c.eat('.');
    c.skip_cfws();
    if (!c.number(day, digits) || digits > 2) return std::nullopt;
    c.skip_cfws();
    c.eat(',');
    c.skip_cfws();
    if (year_ahead(c)) {
      if (!year_number(c, year)) return std::nullopt;
      has_year = true;
    }
    if (!time_and_zone()) return std::nullopt;
    if (!has_year) {
      if (!year_ahead(c) || !year_number(c, year)) return std::nullopt;
      c.skip_cfws();
      if (!has_zone && !c.done() && !zone_offset(c, offset_minutes)) return std::nullopt;
      c.skip_cfws();
    }
  }
  if (!c.done()) return std::nullopt;
  if (year > 9999 || day < 1 || day > days_in_month(year, month) || time.hour > 23 || time.minute > 59 ||
      time.second > 60)
    return std::nullopt;
  const std::int64_t seconds = days_from_civil(year, month, static_cast<unsigned>(day)) * 86'400 +
                               time.hour * 3600 + time.minute * 60 + time.second - offset_minutes * 60;
  return civil_time(seconds);
}

std::optional<CivilTime> parse_iso_date(std::string_view text) {
  // Rewritten into RFC 3339 form, which then checks the fields.
  const auto digits = [&](std::size_t from, std::size_t n) {
    if (from + n > text.size()) return false;
    for (std::size_t k = from; k < from + n; ++k)
      if (text[k] < '0' || text[k] > '9') return false;
    return true;
  };
  // A year and month alone ("2003-12") stand for the first of the month.
  if (text.size() == 7 && digits(0, 4) && text[4] == '-' && digits(5, 2)) {
    CivilTime t;
    if (!parse_rfc3339(std::string(text) + "-01T00:00:00Z", t)) return std::nullopt;
    return t;
  }
  if (!digits(0, 4) || text.size() < 10 || text[4] != '-' || !digits(5, 2) || text[7] != '-' || !digits(8, 2))
    return std::nullopt;
  std::string out(text.substr(0, 10));
  std::size_t i = 10;
  if (i == text.size()) {
    out += "T00:00:00Z";
  } else {
    if (text[i] != 'T' && text[i] != 't' && text[i] != ' ') return std::nullopt;
    ++i;
    if (!digits(i, 2) || i + 2 >= text.size() || text[i + 2] != ':' || !digits(i + 3, 2)) return std::nullopt;
    out += 'T';
    out.append(text.substr(i, 5));
    i += 5;
    if (i < text.size() && text[i] == ':') {
      if (!digits(i + 1, 2)) return std::nullopt;
      out.append(text.substr(i, 3));
      i += 3;
      if (i < text.size() && text[i] == '.') {
        const std::size_t from = i++;
        while (digits(i, 1)) ++i;
        if (i == from + 1) return std::nullopt;
        out.append(text.substr(from, i - from));
      }
    } else {
      out += ":00";
    }
    if (i < text.size() && text[i] == ' ') ++i;
    const std::string_view zone = text.substr(i);
    if (zone.empty() || zone == "Z" || zone == "z") {
      out += 'Z';
    } else if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 6 && digits(i + 1, 2) && zone[3] == ':' &&
               digits(i + 4, 2)) {
      out.append(zone);
    } else if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 5 && digits(i + 1, 4)) {
      out.append(zone.substr(0, 3)).append(":").append(zone.substr(3));
    } else if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 3 && digits(i + 1, 2)) {
      out.append(zone).append(":00");
    } else if (std::all_of(zone.begin(), zone.end(),
                           [](char z) { return (z >= 'a' && z <= 'z') || (z >= 'A' && z <= 'Z'); })) {
      // A named zone as in RFC 2822.
      const std::int64_t minutes = named_zone_minutes(zone);
      const std::int64_t magnitude = minutes < 0 ? -minutes : minutes;
      out += minutes < 0 ? '-' : '+';
      out += static_cast<char>('0' + magnitude / 600);
      out += static_cast<char>('0' + magnitude / 60 % 10);
      out += ":00";
    } else {
      return std::nullopt;
    }
  }
  CivilTime t;
  if (!parse_rfc3339(out, t)) return std::nullopt;
  return t;
}

std::optional<CivilTime> parse_item_date(std::string_view text) {
  CivilTime t;
  if (parse_rfc3339(std::string(text), t)) return t;
  if (auto iso = parse_iso_date(text)) return iso;
  return parse_rfc2822(text);
}

namespace {

// Step 2 of both conversions: false when the item is older than the window. A date text that
// does not read leaves the item undated, as one without a date.
bool date_step(std::string_view date_text, records::DiscoveryFreshness freshness, SystemTime now,
               std::optional<CivilTime>& published, std::optional<std::string>& age) {
  const std::string_view trimmed = ::tw::trim_white_space(date_text);
  if (trimmed.empty()) return true;
  published = parse_item_date(trimmed);
  if (!published) return true;
  CivilTime cut_off = civil_time(now);
  cut_off.seconds -= freshness_seconds(freshness);
  if (*published < cut_off) return false;
  age = format_rfc3339(*published);
  return true;
}

}  // namespace

std::optional<SourceItem> convert_hacker_news_hit(const records::HackerNewsHit& hit,
                                                  records::DiscoveryFreshness freshness,
                                                  const SourceTokenSet& focus, std::string_view item_site,
                                                  SystemTime now) {
  if (!hit.title) return std::nullopt;
  SourceItem item;
  item.title = std::string(::tw::trim_white_space(*hit.title));
  if (item.title.empty()) return std::nullopt;
  if (!date_step(hit.created_at.value_or(""), freshness, now, item.published_at, item.age)) return std::nullopt;
  if (hit.url && has_web_scheme(*hit.url)) {
    item.url = *hit.url;
  } else {
    item.url = std::string(item_site) + "/item?id=" + hit.object_id;
  }
  if (hit.points && hit.num_comments) {
    item.description = "Hacker News discussion: " + std::to_string(*hit.points) + " points, " +
                       std::to_string(*hit.num_comments) + " comments.";
  } else {
    item.description = "Hacker News discussion.";
  }
  item.match_count = count_focus_matches(item.title, item.description, focus);
  if (item.match_count == 0 && !focus.empty()) return std::nullopt;
  item.domain = source_domain(item.url);
  return item;
}

std::optional<SourceItem> convert_feed_entry(const FeedEntry& entry, records::DiscoveryFreshness freshness,
                                             const SourceTokenSet& focus, SystemTime now) {
  SourceItem item;
  item.title = clean_feed_text(entry.title);
  item.url = std::string(::tw::trim_white_space(entry.link));
  if (item.title.empty() || !has_web_scheme(item.url)) return std::nullopt;
  item.description = clean_feed_text(entry.description);
  if (!date_step(entry.date, freshness, now, item.published_at, item.age)) return std::nullopt;
  item.match_count = count_focus_matches(item.title, item.description, focus);
  if (item.match_count == 0 && !focus.empty()) return std::nullopt;
  item.domain = source_domain(item.url);
  return item;
}

void sort_source_items(std::vector<SourceItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const SourceItem& a, const SourceItem& b) {
    if (a.match_count != b.match_count) return a.match_count > b.match_count;
    if (a.published_at.has_value() != b.published_at.has_value()) return a.published_at.has_value();
    if (a.published_at && b.published_at) return *a.published_at > *b.published_at;
    return false;
  });
}

std::vector<records::DiscoverySourceView> merge_source_items(const std::vector<std::vector<SourceItem>>& lists,
                                                             std::size_t n) {
  n = std::clamp<std::size_t>(n, 1, 20);
  std::vector<records::DiscoverySourceView> out;
  std::unordered_set<std::string> taken;
  for (std::size_t p = 0;; ++p) {
    bool any = false;
    for (const auto& list : lists) {
      if (p >= list.size()) continue;
      any = true;
      const SourceItem& item = list[p];
      if (!taken.insert(item.url).second) continue;
      out.push_back({item.title, item.url, item.description, item.age, item.domain});
      if (out.size() >= n) return out;
    }
    if (!any) return out;
  }
}

}  // namespace tw::services::discovery
