#include "io_utils/vault_file.hpp"

#include <nlohmann/json.hpp>
#include "json/utf8.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>


#include "core/crash_point.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/folder_pins.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/path_text.hpp"
#include "io_utils/sha256_stream.hpp"
#include "io_utils/streamed_vault_write.hpp"
#include "io_utils/whole_file.hpp"
#include "json/pull_reader.hpp"
#include "json/record.hpp"

namespace tw::io {
namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// A place below the root: its components and its vault-relative text.
struct Place {
  std::vector<std::string> parts;
  std::string text;
};

std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += lossy_utf8(parts[i]);
  }
  return out;
}

std::expected<Place, AppError> place_of(const fs::path& root, const fs::path& path) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty() || *r == ".") continue;  // a trailing separator or "." of the root
    while (p != path.end() && (p->empty() || *p == ".")) ++p;
    if (p == path.end() || *p != *r) return std::unexpected(AppError(ErrorKind::InvalidPath));
    ++p;
  }
  Place place;
  for (; p != path.end(); ++p) {
    if (p->empty() || *p == ".") continue;
    if (*p == ".." || p->has_root_directory()) return std::unexpected(AppError(ErrorKind::InvalidPath));
    place.parts.push_back(p->native());
  }
  place.text = join(place.parts, place.parts.size());
  return place;
}

std::string shown(const std::string& text) { return text.empty() ? std::string(".") : text; }

AppError named(const std::string& text, std::string_view what) {
  return AppError::io(shown(text) + ": " + std::string(what));
}

AppError named_errno(const std::string& text, int err) {
  return named(text, std::error_code(err, std::generic_category()).message());
}

// Everything the program makes in a vault is its user's alone, whatever the umask.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

constexpr std::string_view link_refused = "is a symbolic link; links inside a vault are not followed";
constexpr std::string_view not_a_folder = "is not a folder";
constexpr std::string_view not_a_file = "is not a regular file";

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::special;
}

std::expected<UniqueFd, AppError> open_root(const fs::path& root) {
  // The root may be a link: it is followed.
  UniqueFd fd{::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (fd.get() < 0)
    return std::unexpected(AppError::io("cannot open the vault folder " + json::message_excerpt(path_to_lossy_string(root)) + ": " +
                                        std::error_code(errno, std::generic_category()).message()));
  return fd;
}

// Why the entry `name` in `dir` could not be opened as the wanted kind.
AppError refusal(int dir, const std::string& name, const std::string& text, bool want_folder, int err) {
  struct stat st{};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return named(text, link_refused);
    if (want_folder && !S_ISDIR(st.st_mode)) return named(text, not_a_folder);
    if (!want_folder && !S_ISREG(st.st_mode)) return named(text, not_a_file);
  }
  return named_errno(text, err);
}

std::expected<void, AppError> sync_dir(int dir, const std::string& text);

// A folder just made by name, and the folder it was made in.
std::expected<void, AppError> sync_made_folder(const fs::path& folder) {
  for (const fs::path& p : {folder, folder.parent_path()}) {
    UniqueFd dir{::open(p.empty() ? "." : p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.get() < 0) return std::unexpected(named_errno(path_to_lossy_string(p), errno));
    TW_CHECK(sync_dir(dir.get(), path_to_lossy_string(p)));
  }
  return {};
}

}  // namespace

std::expected<void, AppError> create_folder_chain(const fs::path& folder, bool private_last) {
  std::vector<fs::path> chain;
  struct stat seen{};
  for (fs::path p = folder; !p.empty() && ::stat(p.c_str(), &seen) != 0 && errno == ENOENT; p = p.parent_path()) {
    chain.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const bool private_one = private_last && *it == folder;
    if (::mkdir(it->c_str(), private_one ? kFolderMode : 0777) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(AppError::io("cannot create folder " + json::message_excerpt(path_to_lossy_string(*it)) +
                                          ": " + std::error_code(errno, std::generic_category()).message()));
    }
    if (private_one) ::chmod(it->c_str(), kFolderMode);
    TW_CHECK(sync_made_folder(*it));
  }
  return {};
}

