#pragma once
// The page's unsaved text, kept by the window for its life: the page mirrors what its editors
// hold as the user types, and a page that starts again (a reload, a web process that died) takes
// it back. Memory only; typed text may be private and is never written to disk.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/ipc.hpp"
#include "shell/call_handover.hpp"
#include "shell/ipc_message.hpp"

namespace tw::ipc {
class Runtime;
}

namespace tw::shell {

// Its own path, beside the call order: a mirror never waits behind a long command.
inline constexpr std::string_view kept_text_path = "/ipc/kept";
// {"drafts": object} replaces what is kept; answers null.
inline constexpr std::string_view keep_text_command = "keep_unsaved_text";
// {} answers {"drafts": object}, empty when nothing is kept.
inline constexpr std::string_view kept_text_command = "kept_unsaved_text";

class KeptText {
public:
    // Any thread.
    ipc::Answer answer(const IpcCall& call);

private:
    std::mutex mutex_;
    std::string drafts_ = "{}";
};

// Reads the call's body on the worker pool and answers it from `kept`, which outlives the call.
void hand_over_kept_text_from(ChunkReader read, std::shared_ptr<AnswerChannel> channel, ipc::Runtime& runtime,
                              KeptText& kept);

}  // namespace tw::shell
