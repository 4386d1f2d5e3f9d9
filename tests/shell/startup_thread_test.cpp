/*
 * Tries the helper that runs start-up work on a thread of its own and hands control back once that
 * work is done. The work writes what it sees into locals of the test, which depends on the helper
 * waiting for it. Failing work is tried in a child process, as it ends the whole process with code
 * 101.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "shell/startup_thread.hpp"

namespace tw::shell {
namespace {

TEST(StartupThread, RunsTheWorkOnItsOwnThreadWithAnEightMebibyteStackAndWaits) {
    pthread_t caller = pthread_self();
    bool other_thread = false;
    std::size_t stack = 0;
    char name[16] = {};
    bool finished = false;
    const auto result = run_on_startup_thread([&] {
        other_thread = !pthread_equal(caller, pthread_self());
        pthread_attr_t attr;
        // A failed ASSERT leaves just the lambda; finished then stays false and fails the test
        // outside.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        pthread_getname_np(pthread_self(), name, sizeof name);
        finished = true;
    });
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(finished);  // joined before returning
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, startup_stack_size);
    EXPECT_STREQ(name, "tw-app-context");
}

TEST(StartupThread, FailedWorkEndsTheProcessWith101AndOneLine) {
    // Runs the binary anew for the child instead of going on from a plain fork, which is
    // unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int kind = 0; kind < 2; ++kind) {
        EXPECT_EXIT(
            {
                (void)run_on_startup_thread([kind] {
                    // Kind 0 throws a standard exception and kind 1 a plain int, so both sorts of
                    // failure are covered; work that returned would reach exit(0) and fail the
                    // check.
                    if (kind == 0) throw std::runtime_error("configuration: broken");
                    throw 42;
                });
                std::exit(0);
            },
            ::testing::ExitedWithCode(101), "creating the generated application context failed");
    }
}

TEST(StartupThread, FatalMessageNamesTheStepThenTheReason) {
    EXPECT_EQ(fatal_message("unable to create thread with 8MiB stack", "Resource temporarily unavailable"),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable");
    EXPECT_EQ(fatal_message("error while running Tellwick", "cannot open display"),
              "error while running Tellwick: cannot open display");
}

}  // namespace
}  // namespace tw::shell
