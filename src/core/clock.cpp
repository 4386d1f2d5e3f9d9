/*
 * Converts between instants and RFC 3339 text, and measures elapsed milliseconds. CivilTime is the
 * common form: formatting a SystemTime goes through civil_time, and parsing to a SystemTime first
 * parses to a CivilTime, then narrows it with overflow checks. The two-argument civil_time
 * enforces the range of years, which the parser applies only after subtracting the offset. Both
 * parsers write their output only on success.
 */
#include "core/clock.hpp"

#include <cstdio>
#include <cstring>
#include <limits>

namespace tw {
namespace {

// Days since 1970-01-01 for a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // The counted year starts in March: January and February become months 10 and 11 of the year
  // before, which puts the leap day last.
  y -= m <= 2;
  // Division truncates towards zero, so 399 is taken off first to round negative years down: -1
  // gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is
  // 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The first and the last second of the civil range.
constexpr std::int64_t first_civil_second = -62135596800;  // 0001-01-01T00:00:00Z
constexpr std::int64_t last_civil_second = 253402300799;   // 9999-12-31T23:59:59Z

}  // namespace

CivilTime civil_time(SystemTime t) {
  using namespace std::chrono;
  // floor rounds towards the past, so the remainder is never negative: one nanosecond before 1970
  // becomes second -1 with 999999999 nanoseconds.
  const auto s = floor<seconds>(t);
  return CivilTime{s.time_since_epoch().count(), static_cast<std::uint32_t>((t - s).count())};
}

std::optional<CivilTime> civil_time(std::int64_t seconds, std::uint32_t nanoseconds) {
  if (seconds < first_civil_second || seconds > last_civil_second || nanoseconds >= 1000000000u) return std::nullopt;
  return CivilTime{seconds, nanoseconds};
}

std::string format_rfc3339(SystemTime t) { return format_rfc3339(civil_time(t)); }

std::string format_rfc3339(CivilTime t) {
  using namespace std::chrono;
  // Whole days, rounded towards the past, then the time of that day.
  const std::int64_t day_count = t.seconds >= 0 ? t.seconds / 86400 : -((-t.seconds + 86399) / 86400);
  const year_month_day ymd{sys_days{days{day_count}}};
  // Stays within 0 to 86399 before 1970 too: second -1 has day_count -1 and in_day 86399, which
  // prints as 23:59:59.
  const std::int64_t in_day = t.seconds - day_count * 86400;
  const hours h{in_day / 3600};
  const minutes m{(in_day % 3600) / 60};
  const seconds s{in_day % 60};
  const auto ns = static_cast<long long>(t.nanoseconds);

  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(h.count()), static_cast<int>(m.count()),
                        static_cast<int>(s.count()));
  std::string out(buf, static_cast<std::size_t>(n));
  if (ns != 0) {
    // The coarsest unit is tried first: 250000000 gives .250, 250000 gives .000250 and 250 gives
    // .000000250.
    if (ns % 1000000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%03lld", ns / 1000000);
    } else if (ns % 1000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%06lld", ns / 1000);
    } else {
      n = std::snprintf(buf, sizeof buf, ".%09lld", ns);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339() {
  return format_rfc3339(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

bool parse_rfc3339(const std::string& text, SystemTime& out) {
  CivilTime t;
  if (!parse_rfc3339(text, t)) return false;
  // Nanosecond time points span only the years 1677 to 2262; a time outside them is unreadable.
  std::int64_t total = 0;
  if (__builtin_mul_overflow(t.seconds, std::int64_t{1000000000}, &total) ||
      __builtin_add_overflow(total, std::int64_t{t.nanoseconds}, &total)) {
    return false;
  }
  out = SystemTime{std::chrono::nanoseconds{total}};
  return true;
}

bool parse_rfc3339(const std::string& text, CivilTime& out) {
  // Reads exactly `count` ASCII digits at `pos`; running past the end of the text fails instead of
  // reading beyond it.
  auto digits = [&](std::size_t pos, std::size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text[pos + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, s;
  // The length test must stay ahead of the direct reads of text[4] to text[16].
  if (!digits(0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(5, 2, mo) ||
      text[7] != '-' || !digits(8, 2, d) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
      !digits(11, 2, h) || text[13] != ':' || !digits(14, 2, mi) || text[16] != ':' ||
      !digits(17, 2, s)) {
    return false;
  }
  // Second 60 is let through for leap seconds; the upper bound of the day is left to ok() below.
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 60) return false;
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  // Turns away days the month does not have, such as 2026-02-29.
  if (!ymd.ok()) return false;
  std::size_t pos = 19;
  std::int64_t ns = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits past the ninth are consumed but dropped, so a longer fraction is truncated, not
      // rounded.
      if (count < 9) ns = ns * 10 + (text[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return false;
    // Scales a short fraction to nanoseconds: ".25" reads as 25 and takes seven more zeros,
    // 250000000.
    for (std::size_t i = count; i < 9; ++i) ns *= 10;
  }
  // The offset is mandatory; a time that ends here does not read.
  if (pos >= text.size()) return false;
  std::int64_t offset_s = 0;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    int oh, om;
    if (!digits(pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !digits(pos + 4, 2, om) || oh > 23 || om > 59) {
      return false;
    }
    offset_s = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return false;
  }
  if (pos != text.size()) return false;
  const std::int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  // Local time is UTC plus the offset, so the offset is subtracted: 10:00+02:00 is 08:00 UTC. A
  // leap second counts as second 59 of its minute.
  const std::int64_t secs = days * 86400 + h * 3600 + mi * 60 + std::min(s, 59) - offset_s;
  const auto t = civil_time(secs, static_cast<std::uint32_t>(ns));
  if (!t) return false;
  out = *t;
  return true;
}

MonotonicTime monotonic_now() { return std::chrono::steady_clock::now(); }

std::uint64_t elapsed_ms(MonotonicTime start, MonotonicTime end) {
  if (end <= start) return 0;
  const auto d = end - start;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms < 0) return 0;
  return static_cast<std::uint64_t>(ms);
}

std::uint64_t elapsed_ms_since(MonotonicTime start) { return elapsed_ms(start, monotonic_now()); }

std::uint64_t wall_elapsed_ms(SystemTime start, SystemTime end) {
  if (end <= start) return 0;
  // Difference taken in unsigned arithmetic so extreme spans saturate instead of overflowing.
  const auto a = static_cast<std::uint64_t>(start.time_since_epoch().count());
  const auto b = static_cast<std::uint64_t>(end.time_since_epoch().count());
  // Wrapping subtraction gives the exact distance even across 1970: from -1 to 1 it yields 2.
  const std::uint64_t ns = b - a;
  return ns / 1000000u;
}

}  // namespace tw
