/*
 * Holds the addresses a scan reads and performs the GET requests to them through one libcurl
 * handle. A DiscoverySources value carries addresses, limits and allowed local peers; build copies
 * what the client needs, so the client does not depend on that value afterwards. Each fetch is a
 * loop of single hops: libcurl asks open_public_socket for a socket and hands the decoded bytes to
 * collect, then the loop either moves on to the redirect target or returns the body. The handle is
 * set up afresh for every hop, so requests on one client must follow one another.
 */
#include "services/discovery/discovery_sources.hpp"

#include <algorithm>
#include <chrono>

#include <curl/curl.h>
#include <sys/socket.h>

#include <charconv>
#include <utility>

namespace tw::services::discovery {
namespace {

constexpr std::string_view kHackerNewsHost = "https://hn.algolia.com";
// Hop 0 is the first request, so one fetch sends at most six.
constexpr int kMaxRedirects = 5;
constexpr std::string_view kHackerNewsPath = "/api/v1/search?tags=front_page&hitsPerPage=30";

struct BuiltinFeed {
  std::string_view label;
  std::string_view host;
  std::string_view path;
};
constexpr BuiltinFeed kFeeds[] = {
    {"TechCrunch", "https://techcrunch.com", "/feed/"},
    {"BBC Business", "https://feeds.bbci.co.uk", "/news/business/rss.xml"},
    {"BLS", "https://www.bls.gov", "/feed/bls_latest.rss"},
    {"Federal Reserve", "https://www.federalreserve.gov", "/feeds/press_all.xml"},
};

// With `builtin` false, `hn_host` replaces the host of every feed too, and the feeds then differ
// only by path.
DiscoverySources sources_with_hosts(std::string_view hn_host, bool builtin) {
  DiscoverySources s;
  s.hacker_news_url = std::string(hn_host) + std::string(kHackerNewsPath);
  s.hacker_news_item_site = "https://news.ycombinator.com";
  for (const auto& feed : kFeeds)
    s.feeds.push_back({std::string(feed.label), std::string(builtin ? feed.host : hn_host) + std::string(feed.path)});
  s.user_agent = "Tellwick/0.1 (+https://tellwick.app)";
  return s;
}

// State that collect keeps between pieces. Each hop has its own, so the body of a redirect answer
// never runs into the next one.
struct Body {
  CURL* curl = nullptr;
  std::string text;
  std::size_t cap = 0;
  bool over = false;
  bool sized = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  // Tested before the append, so `text` never grows past the cap; a body of exactly `cap` bytes
  // still passes.
  if (body->text.size() + n > body->cap) {
    body->over = true;
    return 0;  // stops the transfer
  }
  // Room for the announced length (never past the cap) once, instead of growing piece by piece.
  if (!body->sized) {
    body->sized = true;
    curl_off_t length = -1;
    // An unknown length is reported as -1 and reserves nothing. For a compressed body the header
    // gives the compressed size, so this is only a first guess and append may still grow the
    // string.
    if (curl_easy_getinfo(body->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
      body->text.reserve(std::min(static_cast<std::size_t>(length), body->cap));
  }
  body->text.append(data, n);
  return n;
}

// The peers an origin "scheme://host[:port]" names: its IP literal, or both loopback addresses
// for "localhost"; none for any other name.
std::vector<PeerAddress> origin_peers(std::string_view origin) {
  const auto scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const bool https = origin.substr(0, scheme_end) == "https";
  std::string_view authority = origin.substr(scheme_end + 3);
  std::uint16_t port = https ? 443 : 80;
  std::string_view host = authority;
  const auto colon = authority.rfind(':');
  // The last colon starts a port only if no "]" follows it: "[::1]:8080" splits before 8080, while
  // the colons inside a bare "[::1]" are left alone.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    // The whole rest must be read as a number: "80x" stops at the "x" and gives no peers. An empty
    // port keeps the scheme's default.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), port).ptr != digits.data() + digits.size())
      return {};
    host = authority.substr(0, colon);
  }
  std::vector<PeerAddress> out;
  if (host == "localhost") {
    for (const char* loopback : {"127.0.0.1", "::1"}) out.push_back({*parse_ip_literal(loopback), port});
  } else if (const auto address = parse_ip_literal(host)) {
    out.push_back({*address, port});
  }
  return out;
}

struct SocketGate {
  const std::vector<PeerAddress>* allowed = nullptr;
};

// Called for every connection libcurl is about to make, with the address it resolved: a socket
// only for a public address or an allowed local peer, so no spelling of a host (decimal, hex,
// IPv4-mapped, a name that resolves inward) reaches the machine or its network.
curl_socket_t open_public_socket(void* user, curlsocktype, curl_sockaddr* address) {
  const auto* gate = static_cast<const SocketGate*>(user);
  const auto peer = peer_of(&address->addr, address->addrlen);
  if (!peer) return CURL_SOCKET_BAD;
  // A public address passes on its own, while a local one must equal a whole entry of the list.
  // With an empty list only public addresses get a socket.
  bool allowed = is_public_address(peer->address);
  for (const auto& local : *gate->allowed) allowed = allowed || local == *peer;
  if (!allowed) return CURL_SOCKET_BAD;
  // Close-on-exec keeps the descriptor out of programs this process may start.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

DiscoverySources builtin_discovery_sources() { return sources_with_hosts(kHackerNewsHost, true); }

// Trailing slashes go first because every path begins with one. Left in place, "localhost:8080/"
// would give "//feed/", and origin_peers would refuse "8080/" as a port and allow no peer.
DiscoverySources discovery_sources_at_origin(std::string_view origin) {
  while (origin.ends_with('/')) origin.remove_suffix(1);
  auto sources = sources_with_hosts(origin, false);
  sources.allowed_local_peers = origin_peers(origin);
  return sources;
}

std::optional<DiscoveryHttpClient> DiscoveryHttpClient::build(const DiscoverySources& sources) {
  // Runs once per process, on the first build; the result is kept, so after a failure later builds
  // return none without trying again.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return std::nullopt;
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return std::nullopt;
  return DiscoveryHttpClient(handle, sources);
}

// Takes ownership of `handle`, which the destructor releases.
DiscoveryHttpClient::DiscoveryHttpClient(void* handle, const DiscoverySources& sources)
    : handle_(handle),
      user_agent_(sources.user_agent),
      connect_limit_(sources.connect_limit),
      request_limit_(sources.request_limit),
      body_cap_(sources.body_cap),
      allowed_local_peers_(sources.allowed_local_peers) {}

// The source is left with a null handle, so the handle is cleaned up once, by its new owner.
DiscoveryHttpClient::DiscoveryHttpClient(DiscoveryHttpClient&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      user_agent_(std::move(other.user_agent_)),
      connect_limit_(other.connect_limit_),
      request_limit_(other.request_limit_),
      body_cap_(other.body_cap_),
      allowed_local_peers_(std::move(other.allowed_local_peers_)) {}

DiscoveryHttpClient& DiscoveryHttpClient::operator=(DiscoveryHttpClient&& other) noexcept {
  // Without this test a self-assignment would clean up the very handle it is about to keep.
  if (this != &other) {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
    user_agent_ = std::move(other.user_agent_);
    connect_limit_ = other.connect_limit_;
    request_limit_ = other.request_limit_;
    body_cap_ = other.body_cap_;
    allowed_local_peers_ = std::move(other.allowed_local_peers_);
  }
  return *this;
}

DiscoveryHttpClient::~DiscoveryHttpClient() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

bool may_follow_redirect(std::string_view from, std::string_view to) {
  const auto scheme_is = [](std::string_view url, std::string_view scheme) {
    // The loop below indexes `url` unchecked, so the scheme and "://" must fit first: "http" needs
    // at least 7 characters.
    if (url.size() < scheme.size() + 3) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return url.substr(scheme.size(), 3) == "://";
  };
  if (scheme_is(to, "https")) return true;
  return scheme_is(to, "http") && !scheme_is(from, "https");
}

std::optional<std::string> DiscoveryHttpClient::get(const std::string& url) {
  auto answer = fetch(url);
  if (!answer) return std::nullopt;
  return std::move(answer->body);
}

std::optional<DiscoveryHttpClient::Answer> DiscoveryHttpClient::fetch(const std::string& url) {
  auto* curl = static_cast<CURL*>(handle_);
  // Redirects are followed here, one hop at a time, so that no hop leaves https for http; the
  // whole-request limit covers every hop together.
  const auto deadline = std::chrono::steady_clock::now() + request_limit_;
  std::string current = url;
  for (int hop = 0;; ++hop) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Zero must not reach CURLOPT_TIMEOUT_MS, where it means no limit. With a 15000 ms limit and
    // 4000 ms spent on the first hop, the second hop gets 11000 ms.
    if (left.count() <= 0) return std::nullopt;
    // Also drops the pointers to the previous hop's `body` and `gate`, which no longer exist.
    curl_easy_reset(curl);
    Body body;
    body.curl = curl;
    body.cap = body_cap_;
    SocketGate gate{&allowed_local_peers_};
    // The chain stops at the first option libcurl refuses, and nothing is sent then: a request
    // never goes out without its socket check, TLS checks or limits.
    bool ok = curl_easy_setopt(curl, CURLOPT_URL, current.c_str()) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              // A connection is never reused: libcurl would resend a request whose reused
              // connection closed without an answer, and a source is asked exactly once.
              curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
              // The address is checked where the connection is made; a proxy would make that
              // check about the proxy instead of the source.
              curl_easy_setopt(curl, CURLOPT_PROXY, "") == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &open_public_socket) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &gate) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit_.count())) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str()) == CURLE_OK &&
              // Asked for, and decoded whenever a server sends it (some send it unasked); the
              // cap counts the decoded bytes.
              curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate") == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body) == CURLE_OK;
    if (!ok) return std::nullopt;
    // The cap and the time limit apply to redirect and error answers as well, since their bodies
    // also pass through collect.
    if (curl_easy_perform(curl) != CURLE_OK || body.over) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Other 3xx codes, such as 304, are not followed and fail the status test below.
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    char* location = nullptr;
    // libcurl gives the target as an absolute URL even when the Location header is relative, so
    // may_follow_redirect has a scheme to look at.
    if (redirect && curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
      if (hop == kMaxRedirects || !may_follow_redirect(current, location)) return std::nullopt;
      // A copy is needed: `location` belongs to the handle and is not valid past the next reset.
      current = location;
      continue;
    }
    // A redirect status without a Location header ends here too.
    if (status < 200 || status > 299) return std::nullopt;
    char* content_type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
    // The content type is copied into the answer, because libcurl owns the string and may free it
    // on the next request.
    return Answer{std::move(body.text), content_type != nullptr ? content_type : ""};
  }
}

}  // namespace tw::services::discovery
