#pragma once
// The main loop's part in a page call: it only hands the call over. The body is read on the
// command thread, where a command is dispatched in call order (a synchronous one served there, a
// task spawned onto the pool); a plugin call, which needs the window, comes back to the main loop.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <glib.h>

#include "shell/answer_channel.hpp"
#include "shell/ipc_message.hpp"

namespace tw::ipc {
class Runtime;
}

namespace tw::shell {

// Runs on `main` (the default context when null) with the call's channel.
using PluginHandler = std::function<void(std::shared_ptr<AnswerChannel>, IpcCall)>;

void hand_over_call(std::string body, std::shared_ptr<AnswerChannel> channel, ipc::Runtime& runtime,
                    PluginHandler on_plugin, GMainContext* main = nullptr);

// The most a call's body may hold: far above any real call, far below what would take the
// window's memory.
inline constexpr std::size_t kMaxCallBody = std::size_t{64} * 1024 * 1024;

// One read of at most `size` bytes into `buffer`: the count read, 0 at the end, negative on a failure.
using ChunkReader = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

// The whole body, read until `read` answers 0; the refusal's text when it fails or passes `cap`
// (reading stops there).
std::expected<std::string, std::string> read_call_body(const ChunkReader& read, std::size_t cap = kMaxCallBody);

// As hand_over_call, the body read by `read` on the command thread, so a large one never
// holds up the main loop; a body that cannot be read or passes the cap is refused.
void hand_over_call_from(ChunkReader read, std::shared_ptr<AnswerChannel> channel, ipc::Runtime& runtime,
                         PluginHandler on_plugin, GMainContext* main = nullptr);

// The one command the page may call outside the call order: the busy display's poll reads the
// vault without its lock, so a synchronous command waiting on another writer cannot hold it back.
inline constexpr std::string_view kUnorderedCommand = "get_performance_snapshot";

// Reads a call off the main loop on the worker pool, beside the ordered calls, and hands it to
// `serve`; a body that does not read, or a call that does not parse, is answered with why.
void serve_beside_ordered_calls(ChunkReader read, std::shared_ptr<AnswerChannel> channel, ipc::Runtime& runtime,
                                std::function<void(IpcCall, std::shared_ptr<AnswerChannel>)> serve);

// As hand_over_call_from, but served on the worker pool beside the ordered calls; any command
// other than kUnorderedCommand is refused unrun.
void hand_over_unordered_call_from(ChunkReader read, std::shared_ptr<AnswerChannel> channel, ipc::Runtime& runtime);

}  // namespace tw::shell
