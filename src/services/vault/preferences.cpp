#include "services/vault/preferences.hpp"

#include <cctype>
#include <system_error>

#include <sys/stat.h>

#include "core/clock.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/path_text.hpp"
#include "json/record.hpp"
#include "json/utf8.hpp"
#include "platform/folders.hpp"
#include "platform/secret_store.hpp"
#include "platform/secret_store_keyring.hpp"

namespace tw::services {
namespace fs = std::filesystem;
using records::AppPreferences;

namespace {

std::string now_text() { return format_rfc3339(std::chrono::system_clock::now()); }

bool entry_exists(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 || ::stat(p.c_str(), &st) == 0;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool blank(std::string_view s) {
  for (unsigned char c : s)
    if (!std::isspace(c)) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// What a writing command starts from: the record and, when the file on disk
// could not be parsed, its bytes, which are kept beside it before the write.
struct Loaded {
  fs::path path;
  AppPreferences prefs;
  std::optional<std::string> unreadable_bytes;
  std::string unreadable_reason;     // the reader's words, when unreadable
  std::uint32_t newer_version = 0;   // a file of a later format: read in part, never rewritten
};

// The file as this version understands it: its known members (unknown ones are skipped), or
// the defaults and its bytes when it does not read.
std::expected<Loaded, AppError> load_from(const fs::path& path) {
  Loaded loaded{path, default_preferences(), std::nullopt, {}, 0};
  if (!entry_exists(path)) return loaded;
  auto text = TW_TRY(io::read_utf8_file(path));
  if (auto prefs = json::read_text<AppPreferences>(text)) {
    loaded.prefs = std::move(*prefs);
    if (loaded.prefs.schema_version > kPreferencesSchemaVersion) loaded.newer_version = loaded.prefs.schema_version;
  } else {
    loaded.unreadable_reason = std::move(prefs.error());
    loaded.unreadable_bytes = std::move(text);
  }
  return loaded;
}

std::expected<Loaded, AppError> load_for_update() { return load_from(TW_TRY(preferences_path())); }

// Keeps an unparsable file beside it, where a later save would keep it anyway; the same bytes
// already kept are not written again.
std::expected<void, AppError> keep_unreadable(const Loaded& loaded) {
  fs::path aside = loaded.path;
  aside += kUnreadablePreferencesSuffix;
  if (entry_exists(aside))
    if (auto kept = io::read_utf8_file(aside); kept && *kept == *loaded.unreadable_bytes) return {};
  return io::write_private_text_atomic(aside, *loaded.unreadable_bytes);
}

std::string newer_version_text(const Loaded& loaded) {
  return "The settings file " + loaded.path.string() + " was written by a newer version of Tellwick (format " +
         std::to_string(loaded.newer_version) + "; this version writes format " +
         std::to_string(kPreferencesSchemaVersion) + ")";
}

std::expected<void, AppError> store(Loaded& loaded) {
  // Rewriting it in this version's form would drop what the newer version keeps there.
  if (loaded.newer_version != 0)
    return std::unexpected(AppError::io(newer_version_text(loaded) +
                                        ", so this version does not change it. Use the newer version to change "
                                        "these settings."));
  if (loaded.unreadable_bytes) {
    fs::path aside = loaded.path;
    aside += kUnreadablePreferencesSuffix;
    // The unparsable file may still hold protected keys: keep it before replacing it.
    if (auto kept = io::write_private_text_atomic(aside, *loaded.unreadable_bytes); !kept) return kept;
  }
  loaded.prefs.updated_at = now_text();
  return io::write_private_text_atomic(loaded.path, json::write_pretty(loaded.prefs));
}

// The two providers whose keys are kept, and where preferences.json seals each one when no
// keyring answers.
struct KeySlot {
  std::string_view provider_id;
  std::optional<std::string> AppPreferences::*sealed;
};
constexpr KeySlot kKeySlots[] = {{"openai", &AppPreferences::openai_api_key_ciphertext},
                                 {"gemini", &AppPreferences::gemini_api_key_ciphertext}};

bool has_sealed(const AppPreferences& prefs, const KeySlot& slot) {
  const auto& sealed = prefs.*slot.sealed;
  return sealed && !blank(*sealed);
}

// An unparsable preferences file (or one kept aside) may hold sealed keys that still need the
// key file.
bool sealed_texts_may_remain(const Loaded& loaded) {
  if (loaded.unreadable_bytes) return true;
  fs::path aside = loaded.path;
  aside += kUnreadablePreferencesSuffix;
  if (entry_exists(aside)) return true;
  for (const auto& slot : kKeySlots)
    if (has_sealed(loaded.prefs, slot)) return true;
  return false;
}

// With the keyring in use, keys sealed in the file move into it; a sealed text that cannot be
// opened stays where it is (using it says why). A key leaves the file only once the keyring
// took it and gives it back unchanged, so a keyring that answers but refuses (a locked
// collection with no prompt) loses nothing. Once nothing sealed is left the key file goes, so a
// copy of the preferences folder opens nothing. Answers what the keyring said when it refused.
// A keyring that refused before, in this process, is not asked again on a read.
std::optional<std::string> move_sealed_keys_to_keyring() {
  if (auto refused = platform::keyring_refusal()) return refused;
  auto loaded = load_for_update();
  if (!loaded) return std::nullopt;
  bool moved = false;
  std::optional<std::string> refused;
  for (const auto& slot : kKeySlots) {
    auto& sealed = loaded->prefs.*slot.sealed;
    if (!sealed) continue;
    if (blank(*sealed)) {
      sealed.reset();
      moved = true;
      continue;
    }
    auto plain = platform::unprotect_api_key(*sealed);
    if (!plain) continue;
    std::string why;
    if (!platform::keyring_store_api_key(slot.provider_id, *plain, &why)) {
      refused = std::move(why);
      continue;
    }
    auto back = platform::keyring_load_api_key(slot.provider_id, &why);
    if (!back || !back->has_value() || **back != *plain) {
      refused = back ? std::string("the key read back was not the key stored") : std::move(why);
      continue;
    }
    sealed.reset();
    moved = true;
  }
  if (moved && !store(*loaded)) return refused;
  if (!sealed_texts_may_remain(*loaded) && platform::sealing_key_present()) (void)platform::remove_sealing_key();
  return refused;
}

std::string keyring_refusal_reason(std::string_view why) {
  std::string text =
      "The desktop keyring answered but did not keep the API keys (";
  text += why;
  text +=
      "), so they are sealed in a file that only this account's file permissions protect. They move into the "
      "keyring once it is unlocked and takes them.";
  return text;
}

// What Settings says about the file itself: damaged (and where its copy is kept), of a newer
// version, or a folder or key file made private by this process.
std::optional<std::string> preferences_notice(const Loaded& loaded) {
  std::string text;
  const auto add = [&](const std::string& sentence) { text += (text.empty() ? "" : " ") + sentence; };
  if (loaded.unreadable_bytes) {
    fs::path aside = loaded.path;
    aside += kUnreadablePreferencesSuffix;
    if (keep_unreadable(loaded))
      add("Tellwick could not read its settings file " + loaded.path.string() + " (" +
          json::message_excerpt(loaded.unreadable_reason) +
          "), so Settings shows the defaults. The damaged file is kept as " + aside.string() +
          "; save your settings and keys again here.");
    else
      add("Tellwick could not read its settings file " + loaded.path.string() + " (" +
          json::message_excerpt(loaded.unreadable_reason) +
          "), so Settings shows the defaults. The damaged file will be kept as " + aside.string() +
          " when you save your settings and keys again here.");
  }
  if (loaded.newer_version != 0)
    add(newer_version_text(loaded) + ". Settings shows what this version understands; saving is refused, so nothing "
                                     "the newer version keeps there is lost.");
  for (const auto& sentence : platform::narrowed_private_modes()) add(sentence);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::string default_ollama_base_url() { return std::string(records::kDefaultOllamaBaseUrl); }

std::expected<fs::path, AppError> preferences_path() {
  auto folder = TW_TRY(platform::preferences_folder());
  return folder / kPreferencesFileName;
}

AppPreferences default_preferences() {
  AppPreferences p;
  p.schema_version = kPreferencesSchemaVersion;
  p.ollama_base_url = default_ollama_base_url();
  p.updated_at = now_text();
  return p;
}

std::expected<AppPreferences, AppError> read_preferences(const fs::path& path) {
  return TW_TRY(load_from(path)).prefs;
}

std::expected<void, AppError> clear_last_vault() {
  auto loaded = TW_TRY(load_for_update());
  loaded.prefs.last_vault_path.reset();
  return store(loaded);
}

std::expected<std::optional<std::string>, AppError> get_last_vault_path() {
  auto path = TW_TRY(preferences_path());
  auto prefs = TW_TRY(read_preferences(path));
  if (!prefs.last_vault_path) return std::optional<std::string>{};
  const fs::path folder(*prefs.last_vault_path);
  if (!is_folder(folder) || !entry_exists(folder / "vault.json")) return std::optional<std::string>{};
  return prefs.last_vault_path;
}

std::expected<void, AppError> remember_last_vault(const fs::path& vault_path) {
  if (!entry_exists(vault_path / "vault.json")) return std::unexpected(AppError(ErrorKind::NotAVault));
  auto loaded = TW_TRY(load_for_update());
  loaded.prefs.last_vault_path = io::path_to_lossy_string(vault_path);
  return store(loaded);
}

std::expected<std::optional<std::string>, AppError> get_last_import_directory() {
  auto path = TW_TRY(preferences_path());
  auto prefs = TW_TRY(read_preferences(path));
  if (!prefs.last_import_directory || !is_folder(fs::path(*prefs.last_import_directory)))
    return std::optional<std::string>{};
  return prefs.last_import_directory;
}

std::expected<std::string, AppError> remember_last_import_file(const fs::path& file_path) {
  const fs::path parent = file_path.parent_path();
  if (parent.empty() || !file_path.has_filename() || !is_folder(parent))
    return std::unexpected(AppError(ErrorKind::InvalidPath));
  std::string stored = io::path_to_lossy_string(parent);
  auto loaded = TW_TRY(load_for_update());
  loaded.prefs.last_import_directory = stored;
  TW_CHECK(store(loaded));
  return stored;
}

std::expected<fs::path, AppError> default_vault_root() { return platform::documents_folder(); }

std::expected<std::string, AppError> get_default_vault_root() {
  auto root = TW_TRY(default_vault_root());
  return io::path_to_lossy_string(root);
}

std::expected<records::ProviderSettingsView, AppError> read_provider_preferences() {
  const bool keyring = platform::keyring_available();
  // A key that cannot move now stays sealed and is tried again on the next read.
  std::optional<std::string> refused;
  if (keyring) refused = move_sealed_keys_to_keyring();
  const Loaded loaded = TW_TRY(load_for_update());
  const AppPreferences& prefs = loaded.prefs;
  auto configured = [&](const KeySlot& slot) {
    if (has_sealed(prefs, slot)) return true;
    if (!keyring) return false;
    auto kept = platform::keyring_load_api_key(slot.provider_id);
    return kept && kept->has_value();
  };
  records::ProviderSettingsView view;
  view.selected_provider_id = prefs.selected_provider_id;
  view.ollama_base_url = prefs.ollama_base_url;
  view.ollama_model_id = prefs.ollama_model_id;
  view.openai_model_id = prefs.openai_model_id;
  view.openai_api_key_configured = configured(kKeySlots[0]);
  view.gemini_model_id = prefs.gemini_model_id;
  view.gemini_api_key_configured = configured(kKeySlots[1]);
  // Keys still sealed in the file beside a keyring that refused them are guarded by file
  // permissions only, like keys where no keyring answers.
  const bool sealed_left = has_sealed(prefs, kKeySlots[0]) || has_sealed(prefs, kKeySlots[1]);
  view.api_keys_file_protected_only = !keyring || (refused && sealed_left);
  if (keyring && refused && sealed_left) view.api_keys_protection_reason = keyring_refusal_reason(*refused);
  view.preferences_notice = preferences_notice(loaded);
  return view;
}

std::expected<std::optional<std::string>, AppError> load_provider_api_key(std::string_view provider_id) {
  const KeySlot* slot = nullptr;
  for (const auto& s : kKeySlots)
    if (s.provider_id == provider_id) slot = &s;
  if (slot == nullptr) return std::optional<std::string>{};
  const bool keyring = platform::keyring_available();
  if (keyring) (void)move_sealed_keys_to_keyring();
  // A key still sealed in the file is the newest one: a key the keyring takes leaves the file.
  const fs::path path = TW_TRY(preferences_path());
  const AppPreferences prefs = TW_TRY(read_preferences(path));
  const auto& stored = prefs.*slot->sealed;
  if (stored.has_value() && (!keyring || !blank(*stored))) {
    auto plain = platform::unprotect_api_key(*stored);
    if (plain) return std::optional<std::string>{std::move(*plain)};
    if (keyring)
      if (auto kept = platform::keyring_load_api_key(slot->provider_id); kept && kept->has_value()) return kept;
    return std::unexpected(std::move(plain.error()));
  }
  if (keyring) return platform::keyring_load_api_key(slot->provider_id);
  return std::optional<std::string>{};
}

std::expected<void, AppError> save_provider_preferences(const records::ProviderSettingsView& settings,
                                                        const ApiKeyChanges& keys) {
  const bool keyring = platform::keyring_available();
  if (keyring) (void)move_sealed_keys_to_keyring();
  const std::optional<std::string>* given[] = {&keys.openai_api_key, &keys.gemini_api_key};
  const bool clear[] = {keys.clear_openai_api_key, keys.clear_gemini_api_key};

  // Keys first: nothing is written to the preferences when one cannot be kept.
  std::optional<std::string> sealed[2];
  bool replaced_damaged = false;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string_view id = kKeySlots[i].provider_id;
    if (clear[i]) {
      if (keyring) TW_CHECK(platform::keyring_clear_api_key(id));
      continue;
    }
    if (!*given[i]) continue;
    const auto trimmed = trim(**given[i]);
    if (trimmed.empty()) continue;
    // A keyring that answers but refuses the key (locked, no prompt can appear) is no dead end:
    // the key is sealed in the file instead, and moves into the keyring once it takes it.
    if (keyring && platform::keyring_store_api_key(id, trimmed)) {
      sealed[i] = std::string{};  // kept in the keyring: nothing sealed in the file
    } else {
      sealed[i] = TW_TRY(platform::protect_api_key(trimmed, &replaced_damaged));
    }
  }

  auto loaded = TW_TRY(load_for_update());
  auto& p = loaded.prefs;
  p.schema_version = kPreferencesSchemaVersion;
  p.selected_provider_id = settings.selected_provider_id;
  p.ollama_base_url = settings.ollama_base_url;
  p.ollama_model_id = settings.ollama_model_id;
  p.openai_model_id = settings.openai_model_id;
  p.gemini_model_id = settings.gemini_model_id;
  for (std::size_t i = 0; i < 2; ++i) {
    auto& slot = p.*kKeySlots[i].sealed;
    if (clear[i]) {
      slot.reset();
    } else if (sealed[i]) {
      if (sealed[i]->empty()) slot.reset();
      else slot = std::move(*sealed[i]);
    } else if (replaced_damaged) {
      slot.reset();  // sealed under the damaged store, which is gone
    }
  }
  TW_CHECK(store(loaded));
  if (keyring && !sealed_texts_may_remain(loaded) && platform::sealing_key_present())
    (void)platform::remove_sealing_key();
  return {};
}

}  // namespace tw::services
