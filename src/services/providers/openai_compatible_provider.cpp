/*
 * Lists the models of a cloud provider and runs one structured chat there with the user's own API
 * key, over the OpenAI form of the requests. The provider id selects the API root, the label in
 * messages and whether the schema is thinned out first. The chat loads the key, redacts the user
 * text, checks the key and only then opens a client, so a refusal at any of these steps sends
 * nothing. Unlike the Ollama calls it asks one model once, and each failure goes straight back to
 * the caller.
 */
#include "services/providers/openai_compatible_provider.hpp"

#include <algorithm>

#include "core/outcome.hpp"
#include "core/white_space.hpp"
#include "json/record.hpp"
#include "records/providers/openai_wire.hpp"
#include "services/providers/provider_error.hpp"
#include "services/providers/provider_settings.hpp"
#include "services/vault/vault_service.hpp"

namespace tw::services::providers {
namespace {

AppError client_failure() { return provider_error("unknown", "Tellwick could not initialize the BYOK client."); }

// Puts the key into a header line as it is, so both callers run check_key_fits_header first.
std::string bearer(std::string_view key) { return "Authorization: Bearer " + std::string(key); }

}  // namespace

// Every id other than "gemini" gets the OpenAI root. The result refers into `ctx`, which must
// outlive it.
const std::string& api_root(const ProviderContext& ctx, std::string_view provider_id) {
  return provider_id == "gemini" ? ctx.gemini_api_root : ctx.openai_api_root;
}

// A line break inside the key would end the header line and let the rest be read as another
// header. Space (0x20) passes, tab (0x09) and DEL do not. The message never quotes the key.
std::expected<void, AppError> check_key_fits_header(std::string_view key) {
  // Unsigned on purpose: where char is signed, a byte from 0x80 up would be negative and fall
  // below 0x20.
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7F)
      return std::unexpected(
          provider_error("secret_storage_failed", "The saved API key is unreadable. Clear it and enter the key again."));
  return {};
}

// Expects the key already trimmed, since a line break left at its end would be refused as
// unreadable. The ids come back trimmed, sorted by bytes and without blanks or duplicates.
std::expected<std::vector<records::ProviderModelView>, AppError> list_byok_models(const ProviderContext& ctx,
                                                                                std::string_view provider_id,
                                                                                std::string_view trimmed_key) {
  TW_CHECK(check_key_fits_header(trimmed_key));
  auto client = HttpClient::build(ctx.byok_limits, ctx.cancelled);
  if (!client) return std::unexpected(client_failure());
  HttpRequest request;
  request.url = api_root(ctx, provider_id) + "/models";
  request.headers.push_back(bearer(trimmed_key));
  auto response = client->send(request);
  if (!response)
    return std::unexpected(
        byok_transport_error(response.error(), provider_id, transport_details(ctx.byok_limits, api_root(ctx, provider_id))));
  if (!is_success_status(response->status))
    return std::unexpected(byok_status_error(response->status, provider_id, false, status_details(*response)));
  // Uses `*response`, so it is valid only past the transport check.
  const auto unreadable = [&] {
    return provider_error("invalid_structured_output", std::string(provider_label(provider_id)) +
                                                           " returned an unreadable model-list response. " +
                                                           unreadable_answer_cause(*response, false));
  };
  // Depth is measured on the raw bytes before the reader sees them; an incomplete body is not
  // parsed at all.
  if (!response->body_complete || !nesting_within_budget(response->body)) return std::unexpected(unreadable());
  auto list = json::read_bytes<records::openai::ModelsResponse>(response->body);
  if (!list) return std::unexpected(unreadable());
  std::vector<records::ProviderModelView> models;
  for (const auto& m : list->data) {
    // A view into `m.id`; the pushes below make the copies that outlive `list`.
    const auto id = trim_white_space(m.id);
    if (id.empty()) continue;
    models.push_back({std::string(id), std::string(id), std::nullopt, std::nullopt});
  }
  std::stable_sort(models.begin(), models.end(),
                   [](const auto& a, const auto& b) { return a.model_id < b.model_id; });
  // `unique` drops only neighbours, so the sort has to come first: "b", "a", "b" becomes "a", "b",
  // "b" and then "a", "b".
  models.erase(std::unique(models.begin(), models.end(),
                           [](const auto& a, const auto& b) { return a.model_id == b.model_id; }),
               models.end());
  return models;
}

// Changes the value in place at every depth, through objects and arrays;
// {"type":"string","minLength":1} becomes {"type":"string"}. Plain values end the recursion.
void strip_unsupported_schema_keywords(nlohmann::json& value) {
  if (value.is_object()) {
    for (const char* k : {"$schema", "minLength", "maxLength", "uniqueItems"}) value.erase(k);
    for (auto& [_, member] : value.items()) strip_unsupported_schema_keywords(member);
  } else if (value.is_array()) {
    for (auto& element : value) strip_unsupported_schema_keywords(element);
  }
}

