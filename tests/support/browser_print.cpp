/*
 * Prints HTML files to PDF by driving a headless Chromium over a pair of pipes with the DevTools
 * protocol. The constructor starts the browser on a temporary profile and opens a fixed set of
 * tabs; if any step fails, it leaves an error text that every later print returns. Commands go out
 * with rising ids, and replies and events from the tabs come back mixed on one stream, so a
 * message nobody is waiting for yet is held for a later wait. Printing works in batches, one job
 * per tab: navigate, wait for the loads, print, write the files. Destruction ends the browser
 * before its profile is deleted.
 */
#include "support/browser_print.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

extern char** environ;

namespace tw::testing {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Also the batch size of print: 10 jobs run as 4, 4 and 2.
constexpr int tabs = 4;
// Covers one whole wait, however many unrelated messages arrive during it.
constexpr auto answer_limit = std::chrono::seconds(60);

// Gathers 6 bits per character and emits a byte whenever 8 are there. "TWFu" is 19, 22, 5, 46: the
// count runs 6, 12 to 4, 10 to 2, 8 to 0, giving "Man". For "TQ==" one byte comes out and the 4
// leftover bits are dropped.
std::string decode_base64(std::string_view text) {
  std::array<int, 256> value{};
  value.fill(-1);
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) value[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = value[static_cast<unsigned char>(c)];
    if (v < 0) continue;  // padding and line breaks
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// A descriptor numbered above the ones the child gets, so dup2 onto 3 and 4 cannot clobber it.
int lifted(int fd) {
  // Close-on-exec keeps these copies out of the browser, while the copies dup2 makes on 3 and 4
  // lack the flag and survive. Without it the browser would hold the writing end of its own input
  // and never see it close.
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return high;
}

}  // namespace

// The name order outranks the PATH order: a "chromium" in the last folder wins over a
// "google-chrome" in the first. An empty result means none was found.
fs::path find_chromium() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  for (const char* name : {"chromium", "chromium-browser", "google-chrome", "chrome"}) {
    std::string_view rest = path;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return {};
}

// Owns the browser process, this side's two pipe ends and the profile folder. The -1 and empty
// defaults mark what was not acquired yet, so the destructor can clean up after a constructor that
// stopped halfway.
struct BrowserPrinter::Pipe {
  pid_t pid = -1;
  int to_browser = -1;
  int from_browser = -1;
  int next_id = 0;
  std::string buffer;
  std::vector<json> held;
  fs::path profile;
  std::vector<std::string> sessions;

