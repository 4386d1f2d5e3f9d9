// Loopback test bridge for the browser flows: serves the embedded front end and answers the
// page's POST /ipc through the window's body reader, permission check and dispatcher, so a
// browser reaches exactly the commands the window reaches. Never part of the window program.
//
//   tw_test_bridge            prints "listening http://127.0.0.1:PORT token TOKEN" once it accepts
//
// Every request must carry the header X-Tellwick-Bridge-Token: TOKEN (random per run), so another
// local process that finds the port runs nothing; a request has exactly one Host, a head of at
// most 64 KiB and a Content-Length of digits only, or it gets 400.
//   tw_test_bridge --discovery-origin http://127.0.0.1:PORT
//                             the five discovery request addresses move to that loopback origin
//
// Routes for the flow (only with the header X-Tellwick-Test and without an Origin):
//   POST /__test/dialog  {"answer": <json>}          queue the next native dialog's answer
//   POST /__test/hold    {"command": name}           hold that command's next answer
//   POST /__test/release {"command": name}           send the held answer
//   POST /__test/fail    {"command": name, "payload": <json>}  reject its next call
//   GET  /__test/log     every call: command, args (API keys blanked), ok, answer
//   GET  /__test/dialogs the options of each dialog opened; GET /__test/closes the close count
//   POST /__test/sources {"vaultPath": path, "count": n}  writes n sample sources (the vault
//        builder's) straight into that vault, imported at scattered minutes so the newest-first
//        answer order is neither their number nor their name order
//   POST /__test/stories {"vaultPath": path, "count": n}  writes n sample stories (every status
//        in turn, each with its role) straight into that vault
#include <asio.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/ipc.hpp"
#include "platform/task_runtime.hpp"
#include "services/providers/base_url.hpp"
#include "shell/app_context.hpp"
#include "shell/dialog_options.hpp"
#include "shell/ipc_message.hpp"
#include "shell/kept_text.hpp"
#include "json/record.hpp"
#include "support/vault_builder.hpp"

