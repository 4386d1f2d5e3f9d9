#pragma once
// What a provider exchange needs from its caller besides the settings: the cloud API roots
// (the window passes the built-in ones; only the test driver points them at loopback), the
// client time limits (tests shorten them) and the stop check of the running task.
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

// The answer of a structured-output call: the parsed value and the model that produced it.
struct StructuredCallResult {
  std::string model_id;
  nlohmann::json value;
};

}  // namespace tw::services::providers
