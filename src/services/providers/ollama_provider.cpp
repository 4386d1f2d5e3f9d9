/*
 * Asks a local Ollama server for its installed models and runs one structured chat against it,
 * passing from one model to the next when a model is missing or gives no usable JSON. The call
 * lists the installed models first, because the fallback candidates are drawn from that list, then
 * sends one chat request per candidate until one succeeds. A transport failure or an answer that
 * is not Ollama's ends the call at once, since the next model would meet the same server. Nothing
 * is kept between calls: limits and the cancel check come with the context, and each exchange
 * builds its own client.
 */
#include "services/providers/ollama_provider.hpp"

#include <algorithm>
#include <array>

#include "core/ascii_case.hpp"
#include "core/outcome.hpp"
#include "core/white_space.hpp"
#include "json/record.hpp"
#include "records/providers/ollama_wire.hpp"
#include "records/vault/app_preferences.hpp"
#include "services/providers/provider_error.hpp"
#include "services/vault/vault_service.hpp"

namespace tw::services::providers {
namespace {

// One piece of a model id and the score a model gets when its id contains it. The text has to be
// in small letters, because the id is lowered before the search.
struct Marker {
  std::string_view text;
  std::uint8_t score;
};
// Searched from the top, and the first marker found decides, so the order counts: "phi4-reasoning"
// scores 75 through "phi4" and never reaches "reasoning" with 40. "ministral" needs its own row
// because it does not contain "mistral".
constexpr std::array<Marker, 13> kScoreMarkers{{{"qwen3", 100},
                                                 {"qwen2.5", 95},
                                                 {"qwen2", 95},
                                                 {"llama3.3", 90},
                                                 {"llama3.2", 90},
                                                 {"llama3.1", 90},
                                                 {"mistral", 85},
                                                 {"ministral", 85},
                                                 {"gemma3", 80},
                                                 {"gemma2", 80},
                                                 {"phi4", 75},
                                                 {"deepseek-r1", 40},
                                                 {"reasoning", 40}}};
// Looked for anywhere in the lowered id, so these too must be in small letters. The hyphen in
// "bge-" is part of the match: "bge-m3" is left out, an id with "bge" and no hyphen is not.
constexpr std::array<std::string_view, 7> kNonGenerationMarkers{
    "embed", "embedding", "nomic-embed", "all-minilm", "bge-", "snowflake-arctic-embed", "clip"};

// The code "unknown" is not one of the two that let the chat go on to another model, so a missing
// client ends the whole call.
AppError client_failure() { return provider_error("unknown", "Tellwick could not initialize the Ollama client."); }

// The envelope is the server's: what came back says why no model is to blame.
AppError not_ollama_answer(const HttpResponse& response) {
  // Carries the same code as a model's own bad JSON. The code alone therefore cannot tell the two
  // apart, and the chat loop keeps a separate flag for this case.
  return provider_error("invalid_structured_output",
                        "The server at the Ollama base URL answered, but not as Ollama does, so no model was at fault. " +
                            unreadable_answer_cause(response, true));
}

// Failures of both the list and the chat name the base address, without the path of the request.
TransportDetails details_of(const ProviderContext& ctx, const LocalEndpoint& endpoint) {
  return transport_details(ctx.ollama_limits, endpoint.base);
}

// The name part of a model id: "llama3.1" of "llama3.1:8b", in small letters.
std::string name_part(std::string_view id) {
  // Without a colon `find` gives npos and `substr` keeps the whole id, so "llama3.1" and "
  // Llama3.1:8B " both come out as "llama3.1".
  const auto trimmed = trim_white_space(id);
  return ascii_lower(trimmed.substr(0, trimmed.find(':')));
}

bool by_id_bytes(const records::ProviderModelView& a, const records::ProviderModelView& b) {
  return a.model_id < b.model_id;  // std::string compares as unsigned bytes
}

// Each model's own cause, one line each, after the sentence that sums them up.
std::string cause_lines(const std::vector<std::string>& causes) {
  // The line break stands before each cause, so the text can follow a sentence directly and no
  // causes add nothing.
  std::string out;
  for (const auto& c : causes) out += "\n" + c;
  return out;
}

}  // namespace

// Fails in stages: no client, no transport, an unsuccessful status, an unreadable body, then a
// readable body that is not Ollama's. An empty list is a success.
std::expected<std::vector<records::ProviderModelView>, AppError> list_ollama_models(const ProviderContext& ctx,
                                                                                  const LocalEndpoint& endpoint) {
  auto client = HttpClient::build(ctx.ollama_limits, ctx.cancelled);
  if (!client) return std::unexpected(client_failure());
  HttpRequest request;
  request.url = endpoint.base + "/api/tags";
  request.pin = LoopbackPin{endpoint.pin_host, endpoint.port};
  auto response = client->send(request);
  if (!response) return std::unexpected(ollama_transport_error(response.error(), details_of(ctx, endpoint)));
  if (!is_success_status(response->status)) return std::unexpected(ollama_status_error(response->status, false, status_details(*response)));
  // Reads `*response`, so it may be called only after the transport check above has passed.
  const auto unreadable = [&] {
    return provider_error("invalid_structured_output", "Ollama returned an unreadable model-list response. " +
                                                           unreadable_answer_cause(*response, true));
  };
  // The depth check has to come before both readers below, which would otherwise walk an answer
  // nested beyond the budget. A body cut off on the way is refused here without being parsed.
  if (!response->body_complete || !nesting_within_budget(response->body)) return std::unexpected(unreadable());
  auto tags = json::read_bytes<records::ollama::TagsResponse>(response->body);
  if (!tags) return std::unexpected(unreadable());
  // Ollama always names its list, empty or not: a readable object without `models` (`{}`, or
  // another server's `{"data":[...]}`) is some other server answering at the address, not an
  // Ollama with no models installed.
  if (!nlohmann::json::parse(response->body, nullptr, false).contains("models"))
    return std::unexpected(not_ollama_answer(*response));
  std::vector<records::ProviderModelView> models;
  models.reserve(tags->models.size());
  for (auto& m : tags->models) {
    // The name is read twice and so is copied; the details are moved out, as `tags` is not used
    // after this loop.
    models.push_back({m.name, m.name, std::move(m.details.parameter_size), std::move(m.details.quantization_level)});
  }
  std::stable_sort(models.begin(), models.end(), by_id_bytes);
  return models;
}

// Ranks a model for structured output by its id alone, in any case: "Qwen3:8B" gives 100.
std::uint8_t structured_output_model_score(std::string_view model_id) {
  const auto id = ascii_lower(model_id);
  for (const auto& m : kScoreMarkers)
    if (id.find(m.text) != std::string::npos) return m.score;
  // An unknown model ranks below every known family from "phi4" (75) up, but above the ids that
  // match only "deepseek-r1" or "reasoning" (40).
  return 50;
}

// Judges by the id only, and an id without a marker counts as a text model: "nomic-embed-text" is
// false, "my-model" is true.
bool is_text_generation_model(const records::ProviderModelView& model) {
  const auto id = ascii_lower(model.model_id);
  return std::none_of(kNonGenerationMarkers.begin(), kNonGenerationMarkers.end(),
                      [&](std::string_view m) { return id.find(m) != std::string::npos; });
}

// Gives the order in which models are tried. With "phi4" configured and "mistral:7b",
// "nomic-embed-text" and "qwen3:8b" installed, the result is "phi4", "qwen3:8b", "mistral:7b". The
// configured id is kept whether or not it is installed and is not put through the text-generation
// filter.
std::vector<std::string> ollama_candidate_models(std::string_view configured_model_id,
                                                 const std::vector<records::ProviderModelView>& installed) {
  const auto configured = trim_white_space(configured_model_id);
  struct Scored {
    std::uint8_t score;
    // Points into `installed`, which outlives this list, so sorting moves pointers instead of
    // strings.
    const std::string* id;
  };
  std::vector<Scored> others;
  for (const auto& m : installed) {
    // The configured id is put in front below; taking it here as well would spend two attempts on
    // it.
    if (m.model_id == configured || !is_text_generation_model(m)) continue;
    others.push_back({structured_output_model_score(m.model_id), &m.model_id});
  }
  // Equal scores fall back to the id bytes, so the order does not depend on how the caller sorted
  // the list: "llama3.1:8b" comes before "llama3.2:3b", both at 90.
  std::stable_sort(others.begin(), others.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    return *a.id < *b.id;
  });
  std::vector<std::string> out;
  out.reserve(others.size() + 1);
  if (!configured.empty()) out.emplace_back(configured);
  for (const auto& s : others) out.push_back(*s.id);
  return out;
}

