#include "services/providers/provider_error.hpp"

namespace tw::services::providers {

std::string_view provider_label(std::string_view provider_id) {
  if (provider_id == "openai") return "OpenAI";
  if (provider_id == "gemini") return "Gemini";
  return "BYOK provider";
}

AppError provider_error(std::string_view code, std::string_view message) {
  return AppError::provider(std::string(code), std::string(message));
}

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

AppError ollama_transport_error(TransportFailure failure) {
  switch (failure) {
    case TransportFailure::timeout: return provider_error("timeout", "The Ollama request timed out.");
    case TransportFailure::certificate:
      return provider_error("provider_unavailable",
                            "The certificate of the server at the Ollama base URL could not be verified. A proxy that "
                            "inspects secure connections, or a wrong date and time on this computer, may be the reason.");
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
    case TransportFailure::connect: return provider_error("provider_unavailable", label + " is not reachable.");
    case TransportFailure::other: break;
  }
  return provider_error("unknown", "The " + label + " request failed before completion.");
}

}  // namespace tw::services::providers

namespace tw::services::providers {
namespace {

bool is_redirect(std::uint16_t status) { return status >= 300 && status <= 399; }

AppError with_wait(AppError error, const StatusDetails& details) {
  if (!details.retry_after_seconds) return error;
  return provider_error(error.provider_code(), error.text() + " " + retry_wait_sentence(*details.retry_after_seconds));
}

}  // namespace

std::string retry_wait_sentence(std::uint64_t seconds) {
  if (seconds == 0) return "Try again now.";
  const auto unit = [](std::uint64_t n, std::string_view one) {
    return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
  };
  if (seconds < 120) return "Try again in " + unit(seconds, "second") + ".";
  if (seconds < 7200) return "Try again in " + unit((seconds + 59) / 60, "minute") + ".";
  return "Try again in " + unit((seconds + 3599) / 3600, "hour") + ".";
}

AppError ollama_status_error(std::uint16_t status, bool model_request, const StatusDetails& details) {
  if (is_redirect(status))
    return provider_error("provider_unavailable",
                          "The server at the Ollama base URL answered with a redirect (HTTP " + std::to_string(status) +
                              "), which Tellwick does not follow. Check that the address points at Ollama itself.");
  if (status == 429) return with_wait(ollama_status_error(status, model_request), details);
  return ollama_status_error(status, model_request);
}

AppError byok_status_error(std::uint16_t status, std::string_view provider_id, bool model_request,
                           const StatusDetails& details) {
  const std::string label(provider_label(provider_id));
  if (is_redirect(status))
    return provider_error("provider_unavailable",
                          label + " answered with a redirect (HTTP " + std::to_string(status) +
                              "), which Tellwick does not follow. A proxy or a changed address may be the reason.");
  if (status == 429) return with_wait(byok_status_error(status, provider_id, model_request), details);
  return byok_status_error(status, provider_id, model_request);
}

}  // namespace tw::services::providers
