#pragma once
// Atomic JSON record files, whole-file reads and file hashing.
//
// Every JSON record file is replaced through a hidden temporary file in the
// target's own folder that is flushed to disk and then renamed over the target,
// so a reader always finds either the old or the new content, never a gap.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/app_error.hpp"
#include "core/outcome.hpp"
#include "io_utils/path_text.hpp"
#include "json/record_decl.hpp"

namespace tw::io {

// Writes every byte of `data` to `fd`, again after an interrupted write; false on an error (errno set).
bool write_all(int fd, std::string_view data);

// Replaces or creates `target` with `text`: temporary ".<name>.<uuid>.tmp",
// fsync, rename(2) over the target, fsync of the folder. A backup
// ".<name>.previous" left by an older writer is removed after a successful write.
std::expected<void, AppError> write_text_atomic(const std::filesystem::path& target,
                                                std::string_view text);

// As write_text_atomic, the file created 0600 (per-user secrets and settings).
std::expected<void, AppError> write_private_text_atomic(const std::filesystem::path& target,
                                                        std::string_view text);

// Creates `target` with `text` only when nothing is there yet: the flushed
// temporary file is linked into place, so of two writers racing for one name
// exactly one wins. Answers false, touching nothing, when the target exists.
std::expected<bool, AppError> create_text_exclusive(const std::filesystem::path& target, std::string_view text);

template <class T>
std::expected<bool, AppError> create_json_exclusive(const std::filesystem::path& target, const T& record) {
  return create_text_exclusive(target, json::write_pretty(record));
}

// Reads a whole file's bytes; a missing or unreadable file is an Io failure.
std::expected<std::string, AppError> read_file_bytes(const std::filesystem::path& path);

// Reads a whole file; a missing or unreadable file, or bytes that are not
// UTF-8, are Io failures.
std::expected<std::string, AppError> read_utf8_file(const std::filesystem::path& path);


// The pretty JSON form of a record written atomically.
template <class T>
std::expected<void, AppError> write_json_atomic(const std::filesystem::path& target, const T& record) {
  return write_text_atomic(target, json::write_pretty(record));
}

// A free-form value (keys sorted at every level) written atomically.
std::expected<void, AppError> write_json_value_atomic(const std::filesystem::path& target,
                                                      const nlohmann::json& value);

// Reads one record of type T from a whole file.
template <class T>
std::expected<T, AppError> read_json(const std::filesystem::path& path) {
  const auto text = TW_TRY(read_utf8_file(path));
  auto record = json::read_text<T>(text);
  if (!record) return std::unexpected(AppError::json(std::move(record.error())));
  return std::move(*record);
}

// SHA-256 of the file's bytes, read in 64 KiB blocks, as 64 lower-case hex digits.
std::expected<std::string, AppError> sha256_file_hex(const std::filesystem::path& path);

// The part of `path` below `vault_root` with forward slashes; InvalidPath when
// the path does not start with every component of the root.
std::expected<std::string, AppError> vault_relative_path(const std::filesystem::path& vault_root,
                                                         const std::filesystem::path& path);

// Reads a whole UTF-8 file named by a path stored relative to `vault_root`. InvalidPath when
// the stored path is absolute, has a root or has a ".." component; a link anywhere below the
// root, or a file that is not regular, is an Io error naming the vault-relative path.
std::expected<std::string, AppError> read_utf8_file_inside(const std::filesystem::path& vault_root,
                                                           const std::filesystem::path& relative);

// Names beside a target that the writer uses.
std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::string_view uuid);
std::filesystem::path backup_path_for(const std::filesystem::path& target);

}  // namespace tw::io
