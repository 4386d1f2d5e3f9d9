#include "services/providers/structured_call.hpp"

#include "core/outcome.hpp"
#include "records/vault/app_preferences.hpp"
#include "services/providers/ollama_provider.hpp"
#include "services/providers/openai_compatible_provider.hpp"

namespace tw::services::providers {

std::optional<std::string> stand_in_sentence(const StructuredCallResult& result, std::string_view what) {
  if (!result.stand_in) return std::nullopt;
  const auto& configured = result.stand_in->configured;
  return configured + (result.stand_in->not_installed ? " is not installed; " : " did not answer in the requested form; ") +
         result.model_id + " wrote this " + std::string(what) + ".";
}

std::expected<StructuredCallResult, AppError> call_structured_provider(const ProviderContext& ctx,
                                                                       std::string vault_path, std::string provider_id,
                                                                       std::string model_id, std::string system_text,
                                                                       const privacy::OutboundText& user_text,
                                                                       nlohmann::json schema) {
  auto settings = TW_TRY(require_selected_provider(provider_id));
  // From here on the trimmed model id is used, not the caller's spelling.
  auto checked = TW_TRY(require_configured_model(settings, model_id));
  if (provider_id == "ollama") {
    const std::string plain = TW_TRY(user_text.plain());
    return call_ollama_structured(ctx, settings, checked, system_text, plain, schema);
  }
  if (provider_id == "openai" || provider_id == "gemini")
    return call_byok_structured(ctx, vault_path, provider_id, checked, system_text, user_text, std::move(schema));
  // An id with white space round it ends here: " openai " passes the check, which trims, but
  // equals neither branch's name.
  return std::unexpected(provider_error("not_configured", "The selected provider is not registered."));
}

std::expected<StructuredCallResult, AppError> call_structured_provider(const ProviderContext& ctx,
                                                                       std::string vault_path, std::string provider_id,
                                                                       std::string model_id, std::string system_text,
                                                                       std::string user_text, nlohmann::json schema) {
  privacy::OutboundText text;
  // The whole text goes in as one value, so no part of it counts as fixed wording.
  text.value(user_text);
  return call_structured_provider(ctx, std::move(vault_path), std::move(provider_id), std::move(model_id),
                                  std::move(system_text), text, std::move(schema));
}

}  // namespace tw::services::providers
