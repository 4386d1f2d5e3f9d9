#pragma once
// What a file's stat says about its bytes without reading them: inode, size, modification and
// change times in nanoseconds. Two equal stamps of a settled file mean the same bytes; the sync
// and the source index compare them instead of reading a file again.

#include <sys/stat.h>

#include <cstdint>
#include <span>

namespace tw::io {

struct FileStamp {
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp file_stamp_of(const struct stat& st);

// The wall clock in nanoseconds since the epoch, as file times count.
std::int64_t wall_clock_ns();

// The coarse wall clock (CLOCK_REALTIME_COARSE), the one the kernel stamps file changes with.
std::int64_t coarse_wall_clock_ns();

// True when every change made to the file after `coarse_ns` was read must give it other times:
// its times lie before that tick, and later changes are stamped at it or after. Whole-second
// times (a file system that keeps no fraction) must lie a few seconds before it.
bool stamp_before_tick(const FileStamp& stamp, std::int64_t coarse_ns);

// False when the file's times lie so close to `now_ns` (or after it) that the file could change
// again without its stamp showing it: file times advance in coarse ticks. Times without a
// fraction of a second come from a file system that keeps whole seconds (or two, FAT) and get
// a wider window. Such a stamp is not kept: the file is read again until it has settled.
bool stamp_settled(const FileStamp& stamp, std::int64_t now_ns);

// `fstatat(dir_fd, names[i], AT_SYMLINK_NOFOLLOW)` for every name, into `stats[i]`, with
// `errors[i]` its errno (0 on success). A large folder is stat'ed by a few threads at once (no more than the processors this process
// may run on): the
// kernel's lookups dominate a listing of thousands of files, and they run in parallel.
void stat_names(int dir_fd, std::span<const char* const> names, std::span<struct stat> stats,
                std::span<int> errors);

}  // namespace tw::io
