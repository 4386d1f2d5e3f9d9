#pragma once
// Shared by the provider tests: preferences in a temporary LOCALAPPDATA, settings saved
// through the real update path, and short client limits.
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "records/providers/provider_requests.hpp"
#include "records/vault/app_preferences.hpp"
#include "services/providers/provider_context.hpp"
#include "services/providers/provider_settings.hpp"
#include "support/fake_provider_server.hpp"
#include "support/vault_fixture.hpp"

namespace tw::testing {

class ProviderTest : public ::testing::Test {
 protected:
  // Saves settings from the request's JSON form; the test fails if the update is refused.
  records::ProviderSettingsView save(const nlohmann::json& request) {
    auto req = json::read_value<records::UpdateProviderSettingsRequest>(request);
    EXPECT_TRUE(req.has_value()) << req.error();
    auto saved = services::providers::update_provider_settings(*req);
    EXPECT_TRUE(saved.has_value()) << (saved ? "" : saved.error().text());
    return saved ? *saved : records::ProviderSettingsView{};
  }
  // Ollama selected with `model` at the fake's base URL.
  void select_ollama(const std::string& model) {
    save({{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", fake.base_url()}, {"ollamaModelId", model}});
  }
  // A cloud provider selected with its model and key; roots point at the fake.
  void select_cloud(const std::string& provider, const std::string& model, const std::string& key) {
    nlohmann::json r{{"selectedProviderId", provider}, {"ollamaBaseUrl", ""}};
    r[provider + "ModelId"] = model;
    r[provider + "ApiKey"] = key;
    save(r);
  }
  std::filesystem::path preferences_folder() const { return app_data.path() / "Tellwick"; }

  TempDir app_data;
  ScopedEnv env{"LOCALAPPDATA", app_data.path().string()};
  FakeProviderServer fake;
  services::providers::ProviderContext ctx = [this] {
    services::providers::ProviderContext c;
    c.openai_api_root = fake.openai_root();
    c.gemini_api_root = fake.gemini_root();
    // Short enough for the time-out tests; long enough for a loaded sanitizer run.
    c.ollama_limits = {std::chrono::milliseconds(2000), std::chrono::milliseconds(3000)};
    c.byok_limits = {std::chrono::milliseconds(2000), std::chrono::milliseconds(3000)};
    return c;
  }();
};

}  // namespace tw::testing
