#pragma once
// The per-vault write lock: an exclusive flock(2) on `.tellwick/vault.lock`.
//
// Every read-change-write of vault files (the entity registry, review items, source metadata,
// stories, interviews, candidates) runs while holding it, so two commands, threads or
// processes never lose each other's updates. Readers take none. The kernel drops the lock when
// the holder dies, so a killed process never leaves a stale lock behind.
//
// The lock is re-entrant on one thread: a function that takes it inside a caller that already
// holds it (for the same vault) gets a nested guard, and the flock is dropped with the
// outermost guard. Another thread or process waits.
//
// The lock also carries the vault's rollback journal. A holder that writes several files calls
// `keep` for each file before it is created or replaced; the journal (`.tellwick/write-journal`)
// then names the file and keeps its old content as a hard link, and each writer of
// io_utils/vault_file records there, before it puts new content in place, what it leaves (inode,
// size, modification time, and the SHA-256 of the bytes it wrote, hashed as they were written).
// Each kept copy is recorded with the SHA-256 of its bytes too (the hash its writer computed when
// the file is still that write, else read once when kept). A vault copied, moved or restored
// after a crash has other inodes and perhaps other times: its files and kept copies are then
// judged by their bytes alone. A holder that succeeds calls `commit`; dropping the outermost
// guard then deletes the journal and the writes stand. Dropped without `commit` (an error
// returned), the holding's files are put back at once. A journal found when the lock is taken
// belongs to a holder that died, and is rolled back the same way.
//
// Each holding that writes a journal takes the next number of the vault's holdings, kept in the
// lock file and in its journal's first line: a journal older than the lock file's number was
// brought back after later writes (a sync tool, a backup) and is set aside, as is one naming a
// file that holds neither what its holder left nor what it kept; nothing of either is undone. A
// journal of a newer format is refused, untouched, at every taking of the lock.
//
// While it holds the lock, a holding keeps the folders it works in open (`.tellwick`, its kept
// copies' folder, each kept file's folder) and every walk of io_utils/vault_file on its thread
// starts below them, so a folder renamed or turned into a link during the holding cannot split
// its change. A file is kept only once its folder is open, and one whose folder is there but
// cannot be opened fails `keep` before the journal names it; a folder still missing is opened by
// the first walk that finds it (its writer's).
//
// The journal trusts only what it wrote: it names its vault, every path is a plain vault-relative
// path reached without following a link, `vault.json` and the database are never named, and a
// file is put back only while it is still exactly what the holder left. A kept copy is restored
// only as a regular file with one name on the vault's own file system, and the kept-copies folder
// is emptied only while it lies there too. A journal that cannot be used is set aside under
// `.tellwick/` untouched; a file changed since is left as it is now.
// Every rollback and set-aside is reported in the operations journal.

#include <chrono>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

namespace tw::services {

inline constexpr const char* kVaultLockPath = ".tellwick/vault.lock";
inline constexpr const char* kWriteJournalPath = ".tellwick/write-journal";
inline constexpr const char* kWriteJournalKeptPath = ".tellwick/write-journal-kept";

// How long `acquire` waits for another holder by default.
inline constexpr std::chrono::milliseconds kVaultLockWait{15000};
// A wait on another writer longer than this is listed among the active runs, phase
// `kVaultLockWaitPhase`, until it ends.
inline constexpr std::chrono::milliseconds kVaultLockWaitSaid{1500};
inline constexpr std::string_view kVaultLockWaitPhase = "wait_for_vault_lock";

// Test-only: a shorter wait for every later `acquire` of this process (the test driver sets it
// from its environment). Zero or less restores the default.
void set_vault_lock_wait(std::chrono::milliseconds wait) noexcept;

class VaultWriteLock {
 public:
  // Waits up to the limit for the lock, then rolls back a journal a dead holder left. Creates
  // `.tellwick` (not the vault folder itself) and the lock file when missing; `vault_busy` when
  // another holder keeps the lock past the limit; Io when a file cannot be made, locked or
  // restored.
  static std::expected<VaultWriteLock, AppError> acquire(const std::filesystem::path& vault_folder);
  static std::expected<VaultWriteLock, AppError> acquire(const std::filesystem::path& vault_folder,
                                                         std::chrono::milliseconds limit);

  VaultWriteLock(VaultWriteLock&& other) noexcept;
  VaultWriteLock& operator=(VaultWriteLock&& other) noexcept;
  VaultWriteLock(const VaultWriteLock&) = delete;
  VaultWriteLock& operator=(const VaultWriteLock&) = delete;
  ~VaultWriteLock();

  const std::filesystem::path& vault_folder() const { return vault_folder_; }

  // Marks the holding's writes as done: the outermost guard's commit lets them stand when the
  // holding ends; a nested guard's is left to its outer holder.
  void commit() noexcept;

  // For a holder whose database transaction is its real commit point, written after its files
  // and before that transaction commits: from then on the holding's writes stand exactly when
  // the database holds the audit event `audit_id`, so a kill between the database's commit and
  // the journal's end never leaves rows whose files were taken away again.
  std::expected<void, AppError> settle_with_audit_event(std::string_view audit_id) const;

  // What taking this lock did to a journal left behind, one sentence each for the user (files
  // rolled back, a journal set aside); empty for a nested taking.
  const std::vector<std::string>& recovery_notices() const { return notices_; }

  // Records in the journal, durably, the current state of each file (its content, or that it
  // is absent) before the caller creates or replaces it. A file already kept in this holding is
  // skipped. Paths must lie inside the vault folder.
  std::expected<void, AppError> keep(std::span<const std::filesystem::path> files) const;
  std::expected<void, AppError> keep(std::initializer_list<std::filesystem::path> files) const {
    return keep(std::span<const std::filesystem::path>(files.begin(), files.size()));
  }

  struct Held;

 private:
  VaultWriteLock(Held* held, std::filesystem::path vault_folder, bool outermost)
      : held_(held), vault_folder_(std::move(vault_folder)), outermost_(outermost) {}
  void release() noexcept;

  Held* held_ = nullptr;
  std::filesystem::path vault_folder_;
  bool outermost_ = false;
  std::vector<std::string> notices_;
};

// invalid_vault, with the sentence every taking of the lock gives, when a write journal of a newer
// format lies in the vault: a newer build was cut off while writing, and only it may finish that.
// Touches nothing; for commands that change the vault without taking the lock.
std::expected<void, AppError> check_write_journal_format(const std::filesystem::path& vault);

// Passes `outcome` on, committing `lock` first when it is a value.
template <class T>
std::expected<T, AppError> commit_on_success(VaultWriteLock& lock, std::expected<T, AppError> outcome) {
  if (outcome) lock.commit();
  return outcome;
}

}  // namespace tw::services
