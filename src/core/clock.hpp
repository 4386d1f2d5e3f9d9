#pragma once
// Wall-clock timestamps and monotonic durations.
#include <chrono>
#include <cstdint>
#include <string>

namespace tw {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
using MonotonicTime = std::chrono::steady_clock::time_point;

// RFC 3339 in UTC with "+00:00"; the fraction left out when zero, else 3, 6 or 9 digits,
// the shortest that holds it exactly. Example: 2026-03-01T08:15:30.250+00:00
std::string format_rfc3339(SystemTime t);
// The current UTC time in that form.
std::string now_rfc3339();
// Reads an RFC 3339 timestamp with any offset ("Z" or +hh:mm); nanosecond precision kept.
bool parse_rfc3339(const std::string& text, SystemTime& out);

MonotonicTime monotonic_now();
// Whole milliseconds from `start` to `end`, zero if `end` is earlier, saturating at u64 max.
std::uint64_t elapsed_ms(MonotonicTime start, MonotonicTime end);
std::uint64_t elapsed_ms_since(MonotonicTime start);
// Whole milliseconds between two wall-clock times, never negative.
std::uint64_t wall_elapsed_ms(SystemTime start, SystemTime end);

}  // namespace tw
