#pragma once
// Per-user preferences: `preferences.json` in the per-user Tellwick folder.
//
// Every change reads the whole record, changes the fields it owns, stamps
// `updatedAt` and replaces the file atomically (0600). API keys are stored
// only in the protected form of the secret store.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "records/vault/app_preferences.hpp"

namespace tw::services {

inline constexpr std::string_view kPreferencesFileName = "preferences.json";
inline constexpr std::string_view kUnreadablePreferencesSuffix = ".unreadable";
// The format this version writes; a file of a later one is read in part and never rewritten.
inline constexpr std::uint32_t kPreferencesSchemaVersion = 5;

std::string default_ollama_base_url();

// The file's path; creates the per-user folder.
std::expected<std::filesystem::path, AppError> preferences_path();
records::AppPreferences default_preferences();
// Defaults for a missing or unparsable file; a file that cannot be read or is
// not UTF-8 is `io_error`. A file of a newer format reads as far as this version knows it.
std::expected<records::AppPreferences, AppError> read_preferences(const std::filesystem::path& path);

std::expected<void, AppError> clear_last_vault();
std::expected<std::optional<std::string>, AppError> get_last_vault_path();
std::expected<void, AppError> remember_last_vault(const std::filesystem::path& vault_path);
std::expected<std::optional<std::string>, AppError> get_last_import_directory();
std::expected<std::string, AppError> remember_last_import_file(const std::filesystem::path& file_path);

std::expected<std::filesystem::path, AppError> default_vault_root();
std::expected<std::string, AppError> get_default_vault_root();

// Provider side, for the provider settings commands.
std::expected<records::ProviderSettingsView, AppError> read_provider_preferences();
// The key in clear for `openai` or `gemini` (exact ids); none for any other id
// or when no key is stored.
std::expected<std::optional<std::string>, AppError> load_provider_api_key(std::string_view provider_id);

struct ApiKeyChanges {
  std::optional<std::string> openai_api_key;
  std::optional<std::string> gemini_api_key;
  bool clear_openai_api_key = false;
  bool clear_gemini_api_key = false;
};
// Stores the settings (the view's flags are ignored) and the key changes.
std::expected<void, AppError> save_provider_preferences(const records::ProviderSettingsView& settings,
                                                        const ApiKeyChanges& keys);

}  // namespace tw::services
