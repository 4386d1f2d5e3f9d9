#pragma once
// Provider settings and the checks every AI operation runs before it talks to a provider:
// `require_selected_provider`, then `require_configured_model`, then (cloud providers)
// `load_byok_api_key`. Nothing is cached: each call reads the preferences again.
#include <expected>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace tw::records {
struct ProviderSettingsView;  // records/vault/app_preferences.hpp
struct UpdateProviderSettingsRequest;  // records/providers/provider_requests.hpp
}  // namespace tw::records

namespace tw::services::providers {

// True for exactly `ollama`, `openai` or `gemini`.
bool is_registered_provider(std::string_view provider_id);

// The stored settings, cleaned up for showing: an unknown selection and blank model ids read
// as absent; the base URL as stored; never a key, only whether one is stored.
std::expected<records::ProviderSettingsView, AppError> get_provider_settings();

// Checks and stores a change; the first failure answers and nothing is stored. New keys are
// stored only protected. Answers the settings as now stored.
std::expected<records::ProviderSettingsView, AppError> update_provider_settings(
    const records::UpdateProviderSettingsRequest& request);

// The settings, when the trimmed id is the saved selection.
std::expected<records::ProviderSettingsView, AppError> require_selected_provider(std::string_view provider_id);
// The trimmed model id, when it is the selected provider's configured model.
std::expected<std::string, AppError> require_configured_model(const records::ProviderSettingsView& settings,
                                                              std::string_view model_id);
// The saved key in clear, untrimmed; callers trim it before use and never show or log it.
std::expected<std::string, AppError> load_byok_api_key(std::string_view provider_id);

}  // namespace tw::services::providers
