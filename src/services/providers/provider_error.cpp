/*
 * Turns an unsuccessful HTTP status or a failed exchange with a model provider into an AppError: a
 * code for the program and a sentence for the user. The short overloads choose both from the
 * status or failure alone. The overloads with details build on them, adding what the service said
 * and what to try next, and replace the code or sentence where the answer shows a more exact
 * cause. Text from a service is cleaned and shortened before it is quoted. No state is kept
 * between calls.
 */
#include "services/providers/provider_error.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "core/ascii_case.hpp"
#include "json/utf8.hpp"
#include "services/providers/http_client.hpp"

namespace tw::services::providers {

// An unlisted id is not an error here; it gets a general label so that a sentence can still be
// built.
std::string_view provider_label(std::string_view provider_id) {
  if (provider_id == "openai") return "OpenAI";
  if (provider_id == "gemini") return "Gemini";
  return "BYOK provider";
}

AppError provider_error(std::string_view code, std::string_view message) {
  return AppError::provider(std::string(code), std::string(message));
}

// Uses the status alone. A 404 means a missing model only if the request named one; otherwise it
// leaves the switch and gets the same general `provider_unavailable` as a 400 or a 500.
AppError ollama_status_error(std::uint16_t status, bool model_request) {
  switch (status) {
    case 401:
    case 403: return provider_error("authentication_failed", "Ollama rejected the request as unauthorized.");
    case 404:
      if (model_request) return provider_error("model_unavailable", "The selected Ollama model is not available.");
      break;
    case 408: return provider_error("timeout", "The Ollama request timed out.");
    case 413:
      return provider_error("request_too_large", "The selected Voice Evidence is too large for the provider request.");
    case 429:
      return provider_error("rate_limited", "Ollama temporarily refused the request because it is rate limited.");
    default: break;
  }
  return provider_error("provider_unavailable", "Ollama returned an unsuccessful HTTP response.");
}

// Unlike the Ollama mapping, 400 has a code of its own. For `openai`, a 404 gives
// `model_unavailable` when the request named a model, else `provider_unavailable`.
AppError byok_status_error(std::uint16_t status, std::string_view provider_id, bool model_request) {
  const std::string label(provider_label(provider_id));
  switch (status) {
    case 400: return provider_error("provider_rejected_request", label + " rejected the structured request.");
    case 401:
    case 403: return provider_error("authentication_failed", label + " rejected the saved API key.");
    case 404:
      if (model_request) return provider_error("model_unavailable", "The selected " + label + " model is not available.");
      break;
    case 408: return provider_error("timeout", "The " + label + " request timed out.");
    case 413: return provider_error("request_too_large", "The request is too large for " + label + ".");
    case 429:
      return provider_error("rate_limited", label + " temporarily refused the request because it is rate limited.");
    default: break;
  }
  return provider_error("provider_unavailable", label + " returned an unsuccessful HTTP response.");
}

// A certificate failure shares its code with an unreachable server but not its sentence, since the
// remedy differs. Handshake and connect read alike here; the overload with details tells them
// apart.
AppError ollama_transport_error(TransportFailure failure) {
  switch (failure) {
    case TransportFailure::timeout: return provider_error("timeout", "The Ollama request timed out.");
    case TransportFailure::certificate:
      return provider_error("provider_unavailable",
                            "The certificate of the server at the Ollama base URL could not be verified. A proxy that "
                            "inspects secure connections, or a wrong date and time on this computer, may be the reason.");
    case TransportFailure::handshake:
    case TransportFailure::connect:
      return provider_error("provider_unavailable", "Ollama is not reachable at the configured local address.");
    case TransportFailure::other: break;
  }
  return provider_error("unknown", "The Ollama request failed before completion.");
}

AppError byok_transport_error(TransportFailure failure, std::string_view provider_id) {
  const std::string label(provider_label(provider_id));
  switch (failure) {
    case TransportFailure::timeout: return provider_error("timeout", "The " + label + " request timed out.");
    case TransportFailure::certificate:
      return provider_error("provider_unavailable",
                            label + " could not be reached securely: its certificate could not be verified. A proxy "
                                    "that inspects secure connections, or a wrong date and time on this computer, may "
                                    "be the reason.");
    case TransportFailure::handshake:
    case TransportFailure::connect: return provider_error("provider_unavailable", label + " is not reachable.");
    case TransportFailure::other: break;
  }
  return provider_error("unknown", "The " + label + " request failed before completion.");
}

}  // namespace tw::services::providers