namespace {
thread_local FolderPins folder_pins;

// Opens the folders of `place` up to (not including) component `count`; a
// missing one is created when `create`, else answered as ENOENT in `missing`.
// A folder the thread's holder pinned is taken as it was opened then, not looked up again.
std::expected<UniqueFd, AppError> walk(const fs::path& root, const Place& place, std::size_t count, bool create,
                                       bool* missing) {
  // A root that is not there yet holds nothing; a writer makes it, as it makes any folder.
  struct stat root_st{};
  if (::stat(root.empty() ? "." : root.c_str(), &root_st) != 0 && errno == ENOENT) {
    if (create) {
      // The folders above are the user's; the vault's own is private. Each one made is synced
      // with the folder it was made in, so a power cut cannot take back a vault that was answered.
      const fs::path own = root.has_filename() ? root : root.parent_path();
      TW_CHECK(create_folder_chain(own, true));
    } else if (missing) {
      *missing = true;
      return UniqueFd{};
    }
  }
  std::size_t first = 0;
  std::expected<UniqueFd, AppError> cur = UniqueFd{};
  for (std::size_t k = folder_pins.pinned ? count : 0; k > 0; --k) {
    const int pinned = folder_pins.pinned(root, join(place.parts, k));
    if (pinned >= 0) {
      cur = UniqueFd{pinned};
      first = k;
      break;
    }
  }
  if (first == 0) cur = open_root(root);
  if (!cur) return cur;
  for (std::size_t i = first; i < count; ++i) {
    const std::string& name = place.parts[i];
    const std::string text = join(place.parts, i + 1);
    int fd = ::openat(cur->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT && create) {
      const bool made = ::mkdirat(cur->get(), name.c_str(), kFolderMode) == 0;
      if (!made && errno != EEXIST) return std::unexpected(named_errno(text, errno));
      fd = ::openat(cur->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      // Whatever the umask took away: the owner must be able to fill the folder.
      if (made && fd >= 0) ::fchmod(fd, kFolderMode);
      // The new folder and its entry in the one above are durable before anything is put in it.
      if (made && fd >= 0) {
        UniqueFd made_fd{fd};
        TW_CHECK(sync_dir(fd, text));
        TW_CHECK(sync_dir(cur->get(), join(place.parts, i)));
        fd = made_fd.release();
      }
    }
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT && missing) {
        *missing = true;
        return UniqueFd{};
      }
      return std::unexpected(refusal(cur->get(), name, text, true, err));
    }
    *cur = UniqueFd{fd};
    if (folder_pins.opened) folder_pins.opened(root, text, fd);
  }
  return cur;
}

// The last component's kind, seen from its folder without following it.
std::expected<EntryKind, AppError> kind_at(int dir, const std::string& name, const std::string& text) {
  struct stat st{};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return EntryKind::missing;
    return std::unexpected(named_errno(text, errno));
  }
  return kind_of(st.st_mode);
}

