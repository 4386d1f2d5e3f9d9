#pragma once
// Include Asio only through this unit: its allocator choice depends on the standard headers
// seen before it, and two units that disagree break the sanitizer build.
//
// A fake AI provider for tests: an HTTP/1.1 server on 127.0.0.1 at a free port, on its own
// thread, that answers each request from a per-test script and records every request it got.
//
//   FakeProviderServer fake;
//   fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body({"qwen3:8b"})));
//   fake.script("POST", "/api/chat", FakeReply::status_only(404));        // first chat
//   fake.script("POST", "/api/chat", FakeReply::json(ollama_chat_body("{}")));  // second chat
//   ... point the settings at fake.base_url() (or a cloud root at fake.openai_root()) ...
//   EXPECT_EQ(fake.requests().size(), 3u);
//
// Routes are matched on method and path (the target without its query). For a route, the
// replies queued with `script` are used once each in order; after that the route's `always`
// reply, if any; otherwise a 404 with {"error":"not scripted"}. Connections stay open between
// requests (keep-alive), so a client that reuses a connection shows up in `connection`.
// It speaks the wire forms the clients use: GET /api/tags and POST /api/chat (Ollama), and
// GET {root}/models and POST {root}/chat/completions under both cloud root paths.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tw::testing {

struct FakeReply {
  enum class Mode : std::uint8_t {
    answer,                // status line, head, body
    close_without_answer,  // read the request, then close the connection
    silent,                // read the request, then never answer (until the server stops)
  };
  Mode mode = Mode::answer;
  std::uint16_t status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::string> headers;       // extra head lines, "Name: value"
  std::chrono::milliseconds delay{0};     // wait before the head is sent
  std::size_t trickle_piece = 0;          // > 0: send the body in pieces of this many bytes,
  std::chrono::milliseconds trickle_every{0};  //  one piece per interval
  std::size_t filler_bytes = 0;           // > 0: the body is this many spaces, sent as produced
  std::size_t missing_bytes = 0;          // > 0: Content-Length promises this many more, then close

  // 200 (or `status`) with a JSON content type and this body, malformed or not.
  static FakeReply json(std::string body, std::uint16_t status = 200);
  // 200 with this body, sent as it stands, and this content type (a feed's bytes in any encoding).
  static FakeReply feed(std::string body, std::string content_type);
  // The status with a small JSON body.
  static FakeReply status_only(std::uint16_t status);
  static FakeReply close_without_answer();
  static FakeReply silent();
  static FakeReply trickled(std::string body, std::size_t piece, std::chrono::milliseconds every);
  // The head promises more than `body`; the connection closes after it.
  static FakeReply cut_off(std::string body);
  // A body of `bytes` spaces with its Content-Length, without holding it in memory.
  static FakeReply huge(std::size_t bytes);
  // The same reply, sent after waiting `d`.
  FakeReply after(std::chrono::milliseconds d) const;
};

struct RecordedRequest {
  std::size_t connection = 0;  // 0-based index of the accepted connection it came on
  std::string method;
  std::string target;          // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::string body;

  std::string path() const;  // the target without its query
  // The first header of that (case-insensitive) name.
  std::optional<std::string> header(std::string_view name) const;
};

class FakeProviderServer {
 public:
  // Listening when constructed: on a free port, or on `port` when one is given.
  explicit FakeProviderServer(std::uint16_t port = 0);
  // The same on another loopback address ("127.0.0.2"); base_url() then names that address.
  FakeProviderServer(std::string address, std::uint16_t port);
  ~FakeProviderServer();  // closes every connection and stops
  FakeProviderServer(const FakeProviderServer&) = delete;
  FakeProviderServer& operator=(const FakeProviderServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;      // "http://127.0.0.1:PORT": an Ollama base URL
  std::string openai_root() const;   // base_url() + "/v1"
  std::string gemini_root() const;   // base_url() + "/v1beta/openai"

  // Queues a reply for one request of that route.
  void script(std::string method, std::string path, FakeReply reply);
  // The route's reply once its queue is used up.
  void always(std::string method, std::string path, FakeReply reply);

  std::vector<RecordedRequest> requests() const;
  // Requests of one route, in arrival order.
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
  std::size_t connections_accepted() const;

  struct Impl;  // the Asio side, in the source

 private:
  std::unique_ptr<Impl> impl_;
  std::string address_ = "127.0.0.1";
  std::uint16_t port_ = 0;
};

// A loopback port with nothing listening on it (bound once, then released).
std::uint16_t unused_loopback_port();

// Bodies of the wire forms.
// {"models":[{"name":n,"model":n,"details":{"parameter_size":"8B","quantization_level":"Q4_K_M"}},...]}
std::string ollama_tags_body(const std::vector<std::string>& names);
// {"model":"m","message":{"role":"assistant","content":content},"done":true}
std::string ollama_chat_body(std::string_view content);
// {"object":"list","data":[{"id":id,"object":"model"},...]}
std::string openai_models_body(const std::vector<std::string>& ids);
// {"id":"chatcmpl-1","choices":[{"index":0,"message":{"role":"assistant","content":content}}]}
std::string openai_chat_body(std::string_view content);

}  // namespace tw::testing
