#include "services/vault/sync_fingerprints.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "io_utils/cache_file.hpp"

namespace tw::services {

namespace fs = std::filesystem;

namespace {

// Bumped whenever what a file's rows are made of changes, so that every file is read again.
constexpr std::string_view magic = "TWSYNCFP1\n";
constexpr std::string_view tag_magic = "TWSYNCTAG1\n";

// A check of the whole body, eight bytes at a time: a torn or damaged file fails it.
std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ bytes.size();
  const auto mix = [&](std::uint64_t word) {
    h ^= word;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
  };
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, 8);
    mix(word);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  mix(tail);
  return h;
}

}  // namespace

fs::path sync_fingerprints_path(const fs::path& vault_path) {
  return vault_path / ".tellwick" / "search-cache" / "side-file-fingerprints.index";
}

fs::path sync_fingerprints_tag_path(const fs::path& vault_path) {
  return vault_path / ".tellwick" / "search-cache" / "side-file-fingerprints.tag";
}

namespace {

// Checks the trailing checksum; the body without it.
std::optional<std::string_view> checked_body(std::string_view bytes, std::string_view file_magic) {
  if (bytes.size() < file_magic.size() + sizeof(std::uint64_t) || !bytes.starts_with(file_magic)) {
    return std::nullopt;
  }
  const std::string_view body = bytes.substr(0, bytes.size() - sizeof(std::uint64_t));
  std::uint64_t stored_sum = 0;
  std::memcpy(&stored_sum, bytes.data() + body.size(), sizeof stored_sum);
  if (stored_sum != checksum(body)) return std::nullopt;
  return body.substr(file_magic.size());
}

std::uint64_t trailing_checksum(std::string_view bytes) {
  std::uint64_t sum = 0;
  if (bytes.size() >= sizeof sum) std::memcpy(&sum, bytes.data() + bytes.size() - sizeof sum, sizeof sum);
  return sum;
}

}  // namespace

// The entries file: magic, the count, then per file its path, stamp and row keys; last the
// checksum of everything before it.
std::string encode_sync_fingerprints(const FingerprintCache& fingerprints) {
  std::string out{magic};
  std::size_t bytes = out.size() + 2 * sizeof(std::uint64_t);
  for (const SideFileFingerprint& file : fingerprints.files) {
    bytes += 40 + file.path.size() + file.row_keys.size();
  }
  out.reserve(bytes);
  io::put_cache_number(out, static_cast<std::uint32_t>(fingerprints.files.size()));
  for (const SideFileFingerprint& file : fingerprints.files) {
    io::put_cache_text(out, file.path);
    io::put_cache_stamp(out, file.stamp);
    io::put_cache_text(out, file.row_keys);
  }
  io::put_cache_number(out, checksum(out));
  return out;
}

// The tag file: magic, the database's stamp, whether a change counter follows and the counter,
// the checksum of the entries file it goes with; last its own checksum.
std::string encode_sync_fingerprint_tag(const FingerprintCache& fingerprints,
                                        std::string_view entries_bytes) {
  std::string out{tag_magic};
  io::put_cache_stamp(out, fingerprints.database);
  io::put_cache_number(out, static_cast<std::uint8_t>(fingerprints.change_counter.has_value()));
  io::put_cache_number(out, fingerprints.change_counter.value_or(0));
  io::put_cache_number(out, trailing_checksum(entries_bytes));
  io::put_cache_number(out, checksum(out));
  return out;
}

std::optional<std::uint32_t> sync_fingerprint_tag_counter(std::string_view tag_bytes) {
  const auto tag = checked_body(tag_bytes, tag_magic);
  if (!tag) return std::nullopt;
  io::CacheCursor cursor{*tag};
  io::FileStamp stamp;
  std::uint8_t has_counter = 0;
  std::uint32_t counter = 0;
  if (!cursor.stamp(stamp) || !cursor.number(has_counter) || has_counter != 1 || !cursor.number(counter))
    return std::nullopt;
  return counter;
}

std::optional<FingerprintCache> decode_sync_fingerprints(std::string_view entries_bytes,
                                                         std::string_view tag_bytes) {
  const auto tag = checked_body(tag_bytes, tag_magic);
  const auto entries = checked_body(entries_bytes, magic);
  if (!tag || !entries) return std::nullopt;

  FingerprintCache out;
  io::CacheCursor tag_cursor{*tag};
  std::uint8_t has_counter = 0;
  std::uint32_t counter = 0;
  std::uint64_t entries_sum = 0;
  if (!tag_cursor.stamp(out.database) || !tag_cursor.number(has_counter) || has_counter > 1 ||
      !tag_cursor.number(counter) || !tag_cursor.number(entries_sum) || !tag_cursor.done() ||
      entries_sum != trailing_checksum(entries_bytes)) {
    return std::nullopt;
  }
  if (has_counter) out.change_counter = counter;

  io::CacheCursor cursor{*entries};
  std::uint32_t count = 0;
  if (!cursor.number(count)) return std::nullopt;
  // Each entry takes at least 40 bytes: a count beyond what the file can hold is damage.
  if (count > entries->size() / 40) return std::nullopt;
  out.files.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    SideFileFingerprint file;
    if (!cursor.text(file.path) || !cursor.stamp(file.stamp) || !cursor.text(file.row_keys)) {
      return std::nullopt;
    }
    out.files.push_back(file);
  }
  if (!cursor.done()) return std::nullopt;
  return out;
}

std::optional<SyncFingerprintLock> SyncFingerprintLock::acquire(const fs::path& vault_path) {
  // Not create_directories: a lock must never bring a missing vault folder into being.
  std::error_code ec;
  const fs::path folder = sync_fingerprints_path(vault_path).parent_path();
  for (const fs::path& dir : {folder.parent_path(), folder})
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  const fs::path path = folder / "side-file-fingerprints.lock";
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return SyncFingerprintLock{fd};
}

SyncFingerprintLock::SyncFingerprintLock(SyncFingerprintLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

SyncFingerprintLock::~SyncFingerprintLock() {
  // Closing the only descriptor of the open file drops the flock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tw::services
