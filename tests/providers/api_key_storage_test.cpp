// Where API keys are kept, through the tellwick-ipc driver so that each run sees the desktop
// keyring it is given: a keyring of the test's own, another account's, or none at all.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/vault/app_preferences.hpp"
#include "services/providers/provider_settings.hpp"
#include "support/fake_provider_server.hpp"
#include "support/ipc_driver.hpp"
#include "support/private_keyring.hpp"
#include "support/vault_fixture.hpp"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kOpenAiKey = "sk-keyring-openai-7f3a";
constexpr const char* kGeminiKey = "gm-keyring-gemini-91c2";

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ApiKeyStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keyring_daemons_installed())
      GTEST_SKIP() << "dbus-daemon, gnome-keyring-daemon or gdbus is not installed (scripts/setup.sh --tests installs them)";
  }

  // A keyring of this test's own; the daemons are installed, so failing to start one is a fault.
  std::unique_ptr<PrivateKeyring> keyring(const std::string& name) {
    std::string why;
    auto k = PrivateKeyring::start(scratch.path() / name, why);
    if (!k) ADD_FAILURE() << "no private keyring: " << why;
    return k;
  }

  // One command in a driver that sees `bus` (none: no keyring) and the preferences under `app_data`.
  // `want_ok` unset: either answer will do.
  Json call(const std::string& command, const Json& args, const PrivateKeyring* bus,
            std::optional<bool> want_ok = true, const fs::path* app_data = nullptr) {
    int status = -1;
    const std::string out = run_with_env(
        {driver_path().string(), command, args.dump()},
        {"DBUS_SESSION_BUS_ADDRESS=" + (bus ? bus->bus_address() : unreachable_bus_address()),
         "LOCALAPPDATA=" + (app_data ? *app_data : local).string(), "TELLWICK_IPC_OPENAI_API_ROOT=" + fake.openai_root(),
         "TELLWICK_IPC_GEMINI_API_ROOT=" + fake.gemini_root()},
        status);
    EXPECT_EQ(status, 0) << out;
    const bool ok = out.starts_with("ok ");
    if (want_ok) EXPECT_EQ(ok, *want_ok) << command << ": " << out;
    const auto space = out.find(' ');
    if (space == std::string::npos) return Json();
    return Json::parse(out.substr(space + 1), nullptr, false);
  }

  Json save_keys(const Json& keys, const PrivateKeyring* bus, bool want_ok = true) {
    Json request{{"selectedProviderId", "openai"}, {"ollamaBaseUrl", ""}, {"openaiModelId", "gpt-x"},
                 {"geminiModelId", "gem-x"}};
    request.update(keys);
    return call("update_provider_settings", {{"request", request}}, bus, want_ok);
  }

  // The key the driver sends to the provider, as the fake saw it; empty when none was sent.
  std::string key_in_use(const PrivateKeyring* bus, const fs::path* app_data = nullptr) {
    fake.script("GET", "/v1/models", FakeReply::json(openai_models_body({"gpt-x"})));
    const auto before = fake.requests_to("GET", "/v1/models").size();
    call("test_provider_connection", {{"providerId", "openai"}}, bus, std::nullopt, app_data);
    const auto seen = fake.requests_to("GET", "/v1/models");
    if (seen.size() == before) return {};
    const auto auth = seen.back().header("authorization");
    return auth && auth->starts_with("Bearer ") ? auth->substr(7) : std::string{};
  }

  fs::path prefs_folder(const fs::path& app_data) const { return app_data / "Tellwick"; }
  fs::path prefs_file() const { return prefs_folder(local) / "preferences.json"; }
  fs::path key_file() const { return prefs_folder(local) / "secret-store.key"; }

  TempDir scratch;
  fs::path local = [this] {
    fs::create_directories(scratch.path() / "local");
    return scratch.path() / "local";
  }();
  FakeProviderServer fake;
};

