/*
 * Answers a channel from the thread that owns a GLib context and from workers, and checks that one
 * finish runs, on the owner. A private context turns only when a test iterates it, so a finish
 * queued by a worker stays pending until then. The recorder writes into a Seen on the test's
 * stack, without a lock, because finishing is expected on the test thread alone. Tests therefore
 * join their workers, drain the context, and then read the counts.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/answer_channel.hpp"

namespace tw::shell {
namespace {

// A main context owned by the test thread, standing in for the window's loop.
class AnswerChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = g_main_context_new();
        ASSERT_TRUE(g_main_context_acquire(context_));
        main_thread_ = std::this_thread::get_id();
    }
    void TearDown() override {
        g_main_context_release(context_);
        g_main_context_unref(context_);
    }

    // Must outlive the finisher, which keeps a reference to it. Answers and threads grow together,
    // so one index describes the same finish in both.
    struct Seen {
        std::vector<ipc::Answer> answers;
        std::vector<std::thread::id> threads;
        int destroyed_on_main = 0;
        int destroyed_elsewhere = 0;
    };

    // A finisher that records where it runs and where it is destroyed.
    AnswerChannel::Finish recorder(Seen& seen) {
        // Counts the end of the finisher by thread. Declaring the move constructor removes the
        // copy, and a moved-from tracker holds null and counts nothing, so however often the
        // finisher is moved, one destruction is recorded.
        struct Tracker {
            Seen* seen;
            std::thread::id main;
            ~Tracker() {
                if (seen == nullptr) return;
                (std::this_thread::get_id() == main ? seen->destroyed_on_main : seen->destroyed_elsewhere)++;
            }
            Tracker(Seen* s, std::thread::id m) : seen(s), main(m) {}
            Tracker(Tracker&& o) noexcept : seen(std::exchange(o.seen, nullptr)), main(o.main) {}
        };
        return [&seen, t = Tracker(&seen, main_thread_)](ipc::Answer a) {
            seen.answers.push_back(std::move(a));
            seen.threads.push_back(std::this_thread::get_id());
        };
    }

    // Iterates without blocking and gives up silently after ten seconds, so callers must assert
    // the outcome themselves.
    void drain_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(context_, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    GMainContext* context_ = nullptr;
    std::thread::id main_thread_;
};

// Needs no draining, since the owner's answer finishes inside the call. The finisher is destroyed
// by then too, although the channel is still held here.
TEST_F(AnswerChannelTest, AnswerFromTheMainLoopFinishesAtOnce) {
    Seen seen;
    auto channel = AnswerChannel::create(recorder(seen), context_);
    AnswerChannel::responder(channel)(ipc::Answer{true, "\"/opt/tellwick\""});
    ASSERT_EQ(seen.answers.size(), 1u);
    EXPECT_TRUE(seen.answers[0].ok);
    EXPECT_EQ(seen.answers[0].json, "\"/opt/tellwick\"");
    EXPECT_EQ(seen.threads[0], main_thread_);
    EXPECT_EQ(seen.destroyed_on_main, 1);
}

// Eight workers race and any may win, so the test checks the number of answers and not their
// content.
TEST_F(AnswerChannelTest, AnswersFromWorkersAreFinishedOnTheMainLoopOnce) {
    Seen seen;
    auto channel = AnswerChannel::create(recorder(seen), context_);
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([responder = AnswerChannel::responder(channel), i] {
            responder(ipc::Answer{i % 2 == 0, std::to_string(i)});
        });
    }
    channel.reset();  // the last holder is now a worker's responder
    for (auto& w : workers) w.join();
    EXPECT_TRUE(seen.answers.empty());  // nothing finished off the main loop
    drain_until([&] { return !seen.answers.empty(); });
    // The drain stops at the first answer; one more turn lets a wrongly queued second one show up.
    g_main_context_iteration(context_, FALSE);
    ASSERT_EQ(seen.answers.size(), 1u);
    EXPECT_EQ(seen.threads[0], main_thread_);
    EXPECT_EQ(seen.destroyed_on_main, 1);
    EXPECT_EQ(seen.destroyed_elsewhere, 0);
}

TEST_F(AnswerChannelTest, ADroppedRequestIsRejectedInsteadOfLeftWaiting) {
    for (bool drop_on_worker : {false, true}) {
        Seen seen;
        auto channel = AnswerChannel::create(recorder(seen), context_);
        if (drop_on_worker) {
            // Moving the channel in makes the worker its last holder, and the join ensures it is
            // gone before draining.
            std::thread([c = std::move(channel)]() mutable { c.reset(); }).join();
        } else {
            channel.reset();
        }
        drain_until([&] { return !seen.answers.empty(); });
        ASSERT_EQ(seen.answers.size(), 1u) << drop_on_worker;
        EXPECT_FALSE(seen.answers[0].ok);
        EXPECT_EQ(seen.answers[0].json, "\"A background Tellwick operation stopped unexpectedly.\"");
        EXPECT_EQ(seen.threads[0], main_thread_);
        EXPECT_EQ(seen.destroyed_elsewhere, 0);
    }
}

// The first answer stands even when a success follows a failure, and dropping an answered channel
// adds no rejection.
TEST_F(AnswerChannelTest, LaterAnswersAreIgnored) {
    Seen seen;
    auto channel = AnswerChannel::create(recorder(seen), context_);
    channel->answer(ipc::Answer{false, "{\"code\":\"io_error\"}"});
    channel->answer(ipc::Answer{true, "null"});
    channel.reset();
    g_main_context_iteration(context_, FALSE);
    ASSERT_EQ(seen.answers.size(), 1u);
    EXPECT_EQ(seen.answers[0].json, "{\"code\":\"io_error\"}");
}

}  // namespace
}  // namespace tw::shell