namespace tw::services::providers {
namespace {

bool is_redirect(std::uint16_t status) { return status >= 300 && status <= 399; }
bool is_server_error(std::uint16_t status) { return status >= 500 && status <= 599; }

// Starts with a space so that it can follow a finished sentence directly. A wait of 0 still counts
// as given and reads "Try again now."; no value gives an empty text.
std::string wait_sentence(const StatusDetails& details) {
  return details.retry_after_seconds ? " " + retry_wait_sentence(*details.retry_after_seconds) : std::string();
}

// A service's codes are identifiers; anything else is not quoted.
std::string code_text(const nlohmann::json& value) {
  // A number counts as no code, which sends read_service_error on to the next member, as with
  // Gemini's numeric `code`.
  if (!value.is_string()) return {};
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty() || text.size() > 64) return {};
  // Unsigned, because std::isalnum is undefined for the negative values that bytes from 0x80 up
  // have where char is signed.
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return {};
  return text;
}

// " OpenAI said: “...” (code)." or "" when the service said nothing readable.
std::string said(std::string_view label, const ServiceError& service) {
  // A message comes first and carries the code in brackets; a code alone has its own wording. The
  // leading space is part of the result, so an empty one leaves the caller's text unchanged.
  if (!service.message.empty())
    return " " + std::string(label) + " said: \u201C" + service.message + "\u201D" +
           (service.code.empty() ? "" : " (" + service.code + ")") + ".";
  if (!service.code.empty()) return " " + std::string(label) + " gave the code " + service.code + ".";
  return {};
}

// The search is case-sensitive: `lower` must already be in lower case and the words written so, or
// a match is missed.
bool mentions_any(const std::string& lower, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

// Used-up credit or billing that is not set up: waiting does not help.
bool is_quota(const ServiceError& service) {
  // The code is compared whole, the message by fragments. "billing" alone is a broad match;
  // byok_status_error narrows it by asking only on a 429.
  const auto code = ascii_lower(service.code);
  return code == "insufficient_quota" || code == "billing_hard_limit_reached" || code == "billing_not_active" ||
         mentions_any(ascii_lower(service.message), {"billing", "insufficient_quota", "exceeded your current quota"});
}

// The material does not fit the model's context, in the words of each service.
bool is_context_length(const ServiceError& service) {
  // An error that comes without a code is recognised by its wording. Both the Ollama and the cloud
  // mapping use this list, so a new phrase affects both.
  return ascii_lower(service.code) == "context_length_exceeded" ||
         mentions_any(ascii_lower(service.message), {"context length", "context window", "maximum context",
                                                     "exceeds the maximum number of tokens", "prompt is too long"});
}

std::string too_long(std::string_view label, const ServiceError& service) {
  return "The material is too long for the selected " + std::string(label) + " model." + said(label, service) +
         " Shorten the material (fewer or shorter pieces of evidence or linked context), or choose a model with a "
         "larger context in Settings.";
}

}  // namespace

// The whole text is validated first, so one bad byte gives an empty result, not a partly readable
// quote. The rest is flattened to one line and then cut by message_excerpt.
std::string quotable_service_text(std::string_view text) {
  if (!json::is_valid_utf8(text)) return {};
  std::string flat;
  flat.reserve(std::min<std::size_t>(text.size(), 4 * json::kMessageExcerptBytes));
  for (unsigned char c : text) {
    const bool space = c < 0x20 || c == 0x7F || c == ' ';
    if (space) {
      // A space is added only after a non-space character, which drops leading blanks and joins
      // runs: "\n a\t\tb" becomes "a b". One trailing space can remain and is removed after the
      // loop.
      if (!flat.empty() && flat.back() != ' ') flat += ' ';
    } else {
      flat += static_cast<char>(c);
    }
    if (flat.size() > 4 * json::kMessageExcerptBytes) break;  // enough to cut from
  }
  while (!flat.empty() && flat.back() == ' ') flat.pop_back();
  return json::message_excerpt(flat);
}

// Unreadable input, including JSON cut off because only the start of the body was kept, gives an
// empty ServiceError and not a failure, so callers are left with their base sentence.
ServiceError read_service_error(std::string_view body) {
  ServiceError out;
  const auto first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return out;
  // The first non-blank character decides between JSON and plain text. A body that starts like
  // JSON but does not parse is not quoted as text.
  if (body[first] != '{' && body[first] != '[') {
    // A plain text ("404 page not found"); a web page says nothing worth quoting.
    if (body.find('<') == std::string_view::npos) out.message = quotable_service_text(body);
    return out;
  }
  // Has to come before the parse, so that a body nested too deeply does not reach the parser.
  if (!nesting_within_budget(body)) return out;
  // With exceptions turned off, bad JSON yields a discarded value, which is neither array nor
  // object and so leaves at the is_object check.
  auto value = nlohmann::json::parse(body, nullptr, false);
  // The assignment takes its argument by value, so the element is copied before the array that
  // holds it is released.
  if (value.is_array() && !value.empty()) value = value.front();
  if (!value.is_object()) return out;
  const auto error = value.find("error");
  if (error == value.end()) {
    if (auto m = value.find("message"); m != value.end() && m->is_string()) out.message = quotable_service_text(m->get_ref<const std::string&>());
    return out;
  }
  if (error->is_string()) {
    out.message = quotable_service_text(error->get_ref<const std::string&>());
  } else if (error->is_object()) {
    if (auto m = error->find("message"); m != error->end() && m->is_string())
      out.message = quotable_service_text(m->get_ref<const std::string&>());
    // The first usable member wins. {"code":429,"status":"RESOURCE_EXHAUSTED"} gives
    // RESOURCE_EXHAUSTED, since the number is passed over;
    // {"code":null,"type":"invalid_request_error"} gives invalid_request_error.
    for (const char* key : {"code", "status", "type"}) {
      if (auto c = error->find(key); c != error->end()) out.code = code_text(*c);
      if (!out.code.empty()) break;
    }
  }
  return out;
}

// Minutes and hours round up, so that the user is not sent back too early: 119 stays "119
// seconds", 121 gives (121 + 59) / 60 = 3 minutes, 7201 gives (7201 + 3599) / 3600 = 3 hours.
std::string retry_wait_sentence(std::uint64_t seconds) {
  if (seconds == 0) return "Try again now.";
  const auto unit = [](std::uint64_t n, std::string_view one) {
    return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
  };
  if (seconds < 120) return "Try again in " + unit(seconds, "second") + ".";
  if (seconds < 7200) return "Try again in " + unit((seconds + 59) / 60, "minute") + ".";
  return "Try again in " + unit((seconds + 3599) / 3600, "hour") + ".";
}

// The first matching check returns, so the special causes stand before the general ones. The base
// sentence is replaced for a redirect, context length and memory, and extended in the other cases.
AppError ollama_status_error(std::uint16_t status, bool model_request, const StatusDetails& details) {
  if (is_redirect(status))
    return provider_error("provider_unavailable",
                          "The server at the Ollama base URL answered with a redirect (HTTP " + std::to_string(status) +
                              "), which Tellwick does not follow. Check that the address points at Ollama itself.");
  const ServiceError service = read_service_error(details.body);
  const std::string lower = ascii_lower(service.message);
  // Both are copied out, since the AppError they come from is a temporary that ends with the
  // statement.
  const std::string base = ollama_status_error(status, model_request).text();
  const std::string code = ollama_status_error(status, model_request).provider_code();
  if (status == 404 && model_request) {
    // The id goes into a command shown to the user, so it is cleaned like service text; an empty
    // or invalid one becomes the placeholder MODEL.
    const std::string name = quotable_service_text(details.model_id);
    return provider_error(code, base + said("Ollama", service) + " Install it with `ollama pull " +
                                    (name.empty() ? std::string("MODEL") : name) +
                                    "`, or choose an installed model in Settings.");
  }
  // Not tied to a status: the wording decides, and the code becomes `request_too_large` whatever
  // the status alone would give. A 404 for a named model has already returned.
  if (is_context_length(service) || mentions_any(lower, {"input length exceeds"}))
    return provider_error("request_too_large",
                          "The material is too long for the context of the Ollama model." + said("Ollama", service) +
                              " Shorten the material (fewer or shorter pieces of evidence or linked context), or "
                              "choose a model with a larger context in Settings.");
  // Has to precede the general 5xx case below, which would advise trying later where a smaller
  // model is needed.
  if (is_server_error(status) && mentions_any(lower, {"memory", "out of memory", "cudamalloc"}))
    return provider_error("provider_unavailable",
                          "Ollama could not load the model: this computer does not have enough memory for it." +
                              said("Ollama", service) + " Choose a smaller model in Settings.");
  if (status == 429)
    return provider_error(code, base + said("Ollama", service) +
                                    (details.retry_after_seconds ? wait_sentence(details) : " Wait a minute, then try again."));
  if (is_server_error(status))
    return provider_error(code, base + said("Ollama", service) + " Ollama ran into a problem of its own (HTTP " +
                                    std::to_string(status) + "); try again later.");
  // Ollama always has its model list: a server without one is another server at that port.
  if (status == 404 && !model_request)
    return provider_error(code, base + said("Ollama", service) +
                                    " The server at the base URL has no Ollama model list (/api/tags), so it is not "
                                    "Ollama: check that the port in the base URL is the one Ollama listens on (11434 "
                                    "unless changed).");
  return provider_error(code, base + said("Ollama", service));
}

AppError byok_status_error(std::uint16_t status, std::string_view provider_id, bool model_request,
                           const StatusDetails& details) {
  const std::string label(provider_label(provider_id));
  if (is_redirect(status))
    return provider_error("provider_unavailable",
                          label + " answered with a redirect (HTTP " + std::to_string(status) +
                              "), which Tellwick does not follow. A proxy or a changed address may be the reason.");
  const ServiceError service = read_service_error(details.body);
  // Kept in a named variable because `base` and `code` are bound as references and must not
  // outlive it.
  const AppError plain = byok_status_error(status, provider_id, model_request);
  const std::string& base = plain.text();
  const std::string& code = plain.provider_code();
  // Has to precede the general 429 case, which would advise waiting a minute. The code stays
  // `rate_limited`; only the sentence tells the two apart.
  if (status == 429 && is_quota(service))
    return provider_error(code, label + " refused the request because the account has no quota left for it." +
                                    said(label, service) +
                                    " Check the plan and billing details of the account the saved API key belongs to." +
                                    wait_sentence(details));
  // Without this a 400 would end as `provider_rejected_request`, which hides that shorter material
  // would help.
  if ((status == 400 || status == 413) && is_context_length(service))
    return provider_error("request_too_large", too_long(label, service));
  switch (status) {
    case 401:
    case 403:
      // Their messages repeat part of the key; the code says enough.
      return provider_error(code, base + said(label, ServiceError{service.code, {}}) +
                                      " Check the key in Settings, or save a new one.");
    case 404:
      if (model_request)
        return provider_error(code, base + said(label, service) + " Choose a model the account can use in Settings.");
      break;
    case 429:
      return provider_error(code, base + said(label, service) +
                                      (details.retry_after_seconds ? wait_sentence(details) : " Wait a minute, then try again."));
    default: break;
  }
  if (is_server_error(status))
    return provider_error(code, base + said(label, service) + " " + label + " ran into a problem of its own (HTTP " +
                                    std::to_string(status) + "); try again later.");
  return provider_error(code, base + said(label, service));
}

namespace {

std::string seconds_text(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " second" : " seconds"); }

// Limits of 5 and 1 read "5 seconds to connect, 1 second for the whole answer". The callers put it
// in brackets, so it has no full stop.
std::string limits_text(const TransportDetails& details) {
  return seconds_text(details.connect_seconds) + " to connect, " + seconds_text(details.whole_seconds) +
         " for the whole answer";
}

// Keeps the code and builds a new error with the longer sentence. It adds the separating space
// itself, so `more` must start without one, unlike the text from said().
AppError with_details(AppError base, const std::string& more) {
  return provider_error(base.provider_code(), base.text() + " " + more);
}

}  // namespace

