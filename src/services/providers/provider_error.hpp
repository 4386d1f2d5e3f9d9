#pragma once
// Provider errors: the `ProviderOperation` error with a fixed code and a sentence for the user,
// and the mapping of unsuccessful HTTP statuses and transport failures onto them. Used by the
// provider clients here and by every subsystem that reports a provider failure of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace tw::services::providers {

// "OpenAI" for `openai`, "Gemini" for `gemini`, "BYOK provider" for any other text.
std::string_view provider_label(std::string_view provider_id);

// The error carrying `code` and a copy of `message`; its payload keeps both, detail null.
AppError provider_error(std::string_view code, std::string_view message);

// 200..299 inclusive.
constexpr bool is_success_status(std::uint16_t status) { return status >= 200 && status <= 299; }

// `model_request` is true for requests that name a model; it changes only the meaning of 404.
AppError ollama_status_error(std::uint16_t status, bool model_request);
AppError byok_status_error(std::uint16_t status, std::string_view provider_id, bool model_request);

// What a service says about its own refusal, read from the start of the error answer's body:
// OpenAI's {"error":{"message","type","code"}}, Gemini's {"error":{"code":N,"message","status"}}
// (also as the one element of an array), Ollama's {"error":"..."}, or a short plain text. Both
// members are empty when the body says nothing readable; the message is one line, cut to the
// quoted-value size.
struct ServiceError {
  std::string code;
  std::string message;
};
ServiceError read_service_error(std::string_view body);

// A text of the service's (its error message, a model's refusal) made fit to quote: valid
// UTF-8 only (else empty), control characters as spaces, runs of white space as one, trimmed,
// cut to the quoted-value size.
std::string quotable_service_text(std::string_view text);

// The same with what the answer adds: a redirect (3xx) says that it was not followed, a 429 with
// a Retry-After says how long to wait, and the service's own code and message (from `body`) are
// read into the sentence with what to do about that kind of refusal (quota, rate limit, context
// length, server trouble, memory, a model to pull).
struct StatusDetails {
  std::optional<std::uint64_t> retry_after_seconds;
  std::string body;      // the start of the error answer's body
  std::string model_id;  // the model the request named, when it named one
};
AppError ollama_status_error(std::uint16_t status, bool model_request, const StatusDetails& details);
AppError byok_status_error(std::uint16_t status, std::string_view provider_id, bool model_request,
                           const StatusDetails& details);

// "Try again in 30 seconds." (minutes from two minutes on, hours from two hours on); "Try again
// now." for no wait.
std::string retry_wait_sentence(std::uint64_t seconds);

// How the HTTP client classifies a failed exchange, checked in this order.
enum class TransportFailure : std::uint8_t {
  timeout,      // either time limit ran out
  certificate,  // the TLS peer's certificate could not be verified
  handshake,    // connected, but no secure connection came of it (https to a plain server)
  connect,      // the connection could not be established
  other,
};
AppError ollama_transport_error(TransportFailure failure);
AppError byok_transport_error(TransportFailure failure, std::string_view provider_id);

// The same with the address asked and the limits that ran, so the sentence names where nothing
// answered (or answered too slowly) and what to check next.
struct TransportDetails {
  std::string address;  // the base URL or API root, as configured
  std::uint64_t connect_seconds = 0;
  std::uint64_t whole_seconds = 0;
};
AppError ollama_transport_error(TransportFailure failure, const TransportDetails& details);
AppError byok_transport_error(TransportFailure failure, std::string_view provider_id, const TransportDetails& details);

}  // namespace tw::services::providers
