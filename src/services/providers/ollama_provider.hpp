#pragma once
// The local Ollama server: the installed-model list (GET {base}/api/tags) and the structured
// chat (POST {base}/api/chat) with the fallback from one local model to the next.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/providers/provider_views.hpp"
#include "services/providers/base_url.hpp"
#include "services/providers/provider_context.hpp"

namespace tw::records {
struct ProviderSettingsView;
}

namespace tw::services::providers {

inline constexpr std::size_t kOllamaAttemptBudget = 6;

// Sorted by model id bytes (stable); names as received.
std::expected<std::vector<records::ProviderModelView>, AppError> list_ollama_models(const ProviderContext& ctx,
                                                                                  const LocalEndpoint& endpoint);

std::uint8_t structured_output_model_score(std::string_view model_id);
bool is_text_generation_model(const records::ProviderModelView& model);
// The configured id first (when not blank), then the installed text-generation models in
// score order.
std::vector<std::string> ollama_candidate_models(std::string_view configured_model_id,
                                                 const std::vector<records::ProviderModelView>& installed);

// Installed models that carry the configured model's name ("llama3.1" for "llama3.1:8b"), when
// the configured model itself is not installed ("llama3.1" is "llama3.1:latest" to Ollama);
// `installed` false when it is not.
struct ConfiguredModelCheck {
  bool installed = true;
  std::vector<std::string> same_name;
};
ConfiguredModelCheck check_configured_model(std::string_view configured_model_id,
                                            const std::vector<records::ProviderModelView>& installed);

// The compact request body, keys in byte order.
std::string ollama_chat_body(std::string_view model_id, std::string_view system_text, std::string_view user_text,
                             const nlohmann::json& schema);

// `model_id` is the checked id. The user text goes unredacted: it never leaves the machine.
std::expected<StructuredCallResult, AppError> call_ollama_structured(const ProviderContext& ctx,
                                                                     const records::ProviderSettingsView& settings,
                                                                     const std::string& model_id,
                                                                     const std::string& system_text,
                                                                     const std::string& user_text,
                                                                     const nlohmann::json& schema);

}  // namespace tw::services::providers
