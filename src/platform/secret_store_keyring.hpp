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

// A keyring that refused (a locked collection, a dismissed unlock prompt) is not asked again by
// the reads of this process: this unit remembers the refusal, with what the Secret Service said,
// for the session bus it came from. After a refused lookup, loads answer that refusal without
// asking; a store or a removal, which the user asked for, still asks, and a store that succeeds
// forgets the refusal. What was said, while a refusal stands for this session's bus (callers skip
// the keyring work a read would do).
std::optional<std::string> keyring_refusal();

// The key kept for `provider_id`; none when the keyring holds no key for it. After a refused
// lookup it answers that refusal without asking (above). Failures are
// `secret_storage_failed` with the sentence for the user; `why`, when given, receives what the
// Secret Service itself said (a locked collection, a refused prompt), never a key.
std::expected<std::optional<std::string>, AppError> keyring_load_api_key(std::string_view provider_id,
                                                                         std::string* why = nullptr);
std::expected<void, AppError> keyring_store_api_key(std::string_view provider_id, std::string_view plain,
                                                    std::string* why = nullptr);
// Removing a key that is not there succeeds.
std::expected<void, AppError> keyring_clear_api_key(std::string_view provider_id);

}  // namespace tw::platform
