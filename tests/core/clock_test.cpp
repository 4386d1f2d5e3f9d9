/*
 * Checks that the RFC 3339 writer and reader agree to the nanosecond, that malformed or
 * out-of-range text is refused, and that elapsed times come out as whole milliseconds with a floor
 * of zero. Most instants are built from raw nanosecond counts since the Unix epoch, so the
 * expected texts and durations do not depend on when the tests run.
 */
#include "core/clock.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tw {
namespace {

SystemTime at_ns(long long ns) { return SystemTime{std::chrono::nanoseconds{ns}}; }

TEST(ClockTest, FormatsShortestExactFraction) {
  const long long base = 1772352930LL * 1000000000LL;  // 2026-03-01T08:15:30Z
  struct Case {
    long long ns;
    const char* text;
  };
  // The fraction has no digits or three, six or nine, whichever is the shortest that loses
  // nothing: 250000000 ns gives .250, not .25, and 1000 ns gives .000001. A count of -1 borrows
  // from the second before the epoch, so its fraction is still positive.
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00+00:00"},
      {base, "2026-03-01T08:15:30+00:00"},
      {base + 250000000, "2026-03-01T08:15:30.250+00:00"},
      {base + 120000000, "2026-03-01T08:15:30.120+00:00"},
      {base + 1000, "2026-03-01T08:15:30.000001+00:00"},
      {base + 123456000, "2026-03-01T08:15:30.123456+00:00"},
      {base + 1, "2026-03-01T08:15:30.000000001+00:00"},
      {base + 123456789, "2026-03-01T08:15:30.123456789+00:00"},
      {-1, "1969-12-31T23:59:59.999999999+00:00"},
      {951782400LL * 1000000000LL, "2000-02-29T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(at_ns(c.ns)), c.text);
    SystemTime back;
    ASSERT_TRUE(parse_rfc3339(c.text, back)) << c.text;
    EXPECT_EQ(back, at_ns(c.ns)) << c.text;
  }
}

TEST(ClockTest, NowHasTheFixedForm) {
  const std::string now = now_rfc3339();
  // 19 characters of date and time plus 6 of offset make 25, the length without a fraction.
  // Asserted first so that now[10] is in range.
  ASSERT_GE(now.size(), 25u);
  EXPECT_TRUE(now.ends_with("+00:00")) << now;
  EXPECT_EQ(now[10], 'T');
  SystemTime parsed;
  EXPECT_TRUE(parse_rfc3339(now, parsed));
}

TEST(ClockTest, ParsesOffsetsAndRefusesMalformedText) {
  SystemTime a, b;
  ASSERT_TRUE(parse_rfc3339("2026-03-01T10:15:30+02:00", a));
  ASSERT_TRUE(parse_rfc3339("2026-03-01T08:15:30Z", b));
  EXPECT_EQ(a, b);
  // 30 February has a day number that other months allow, so the day must be checked against its
  // month.
  for (const char* bad : {"", "2026-03-01", "2026-03-01T08:15:30", "2026-13-01T08:15:30Z", "2026-02-30T08:15:30Z",
                          "2026-03-01T08:15:30.Z", "2026-03-01T08:15:30+0200", "2026-03-01T08:15:30Zjunk",
                          // Outside the nanosecond range (found by fuzzing a journal line): refused, no overflow.
                          "0226-12-31T23:59:60Z", "9999-12-31T23:59:59Z"}) {
    SystemTime t;
    EXPECT_FALSE(parse_rfc3339(bad, t)) << bad;
  }
}

TEST(ClockTest, DurationsAreWholeMillisecondsNeverNegative) {
  const MonotonicTime start = monotonic_now();
  // 2.999 ms is cut to 2, not rounded to 3. An end before its start gives 0 instead of wrapping to
  // a huge unsigned count.
  EXPECT_EQ(elapsed_ms(start, start + std::chrono::microseconds(2999)), 2u);
  EXPECT_EQ(elapsed_ms(start + std::chrono::seconds(1), start), 0u);
  EXPECT_EQ(wall_elapsed_ms(at_ns(5000000), at_ns(1000000)), 0u);
  EXPECT_EQ(wall_elapsed_ms(at_ns(1000000), at_ns(5999999)), 4u);
  // The widest span of the clock does not wrap.
  const auto lo = at_ns(std::numeric_limits<long long>::min());
  const auto hi = at_ns(std::numeric_limits<long long>::max());
  // hi - lo is 2^64 - 1 ns, which overflows a signed 64-bit count but fits an unsigned one.
  EXPECT_EQ(wall_elapsed_ms(lo, hi), std::numeric_limits<std::uint64_t>::max() / 1000000u);
}

}  // namespace
}  // namespace tw
