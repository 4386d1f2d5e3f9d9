#pragma once
// OpenAI and Gemini through their OpenAI-compatible interface with the user's own key: the
// model list (GET {root}/models) and the strict JSON-schema chat (POST {root}/chat/completions).
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/providers/provider_views.hpp"
#include "services/privacy/egress_gate.hpp"
#include "services/providers/provider_context.hpp"

namespace tw::services::providers {

// Sorted by id bytes, ids trimmed, blank ids dropped, repeats removed.
std::expected<std::vector<records::ProviderModelView>, AppError> list_byok_models(const ProviderContext& ctx,
                                                                                std::string_view provider_id,
                                                                                std::string_view trimmed_key);

// Removes `$schema`, `minLength`, `maxLength` and `uniqueItems` members at every depth.
void strip_unsupported_schema_keywords(nlohmann::json& schema);

// The compact request body, keys in byte order.
std::string byok_chat_body(std::string_view model_id, std::string_view system_text, std::string_view user_text,
                           const nlohmann::json& schema);

// `model_id` is the checked id. The user text passes the egress gate before anything is sent.
std::expected<StructuredCallResult, AppError> call_byok_structured(const ProviderContext& ctx,
                                                                   const std::string& vault_path,
                                                                   const std::string& provider_id,
                                                                   const std::string& model_id,
                                                                   const std::string& system_text,
                                                                   const privacy::OutboundText& user_text,
                                                                   nlohmann::json schema);

// Fails with `secret_storage_failed` when the trimmed key holds a control character, which
// would otherwise end up in a request header.
std::expected<void, AppError> check_key_fits_header(std::string_view trimmed_key);

}  // namespace tw::services::providers
