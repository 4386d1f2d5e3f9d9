#include "shell/call_handover.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "lib/answers.hpp"
#include "platform/task_runtime.hpp"

namespace tw::shell {

namespace {

struct PluginCall {
    PluginHandler handler;
    std::shared_ptr<AnswerChannel> channel;
    IpcCall call;
};

gboolean run_plugin(gpointer data) {
    auto* plugin = static_cast<PluginCall*>(data);
    plugin->handler(std::move(plugin->channel), std::move(plugin->call));
    return G_SOURCE_REMOVE;
}

void drop_plugin(gpointer data) { delete static_cast<PluginCall*>(data); }

}  // namespace

void hand_over_call(std::string body, std::shared_ptr<AnswerChannel> channel, ipc::Runtime& runtime,
                    PluginHandler on_plugin, GMainContext* main) {
    runtime.serve_in_order(
        [body = std::move(body), channel, &runtime, on_plugin = std::move(on_plugin), main]() mutable {
            auto call = read_ipc_body(body);
            if (!call) {
                channel->answer(ipc::Answer{false, nlohmann::json(call.error()).dump()});
                return;
            }
            if (is_plugin_command(call->command)) {
                // Queued behind the answers already given, so the page sees them in call order.
                g_main_context_invoke_full(main, G_PRIORITY_DEFAULT, &run_plugin,
                                           new PluginCall{std::move(on_plugin), std::move(channel), std::move(*call)},
                                           &drop_plugin);
                return;
            }
            // The dispatcher answers a name it does not take with "Command {name} not found".
            ipc::dispatch(ipc::Request{std::move(call->command), std::move(call->args), AnswerChannel::responder(channel)},
                          runtime);
        },
        [channel](std::string description) {
            channel->answer(lib::reject_payload(background_task_failure_payload(std::move(description))));
        });
}

}  // namespace tw::shell
