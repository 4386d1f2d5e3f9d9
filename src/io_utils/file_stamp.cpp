#include "io_utils/file_stamp.hpp"

#include <fcntl.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

namespace tw::io {

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;
constexpr std::int64_t settle_ns = 100'000'000;
constexpr std::int64_t coarse_settle_ns = 3 * ns_per_second;

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * ns_per_second + t.tv_nsec;
}

}  // namespace

FileStamp file_stamp_of(const struct stat& st) {
  return FileStamp{static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
                   nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

std::int64_t wall_clock_ns() {
  struct timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return nanoseconds(t);
}

std::int64_t coarse_wall_clock_ns() {
  struct timespec t{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return nanoseconds(t);
}

bool stamp_before_tick(const FileStamp& stamp, std::int64_t coarse_ns) {
  const bool coarse = stamp.mtime_ns % ns_per_second == 0 && stamp.ctime_ns % ns_per_second == 0;
  const std::int64_t before = coarse ? coarse_ns - coarse_settle_ns : coarse_ns;
  return stamp.ctime_ns < before && stamp.mtime_ns < before;
}

bool stamp_settled(const FileStamp& stamp, std::int64_t now_ns) {
  // The modification time counts too, for file systems whose change time is the creation time,
  // and so does a time in the future.
  const bool coarse = stamp.mtime_ns % ns_per_second == 0 && stamp.ctime_ns % ns_per_second == 0;
  const std::int64_t settled_before = now_ns - (coarse ? coarse_settle_ns : settle_ns);
  return stamp.ctime_ns < settled_before && stamp.mtime_ns < settled_before;
}

void stat_names(int dir_fd, std::span<const char* const> names, std::span<struct stat> stats,
                std::span<int> errors) {
  const auto run = [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      errors[i] = ::fstatat(dir_fd, names[i], &stats[i], AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    }
  };
  // Below a few thousand names a thread costs about what it saves, and beyond the processors
  // this process may run on it only waits its turn.
  constexpr std::size_t names_per_thread = 2048;
  constexpr std::size_t max_threads = 4;
  std::size_t processors = max_threads;
  if (cpu_set_t allowed; ::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    processors = static_cast<std::size_t>(CPU_COUNT(&allowed));
  const std::size_t wanted = std::min({max_threads, processors, names.size() / names_per_thread});
  std::vector<std::thread> helpers;
  const std::size_t share = wanted > 1 ? (names.size() + wanted - 1) / wanted : names.size();
  std::size_t done = share;  // the calling thread takes the first share
  try {
    helpers.reserve(wanted);
    for (; wanted > 1 && done < names.size(); done += share) {
      const std::size_t end = std::min(names.size(), done + share);
      helpers.emplace_back(run, done, end);
    }
  } catch (const std::system_error&) {
    // No thread to spare: the rest is stat'ed here.
  }
  run(0, std::min(share, names.size()));
  if (done < names.size()) run(done, names.size());
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace tw::io
