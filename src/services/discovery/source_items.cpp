#include "services/discovery/source_items.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "core/ascii_case.hpp"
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

// ASCII that is neither markup bracket nor white space.
bool is_plain(unsigned char c) { return c > 0x20 ? c < 0x7f ? c != '<' && c != '>' : c == 0x7f : c < 0x09 || (c > 0x0D && c < 0x20); }

// Markup runs dropped and white space collapsed in one walk; none when a sequence that is not
// valid UTF-8 makes the byte-wise removal matter (a tag could join its bytes to others).
std::optional<std::string> clean_feed_text_one_pass(std::string_view text) {
  std::string out(text.size(), '\0');
  char* const base = out.data();
  char* o = base;
  bool in_tag = false;
  bool pending_space = false;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (in_tag) {
      ++i;
      in_tag = c != '>';
      continue;
    }
    if (c < 0x80) {
      if (is_plain(c)) {
        // A run of plain ASCII goes over as it stands.
        if (pending_space) *o++ = ' ';
        pending_space = false;
        std::size_t end = i + 1;
        while (end < n && is_plain(static_cast<unsigned char>(text[end]))) ++end;
        std::memcpy(o, text.data() + i, end - i);
        o += end - i;
        i = end;
        continue;
      }
      ++i;
      if (c == '<') {
        in_tag = true;
      } else if (c == '>') {
      } else if ((c >= 0x09 && c <= 0x0D) || c == 0x20) {
        pending_space = o != base;
      } else {
        if (pending_space) *o++ = ' ';
        pending_space = false;
        *o++ = static_cast<char>(c);
      }
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    if (i - start == 1) return std::nullopt;
    if (is_white_space(cp)) {
      pending_space = o != base;
      continue;
    }
    if (pending_space) *o++ = ' ';
    pending_space = false;
    for (std::size_t k = start; k < i; ++k) *o++ = text[k];
  }
  out.resize(static_cast<std::size_t>(o - base));
  return out;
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

std::string clean_feed_text(std::string_view text) {
  if (auto out = clean_feed_text_one_pass(text)) return std::move(*out);
  // Markup runs out first, then white space collapsed in the same buffer: the second pass only
  // ever writes behind where it reads.
  std::string out(text.size(), '\0');
  char* const base = out.data();
  char* w = base;
  bool in_tag = false;
  for (const char c : text) {
    if (in_tag) {
      in_tag = c != '>';
    } else if (c == '<') {
      in_tag = true;
    } else if (c != '>') {
      *w++ = c;
    }
  }
  const std::string_view bare(base, static_cast<std::size_t>(w - base));
  char* o = base;
  std::size_t i = 0;
  bool pending_space = false;
  while (i < bare.size()) {
    const auto c = static_cast<unsigned char>(bare[i]);
    if (c < 0x80) {
      ++i;
      if ((c >= 0x09 && c <= 0x0D) || c == 0x20) {
        pending_space = o != base;
        continue;
      }
      if (pending_space) *o++ = ' ';
      pending_space = false;
      *o++ = static_cast<char>(c);
      continue;
    }
    const std::size_t start = i;
    if (is_white_space(next_code_point(bare, i))) {
      pending_space = o != base;
      continue;
    }
    if (pending_space) *o++ = ' ';
    pending_space = false;
    for (std::size_t k = start; k < i; ++k) *o++ = bare[k];
  }
  out.resize(static_cast<std::size_t>(o - base));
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

std::optional<CivilTime> parse_rfc2822(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Cursor c{text};
  c.skip_cfws();
  const std::size_t before_day = c.i;
  const std::string_view day_name = c.word();
  if (!day_name.empty()) {
    const auto is_day = [&](std::string_view d) { return ascii_iequals(d, day_name); };
    if (std::none_of(kDays.begin(), kDays.end(), is_day)) return std::nullopt;
    c.skip_cfws();
    if (!c.eat(',')) return std::nullopt;
    c.skip_cfws();
  } else {
    c.i = before_day;
  }
  std::int64_t day = 0, year = 0, hour = 0, minute = 0, second = 0;
  std::size_t digits = 0;
  if (!c.number(day, digits) || digits > 2) return std::nullopt;
  c.skip_cfws();
  const std::string_view month_name = c.word();
  unsigned month = 0;
  for (unsigned k = 0; k < kMonths.size(); ++k)
    if (ascii_iequals(kMonths[k], month_name)) month = k + 1;
  if (month == 0) return std::nullopt;
  c.skip_cfws();
  if (!c.number(year, digits) || digits < 2) return std::nullopt;
  if (digits == 2) year += year < 50 ? 2000 : 1900;  // obsolete two- and three-digit years
  else if (digits == 3) year += 1900;
  c.skip_cfws();
  if (!c.number(hour, digits) || digits != 2) return std::nullopt;
  c.skip_cfws();
  if (!c.eat(':')) return std::nullopt;
  c.skip_cfws();
  if (!c.number(minute, digits) || digits != 2) return std::nullopt;
  const std::size_t before_seconds = c.i;
  c.skip_cfws();
  if (c.eat(':')) {
    c.skip_cfws();
    if (!c.number(second, digits) || digits != 2) return std::nullopt;
  } else {
    c.i = before_seconds;
  }
  c.skip_cfws();
  std::int64_t offset_minutes = 0;
  if (c.i < text.size() && (text[c.i] == '+' || text[c.i] == '-')) {
    const bool negative = text[c.i] == '-';
    ++c.i;
    std::int64_t hhmm = 0;
    if (!c.number(hhmm, digits) || digits != 4) return std::nullopt;
    if (hhmm % 100 > 59) return std::nullopt;
    offset_minutes = (hhmm / 100) * 60 + hhmm % 100;
    if (negative) offset_minutes = -offset_minutes;
  } else {
    offset_minutes = named_zone_minutes(c.word());
  }
  c.skip_cfws();
  if (!c.done()) return std::nullopt;
  if (year > 9999 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  const std::int64_t seconds = days_from_civil(year, month, static_cast<unsigned>(day)) * 86'400 + hour * 3600 +
                               minute * 60 + second - offset_minutes * 60;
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

// Step 2 of both conversions: false when the item is older than the window or its date text
// does not read.
bool date_step(std::string_view date_text, records::DiscoveryFreshness freshness, SystemTime now,
               std::optional<CivilTime>& published, std::optional<std::string>& age) {
  const std::string_view trimmed = ::tw::trim_white_space(date_text);
  if (trimmed.empty()) return true;
  published = parse_item_date(trimmed);
  // A date that is there but does not read could be any age: such an item is not fresh.
  if (!published) return false;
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
