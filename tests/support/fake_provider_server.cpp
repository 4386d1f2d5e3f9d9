/*
 * Serves scripted HTTP replies over loopback from coroutines that share one io_context, run by a
 * single background thread. Test threads fill the routes and read the recorded requests while that
 * thread serves, so both are guarded by one mutex. The accept loop starts a coroutine per
 * connection, which parses a request, picks its reply, records the request and only then answers,
 * looping until the reply's mode, a shortfall or an error ends the connection. Body builders at
 * the end produce the JSON that scripted replies usually carry.
 */
#include "support/fake_provider_server.hpp"

#include <algorithm>
#include <deque>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

namespace tw::testing {

using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;

FakeReply FakeReply::json(std::string body, std::uint16_t status) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}
FakeReply FakeReply::feed(std::string body, std::string content_type) {
  FakeReply r = json(std::move(body));
  r.content_type = std::move(content_type);
  return r;
}

// The number is spliced between two literals: 404 gives {"error":"status 404"}.
FakeReply FakeReply::status_only(std::uint16_t status) {
  return json(R"({"error":"status )" + std::to_string(status) + "\"}", status);
}
FakeReply FakeReply::close_without_answer() {
  FakeReply r;
  r.mode = Mode::close_without_answer;
  return r;
}
FakeReply FakeReply::silent() {
  FakeReply r;
  r.mode = Mode::silent;
  return r;
}
FakeReply FakeReply::trickled(std::string body, std::size_t piece, std::chrono::milliseconds every) {
  FakeReply r = json(std::move(body));
  r.trickle_piece = piece;
  r.trickle_every = every;
  return r;
}
// The shortfall is fixed at 100 bytes: a 20-byte body is announced as 120, and serve() closes the
// connection once the 20 are sent.
FakeReply FakeReply::cut_off(std::string body) {
  FakeReply r = json(std::move(body));
  r.missing_bytes = 100;
  return r;
}
// The body stays empty; answer() produces the spaces chunk by chunk from the count alone.
FakeReply FakeReply::huge(std::size_t bytes) {
  FakeReply r;
  r.filler_bytes = bytes;
  return r;
}
// Changes a copy, so it can be chained onto any of the builders and the reply it is called on
// keeps its own delay.
FakeReply FakeReply::after(std::chrono::milliseconds d) const {
  FakeReply r = *this;
  r.delay = d;
  return r;
}

// Without a query, find gives npos and substr returns the whole target.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

// Only the wanted name is lowered here, because serve() stores the names in lower case already.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const auto want = lower(name);
  for (const auto& [k, v] : headers)
    if (k == want) return v;
  return std::nullopt;
}

// State shared by the server's thread and the tests. The mutex covers routes and recorded;
// accepted is atomic, so it is read without the lock. The thread member must be joined before this
// object is destroyed, since the coroutines use its fields.
struct FakeProviderServer::Impl {
  struct Route {
    std::deque<FakeReply> queued;
    std::optional<FakeReply> always;
  };

  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  mutable std::mutex mu;
  std::map<std::pair<std::string, std::string>, Route> routes;
  std::vector<RecordedRequest> recorded;
  std::atomic<std::size_t> accepted{0};

  // A queued reply is moved out and gone after one use, while the standing reply is copied so it
  // can serve again. With two queued and one standing, the third and later requests get the
  // standing one.
  FakeReply next_reply(const std::string& method, const std::string& path) {
    std::lock_guard lock(mu);
    auto it = routes.find({method, path});
    if (it != routes.end()) {
      if (!it->second.queued.empty()) {
        FakeReply r = std::move(it->second.queued.front());
        it->second.queued.pop_front();
        return r;
      }
      if (it->second.always) return *it->second.always;
    }
    return FakeReply::json(R"({"error":"not scripted"})", 404);
  }

  static std::string reason(std::uint16_t status) { return status == 200 ? "OK" : "Status"; }

  // A zero delay returns at once without arming a timer, so callers can await this
  // unconditionally.
  awaitable<void> pause(std::chrono::milliseconds d) {
    if (d.count() <= 0) co_return;
    asio::steady_timer t(io, d);
    co_await t.async_wait(use_awaitable);
  }

