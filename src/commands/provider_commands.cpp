/*
 * Hands the provider commands to the provider services and returns their answer or error as it
 * comes. Reading and updating the settings need no context, while listing models and testing a
 * connection use the caller's `ProviderContext` by reference, so it must outlive the call.
 */
#include "commands/provider_commands.hpp"

#include "records/providers/provider_requests.hpp"
#include "services/providers/provider_registry.hpp"
#include "services/providers/provider_settings.hpp"

namespace tw::commands {
namespace p = services::providers;

std::expected<records::ProviderSettingsView, AppError> get_provider_settings() { return p::get_provider_settings(); }

std::expected<records::ProviderSettingsView, AppError> update_provider_settings(
    const records::UpdateProviderSettingsRequest& request) {
  return p::update_provider_settings(request);
}

std::expected<std::vector<records::ProviderModelView>, AppError> list_provider_models(const p::ProviderContext& ctx,
                                                                                    std::string_view provider_id) {
  // The id is not checked here, so an unknown or empty one is the service's to answer.
  return p::list_models_for_provider(ctx, provider_id);
}

std::expected<records::ProviderStatus, AppError> test_provider_connection(const p::ProviderContext& ctx,
                                                                         std::string_view provider_id) {
  return p::test_provider_connection(ctx, provider_id);
}

}  // namespace tw::commands
