#pragma once
// Command functions of the AI-provider settings, model listing and connection test. The two
// asynchronous ones run on a runtime worker and wait there for their one exchange.
#include <expected>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/providers/provider_views.hpp"
#include "records/vault/app_preferences.hpp"
#include "services/providers/provider_context.hpp"

namespace tw::records {
struct UpdateProviderSettingsRequest;
}

namespace tw::commands {

std::expected<records::ProviderSettingsView, AppError> get_provider_settings();
// `request`
std::expected<records::ProviderSettingsView, AppError> update_provider_settings(
    const records::UpdateProviderSettingsRequest& request);
// `providerId`: a JSON array of ProviderModelView.
std::expected<std::vector<records::ProviderModelView>, AppError> list_provider_models(
    const services::providers::ProviderContext& ctx, std::string_view provider_id);
// `providerId`
std::expected<records::ProviderStatus, AppError> test_provider_connection(
    const services::providers::ProviderContext& ctx, std::string_view provider_id);

}  // namespace tw::commands
