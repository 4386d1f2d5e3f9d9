#pragma once
// Wall-clock timestamps and monotonic durations.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tw {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
using MonotonicTime = std::chrono::steady_clock::time_point;

// A UTC instant anywhere from 0001-01-01 to 9999-12-31: whole seconds since 1970 in 64 bits
// and the nanoseconds of that second. Dates read from outside (feeds carry placeholders such as
// year 1) need it, as a nanosecond count holds only the years 1677 to 2262.
struct CivilTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below 1e9
  friend auto operator<=>(const CivilTime&, const CivilTime&) = default;
};
CivilTime civil_time(SystemTime t);
// Seconds since 1970 of a UTC date and time; none outside the years 1 to 9999.
std::optional<CivilTime> civil_time(std::int64_t seconds, std::uint32_t nanoseconds = 0);

// RFC 3339 in UTC with "+00:00"; the fraction left out when zero, else 3, 6 or 9 digits,
// the shortest that holds it exactly. Example: 2026-03-01T08:15:30.250+00:00
std::string format_rfc3339(SystemTime t);
// The current UTC time in that form.
std::string now_rfc3339();
// Reads an RFC 3339 timestamp with any offset ("Z" or +hh:mm); nanosecond precision kept.
bool parse_rfc3339(const std::string& text, SystemTime& out);
// The same over the whole civil range; an instant outside the years 1 to 9999 (after its offset)
// does not read.
bool parse_rfc3339(const std::string& text, CivilTime& out);
std::string format_rfc3339(CivilTime t);

MonotonicTime monotonic_now();
// Whole milliseconds from `start` to `end`, zero if `end` is earlier, saturating at u64 max.
std::uint64_t elapsed_ms(MonotonicTime start, MonotonicTime end);
std::uint64_t elapsed_ms_since(MonotonicTime start);
// Whole milliseconds between two wall-clock times, never negative.
std::uint64_t wall_elapsed_ms(SystemTime start, SystemTime end);

}  // namespace tw
