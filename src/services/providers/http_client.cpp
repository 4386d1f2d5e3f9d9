#include "services/providers/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/ascii_case.hpp"
#include "json/pull_reader.hpp"

namespace tw::services::providers {
namespace {

bool curl_ready() {
  // Once per process, before the first handle; thread-safe as a local static.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct Exchange {
  CURL* curl = nullptr;
  std::uint16_t status = 0;
  bool head_done = false;
  bool error_answer = false;  // an unsuccessful status: only the start of its body is read
  std::chrono::steady_clock::time_point head_at;
  bool over_cap = false;
  std::string body;
  const CancelCheck* cancelled = nullptr;
  std::optional<std::string> retry_after;  // of the head that counts (the last one)
  std::string content_type;                // of the head that counts
};

// The value of a head line "Name: value" when its name is `name` (any letter case).
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return std::nullopt;
  }
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  return value;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    x->retry_after.reset();  // a new head begins
    x->content_type.clear();
  } else if (auto v = header_value(line, "retry-after")) {
    x->retry_after = std::string(*v);
  } else if (auto t = header_value(line, "content-type")) {
    x->content_type = std::string(*t);
  }
  // The empty line ends a head; a 1xx head is followed by the real one.
  if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) {
    long code = 0;
    curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200 || code < 100) {
      x->status = static_cast<std::uint16_t>(code < 0 || code > 65535 ? 0 : code);
      x->head_done = true;
      if (!is_success_status(x->status)) {
        x->error_answer = true;
        x->head_at = std::chrono::steady_clock::now();
      }
    }
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (x->error_answer) {
    const std::size_t room = kErrorBodyCapBytes - std::min(kErrorBodyCapBytes, x->body.size());
    x->body.append(data, std::min(room, n));
    return n <= room ? n : 0;
  }
  if (x->body.size() + n > kAnswerCapBytes) {
    x->over_cap = true;
    return 0;
  }
  x->body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  if (x->error_answer && std::chrono::steady_clock::now() - x->head_at > kErrorBodyWait) return 1;
  return (x->cancelled && *x->cancelled && (*x->cancelled)()) ? 1 : 0;
}

TransportFailure classify(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return TransportFailure::timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR: return TransportFailure::certificate;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return TransportFailure::connect;
    case CURLE_SSL_CONNECT_ERROR: return TransportFailure::handshake;
    default: return TransportFailure::other;
  }
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    auto* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

// Runs the transfer, looking at the stop check at least every 50 ms, so a stopping runtime
// abandons a pending exchange at once instead of when a limit runs out.
CURLcode perform(CURL* curl, const CancelCheck& cancelled) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_OUT_OF_MEMORY;
  }
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    if (running == 0) {
      int left = 0;
      result = CURLE_GOT_NOTHING;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) result = msg->data.result;
      break;
    }
    if (cancelled && cancelled()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, 50, nullptr) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
  }
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return result;
}

}  // namespace

std::optional<std::uint64_t> retry_after_seconds(std::string_view value, std::int64_t now) {
  const auto number = [&](std::size_t at, std::size_t n) -> std::optional<std::int64_t> {
    if (at + n > value.size()) return std::nullopt;
    std::int64_t out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (value[i] < '0' || value[i] > '9') return std::nullopt;
      out = out * 10 + (value[i] - '0');
    }
    return out;
  };
  if (!value.empty() && value.size() <= 10 && number(0, value.size())) return static_cast<std::uint64_t>(*number(0, value.size()));
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (value.size() != 29 || value[3] != ',' || value[4] != ' ' || value[7] != ' ' || value[11] != ' ' ||
      value[16] != ' ' || value[19] != ':' || value[22] != ':' || value.substr(25) != " GMT")
    return std::nullopt;
  const auto month_at = kMonths.find(value.substr(8, 3));
  const auto day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
             second = number(23, 2);
  if (month_at == std::string_view::npos || month_at % 3 != 0 || !day || !year || !hour || !minute || !second ||
      *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(*year)},
                                         std::chrono::month{static_cast<unsigned>(month_at / 3 + 1)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return std::nullopt;
  const std::int64_t at = std::chrono::sys_days{date}.time_since_epoch().count() * 86'400 + *hour * 3600 +
                          *minute * 60 + *second;
  return at <= now ? 0 : static_cast<std::uint64_t>(at - now);
}

bool nesting_within_budget(std::string_view body) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= json::detail::PullReader::max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

HttpClient::HttpClient(void* handle, HttpLimits limits, CancelCheck cancelled)
    : handle_(handle), limits_(limits), cancelled_(std::move(cancelled)) {}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), limits_(other.limits_), cancelled_(std::move(other.cancelled_)) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
    limits_ = other.limits_;
    cancelled_ = std::move(other.cancelled_);
  }
  return *this;
}

HttpClient::~HttpClient() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

std::optional<HttpClient> HttpClient::build(HttpLimits limits, CancelCheck cancelled) {
  if (!curl_ready()) return std::nullopt;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::nullopt;
  return HttpClient(curl, limits, std::move(cancelled));
}