// Compares without regard to case. With "llama3.1" configured and only "llama3.1:8b" installed,
// neither "llama3.1" nor "llama3.1:latest" is found, so `installed` is false and `same_name` holds
// "llama3.1:8b".
ConfiguredModelCheck check_configured_model(std::string_view configured_model_id,
                                            const std::vector<records::ProviderModelView>& installed) {
  ConfiguredModelCheck out;
  const std::string configured = ascii_lower(trim_white_space(configured_model_id));
  // A blank id leaves the defaults, installed and no names, so there is nothing to report about
  // it.
  if (configured.empty()) return out;
  // Without a tag Ollama means ":latest".
  const std::string tagged = configured.find(':') == std::string::npos ? configured + ":latest" : configured;
  const auto is_it = [&](const records::ProviderModelView& m) {
    const auto id = ascii_lower(m.model_id);
    return id == configured || id == tagged;
  };
  if (std::any_of(installed.begin(), installed.end(), is_it)) return out;
  out.installed = false;
  // Filled only once the model is known to be missing. The names are matched in small letters but
  // returned as the server wrote them.
  const std::string name = name_part(configured);
  for (const auto& m : installed)
    if (name_part(m.model_id) == name) out.same_name.push_back(m.model_id);
  return out;
}

// Ollama takes the schema bare under "format", without the wrapper the cloud request uses.
std::string ollama_chat_body(std::string_view model_id, std::string_view system_text, std::string_view user_text,
                             const nlohmann::json& schema) {
  nlohmann::json body = nlohmann::json::object();
  body["format"] = schema;
  body["messages"] = nlohmann::json::array({nlohmann::json{{"content", system_text}, {"role", "system"}},
                                            nlohmann::json{{"content", user_text}, {"role", "user"}}});
  body["model"] = model_id;
  body["options"] = nlohmann::json{{"temperature", 0}};
  // Asks for one whole JSON object; a stream of partial objects could not be read as a single
  // ChatResponse.
  body["stream"] = false;
  return json::write_value_compact(body);
}

