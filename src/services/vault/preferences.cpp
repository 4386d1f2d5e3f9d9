#include "services/vault/preferences.hpp"

#include <cctype>
#include <system_error>

#include <sys/stat.h>

#include "core/clock.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/path_text.hpp"
#include "json/record.hpp"
#include "platform/folders.hpp"
#include "platform/secret_store.hpp"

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
};

std::expected<Loaded, AppError> load_for_update() {
  auto path = preferences_path();
  if (!path) return std::unexpected(std::move(path.error()));
  Loaded loaded{*path, default_preferences(), std::nullopt};
  if (!entry_exists(*path)) return loaded;
  auto text = io::read_utf8_file(*path);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto prefs = json::read_text<AppPreferences>(*text)) {
    loaded.prefs = std::move(*prefs);
  } else {
    loaded.unreadable_bytes = std::move(*text);
  }
  return loaded;
}

std::expected<void, AppError> store(Loaded& loaded) {
  if (loaded.unreadable_bytes) {
    fs::path aside = loaded.path;
    aside += kUnreadablePreferencesSuffix;
    // The unparsable file may still hold protected keys: keep it before replacing it.
    if (auto kept = io::write_private_text_atomic(aside, *loaded.unreadable_bytes); !kept) return kept;
  }
  loaded.prefs.updated_at = now_text();
  return io::write_private_text_atomic(loaded.path, json::write_pretty(loaded.prefs));
}

}  // namespace

std::string default_ollama_base_url() { return std::string(records::kDefaultOllamaBaseUrl); }

std::expected<fs::path, AppError> preferences_path() {
  auto folder = platform::preferences_folder();
  if (!folder) return std::unexpected(std::move(folder.error()));
  return *folder / kPreferencesFileName;
}

AppPreferences default_preferences() {
  AppPreferences p;
  p.schema_version = 5;
  p.ollama_base_url = default_ollama_base_url();
  p.updated_at = now_text();
  return p;
}

std::expected<AppPreferences, AppError> read_preferences(const fs::path& path) {
  if (!entry_exists(path)) return default_preferences();
  auto text = io::read_utf8_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto prefs = json::read_text<AppPreferences>(*text);
  if (!prefs) return default_preferences();
  return std::move(*prefs);
}

std::expected<void, AppError> clear_last_vault() {
  auto loaded = load_for_update();
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  loaded->prefs.last_vault_path.reset();
  return store(*loaded);
}

std::expected<std::optional<std::string>, AppError> get_last_vault_path() {
  auto path = preferences_path();
  if (!path) return std::unexpected(std::move(path.error()));
  auto prefs = read_preferences(*path);
  if (!prefs) return std::unexpected(std::move(prefs.error()));
  if (!prefs->last_vault_path) return std::optional<std::string>{};
  const fs::path folder(*prefs->last_vault_path);
  if (!is_folder(folder) || !entry_exists(folder / "vault.json")) return std::optional<std::string>{};
  return prefs->last_vault_path;
}

std::expected<void, AppError> remember_last_vault(const fs::path& vault_path) {
  if (!entry_exists(vault_path / "vault.json")) return std::unexpected(AppError(ErrorKind::NotAVault));
  auto loaded = load_for_update();
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  loaded->prefs.last_vault_path = io::path_to_lossy_string(vault_path);
  return store(*loaded);
}

std::expected<std::optional<std::string>, AppError> get_last_import_directory() {
  auto path = preferences_path();
  if (!path) return std::unexpected(std::move(path.error()));
  auto prefs = read_preferences(*path);
  if (!prefs) return std::unexpected(std::move(prefs.error()));
  if (!prefs->last_import_directory || !is_folder(fs::path(*prefs->last_import_directory)))
    return std::optional<std::string>{};
  return prefs->last_import_directory;
}