  awaitable<void> answer(tcp::socket& socket, const FakeReply& r) {
    co_await pause(r.delay);
    // Filler takes the place of the body in the length, and the missing bytes are added to the
    // announced length only, never sent.
    const std::size_t length = (r.filler_bytes > 0 ? r.filler_bytes : r.body.size()) + r.missing_bytes;
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    // A reply that names its own type (a stream, a web page) is sent with that one only.
    const bool typed = std::any_of(r.headers.begin(), r.headers.end(),
                                   [](const std::string& h) { return lower(h.substr(0, 13)) == "content-type:"; });
    if (!typed) head += "Content-Type: " + r.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    for (const auto& h : r.headers) head += h + "\r\n";
    head += "\r\n";
    co_await asio::async_write(socket, asio::buffer(head), use_awaitable);
    // One 64 KiB chunk is reused for the whole body, with the last write cut to what remains:
    // 100000 bytes go out as 65536 and then 34464.
    if (r.filler_bytes > 0) {
      const std::string chunk(64 * 1024, ' ');
      for (std::size_t sent = 0; sent < r.filler_bytes;) {
        const std::size_t n = std::min(chunk.size(), r.filler_bytes - sent);
        co_await asio::async_write(socket, asio::buffer(chunk.data(), n), use_awaitable);
        sent += n;
      }
    } else if (r.trickle_piece > 0) {
      // The last piece may be shorter: 10 bytes in pieces of 4 go out as 4, 4 and 2. The wait
      // follows every piece, the last one included.
      for (std::size_t sent = 0; sent < r.body.size(); sent += r.trickle_piece) {
        co_await asio::async_write(socket, asio::buffer(r.body.data() + sent, std::min(r.trickle_piece, r.body.size() - sent)),
                                   use_awaitable);
        co_await pause(r.trickle_every);
      }
    } else {
      co_await asio::async_write(socket, asio::buffer(r.body), use_awaitable);
    }
  }

  // Handles one connection from its first byte to its close. The socket is owned by this
  // coroutine, so each co_return closes it. Bytes read beyond the current request stay in buf,
  // which therefore lives across the loop's turns.
  awaitable<void> serve(tcp::socket socket, std::size_t index) {
    try {
      asio::streambuf buf;
      // A client that opens with a TLS handshake (https to this plain server) gets what a plain
      // HTTP server (Ollama's among them) answers a request line it cannot read, and the close.
      co_await asio::async_read(socket, buf, asio::transfer_at_least(1), use_awaitable);
      // 0x16 is the record type that opens a TLS handshake, and no HTTP method starts with it. The
      // byte is only looked at, not consumed, so a plain request is still whole for the parsing
      // below.
      if (*asio::buffers_begin(buf.data()) == '\x16') {
        const std::string refusal =
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request";
        co_await asio::async_write(socket, asio::buffer(refusal), use_awaitable);
        co_return;
      }
      for (;;) {
        // The read may take in more than the head. The returned length ends just after the blank
        // line, so consuming that much leaves the start of the body in buf.
        const std::size_t head_len = co_await asio::async_read_until(socket, buf, "\r\n\r\n", use_awaitable);
        std::string head(asio::buffers_begin(buf.data()), asio::buffers_begin(buf.data()) + static_cast<std::ptrdiff_t>(head_len));
        buf.consume(head_len);
        RecordedRequest req;
        req.connection = index;
        std::size_t line_end = head.find("\r\n");
        const std::string request_line = head.substr(0, line_end);
        const auto sp1 = request_line.find(' ');
        // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, which makes the target the 4
        // characters from position 4.
        const auto sp2 = request_line.find(' ', sp1 + 1);
        req.method = request_line.substr(0, sp1);
        req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t content_length = 0;
        // Starts after the request line and stops at the empty line, where the next line break is
        // found at pos itself.
        for (std::size_t pos = line_end + 2; pos < head.size();) {
          const auto end = head.find("\r\n", pos);
          if (end == std::string::npos || end == pos) break;
          const std::string line = head.substr(pos, end - pos);
          const auto colon = line.find(':');
          std::string name = lower(line.substr(0, colon));
          std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          if (name == "content-length") content_length = std::stoul(value);
          req.headers.emplace_back(std::move(name), std::move(value));
          pos = end + 2;
        }
        // Part or all of the body may have arrived with the head, so only the rest is awaited;
        // asking for the full length again would wait for bytes the client never sends.
        if (buf.size() < content_length)
          co_await asio::async_read(socket, buf, asio::transfer_exactly(content_length - buf.size()), use_awaitable);
        req.body.assign(asio::buffers_begin(buf.data()),
                        asio::buffers_begin(buf.data()) + static_cast<std::ptrdiff_t>(content_length));
        buf.consume(content_length);
        // The reply is chosen while req is still intact, because recording moves it away.
        // Recording comes before the answer, so a test whose client has its reply already finds
        // the request in requests().
        const FakeReply reply = next_reply(req.method, req.path());
        {
          std::lock_guard lock(mu);
          recorded.push_back(std::move(req));
        }
        if (reply.mode == FakeReply::Mode::close_without_answer) co_return;
        if (reply.mode == FakeReply::Mode::silent) {
          // Waiting keeps the socket open, so the client sees no close; stopping the io_context
          // ends the wait sooner.
          co_await pause(std::chrono::hours(1));
          co_return;
        }
        co_await answer(socket, reply);
        // The client is still waiting for the promised bytes, so the connection has to end here.
        // Complete answers go round the loop for the next request instead.
        if (reply.missing_bytes > 0) co_return;
      }
    } catch (const std::exception&) {
      // The client went away, or the server is stopping.
    }
  }

