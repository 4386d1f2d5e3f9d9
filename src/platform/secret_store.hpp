#pragma once
// Protected storage of API keys for this user account, where no desktop keyring answers
// (secret_store_keyring.hpp).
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

// Seals `plain` with the user's key (created on first use). A damaged key file (a link, not a
// regular file, the wrong size, unreadable) is replaced by a new key, and `replaced_damaged` is set:
// texts sealed before can no longer be opened. Failures are `secret_storage_failed` with the
// sentence for the user.
std::expected<std::string, AppError> protect_api_key(std::string_view plain, bool* replaced_damaged = nullptr);

// Opens a stored text. Failures are `secret_storage_failed`; with a damaged key file the message
// says that the saved key is lost.
std::expected<std::string, AppError> unprotect_api_key(std::string_view stored);

// The same, with the key file given (the preferences folder decides it above).
std::expected<std::string, AppError> protect_api_key_with(const std::filesystem::path& key_file,
                                                          std::string_view plain, bool* replaced_damaged = nullptr);
std::expected<std::string, AppError> unprotect_api_key_with(const std::filesystem::path& key_file,
                                                            std::string_view stored);

// Whether anything lies at the key file's name in the preferences folder.
bool sealing_key_present();
// Removes the key file once no sealed text needs it (the keys moved to the keyring), so a copy of
// the preferences folder opens nothing.
std::expected<void, AppError> remove_sealing_key();

}  // namespace tw::platform
