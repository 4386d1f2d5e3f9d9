/*
 * Holds a finish callback until the first answer, from whatever thread, takes it out under the
 * mutex and hands both to the main context. If the last reference goes without an answer, the
 * destructor sends the rejection by the same path.
 */
#include "shell/answer_channel.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace tw::shell {

namespace {

struct Delivery {
    AnswerChannel::Finish finish;
    ipc::Answer answer;
};

gboolean deliver(gpointer data) {
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    delivery->finish(std::move(delivery->answer));
    return G_SOURCE_REMOVE;  // the finisher dies here, on the main loop
}

}  // namespace

AnswerChannel::AnswerChannel(Finish finish, GMainContext* main)
    : finish_(std::move(finish)), main_(main != nullptr ? g_main_context_ref(main) : nullptr) {}

std::shared_ptr<AnswerChannel> AnswerChannel::create(Finish finish, GMainContext* main) {
    return std::shared_ptr<AnswerChannel>(new AnswerChannel(std::move(finish), main));
}

AnswerChannel::~AnswerChannel() {
    if (finish_) send(ipc::Answer{false, nlohmann::json(std::string(dropped_answer_text)).dump()});
    if (main_ != nullptr) g_main_context_unref(main_);
}

void AnswerChannel::answer(ipc::Answer answer) { send(std::move(answer)); }

void AnswerChannel::send(ipc::Answer answer) {
    Finish finish;
    {
        std::lock_guard lock(mutex_);
        if (!finish_) return;
        finish = std::move(finish_);
        // A moved-from function is in an unspecified state, so it is emptied explicitly; later
        // calls and the destructor rely on the empty test.
        finish_ = nullptr;
    }
    // Runs at once when the caller already owns the main context, else queued there.
    g_main_context_invoke(main_, &deliver, new Delivery{std::move(finish), std::move(answer)});
}

ipc::Responder AnswerChannel::responder(std::shared_ptr<AnswerChannel> channel) {
    // The responder shares ownership of the channel, so dropping the last reference unanswered
    // triggers the destructor's rejection.
    return [channel = std::move(channel)](ipc::Answer answer) { channel->answer(std::move(answer)); };
}

}  // namespace tw::shell
