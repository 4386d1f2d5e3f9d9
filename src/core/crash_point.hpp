#pragma once
// Test-only kill injection for the write paths. The test driver arms it from its environment
// (TELLWICK_IPC_CRASH_AT=N ends the process at the Nth step with exit code 86;
// TELLWICK_IPC_CRASH_TRACE=1 lists every step on stderr as "crash-point N <step>"), so a test
// can run an operation once to count its steps and then kill it at each one in turn. The window
// never arms it; unarmed, a step costs one relaxed load.

#include <string_view>

namespace tw {

inline constexpr int crash_point_exit_code = 86;

void arm_crash_points(long crash_at, bool trace) noexcept;

// One durable step of a write (a rename, a commit, a copy in place). Call it just before the
// step; the step's name is for the trace.
void crash_point(std::string_view step) noexcept;

}  // namespace tw
