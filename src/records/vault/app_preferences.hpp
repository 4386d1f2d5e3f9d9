#pragma once
// The per-user preferences record `preferences.json` and the provider view of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"

namespace tw::records {

// Plain HTTP to the IPv4 loopback on the Ollama port, no path.
inline constexpr std::string_view kDefaultOllamaBaseUrl = "http://127.0.0.1:11434";

struct AppPreferences {
  std::uint32_t schema_version = 5;
  std::optional<std::string> last_vault_path;
  std::optional<std::string> last_import_directory;
  std::optional<std::string> selected_provider_id;
  std::string ollama_base_url{kDefaultOllamaBaseUrl};
  std::optional<std::string> ollama_model_id;
  std::optional<std::string> openai_model_id;
  std::optional<std::string> openai_api_key_ciphertext;
  std::optional<std::string> gemini_model_id;
  std::optional<std::string> gemini_api_key_ciphertext;
  std::string updated_at;
};

// What the provider settings show: never a key or its ciphertext.
struct ProviderSettingsView {
  std::optional<std::string> selected_provider_id;
  std::string ollama_base_url;
  std::optional<std::string> ollama_model_id;
  std::optional<std::string> openai_model_id;
  bool openai_api_key_configured = false;
  std::optional<std::string> gemini_model_id;
  bool gemini_api_key_configured = false;
  // No desktop keyring answered: the keys are sealed in a file that only file permissions guard.
  bool api_keys_file_protected_only = false;
  // Why keys are sealed in the file although a keyring answered (it refused to keep them);
  // left out when there is nothing to say.
  std::optional<std::string> api_keys_protection_reason;
  // What Settings must say about the preferences themselves: a damaged file kept aside, a file
  // of a newer version read in part and left unchanged, a folder or key file made private.
  // Left out when there is nothing to say.
  std::optional<std::string> preferences_notice;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::AppPreferences> {
  using R = tw::records::AppPreferences;
  static constexpr std::string_view name = "AppPreferences";
  static constexpr bool strict = false;
  // Every key but updatedAt has a default, in the array form too.
  static constexpr auto fields = std::make_tuple(
      defaulted("schemaVersion", &R::schema_version, [] { return std::uint32_t{5}; }),
      defaulted("lastVaultPath", &R::last_vault_path),
      defaulted("lastImportDirectory", &R::last_import_directory),
      defaulted("selectedProviderId", &R::selected_provider_id),
      defaulted("ollamaBaseUrl", &R::ollama_base_url,
                [] { return std::string{tw::records::kDefaultOllamaBaseUrl}; }),
      defaulted("ollamaModelId", &R::ollama_model_id), defaulted("openaiModelId", &R::openai_model_id),
      defaulted("openaiApiKeyCiphertext", &R::openai_api_key_ciphertext),
      defaulted("geminiModelId", &R::gemini_model_id),
      defaulted("geminiApiKeyCiphertext", &R::gemini_api_key_ciphertext), field("updatedAt", &R::updated_at));
};

template <>
struct RecordDecl<tw::records::ProviderSettingsView> {
  using R = tw::records::ProviderSettingsView;
  static constexpr std::string_view name = "ProviderSettingsView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      optional("selectedProviderId", &R::selected_provider_id), field("ollamaBaseUrl", &R::ollama_base_url),
      optional("ollamaModelId", &R::ollama_model_id), optional("openaiModelId", &R::openai_model_id),
      field("openaiApiKeyConfigured", &R::openai_api_key_configured),
      optional("geminiModelId", &R::gemini_model_id),
      field("geminiApiKeyConfigured", &R::gemini_api_key_configured),
      defaulted("apiKeysFileProtectedOnly", &R::api_keys_file_protected_only),
      omit_if_none("apiKeysProtectionReason", &R::api_keys_protection_reason),
      omit_if_none("preferencesNotice", &R::preferences_notice));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::AppPreferences);
TW_JSON_EXTERN_RECORD(tw::records::ProviderSettingsView);