namespace {

using asio::ip::tcp;
using nlohmann::json;

constexpr std::string_view window_label = "main";
constexpr std::size_t max_body = 64 * 1024 * 1024;
constexpr std::size_t max_head = 64 * 1024;

// 32 hex digits from the kernel's random source.
std::string random_token() {
    unsigned char bytes[16] = {};
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (!random) {
        std::fprintf(stderr, "tw_test_bridge: /dev/urandom is unreadable\n");
        std::exit(2);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Compares without stopping at the first difference.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A Content-Length value: digits only, at most the body cap.
std::optional<std::size_t> content_length(std::string_view text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::size_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Secrets never reach the log: any string under a key naming an API key is blanked.
json blank_keys(json value) {
    if (value.is_object()) {
        for (auto& [key, item] : value.items()) {
            if (lower(key).find("apikey") != std::string::npos && item.is_string()) {
                item = "[blanked]";
            } else {
                item = blank_keys(std::move(item));
            }
        }
    } else if (value.is_array()) {
        for (auto& item : value) item = blank_keys(std::move(item));
    }
    return value;
}

// "2026-01-01T00:00:00Z" plus the given minutes.
std::string minutes_after_new_year(long minutes) {
    std::time_t at = 1767225600 + minutes * 60;
    std::tm parts{};
    gmtime_r(&at, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Sample source i is imported (i * 7919) mod 100000 minutes into the year: distinct times for
// up to 100000 sources (7919 is prime), in an order unlike i's.
bool seed_sources(const std::string& vault, std::size_t count) {
    if (vault.empty() || count > 100000) return false;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            auto source = tw::testing::VaultBuilder::sample_source(i);
            source.imported_at = minutes_after_new_year(static_cast<long>((i * 7919) % 100000));
            source.updated_at = source.imported_at;
            tw::testing::VaultBuilder::write_file_at(
                std::filesystem::path(vault) / "sources/metadata" / (source.source_id + ".json"),
                tw::json::write_pretty(source));
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Sample story i takes the i-th status in turn, and its role is written beside it.
bool seed_stories(const std::string& vault, std::size_t count) {
    using tw::records::StoryStatus;
    static constexpr StoryStatus statuses[] = {StoryStatus::draft,     StoryStatus::interviewing,
                                               StoryStatus::ready_for_review, StoryStatus::validated,
                                               StoryStatus::finalized, StoryStatus::archived};
    if (vault.empty() || count > 10000) return false;
    try {
        const std::filesystem::path root(vault);
        for (std::size_t i = 0; i < count; ++i) {
            auto story = tw::testing::VaultBuilder::sample_story(i, 2);
            story.status = statuses[i % std::size(statuses)];
            story.title = "Story " + std::to_string(i) + " about the reporting rollout";
            tw::testing::VaultBuilder::write_file_at(root / "stories" / (story.story_id + ".json"),
                                                     tw::json::write_pretty(story));
            if (i < 20) {
                auto role = tw::testing::VaultBuilder::sample_role(i);
                tw::testing::VaultBuilder::write_file_at(root / "roles" / (role.role_id + ".json"),
                                                         tw::json::write_pretty(role));
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

struct HttpRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;

    const std::string* header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? nullptr : &it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::string media_type = "text/plain";
    std::string body;
};

// Shared state of the flow's bridge; touched only on the one I/O thread.
struct BridgeState {
    tw::shell::AppContext context;
    std::uint16_t port = 0;
    std::string token = random_token();
    std::deque<json> dialog_answers;
    json dialogs = json::array();
    int closes = 0;
    // The window's keeping of unsaved text, so a flow can reload the page and find its text.
    tw::shell::KeptText kept;
    json log = json::array();
    std::map<std::string, int> holds;                            // command -> holds to apply
    std::map<std::string, std::deque<std::function<void()>>> held;  // command -> waiting sends
    std::map<std::string, std::deque<json>> failures;            // command -> rejections to give
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, BridgeState& state, tw::ipc::Runtime& runtime, asio::io_context& io)
        : socket_(std::move(socket)), state_(state), runtime_(runtime), io_(io) {}

    void start() { read_head(); }

private:
    void read_head() {
        auto self = shared_from_this();
        // The buffer's cap ends a head that grows past it (asio answers not_found).
        asio::async_read_until(socket_, buffer_, "\r\n\r\n", [self](std::error_code ec, std::size_t n) {
            if (ec == asio::error::not_found) return self->refuse("Request head too large");
            if (ec) return;
            self->parse_head(n);
        });
    }

    void refuse(const char* why) { send({400, "Bad Request", "text/plain", why}); }

    void parse_head(std::size_t n) {
        std::string head(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + n);
        buffer_.consume(n);
        std::size_t line_end = head.find("\r\n");
        std::string line = head.substr(0, line_end);
        auto sp1 = line.find(' ');
        auto sp2 = line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) return refuse("Bad Request");
        request_.method = line.substr(0, sp1);
        request_.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t pos = line_end + 2;
        std::map<std::string, int> seen;
        while (pos < head.size()) {
            auto end = head.find("\r\n", pos);
            if (end == std::string::npos || end == pos) break;
            std::string field = head.substr(pos, end - pos);
            auto colon = field.find(':');
            if (colon == std::string::npos || colon == 0) return refuse("Malformed header field");
            std::string value = field.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t") + 1);
            const std::string key = lower(field.substr(0, colon));
            ++seen[key];
            request_.headers[key] = value;
            pos = end + 2;
        }
        if (seen["host"] != 1) return refuse("Exactly one Host header is required");
        if (seen["content-length"] > 1) return refuse("More than one Content-Length header");
        if (seen.contains("transfer-encoding")) return refuse("Transfer-Encoding is not supported");
        std::size_t length = 0;
        if (const auto* cl = request_.header("content-length")) {
            auto parsed = content_length(*cl);
            if (!parsed) return refuse("Malformed Content-Length");
            length = *parsed;
        }
        if (length > max_body) return send({413, "Payload Too Large", "text/plain", "Payload Too Large"});
        // What followed the head in the buffer is the body's start; the rest is read straight in.
        const std::size_t have = std::min(length, buffer_.size());
        request_.body.assign(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + have);
        buffer_.consume(have);
        if (have == length) return route();
        request_.body.resize(length);
        auto self = shared_from_this();
        asio::async_read(socket_, asio::buffer(request_.body.data() + have, length - have),
                         [self](std::error_code ec, std::size_t) {
                             if (ec) return;
                             self->route();
                         });
    }

    std::string own_host() const { return "127.0.0.1:" + std::to_string(state_.port); }

    void route() {
        const auto* token = request_.header("x-tellwick-bridge-token");
        if (token == nullptr || !same_secret(*token, state_.token)) {
            return send({403, "Forbidden", "text/plain", "Forbidden"});
        }
        const auto* host = request_.header("host");
        const auto* origin = request_.header("origin");
        if (host == nullptr || *host != own_host() ||
            (origin != nullptr && *origin != "http://" + own_host())) {
            return send({403, "Forbidden", "text/plain", "Forbidden"});
        }
        std::string path = request_.target.substr(0, request_.target.find_first_of("?#"));
        if (path.starts_with("/__test/")) {
            if (origin != nullptr || request_.header("x-tellwick-test") == nullptr) {
                return send({403, "Forbidden", "text/plain", "Forbidden"});
            }
            return test_route(path);
        }
        if (path == "/ipc" || path == "/ipc/unordered" || path == tw::shell::kept_text_path) {
            if (request_.method != "POST") return send({405, "Method Not Allowed", "text/plain", "Method Not Allowed"});
            if (path == tw::shell::kept_text_path) return kept_text();
            return ipc();
        }
        if (request_.method != "GET" && request_.method != "HEAD") {
            return send({405, "Method Not Allowed", "text/plain", "Method Not Allowed"});
        }
        if (path == "/") path = "/" + state_.context.main_window().url;
        auto served = state_.context.assets.serve(path);
        if (!served) {
            if (served.error() == tw::shell::AssetTable::ServeError::not_found) {
                return send({404, "Not Found", "text/plain", "Not Found"});
            }
            return send({500, "Internal Server Error", "text/plain", "The embedded file could not be decoded."});
        }
        send({200, "OK", std::string(served->media_type), std::move(served->bytes)});
    }

    void test_route(const std::string& path) {
        json body = json::object();
        if (!request_.body.empty()) {
            body = json::parse(request_.body, nullptr, false);
            if (body.is_discarded()) return send({400, "Bad Request", "text/plain", "body is not JSON"});
        }
        auto ok = [this](json value) { send({200, "OK", "application/json", value.dump()}); };
        if (path == "/__test/log") return ok(state_.log);
        if (path == "/__test/dialogs") return ok(state_.dialogs);
        if (path == "/__test/closes") return ok(state_.closes);
        const std::string command = body.value("command", "");
        if (path == "/__test/dialog") {
            state_.dialog_answers.push_back(body.value("answer", json(nullptr)));
            return ok(nullptr);
        }
        if (path == "/__test/hold") {
            ++state_.holds[command];
            return ok(nullptr);
        }
        if (path == "/__test/fail") {
            state_.failures[command].push_back(body.value("payload", json(nullptr)));
            return ok(nullptr);
        }
        if (path == "/__test/sources") {
            const auto vault = body.value("vaultPath", std::string());
            const auto count = body.value("count", std::size_t{0});
            if (!seed_sources(vault, count)) return send({400, "Bad Request", "text/plain", "vaultPath and count up to 100000"});
            return ok(count);
        }
        if (path == "/__test/stories") {
            const auto vault = body.value("vaultPath", std::string());
            const auto count = body.value("count", std::size_t{0});
            if (!seed_stories(vault, count)) return send({400, "Bad Request", "text/plain", "vaultPath and count up to 10000"});
            return ok(count);
        }
        if (path == "/__test/release") {
            auto& waiting = state_.held[command];
            if (waiting.empty()) return send({409, "Conflict", "text/plain", "nothing held for " + command});
            auto next = std::move(waiting.front());
            waiting.pop_front();
            next();
            return ok(nullptr);
        }
        send({404, "Not Found", "text/plain", "Not Found"});
    }

    // The answer goes back on the I/O thread, held first when the flow asked for it.
    void answer(const std::string& command, const json& args, tw::ipc::Answer a) {
        json entry{{"command", command}, {"args", blank_keys(args)}, {"ok", a.ok}};
        json parsed = json::parse(a.json, nullptr, false);
        entry["answer"] = parsed.is_discarded() ? json(a.json) : blank_keys(parsed);
        state_.log.push_back(std::move(entry));
        auto self = shared_from_this();
        auto deliver = [self, a = std::move(a)] {
            self->send({a.ok ? 200 : 400, a.ok ? "OK" : "Rejected", "application/json", a.json});
        };
        if (auto it = state_.holds.find(command); it != state_.holds.end() && it->second > 0) {
            --it->second;
            state_.held[command].push_back(std::move(deliver));
            return;
        }
        deliver();
    }

    void ipc() {
        auto call = tw::shell::read_ipc_body(request_.body);
        if (!call) return answer("", json(nullptr), tw::ipc::Answer{false, json(call.error()).dump()});
        const std::string command = call->command;
        const json args = call->args;
        if (auto it = state_.failures.find(command); it != state_.failures.end() && !it->second.empty()) {
            json payload = std::move(it->second.front());
            it->second.pop_front();
            return answer(command, args, tw::ipc::Answer{false, payload.dump()});
        }
        if (tw::shell::is_plugin_command(command)) return plugin(command, args);
        auto self = shared_from_this();
        tw::ipc::dispatch(tw::ipc::Request{command, args,
                                           [self, command, args](tw::ipc::Answer a) {
                                               asio::post(self->io_, [self, command, args, a = std::move(a)]() mutable {
                                                   self->answer(command, args, std::move(a));
                                               });
                                           }},
                          runtime_);
    }

    void kept_text() {
        auto call = tw::shell::read_ipc_body(request_.body);
        // Left out of the call log: the flows read it for the commands the views call.
        const auto a = call ? state_.kept.answer(*call) : tw::ipc::Answer{false, json(call.error()).dump()};
        send({a.ok ? 200 : 400, a.ok ? "OK" : "Rejected", "application/json", a.json});
    }

    void plugin(const std::string& command, const json& args) {
        if (!state_.context.permissions.allows(window_label, tw::shell::Origin::local, command)) {
            return answer(command, args, {false, json(tw::shell::command_not_allowed(command, window_label)).dump()});
        }
        if (command == "plugin:dialog|open") {
            auto options = tw::shell::read_dialog_options(args);
            if (!options) return answer(command, args, {false, json(options.error()).dump()});
            state_.dialogs.push_back(args.contains("options") ? args["options"] : json::object());
            if (state_.dialog_answers.empty()) {
                // A flow that opens a dialog it did not plan for sees a cancel, and the log says so.
                return answer(command, args, {true, "null"});
            }
            json chosen = std::move(state_.dialog_answers.front());
            state_.dialog_answers.pop_front();
            return answer(command, args, {true, chosen.dump()});
        }
        if (command == "plugin:window|close") {
            ++state_.closes;
            return answer(command, args, {true, "null"});
        }
        answer(command, args, {false, json(tw::shell::command_not_found(command)).dump()});
    }

    void send(HttpResponse response) {
        out_ = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
        out_ += "Content-Type: " + response.media_type + "\r\n";
        out_ += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        out_ += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
        if (request_.method != "HEAD") out_ += response.body;
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(out_), [self](std::error_code ec, std::size_t) {
            std::error_code ignored;
            if (ec) {
                self->socket_.close(ignored);
                return;
            }
            self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
            self->drain(0);
        });
    }

    // What the client still sends after a refusal is read and dropped until it closes (up to the
    // body cap): closing with unread bytes would reset the connection and lose the answer.
    void drain(std::size_t dropped) {
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(discard_), [self, dropped](std::error_code ec, std::size_t n) {
            std::error_code ignored;
            if (ec || dropped + n > max_body) {
                self->socket_.close(ignored);
                return;
            }
            self->drain(dropped + n);
        });
    }

    tcp::socket socket_;
    BridgeState& state_;
    tw::ipc::Runtime& runtime_;
    asio::io_context& io_;
    asio::streambuf buffer_{max_head};
    HttpRequest request_;
    std::string out_;
    std::array<char, 16 * 1024> discard_{};
};

void accept(tcp::acceptor& acceptor, BridgeState& state, tw::ipc::Runtime& runtime, asio::io_context& io) {
    acceptor.async_accept([&](std::error_code ec, tcp::socket socket) {
        if (!ec) std::make_shared<Connection>(std::move(socket), state, runtime, io)->start();
        if (acceptor.is_open()) accept(acceptor, state, runtime, io);
    });
}

}  // namespace

int main(int argc, char** argv) {
    tw::ipc::ServiceRoots roots;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--discovery-origin" && i + 1 < argc) {
            std::string origin = argv[++i];
            while (!origin.empty() && origin.back() == '/') origin.pop_back();
            const auto scheme = origin.find("://");
            const bool bare = scheme != std::string::npos && origin.find_first_of("/?#@", scheme + 3) == std::string::npos;
            if (!bare || !tw::services::providers::is_loopback_http_url(origin)) {
                std::fprintf(stderr, "tw_test_bridge: --discovery-origin must be an http origin on loopback\n");
                return 2;
            }
            roots.discovery_origin = std::move(origin);
        } else {
            std::fprintf(stderr, "usage: %s [--discovery-origin http://127.0.0.1:PORT]\n", argv[0]);
            return 2;
        }
    }
    BridgeState state{tw::shell::app_context()};
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    state.port = acceptor.local_endpoint().port();
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](std::error_code, int) { io.stop(); });
    {
        tw::ipc::Runtime runtime(0, 0, std::move(roots));
        accept(acceptor, state, runtime, io);
        std::printf("listening http://127.0.0.1:%u token %s\n", static_cast<unsigned>(state.port), state.token.c_str());
        std::fflush(stdout);
        io.run();
    }
    return 0;
}
