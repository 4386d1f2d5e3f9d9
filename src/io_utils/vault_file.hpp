#pragma once
// Files below a vault root, reached without trusting the folder's contents.
//
// A vault is a folder users sync, back up and receive from others, so nothing
// below its root is reached through a symbolic link: every component is opened
// with openat(O_NOFOLLOW) from a descriptor of the root, and only regular files
// are opened as files (a FIFO or a device is refused before anything could
// block on it). The root itself may be a link; users keep vaults on other disks.
//
// Every function takes the vault root and a path that begins with it (as built
// by `root / "stories" / name`); a path that does not, or that climbs with "..",
// is InvalidPath. Errors name the vault-relative path, never the absolute one.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/app_error.hpp"
#include "core/outcome.hpp"
#include "io_utils/file_stamp.hpp"
#include "json/record_decl.hpp"

namespace tw::io {

// What is at a place below the vault, seen without following it.
enum class EntryKind { missing, file, folder, link, special };

// An open descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// The part of `path` below `root`, forward slashes, "." components dropped;
// InvalidPath when `path` does not begin with `root` or has a ".." below it.
std::expected<std::string, AppError> below_vault(const std::filesystem::path& root,
                                                 const std::filesystem::path& path);

// The kind of the entry at `path`. A folder on the way that is missing gives
// `missing`; one that is a link or not a folder is an error naming it.
std::expected<EntryKind, AppError> vault_entry_kind(const std::filesystem::path& root,
                                                    const std::filesystem::path& path);

// A regular file opened for reading; a missing file is an Io error naming it.
std::expected<UniqueFd, AppError> open_vault_file(const std::filesystem::path& root,
                                                  const std::filesystem::path& path);

// The folder at `path` (the root itself when `path` equals it), each missing
// component created when `create` is set.
// Makes `folder` and each missing folder above it (the last private to its owner when
// `private_last`), syncing each one made and the folder it was made in. An existing folder is fine.
std::expected<void, AppError> create_folder_chain(const std::filesystem::path& folder, bool private_last);

std::expected<UniqueFd, AppError> open_vault_folder(const std::filesystem::path& root,
                                                    const std::filesystem::path& path, bool create);

// Creates `path` and every missing folder above it, following no link.
std::expected<void, AppError> ensure_vault_folder(const std::filesystem::path& root,
                                                  const std::filesystem::path& path);

// Refuses a link or a special file at `path` or on its way; a missing file is
// fine (its folders must still be folders or missing). For files other
// libraries open by name, such as the database.
std::expected<void, AppError> check_vault_file_place(const std::filesystem::path& root,
                                                     const std::filesystem::path& path);

struct VaultEntry {
  std::string name;
  EntryKind kind = EntryKind::missing;
};

// The entries of the folder at `path`, in listing order; a missing folder has none.
std::expected<std::vector<VaultEntry>, AppError> list_vault_folder(const std::filesystem::path& root,
                                                                   const std::filesystem::path& path);

std::expected<std::string, AppError> read_vault_bytes(const std::filesystem::path& root,
                                                      const std::filesystem::path& path);
// As read_vault_bytes; bytes that are not UTF-8 are an Io error naming the file. With `stamp`,
// also the open file's stamp once read (a change made while reading shows in it).
std::expected<std::string, AppError> read_vault_utf8(const std::filesystem::path& root,
                                                     const std::filesystem::path& path, FileStamp* stamp = nullptr);

// A JSON reader's error for a file: the vault-relative name put in front once.
AppError vault_json_error(const std::filesystem::path& root, const std::filesystem::path& path,
                          std::string description);

// A record a newer build wrote (a `schemaVersion` above the one this build writes, which is the
// record's default) is refused by every reader, so nothing of it is rewritten or dropped. A
// record whose version is not checked says so with `schema_version_unchecked`.
AppError newer_version_error(const std::filesystem::path& root, const std::filesystem::path& path,
                             std::uint64_t found, std::uint64_t known);
template <class T>
std::expected<void, AppError> check_record_version(const std::filesystem::path& root,
                                                   const std::filesystem::path& path, const T& record) {
  if constexpr (requires { record.schema_version; } && !requires { T::schema_version_unchecked; }) {
    const auto known = T{}.schema_version;
    if (record.schema_version > known)
      return std::unexpected(newer_version_error(root, path, record.schema_version, known));
  }
  return {};
}

template <class T>
std::expected<T, AppError> read_vault_json(const std::filesystem::path& root, const std::filesystem::path& path) {
  const auto text = TW_TRY(read_vault_utf8(root, path));
  auto record = json::read_text<T>(text);
  if (!record) return std::unexpected(vault_json_error(root, path, std::move(record.error())));
  TW_CHECK(check_record_version(root, path, *record));
  return std::move(*record);
}

// SHA-256 of a regular file below the vault, as 64 lower-case hex digits.
std::expected<std::string, AppError> sha256_vault_file(const std::filesystem::path& root,
                                                       const std::filesystem::path& path);

// The atomic write of json_file.hpp (temporary beside the target, fsync, rename,
// fsync of the folder) with the folders opened and created without following a
// link; a link, folder or special file at the target is refused, not replaced.
std::expected<void, AppError> write_vault_text_atomic(const std::filesystem::path& root,
                                                      const std::filesystem::path& path, std::string_view text);

// The same without any fsync, for a record that only tells what is going on (a run's
// progress): readers still see the old content or the new, never a mix, but after a power
// loss the name may show the content before this write, or an empty file.
std::expected<void, AppError> write_vault_progress_text_atomic(const std::filesystem::path& root,
                                                               const std::filesystem::path& path,
                                                               std::string_view text);

// The top-level members of the JSON object `text` whose keys are not among `declared` (a newer
// build's, or the user's own), each as ",\n  \"key\": <value>" in the pretty form one level in, in
// their order; empty when there are none or `text` is no object. With `after_key`, `text` is taken
// to be laid out by this program's writer, which puts kept members after its own last member
// `after_key`: only what follows that member is read, so a large file costs what its end costs.
std::string unknown_members(std::string_view text, std::span<const std::string_view> declared,
                            std::string_view after_key);

// The new text of a record file with the top-level keys of the file it replaces that the record
// does not declare (a newer build's, or the user's own) written back after its own, so that a
// rewrite by this build does not drop them; a key `text` already holds is not added again. Keys
// nested in the record's values are kept by the record itself (json::UnknownMembers).
std::string keep_unknown_keys(const std::filesystem::path& root, const std::filesystem::path& path, std::string text,
                              std::span<const std::string_view> declared);

// The keys a non-strict record declares, in order.
template <class T>
constexpr auto declared_keys() {
  return std::apply([](const auto&... field) { return std::array<std::string_view, sizeof...(field)>{field.key...}; },
                    json::RecordDecl<T>::fields);
}

// A sink for a streamed record writer that passes its pieces on, but puts `members` (from
// `unknown_members`) in before the closing "\n}" of the object it writes. `finish` once it is done.
class MembersBeforeClose {
 public:
  MembersBeforeClose(bool (*sink)(void*, std::string_view), void* context, std::string_view members);
  static bool sink(void* self, std::string_view piece);
  bool finish();

