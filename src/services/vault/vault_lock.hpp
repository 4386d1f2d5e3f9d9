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
// then names the file and keeps its old content as a hard link. Dropping the outermost guard
// deletes the journal: from then on the writes stand. A journal found when the lock is taken
// belongs to a holder that died (a live one would still hold the lock), so its files are put
// back as they were before that holder's first write, and the interrupted operation is
// as if never started.

#include <chrono>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <span>

#include "core/app_error.hpp"

namespace tw::services {

inline constexpr const char* kVaultLockPath = ".tellwick/vault.lock";
inline constexpr const char* kWriteJournalPath = ".tellwick/write-journal";
inline constexpr const char* kWriteJournalKeptPath = ".tellwick/write-journal-kept";

// How long `acquire` waits for another holder by default.
inline constexpr std::chrono::milliseconds kVaultLockWait{15000};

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

  // Records in the journal, durably, the current state of each file (its content, or that it
  // is absent) before the caller creates or replaces it. A file already kept in this holding is
  // skipped. Paths must lie inside the vault folder.
  std::expected<void, AppError> keep(std::span<const std::filesystem::path> files) const;
  std::expected<void, AppError> keep(std::initializer_list<std::filesystem::path> files) const {
    return keep(std::span<const std::filesystem::path>(files.begin(), files.size()));
  }

  struct Held;

 private:
  VaultWriteLock(Held* held, std::filesystem::path vault_folder) : held_(held), vault_folder_(std::move(vault_folder)) {}
  void release() noexcept;

  Held* held_ = nullptr;
  std::filesystem::path vault_folder_;
};

}  // namespace tw::services