std::string byok_chat_body(std::string_view model_id, std::string_view system_text, std::string_view user_text,
                           const nlohmann::json& schema) {
  nlohmann::json body = nlohmann::json::object();
  body["messages"] = nlohmann::json::array({nlohmann::json{{"content", system_text}, {"role", "system"}},
                                            nlohmann::json{{"content", user_text}, {"role", "user"}}});
  body["model"] = model_id;
  // The schema travels inside a named wrapper, and "strict" asks the service to hold the answer to
  // it rather than take it as a hint.
  body["response_format"] = nlohmann::json{
      {"json_schema", nlohmann::json{{"name", "tellwick_structured_output"}, {"schema", schema}, {"strict", true}}},
      {"type", "json_schema"}};
  return json::write_value_compact(body);
}

// Takes the schema by value because it may be thinned out below; the caller's copy stays whole.
std::expected<StructuredCallResult, AppError> call_byok_structured(const ProviderContext& ctx,
                                                                   const std::string& vault_path,
                                                                   const std::string& provider_id,
                                                                   const std::string& model_id,
                                                                   const std::string& system_text,
                                                                   const privacy::OutboundText& user_text,
                                                                   nlohmann::json schema) {
  auto key = TW_TRY(load_byok_api_key(provider_id));
  // Nothing leaves the machine before the gate has passed.
  auto redacted = TW_TRY(privacy::redact_outbound(vault_path, user_text));
  const std::string& root = api_root(ctx, provider_id);
  // A view into `key`, which has to stay alive until the header has been built.
  const auto trimmed_key = trim_white_space(key);
  if (trimmed_key.empty())
    return std::unexpected(provider_error("not_configured", "Save an API key for the selected BYOK provider before using it."));
  TW_CHECK(check_key_fits_header(trimmed_key));
  // Other providers receive the schema with all its keywords.
  if (provider_id == "gemini") strip_unsupported_schema_keywords(schema);
  auto client = HttpClient::build(ctx.byok_limits, ctx.cancelled);
  if (!client) return std::unexpected(client_failure());
  HttpRequest request;
  request.post = true;
  request.url = root + "/chat/completions";
  request.headers.push_back(bearer(trimmed_key));
  // Only the redacted text goes into the body, never `user_text` itself. The system text is sent
  // as given.
  request.body = byok_chat_body(model_id, system_text, redacted.text, schema);
  auto response = client->send(request);
  if (!response) return std::unexpected(byok_transport_error(response.error(), provider_id, transport_details(ctx.byok_limits, root)));
  if (!is_success_status(response->status)) return std::unexpected(byok_status_error(response->status, provider_id, true, status_details(*response, model_id)));
  const std::string label(provider_label(provider_id));
  // Begins as a failure, so an incomplete or too deeply nested body ends in the same error as one
  // that cannot be read.
  std::expected<records::openai::ChatResponse, std::string> chat = std::unexpected(std::string());
  if (response->body_complete && nesting_within_budget(response->body)) chat = json::read_bytes<records::openai::ChatResponse>(response->body);
  if (!chat)
    return std::unexpected(provider_error("invalid_structured_output", label + " returned an unreadable structured response. " +
                                                                           unreadable_answer_cause(*response, false)));
  // Only the first choice is used. The pointer refers into `chat` and is null when the list is
  // empty, which the tests below rely on.
  const records::openai::ChatChoice* choice = chat->choices.empty() ? nullptr : &chat->choices.front();
  const bool cut_short = choice != nullptr && choice->finish_reason == "length";
  const auto cut_short_error = [&] {
    return provider_error("invalid_structured_output",
                          label + " stopped the answer at the model's output limit, before its JSON was complete. Try "
                                  "again, or choose a larger model in Settings.");
  };
  // Without content the most telling cause goes first: the model's own refusal, then the output
  // limit, then the plain statement that nothing came. A refusal that leaves no quotable words
  // falls through to the other two.
  if (choice == nullptr || !choice->message.content || trim_white_space(*choice->message.content).empty()) {
    const std::string words = choice && choice->message.refusal ? quotable_service_text(*choice->message.refusal) : "";
    if (!words.empty())
      return std::unexpected(provider_error("invalid_structured_output",
                                            "The " + label + " model declined to answer: \u201C" + words +
                                                "\u201D Change the material, or choose another model in Settings."));
    if (cut_short) return std::unexpected(cut_short_error());
    return std::unexpected(provider_error("invalid_structured_output", label + " returned no structured response content."));
  }
  auto value = json::parse_text(*choice->message.content);
  // The limit is blamed only when the JSON does not parse; a complete answer that ended right at
  // the limit is still accepted.
  if (!value && cut_short) return std::unexpected(cut_short_error());
  if (!value)
    return std::unexpected(provider_error("invalid_structured_output",
                                          label + " did not return JSON matching the requested structured-output contract."));
  // Success means the content parsed as JSON; its fit to the schema is not tested here.
  return StructuredCallResult{model_id, std::move(*value), std::nullopt};
}

}  // namespace tw::services::providers
