/*
 * Answers two page commands from one JSON text held in memory: one replaces the text, the other
 * returns it wrapped in an object. The hand-over function passes each call it reads to the shared
 * store, whose mutex guards the text.
 */
#include "shell/kept_text.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "lib/answers.hpp"
#include "platform/task_runtime.hpp"

namespace tw::shell {

ipc::Answer KeptText::answer(const IpcCall& call) {
    if (call.command == keep_text_command) {
        const auto drafts = call.args.find("drafts");
        if (drafts == call.args.end() || !drafts->is_object()) {
            return lib::reject_text("keep_unsaved_text takes the drafts as one object");
        }
        // Serialised before locking, so the mutex is held only for a move however large the drafts
        // are.
        std::string text = drafts->dump();
        const std::lock_guard lock(mutex_);
        drafts_ = std::move(text);
        return ipc::Answer{true, "null"};
    }
    if (call.command == kept_text_command) {
        const std::lock_guard lock(mutex_);
        // The kept text is already JSON and is spliced in unparsed; before the first mirror this
        // gives {"drafts":{}}.
        return ipc::Answer{true, "{\"drafts\":" + drafts_ + "}"};
    }
    return ipc::Answer{false, nlohmann::json(command_not_found(call.command)).dump()};
}

void hand_over_kept_text_from(ChunkReader read, std::shared_ptr<AnswerChannel> channel, ipc::Runtime& runtime,
                              KeptText& kept) {
    serve_beside_ordered_calls(std::move(read), std::move(channel), runtime,
                               [&kept](IpcCall call, std::shared_ptr<AnswerChannel> answer_to) {
                                   answer_to->answer(kept.answer(call));
                               });
}

}  // namespace tw::shell
