#pragma once
// The main loop's part in a page call: it only hands the call over. The body is read on the
// command thread, where a command is dispatched in call order (a synchronous one served there, a
// task spawned onto the pool); a plugin call, which needs the window, comes back to the main loop.

#include <functional>
#include <memory>
#include <string>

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

}  // namespace tw::shell
