#pragma once
// The per-vault write lock: an exclusive flock(2) on `.tellwick/vault.lock`.
//
// Every read-change-write of vault files (the entity registry, review items, source metadata)
// runs while holding it, so two commands, threads or processes never lose each other's
// updates. Readers take none. The kernel drops the lock when the holder dies, so a killed
// process never leaves a stale lock behind. The lock is not re-entrant: a function that may
// run inside a held lock takes the guard as a parameter instead of locking again.

#include <expected>
#include <filesystem>

#include "core/app_error.hpp"

namespace tw::services {

inline constexpr const char* kVaultLockPath = ".tellwick/vault.lock";

class VaultWriteLock {
 public:
  // Blocks until the lock is held. Creates `.tellwick` (not the vault folder itself) and the
  // lock file when missing; Io when either cannot be made or locked.
  static std::expected<VaultWriteLock, AppError> acquire(const std::filesystem::path& vault_folder);

  VaultWriteLock(VaultWriteLock&& other) noexcept;
  VaultWriteLock& operator=(VaultWriteLock&& other) noexcept;
  VaultWriteLock(const VaultWriteLock&) = delete;
  VaultWriteLock& operator=(const VaultWriteLock&) = delete;
  ~VaultWriteLock();

  const std::filesystem::path& vault_folder() const { return vault_folder_; }

 private:
  VaultWriteLock(int fd, std::filesystem::path vault_folder) : fd_(fd), vault_folder_(std::move(vault_folder)) {}
  void release() noexcept;

  int fd_ = -1;
  std::filesystem::path vault_folder_;
};

}  // namespace tw::services