 private:
  bool (*sink_)(void*, std::string_view);
  void* context_;
  std::string_view members_;
  std::string held_;  // the last bytes passed in, up to two
};

template <class T>
std::expected<void, AppError> write_vault_json_atomic(const std::filesystem::path& root,
                                                      const std::filesystem::path& path, const T& record) {
  std::string text = json::write_pretty(record);
  if constexpr (json::DeclaredRecord<T>) {
    constexpr bool strict = [] {
      if constexpr (requires { json::RecordDecl<T>::strict; }) return json::RecordDecl<T>::strict;
      return false;
    }();
    if constexpr (!strict) {
      static constexpr auto declared = declared_keys<T>();
      text = keep_unknown_keys(root, path, std::move(text), declared);
    }
  }
  return write_vault_text_atomic(root, path, text);
}

std::expected<void, AppError> write_vault_json_value_atomic(const std::filesystem::path& root,
                                                            const std::filesystem::path& path,
                                                            const nlohmann::json& value);

// Creates `path` with `text` only when nothing is there yet (linked into
// place); false, touching nothing, when the name is taken.
std::expected<bool, AppError> create_vault_text_exclusive(const std::filesystem::path& root,
                                                          const std::filesystem::path& path, std::string_view text);

template <class T>
std::expected<bool, AppError> create_vault_json_exclusive(const std::filesystem::path& root,
                                                          const std::filesystem::path& path, const T& record) {
  return create_vault_text_exclusive(root, path, json::write_pretty(record));
}

// Copies the regular file `source` (outside the vault: followed, but opened without blocking
// and refused unless regular) into a new file `path` below the vault, flushed; the copy's size.
// Never over anything already at `path`.
std::expected<std::uint64_t, AppError> copy_file_into_vault(const std::filesystem::path& root,
                                                            const std::filesystem::path& source,
                                                            const std::filesystem::path& path);

// Removes the file or link at `path` (never what a link points to); missing is fine.
std::expected<void, AppError> remove_vault_file(const std::filesystem::path& root,
                                                const std::filesystem::path& path);

// What a write below a vault is about to leave at a path: the new content's identity, or that
// the path is about to be empty.
struct PlacedFile {
  bool present = false;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  // SHA-256 of the new content as its writer computed it while writing; empty when not known
  // (a rename of a file written elsewhere).
  std::string sha256;
};

// A thread's watcher of placements, told before each writer of this unit puts new content at a
// vault path (or removes what is there), so a rollback journal can record durably what the write
// leaves; its error stops the write. The vault write lock sets one while it is held. Answers the
// watcher it replaces.
using PlacementWatch = std::expected<void, AppError> (*)(const std::filesystem::path& root, std::string_view relative,
                                                         const PlacedFile& placed);
PlacementWatch watch_placements(PlacementWatch watch) noexcept;

// For a writer that puts a file in place itself: tells the watcher that the entry `name` of the
// open folder `dir`, holding `bytes`, is about to become `path`.
std::expected<void, AppError> announce_vault_placement(const std::filesystem::path& root,
                                                       const std::filesystem::path& path, int dir,
                                                       const std::string& name, std::string_view bytes);

// Renames `from` to `to` inside one folder of the vault, replacing `to`.
std::expected<void, AppError> rename_in_vault_folder(const std::filesystem::path& root,
                                                     const std::filesystem::path& folder, std::string_view from,
                                                     std::string_view to);

}  // namespace tw::io