TEST_F(ApiKeyStorageTest, WithAKeyringTheKeysLiveThereAndACopiedFolderOpensNothing) {
  auto mine = keyring("mine");
  ASSERT_TRUE(mine);
  Json view = save_keys({{"openaiApiKey", kOpenAiKey}, {"geminiApiKey", kGeminiKey}}, mine.get());
  EXPECT_EQ(view["openaiApiKeyConfigured"], true);
  EXPECT_EQ(view["geminiApiKeyConfigured"], true);
  EXPECT_EQ(view["apiKeysFileProtectedOnly"], false);
  // Nothing in the preferences folder can open a key.
  const std::string prefs = file_text(prefs_file());
  EXPECT_EQ(prefs.find("Ciphertext\": \""), std::string::npos) << prefs;
  EXPECT_FALSE(fs::exists(fs::symlink_status(key_file())));
  EXPECT_EQ(key_in_use(mine.get()), kOpenAiKey);

  // The whole folder copied to another account, which has a keyring of its own, or none.
  const fs::path other = scratch.path() / "other-account";
  fs::create_directories(other);
  fs::copy(prefs_folder(local), prefs_folder(other), fs::copy_options::recursive);
  auto theirs = keyring("theirs");
  ASSERT_TRUE(theirs);
  for (const PrivateKeyring* bus : {static_cast<const PrivateKeyring*>(theirs.get()), static_cast<const PrivateKeyring*>(nullptr)}) {
    SCOPED_TRACE(bus ? "other keyring" : "no keyring");
    const Json seen = call("get_provider_settings", Json::object(), bus, true, &other);
    EXPECT_EQ(seen["openaiApiKeyConfigured"], false);
    EXPECT_EQ(seen["geminiApiKeyConfigured"], false);
    EXPECT_EQ(key_in_use(bus, &other), "");
  }

  // Clearing removes the key from the keyring.
  view = save_keys({{"clearOpenaiApiKey", true}}, mine.get());
  EXPECT_EQ(view["openaiApiKeyConfigured"], false);
  EXPECT_EQ(view["geminiApiKeyConfigured"], true);
  EXPECT_EQ(key_in_use(mine.get()), "");
}

