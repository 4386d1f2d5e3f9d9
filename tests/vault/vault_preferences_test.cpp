/*
 * Runs the preferences service against a real preferences.json in a temporary per-user folder.
 * Tests seed that file with write_file or let the service create it, call the service, then check
 * both the answer and what is on disk. Most calls take no folder argument, so a PrefsEnv must be
 * alive before them: it sets the LOCALAPPDATA variable they depend on. AppPreferences is the
 * stored record, while ProviderSettingsView is the answer for Settings and tells whether a key is
 * configured. The cases run from a missing file through damaged and newer ones to sealed API keys
 * and the exact text written.
 */
#include "services/vault/preferences.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "json/record.hpp"
#include "support/vault_fixture.hpp"

namespace {

using tw::records::AppPreferences;
using tw::testing::read_file;
using tw::testing::ScopedEnv;
using tw::testing::TempDir;
using tw::testing::write_file;
namespace fs = std::filesystem;
namespace svc = tw::services;

// Every test gets its own per-user folder.
struct PrefsEnv {
  // Has to stay above local: members are initialised in declaration order, and local reads
  // home.path().
  TempDir home;
  ScopedEnv local{"LOCALAPPDATA", home.path().string()};
  fs::path folder() const { return home / "Tellwick"; }
  fs::path file() const { return folder() / "preferences.json"; }
  // Parses the file directly instead of asking the service, so a test sees what is stored and not
  // what the service chooses to offer. A parse failure is recorded with EXPECT, since ASSERT
  // cannot be used in a function that returns a value, and the caller goes on with defaults.
  AppPreferences stored() const {
    auto r = tw::json::read_text<AppPreferences>(read_file(file()));
    EXPECT_TRUE(r) << read_file(file());
    return r ? *r : AppPreferences{};
  }
};

// An empty object is enough here: remember_last_vault accepts the folder although this text lacks
// the required fields of a vault document.
fs::path make_vault(const TempDir& dir, const std::string& name) {
  write_file(dir / name / "vault.json", "{}");
  return dir / name;
}

TEST(Preferences, FreshUserHasDefaultsAndOnlyTheFolderIsMade) {
  PrefsEnv env;
  // The star unwraps the service's result and leaves an optional, so having nothing stored is a
  // success without a value and not an error.
  EXPECT_EQ(*svc::get_last_vault_path(), std::nullopt);
  EXPECT_EQ(*svc::get_last_import_directory(), std::nullopt);
  auto view = svc::read_provider_preferences();
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->selected_provider_id);
  EXPECT_EQ(view->ollama_base_url, "http://127.0.0.1:11434");
  EXPECT_FALSE(view->openai_api_key_configured);
  EXPECT_FALSE(view->gemini_api_key_configured);
  // Reading already creates the folder, but the file appears only with a save.
  EXPECT_TRUE(fs::is_directory(env.folder()));
  EXPECT_FALSE(fs::exists(env.file()));
}

