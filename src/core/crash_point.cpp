#include "core/crash_point.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace tw {
namespace {

// Process-wide by nature: a kill point counts steps across every unit of one process.
std::atomic<bool> armed{false};
std::atomic<long> target{0};
std::atomic<bool> tracing{false};
std::atomic<long> counter{0};

}  // namespace

void arm_crash_points(long crash_at, bool trace) noexcept {
  target.store(crash_at);
  tracing.store(trace);
  armed.store(crash_at > 0 || trace);
}

void crash_point(std::string_view step) noexcept {
  if (!armed.load(std::memory_order_relaxed)) return;
  const long n = counter.fetch_add(1) + 1;
  if (tracing.load()) {
    std::fprintf(stderr, "crash-point %ld %.*s\n", n, static_cast<int>(step.size()), step.data());
    std::fflush(stderr);
  }
  if (n == target.load()) ::_exit(crash_point_exit_code);
}

}  // namespace tw