AppError ollama_transport_error(TransportFailure failure, const TransportDetails& details) {
  AppError base = ollama_transport_error(failure);
  const std::string& at = details.address;
  switch (failure) {
    case TransportFailure::timeout:
      return with_details(std::move(base), "No answer came from " + at + " within the time limit (" +
                                               limits_text(details) +
                                               "). A large model may still be loading, or this computer may be busy: "
                                               "try again in a minute, or choose a smaller model in Settings.");
    case TransportFailure::connect:
      return with_details(std::move(base), "Nothing answered at " + at +
                                               ". Check that Ollama is running on this computer (start it, or run "
                                               "`ollama serve`) and that the port in the base URL is the one it "
                                               "listens on (11434 unless changed).");
    case TransportFailure::handshake:
      return with_details(std::move(base), "A server answered at " + at +
                                               ", but no secure connection could be made with it. Ollama speaks plain "
                                               "HTTP unless a proxy adds encryption: write the base URL with http:// "
                                               "instead of https://.");
    // The base goes back unchanged: the certificate sentence already names likely reasons, and
    // `other` has none to offer. `base` is moved from only in branches that return, so it is still
    // whole below.
    case TransportFailure::certificate:
    case TransportFailure::other: break;
  }
  return base;
}

// Follows the Ollama version, but the advice is for a remote service: network, firewall and proxy,
// not a local program.
AppError byok_transport_error(TransportFailure failure, std::string_view provider_id, const TransportDetails& details) {
  AppError base = byok_transport_error(failure, provider_id);
  const std::string label(provider_label(provider_id));
  const std::string& at = details.address;
  switch (failure) {
    case TransportFailure::timeout:
      return with_details(std::move(base), "No answer came from " + at + " within the time limit (" +
                                               limits_text(details) + "). " + label +
                                               " may be busy, or the network slow: try again in a minute, or with "
                                               "less material.");
    case TransportFailure::connect:
      return with_details(std::move(base), "Nothing answered at " + at +
                                               ". Check that this computer is connected to the internet and that no "
                                               "firewall or proxy blocks the address, then try again.");
    case TransportFailure::handshake:
      return with_details(std::move(base), "A server answered at " + at +
                                               ", but no secure connection could be made with it. A proxy or firewall "
                                               "that blocks secure connections may be the reason.");
    case TransportFailure::certificate:
    case TransportFailure::other: break;
  }
  return base;
}

}  // namespace tw::services::providers
