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
    case TransportFailure::connect: return provider_error("provider_unavailable", label + " is not reachable.");
    case TransportFailure::other: break;
  }
  return provider_error("unknown", "The " + label + " request failed before completion.");
}

}  // namespace tw::services::providers
