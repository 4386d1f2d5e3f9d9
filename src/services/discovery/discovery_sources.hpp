#pragma once
// The fixed public sources of a scan and the one HTTP client that reads them (libcurl): GET
// only, the product's user agent and the compressions it takes (gzip, deflate) as the only
// headers set, http and https only (redirects too, at most 5, never from https to http), TLS
// checks on, a connect and a whole-request limit, bodies capped as they arrive (decoded), and
// every connection (each hop, after name resolution) only to a public address.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/discovery/public_address.hpp"

namespace tw::services::discovery {

struct FeedSource {
  std::string label;
  std::string url;
};

// The addresses are values so that tests can point them at a loopback fake.
struct DiscoverySources {
  std::string hacker_news_url;
  std::string hacker_news_item_site;  // its /item?id= page stands in for hits without a URL
  std::vector<FeedSource> feeds;      // read in this order after Hacker News
  std::string user_agent;
  std::chrono::milliseconds connect_limit{5000};
  std::chrono::milliseconds request_limit{15000};
  std::size_t body_cap = 8u * 1024u * 1024u;
  // The only non-public addresses (with their ports) a connection may reach: the test driver's
  // loopback origin. Empty for the built-in sources.
  std::vector<PeerAddress> allowed_local_peers;
};

DiscoverySources builtin_discovery_sources();

// The built-in sources with every request address moved to `origin` ("http://127.0.0.1:PORT"),
// paths and queries kept; the item-page site and the user agent stay built in. The origin's own
// address and port become the one local peer allowed ("localhost": 127.0.0.1 and ::1).
DiscoverySources discovery_sources_at_origin(std::string_view origin);

// Whether a request to `from` may follow a redirect to `to`: to https always, to http only from
// http (never from https down to http), to nothing else.
bool may_follow_redirect(std::string_view from, std::string_view to);

// One client per scan; requests never overlap.
class DiscoveryHttpClient {
 public:
  // None when the HTTP library cannot give a handle.
  static std::optional<DiscoveryHttpClient> build(const DiscoverySources& sources);
  DiscoveryHttpClient(DiscoveryHttpClient&&) noexcept;
  DiscoveryHttpClient& operator=(DiscoveryHttpClient&&) noexcept;
  ~DiscoveryHttpClient();

  struct Answer {
    std::string body;          // decoded from gzip or deflate where the server sent it so
    std::string content_type;  // the Content-Type header as sent, empty when there is none
  };
  // The whole body of a 2xx answer; none for every failure (no answer, another status, a body
  // that could not be read whole or passed the cap).
  std::optional<Answer> fetch(const std::string& url);
  std::optional<std::string> get(const std::string& url);

 private:
  DiscoveryHttpClient(void* handle, const DiscoverySources& sources);
  void* handle_ = nullptr;
  std::string user_agent_;
  std::chrono::milliseconds connect_limit_{};
  std::chrono::milliseconds request_limit_{};
  std::size_t body_cap_ = 0;
  std::vector<PeerAddress> allowed_local_peers_;
};

}  // namespace tw::services::discovery