  ~Pipe() {
    if (to_browser >= 0) {
      send("Browser.close", json::object());
      close(to_browser);
    }
    if (from_browser >= 0) close(from_browser);
    // Waits up to 50 times 100 ms, about 5 seconds, before the kill. Either waitpid also reaps the
    // child, so no zombie stays behind.
    if (pid > 0) {
      // Closing the pipe ends the browser; give it a moment, then make sure.
      for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        usleep(100'000);
      }
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    // Only after the process is gone, or it could still write into the folder. The error code
    // overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!profile.empty()) fs::remove_all(profile, ec);
  }

  int send(const std::string& method, json params, const std::string& session = {}) {
    json message{{"id", ++next_id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    std::string bytes = message.dump();
    // A NUL ends each message on the pipe; dump escapes control characters, so none occurs inside
    // one.
    bytes.push_back('\0');
    std::string_view rest = bytes;
    while (!rest.empty()) {
      // A pipe may take only part of a long message, hence the loop. A failed write is not
      // reported here: the id is returned anyway and the caller finds out when no answer comes.
      const ssize_t n = write(to_browser, rest.data(), rest.size());
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return next_id;
  }

  std::optional<json> read_one(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      // One read can bring several messages or a fragment, so complete ones are taken from the
      // buffer before reading again.
      const auto nul = buffer.find('\0');
      if (nul != std::string::npos) {
        json message = json::parse(buffer.substr(0, nul), nullptr, false);
        buffer.erase(0, nul + 1);
        return message;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_browser, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the deadline check, which is a fixed point
      // in time, so retries do not extend the wait.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[1 << 16];
      const ssize_t n = read(from_browser, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The first message, held or new, that `wanted` accepts; others are held for later waits.
  template <class Wanted>
  std::optional<json> await(Wanted wanted) {
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (wanted(*it)) {
        json found = std::move(*it);
        held.erase(it);
        return found;
      }
    }
    const auto deadline = std::chrono::steady_clock::now() + answer_limit;
    for (;;) {
      auto message = read_one(deadline);
      if (!message) return std::nullopt;
      if (wanted(*message)) return message;
      held.push_back(std::move(*message));
    }
  }

  std::optional<json> answer(int id) {
    return await([id](const json& m) { return m.contains("id") && m["id"] == id; });
  }

  // The result of one call, or the error text.
  std::string call(const std::string& method, json params, const std::string& session, json* result) {
    auto reply = answer(send(method, std::move(params), session));
    if (!reply) return method + ": the browser did not answer";
    if (reply->contains("error")) return method + ": " + (*reply)["error"].dump();
    if (result) *result = (*reply)["result"];
    return {};
  }
};

BrowserPrinter::BrowserPrinter() {
  const fs::path chromium = find_chromium();
  if (chromium.empty()) {
    error_ = "no chromium on PATH";
    return;
  }
  // Held locally until every tab is ready: an early return destroys it, which stops the browser,
  // and leaves pipe_ null, the sign print checks.
  auto pipe = std::make_unique<Pipe>();
  char profile_template[] = "/tmp/tw-browser-XXXXXX";
  if (!mkdtemp(profile_template)) {
    error_ = "no temporary profile folder";
    return;
  }
  pipe->profile = profile_template;

  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) {
    error_ = "no pipe";
    return;
  }
  const int child_reads = lifted(in[0]);
  pipe->to_browser = lifted(in[1]);
  pipe->from_browser = lifted(out[0]);
  const int child_writes = lifted(out[1]);

  std::vector<std::string> args{chromium.string(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                "--disable-extensions", "--user-data-dir=" + pipe->profile.string(),
                                "--remote-debugging-pipe", "about:blank"};
  if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");  // it refuses to start as root otherwise
  // These pointers reach into the strings of args, so args must not change from here on.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // With --remote-debugging-pipe Chromium reads commands on descriptor 3 and writes answers on 4.
  posix_spawn_file_actions_adddup2(&actions, child_reads, 3);
  posix_spawn_file_actions_adddup2(&actions, child_writes, 4);
  const int rc = posix_spawn(&pipe->pid, chromium.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies now. Keeping the writing end open here would hide the end of file
  // when the browser exits.
  close(child_reads);
  close(child_writes);
  if (rc != 0) {
    pipe->pid = -1;
    error_ = "chromium did not start";
    return;
  }
  for (int i = 0; i < tabs; ++i) {
    json target;
    json attached;
    error_ = pipe->call("Target.createTarget", {{"url", "about:blank"}}, {}, &target);
    if (error_.empty())
      error_ = pipe->call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, {}, &attached);
    if (!error_.empty()) return;
    const std::string session = attached["sessionId"];
    // Without this the tab would not send the load event that print waits for.
    error_ = pipe->call("Page.enable", json::object(), session, nullptr);
    if (!error_.empty()) return;
    pipe->sessions.push_back(session);
  }
  pipe_ = std::move(pipe);
}

BrowserPrinter::~BrowserPrinter() = default;

std::string BrowserPrinter::print(const std::vector<PrintJob>& jobs) {
  if (!pipe_) return error_;
  Pipe& p = *pipe_;
  for (std::size_t first = 0; first < jobs.size(); first += p.sessions.size()) {
    const std::size_t count = std::min(p.sessions.size(), jobs.size() - first);
    std::vector<int> navigations;
    // All navigations are sent before any answer is awaited, so the tabs load side by side.
    for (std::size_t i = 0; i < count; ++i)
      navigations.push_back(p.send("Page.navigate", {{"url", "file://" + fs::absolute(jobs[first + i].html).string()}},
                                   p.sessions[i]));
    for (std::size_t i = 0; i < count; ++i) {
      auto reply = p.answer(navigations[i]);
      // A failed navigation can still be a normal result, carrying errorText instead of an error.
      if (!reply || reply->contains("error") || (*reply)["result"].contains("errorText"))
        return "could not open " + jobs[first + i].html.string() + (reply ? ": " + reply->dump() : "");
      const std::string& session = p.sessions[i];
      // The session must match too, since every tab of the batch sends the same event.
      if (!p.await([&](const json& m) {
            return m.value("method", "") == "Page.loadEventFired" && m.value("sessionId", "") == session;
          }))
        return "no load of " + jobs[first + i].html.string();
    }
    std::vector<int> prints;
    for (std::size_t i = 0; i < count; ++i) {
      const PrintJob& job = jobs[first + i];
      const bool furniture = !job.header_template.empty() || !job.footer_template.empty();
      json params{{"paperWidth", 8.5},   {"paperHeight", 11.0}, {"marginTop", 0.5},        {"marginBottom", 0.5},
                  {"marginLeft", 0.5},   {"marginRight", 0.5},  {"printBackground", true}, {"displayHeaderFooter", furniture}};
      if (furniture) {
        // An empty template would print Chromium's own date and title.
        params["headerTemplate"] = job.header_template.empty() ? "<span></span>" : job.header_template;
        params["footerTemplate"] = job.footer_template.empty() ? "<span></span>" : job.footer_template;
      }
      prints.push_back(p.send("Page.printToPDF", std::move(params), p.sessions[i]));
    }
    for (std::size_t i = 0; i < count; ++i) {
      // Answers may arrive in any order; those for later tabs are held until their turn.
      auto reply = p.answer(prints[i]);
      if (!reply || !(*reply).contains("result")) return "could not print " + jobs[first + i].html.string();
      std::ofstream out(jobs[first + i].pdf, std::ios::binary);
      out << decode_base64((*reply)["result"]["data"].get<std::string>());
      if (!out) return "could not write " + jobs[first + i].pdf.string();
    }
  }
  return {};
}

}  // namespace tw::testing