TEST(Preferences, RememberLastVaultWritesAWholeOwnerOnlyFile) {
  PrefsEnv env;
  TempDir work;
  const auto vault = make_vault(work, "My Vault");
  ASSERT_TRUE(svc::remember_last_vault(vault));
  struct stat st{};
  ASSERT_EQ(::stat(env.file().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode; 0600 leaves read and write to the owner and
  // nothing to group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto text = read_file(env.file());
  // Only the vault path was set, yet each of these keys must be present: unset values are written
  // as null and not left out.
  const std::vector<std::string> keys = {"schemaVersion", "lastVaultPath", "lastImportDirectory",
                                         "selectedProviderId", "ollamaBaseUrl", "ollamaModelId",
                                         "openaiModelId", "openaiApiKeyCiphertext", "geminiModelId",
                                         "geminiApiKeyCiphertext", "updatedAt"};
  // Each key must start after the one before it, which fixes the order in the file. Starting from
  // 0 works for the first key too, because the opening brace takes position 0.
  std::size_t last = 0;
  for (const auto& k : keys) {
    const auto at = text.find("\"" + k + "\"");
    ASSERT_NE(at, std::string::npos) << k;
    EXPECT_GT(at, last) << k;
    last = at;
  }
  EXPECT_EQ(*svc::get_last_vault_path(), vault.string());
  // A vault that lost its document is no longer offered, but the path stays stored.
  fs::remove(vault / "vault.json");
  EXPECT_EQ(*svc::get_last_vault_path(), std::nullopt);
  EXPECT_EQ(env.stored().last_vault_path, vault.string());
  ASSERT_TRUE(svc::clear_last_vault());
  EXPECT_FALSE(env.stored().last_vault_path);
}

TEST(Preferences, RememberLastVaultRefusesAFolderWithoutVaultDocument) {
  PrefsEnv env;
  TempDir work;
  // The seeded path differs from the one offered below, so a save that went through by mistake
  // would change the text.
  write_file(env.file(), "{\"updatedAt\":\"t\",\"lastVaultPath\":\"/x\"}");
  const auto before = read_file(env.file());
  auto r = svc::remember_last_vault(work.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(tw::to_error_payload(r.error()).code, "not_a_vault");
  EXPECT_EQ(read_file(env.file()), before);
}

// Damage to the JSON or to a field's type gives a successful read with defaults, while text that
// is not valid UTF-8 is an error.
TEST(Preferences, ReadingRulesOfTheStoredFile) {
  PrefsEnv env;
  struct Case {
    const char* label;
    std::string text;
    // True when the whole file is given up for defaults, false when its own values are used.
    bool defaults;
  };
  const std::vector<Case> cases = {
      {"empty object", "{}", true},
      {"not JSON", "not json", true},
      {"null base URL", R"({"updatedAt":"t","ollamaBaseUrl":null})", true},
      {"repeated key", R"({"updatedAt":"t","updatedAt":"u"})", true},
      {"only updatedAt", R"({"updatedAt":"t"})", false},
      {"null model", R"({"updatedAt":"t","ollamaModelId":null,"extra":[1]})", false},
  };
  for (const auto& c : cases) {
    write_file(env.file(), c.text);
    auto p = svc::read_preferences(env.file());
    ASSERT_TRUE(p) << c.label;
    EXPECT_EQ(p->schema_version, 5u) << c.label;
    EXPECT_EQ(p->ollama_base_url, "http://127.0.0.1:11434") << c.label;
    // The marker "t" survives only if the file's record was accepted. A null base URL gives up the
    // whole record, whereas a null model is a legal unset value and an extra key is ignored.
    EXPECT_EQ(p->updated_at == "t", !c.defaults) << c.label;
  }
  // The byte FF cannot occur in UTF-8, so this fails as a read error and does not fall back to
  // defaults as "not json" does.
  write_file(env.file(), "{\"updatedAt\":\"\xFF\"}");
  auto bad = svc::get_last_vault_path();
  ASSERT_FALSE(bad);
  EXPECT_EQ(tw::to_error_payload(bad.error()).code, "io_error");
}

TEST(Preferences, WritersKeepWhatTheyDoNotOwn) {
  PrefsEnv env;
  TempDir work;
  // An older file with one key the record does not declare; the save below is concerned only with
  // the vault path.
  write_file(env.file(), R"({"schemaVersion":3,"selectedProviderId":"ollama","ollamaModelId":"m",)"
                         R"("openaiApiKeyCiphertext":"abcd","unknown":true,"updatedAt":"2020-01-01T00:00:00+00:00"})");
  const auto vault = make_vault(work, "v");
  ASSERT_TRUE(svc::remember_last_vault(vault));
  const auto p = env.stored();
  // Remembering a vault does not raise the stored version: 3 stays 3, although a new record would
  // carry 5.
  EXPECT_EQ(p.schema_version, 3u);
  EXPECT_EQ(p.selected_provider_id, "ollama");
  EXPECT_EQ(p.ollama_model_id, "m");
  EXPECT_EQ(p.openai_api_key_ciphertext, "abcd");
  EXPECT_NE(p.updated_at, "2020-01-01T00:00:00+00:00");
  // Undeclared keys do not survive the rewrite, unlike the declared values checked above.
  EXPECT_EQ(read_file(env.file()).find("unknown"), std::string::npos);
}

TEST(Preferences, AnUnreadableFileIsKeptAsideBeforeASaveReplacesIt) {
  PrefsEnv env;
  TempDir work;
  // The text breaks off after a colon, so it cannot be parsed, yet it still holds a key ciphertext
  // that a plain overwrite would lose.
  const std::string damaged = R"({"openaiApiKeyCiphertext":"00aa", "updatedAt": )";
  write_file(env.file(), damaged);
  const auto vault = make_vault(work, "v");
  ASSERT_TRUE(svc::remember_last_vault(vault));
  EXPECT_EQ(read_file(env.folder() / "preferences.json.unreadable"), damaged);
  struct stat st{};
  // The copy set aside contains the same ciphertext, so it needs the same owner-only mode as the
  // file itself.
  ASSERT_EQ(::stat((env.folder() / "preferences.json.unreadable").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto p = env.stored();
  // Nothing is salvaged from the damaged text: the new file starts from defaults, with version 5,
  // plus the path just remembered.
  EXPECT_EQ(p.schema_version, 5u);
  EXPECT_EQ(p.last_vault_path, vault.string());
}

// Damaged, newer or made private: Settings and get_provider_settings say so.
TEST(Preferences, SettingsSayWhatBecameOfTheFileItself) {
  PrefsEnv env;
  // Points the session bus at a socket that does not exist, so the result does not depend on a
  // keyring running on the machine.
  ScopedEnv no_keyring("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tellwick-test-no-bus");
  const std::string damaged = R"({"selectedProviderId":"openai", "openaiModelId": )";
  ASSERT_TRUE(svc::preferences_path());  // the folder as the application makes it (0700)
  write_file(env.file(), damaged);
  // No save is involved here: the read alone sets the damaged file aside and puts the notice into
  // the view.
  auto view = svc::read_provider_preferences();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->selected_provider_id, std::nullopt);
  ASSERT_TRUE(view->preferences_notice);
  const std::string aside = env.file().string() + ".unreadable";
  // The prefix stops at the opening bracket, so the wording of the parse error that follows may
  // change without breaking the test.
  EXPECT_TRUE(view->preferences_notice->starts_with("Tellwick could not read its settings file " + env.file().string() + " ("))
      << *view->preferences_notice;
  EXPECT_NE(view->preferences_notice->find("The damaged file is kept as " + aside + ";"), std::string::npos);
  EXPECT_EQ(read_file(aside), damaged);
  // The notice is part of the settings answer; a sound file has none and the key is left off.
  const auto written = tw::json::write_value_compact(tw::json::to_value(*view));
  EXPECT_NE(written.find("\"preferencesNotice\""), std::string::npos);
  write_file(env.file(), R"({"schemaVersion":5,"ollamaBaseUrl":"http://127.0.0.1:11434","updatedAt":"x"})");
  view = svc::read_provider_preferences();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->preferences_notice, std::nullopt);
  EXPECT_EQ(tw::json::write_value_compact(tw::json::to_value(*view)).find("preferencesNotice"), std::string::npos);
}

TEST(Preferences, AFileOfANewerVersionIsReadInPartAndNeverRewritten) {
  PrefsEnv env;
  ScopedEnv no_keyring("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tellwick-test-no-bus");
  TempDir work;
  // Format 7 is above the 5 this build writes, and "themes" is a key it does not know.
  const std::string newer =
      R"({"schemaVersion":7,"selectedProviderId":"ollama","ollamaBaseUrl":"http://localhost:11434",)"
      R"("ollamaModelId":"qwen3:8b","themes":{"accent":"teal"},"updatedAt":"2027-01-01T00:00:00Z"})";
  write_file(env.file(), newer);
  auto view = svc::read_provider_preferences();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->selected_provider_id, "ollama");
  EXPECT_EQ(view->ollama_model_id, "qwen3:8b");
  ASSERT_TRUE(view->preferences_notice);
  EXPECT_NE(view->preferences_notice->find("was written by a newer version of Tellwick (format 7; this version writes "
                                           "format 5). Settings shows what this version understands; saving is refused"),
            std::string::npos)
      << *view->preferences_notice;
  const auto vault = make_vault(work, "v");
  svc::ApiKeyChanges keys;
  keys.openai_api_key = "sk-new";
  // The three writers run while this list is being built, before the loop body starts. Each must
  // be refused, the clearing call included, or the final comparison with the original text fails.
  for (const auto& refused : {svc::remember_last_vault(vault), svc::clear_last_vault(),
                              svc::save_provider_preferences(*view, keys)}) {
    ASSERT_FALSE(refused);
    EXPECT_NE(tw::to_error_payload(refused.error()).message.find("newer version of Tellwick"), std::string::npos);
  }
  EXPECT_EQ(read_file(env.file()), newer);
}

TEST(Preferences, ImportFolderIsTheParentOfTheChosenFile) {
  PrefsEnv env;
  TempDir work;
  // Only the folder is created. The chosen cv.pdf does not exist, which shows that the parent is
  // what gets checked.
  fs::create_directories(work / "Docs");
  auto stored = svc::remember_last_import_file(work / "Docs" / "cv.pdf");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (work / "Docs").string());
  EXPECT_EQ(*svc::get_last_import_directory(), (work / "Docs").string());
  // A bare name has no parent folder, the second parent does not exist, and the root names no file
  // inside a folder.
  for (const fs::path& bad : {fs::path("cv.pdf"), work / "missing" / "cv.pdf", fs::path("/")}) {
    auto r = svc::remember_last_import_file(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(tw::to_error_payload(r.error()).code, "invalid_path") << bad;
  }
  // As with the last vault, a remembered folder that has since gone is not offered.
  fs::remove_all(work / "Docs");
  EXPECT_EQ(*svc::get_last_import_directory(), std::nullopt);
}

TEST(Preferences, ProviderKeysAreStoredOnlySealed) {
  PrefsEnv env;
  tw::records::ProviderSettingsView settings;
  settings.selected_provider_id = "openai";
  settings.ollama_base_url = "http://127.0.0.1:11434";
  settings.openai_model_id = "gpt-test";
  // The blanks around the key are trimmed before sealing: loading it below gives "sk-secret-123".
  ASSERT_TRUE(svc::save_provider_preferences(settings, {.openai_api_key = "  sk-secret-123  "}));
  const auto text = read_file(env.file());
  EXPECT_EQ(text.find("sk-secret"), std::string::npos);
  const auto p = env.stored();
  ASSERT_TRUE(p.openai_api_key_ciphertext);
  EXPECT_EQ(p.schema_version, 5u);
  EXPECT_EQ(*svc::load_provider_api_key("openai"), "sk-secret-123");
  // Ids are compared exactly, so another case or a leading blank finds nothing. A provider without
  // a stored key gives an empty success and not an error.
  for (const char* id : {"ollama", "OpenAI", " openai", "gemini"})
    EXPECT_EQ(*svc::load_provider_api_key(id), std::nullopt) << id;
  auto view = svc::read_provider_preferences();
  EXPECT_TRUE(view->openai_api_key_configured);
  EXPECT_FALSE(view->gemini_api_key_configured);

  // A blank new key keeps the stored one; the clear flag wins over a new key.
  ASSERT_TRUE(svc::save_provider_preferences(settings, {.openai_api_key = "   "}));
  // The ciphertext itself is compared, so the stored value must be left as it was and not merely
  // decrypt to the same key.
  EXPECT_EQ(env.stored().openai_api_key_ciphertext, p.openai_api_key_ciphertext);
  ASSERT_TRUE(svc::save_provider_preferences(settings, {.openai_api_key = "sk-new", .clear_openai_api_key = true}));
  EXPECT_FALSE(env.stored().openai_api_key_ciphertext);
}

// A ciphertext that is present but unusable counts as not configured, yet loading it is an error
// telling the user to clear it. A key that was never stored loads as nullopt instead.
TEST(Preferences, StoredCiphertextsThatCannotBeLoaded) {
  PrefsEnv env;
  write_file(env.file(), R"({"openaiApiKeyCiphertext":"   ","geminiApiKeyCiphertext":"","updatedAt":"t"})");
  auto view = svc::read_provider_preferences();
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->openai_api_key_configured);
  EXPECT_FALSE(view->gemini_api_key_configured);
  auto openai = svc::load_provider_api_key("openai");
  ASSERT_FALSE(openai);
  EXPECT_EQ(tw::to_error_payload(openai.error()).message,
            "The saved API key is unreadable. Clear it and enter the key again.");
  auto gemini = svc::load_provider_api_key("gemini");
  ASSERT_FALSE(gemini);
  EXPECT_EQ(tw::to_error_payload(gemini.error()).message,
            "The saved API key is empty. Clear it and enter the key again.");
}

TEST(Preferences, GoldenFileForm) {
  AppPreferences p;
  p.last_vault_path = "/home/u/Vault";
  p.ollama_model_id = "llama3";
  p.updated_at = "2026-01-02T03:04:05.123+00:00";
  // The version and the base URL are not set above and come from the record's defaults. A changed
  // default, key order or indentation shows up here as a change of the file format.
  EXPECT_EQ(tw::json::write_pretty(p),
            "{\n"
            "  \"schemaVersion\": 5,\n"
            "  \"lastVaultPath\": \"/home/u/Vault\",\n"
            "  \"lastImportDirectory\": null,\n"
            "  \"selectedProviderId\": null,\n"
            "  \"ollamaBaseUrl\": \"http://127.0.0.1:11434\",\n"
            "  \"ollamaModelId\": \"llama3\",\n"
            "  \"openaiModelId\": null,\n"
            "  \"openaiApiKeyCiphertext\": null,\n"
            "  \"geminiModelId\": null,\n"
            "  \"geminiApiKeyCiphertext\": null,\n"
            "  \"updatedAt\": \"2026-01-02T03:04:05.123+00:00\"\n"
            "}");
}

TEST(DefaultVaultRoot, IsTheUsersDocumentsFolder) {
  TempDir home;
  fs::create_directories(home / "Documents");
  write_file(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  ScopedEnv home_env{"HOME", home.path().string()};
  // Without XDG_CONFIG_HOME the lookup falls back to .config under HOME, where user-dirs.dirs was
  // just written; a value inherited from the developer's session would lead it elsewhere.
  ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
  auto root = svc::get_default_vault_root();
  ASSERT_TRUE(root);
  EXPECT_EQ(fs::path(*root), home / "Documents");
  EXPECT_FALSE(fs::exists(fs::path(*root) / "test_vault"));
}

}  // namespace
