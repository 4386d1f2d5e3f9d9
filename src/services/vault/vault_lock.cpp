#include "services/vault/vault_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crash_point.hpp"

#include "core/outcome.hpp"
#include "io_utils/vault_file.hpp"

namespace tw::services {

namespace fs = std::filesystem;

struct VaultWriteLock::Held {
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;
  int depth = 1;
  fs::path vault;
  // The journal of this holding: open once the first file is kept.
  int journal_fd = -1;
  std::set<std::string> kept;
  unsigned next_copy = 0;
};

namespace {

// The process's test override of the wait; zero means the default.
std::atomic<long long> wait_override_ms{0};

// The holdings of this thread: a nested acquire of the same lock file finds its holding here.
thread_local std::vector<std::unique_ptr<VaultWriteLock::Held>> held_here;

AppError errno_error(int err, std::string_view what, const fs::path& path) {
  return AppError::io(std::error_code(err, std::generic_category()), std::string(what) + " " + path.string());
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::expected<void, AppError> sync_folder(const fs::path& folder) {
  const int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_error(errno, "cannot open", folder));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL && err != EROFS) return std::unexpected(errno_error(err, "cannot sync", folder));
  return {};
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

fs::path journal_path(const fs::path& vault) { return vault / kWriteJournalPath; }
fs::path kept_folder(const fs::path& vault) { return vault / kWriteJournalKeptPath; }

void remove_kept_copies(const fs::path& vault) {
  std::error_code ec;
  fs::remove_all(kept_folder(vault), ec);
}

// Puts back every file a dead holder's journal names, newest entry first, then drops the
// journal. Safe to repeat after a crash in the middle: a restored copy is gone from the kept
// folder, a removed file stays removed.
std::expected<void, AppError> roll_back_journal(const fs::path& vault) {
  const fs::path journal = journal_path(vault);
  struct stat st {};
  if (::lstat(journal.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(errno_error(errno, "cannot read", journal));
    remove_kept_copies(vault);
    return {};
  }
  std::string text;
  {
    const int fd = open_retrying(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::unexpected(errno_error(errno, "cannot read", journal));
    char buffer[8192];
    for (;;) {
      const auto n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(errno_error(err, "cannot read", journal));
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  // Only whole lines count: a torn last line was never synced, so its file was never touched.
  struct Entry {
    fs::path file;
    std::optional<std::string> copy;
  };
  std::vector<Entry> entries;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const auto line = nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                                            text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    if (!line.is_object() || !line.contains("path") || !line["path"].is_string()) continue;
    const fs::path relative = line["path"].get<std::string>();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") continue;
    Entry entry{vault / relative, std::nullopt};
    if (line.contains("kept") && line["kept"].is_string()) entry.copy = line["kept"].get<std::string>();
    entries.push_back(std::move(entry));
  }
  std::set<fs::path> folders;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->copy) {
      const fs::path copy = kept_folder(vault) / *it->copy;
      if (::rename(copy.c_str(), it->file.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(errno_error(errno, "cannot restore", it->file));
    } else if (::unlink(it->file.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(errno_error(errno, "cannot remove", it->file));
    }
    folders.insert(it->file.parent_path());
  }
  for (const auto& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    if (auto synced = sync_folder(folder); !synced) return synced;
  }
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(errno_error(errno, "cannot remove", journal));
  if (auto synced = sync_folder(journal.parent_path()); !synced) return synced;
  remove_kept_copies(vault);
  return {};
}

// The writes of a finished holding stand: the journal goes first (that is the moment they
// become final), then the copies it kept.
void commit_journal(VaultWriteLock::Held& held) noexcept {
  if (held.journal_fd < 0) return;
  ::close(held.journal_fd);
  held.journal_fd = -1;
  crash_point("drop write journal");
  const fs::path journal = journal_path(held.vault);
  ::unlink(journal.c_str());
  (void)sync_folder(journal.parent_path());
  remove_kept_copies(held.vault);
}

}  // namespace

void set_vault_lock_wait(std::chrono::milliseconds wait) noexcept {
  wait_override_ms.store(wait.count() > 0 ? wait.count() : 0);
}

std::expected<VaultWriteLock, AppError> VaultWriteLock::acquire(const fs::path& vault_folder) {
  const long long override_ms = wait_override_ms.load();
  return acquire(vault_folder, override_ms > 0 ? std::chrono::milliseconds(override_ms) : kVaultLockWait);
}

std::expected<VaultWriteLock, AppError> VaultWriteLock::acquire(const fs::path& vault_folder,
                                                                std::chrono::milliseconds limit) {
  const fs::path folder = vault_folder / ".tellwick";
  std::error_code ec;
  // Not create_directories: a lock must never bring a missing vault folder into being.
  fs::create_directory(folder, ec);
  if (ec) return std::unexpected(AppError::io(ec, "cannot create " + folder.string()));
  const fs::path path = vault_folder / kVaultLockPath;
  // Reached from the vault root without following a link, and only as a plain file (never
  // blocking on a FIFO left in its place).
  auto dir = TW_TRY(io::open_vault_folder(vault_folder, folder, false));
  const std::string name = path.filename().string();
  int fd = -1;
  do {
    fd = ::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno_error(errno, "cannot open", path));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(errno_error(err, "cannot open", path));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(AppError::io(".tellwick/vault.lock: is not a regular file"));
  }
  for (auto& held : held_here) {
    if (held->device == st.st_dev && held->inode == st.st_ino) {
      ::close(fd);
      ++held->depth;
      return VaultWriteLock(held.get(), vault_folder);
    }
  }

  // Waits in short naps rather than blocking, so a writer that never finishes becomes a clear
  // answer instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto nap = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      return std::unexpected(errno_error(err, "cannot lock", path));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return std::unexpected(AppError(ErrorKind::VaultBusy));
    }
    std::this_thread::sleep_for(nap);
    nap = std::min(nap * 2, std::chrono::milliseconds(50));
  }

  if (auto rolled = roll_back_journal(vault_folder); !rolled) {
    ::close(fd);
    return std::unexpected(std::move(rolled.error()));
  }
  auto held = std::make_unique<Held>();
  held->device = st.st_dev;
  held->inode = st.st_ino;
  held->fd = fd;
  held->vault = vault_folder;
  Held* raw = held.get();
  held_here.push_back(std::move(held));
  return VaultWriteLock(raw, vault_folder);
}

std::expected<void, AppError> VaultWriteLock::keep(std::span<const fs::path> files) const {
  if (held_ == nullptr) return std::unexpected(AppError::io("the vault write lock is not held"));
  Held& held = *held_;
  std::string lines;
  bool linked = false;
  for (const fs::path& file : files) {
    const fs::path relative = file.lexically_normal().lexically_relative(held.vault.lexically_normal());
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
      return std::unexpected(AppError(ErrorKind::InvalidPath));
    if (!held.kept.insert(relative.string()).second) continue;
    nlohmann::json line = {{"path", relative.string()}};
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0) {
      if (!linked) {
        std::error_code ec;
        fs::create_directory(kept_folder(held.vault), ec);
        if (ec) return std::unexpected(AppError::io(ec, "cannot create " + kept_folder(held.vault).string()));
      }
      const std::string name = std::to_string(held.next_copy++);
      const fs::path copy = kept_folder(held.vault) / name;
      ::unlink(copy.c_str());
      // The writers replace files by rename, so the old content lives on under this link.
      if (::link(file.c_str(), copy.c_str()) != 0) return std::unexpected(errno_error(errno, "cannot keep", file));
      line["kept"] = name;
      linked = true;
    } else if (errno != ENOENT) {
      return std::unexpected(errno_error(errno, "cannot read", file));
    }
    lines += line.dump();
    lines += '\n';
  }
  if (lines.empty()) return {};
  if (linked) {
    if (auto synced = sync_folder(kept_folder(held.vault)); !synced) return synced;
  }
  if (held.journal_fd < 0) {
    const fs::path journal = journal_path(held.vault);
    held.journal_fd = open_retrying(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (held.journal_fd < 0) return std::unexpected(errno_error(errno, "cannot create", journal));
    if (auto synced = sync_folder(journal.parent_path()); !synced) return synced;
  }
  if (!write_all(held.journal_fd, lines) || ::fdatasync(held.journal_fd) != 0)
    return std::unexpected(errno_error(errno, "cannot write", journal_path(held.vault)));
  return {};
}

VaultWriteLock::VaultWriteLock(VaultWriteLock&& other) noexcept
    : held_(std::exchange(other.held_, nullptr)), vault_folder_(std::move(other.vault_folder_)) {}

VaultWriteLock& VaultWriteLock::operator=(VaultWriteLock&& other) noexcept {
  if (this != &other) {
    release();
    held_ = std::exchange(other.held_, nullptr);
    vault_folder_ = std::move(other.vault_folder_);
  }
  return *this;
}

VaultWriteLock::~VaultWriteLock() { release(); }

void VaultWriteLock::release() noexcept {
  Held* held = std::exchange(held_, nullptr);
  if (held == nullptr || --held->depth > 0) return;
  commit_journal(*held);
  // Closing the only descriptor of the open file drops the flock.
  ::close(held->fd);
  std::erase_if(held_here, [&](const std::unique_ptr<Held>& h) { return h.get() == held; });
}

}  // namespace tw::services