std::expected<UniqueFd, AppError> open_file_in(int dir, const std::string& name, const std::string& text) {
  // Looked at first, so a device or FIFO is never opened at all; then opened
  // without following and without blocking, and checked again by descriptor.
  const auto kind = TW_TRY(kind_at(dir, name, text));
  if (kind == EntryKind::missing) return std::unexpected(named_errno(text, ENOENT));
  if (kind == EntryKind::link) return std::unexpected(named(text, link_refused));
  if (kind != EntryKind::file) return std::unexpected(named(text, not_a_file));
  UniqueFd fd{::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (fd.get() < 0) return std::unexpected(refusal(dir, name, text, false, errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(named_errno(text, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(named(text, not_a_file));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// With `utf8`, also whether the bytes are UTF-8, checked piece by piece as they arrive (while
// they are still in the cache: a second pass over a file of hundreds of megabytes costs as
// much as reading it).
std::expected<std::string, AppError> read_all(int fd, const std::string& text, bool* utf8 = nullptr) {
  std::size_t checked = 0;
  bool valid = true;
  // Checks up to the start of the last sequence, which may not have arrived whole. A cut at a
  // continuation byte makes the next piece start with one, which fails as the whole would.
  auto check = [&](std::string_view bytes, bool last) {
    if (!valid) return;
    std::size_t end = bytes.size();
    if (!last) {
      for (int k = 0; k < 3 && end > checked && (static_cast<unsigned char>(bytes[end - 1]) & 0xC0) == 0x80; ++k) --end;
      if (end > checked && static_cast<unsigned char>(bytes[end - 1]) >= 0xC0) --end;
    }
    if (end <= checked) return;
    valid = is_valid_utf8(bytes.substr(checked, end - checked));
    checked = end;
  };
  std::function<void(std::string_view)> on_piece;
  if (utf8) on_piece = [&](std::string_view so_far) { check(so_far, false); };
  auto bytes = read_open_file(fd, std::nullopt, std::numeric_limits<std::uint64_t>::max(), on_piece);
  if (!bytes) return std::unexpected(named_errno(text, bytes.error()));
  if (utf8) {
    check(*bytes, true);
    *utf8 = valid;
  }
  return std::move(*bytes);
}

// The folder of the last component, opened (and created when `create`), and that component.
struct Parent {
  UniqueFd dir;
  Place place;
  std::string name;
};

std::expected<Parent, AppError> parent_of(const fs::path& root, const fs::path& path, bool create) {
  auto place = TW_TRY(place_of(root, path));
  if (place.parts.empty()) return std::unexpected(AppError(ErrorKind::InvalidPath));
  bool missing = false;
  auto dir = TW_TRY(walk(root, place, place.parts.size() - 1, create, create ? nullptr : &missing));
  if (missing) return std::unexpected(named_errno(place.text, ENOENT));
  std::string name = place.parts.back();
  return Parent{std::move(dir), std::move(place), std::move(name)};
}

std::expected<void, AppError> sync_dir(int dir, const std::string& text) {
  // Some file systems cannot sync a folder; the rename itself has happened.
  if (::fsync(dir) != 0 && errno != EINVAL && errno != EROFS) return std::unexpected(named_errno(text, errno));
  return {};
}

thread_local PlacementWatch placement_watch = nullptr;

// Tells the thread's watcher what the entry `name` in `dir` (or nothing, when `name` is empty)
// is about to become at `text`, with the hash of its bytes when the writer computed one.
std::expected<void, AppError> announce(const fs::path& root, const std::string& text, int dir, const std::string& name,
                                       std::string sha256 = {}) {
  if (placement_watch == nullptr) return {};
  PlacedFile placed;
  if (!name.empty()) {
    struct stat st{};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(named_errno(text, errno));
    placed.present = true;
    placed.inode = static_cast<std::uint64_t>(st.st_ino);
    placed.size = static_cast<std::uint64_t>(st.st_size);
    placed.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    placed.sha256 = std::move(sha256);
  }
  return placement_watch(root, text, placed);
}

std::string temporary_name(const std::string& name) { return "." + name + "." + new_uuid_v7() + ".tmp"; }

// Only a write that a watcher will be told of needs the hash of its bytes.
std::optional<Sha256Stream> digest_if_watched() {
  if (placement_watch == nullptr) return std::nullopt;
  return Sha256Stream();
}

// A temporary file beside `name` in `dir`, holding what `produce` wrote to it (hashed into
// `digest` as it goes, when given); flushed unless `flush` is false.
std::expected<std::string, AppError> write_temporary(const Parent& parent,
                                                     const std::function<bool(WriteBehind&)>& produce, mode_t mode,
                                                     Sha256Stream* digest, bool flush = true) {
  const std::string tmp = temporary_name(parent.name);
  UniqueFd file{::openat(parent.dir.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)};
  if (file.get() < 0) return std::unexpected(named_errno(parent.place.text, errno));
  WriteBehind out(file.get(), digest);
  const bool ok = ::fchmod(file.get(), mode) == 0 && produce(out) && (!flush || ::fsync(file.get()) == 0);
  const int err = errno;
  // The flush above ran beside the hashing of the last pieces.
  out.finish_digest();
  const bool closed = ::close(file.release()) == 0;
  if (!ok || !closed) {
    ::unlinkat(parent.dir.get(), tmp.c_str(), 0);
    return std::unexpected(named_errno(parent.place.text, ok ? errno : err));
  }
  return tmp;
}

std::expected<std::string, AppError> write_temporary(const Parent& parent, std::string_view text, mode_t mode,
                                                     Sha256Stream* digest) {
  return write_temporary(parent, [&](WriteBehind& out) { return out.write(text); }, mode, digest);
}

std::string hex_of(std::optional<Sha256Stream>& digest) { return digest ? digest->hex() : std::string(); }

// The temporary, then the rename over the target. When `durable`, the temporary is flushed before
// the rename and the folder after it.
std::expected<void, AppError> write_atomic(const fs::path& root, const fs::path& path,
                                           const std::function<bool(WriteBehind&)>& produce, bool durable) {
  auto parent = TW_TRY(parent_of(root, path, true));
  if (!is_valid_utf8(parent.name)) return std::unexpected(AppError(ErrorKind::InvalidPath));
  const int dir = parent.dir.get();
  auto kind = TW_TRY(kind_at(dir, parent.name, parent.place.text));
  if (kind == EntryKind::link) return std::unexpected(named(parent.place.text, link_refused));
  if (kind != EntryKind::missing && kind != EntryKind::file)
    return std::unexpected(named(parent.place.text, not_a_file));

  auto digest = digest_if_watched();
  auto tmp = TW_TRY(write_temporary(parent, produce, kFileMode, digest ? &*digest : nullptr, durable));
  // rename(2) replaces the target in one step: there is no moment without it.
  crash_point("rename");
  if (auto told = announce(root, parent.place.text, dir, tmp, hex_of(digest)); !told) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return told;
  }
  if (::renameat(dir, tmp.c_str(), dir, parent.name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir, tmp.c_str(), 0);
    return std::unexpected(named_errno(parent.place.text, err));
  }
  if (durable) {
    if (auto synced = sync_dir(dir, parent.place.text); !synced) return synced;
  }
  // A backup left by an interrupted older write is stale once new content is in place.
  const std::string backup = "." + parent.name + ".previous";
  if (::unlinkat(dir, backup.c_str(), 0) != 0 && errno != ENOENT)
    return std::unexpected(named_errno(parent.place.text, errno));
  return {};
}

}  // namespace

std::expected<std::string, AppError> below_vault(const fs::path& root, const fs::path& path) {
  auto place = TW_TRY(place_of(root, path));
  return std::move(place.text);
}

std::expected<EntryKind, AppError> vault_entry_kind(const fs::path& root, const fs::path& path) {
  auto place = TW_TRY(place_of(root, path));
  if (place.parts.empty()) return EntryKind::folder;
  bool missing = false;
  auto dir = TW_TRY(walk(root, place, place.parts.size() - 1, false, &missing));
  if (missing) return EntryKind::missing;
  return kind_at(dir.get(), place.parts.back(), place.text);
}

std::expected<UniqueFd, AppError> open_vault_file(const fs::path& root, const fs::path& path) {
  auto parent = TW_TRY(parent_of(root, path, false));
  return open_file_in(parent.dir.get(), parent.name, parent.place.text);
}

std::expected<UniqueFd, AppError> open_vault_folder(const fs::path& root, const fs::path& path, bool create) {
  auto place = TW_TRY(place_of(root, path));
  bool missing = false;
  auto dir = walk(root, place, place.parts.size(), create, create ? nullptr : &missing);
  if (!dir) return dir;
  if (missing) return std::unexpected(named_errno(place.text, ENOENT));
  return dir;
}

std::expected<void, AppError> ensure_vault_folder(const fs::path& root, const fs::path& path) {
  TW_CHECK(open_vault_folder(root, path, true));
  return {};
}

std::expected<void, AppError> check_vault_file_place(const fs::path& root, const fs::path& path) {
  auto kind = TW_TRY(vault_entry_kind(root, path));
  if (kind == EntryKind::missing || kind == EntryKind::file) return {};
  auto text = below_vault(root, path);
  if (kind == EntryKind::link) return std::unexpected(named(*text, link_refused));
  return std::unexpected(named(*text, not_a_file));
}

std::expected<std::vector<VaultEntry>, AppError> list_vault_folder(const fs::path& root, const fs::path& path) {
  auto place = TW_TRY(place_of(root, path));
  bool missing = false;
  auto dir = TW_TRY(walk(root, place, place.parts.size(), false, &missing));
  std::vector<VaultEntry> out;
  if (missing) return out;
  const int listed_fd = ::dup(dir.get());
  if (listed_fd < 0) return std::unexpected(named_errno(place.text, errno));
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(listed_fd), &::closedir);
  if (!stream) {
    const int err = errno;
    ::close(listed_fd);
    return std::unexpected(named_errno(place.text, err));
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (!entry) {
      if (errno != 0) return std::unexpected(named_errno(place.text, errno));
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The listing says what each entry is itself (never what a link points to); only a file
    // system that does not say is asked entry by entry, so a large folder costs no stat per file.
    switch (entry->d_type) {
      case DT_REG: out.push_back({name, EntryKind::file}); continue;
      case DT_DIR: out.push_back({name, EntryKind::folder}); continue;
      case DT_LNK: out.push_back({name, EntryKind::link}); continue;
      case DT_UNKNOWN: break;
      default: out.push_back({name, EntryKind::special}); continue;
    }
    struct stat st{};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      return std::unexpected(named_errno(place.text.empty() ? name : place.text + "/" + lossy_utf8(name), errno));
    }
    out.push_back({name, kind_of(st.st_mode)});
  }
  return out;
}

std::expected<std::string, AppError> read_vault_bytes(const fs::path& root, const fs::path& path) {
  auto parent = TW_TRY(parent_of(root, path, false));
  auto fd = TW_TRY(open_file_in(parent.dir.get(), parent.name, parent.place.text));
  return read_all(fd.get(), parent.place.text);
}

std::expected<std::string, AppError> read_vault_utf8(const fs::path& root, const fs::path& path, FileStamp* stamp) {
  auto parent = TW_TRY(parent_of(root, path, false));
  auto fd = TW_TRY(open_file_in(parent.dir.get(), parent.name, parent.place.text));
  bool utf8 = true;
  auto bytes = read_all(fd.get(), parent.place.text, &utf8);
  if (!bytes) return bytes;
  if (stamp) {
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(named_errno(parent.place.text, errno));
    *stamp = file_stamp_of(st);
  }
  if (!utf8) {
    auto text = below_vault(root, path);
    return std::unexpected(AppError::io(*text + ": stream did not contain valid UTF-8"));
  }
  return bytes;
}

std::string unknown_members(std::string_view text, std::span<const std::string_view> declared,
                            std::string_view after_key) {
  std::string_view body = text;
  if (!after_key.empty()) {
    // The writer's top-level keys stand at the start of a line indented two spaces, and it writes
    // kept members after its own last one.
    const std::string marker = "\n  " + json::write_value_compact(nlohmann::json(after_key)) + ":";
    const auto at = text.rfind(marker);
    if (at == std::string_view::npos) return unknown_members(text, declared, {});
    body = text.substr(at + 3);
  }
  json::detail::PullReader reader(body, false);
  if (after_key.empty()) {
    if (reader.peek() != '{') return {};
    reader.bump();
    if (!reader.enter()) return {};
  }
  // By key, in the order they first appear; a key met twice keeps its last value, as a reader takes it.
  std::vector<std::pair<std::string, std::string>> members;
  bool first = true;
  std::string_view key;
  while (reader.object_next(first, key) == 1) {
    std::string name(key);
    if (!reader.colon() || reader.peek() < 0) return {};
    const char* start = reader.position();
    if (!reader.skip_value()) return {};
    if (json::detail::find_key(declared, name) != json::detail::npos) continue;
    auto value = json::parse_bytes(std::string_view(start, static_cast<std::size_t>(reader.position() - start)));
    if (!value) return {};
    std::string pretty = json::write_value_pretty(*value);
    // Indented one level, as a member of the record.
    for (std::size_t at = pretty.find('\n'); at != std::string::npos; at = pretty.find('\n', at + 3)) pretty.insert(at + 1, "  ");
    const auto same = std::find_if(members.begin(), members.end(), [&](const auto& member) { return member.first == name; });
    if (same != members.end())
      same->second = std::move(pretty);
    else
      members.emplace_back(std::move(name), std::move(pretty));
  }
  std::string kept;
  for (const auto& [name, pretty] : members) kept += ",\n  " + json::write_value_compact(nlohmann::json(name)) + ": " + pretty;
  return kept;
}

std::string keep_unknown_keys(const fs::path& root, const fs::path& path, std::string text,
                              std::span<const std::string_view> declared) {
  // Only a whole object written by the engine (ending in a line with its closing brace) takes more.
  if (!text.ends_with("\n}")) return text;
  auto kind = vault_entry_kind(root, path);
  if (!kind || *kind != EntryKind::file) return text;
  auto old = read_vault_utf8(root, path);
  if (!old) return text;
  // A record that kept members of its own has already written them.
  std::vector<std::string> written;
  json::detail::PullReader reader(text, false);
  if (reader.peek() == '{') {
    reader.bump();
    bool first = true;
    std::string_view key;
    if (reader.enter())
      while (reader.object_next(first, key) == 1) {
        std::string name(key);
        if (!reader.colon() || !reader.skip_value()) break;
        if (json::detail::find_key(declared, name) == json::detail::npos) written.push_back(std::move(name));
      }
  }
  std::vector<std::string_view> known(declared.begin(), declared.end());
  known.insert(known.end(), written.begin(), written.end());
  const std::string kept = unknown_members(*old, known, {});
  if (kept.empty()) return text;
  text.insert(text.size() - 2, kept);
  return text;
}

MembersBeforeClose::MembersBeforeClose(bool (*sink)(void*, std::string_view), void* context, std::string_view members)
    : sink_(sink), context_(context), members_(members) {}

bool MembersBeforeClose::sink(void* self, std::string_view piece) {
  auto& out = *static_cast<MembersBeforeClose*>(self);
  if (out.members_.empty()) return out.sink_(out.context_, piece);
  if (piece.size() >= 2) {
    if (!out.held_.empty() && !out.sink_(out.context_, out.held_)) return false;
    out.held_.assign(piece.substr(piece.size() - 2));
    return out.sink_(out.context_, piece.substr(0, piece.size() - 2));
  }
  out.held_ += piece;
  if (out.held_.size() <= 2) return true;
  const std::string front = out.held_.substr(0, out.held_.size() - 2);
  out.held_.erase(0, out.held_.size() - 2);
  return out.sink_(out.context_, front);
}

bool MembersBeforeClose::finish() {
  if (members_.empty() || held_.empty()) return true;
  if (held_ == "\n}" && !sink_(context_, members_)) return false;
  return sink_(context_, held_);
}

AppError newer_version_error(const fs::path& root, const fs::path& path, std::uint64_t, std::uint64_t) {
  auto text = below_vault(root, path);
  const std::string name = text ? *text : path_to_lossy_string(path.filename());
  if (name == "vault.json")
    return AppError(ErrorKind::InvalidVault, "This vault was made by a newer version of Tellwick. Update Tellwick to open it.");
  return AppError(ErrorKind::InvalidVault,
                  name + " was made by a newer version of Tellwick. Update Tellwick to open this vault.");
}

AppError vault_json_error(const fs::path& root, const fs::path& path, std::string description) {
  auto text = below_vault(root, path);
  return AppError::json((text ? *text : path_to_lossy_string(path)) + ": " + description);
}

std::expected<std::string, AppError> sha256_vault_file(const fs::path& root, const fs::path& path) {
  auto fd = TW_TRY(open_vault_file(root, path));
  auto digest = sha256_of_fd(fd.get());
  if (digest.error != 0) {
    auto text = below_vault(root, path);
    return std::unexpected(named_errno(*text, digest.error));
  }
  return std::move(digest.hex);
}

std::expected<void, AppError> write_vault_text_atomic(const fs::path& root, const fs::path& path,
                                                      std::string_view text) {
  return write_atomic(root, path, [&](WriteBehind& out) { return out.write(text); }, true);
}

std::expected<void, AppError> write_vault_progress_text_atomic(const fs::path& root, const fs::path& path,
                                                               std::string_view text) {
  return write_atomic(root, path, [&](WriteBehind& out) { return out.write(text); }, false);
}

std::expected<void, AppError> write_vault_atomic_streamed(const fs::path& root, const fs::path& path,
                                                          const std::function<bool(WriteBehind&)>& produce) {
  return write_atomic(root, path, produce, true);
}

WriteBehind::WriteBehind(int fd, Sha256Stream* digest) : fd_(fd), digest_(digest) {}

WriteBehind::~WriteBehind() = default;

bool WriteBehind::write(std::string_view piece) {
  constexpr off_t kStretch = off_t{8} << 20;
  // Below this a file's hash takes less than a thread costs to start.
  constexpr off_t kHashBehindFrom = off_t{8} << 20;
  if (digest_ != nullptr) {
    if (!behind_ && !inline_only_ && written_ >= kHashBehindFrom) {
      cpu_set_t allowed;
      inline_only_ = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) < 2;
      if (!inline_only_) behind_ = std::make_unique<Sha256Behind>(*digest_);
    }
    // Handed over before the write, so the helper hashes the piece while the kernel copies it.
    if (behind_)
      behind_->update(piece);
    else
      digest_->update(piece);
  }
  if (!write_all(fd_, piece)) return false;
  written_ += static_cast<off_t>(piece.size());
  if (written_ - started_ >= kStretch) {
    // Only a hint to start: a file system that cannot is still flushed whole by the fsync.
    (void)::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
  return true;
}

void WriteBehind::finish_digest() {
  if (behind_) behind_->finish();
}

std::expected<void, AppError> write_vault_json_value_atomic(const fs::path& root, const fs::path& path,
                                                            const nlohmann::json& value) {
  return write_vault_text_atomic(root, path, json::write_value_pretty(value));
}

std::expected<bool, AppError> create_vault_text_exclusive(const fs::path& root, const fs::path& path,
                                                          std::string_view text) {
  auto parent = TW_TRY(parent_of(root, path, true));
  if (!is_valid_utf8(parent.name)) return std::unexpected(AppError(ErrorKind::InvalidPath));
  const int dir = parent.dir.get();
  auto kind = TW_TRY(kind_at(dir, parent.name, parent.place.text));
  if (kind != EntryKind::missing) return false;
  auto digest = digest_if_watched();
  auto tmp = TW_TRY(write_temporary(parent, text, kFileMode, digest ? &*digest : nullptr));
  if (auto told = announce(root, parent.place.text, dir, tmp, hex_of(digest)); !told) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return std::unexpected(std::move(told.error()));
  }
  const int linked = ::linkat(dir, tmp.c_str(), dir, parent.name.c_str(), 0);
  const int link_err = errno;
  ::unlinkat(dir, tmp.c_str(), 0);
  if (linked != 0) {
    if (link_err == EEXIST) return false;
    return std::unexpected(named_errno(parent.place.text, link_err));
  }
  TW_CHECK(sync_dir(dir, parent.place.text));
  return true;
}

std::expected<std::uint64_t, AppError> copy_file_into_vault(const fs::path& root, const fs::path& source,
                                                            const fs::path& path) {
  UniqueFd in{::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (in.get() < 0) return std::unexpected(AppError::io(std::error_code(errno, std::generic_category()), json::message_excerpt(path_to_lossy_string(source))));
  struct stat st{};
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(AppError::io(json::message_excerpt(path_to_lossy_string(source)) + ": is not a regular file"));
  auto parent = TW_TRY(parent_of(root, path, true));
  const int dir = parent.dir.get();
  UniqueFd out{::openat(dir, parent.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode)};
  if (out.get() < 0) return std::unexpected(named_errno(parent.place.text, errno));
  // The copy is private whatever the original's mode: the vault is the user's alone.
  if (::fchmod(out.get(), kFileMode) != 0) {
    const int err = errno;
    ::unlinkat(dir, parent.name.c_str(), 0);
    return std::unexpected(named_errno(parent.place.text, err));
  }
  std::uint64_t copied = 0;
  auto digest = digest_if_watched();
  std::array<char, 65536> buf;
  for (;;) {
    const auto n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !write_all(out.get(), std::string_view(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0))) {
      const int err = errno;
      ::unlinkat(dir, parent.name.c_str(), 0);
      return std::unexpected(named_errno(parent.place.text, err));
    }
    if (n == 0) break;
    if (digest) digest->update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    copied += static_cast<std::uint64_t>(n);
  }
  if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) {
    const int err = errno;
    ::unlinkat(dir, parent.name.c_str(), 0);
    return std::unexpected(named_errno(parent.place.text, err));
  }
  if (auto told = announce(root, parent.place.text, dir, parent.name, hex_of(digest)); !told) {
    ::unlinkat(dir, parent.name.c_str(), 0);
    return std::unexpected(std::move(told.error()));
  }
  TW_CHECK(sync_dir(dir, parent.place.text));
  return copied;
}

std::expected<void, AppError> remove_vault_file(const fs::path& root, const fs::path& path) {
  auto place = TW_TRY(place_of(root, path));
  if (place.parts.empty()) return std::unexpected(AppError(ErrorKind::InvalidPath));
  bool missing = false;
  auto dir = TW_TRY(walk(root, place, place.parts.size() - 1, false, &missing));
  if (missing) return {};
  TW_CHECK(announce(root, place.text, dir.get(), std::string()));
  if (::unlinkat(dir.get(), place.parts.back().c_str(), 0) != 0 && errno != ENOENT)
    return std::unexpected(named_errno(place.text, errno));
  return {};
}

std::expected<void, AppError> rename_in_vault_folder(const fs::path& root, const fs::path& folder,
                                                     std::string_view from, std::string_view to) {
  auto dir = TW_TRY(open_vault_folder(root, folder, false));
  const std::string from_name(from);
  const std::string to_name(to);
  if (auto text = below_vault(root, folder / to_name); text) TW_CHECK(announce(root, *text, dir.get(), from_name));
  if (::renameat(dir.get(), from_name.c_str(), dir.get(), to_name.c_str()) != 0) {
    auto text = below_vault(root, folder / to_name);
    return std::unexpected(named_errno(text ? *text : to_name, errno));
  }
  auto text = below_vault(root, folder);
  return sync_dir(dir.get(), text ? *text : std::string());
}

PlacementWatch watch_placements(PlacementWatch watch) noexcept { return std::exchange(placement_watch, watch); }

FolderPins pin_folders(FolderPins pins) noexcept { return std::exchange(folder_pins, pins); }

std::expected<void, AppError> announce_vault_placement(const fs::path& root, const fs::path& path, int dir,
                                                       const std::string& name, std::string_view bytes) {
  if (placement_watch == nullptr) return {};
  const auto text = TW_TRY(below_vault(root, path));
  return announce(root, text, dir, name, sha256_hex(bytes));
}

}  // namespace tw::io