// Tries the candidates in order and returns the first answer that parses as JSON. Whether that
// JSON fits the schema is not tested here.
std::expected<StructuredCallResult, AppError> call_ollama_structured(const ProviderContext& ctx,
                                                                     const records::ProviderSettingsView& settings,
                                                                     const std::string& model_id,
                                                                     const std::string& system_text,
                                                                     const std::string& user_text,
                                                                     const nlohmann::json& schema) {
  auto endpoint = TW_TRY(check_local_endpoint(settings.ollama_base_url));
  auto installed = TW_TRY(list_ollama_models(ctx, endpoint));
  const auto candidates = ollama_candidate_models(model_id, installed);

  std::vector<std::string> tried;
  std::vector<std::string> causes;  // one line per model tried: why it gave no answer
  std::optional<AppError> last_failure;
  bool not_ollama = false;
  bool configured_missing = false;  // the configured model answered "not found"
  const auto substitution = [&](const std::string& stand_in) {
    return "The configured model " + candidates.front() + " is not installed, so Tellwick tried the installed model " +
           stand_in + " in its place. ";
  };
  for (const auto& candidate : candidates) {
    // The budget of 6 includes the configured model: of nine candidates the last three are never
    // asked.
    if (tried.size() == kOllamaAttemptBudget) break;
    // Recorded before the attempt, so a size of 1 marks the first candidate all through the loop
    // body.
    tried.push_back(candidate);
    // The lambda turns the early returns of one attempt into a single value; whether to stop or go
    // on is decided after it.
    auto attempt = [&]() -> std::expected<StructuredCallResult, AppError> {
      // A new client, so a new connection, for every attempt.
      auto client = HttpClient::build(ctx.ollama_limits, ctx.cancelled);
      if (!client) return std::unexpected(client_failure());
      HttpRequest request;
      request.post = true;
      request.url = endpoint.base + "/api/chat";
      request.pin = LoopbackPin{endpoint.pin_host, endpoint.port};
      request.body = ollama_chat_body(candidate, system_text, user_text, schema);
      auto response = client->send(request);
      if (!response) return std::unexpected(ollama_transport_error(response.error(), details_of(ctx, endpoint)));
      if (!is_success_status(response->status)) return std::unexpected(ollama_status_error(response->status, true, status_details(*response, candidate)));
      // Starts as a failure and stays one when the body is incomplete or nested too deeply, so
      // those cases and a failed read share one branch below.
      std::expected<records::ollama::ChatResponse, std::string> chat = std::unexpected(std::string());
      if (response->body_complete && nesting_within_budget(response->body)) chat = json::read_bytes<records::ollama::ChatResponse>(response->body);
      // The envelope is the server's, not the model's: HTML or cut-off JSON here means the
      // address answers but is not Ollama (or a proxy in front of it mangles the answer), and
      // trying other models would only blame them.
      if (!chat) {
        not_ollama = true;
        return std::unexpected(not_ollama_answer(*response));
      }
      // The content is a string that itself holds JSON, so it is parsed a second time. The output
      // limit is blamed only when this fails: an answer that parses is kept even if the limit was
      // reached.
      auto value = json::parse_text(chat->message.content);
      if (!value && chat->done_reason == "length")
        return std::unexpected(provider_error(
            "invalid_structured_output", "Ollama stopped the answer of " + candidate +
                                             " at the model's output limit, before its JSON was complete. Try again, "
                                             "or choose a larger model in Settings."));
      if (!value)
        return std::unexpected(provider_error(
            "invalid_structured_output", "Ollama did not return JSON matching the requested structured-output contract."));
      return StructuredCallResult{candidate, std::move(*value), std::nullopt};
    }();
    if (attempt) {
      // A false `configured_missing` here means the first model was there but gave no usable JSON.
      if (tried.size() > 1) attempt->stand_in = StandIn{candidates.front(), configured_missing};
      return attempt;
    }
    // `code` may refer into the error held by `attempt`, so the error is moved away only as the
    // last step of the loop.
    const auto& code = attempt.error().provider_code();
    const bool is_provider = attempt.error().kind() == ErrorKind::ProviderOperation;
    // Settled by the first attempt alone; a later candidate that is not found must not be taken
    // for the configured one.
    if (tried.size() == 1) configured_missing = is_provider && code == "model_unavailable";
    // Past a missing configured model every failure says which model stood in for it.
    if (configured_missing && tried.size() > 1 && is_provider && !(code == "model_unavailable" || code == "invalid_structured_output"))
      return std::unexpected(provider_error(code, substitution(candidate) + attempt.error().text()));
    // Has to stand before the test on codes, which would take this failure for a model's and go
    // on.
    if (not_ollama) return attempt;
    // Only these two codes concern the single model; the others would not be cured by asking a
    // different one.
    const bool goes_on = is_provider && (code == "model_unavailable" || code == "invalid_structured_output");
    if (!goes_on) return attempt;
    causes.push_back(candidate + ": " +
                     (code == "model_unavailable" ? std::string("not installed (Ollama knows no model of this name).")
                                                  : attempt.error().text()));
    last_failure = std::move(attempt.error());
  }
  // With one model tried its own error is more exact than the summary below, so it is returned
  // unchanged.
  if (tried.size() == 1 && last_failure) return std::unexpected(std::move(*last_failure));
  std::string models;
  for (const auto& t : tried) {
    if (!models.empty()) models += ", ";
    models += t;
  }
  std::string missing;
  if (configured_missing)
    missing = " The configured model " + candidates.front() + " is not installed: install it with `ollama pull " +
              candidates.front() + "`, or choose an installed model in Settings.";
  return std::unexpected(provider_error(
      "invalid_structured_output",
      "No installed local Ollama model tried by Tellwick could satisfy the structured-output contract. Tried: " + models +
          "." + missing + cause_lines(causes)));
}

}  // namespace tw::services::providers
