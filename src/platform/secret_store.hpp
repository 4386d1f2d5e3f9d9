#pragma once
// Protected storage of API keys for this user account.
//
// A key is sealed with AES-256-GCM under a random 256-bit key that lives in a
// 0600 file of the per-user preferences folder. The stored text is the
// lower-case hex of nonce (12 bytes), ciphertext and tag (16 bytes). There is
// no key built into the program: without that file nothing can be unlocked.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace tw::platform {

inline constexpr std::string_view kSecretStoreKeyFileName = "secret-store.key";

// Seals `plain` with the user's key (created on first use). Failures are
// `secret_storage_failed` with the sentence for the user.
std::expected<std::string, AppError> protect_api_key(std::string_view plain);

// Opens a stored text. Failures are `secret_storage_failed`.
std::expected<std::string, AppError> unprotect_api_key(std::string_view stored);

// The same, with the key file given (the preferences folder decides it above).
std::expected<std::string, AppError> protect_api_key_with(const std::filesystem::path& key_file,
                                                          std::string_view plain);
std::expected<std::string, AppError> unprotect_api_key_with(const std::filesystem::path& key_file,
                                                            std::string_view stored);

}  // namespace tw::platform
