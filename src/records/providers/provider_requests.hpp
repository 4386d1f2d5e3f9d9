/*
 * Declares the settings change a user submits for the Ollama, OpenAI and Gemini providers,
 * together with the table that binds each member to its camelCase JSON key. JSON text passes
 * through that table into the struct, and the service code then works with plain members. The
 * reader and writer are declared here but instantiated once, in providers_json.cpp.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"

namespace tw::records {

// Carries the user's own API keys for one call: never logged or echoed back.
struct UpdateProviderSettingsRequest {
  std::optional<std::string> selected_provider_id;
  std::string ollama_base_url;
  std::optional<std::string> ollama_model_id;
  std::optional<std::string> openai_model_id;
  std::optional<std::string> openai_api_key;
  // An absent openai_api_key cannot say by itself that a key is to be removed, so removal has its
  // own flag.
  bool clear_openai_api_key = false;
  std::optional<std::string> gemini_model_id;
  std::optional<std::string> gemini_api_key;
  bool clear_gemini_api_key = false;

  bool operator==(const UpdateProviderSettingsRequest&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::UpdateProviderSettingsRequest> {
  using R = tw::records::UpdateProviderSettingsRequest;
  static constexpr std::string_view name = "UpdateProviderSettingsRequest";
  static constexpr bool strict = false;
  // The keys are separate string literals, so renaming a C++ member leaves the JSON unchanged,
  // while editing a literal changes the format.
  static constexpr auto fields = std::make_tuple(
      optional("selectedProviderId", &R::selected_provider_id),
      field("ollamaBaseUrl", &R::ollama_base_url),
      optional("ollamaModelId", &R::ollama_model_id),
      optional("openaiModelId", &R::openai_model_id),
      optional("openaiApiKey", &R::openai_api_key),
      defaulted("clearOpenaiApiKey", &R::clear_openai_api_key),
      optional("geminiModelId", &R::gemini_model_id),
      optional("geminiApiKey", &R::gemini_api_key),
      defaulted("clearGeminiApiKey", &R::clear_gemini_api_key));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::UpdateProviderSettingsRequest);
