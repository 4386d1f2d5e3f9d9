#pragma once
// The HTTP client of the provider adapters, on libcurl: one easy handle per exchange, the
// connect and whole-exchange limits, http and https only, no redirects followed, no user
// agent, TLS peer and host checks always on, and every answer capped while it arrives.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/providers/provider_error.hpp"

namespace tw::services::providers {

struct HttpLimits {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds whole;  // from the start of the request until the body is read
};

inline constexpr HttpLimits kOllamaLimits{std::chrono::seconds(3), std::chrono::seconds(120)};
inline constexpr HttpLimits kByokLimits{std::chrono::seconds(5), std::chrono::seconds(120)};

// Answers above this size are cut off while arriving and count as unreadable.
inline constexpr std::size_t kAnswerCapBytes = 32u * 1024u * 1024u;

// Routes every connection of a request to one loopback address, whatever the URL's host
// parses to in the HTTP library.
struct LoopbackPin {
  std::string host;  // "127.0.0.1", "[::1]" or "localhost"
  std::uint16_t port = 0;
};

struct HttpRequest {
  bool post = false;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"; POST adds Content-Type: application/json
  std::string body;                  // POST only
  std::optional<LoopbackPin> pin;    // local servers: pinned, and never through a proxy
};

// An unsuccessful answer's body is read only this far, and only for this long after its head:
// it is the service's own account of the refusal, not an answer to wait for.
inline constexpr std::size_t kErrorBodyCapBytes = 16u * 1024u;
inline constexpr std::chrono::milliseconds kErrorBodyWait{2000};

// The head arrived. When the status is unsuccessful the body holds what of the service's error
// text arrived within the limits above; when the body could not be read whole (cut off, above
// the cap) `body_complete` is false.
struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
  bool body_complete = true;
  // The wait a Retry-After header asks for, in whole seconds from now (delay-seconds or an
  // HTTP date); none when absent or unreadable.
  std::optional<std::uint64_t> retry_after_seconds;
  // The Content-Type of the answer, as sent (empty when none).
  std::string content_type;
  // The body ran past `kAnswerCapBytes` and was dropped from there.
  bool over_cap = false;
};

// What came back instead of a readable answer, and what to do, in sentences for the user: a
// stream of events where one whole answer was asked for, a web page, a body cut off before its
// end or above the cap, JSON that ends early, or JSON of another shape. `local` is true for the
// Ollama server at the user's base URL, false for a cloud provider.
std::string unreadable_answer_cause(const HttpResponse& response, bool local);

// What the status mappers read from an unsuccessful answer; `model_id` is the model the
// request named, if any.
inline StatusDetails status_details(const HttpResponse& response, std::string_view model_id = {}) {
  return StatusDetails{response.retry_after_seconds, response.body, std::string(model_id)};
}

// A Retry-After value read as seconds from `now` (seconds since 1970): delay-seconds, or an
// IMF-fixdate such as "Sun, 06 Nov 1994 08:49:37 GMT" (a date already past is 0).
std::optional<std::uint64_t> retry_after_seconds(std::string_view value, std::int64_t now);

// False when the answer nests containers beyond the JSON readers' depth budget anywhere,
// skipped members included, so such an answer is refused before it is read.
bool nesting_within_budget(std::string_view body);

// The address and the limits of an exchange, for the sentence of a transport failure.
inline TransportDetails transport_details(const HttpLimits& limits, std::string address) {
  const auto seconds = [](std::chrono::milliseconds ms) { return static_cast<std::uint64_t>((ms.count() + 999) / 1000); };
  return TransportDetails{std::move(address), seconds(limits.connect), seconds(limits.whole)};
}

// Returns true when the exchange should be abandoned (the runtime is stopping).
using CancelCheck = std::function<bool()>;

class HttpClient {
 public:
  // Fails only when the HTTP library cannot give a handle.
  static std::optional<HttpClient> build(HttpLimits limits, CancelCheck cancelled = {});
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // One exchange. A time-out is reported as such even after the head; other failures before
  // the head are `connect` or `other`.
  std::expected<HttpResponse, TransportFailure> send(const HttpRequest& request);

  const HttpLimits& limits() const { return limits_; }

 private:
  HttpClient(void* handle, HttpLimits limits, CancelCheck cancelled);
  void* handle_ = nullptr;
  HttpLimits limits_;
  CancelCheck cancelled_;
};

}  // namespace tw::services::providers
