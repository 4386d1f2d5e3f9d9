#pragma once
// One page request's way back: the answer may come from any thread, the page
// request is finished only on the main loop, and only once.

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include <glib.h>

#include "lib/ipc.hpp"

namespace tw::shell {

// The text a request gets when it is dropped without an answer.
inline constexpr std::string_view dropped_answer_text = "A background Tellwick operation stopped unexpectedly.";

class AnswerChannel {
public:
    // `finish` runs on `main` (the default context when null) exactly once, and is
    // destroyed there, so it may own objects that live on the main loop.
    using Finish = std::move_only_function<void(ipc::Answer)>;
    static std::shared_ptr<AnswerChannel> create(Finish finish, GMainContext* main = nullptr);

    AnswerChannel(const AnswerChannel&) = delete;
    AnswerChannel& operator=(const AnswerChannel&) = delete;
    // Unanswered: the request is finished with the dropped-answer rejection.
    ~AnswerChannel();

    // Any thread; the first answer wins, later ones are ignored.
    void answer(ipc::Answer answer);

    // A responder for the dispatcher that answers through this channel.
    static ipc::Responder responder(std::shared_ptr<AnswerChannel> channel);

private:
    AnswerChannel(Finish finish, GMainContext* main);
    void send(ipc::Answer answer);

    std::mutex mutex_;
    Finish finish_;
    GMainContext* main_;
};

}  // namespace tw::shell
