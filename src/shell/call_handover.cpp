/*
 * Takes a page call off the main loop, reads and parses its body on another thread, and sends it
 * to the dispatcher or to the plugin handler. Ordered calls go through Runtime::serve_in_order and
 * serve_call; the unordered path uses Runtime::spawn and accepts a single command. Failures to
 * read or parse are answered on the call's AnswerChannel, as are task failures, which the runtime
 * reports through a second callback. The runtime is captured by reference throughout, so it must
 * outlive the tasks handed to it.
 */
#include "shell/call_handover.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/answers.hpp"
#include "platform/task_runtime.hpp"

namespace tw::shell {

namespace {

// Carries one plugin call across threads through GLib's untyped data pointer. It is allocated in
// serve_call, and drop_plugin frees it as the destroy notification.
struct PluginCall {
    PluginHandler handler;
    std::shared_ptr<AnswerChannel> channel;
    IpcCall call;
};

gboolean run_plugin(gpointer data) {
    auto* plugin = static_cast<PluginCall*>(data);
    // The members are moved out but the struct is not deleted here, because GLib calls drop_plugin
    // afterwards; deleting it in both places would free it twice.
    plugin->handler(std::move(plugin->channel), std::move(plugin->call));
    return G_SOURCE_REMOVE;
}

void drop_plugin(gpointer data) { delete static_cast<PluginCall*>(data); }

// On the command thread, in call order.
void serve_call(std::string body, std::shared_ptr<AnswerChannel> channel, ipc::Runtime& runtime,
                PluginHandler on_plugin, GMainContext* main) {
    auto call = read_ipc_body(body);
    if (!call) {
        // The error text is dumped as a JSON string, so quotes and other special characters in it
        // are escaped.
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
}

}  // namespace

// Reads in chunks of at most 64 KiB until the reader returns 0. An empty body is a valid result
// here; whether it parses is decided by read_ipc_body.
std::expected<std::string, std::string> read_call_body(const ChunkReader& read, std::size_t cap) {
    std::string body;
    std::string chunk(64 * 1024, '\0');
    for (;;) {
        // One byte more than the cap may hold is asked for, so a body of exactly the cap passes.
        const std::size_t room = cap - std::min(cap, body.size()) + 1;
        const std::ptrdiff_t n = read(chunk.data(), std::min(chunk.size(), room));
        if (n == 0) return body;
        if (n < 0) return std::unexpected(std::string("Tellwick could not read the IPC request."));
        // Tested before appending, so body never grows beyond cap.
        if (body.size() + static_cast<std::size_t>(n) > cap)
            return std::unexpected("The IPC request is larger than " + std::to_string(cap / (1024 * 1024)) +
                                   " MiB; Tellwick does not read requests that large.");
        body.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

void hand_over_call_from(ChunkReader read, std::shared_ptr<AnswerChannel> channel, ipc::Runtime& runtime,
                         PluginHandler on_plugin, GMainContext* main) {
    // Both callbacks hold their own copy of the channel. The first moves its copy away while
    // serving, and the second must still be able to answer if the task fails.
    runtime.serve_in_order(
        [read = std::move(read), channel, &runtime, on_plugin = std::move(on_plugin), main]() mutable {
            auto body = read_call_body(read);
            // Dropped here, on the thread that read it: the source lives no longer than the read.
            read = nullptr;
            if (!body) {
                channel->answer(ipc::Answer{false, nlohmann::json(body.error()).dump()});
                return;
            }
            // Served in place: this task already holds the command thread's turn.
            serve_call(std::move(*body), std::move(channel), runtime, std::move(on_plugin), main);
        },
        [channel](std::string description) {
            channel->answer(lib::reject_payload(background_task_failure_payload(std::move(description))));
        });
}

void serve_beside_ordered_calls(ChunkReader read, std::shared_ptr<AnswerChannel> channel, ipc::Runtime& runtime,
                                std::function<void(IpcCall, std::shared_ptr<AnswerChannel>)> serve) {
    // Spawned instead of queued, so this call neither waits for the ordered calls nor delays them.
    runtime.spawn(
        [read = std::move(read), channel, serve = std::move(serve)]() mutable {
            auto body = read_call_body(read);
            // Releases the source as soon as reading ends, before serve runs, however long that
            // takes.
            read = nullptr;
            if (!body) {
                channel->answer(ipc::Answer{false, nlohmann::json(body.error()).dump()});
                return;
            }
            auto call = read_ipc_body(*body);
            if (!call) {
                channel->answer(ipc::Answer{false, nlohmann::json(call.error()).dump()});
                return;
            }
            serve(std::move(*call), std::move(channel));
        },
        [channel](std::string description) {
            channel->answer(lib::reject_payload(background_task_failure_payload(std::move(description))));
        });
}

void hand_over_unordered_call_from(ChunkReader read, std::shared_ptr<AnswerChannel> channel, ipc::Runtime& runtime) {
    serve_beside_ordered_calls(std::move(read), std::move(channel), runtime,
                               [&runtime](IpcCall call, std::shared_ptr<AnswerChannel> answer_to) {
                                   // The command name is known only after parsing, so the test
                                   // sits here, ahead of the dispatch; a refused command is
                                   // answered and never reaches the dispatcher.
                                   if (call.command != kUnorderedCommand) {
                                       answer_to->answer(lib::reject_text("Command " + call.command +
                                                                          " is not served outside the call order"));
                                       return;
                                   }
                                   ipc::dispatch(ipc::Request{std::move(call.command), std::move(call.args),
                                                              AnswerChannel::responder(answer_to)},
                                                 runtime);
                               });
}

// For a body already in memory: the size cap of read_call_body is not applied here, and serve_call
// does the parsing.
void hand_over_call(std::string body, std::shared_ptr<AnswerChannel> channel, ipc::Runtime& runtime,
                    PluginHandler on_plugin, GMainContext* main) {
    runtime.serve_in_order(
        [body = std::move(body), channel, &runtime, on_plugin = std::move(on_plugin), main]() mutable {
            serve_call(std::move(body), std::move(channel), runtime, std::move(on_plugin), main);
        },
        [channel](std::string description) {
            channel->answer(lib::reject_payload(background_task_failure_payload(std::move(description))));
        });
}

}  // namespace tw::shell
