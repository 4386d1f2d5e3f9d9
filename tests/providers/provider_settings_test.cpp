// Provider settings: the view, the ordered update, protected keys, and the AI-operation checks.
#include <sys/wait.h>
#include <unistd.h>

#include "provider_test_support.hpp"
#include "services/vault/preferences.hpp"

namespace tw::testing {
namespace {

namespace p = services::providers;
using Json = nlohmann::json;

// Compact JSON turns the whole view into one string, so a single comparison pins field names,
// their order and the nulls together.
std::string view_json(const records::ProviderSettingsView& v) { return tw::json::write_compact(v); }

// GoogleTest builds a new fixture for each test, so each one starts in its own temporary folder
// with no preferences file.
class ProviderSettingsTest : public ProviderTest {
 protected:
  // Unlike save() in the base class, this hands a refusal back to the test. The request must have
  // the shape of the record, because *req is read straight after the check; the refusals examined
  // here come from the update, not from parsing.
  std::expected<records::ProviderSettingsView, AppError> update(const Json& request) {
    auto req = tw::json::read_value<records::UpdateProviderSettingsRequest>(request);
    EXPECT_TRUE(req.has_value());
    return p::update_provider_settings(*req);
  }
  // Reads the raw file, so a test can compare or search what is on disk without the loader's
  // cleaning in between.
  std::string stored_text() { return read_file(preferences_folder() / "preferences.json"); }
};

TEST_F(ProviderSettingsTest, WithoutAFileTheDefaultsAreShown) {
  auto v = p::get_provider_settings();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(view_json(*v),
            R"({"selectedProviderId":null,"ollamaBaseUrl":"http://127.0.0.1:11434","ollamaModelId":null,)"
            R"("openaiModelId":null,"openaiApiKeyConfigured":false,"geminiModelId":null,"geminiApiKeyConfigured":false,"apiKeysFileProtectedOnly":true})");
}

TEST_F(ProviderSettingsTest, UpdateCleansAndStoresThenAnswersWhatIsStored) {
  // Each value needs a different kind of cleaning: both trailing slashes of the URL go, a model id
  // of blanks becomes null, and U+2003 is a space outside ASCII, so trimming only ASCII blanks
  // would leave it in front of gpt-4o-mini.
  auto v = update({{"selectedProviderId", " openai "},
                   {"ollamaBaseUrl", "  http://localhost:11434//  "},
                   {"ollamaModelId", "  llama3.1:8b "},
                   {"openaiModelId", "\u2003gpt-4o-mini"},
                   {"openaiApiKey", "  sk-test-one \n"},
                   {"geminiModelId", "   "}});
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ(view_json(*v),
            R"({"selectedProviderId":"openai","ollamaBaseUrl":"http://localhost:11434","ollamaModelId":"llama3.1:8b",)"
            R"("openaiModelId":"gpt-4o-mini","openaiApiKeyConfigured":true,"geminiModelId":null,"geminiApiKeyConfigured":false,"apiKeysFileProtectedOnly":true})");
  // The view tells only that a key exists. Loading it shows that the stored form can be turned
  // back and that "  sk-test-one \n" lost its blanks and newline.
  auto key = p::load_byok_api_key("openai");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, "sk-test-one");
  EXPECT_EQ(stored_text().find("sk-test-one"), std::string::npos) << "keys are stored only protected";
}

TEST_F(ProviderSettingsTest, FirstFailingStepAnswersAndNothingIsStored) {
  // The starting file holds a URL, a model and a Gemini key, so a partial write by one of the
  // cases below would change its bytes.
  ASSERT_TRUE(update({{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", "http://127.0.0.1:1"},
                      {"ollamaModelId", "m1"}, {"geminiApiKey", "g-key"}}));
  const std::string before = stored_text();
  struct Case {
    Json request;
    const char* message;
  };
  // Provider ids match by exact case, so "OpenAI" is refused like the unknown "mistral". The last
  // case has a valid selection and fails on the URL; it also asks to clear the Gemini key and
  // store m2, and neither may happen.
  const Case cases[] = {
      {{{"selectedProviderId", "OpenAI"}, {"ollamaBaseUrl", "http://localhost"}},
       "Choose one of the providers registered in Tellwick Settings."},
      {{{"selectedProviderId", "mistral"}, {"ollamaBaseUrl", "http://localhost"}},
       "Choose one of the providers registered in Tellwick Settings."},
      // The selection is checked before the URL.
      {{{"selectedProviderId", "x"}, {"ollamaBaseUrl", "ftp://nowhere"}},
       "Choose one of the providers registered in Tellwick Settings."},
      {{{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", "http://10.1.1.1:11434"}, {"clearGeminiApiKey", true},
        {"ollamaModelId", "m2"}},
       "Tellwick only connects to an Ollama server on this computer. Use localhost, 127.0.0.1, or ::1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    auto r = update(c.request);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().provider_code(), "not_configured");
    EXPECT_EQ(r.error().text(), c.message);
    // A byte comparison also catches a rewrite that keeps the settings but changes something else
    // in the file.
    EXPECT_EQ(stored_text(), before);
  }
}

TEST_F(ProviderSettingsTest, BaseUrlAndKeysFollowTheirRules) {
  // A rejected URL is replaced by the default when Ollama is not selected; the old one is not kept.
  ASSERT_TRUE(update({{"selectedProviderId", nullptr}, {"ollamaBaseUrl", "http://localhost:9"}}));
  // The updates in this test build on one another: g1 and o1, stored here, are the keys that the
  // later steps keep or clear.
  auto v = update({{"selectedProviderId", "gemini"}, {"ollamaBaseUrl", "http://example.com"}, {"geminiApiKey", "g1"},
                   {"openaiApiKey", "o1"}, {"geminiModelId", "gemini-2.0-flash"}});
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->ollama_base_url, "http://127.0.0.1:11434");
  EXPECT_TRUE(v->gemini_api_key_configured && v->openai_api_key_configured);

  // A blank new key keeps the stored one; an omitted model id removes it; a missing selection clears it.
  v = update({{"ollamaBaseUrl", "http://localhost"}, {"geminiApiKey", "   "}});
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->gemini_api_key_configured);
  EXPECT_EQ(v->gemini_model_id, std::nullopt);
  EXPECT_EQ(v->selected_provider_id, std::nullopt);
  // The flag would also be true if the blanks had replaced the key, so the value itself is loaded.
  EXPECT_EQ(*p::load_byok_api_key("gemini"), "g1");

  // Clear wins over a new key sent with it.
  v = update({{"ollamaBaseUrl", "http://localhost"}, {"openaiApiKey", "o2"}, {"clearOpenaiApiKey", true}});
  ASSERT_TRUE(v.has_value());
  EXPECT_FALSE(v->openai_api_key_configured);
  // Clearing works per provider: dropping the OpenAI key leaves Gemini's in place.
  EXPECT_TRUE(v->gemini_api_key_configured);
}

TEST_F(ProviderSettingsTest, StoredOddValuesReadAsAbsent) {
  // No update has run yet, so the folder has to be made by hand before the file can be written.
  std::filesystem::create_directories(preferences_folder());
  // Private as the application makes it: a wider folder would be narrowed and said so.
  std::filesystem::permissions(preferences_folder(), std::filesystem::perms::owner_all);
  {
    // The enclosing block closes the stream, so the text is on disk before the settings are read.
    // Writing directly goes round the cleaning that an update does.
    std::ofstream out(preferences_folder() / "preferences.json");
    out << R"({"selectedProviderId":"Ollama","ollamaBaseUrl":"  not a url ","ollamaModelId":"   ",)"
           R"("openaiModelId":" gpt ","geminiApiKeyCiphertext":"  ","updatedAt":"x"})";
  }
  auto v = p::get_provider_settings();
  ASSERT_TRUE(v.has_value());
  // Reading trims " gpt " to "gpt", turns a blank model into null, drops "Ollama" for its case and
  // counts a blank ciphertext as no key. The URL comes back exactly as stored, blanks included.
  EXPECT_EQ(view_json(*v),
            R"({"selectedProviderId":null,"ollamaBaseUrl":"  not a url ","ollamaModelId":null,"openaiModelId":"gpt",)"
            R"("openaiApiKeyConfigured":false,"geminiModelId":null,"geminiApiKeyConfigured":false,"apiKeysFileProtectedOnly":true})");
}

TEST_F(ProviderSettingsTest, ChecksAnswerInTheirOrder) {
  // An OpenAI model is stored although Gemini is selected, so that "gpt-4o" can be refused below
  // as a model configured for a different provider.
  ASSERT_TRUE(update({{"selectedProviderId", "gemini"}, {"ollamaBaseUrl", "http://localhost"},
                      {"openaiModelId", "gpt-4o"}, {"geminiModelId", "gemini-pro"}}));
  const std::string not_selected = "The requested provider is not the explicitly selected Tellwick provider.";
  const std::string not_model = "The requested model is not the explicitly configured model for this provider.";

  struct SelectionCase {
    const char* provider;
    const char* message;  // nullptr: accepted
  };
  // " gemini\t" passes because the id is trimmed, while case still counts. "openai" is registered
  // and has a model, but it is not the selected one. Blanks trim to nothing and get a message of
  // their own.
  for (const auto& c : {SelectionCase{" gemini\t", nullptr}, SelectionCase{"gemini", nullptr},
                        SelectionCase{"Gemini", not_selected.c_str()}, SelectionCase{"openai", not_selected.c_str()},
                        SelectionCase{"  ", "Select a provider before running this operation."}}) {
    SCOPED_TRACE(c.provider);
    auto s = p::require_selected_provider(c.provider);
    if (c.message == nullptr) {
      EXPECT_TRUE(s.has_value());
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().provider_code(), "not_configured");
      EXPECT_EQ(s.error().text(), c.message);
    }
  }
  // The accepted settings are what the model check works on, and that check returns the trimmed id
  // for the caller to use.
  auto settings = *p::require_selected_provider("gemini");
  EXPECT_EQ(*p::require_configured_model(settings, "  gemini-pro "), "gemini-pro");
  EXPECT_EQ(p::require_configured_model(settings, "Gemini-Pro").error().text(), not_model);
  EXPECT_EQ(p::require_configured_model(settings, "gpt-4o").error().text(), not_model) << "another provider's model";
  EXPECT_EQ(p::require_configured_model(settings, "").error().text(), "Select a provider model before running this operation.");
  // With no provider selected there is no model to compare against, so a match with the stored
  // OpenAI model is not enough.
  records::ProviderSettingsView none;
  none.openai_model_id = "gpt-4o";
  EXPECT_EQ(p::require_configured_model(none, "gpt-4o").error().text(), not_model) << "no selection";

  // No key was saved in this test. The selected provider, the others and an unregistered id all
  // get the same answer.
  for (const char* id : {"ollama", "gemini", "openai", "other"}) {
    auto k = p::load_byok_api_key(id);
    ASSERT_FALSE(k.has_value());
    EXPECT_EQ(k.error().text(), "Save an API key for the selected BYOK provider before using it.");
  }
}

TEST_F(ProviderSettingsTest, DeletedStoreKeyFailsOnUse) {
  // An empty base URL is accepted here because Ollama is not the selected provider.
  ASSERT_TRUE(update({{"selectedProviderId", "openai"}, {"ollamaBaseUrl", ""}, {"openaiApiKey", "sk-kept"}}));
  // The ciphertext sits in preferences.json and what unlocks it in this separate file, so removing
  // the file leaves a stored key that cannot be read.
  std::filesystem::remove(preferences_folder() / "secret-store.key");
  auto k = p::load_byok_api_key("openai");
  ASSERT_FALSE(k.has_value());
  // The code differs from the not_configured of a key that was never saved, so the two causes can
  // be told apart.
  EXPECT_EQ(k.error().provider_code(), "secret_storage_failed");
  auto v = p::get_provider_settings();
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->openai_api_key_configured) << "the flag still shows a stored ciphertext";
}

