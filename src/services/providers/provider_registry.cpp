/*
 * Lists the models of the selected provider and builds the connection test on that listing. The
 * selection is checked first, then the id decides between Ollama's local endpoint and a cloud
 * provider with the saved key. The test treats a completed listing as proof of the connection,
 * counts the models and, for Ollama, also looks for the configured model among them. Errors from
 * the listing are passed on as they are.
 */
#include "services/providers/provider_registry.hpp"

#include "core/outcome.hpp"
#include "core/white_space.hpp"
#include "records/vault/app_preferences.hpp"
#include "services/vault/preferences.hpp"
#include "services/providers/base_url.hpp"
#include "services/providers/ollama_provider.hpp"
#include "services/providers/openai_compatible_provider.hpp"
#include "services/providers/provider_error.hpp"
#include "services/providers/provider_settings.hpp"
#include "services/vault/vault_service.hpp"

namespace tw::services::providers {

std::expected<std::vector<records::ProviderModelView>, AppError> list_models_for_provider(const ProviderContext& ctx,
                                                                                        std::string_view provider_id) {
  auto settings = TW_TRY(require_selected_provider(provider_id));
  // Chosen on the id as passed: one that matched the selection only after trimming ends here.
  if (provider_id == "ollama") {
    auto endpoint = TW_TRY(check_local_endpoint(settings.ollama_base_url));
    return list_ollama_models(ctx, endpoint);
  }
  if (provider_id == "openai" || provider_id == "gemini") {
    auto key = TW_TRY(load_provider_api_key(provider_id));
    // One error serves both a key that was not saved and one that is blank after trimming, so no
    // request goes out with an empty key.
    const auto missing = [] {
      return provider_error("not_configured", "Save an API key for the selected BYOK provider before using it.");
    };
    if (!key) return std::unexpected(missing());
    const auto trimmed = trim_white_space(*key);
    if (trimmed.empty()) return std::unexpected(missing());
    return list_byok_models(ctx, provider_id, trimmed);
  }
  return std::unexpected(provider_error("not_configured", "The selected provider is not registered."));
}

// A count of 0 is still a success, as the provider did answer, so it gets its own sentence. For
// `ollama` and 3: "Ollama is reachable with 3 installed model(s)."
std::string connection_message(std::string_view provider_id, std::uint64_t count) {
  const auto n = std::to_string(count);
  if (provider_id == "ollama") {
    return count == 0 ? "Ollama is reachable, but it reports no installed local models."
                      : "Ollama is reachable with " + n + " installed model(s).";
  }
  const std::string label(provider_label(provider_id));
  return count == 0 ? label + " accepted the saved API key, but no models were listed."
                    : label + " accepted the saved API key and listed " + n + " model(s).";
}

std::expected<records::ProviderStatus, AppError> test_provider_connection(const ProviderContext& ctx,
                                                                         std::string_view provider_id) {
  auto models = TW_TRY(list_models_for_provider(ctx, provider_id));
  const auto n = static_cast<std::uint64_t>(models.size());
  std::string message = connection_message(provider_id, n);
  if (provider_id == "ollama") {
    // Reachable is not yet usable: the configured model must be among the installed ones.
    const auto settings = TW_TRY(require_selected_provider(provider_id));
    // Copied into a string within the statement, because value_or yields a temporary that a view
    // could not outlive. An unset id becomes empty and adds nothing to the message below.
    const std::string configured(trim_white_space(settings.ollama_model_id.value_or("")));
    const auto check = check_configured_model(configured, models);
    // A missing model extends the message but does not fail the test; the status still says
    // available.
    if (!configured.empty() && !check.installed) {
      message += " The configured model " + configured + " is not installed.";
      if (check.same_name.empty()) {
        message += " No installed model has its name: install it with `ollama pull " + configured +
                   "`, or choose an installed model in Settings.";
      } else {
        std::string names;
        // The separator goes before each name but the first: two ids give "qwen3:8b, qwen3:14b".
        for (const auto& id : check.same_name) names += (names.empty() ? "" : ", ") + id;
        message += " Installed models of that name: " + names + ". Choose one of them in Settings, or install it with `ollama pull " +
                   configured + "`.";
      }
    }
  }
  // The fixed `true` holds because a failed listing has already returned as an error.
  return records::ProviderStatus{std::string(provider_id), true, n, std::move(message)};
}

}  // namespace tw::services::providers
