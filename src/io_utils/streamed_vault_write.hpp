#pragma once
// The atomic write of a vault file (io_utils/vault_file.hpp) for a file too large to hold whole in
// memory first: the bytes come from a producer that writes them to the temporary file's
// descriptor. Defined beside the text form in vault_file.cpp.

#include <expected>
#include <filesystem>
#include <functional>

#include "core/app_error.hpp"

namespace tw::io {

// As write_vault_text_atomic, with the bytes `produce` writes to the descriptor it is given
// (false, errno set, on a failure).
std::expected<void, AppError> write_vault_atomic_streamed(const std::filesystem::path& root,
                                                          const std::filesystem::path& path,
                                                          const std::function<bool(int fd)>& produce);

}  // namespace tw::io