// No fixture with a server thread here: the children are forked.
TEST(ProviderSettingsProcesses, TwoProcessesUpdatingAtOnceLeaveOneWholeUpdate) {
  // The order matters: env takes its path from app_data and is destroyed before it.
  TempDir app_data;
  ScopedEnv env{"LOCALAPPDATA", app_data.path().string()};
  // Repeating gives the two writers more chances to overlap. The file stays from round to round,
  // so later rounds replace existing settings.
  for (int round = 0; round < 8; ++round) {
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
      // Both children are started before either is waited for, so their updates can run at the
      // same time.
      children[i] = ::fork();
      ASSERT_GE(children[i], 0);
      if (children[i] == 0) {
        // Each child writes its own name into all three model ids, so a file put together from two
        // updates shows up as ids that differ.
        const std::string model = "model-" + std::to_string(i);
        auto req = tw::json::read_value<records::UpdateProviderSettingsRequest>(
            Json{{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", "http://localhost"}, {"ollamaModelId", model},
                 {"openaiModelId", model}, {"geminiModelId", model}});
        ::_exit(req && p::update_provider_settings(*req) ? 0 : 1);
      }
    }
    for (pid_t c : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(c, &status, 0), c);
      // A child killed by a signal has no exit status, so WIFEXITED is asked first.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto v = p::get_provider_settings();
    ASSERT_TRUE(v.has_value());
    ASSERT_TRUE(v->ollama_model_id.has_value());
    // Either child may write last. What must not happen is, for example, model-1 for Ollama beside
    // model-0 for OpenAI.
    EXPECT_TRUE(*v->ollama_model_id == "model-0" || *v->ollama_model_id == "model-1");
    EXPECT_EQ(v->openai_model_id, v->ollama_model_id) << "one update, not a mix";
    EXPECT_EQ(v->gemini_model_id, v->ollama_model_id);
  }
}

}  // namespace
}  // namespace tw::testing