TEST_F(ApiKeyStorageTest, WithoutAKeyringKeysAreSealedInTheFileAndSettingsSaySo) {
  Json view = save_keys({{"openaiApiKey", kOpenAiKey}}, nullptr);
  EXPECT_EQ(view["openaiApiKeyConfigured"], true);
  EXPECT_EQ(view["apiKeysFileProtectedOnly"], true);
  const Json prefs = Json::parse(file_text(prefs_file()));
  ASSERT_TRUE(prefs["openaiApiKeyCiphertext"].is_string());
  EXPECT_EQ(prefs.dump().find(kOpenAiKey), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::lstat(key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(key_in_use(nullptr), kOpenAiKey);
}

TEST_F(ApiKeyStorageTest, KeysSealedInTheFileMoveIntoTheKeyring) {
  save_keys({{"openaiApiKey", kOpenAiKey}, {"geminiApiKey", kGeminiKey}}, nullptr);
  ASSERT_TRUE(fs::exists(key_file()));
  auto mine = keyring("mine");
  ASSERT_TRUE(mine);
  const Json view = call("get_provider_settings", Json::object(), mine.get());
  EXPECT_EQ(view["openaiApiKeyConfigured"], true);
  EXPECT_EQ(view["geminiApiKeyConfigured"], true);
  EXPECT_EQ(view["apiKeysFileProtectedOnly"], false);
  const Json prefs = Json::parse(file_text(prefs_file()));
  EXPECT_FALSE(prefs.contains("openaiApiKeyCiphertext") && prefs["openaiApiKeyCiphertext"].is_string()) << prefs;
  EXPECT_FALSE(prefs.contains("geminiApiKeyCiphertext") && prefs["geminiApiKeyCiphertext"].is_string()) << prefs;
  EXPECT_FALSE(fs::exists(fs::symlink_status(key_file()))) << "the key file opens nothing any more";
  EXPECT_EQ(key_in_use(mine.get()), kOpenAiKey);
  // Without the keyring (another session) the moved keys are not in the folder.
  EXPECT_EQ(key_in_use(nullptr), "");
}

// A Secret Service that answers but refuses (its collection locked, no prompt possible): keys
// are sealed in the file, Settings says why, and a sealed key leaves the file only once a
// keyring really took it.
TEST_F(ApiKeyStorageTest, ALockedKeyringFallsBackToTheSealedFileAndLosesNothing) {
  // A key sealed while no keyring answered.
  save_keys({{"openaiApiKey", kOpenAiKey}}, nullptr);
  std::string why;
  auto locked = PrivateKeyring::start_locked(scratch.path() / "locked", why);
  ASSERT_TRUE(locked) << why;

  // Reading the settings tries to move the key, is refused, and keeps it sealed.
  Json view = call("get_provider_settings", Json::object(), locked.get());
  EXPECT_EQ(view["openaiApiKeyConfigured"], true);
  EXPECT_EQ(view["apiKeysFileProtectedOnly"], true);
  ASSERT_TRUE(view["apiKeysProtectionReason"].is_string()) << view;
  const std::string reason = view["apiKeysProtectionReason"];
  EXPECT_NE(reason.find("The desktop keyring answered but did not keep the API keys ("), std::string::npos) << reason;
  EXPECT_NE(reason.find("locked"), std::string::npos) << reason;
  EXPECT_TRUE(Json::parse(file_text(prefs_file()))["openaiApiKeyCiphertext"].is_string());
  EXPECT_EQ(key_in_use(locked.get()), kOpenAiKey);

  // Saving a new key works: it is sealed, and used.
  view = save_keys({{"geminiApiKey", kGeminiKey}}, locked.get());
  EXPECT_EQ(view["geminiApiKeyConfigured"], true);
  EXPECT_EQ(view["apiKeysFileProtectedOnly"], true);
  EXPECT_TRUE(view["apiKeysProtectionReason"].is_string());
  const Json prefs = Json::parse(file_text(prefs_file()));
  EXPECT_TRUE(prefs["geminiApiKeyCiphertext"].is_string());
  EXPECT_EQ(prefs.dump().find(kGeminiKey), std::string::npos);
  view = save_keys({{"openaiApiKey", "sk-replaced"}}, locked.get());
  EXPECT_EQ(key_in_use(locked.get()), "sk-replaced");
  EXPECT_EQ(view.dump().find("sk-replaced"), std::string::npos);

  // A keyring that takes keys later gets both, and only then are they gone from the file.
  locked.reset();
  auto mine = keyring("mine");
  ASSERT_TRUE(mine);
  view = call("get_provider_settings", Json::object(), mine.get());
  EXPECT_EQ(view["apiKeysFileProtectedOnly"], false);
  EXPECT_FALSE(view.contains("apiKeysProtectionReason")) << view;
  EXPECT_EQ(view["openaiApiKeyConfigured"], true);
  EXPECT_EQ(view["geminiApiKeyConfigured"], true);
  const Json moved = Json::parse(file_text(prefs_file()));
  EXPECT_FALSE(moved.contains("openaiApiKeyCiphertext") && moved["openaiApiKeyCiphertext"].is_string()) << moved;
  EXPECT_FALSE(fs::exists(fs::symlink_status(key_file())));
  EXPECT_EQ(key_in_use(mine.get()), "sk-replaced");
}

// Several settings reads in one process, as the window makes them: run by the test below in a
// process of its own (this executable again), against the keyring it is given. Skipped otherwise.
TEST(ApiKeyStorageReads, ReadsOfOneProcess) {
  const char* sealed = std::getenv("TW_TEST_KEYRING_READS");
  if (sealed == nullptr) GTEST_SKIP() << "run by AKeyringThatRefusedIsNotAskedAgainByTheSameProcess";
  namespace p = services::providers;
  for (int read = 0; read < 4; ++read) {
    const auto view = p::get_provider_settings();
    ASSERT_TRUE(view.has_value()) << view.error().text();
    const auto key = p::load_byok_api_key("openai");
    if (std::string_view(sealed) == "1") {
      EXPECT_TRUE(view->openai_api_key_configured);
      EXPECT_TRUE(view->api_keys_file_protected_only);
      EXPECT_NE(view->api_keys_protection_reason.value_or("").find("locked"), std::string::npos);
      ASSERT_TRUE(key.has_value()) << key.error().text();
      EXPECT_EQ(*key, kOpenAiKey);
    } else {
      EXPECT_FALSE(view->openai_api_key_configured);
      EXPECT_FALSE(key.has_value());
    }
  }
}

// Each refused call is an unlock prompt on a desktop: a process whose reads found the keyring
// refusing asks it no more than a process that reads once.
TEST_F(ApiKeyStorageTest, AKeyringThatRefusedIsNotAskedAgainByTheSameProcess) {
  struct Case {
    const char* what;
    bool refuse_searches;  // lookups refused too, as a dismissed unlock prompt refuses them
    bool sealed_first;     // a key already sealed in the file, which each read would try to move
  };
  for (const Case& c : {Case{"moves refused", false, true}, Case{"lookups refused", true, false},
                        Case{"both refused", true, true}}) {
    SCOPED_TRACE(c.what);
    TempDir data;
    const fs::path app_data = data.path();
    if (c.sealed_first) {
      const Json request{{"selectedProviderId", "openai"}, {"ollamaBaseUrl", ""}, {"openaiModelId", "gpt-x"},
                         {"openaiApiKey", kOpenAiKey}};
      call("update_provider_settings", {{"request", request}}, nullptr, true, &app_data);
    }
    std::string why;
    auto locked = PrivateKeyring::start_locked(data.path() / "locked", why, c.refuse_searches);
    ASSERT_TRUE(locked) << why;

    // What one read costs.
    call("get_provider_settings", Json::object(), locked.get(), true, &app_data);
    const std::size_t one_read = locked->refused_calls();
    EXPECT_GT(one_read, 0u);

    // Four reads and four key loads in one process cost no more.
    int status = -1;
    const std::string out = run_with_env(
        {"/proc/self/exe", "--gtest_filter=ApiKeyStorageReads.ReadsOfOneProcess"},
        {"DBUS_SESSION_BUS_ADDRESS=" + locked->bus_address(), "LOCALAPPDATA=" + app_data.string(),
         std::string("TW_TEST_KEYRING_READS=") + (c.sealed_first ? "1" : "0")},
        status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
    EXPECT_EQ(locked->refused_calls() - one_read, one_read) << "later reads of the same process ask again";
  }
}

TEST_F(ApiKeyStorageTest, ADamagedFileStoreIsReplacedInsteadOfLockingTheUserOut) {
  save_keys({{"openaiApiKey", kOpenAiKey}, {"geminiApiKey", kGeminiKey}}, nullptr);
  // Truncated: what a full disk or a torn copy leaves.
  fs::resize_file(key_file(), 7);

  // Using the key says that it is lost.
  const Json failed = call("test_provider_connection", {{"providerId", "openai"}}, nullptr, false);
  EXPECT_NE(failed.dump().find("lost"), std::string::npos) << failed;
  // Clearing works, and so does saving a new key; the key sealed under the damaged store is gone.
  Json view = save_keys({{"clearOpenaiApiKey", true}}, nullptr);
  EXPECT_EQ(view["openaiApiKeyConfigured"], false);
  view = save_keys({{"openaiApiKey", "sk-second"}}, nullptr);
  EXPECT_EQ(view["openaiApiKeyConfigured"], true);
  EXPECT_EQ(view["geminiApiKeyConfigured"], false);
  EXPECT_EQ(fs::file_size(key_file()), 32u);
  EXPECT_EQ(key_in_use(nullptr), "sk-second");
  // The next save finds a sound store: nothing more is dropped.
  view = save_keys({{"geminiApiKey", kGeminiKey}}, nullptr);
  EXPECT_EQ(view["openaiApiKeyConfigured"], true);
  EXPECT_EQ(view["geminiApiKeyConfigured"], true);
  EXPECT_EQ(key_in_use(nullptr), "sk-second");
}

}  // namespace
}  // namespace tw::testing
