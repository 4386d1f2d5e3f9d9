// Test driver: runs one command through the same dispatcher and answer path as the window and
// prints its one answer: "ok <json>" or "rejected <json>".
//
//   tellwick-ipc COMMAND ['ARGS-JSON']      (ARGS-JSON defaults to {}; "-" reads it from stdin)
//
// For acceptance checks against fake servers, TELLWICK_IPC_OPENAI_API_ROOT and
// TELLWICK_IPC_GEMINI_API_ROOT replace the cloud API roots, and TELLWICK_IPC_DISCOVERY_ORIGIN
// (scheme, loopback host and port only) the origin of the discovery requests; only http(s)
// loopback URLs are taken. The window reads no such variable.
// Kill-injection tests arm the write path's crash points with TELLWICK_IPC_CRASH_AT and
// TELLWICK_IPC_CRASH_TRACE (core/crash_point.hpp); TELLWICK_IPC_LOCK_WAIT_MS shortens the wait for
// the vault write lock (services/vault/vault_lock.hpp) so a test of the busy answer stays short.
// TELLWICK_IPC_WORD_LIST names the English word list in place of the system's
// (services/privacy/english_words.hpp), so a test can show the scan without it.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <iterator>
#include <string>

#include "core/crash_point.hpp"

#include "json/record.hpp"
#include "lib/ipc.hpp"
#include "platform/task_runtime.hpp"
#include "services/privacy/english_words.hpp"
#include "services/providers/base_url.hpp"
#include "services/vault/vault_lock.hpp"

namespace {

// The variable's value, or an empty text when unset; false when it is set to anything but a
// loopback http(s) URL.
bool root_override(const char* name, std::string& out) {
  const char* value = std::getenv(name);
  if (value == nullptr) return true;
  if (!tw::services::providers::is_loopback_http_url(value)) {
    std::fprintf(stderr, "tellwick-ipc: %s must be an http or https URL on loopback\n", name);
    return false;
  }
  out = value;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return true;
}

// An origin alone: no path beyond "/", no query, no fragment, no credentials.
bool origin_override(const char* name, std::string& out) {
  const char* value = std::getenv(name);
  if (value == nullptr) return true;
  const std::string text = value;
  const auto parsed = tw::services::providers::parse_url(text);
  const auto after_scheme = text.find("://");
  const bool bare = after_scheme != std::string::npos &&
                    text.find_first_of("/?#@", after_scheme + 3) >= text.size() - (text.ends_with('/') ? 1 : 0);
  if (!parsed || !bare || !tw::services::providers::is_loopback_http_url(text)) {
    std::fprintf(stderr, "tellwick-ipc: %s must be an http or https origin on loopback\n", name);
    return false;
  }
  out = text;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s COMMAND ['ARGS-JSON' | -]\n", argv[0]);
    return 2;
  }
  const std::string command = argv[1];
  std::string args_text = argc == 3 ? argv[2] : "{}";
  // An argument list has a size limit of its own; large arguments come on stdin.
  if (args_text == "-")
    args_text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  auto args = tw::json::parse_text_unique_keys(args_text);
  if (!args) {
    std::fprintf(stderr, "tellwick-ipc: ARGS-JSON is not valid JSON: %s\n", args.error().c_str());
    return 2;
  }
  std::string().swap(args_text);  // the parsed value holds it now; a large argument is not kept twice

  if (const char* at = std::getenv("TELLWICK_IPC_CRASH_AT"); at != nullptr || std::getenv("TELLWICK_IPC_CRASH_TRACE"))
    tw::arm_crash_points(at ? std::strtol(at, nullptr, 10) : 0, std::getenv("TELLWICK_IPC_CRASH_TRACE") != nullptr);
  if (const char* wait = std::getenv("TELLWICK_IPC_LOCK_WAIT_MS"))
    tw::services::set_vault_lock_wait(std::chrono::milliseconds(std::strtol(wait, nullptr, 10)));
  if (const char* words = std::getenv("TELLWICK_IPC_WORD_LIST")) tw::services::privacy::use_english_word_list(words);

  tw::ipc::ServiceRoots roots;
  if (!root_override("TELLWICK_IPC_OPENAI_API_ROOT", roots.openai_api_root) ||
      !root_override("TELLWICK_IPC_GEMINI_API_ROOT", roots.gemini_api_root) ||
      !origin_override("TELLWICK_IPC_DISCOVERY_ORIGIN", roots.discovery_origin))
    return 2;

  std::promise<tw::ipc::Answer> answered;
  auto answer = answered.get_future();
  std::string line;
  {
    tw::ipc::Runtime runtime(0, 0, std::move(roots));
    tw::ipc::dispatch(
        tw::ipc::Request{command, std::move(*args),
                         [&answered](tw::ipc::Answer a) { answered.set_value(std::move(a)); }},
        runtime);
    const tw::ipc::Answer a = answer.get();
    line = (a.ok ? "ok " : "rejected ") + a.json + "\n";
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}
