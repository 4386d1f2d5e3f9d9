#pragma once
// The atomic write of a vault file (io_utils/vault_file.hpp) for a file too large to hold whole in
// memory first: the bytes come from a producer that writes them, piece by piece, to the
// temporary file. Defined beside the text form in vault_file.cpp.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core/app_error.hpp"
#include "io_utils/sha256_stream.hpp"

namespace tw::io {

// Writes a large file's pieces to `fd` as they come and starts the disk's write of every few MiB
// behind them (sync_file_range), so the write to disk runs beside the making of what follows
// and the closing fsync waits for the last stretch only. `sink` fits a streamed JSON writer.
// With `digest`, every piece is also hashed into it as it is written: once the file is large,
// on a helper thread beside the writing when the process may run on more than one processor.
// The digest holds every piece once finish_digest() (or the destructor) has run.
class WriteBehind {
 public:
  explicit WriteBehind(int fd, Sha256Stream* digest = nullptr);
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  ~WriteBehind();
  bool write(std::string_view piece);
  static bool sink(void* self, std::string_view piece) { return static_cast<WriteBehind*>(self)->write(piece); }
  void finish_digest();

 private:
  int fd_;
  Sha256Stream* digest_;
  std::unique_ptr<Sha256Behind> behind_;
  bool inline_only_ = false;  // a single processor: the helper would only take turns with the writer
  off_t written_ = 0;
  off_t started_ = 0;  // written out to here, or being written
};

// As write_vault_text_atomic, with the bytes `produce` writes to the writer it is given (false,
// errno set, on a failure).
std::expected<void, AppError> write_vault_atomic_streamed(const std::filesystem::path& root,
                                                          const std::filesystem::path& path,
                                                          const std::function<bool(WriteBehind&)>& produce);

}  // namespace tw::io
