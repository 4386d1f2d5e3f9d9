#pragma once
// What a provider exchange needs from its caller besides the settings: the cloud API roots
// (the window passes the built-in ones; only the test driver points them at loopback), the
// client time limits (tests shorten them) and the stop check of the running task.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/providers/http_client.hpp"

namespace tw::services::providers {

inline constexpr std::string_view kOpenaiApiRoot = "https://api.openai.com/v1";
inline constexpr std::string_view kGeminiApiRoot = "https://generativelanguage.googleapis.com/v1beta/openai";

struct ProviderContext {
  std::string openai_api_root{kOpenaiApiRoot};  // no trailing slash
  std::string gemini_api_root{kGeminiApiRoot};
  HttpLimits ollama_limits = kOllamaLimits;
  HttpLimits byok_limits = kByokLimits;
  CancelCheck cancelled;  // true: abandon the exchange under way
};

// The root of `openai` or `gemini`.
const std::string& api_root(const ProviderContext& ctx, std::string_view provider_id);

// A local model that answered in place of the configured one: the configured id and why it did not.
struct StandIn {
  std::string configured;
  bool not_installed = true;  // else it answered, but not in the requested form
};

// The answer of a structured-output call: the parsed value and the model that produced it.
struct StructuredCallResult {
  std::string model_id;
  nlohmann::json value;
  std::optional<StandIn> stand_in;
};

// "llama3.1 is not installed; qwen3:8b wrote this draft." (`what`: "draft"), or nothing when the
// configured model answered.
std::optional<std::string> stand_in_sentence(const StructuredCallResult& result, std::string_view what);

}  // namespace tw::services::providers
