/*
 * Sends IPC calls through the hand-over functions to a runtime and watches when, where and in what
 * order they are answered. Each call carries an answer channel whose finisher appends to finished_
 * on the test thread, which owns the GLib context and must iterate it for answers to arrive.
 * Several tests hold the command thread behind a promise, so that waiting, ordering and shutdown
 * can be observed without relying on lucky timing. The body reader is also tested directly, with
 * sources that count the bytes requested or delivered.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/task_runtime.hpp"
#include "shell/call_handover.hpp"

namespace tw::shell {
namespace {

// The test thread owns a main context standing in for the window's loop.
class CallHandoverTest : public ::testing::Test {
protected:
    // Each test gets a fresh context, so a source still pending from an earlier test cannot run in
    // this one.
    void SetUp() override {
        context_ = g_main_context_new();
        ASSERT_TRUE(g_main_context_acquire(context_));
        main_thread_ = std::this_thread::get_id();
    }
    void TearDown() override {
        g_main_context_release(context_);
        g_main_context_unref(context_);
    }

    // One record per finish; its position in finished_ is the order in which answers reached the
    // loop.
    struct Finished {
        std::string label;
        ipc::Answer answer;
        bool on_main;
    };

    // The finisher captures the fixture, so channels must be finished or dropped before the
    // fixture goes. The thread is compared when the answer is finished, not when the channel is
    // made.
    std::shared_ptr<AnswerChannel> channel(std::string label) {
        return AnswerChannel::create(
            [this, label = std::move(label)](ipc::Answer a) {
                finished_.push_back({label, std::move(a), std::this_thread::get_id() == main_thread_});
            },
            context_);
    }

    // Plugin calls are answered by the handler on the loop, with their command as the answer.
    PluginHandler plugin_handler() {
        // Answers before returning, and dumps the command as a JSON string, so the quotes are part
        // of the answer. Tests search for the bare command inside it.
        return [this](std::shared_ptr<AnswerChannel> ch, IpcCall call) {
            plugin_on_main_.push_back(std::this_thread::get_id() == main_thread_);
            ch->answer(ipc::Answer{true, nlohmann::json(call.command).dump()});
        };
    }

    // Returns once enough answers are in or after twenty seconds, without reporting which. Callers
    // assert the size afterwards, and need further turns if they want to catch a surplus answer.
    void drain_until(std::size_t answers) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (finished_.size() < answers && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(context_, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    GMainContext* context_ = nullptr;
    std::thread::id main_thread_;
    std::vector<Finished> finished_;
    std::vector<bool> plugin_on_main_;
};

TEST_F(CallHandoverTest, CallsAreServedOffTheLoopAndAnsweredInCallOrder) {
    // The promise is declared after the runtime and so is destroyed before it. If an assertion
    // leaves the test early, the abandoned promise still makes the future ready, and the held task
    // can end before the runtime is torn down.
    ipc::Runtime runtime{2, 1};
    // The command thread is held, so every call handed over waits behind it.
    std::promise<void> release;
    // share() turns the move-only future into a copyable one, so the closure holding it can be
    // copied.
    runtime.serve_in_order([gate = release.get_future().share()] { gate.wait(); }, [](std::string) {});

    struct Call {
        const char* label;
        std::string body;
        bool ok;
        std::string answer_part;  // a piece of the answer's JSON
    };
    // Mixes calls that could be refused at once with commands and plugins, so a shortcut for any
    // kind would show up as an answer out of turn.
    const std::vector<Call> calls = {
        {"unknown command", R"({"command":"no_such_command"})", false, "Command no_such_command not found"},
        {"plugin", R"({"command":"plugin:window|close","args":{}})", true, "plugin:window|close"},
        {"not JSON", "{", false, ""},
        {"synchronous command", R"({"command":"get_default_vault_root"})", true, "/"},
        {"argument refusal", R"({"command":"get_topic","args":{}})", false, "vaultPath"},
        {"second plugin", R"({"command":"plugin:dialog|open","args":{}})", true, "plugin:dialog|open"},
    };
    // Only this thread opens the gate, and it does so further down. A hand-over that waited for
    // the command thread would therefore hang here, while the bound catches one that is merely
    // slow.
    const auto before = std::chrono::steady_clock::now();
    for (const auto& c : calls) hand_over_call(c.body, channel(c.label), runtime, plugin_handler(), context_);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "handing over must not wait";

    // The loop keeps turning while the command thread is busy, and nothing is answered on it.
    for (int i = 0; i < 50; ++i) {
        g_main_context_iteration(context_, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Even the unknown command and the malformed body wait their turn: refusing them early would
    // put their answers ahead of earlier calls.
    EXPECT_TRUE(finished_.empty());

    release.set_value();
    drain_until(calls.size());
    ASSERT_EQ(finished_.size(), calls.size());
    // Compared index by index, because the position is what is being tested. The size assertion
    // above keeps both lists in range.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].label);
        EXPECT_EQ(finished_[i].label, calls[i].label) << "answers must keep the order of the calls";
        EXPECT_EQ(finished_[i].answer.ok, calls[i].ok) << finished_[i].answer.json;
        EXPECT_NE(finished_[i].answer.json.find(calls[i].answer_part), std::string::npos) << finished_[i].answer.json;
        EXPECT_TRUE(finished_[i].on_main);
    }
    // One entry per plugin call, so this checks both the thread and that the handler ran exactly
    // twice.
    EXPECT_EQ(plugin_on_main_, (std::vector<bool>{true, true})) << "plugins must run on the loop";
}

// The provider id is unknown, so a failed answer is expected.
TEST_F(CallHandoverTest, ATaskCommandIsAnsweredOnceFromThePool) {
    ipc::Runtime runtime{2, 1};
    hand_over_call(R"({"command":"list_provider_models","args":{"providerId":"none-such"}})", channel("task"), runtime,
                   plugin_handler(), context_);
    drain_until(1);
    // Draining stopped at the first answer; these turns would bring in a second one before the
    // count is checked.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(context_, FALSE);
    ASSERT_EQ(finished_.size(), 1u);
    EXPECT_FALSE(finished_[0].answer.ok);
    EXPECT_TRUE(finished_[0].on_main);
}

TEST_F(CallHandoverTest, CallsCutOffByShutdownAreStillAnswered) {
    {
        // The inner block destroys the runtime before anything is drained, so both answers must
        // survive it as work waiting on the context.
        ipc::Runtime runtime{1, 1};
        std::promise<void> release;
        runtime.serve_in_order([gate = release.get_future().share()] { gate.wait(); }, [](std::string) {});
        hand_over_call(R"({"command":"get_default_vault_root"})", channel("queued"), runtime, plugin_handler(), context_);
        // Shutdown runs on its own thread because this one must stay free to open the gate while
        // shutdown is under way.
        std::thread stopper([&] { runtime.shutdown(); });
        // The gate opens only once shutdown has begun, however late the stopper gets to run.
        for (int i = 0; i < 10000 && !runtime.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.set_value();
        stopper.join();
        // The second way to be cut off: the first call was already queued when shutdown began,
        // this one arrives after it ended. Both must be answered as cancelled rather than left
        // waiting.
        hand_over_call(R"({"command":"get_default_vault_root"})", channel("after shutdown"), runtime, plugin_handler(),
                       context_);
    }
    drain_until(2);
    ASSERT_EQ(finished_.size(), 2u);
    for (const auto& f : finished_) {
        SCOPED_TRACE(f.label);
        EXPECT_FALSE(f.answer.ok);
        EXPECT_NE(f.answer.json.find("cancelled"), std::string::npos) << f.answer.json;
    }
}

// A body source that hands out `bytes` in reads of at most `step` bytes, then fails or ends,
// counting what it was asked for.
struct FakeBody {
    // With the default step of 7, a 42-byte body takes six reads and a 100-byte body fifteen, the
    // last of 2 bytes, so callers must join partial reads.
    std::string bytes;
    std::size_t step = 7;
    bool fail_at_end = false;
    std::size_t handed = 0;
    std::size_t asked = 0;

    // The closure points at this object, which must stay in place until reading ends. It returns a
    // positive count for data, 0 for the end and -1 for failure, and reports failure only after
    // all bytes are handed out.
    ChunkReader reader() {
        return [this](char* buffer, std::size_t size) -> std::ptrdiff_t {
            asked += size;
            if (handed == bytes.size()) return fail_at_end ? -1 : 0;
            // The smallest limit wins: room for 50, a step of 7 and 2 bytes left give 2, so
            // neither the buffer nor the source is overrun.
            const std::size_t n = std::min({size, step, bytes.size() - handed});
            std::copy_n(bytes.data() + handed, n, buffer);
            handed += n;
            return static_cast<std::ptrdiff_t>(n);
        };
    }
};

// A body of exactly 100 bytes passes and one of 101 does not. Telling them apart takes one byte
// past the cap, which is why up to 101 bytes may be handed out, even from the 1000-byte body.
TEST(ReadCallBody, ReadsUpToTheCapAndRefusesOneByteMore) {
    constexpr std::size_t cap = 100;
    struct Row {
        const char* label;
        std::size_t size;
        bool fail_at_end;
        bool ok;
        std::string refusal_part;
    };
    const std::vector<Row> rows = {
        {"empty", 0, false, true, ""},
        {"small", 42, false, true, ""},
        {"exactly the cap", cap, false, true, ""},
        {"one byte over", cap + 1, false, false, "larger than"},
        {"far over", 10 * cap, false, false, "larger than"},
        {"a stream that fails part-way", 42, true, false, "could not read the IPC request"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FakeBody body{std::string(row.size, 'x'), 7, row.fail_at_end};
        auto read = read_call_body(body.reader(), cap);
        ASSERT_EQ(read.has_value(), row.ok);
        // The assertion above has matched the result's state to the row, so each branch reads the
        // side that is present.
        if (row.ok) EXPECT_EQ(*read, body.bytes);
        else EXPECT_NE(read.error().find(row.refusal_part), std::string::npos) << read.error();
        EXPECT_LE(body.handed, cap + 1) << "reading stops at the cap";
    }
}

TEST(ReadCallBody, TheWindowsCapIs64MiBAndNothingPastItIsKept) {
    // An endless body: the reader must stop on its own, having asked for barely more than the cap.
    std::size_t asked = 0;
    // Fills every buffer and never reports an end, so only the cap can stop the loop. It counts
    // requested bytes, which also limits the size of the last request: the total may reach
    // 67,108,865, one more than the cap.
    const ChunkReader endless = [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
        asked += size;
        std::fill_n(buffer, size, '{');
        return static_cast<std::ptrdiff_t>(size);
    };
    auto read = read_call_body(endless);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("64 MiB"), std::string::npos) << read.error();
    EXPECT_EQ(kMaxCallBody, std::size_t{64} << 20);
    EXPECT_LE(asked, kMaxCallBody + 1);
}

TEST_F(CallHandoverTest, ABodyIsReadOffTheLoopAndAnOversizedOneIsRefused) {
    ipc::Runtime runtime{2, 1};
    // The body, the thread id and the second body are reached through references or pointers from
    // another thread, so they have to live until both answers are in.
    FakeBody fits{R"({"command":"get_default_vault_root"})"};
    std::thread::id read_on;
    hand_over_call_from(
        [&, inner = fits.reader()](char* b, std::size_t n) {
            read_on = std::this_thread::get_id();
            return inner(b, n);
        },
        channel("fits"), runtime, plugin_handler(), context_);
    // One byte over the cap in steps of 65,536 takes at least 1025 reads, so the refusal comes
    // after many partial reads.
    FakeBody over{std::string(kMaxCallBody + 1, ' '), 1 << 16};
    hand_over_call_from(over.reader(), channel("over"), runtime, plugin_handler(), context_);
    drain_until(2);
    ASSERT_EQ(finished_.size(), 2u);
    // Read only after draining, when the body has been consumed and its answer has come back to
    // this thread.
    EXPECT_NE(read_on, main_thread_) << "the body is not read on the main loop";
    EXPECT_EQ(finished_[0].label, "fits");
    EXPECT_TRUE(finished_[0].answer.ok) << finished_[0].answer.json;
    EXPECT_EQ(finished_[1].label, "over");
    EXPECT_FALSE(finished_[1].answer.ok);
    EXPECT_NE(finished_[1].answer.json.find("larger than 64 MiB"), std::string::npos) << finished_[1].answer.json;
    EXPECT_TRUE(finished_[1].on_main);
}

TEST_F(CallHandoverTest, TheSnapshotPollIsAnsweredWhileTheCommandThreadIsHeldAndNothingElseGoesBeside) {
    ipc::Runtime runtime{2, 1};
    std::promise<void> release;
    runtime.serve_in_order([gate = release.get_future().share()] { gate.wait(); }, [](std::string) {});
    FakeBody poll{R"({"command":"get_performance_snapshot","args":{"vaultPath":"/no/such/vault","limit":40}})"};
    // Takes neither a plugin handler nor a context, unlike the ordered hand-over. The gate stays
    // shut until the end of the test, so an answer here cannot have come through the held queue.
    hand_over_unordered_call_from(poll.reader(), channel("poll"), runtime);
    FakeBody other{R"({"command":"get_default_vault_root"})"};
    hand_over_unordered_call_from(other.reader(), channel("other"), runtime);
    drain_until(2);
    ASSERT_EQ(finished_.size(), 2u) << "the held command thread must not hold the poll back";
    for (const auto& f : finished_) {
        SCOPED_TRACE(f.label);
        // One comparison covers both calls: true for the poll, although its vault path does not
        // exist, and false for the other. Matching by label leaves the order of the two answers
        // open.
        EXPECT_TRUE(f.on_main);
        // The poll runs its command; anything else is refused unrun.
        EXPECT_EQ(f.answer.ok, f.label == "poll") << f.answer.json;
        if (f.label == "other") EXPECT_NE(f.answer.json.find("outside the call order"), std::string::npos) << f.answer.json;
    }
    release.set_value();
}

}  // namespace
}  // namespace tw::shell
