#pragma once
// The sync's fingerprints of side files, kept outside the vault database in a cache file of
// their own, `.tellwick/search-cache/side-file-fingerprints.index`: for each side file the
// stamp it had when the sync last read it and the keys of the rows its record wrote. With them
// the database file's own stamp and change counter right after that run's commit, so that a
// later run can tell whether the database is still the one the fingerprints describe.
//
// The file is only ever trusted to skip reading a file whose stamp is unchanged; anything that
// does not decode whole and intact is no cache at all, and every file is read again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "io_utils/file_stamp.hpp"

namespace tw::services {

struct SideFileFingerprint {
  io::FileStamp stamp;
  std::string row_keys;  // as `SyncBatch::row_keys` gives them
};

struct SyncFingerprints {
  io::FileStamp database;                      // the database file after the run's commit
  std::optional<std::uint32_t> change_counter;  // its change counter then, when it keeps one
  // By "<folder>/<name>", the folder as the sync step names it.
  std::unordered_map<std::string, SideFileFingerprint> files;
};

// `<vault>/.tellwick/search-cache/side-file-fingerprints.index`
std::filesystem::path sync_fingerprints_path(const std::filesystem::path& vault_path);

std::string encode_sync_fingerprints(const SyncFingerprints& fingerprints);
// Nothing unless the bytes are one whole, intact cache of this format.
std::optional<SyncFingerprints> decode_sync_fingerprints(std::string_view bytes);

// Held by a sync from reading the fingerprints until it has written them back, so that the file
// always follows the last commit: without it, a run that committed earlier could write its
// fingerprints over those of a run that committed later. An exclusive flock(2) on
// `.tellwick/search-cache/side-file-fingerprints.lock`; the kernel drops it when the holder dies.
class SyncFingerprintLock {
 public:
  // Blocks until held; nothing when the lock file cannot be made or locked.
  static std::optional<SyncFingerprintLock> acquire(const std::filesystem::path& vault_path);

  SyncFingerprintLock(SyncFingerprintLock&& other) noexcept;
  SyncFingerprintLock& operator=(SyncFingerprintLock&&) = delete;
  SyncFingerprintLock(const SyncFingerprintLock&) = delete;
  ~SyncFingerprintLock();

 private:
  explicit SyncFingerprintLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tw::services
