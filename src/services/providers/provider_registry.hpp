#pragma once
// Model listing of the selected provider and the connection test built on it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/providers/provider_views.hpp"
#include "services/providers/provider_context.hpp"

namespace tw::services::providers {

// Checks the selection, then lists: Ollama's installed models, or the cloud provider's models
// for the saved key. One exchange; nothing is written.
std::expected<std::vector<records::ProviderModelView>, AppError> list_models_for_provider(const ProviderContext& ctx,
                                                                                        std::string_view provider_id);

// The sentence of a successful connection test with `count` models.
std::string connection_message(std::string_view provider_id, std::uint64_t count);

// Every failure is the error; a success is always `available`.
std::expected<records::ProviderStatus, AppError> test_provider_connection(const ProviderContext& ctx,
                                                                         std::string_view provider_id);

}  // namespace tw::services::providers
