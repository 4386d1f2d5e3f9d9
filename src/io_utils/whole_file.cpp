#include "io_utils/whole_file.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tw::io {

namespace {

// Asks for huge pages under a large buffer not yet touched: taking its memory 4 KiB at a time
// (a fault per page) costs more than reading the file into it.
void advise_huge_pages(char* bytes, std::size_t size) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (size < 4 * kHuge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(bytes) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(bytes) + size) & ~(kHuge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::expected<std::string, int> read_open_file(int fd, std::optional<std::uint64_t> expected_size,
                                               std::uint64_t limit,
                                               const std::function<void(std::string_view)>& on_piece) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  if (!expected_size) {
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) expected_size = static_cast<std::uint64_t>(st.st_size);
  }
  // One byte past the limit tells a larger file; nothing more of it is ever held.
  const std::uint64_t most = std::min<std::uint64_t>(limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1,
                                                     std::numeric_limits<std::size_t>::max() / 2);
  std::uint64_t room = expected_size && *expected_size > 0 ? *expected_size + 1 : 65536;
  room = std::min(room, most);
  std::string out;
  std::size_t filled = 0;
  int failure = 0;
  for (bool ended = false; !ended;) {
    out.resize_and_overwrite(static_cast<std::size_t>(room), [&](char* bytes, std::size_t size) {
      if (filled == 0) advise_huge_pages(bytes, size);
      while (filled < size) {
        const ssize_t n = ::read(fd, bytes + filled, std::min(size - filled, kPiece));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          failure = n < 0 ? errno : 0;
          ended = true;
          break;
        }
        filled += static_cast<std::size_t>(n);
        if (on_piece) on_piece(std::string_view(bytes, filled));
      }
      return filled;
    });
    if (filled > limit) return std::unexpected(EFBIG);
    room = std::min(room * 2, most);
  }
  if (failure != 0) return std::unexpected(failure);
  return out;
}

}  // namespace tw::io