std::expected<std::string, AppError> remember_last_import_file(const fs::path& file_path) {
  const fs::path parent = file_path.parent_path();
  if (parent.empty() || !file_path.has_filename() || !is_folder(parent))
    return std::unexpected(AppError(ErrorKind::InvalidPath));
  std::string stored = io::path_to_lossy_string(parent);
  auto loaded = load_for_update();
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  loaded->prefs.last_import_directory = stored;
  if (auto written = store(*loaded); !written) return std::unexpected(std::move(written.error()));
  return stored;
}

std::expected<fs::path, AppError> default_vault_root() { return platform::documents_folder(); }

std::expected<std::string, AppError> get_default_vault_root() {
  auto root = default_vault_root();
  if (!root) return std::unexpected(std::move(root.error()));
  return io::path_to_lossy_string(*root);
}

std::expected<records::ProviderSettingsView, AppError> read_provider_preferences() {
  auto path = preferences_path();
  if (!path) return std::unexpected(std::move(path.error()));
  auto prefs = read_preferences(*path);
  if (!prefs) return std::unexpected(std::move(prefs.error()));
  records::ProviderSettingsView view;
  view.selected_provider_id = prefs->selected_provider_id;
  view.ollama_base_url = prefs->ollama_base_url;
  view.ollama_model_id = prefs->ollama_model_id;
  view.openai_model_id = prefs->openai_model_id;
  view.openai_api_key_configured = prefs->openai_api_key_ciphertext && !blank(*prefs->openai_api_key_ciphertext);
  view.gemini_model_id = prefs->gemini_model_id;
  view.gemini_api_key_configured = prefs->gemini_api_key_ciphertext && !blank(*prefs->gemini_api_key_ciphertext);
  return view;
}

std::expected<std::optional<std::string>, AppError> load_provider_api_key(std::string_view provider_id) {
  auto path = preferences_path();
  if (!path) return std::unexpected(std::move(path.error()));
  auto prefs = read_preferences(*path);
  if (!prefs) return std::unexpected(std::move(prefs.error()));
  const std::optional<std::string>* stored = nullptr;
  if (provider_id == "openai") stored = &prefs->openai_api_key_ciphertext;
  else if (provider_id == "gemini") stored = &prefs->gemini_api_key_ciphertext;
  if (stored == nullptr || !stored->has_value()) return std::optional<std::string>{};
  auto plain = platform::unprotect_api_key(**stored);
  if (!plain) return std::unexpected(std::move(plain.error()));
  return std::optional<std::string>{std::move(*plain)};
}

std::expected<void, AppError> save_provider_preferences(const records::ProviderSettingsView& settings,
                                                        const ApiKeyChanges& keys) {
  auto protect = [](const std::optional<std::string>& key) -> std::expected<std::optional<std::string>, AppError> {
    if (!key) return std::optional<std::string>{};
    const auto trimmed = trim(*key);
    if (trimmed.empty()) return std::optional<std::string>{};
    auto sealed = platform::protect_api_key(trimmed);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    return std::optional<std::string>{std::move(*sealed)};
  };
  auto openai = protect(keys.openai_api_key);
  if (!openai) return std::unexpected(std::move(openai.error()));
  auto gemini = protect(keys.gemini_api_key);
  if (!gemini) return std::unexpected(std::move(gemini.error()));

  auto loaded = load_for_update();
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto& p = loaded->prefs;
  p.schema_version = 5;
  p.selected_provider_id = settings.selected_provider_id;
  p.ollama_base_url = settings.ollama_base_url;
  p.ollama_model_id = settings.ollama_model_id;
  p.openai_model_id = settings.openai_model_id;
  p.gemini_model_id = settings.gemini_model_id;
  if (keys.clear_openai_api_key) p.openai_api_key_ciphertext.reset();
  else if (*openai) p.openai_api_key_ciphertext = std::move(*openai);
  if (keys.clear_gemini_api_key) p.gemini_api_key_ciphertext.reset();
  else if (*gemini) p.gemini_api_key_ciphertext = std::move(*gemini);
  return store(*loaded);
}

}  // namespace tw::services
