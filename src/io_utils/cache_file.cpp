/*
 * Reads and replaces whole cache files, reporting failure just as an empty string or false. Each
 * operation comes in two forms: one takes a plain path, the other a root and opens the folders
 * through vault_file. Both readers end in read_open_cache_file, and both writers fill a new
 * temporary file, close it and rename it over the target.
 */
#include "io_utils/cache_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/ids.hpp"
#include "io_utils/vault_file.hpp"
#include "io_utils/whole_file.hpp"

namespace tw::io {

namespace fs = std::filesystem;

namespace {

// Reads the open file whole and closes it; empty unless it is a regular file that reads.
std::string read_open_cache_file(int fd) {
  // Takes over `fd` and closes it on every path. An empty file and a failed read look the same to
  // the caller.
  struct stat st{};
  std::string bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    auto read = read_open_file(fd, static_cast<std::uint64_t>(st.st_size));
    if (read) bytes = std::move(*read);
  }
  ::close(fd);
  return bytes;
}

bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that accepts nothing counts as a failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string read_cache_file(const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular-file check
  // then turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  return read_open_cache_file(fd);
}

std::string read_cache_file(const fs::path& root, const fs::path& path) {
  auto opened = open_vault_file(root, path);
  if (!opened) return {};
  return read_open_cache_file(opened->release());
}

bool write_cache_file(const fs::path& root, const fs::path& path, std::string_view bytes) {
  // Creating, renaming and deleting all go through this one descriptor, so they act on the same
  // folder even if its path is renamed meanwhile.
  auto folder = open_vault_folder(root, path.parent_path(), true);
  if (!folder) return false;
  const std::string name = path.filename().string();
  const std::string tmp = "." + name + "." + new_uuid_v7() + ".tmp";
  const int fd = ::openat(folder->get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes);
  // close comes first in the condition, so the descriptor is closed even after a failed write, and
  // an error it reports also stops the rename.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::renameat(folder->get(), tmp.c_str(), folder->get(), name.c_str()) != 0) {
    ::unlinkat(folder->get(), tmp.c_str(), 0);
    return false;
  }
  return true;
}

bool write_cache_file(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return false;
  // The temporary file sits in the target's own folder because rename cannot cross file systems.
  const fs::path tmp =
      path.parent_path() / ("." + path.filename().string() + "." + new_uuid_v7() + ".tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace tw::io
