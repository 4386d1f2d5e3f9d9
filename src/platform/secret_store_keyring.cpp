/*
 * Keeps API keys in the desktop keyring through libsecret's blocking calls, told apart by provider
 * id. Errors from load, store and clear go through failure, which releases the GError and notes
 * its text in a process-wide RefusalMemo. A noted lookup refusal makes later loads on the same
 * session bus fail at once without asking the keyring, while store and clear ask each time. A
 * successful store erases the memo, so loads reach the keyring again.
 */
#include "platform/secret_store_keyring.hpp"

#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace tw::platform {
namespace {

constexpr std::string_view kCannotProtect = "Tellwick could not protect the API key for the current user.";
constexpr std::string_view kCannotUnlock =
    "Tellwick could not unlock the saved API key for the current user. Clear it and enter the key again.";
constexpr std::string_view kCannotClear = "Tellwick could not remove the saved API key for the current user.";

// The attribute name must match the "provider" passed by load, store and clear. The entry with a
// null name ends the list.
const SecretSchema* api_key_schema() {
  static const SecretSchema schema = {
      "org.brassmoor.tellwick.ApiKey",
      SECRET_SCHEMA_NONE,
      {
          {"provider", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// The refusal this process remembers, and the session bus whose keyring said it (another
// session's keyring is asked afresh). A refused store stops the moves that reads make; a refused
// lookup stops lookups too.
class RefusalMemo {
 public:
  enum class Call { store, lookup };
  std::optional<std::string> get(Call call) const {
    std::lock_guard lock(mutex_);
    // After a refused store alone, get(store) returns the reason but get(lookup) returns nothing,
    // so saved keys can still be read.
    if (!reason_ || bus_ != session_bus() || (call == Call::lookup && !lookup_refused_)) return std::nullopt;
    return reason_;
  }
  void remember(Call call, std::string reason) {
    std::lock_guard lock(mutex_);
    // Must run before bus_ is overwritten: a lookup refused on the old bus says nothing about the
    // new one.
    if (bus_ != session_bus()) lookup_refused_ = false;
    bus_ = session_bus();
    reason_ = std::move(reason);
    // Sticky on one bus: a later store refusal replaces the reason but does not let lookups
    // through again.
    lookup_refused_ = lookup_refused_ || call == Call::lookup;
  }
  void forget() {
    std::lock_guard lock(mutex_);
    // bus_ may keep its old value, because get looks at reason_ first.
    reason_.reset();
    lookup_refused_ = false;
  }

 private:
  static std::string session_bus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr ? address : "";
  }
  mutable std::mutex mutex_;
  std::string bus_;
  std::optional<std::string> reason_;
  bool lookup_refused_ = false;
};

RefusalMemo& refusals() {
  static RefusalMemo memo;
  return memo;
}

// Takes ownership of error, which may be null, so callers must not use it afterwards. The text is
// copied before the release, and why is filled before said is moved away.
AppError failure(RefusalMemo::Call call, std::string_view message, GError* error, std::string* why = nullptr) {
  std::string said = error != nullptr && error->message != nullptr ? error->message : "no reason given";
  if (why != nullptr) *why = said;
  if (error != nullptr) g_error_free(error);
  refusals().remember(call, std::move(said));
  return AppError::provider("secret_storage_failed", std::string(message));
}

std::string label_for(std::string_view provider_id) {
  std::string label = "Tellwick API key (";
  label += provider_id;
  label += ")";
  return label;
}

}  // namespace

// Also reports refused lookups and clears, since the store query does not look at lookup_refused_.
std::optional<std::string> keyring_refusal() { return refusals().get(RefusalMemo::Call::store); }

bool keyring_available() {
  GError* error = nullptr;
  // Opening a session is a real call: it fails when nothing serves the name on the bus.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  // The string belongs to the service, so it is tested before the reference is dropped. A failure
  // here is not noted in the memo.
  const bool open = secret_service_get_session_algorithms(service) != nullptr;
  g_object_unref(service);
  return open;
}

std::expected<std::optional<std::string>, AppError> keyring_load_api_key(std::string_view provider_id,
                                                                         std::string* why) {
  if (auto refused = refusals().get(RefusalMemo::Call::lookup)) {
    if (why != nullptr) *why = *refused;
    return std::unexpected(AppError::provider("secret_storage_failed", std::string(kCannotUnlock)));
  }
  // The C call needs a terminating zero, which a string_view does not promise.
  const std::string provider(provider_id);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(api_key_schema(), nullptr, &error, "provider", provider.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(failure(RefusalMemo::Call::lookup, kCannotUnlock, error, why));
  // No secret and no error means nothing is saved for this provider: a success with an empty
  // value, not a refusal.
  if (secret == nullptr) return std::optional<std::string>{};
  std::string plain(secret);
  secret_password_free(secret);
  if (plain.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(plain)};
}

std::expected<void, AppError> keyring_store_api_key(std::string_view provider_id, std::string_view plain,
                                                    std::string* why) {
  const std::string provider(provider_id);
  const std::string key(plain);
  GError* error = nullptr;
  // An item with the same provider in this collection is updated, so saving again replaces the
  // key.
  const gboolean stored = secret_password_store_sync(api_key_schema(), SECRET_COLLECTION_DEFAULT,
                                                     label_for(provider_id).c_str(), key.c_str(), nullptr, &error,
                                                     "provider", provider.c_str(), nullptr);
  if (!stored || error != nullptr) return std::unexpected(failure(RefusalMemo::Call::store, kCannotProtect, error, why));
  refusals().forget();
  return {};
}

std::expected<void, AppError> keyring_clear_api_key(std::string_view provider_id) {
  const std::string provider(provider_id);
  GError* error = nullptr;
  // The result is not used: false without an error means that nothing matched, so clearing an
  // absent key succeeds.
  secret_password_clear_sync(api_key_schema(), nullptr, &error, "provider", provider.c_str(), nullptr);
  // Noted as a store refusal, so a failed clear does not by itself stop lookups.
  if (error != nullptr) return std::unexpected(failure(RefusalMemo::Call::store, kCannotClear, error));
  return {};
}

}  // namespace tw::platform
