#include "services/providers/provider_settings.hpp"

#include <algorithm>
#include <utility>

#include "core/outcome.hpp"
#include "core/unicode_text.hpp"
#include "core/white_space.hpp"
#include "records/providers/provider_requests.hpp"
#include "records/vault/app_preferences.hpp"
#include "services/vault/preferences.hpp"
#include "services/providers/base_url.hpp"
#include "services/providers/provider_error.hpp"
#include "services/vault/vault_service.hpp"

namespace tw::services::providers {
namespace {

AppError not_configured(std::string_view message) { return provider_error("not_configured", message); }

// Trimmed; blank becomes absent.
std::optional<std::string> cleaned(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const auto t = trim_white_space(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// C0 and C1 controls, DEL, and the invisible characters a paste can carry along (zero-width
// spaces, bidi marks and overrides, the soft hyphen).
bool is_control_or_invisible(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f) || is_invisible(c); }

// A key already trimmed. Provider keys are printable ASCII (0x21 to 0x7E) and are sent as they
// are in a header: one holding anything else can never work, so it is refused here rather than
// saved and failing, or sent altered, on every use.
std::optional<AppError> check_api_key_text(std::string_view provider_id, std::string_view key) {
  bool control = false, space = false, other = false;
  for (std::size_t i = 0; i < key.size();) {
    const char32_t c = next_code_point(key, i);
    if (c >= 0x21 && c <= 0x7e) continue;
    if (is_control_or_invisible(c)) control = true;
    else if (is_white_space(c)) space = true;
    else other = true;
  }
  const std::string label(provider_label(provider_id));
  if (control)
    return not_configured("The " + label +
                          " API key contains a line break or another control character. Paste the key again as "
                          "one line, without anything around it.");
  if (space)
    return not_configured("The " + label +
                          " API key contains a space inside it. Paste the key again without spaces.");
  if (other)
    return not_configured("The " + label +
                          " API key contains a character that provider keys never hold (an accented or non-Latin "
                          "letter, or a sign outside plain ASCII). Paste the key again exactly as " + label +
                          " shows it.");
  return std::nullopt;
}

// The name of an environment line, as people write them: capitals, digits and underscores.
bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// A key as pasted from where people keep keys: an environment line (`OPENAI_API_KEY=sk-...`,
// also after `export`) loses its name, and one pair of matching quotes round the key goes
// (straight, curly or backticks). Provider keys hold neither `=` nor quotes, so nothing of a key
// is lost. A quote left at one end only is refused, as the key would be stored with it.
std::expected<std::string, AppError> pasted_key(std::string_view provider_id, std::string_view text) {
  std::string_view key = trim_white_space(text);
  if (key.starts_with("export ")) key = trim_white_space(key.substr(7));
  if (const auto eq = key.find('='); eq != std::string_view::npos && eq > 0) {
    const auto name = trim_white_space(key.substr(0, eq));
    const bool identifier = !name.empty() && !(name.front() >= '0' && name.front() <= '9') &&
                            std::all_of(name.begin(), name.end(), is_name_char);
    if (identifier) key = trim_white_space(key.substr(eq + 1));
  }
  static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
      {"\"", "\""}, {"'", "'"}, {"`", "`"}, {"\u201C", "\u201D"}, {"\u2018", "\u2019"}, {"\u201D", "\u201D"}};
  for (const auto& [open, close] : kPairs) {
    if (key.size() >= open.size() + close.size() && key.starts_with(open) && key.ends_with(close)) {
      key = trim_white_space(key.substr(open.size(), key.size() - open.size() - close.size()));
      break;
    }
  }
  const std::string label(provider_label(provider_id));
  for (std::string_view quote : {"\"", "'", "`", "\u201C", "\u201D", "\u2018", "\u2019"})
    if (key.starts_with(quote) || key.ends_with(quote))
      return std::unexpected(not_configured("The " + label +
                                            " API key has a quotation mark at one end only. Paste the key again "
                                            "without quotation marks."));
  if (key.empty())
    return std::unexpected(not_configured("The " + label + " API key holds a name but no key. Paste the key itself."));
  return std::string(key);
}

// The key of a request: absent when blank, else as pasted and checked.
std::expected<std::optional<std::string>, AppError> requested_key(std::string_view provider_id,
                                                                  const std::optional<std::string>& value) {
  const auto blank = cleaned(value);
  if (!blank) return std::optional<std::string>();
  auto key = TW_TRY(pasted_key(provider_id, *blank));
  if (auto refused = check_api_key_text(provider_id, key)) return std::unexpected(std::move(*refused));
  return std::optional<std::string>(std::move(key));
}

}  // namespace

bool is_registered_provider(std::string_view id) { return id == "ollama" || id == "openai" || id == "gemini"; }

std::expected<records::ProviderSettingsView, AppError> get_provider_settings() {
  auto view = TW_TRY(read_provider_preferences());
  if (view.selected_provider_id && !is_registered_provider(*view.selected_provider_id))
    view.selected_provider_id.reset();
  view.ollama_model_id = cleaned(view.ollama_model_id);
  view.openai_model_id = cleaned(view.openai_model_id);
  view.gemini_model_id = cleaned(view.gemini_model_id);
  return view;
}

std::expected<records::ProviderSettingsView, AppError> update_provider_settings(
    const records::UpdateProviderSettingsRequest& request) {
  records::ProviderSettingsView settings;
  // 1. Selection
  settings.selected_provider_id = cleaned(request.selected_provider_id);
  if (settings.selected_provider_id && !is_registered_provider(*settings.selected_provider_id))
    return std::unexpected(not_configured("Choose one of the providers registered in Tellwick Settings."));
  // 2. Base URL: only an Ollama selection is refused over it.
  auto base = validate_ollama_base_url(request.ollama_base_url);
  if (base) {
    settings.ollama_base_url = std::move(*base);
  } else if (settings.selected_provider_id == "ollama") {
    return std::unexpected(std::move(base.error()));
  } else {
    settings.ollama_base_url = default_ollama_base_url();
  }
  // 3. Model ids
  settings.ollama_model_id = cleaned(request.ollama_model_id);
  settings.openai_model_id = cleaned(request.openai_model_id);
  settings.gemini_model_id = cleaned(request.gemini_model_id);
  // 4. Keys
  ApiKeyChanges keys;
  keys.openai_api_key = TW_TRY(requested_key("openai", request.openai_api_key));
  keys.gemini_api_key = TW_TRY(requested_key("gemini", request.gemini_api_key));
  keys.clear_openai_api_key = request.clear_openai_api_key;
  keys.clear_gemini_api_key = request.clear_gemini_api_key;
  // 5. Save, 6. answer what is now stored
  TW_CHECK(save_provider_preferences(settings, keys));
  return get_provider_settings();
}

std::expected<records::ProviderSettingsView, AppError> require_selected_provider(std::string_view provider_id) {
  const auto trimmed = trim_white_space(provider_id);
  if (trimmed.empty()) return std::unexpected(not_configured("Select a provider before running this operation."));
  auto settings = TW_TRY(get_provider_settings());
  if (settings.selected_provider_id && *settings.selected_provider_id == trimmed) return settings;
  return std::unexpected(not_configured("The requested provider is not the explicitly selected Tellwick provider."));
}

std::expected<std::string, AppError> require_configured_model(const records::ProviderSettingsView& settings,
                                                              std::string_view model_id) {
  const auto trimmed = trim_white_space(model_id);
  if (trimmed.empty()) return std::unexpected(not_configured("Select a provider model before running this operation."));
  const std::optional<std::string>* configured = nullptr;
  if (settings.selected_provider_id == "ollama") configured = &settings.ollama_model_id;
  else if (settings.selected_provider_id == "openai") configured = &settings.openai_model_id;
  else if (settings.selected_provider_id == "gemini") configured = &settings.gemini_model_id;
  if (configured && configured->has_value() && **configured == trimmed) return std::string(trimmed);
  return std::unexpected(not_configured("The requested model is not the explicitly configured model for this provider."));
}

std::expected<std::string, AppError> load_byok_api_key(std::string_view provider_id) {
  auto key = TW_TRY(load_provider_api_key(provider_id));
  if (!key) return std::unexpected(not_configured("Save an API key for the selected BYOK provider before using it."));
  return std::move(*key);
}

}  // namespace tw::services::providers