  awaitable<void> accept_loop() {
    for (;;) {
      tcp::socket socket(io);
      try {
        co_await acceptor.async_accept(socket, use_awaitable);
      } catch (const std::exception&) {
        co_return;
      }
      // The count before the increment is the connection's index: the first connection gets 0 and
      // leaves the counter at 1.
      const std::size_t index = accepted++;
      asio::co_spawn(io, serve(std::move(socket), index), asio::detached);
    }
  }
};

FakeProviderServer::FakeProviderServer(std::uint16_t port) : FakeProviderServer("127.0.0.1", port) {}

// The socket listens before the constructor returns, so a client may connect at once. Port 0 lets
// the system choose, and the real number is read back after binding. The accept loop is spawned
// before the thread starts, because run() returns immediately when the io_context has no work.
FakeProviderServer::FakeProviderServer(std::string address, std::uint16_t port)
    : impl_(std::make_unique<Impl>()), address_(std::move(address)) {
  const tcp::endpoint at(asio::ip::make_address(address_), port);
  impl_->acceptor.open(at.protocol());
  impl_->acceptor.bind(at);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

// Stopping makes run() return even with connections open or replies pending. The join must come
// before impl_ is released, as the thread works on it until then.
FakeProviderServer::~FakeProviderServer() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeProviderServer::base_url() const { return "http://" + address_ + ":" + std::to_string(port_); }
std::string FakeProviderServer::openai_root() const { return base_url() + "/v1"; }
std::string FakeProviderServer::gemini_root() const { return base_url() + "/v1beta/openai"; }

void FakeProviderServer::script(std::string method, std::string path, FakeReply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[{std::move(method), std::move(path)}].queued.push_back(std::move(reply));
}

// Replaces an earlier standing reply of the route and leaves its queue untouched, so queued
// replies still go first.
void FakeProviderServer::always(std::string method, std::string path, FakeReply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[{std::move(method), std::move(path)}].always = std::move(reply);
}

// Returns a copy made under the lock, so the caller can walk it while the server keeps recording.
std::vector<RecordedRequest> FakeProviderServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded;
}

// Works on the copy from requests(), so moving entries out of it leaves the server's record
// unchanged.
std::vector<RecordedRequest> FakeProviderServer::requests_to(std::string_view method, std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests())
    if (r.method == method && r.path() == path) out.push_back(std::move(r));
  return out;
}

std::size_t FakeProviderServer::connections_accepted() const { return impl_->accepted.load(); }

// The number is read while the acceptor holds the port; its destructor then closes the socket.
std::uint16_t unused_loopback_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// Starting from an explicit array makes an empty list of names come out as [] instead of null.
std::string ollama_tags_body(const std::vector<std::string>& names) {
  nlohmann::json models = nlohmann::json::array();
  for (const auto& n : names)
    models.push_back({{"name", n}, {"model", n}, {"details", {{"parameter_size", "8B"}, {"quantization_level", "Q4_K_M"}}}});
  return nlohmann::json{{"models", models}}.dump();
}

std::string ollama_chat_body(std::string_view content) {
  return nlohmann::json{{"model", "m"}, {"message", {{"role", "assistant"}, {"content", content}}}, {"done", true}}.dump();
}

std::string openai_models_body(const std::vector<std::string>& ids) {
  nlohmann::json data = nlohmann::json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}});
  return nlohmann::json{{"object", "list"}, {"data", data}}.dump();
}

// The explicit array call keeps the single choice inside a list, since nlohmann::json may read
// nested braces as an object.
std::string openai_chat_body(std::string_view content) {
  return nlohmann::json{{"id", "chatcmpl-1"},
                        {"choices", nlohmann::json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}})}}
      .dump();
}

}  // namespace tw::testing
