#pragma once
// The one way the system asks an AI provider for content, for every subsystem that does:
// voice analysis, post generation, discovery. Include this header for the call, the provider
// checks (`require_selected_provider`, `require_configured_model`, `load_byok_api_key`) and
// `provider_error`.
//
//   services::providers::ProviderContext ctx;   // built-in roots and limits
//   ctx.cancelled = [&rt] { return rt.stopping(); };
//   auto answer = call_structured_provider(ctx, vault, providerId, modelId, system, user, schema);
//
// The call checks provider and model again, then sends one request (Ollama: after listing the
// installed models, with fallback through up to six of them; OpenAI and Gemini: after the
// user text passed the egress gate). It checks only that the answer is JSON; the caller
// validates the value against its own contract. It writes nothing and keeps nothing.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "records/vault/app_preferences.hpp"  // the settings the checks answer
#include "services/privacy/egress_gate.hpp"
#include "services/providers/provider_context.hpp"
#include "services/providers/provider_error.hpp"
#include "services/providers/provider_settings.hpp"

namespace tw::services::providers {

// Blocks the calling worker while an exchange is under way; the exchanges are sequential.
// `provider_id` is taken as the caller received it (not trimmed) when choosing the path. The
// user text comes as its pieces: a cloud provider gets it only after the egress gate has
// redacted its values; Ollama, on this machine, gets it as written.
std::expected<StructuredCallResult, AppError> call_structured_provider(const ProviderContext& ctx,
                                                                       std::string vault_path, std::string provider_id,
                                                                       std::string model_id, std::string system_text,
                                                                       const privacy::OutboundText& user_text,
                                                                       nlohmann::json schema);
// The same with a user text that is one value of the user's as a whole.
std::expected<StructuredCallResult, AppError> call_structured_provider(const ProviderContext& ctx,
                                                                       std::string vault_path, std::string provider_id,
                                                                       std::string model_id, std::string system_text,
                                                                       std::string user_text, nlohmann::json schema);

}  // namespace tw::services::providers
