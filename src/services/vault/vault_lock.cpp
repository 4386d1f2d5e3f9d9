#include "services/vault/vault_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "io_utils/vault_file.hpp"

namespace tw::services {

namespace fs = std::filesystem;

std::expected<VaultWriteLock, AppError> VaultWriteLock::acquire(const fs::path& vault_folder) {
  const fs::path folder = vault_folder / ".tellwick";
  std::error_code ec;
  // Not create_directories: a lock must never bring a missing vault folder into being.
  fs::create_directory(folder, ec);
  if (ec) return std::unexpected(AppError::io(ec, "cannot create " + folder.string()));
  const fs::path path = vault_folder / kVaultLockPath;
  // Reached from the vault root without following a link, and only as a plain file.
  auto dir = io::open_vault_folder(vault_folder, folder, false);
  if (!dir) return std::unexpected(std::move(dir.error()));
  const std::string name = path.filename().string();
  int fd = -1;
  do {
    fd = ::openat(dir->get(), name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return std::unexpected(AppError::io(std::error_code(errno, std::generic_category()), "cannot open " + path.string()));
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(AppError::io(".tellwick/vault.lock: is not a regular file"));
  }
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(AppError::io(std::error_code(err, std::generic_category()), "cannot lock " + path.string()));
  }
  return VaultWriteLock(fd, vault_folder);
}

VaultWriteLock::VaultWriteLock(VaultWriteLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), vault_folder_(std::move(other.vault_folder_)) {}

VaultWriteLock& VaultWriteLock::operator=(VaultWriteLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    vault_folder_ = std::move(other.vault_folder_);
  }
  return *this;
}

VaultWriteLock::~VaultWriteLock() { release(); }

void VaultWriteLock::release() noexcept {
  if (fd_ >= 0) {
    // Closing the only descriptor of the open file drops the flock.
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace tw::services
