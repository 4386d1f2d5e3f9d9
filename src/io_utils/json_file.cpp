/*
 * Writes files so that a reader sees either the old content or the new, and reads them back whole,
 * as checked UTF-8 or as a SHA-256 digest. Both writers prepare a hidden temporary file beside the
 * target, flush it and then give it the final name: by rename when replacing, by link when an
 * existing file must stay. Syncing the folder afterwards makes the new name last through a crash.
 * Failures travel as AppError, mostly built by io_errno, and the last two functions tie paths to a
 * vault root.
 */
#include "io_utils/json_file.hpp"
#include "io_utils/sha256_stream.hpp"
#include "json/utf8.hpp"

#include "core/crash_point.hpp"

#include <array>
#include <memory>
#include <utility>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/vault_file.hpp"

namespace tw::io {
namespace fs = std::filesystem;

namespace {

// Takes the error number as an argument because errno may change before the message is built, for
// instance during a cleanup call.
AppError io_errno(int err, std::string_view what, const fs::path& path) {
  return AppError::io(std::string(what) + " " + json::message_excerpt(path_to_lossy_string(path)) + ": " +
                      std::error_code(err, std::generic_category()).message());
}

// Closes a descriptor on scope exit unless released.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Leaves -1 behind, so the destructor does nothing. `close(file.release())` thus closes exactly
  // once and still lets the caller see an error from close.
  int release() { return std::exchange(fd, -1); }
};

// lstat looks at the entry itself, so a link whose target is gone still counts as existing.
bool entry_exists(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// fsync on a file does not cover its name; that is stored in the folder, which needs its own sync
// for a rename or link to survive a crash.
std::expected<void, AppError> sync_folder(const fs::path& folder) {
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return std::unexpected(io_errno(errno, "cannot open folder", folder));
  // Some file systems cannot sync a folder; the rename itself has happened.
  if (::fsync(dir.fd) != 0 && errno != EINVAL && errno != EROFS)
    return std::unexpected(io_errno(errno, "cannot sync folder", folder));
  return {};
}

std::expected<void, AppError> write_text_atomic_mode(const fs::path& target, std::string_view text,
                                                     mode_t mode) {
  // Refuses targets that name no file: an empty path, "notes/" with nothing after the separator,
  // or a last part of "." or "..". The check comes before anything is created on disk.
  if (target.empty() || !target.has_filename()) return std::unexpected(AppError(ErrorKind::InvalidPath));
  const auto name = target.filename();
  if (name == "." || name == ".." || !is_valid_utf8(name.native()))
    return std::unexpected(AppError(ErrorKind::InvalidPath));
  fs::path parent = target.parent_path();
  // A bare name such as "a.json" has an empty parent, which can be neither created nor opened; "."
  // stands for the same folder.
  if (parent.empty()) parent = ".";

  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(io_errno(ec.value(), "cannot create folder", parent));

  const auto tmp = temporary_path_for(target, new_uuid_v7());
  const auto backup = backup_path_for(target);

  {
    // The content must be written, flushed and closed before the rename. Renaming earlier could
    // leave the target's name on incomplete data after a crash.
    Fd file{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode)};
    if (file.fd < 0) return std::unexpected(io_errno(errno, "cannot create", tmp));
    if (!write_all(file.fd, text)) return std::unexpected(io_errno(errno, "cannot write", tmp));
    if (::fsync(file.fd) != 0) return std::unexpected(io_errno(errno, "cannot flush", tmp));
    if (::close(file.release()) != 0) return std::unexpected(io_errno(errno, "cannot close", tmp));
  }

  // rename(2) replaces the target in one step: there is no moment without it.
  crash_point("rename");
  if (::rename(tmp.c_str(), target.c_str()) != 0)
    return std::unexpected(io_errno(errno, "cannot move into place", target));

  // The folder is synced before the backup goes, so the older copy is not deleted until the new
  // name is on disk. An error from here on does not mean the old content is still in place: the
  // rename has already happened.
  if (auto synced = sync_folder(parent); !synced) return synced;

  // A backup left by an interrupted older write is stale once new content is in place.
  if (entry_exists(backup) && ::unlink(backup.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(io_errno(errno, "cannot delete backup", backup));
  return {};
}

}  // namespace

// write may accept only part of the data, so the view shrinks by what was taken and the loop goes
// on. On false, errno still holds the reason and callers read it at once.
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

// For "notes/a.json" and uuid U this gives "notes/.a.json.U.tmp". Staying in the target's folder
// keeps both names on one file system, which rename and link require.
fs::path temporary_path_for(const fs::path& target, std::string_view uuid) {
  std::string name = ".";
  name += target.filename().native();
  name += '.';
  name += uuid;
  name += ".tmp";
  return target.parent_path() / name;
}

fs::path backup_path_for(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().native() + ".previous");
}

std::expected<void, AppError> write_text_atomic(const fs::path& target, std::string_view text) {
  return write_text_atomic_mode(target, text, 0600);
}

std::expected<void, AppError> write_private_text_atomic(const fs::path& target, std::string_view text) {
  return write_text_atomic_mode(target, text, 0600);
}

// True means the file was created, false that the name was already taken; neither is an error. An
// existing file is left untouched.
std::expected<bool, AppError> create_text_exclusive(const fs::path& target, std::string_view text) {
  if (target.empty() || !target.has_filename()) return std::unexpected(AppError(ErrorKind::InvalidPath));
  const auto name = target.filename();
  if (name == "." || name == ".." || !is_valid_utf8(name.native()))
    return std::unexpected(AppError(ErrorKind::InvalidPath));
  fs::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(io_errno(ec.value(), "cannot create folder", parent));
  // Only spares the work of writing a temporary file. Another process may still create the target
  // after this check, and the link below settles that case.
  if (entry_exists(target)) return false;

  const auto tmp = temporary_path_for(target, new_uuid_v7());
  {
    Fd file{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (file.fd < 0) return std::unexpected(io_errno(errno, "cannot create", tmp));
    bool ok = write_all(file.fd, text) && ::fsync(file.fd) == 0;
    // Saved before unlink, which could overwrite errno and make the message report the wrong
    // cause.
    const int err = errno;
    if (!ok) {
      ::unlink(tmp.c_str());
      return std::unexpected(io_errno(err, "cannot write", tmp));
    }
    if (::close(file.release()) != 0) {
      const int close_err = errno;
      ::unlink(tmp.c_str());
      return std::unexpected(io_errno(close_err, "cannot close", tmp));
    }
  }
  // link fails with EEXIST when the name is taken, where rename would silently replace the file.
  // On success both names share one file, so removing the temporary name leaves the target whole;
  // on failure the same unlink clears the leftover.
  const int linked = ::link(tmp.c_str(), target.c_str());
  const int link_err = errno;
  ::unlink(tmp.c_str());
  if (linked != 0) {
    if (link_err == EEXIST) return false;
    return std::unexpected(io_errno(link_err, "cannot move into place", target));
  }
  // The target already exists at this point, so an error here does not mean that nothing was
  // created.
  TW_CHECK(sync_folder(parent));
  return true;
}

std::expected<void, AppError> write_json_value_atomic(const fs::path& target, const nlohmann::json& value) {
  return write_text_atomic(target, json::write_value_pretty(value));
}

std::expected<std::string, AppError> read_file_bytes(const fs::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(io_errno(errno, "cannot open", path));
  struct stat st{};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(io_errno(errno, "cannot read", path));
  // A folder can be opened read-only, so it is refused here by name of error instead of at the
  // first read.
  if (S_ISDIR(st.st_mode)) return std::unexpected(io_errno(EISDIR, "cannot read", path));
  std::string out;
  // The reported size is only a hint for the reservation. The loop reads until read returns 0, so
  // a file that grows meanwhile, or one that reports size 0 but has content, is still read to its
  // end.
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 65536> buf;
  for (;;) {
    const auto n = ::read(file.fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_errno(errno, "cannot read", path));
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  return out;
}

std::expected<std::string, AppError> read_utf8_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  // A failure to read has already been returned with its own message; this one concerns bytes that
  // were read but are not text.
  if (!is_valid_utf8(*bytes))
    return std::unexpected(AppError::io("stream did not contain valid UTF-8: " + path_to_lossy_string(path)));
  return bytes;
}

std::expected<std::string, AppError> sha256_file_hex(const fs::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(io_errno(errno, "cannot open", path));
  auto digest = sha256_of_fd(file.fd);
  if (digest.error != 0) return std::unexpected(io_errno(digest.error, "cannot read", path));
  return std::move(digest.hex);
}

std::expected<std::string, AppError> read_utf8_file_inside(const fs::path& vault_root, const fs::path& relative) {
  // Joining an absolute path with `/` would discard the root altogether: "/v" / "/x" is "/x".
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
    return std::unexpected(AppError(ErrorKind::InvalidPath));
  }
  for (const fs::path& component : relative) {
    // Refuses ".." wherever it stands, even in "a/../b", which would not leave the root.
    if (component == "..") return std::unexpected(AppError(ErrorKind::InvalidPath));
  }
  // No link below the root is followed, so the file cannot lie outside the vault.
  return read_vault_utf8(vault_root, vault_root / relative);
}

// Compares the paths part by part and never touches the disk, so links and ".." are not resolved.
// With root "/data/vault", "/data/vault/n/a.md" gives "n/a.md", while "/data/vault2/a.md" is
// InvalidPath because "vault2" is not "vault". The root itself gives an empty string.
std::expected<std::string, AppError> vault_relative_path(const fs::path& vault_root, const fs::path& path) {
  auto p = path.begin();
  for (auto r = vault_root.begin(); r != vault_root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return std::unexpected(AppError(ErrorKind::InvalidPath));
    ++p;
  }
  fs::path rest;
  // Skipping empty parts drops a trailing separator, so "/data/vault/n/" gives "n".
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  std::string text = path_to_lossy_string(rest);
  for (auto& c : text)
    if (c == '\\') c = '/';
  return text;
}

}  // namespace tw::io
