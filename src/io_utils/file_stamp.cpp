#include "io_utils/file_stamp.hpp"

#include <time.h>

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

bool stamp_settled(const FileStamp& stamp, std::int64_t now_ns) {
  // The modification time counts too, for file systems whose change time is the creation time,
  // and so does a time in the future.
  const bool coarse = stamp.mtime_ns % ns_per_second == 0 && stamp.ctime_ns % ns_per_second == 0;
  const std::int64_t settled_before = now_ns - (coarse ? coarse_settle_ns : settle_ns);
  return stamp.ctime_ns < settled_before && stamp.mtime_ns < settled_before;
}

}  // namespace tw::io
