/*
 * Covers what the window does around a running page: which navigations it lets through, whether a
 * page that ended is loaded again, and how unsaved text is kept outside the page. The navigation
 * rules are tried as single calls, while PageRestarts and KeptText carry state from row to row, so
 * the order of their rows matters. The last test joins a command runtime, an answer channel and a
 * GLib context to show that keeping text does not depend on the thread that runs commands.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/task_runtime.hpp"
#include "shell/kept_text.hpp"
#include "shell/page_guard.hpp"

namespace tw::shell {
namespace {

TEST(MayNavigate, OnlyTheAskedStartAndJumpsWithinThePage) {
    const std::string start = "tellwick://localhost/index.html";
    struct Row {
        const char* label;
        std::string target;
        std::string current;
        NavigationKind kind;
        bool asked;
        bool allowed;
    };
    // The start page passes only when it was asked for and the kind is other. A jump passes when
    // target and current differ in the fragment alone and it is no history move, so a changed
    // query or an empty current address is enough to refuse it.
    const std::vector<Row> rows = {
        {"the first start", start, "", NavigationKind::other, true, true},
        {"a start again after the page died", start, start, NavigationKind::other, true, true},
        {"the start page, not asked for", start, start, NavigationKind::other, false, false},
        {"a reload, even while a start is asked", start, start, NavigationKind::reload, true, false},
        {"back or forward", start, start + "#main", NavigationKind::back_forward, false, false},
        {"back within the page", start + "#main", start, NavigationKind::back_forward, false, false},
        {"a skip link", start + "#main", start, NavigationKind::other, false, true},
        {"from one place to another", start + "#b", start + "#a", NavigationKind::other, false, true},
        {"another page of the app", "tellwick://localhost/other.html#x", start, NavigationKind::other, false, false},
        {"the same page with a query", start + "?x=1", start, NavigationKind::other, false, false},
        {"another origin", "https://example.com/#main", start, NavigationKind::other, false, false},
        {"a look-alike host", "tellwick://localhost.example/index.html", start, NavigationKind::other, true, false},
        {"a fragment before anything is shown", start + "#main", "", NavigationKind::other, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto asked = row.asked ? std::optional<std::string_view>(start) : std::nullopt;
        EXPECT_EQ(may_navigate(row.target, row.current, row.kind, asked), row.allowed);
    }
}

TEST(PageRestarts, ASecondEndWithinAMinuteIsToldAndALaterOneReloads) {
    using namespace std::chrono_literals;
    // One object sees all six ends, each measured from the end before it, reloaded or not. At 100s
    // the last end was 41s ago, so no reload; at 200s it was 100s ago and at 261s 61s ago, so both
    // reload; at 262s just 1s has passed.
    PageRestarts restarts;
    const auto t0 = PageRestarts::Clock::time_point{} + 1000s;
    struct Step {
        std::chrono::seconds at;
        bool reload;
    };
    const std::vector<Step> steps = {
        {0s, true},     // the first end
        {59s, false},   // again within the minute: the user is asked
        {100s, false},  // the user reloaded; it died within a minute of the last end
        {200s, true},   // quiet for longer than a minute
        {261s, true},
        {262s, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        EXPECT_EQ(restarts.reload_at_end(t0 + step.at), step.reload);
    }
}

// The body has to parse: a failed EXPECT does not stop the function, and parsed is read right
// after it.
ipc::Answer call(KeptText& kept, const std::string& body) {
    auto parsed = read_ipc_body(body);
    EXPECT_TRUE(parsed.has_value()) << body;
    return kept.answer(*parsed);
}

TEST(KeptText, KeepsTheLastMirrorAndGivesItBack) {
    KeptText kept;
    struct Row {
        const char* label;
        std::string body;
        bool ok;
        std::string answer;  // the whole answer, or a piece of a refusal
    };
    // All rows talk to the same KeptText, so an answer depends on the rows above it; moving one
    // changes what later rows should expect.
    const std::vector<Row> rows = {
        {"nothing kept yet", R"({"command":"kept_unsaved_text"})", true, R"({"drafts":{}})"},
        {"a mirror", R"({"command":"keep_unsaved_text","args":{"drafts":{"capture:text":"Shipped é\n"}}})", true, "null"},
        {"given back", R"({"command":"kept_unsaved_text","args":{}})", true, R"({"drafts":{"capture:text":"Shipped é\n"}})"},
        {"given back again: taking does not drop it", R"({"command":"kept_unsaved_text"})", true,
         R"({"drafts":{"capture:text":"Shipped é\n"}})"},
        {"drafts that are not an object", R"({"command":"keep_unsaved_text","args":{"drafts":"x"}})", false, "one object"},
        {"no drafts", R"({"command":"keep_unsaved_text","args":{}})", false, "one object"},
        {"a refused mirror keeps the last one", R"({"command":"kept_unsaved_text"})", true,
         R"({"drafts":{"capture:text":"Shipped é\n"}})"},
        {"a newer mirror replaces it whole", R"({"command":"keep_unsaved_text","args":{"drafts":{"posts:p":{"title":"T"}}}})",
         true, "null"},
        {"only the newer one", R"({"command":"kept_unsaved_text"})", true, R"({"drafts":{"posts:p":{"title":"T"}}})"},
        {"everything saved", R"({"command":"keep_unsaved_text","args":{"drafts":{}}})", true, "null"},
        {"nothing left", R"({"command":"kept_unsaved_text"})", true, R"({"drafts":{}})"},
        {"any other command", R"({"command":"get_default_vault_root"})", false, "not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto answer = call(kept, row.body);
        EXPECT_EQ(answer.ok, row.ok) << answer.json;
        if (row.ok) EXPECT_EQ(answer.json, row.answer);
        else EXPECT_NE(answer.json.find(row.answer), std::string::npos) << answer.json;
    }
}

TEST(KeptText, AMirrorIsAnsweredWhileTheCommandThreadIsHeld) {
    GMainContext* context = g_main_context_new();
    ASSERT_TRUE(g_main_context_acquire(context));
    {
        // The inner block ends the runtime and kept before the context is released, since answers
        // are delivered through that context.
        ipc::Runtime runtime{2, 1};
        KeptText kept;
        std::promise<void> release;
        // Occupies the command thread until release is set; a shared_future lets the job be
        // copied, which a plain future would not.
        runtime.serve_in_order([gate = release.get_future().share()] { gate.wait(); }, [](std::string) {});
        std::vector<ipc::Answer> answers;
        auto channel = [&] { return AnswerChannel::create([&](ipc::Answer a) { answers.push_back(std::move(a)); }, context); };
        // Hands the text out in pieces as a body stream would: 40 bytes into a buffer of 16 come
        // out as 16, 16, 8 and then 0 for the end. Text and position sit behind shared pointers,
        // so copies of the reader go on from the same place.
        auto body_of = [](std::string text) {
            auto held = std::make_shared<std::string>(std::move(text));
            auto at = std::make_shared<std::size_t>(0);
            return ChunkReader([held, at](char* buffer, std::size_t size) -> std::ptrdiff_t {
                const std::size_t n = std::min(size, held->size() - *at);
                std::copy_n(held->data() + *at, n, buffer);
                *at += n;
                return static_cast<std::ptrdiff_t>(n);
            });
        };
        hand_over_kept_text_from(body_of(R"({"command":"keep_unsaved_text","args":{"drafts":{"k":"v"}}})"), channel(),
                                 runtime, kept);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (answers.empty() && std::chrono::steady_clock::now() < deadline) {
            // Answers arrive through this context, so the test has to turn it by hand; FALSE
            // returns at once when nothing is waiting, which lets the deadline be checked.
            g_main_context_iteration(context, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Counted before the gate opens, so an answer that had to wait for the command thread
        // cannot pass. The gate opens before the assertion, so the held job is freed even when the
        // test fails.
        const std::size_t answered_while_held = answers.size();
        release.set_value();
        ASSERT_EQ(answered_while_held, 1u) << "a mirror must not wait for the command thread";
        EXPECT_TRUE(answers[0].ok);
        EXPECT_EQ(call(kept, R"({"command":"kept_unsaved_text"})").json, R"({"drafts":{"k":"v"}})");
    }
    g_main_context_release(context);
    g_main_context_unref(context);
}

}  // namespace
}  // namespace tw::shell
