#pragma once
// API keys in the desktop keyring: items of the Secret Service on the session bus (GNOME
// Keyring and KWallet both serve it), one per provider, readable only in this user's session.
// Where no Secret Service answers, keys stay sealed in the file of secret_store.hpp.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace tw::platform {

// True when a Secret Service answers on this session's bus (starting it when the bus can).
bool keyring_available();

// The key kept for `provider_id`; none when the keyring holds no key for it. Failures are
// `secret_storage_failed` with the sentence for the user; `why`, when given, receives what the
// Secret Service itself said (a locked collection, a refused prompt), never a key.
std::expected<std::optional<std::string>, AppError> keyring_load_api_key(std::string_view provider_id,
                                                                         std::string* why = nullptr);
std::expected<void, AppError> keyring_store_api_key(std::string_view provider_id, std::string_view plain,
                                                    std::string* why = nullptr);
// Removing a key that is not there succeeds.
std::expected<void, AppError> keyring_clear_api_key(std::string_view provider_id);

}  // namespace tw::platform
