#pragma once
// The Ollama base-URL rule and the small URL parser it needs.
//
// The parser follows the WHATWG URL Standard for what the rule looks at: the scheme, the
// credentials, the host in its normalised form (domains through UTS #46 as the standard does,
// IPv4 in every written form the standard accepts, IPv6 compressed), the port, and the path
// with its dot segments resolved. It is not a general URL library.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace tw::services::providers {

struct ParsedUrl {
  std::string scheme;          // lower case
  bool has_credentials = false;  // a non-empty user name or password
  std::string host;            // normalised: a lower-case domain, dotted IPv4, or "[v6]"
  std::optional<std::uint16_t> port;  // absent when written empty or equal to the scheme's default
  std::string path;            // "/seg/seg"; "/" for a special URL without a path
  bool has_query = false;
  bool has_fragment = false;
};

// nullopt when the text does not parse as an absolute URL.
std::optional<ParsedUrl> parse_url(std::string_view text);

// The port the connection goes to: the written one, else 80 for http and 443 for https.
std::uint16_t effective_port(const ParsedUrl& url);

// Checks a base URL as entered or stored; answers the checked URL's serialisation (scheme, the
// normalised host, a port other than the scheme's default; no trailing slash), or a
// `not_configured` error with the sentence for the user. Invisible characters are refused.
std::expected<std::string, AppError> validate_ollama_base_url(std::string_view text);

// A checked base URL with the loopback address its connections must go to.
struct LocalEndpoint {
  std::string base;      // as validate_ollama_base_url answers it
  std::string pin_host;  // "127.0.0.1", "[::1]" or "localhost"
  std::uint16_t port = 0;
};
std::expected<LocalEndpoint, AppError> check_local_endpoint(std::string_view text);

// True for an http or https URL whose host is a loopback name or address (used for the test
// driver's address overrides).
bool is_loopback_http_url(std::string_view text);

}  // namespace tw::services::providers