std::expected<HttpResponse, TransportFailure> HttpClient::send(const HttpRequest& request) {
  auto* curl = static_cast<CURL*>(handle_);
  if (curl == nullptr) return std::unexpected(TransportFailure::other);
  curl_easy_reset(curl);
  if (cancelled_ && cancelled_()) return std::unexpected(TransportFailure::other);
  Exchange x;
  x.curl = curl;
  x.cancelled = &cancelled_;
  HeaderList headers;
  HeaderList pins;
  bool ok = true;
  for (const auto& h : request.headers) ok = ok && headers.add(h);
  if (request.post) {
    ok = ok && headers.add("Content-Type: application/json") && headers.add("Expect:");
  }
  if (request.pin) {
    const auto port = std::to_string(request.pin->port);
    ok = ok && pins.add("::" + request.pin->host + ":" + port);
  }
  if (!ok) return std::unexpected(TransportFailure::other);

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.whole.count()));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
  if (headers.list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  if (request.post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  if (request.pin) {
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, pins.list);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  }
  // A pinned name still resolves, but only to the loopback addresses.
  HeaderList resolve;
  if (request.pin && request.pin->host == "localhost") {
    if (!resolve.add("localhost:" + std::to_string(request.pin->port) + ":127.0.0.1,[::1]"))
      return std::unexpected(TransportFailure::other);
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve.list);
  }

  const CURLcode rc = perform(curl, cancelled_);
  // The handle keeps pointers to these lists; drop them before they go.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, nullptr);
  curl_easy_setopt(curl, CURLOPT_RESOLVE, nullptr);

  if (rc == CURLE_OPERATION_TIMEDOUT) return std::unexpected(TransportFailure::timeout);
  if (!x.head_done) {
    if (rc == CURLE_OK) return std::unexpected(TransportFailure::other);
    return std::unexpected(classify(rc));
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK && !x.error_answer) return std::unexpected(TransportFailure::other);
  HttpResponse response;
  response.status = x.status;
  if (x.retry_after) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    response.retry_after_seconds = retry_after_seconds(*x.retry_after, now.count());
  }
  response.body = std::move(x.body);
  response.body_complete = rc == CURLE_OK && !x.over_cap;
  response.over_cap = x.over_cap;
  response.content_type = std::move(x.content_type);
  return response;
}

namespace {

std::string byte_count(std::size_t n) {
  if (n < 10 * 1024) return std::to_string(n) + (n == 1 ? " byte" : " bytes");
  if (n < 10 * 1024 * 1024) return std::to_string(n / 1024) + " KiB";
  return std::to_string(n / (1024 * 1024)) + " MiB";
}

// Where a JSON text stops being JSON: its length when it ends too early, npos when it reads.
std::optional<std::size_t> json_error_at(std::string_view body) {
  try {
    (void)nlohmann::json::parse(body);
    return std::nullopt;
  } catch (const nlohmann::json::parse_error& e) {
    return e.byte;
  }
}

}  // namespace

std::string unreadable_answer_cause(const HttpResponse& response, bool local) {
  const std::string type = ascii_lower(response.content_type);
  const std::string_view body = response.body;
  const auto first = body.find_first_not_of(" \t\r\n");
  const std::string_view start = first == std::string_view::npos ? std::string_view() : body.substr(first);
  const std::string check = local ? " Check that the base URL points at Ollama itself, not at a proxy or another server."
                                  : " A proxy, a network sign-in or a security filter between this computer and the "
                                    "provider may be answering in its place; check the network, then try again.";
  if (type.starts_with("text/event-stream") || start.starts_with("data:") || start.starts_with("event:"))
    return "It sent a stream of events (text/event-stream) where Tellwick asked for one whole answer." + check;
  if (type.starts_with("application/x-ndjson") || type.starts_with("application/jsonl"))
    return "It sent a stream of answers, one per line (" + type.substr(0, type.find(';')) +
           "), where Tellwick asked for one whole answer." + check;
  if (type.starts_with("text/html") || type.starts_with("application/xhtml") || start.starts_with("<"))
    return "It sent a web page (HTML) instead of JSON, such as a sign-in page." + check;
  if (response.over_cap)
    return "Its answer ran past " + byte_count(kAnswerCapBytes) + ", more than any answer Tellwick asks for." + check;
  if (!response.body_complete)
    return "Its answer broke off after " + byte_count(body.size()) +
           ", before its end: the connection was cut. Try again.";
  if (start.empty()) return "Its answer was empty." + check;
  if (!nesting_within_budget(body)) return "Its answer nests its values deeper than any answer Tellwick reads." + check;
  if (const auto at = json_error_at(body)) {
    if (*at >= body.size())
      return "Its answer stops after " + byte_count(body.size()) + ", before its JSON is complete: it was cut off on the way. Try again.";
    return "Its answer is not JSON." + check;
  }
  return "Its answer is JSON, but not in the form of the reply Tellwick asked for." + check;
}

}  // namespace tw::services::providers
