#pragma once
// Cache files of our own under `.tellwick/` (the source index, the sync's fingerprints): what
// they hold can always be rebuilt from the vault, so reading one that is missing or unreadable
// gives nothing, and a write that fails is not an error.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "io_utils/file_stamp.hpp"

namespace tw::io {

// The whole file; empty when it is missing, not a regular file, reached through a link or
// unreadable.
std::string read_cache_file(const std::filesystem::path& path);

// Replaces the file whole: written beside it under a hidden temporary name and renamed over it,
// without waiting for the disk (a file torn by a crash fails its reader's checks and is
// rebuilt). Creates the parent folders. False, with no temporary left, when anything fails.
bool write_cache_file(const std::filesystem::path& path, std::string_view bytes);

// The same for a cache file below a vault root: every folder from the root down is opened
// without following a link (see vault_file.hpp), so a link on the way reads as no cache and is
// never written through.
std::string read_cache_file(const std::filesystem::path& root, const std::filesystem::path& path);
bool write_cache_file(const std::filesystem::path& root, const std::filesystem::path& path, std::string_view bytes);

// The caches' binary form: numbers in the machine's own byte order (a cache never leaves it),
// texts as a 32-bit length and their bytes.
template <class N>
void put_cache_number(std::string& out, N value) {
  char bytes[sizeof(N)];
  std::memcpy(bytes, &value, sizeof(N));
  out.append(bytes, sizeof(N));
}
inline void put_cache_text(std::string& out, std::string_view text) {
  put_cache_number(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}
inline void put_cache_stamp(std::string& out, const FileStamp& stamp) {
  put_cache_number(out, stamp.inode);
  put_cache_number(out, stamp.size);
  put_cache_number(out, stamp.mtime_ns);
  put_cache_number(out, stamp.ctime_ns);
}

// Reads that form back; every read is false once the bytes run short.
class CacheCursor {
 public:
  explicit CacheCursor(std::string_view bytes) : rest_(bytes) {}
  template <class N>
  bool number(N& value) {
    if (rest_.size() < sizeof(N)) return false;
    std::memcpy(&value, rest_.data(), sizeof(N));
    rest_.remove_prefix(sizeof(N));
    return true;
  }
  bool text(std::string_view& value) {
    std::uint32_t size = 0;
    if (!number(size) || rest_.size() < size) return false;
    value = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return true;
  }
  bool text(std::string& value) {
    std::string_view view;
    if (!text(view)) return false;
    value.assign(view);
    return true;
  }
  bool stamp(FileStamp& value) {
    return number(value.inode) && number(value.size) && number(value.mtime_ns) && number(value.ctime_ns);
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace tw::io
