#pragma once
// The sync's fingerprints of side files, kept outside the vault database in cache files of
// their own under `.tellwick/search-cache`: for each side file the stamp it had when the sync
// last read it and the keys of the rows its record wrote; beside them, in a small file of its
// own, the database file's stamp and change counter right after the last run's commit, so that
// a later run can tell whether the database is still the one the fingerprints describe.
//
// They are only ever trusted to skip reading a file whose stamp is unchanged; anything that
// does not decode whole and intact is no cache at all, and every file is read again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io_utils/file_stamp.hpp"

namespace tw::services {

// Views: into the decoded bytes, or into what the encoding run holds.
struct SideFileFingerprint {
  std::string_view path;  // "<folder>/<name>", the folder as the sync step names it
  io::FileStamp stamp;
  std::string_view row_keys;  // as `SyncBatch::row_keys` gives them
};

struct FingerprintCache {
  io::FileStamp database;                      // the database file after the run's commit
  std::optional<std::uint32_t> change_counter;  // its change counter then, when it keeps one
  std::vector<SideFileFingerprint> files;       // in the order the run listed them
};

// `<vault>/.tellwick/search-cache/side-file-fingerprints.index`: the entries, rewritten only
// when they change enough (a large vault's is megabytes).
std::filesystem::path sync_fingerprints_path(const std::filesystem::path& vault_path);
// `<vault>/.tellwick/search-cache/side-file-fingerprints.tag`: the database's state after the
// last commit and the checksum of the entries file it goes with, rewritten after every commit.
std::filesystem::path sync_fingerprints_tag_path(const std::filesystem::path& vault_path);

// The entries file (the database fields are not part of it).
std::string encode_sync_fingerprints(const FingerprintCache& fingerprints);
// The tag file for these database fields and the entries file `entries_bytes`.
std::string encode_sync_fingerprint_tag(const FingerprintCache& fingerprints,
                                        std::string_view entries_bytes);
// Nothing unless both are whole and intact and the tag names these entries. The entries view
// into `entries_bytes`, which must outlive them.
std::optional<FingerprintCache> decode_sync_fingerprints(std::string_view entries_bytes,
                                                         std::string_view tag_bytes);

// The change counter a whole tag names (the database as the last sync's commit left it), without
// the entries file; nothing when the tag is damaged or names none.
std::optional<std::uint32_t> sync_fingerprint_tag_counter(std::string_view tag_bytes);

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
