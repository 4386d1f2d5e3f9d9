/*
 * Drives the task runtime from outside: work goes in as a body plus a failure callback, and the
 * tests count which of the two was reached. Atomics, promises and captured strings carry results
 * back from the worker threads, and they are declared before the runtime so that they outlive the
 * tasks using them. Assertions are made after the runtime is destroyed, after a join or after a
 * future is ready, so no result is read while a task may still write it. The shutdown tests hold a
 * thread behind a gate, queue more work, begin the shutdown and then open the gate. The same
 * promises are checked for pooled, blocking and in-order work.
 */
#include "platform/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <mutex>
#include <set>
#include <vector>

#include "answer_capture.hpp"
#include "lib/answers.hpp"

namespace tw::ipc {
namespace {

// The two counters are independent: a body that throws has already raised ran, so a throwing case
// expects one run and one failure, not one or the other.
TEST(RuntimeTest, EveryTaskRunsOrReportsExactlyOnce) {
  struct Case {
    const char* what;
    std::function<void(std::atomic<int>&)> body;
    int runs;
    int failures;
  };
  const std::vector<Case> cases = {
      {"completes", [](std::atomic<int>& ran) { ++ran; }, 1, 0},
      {"throws an exception", [](std::atomic<int>& ran) { ++ran; throw std::runtime_error("boom"); }, 1, 1},
      {"throws a non-exception", [](std::atomic<int>& ran) { ++ran; throw 7; }, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> ran{0}, failed{0};
    std::string reason;
    {
      Runtime runtime{2, 1};
      std::promise<void> done;
      // The callback stores the text before raising failed. Both are read after the inner block
      // ends, so the plain string needs no lock.
      runtime.spawn([&] { c.body(ran); }, [&](std::string d) { reason = std::move(d); ++failed; });
    }  // the destructor waits for the queued work
    EXPECT_EQ(ran.load(), c.runs);
    EXPECT_EQ(failed.load(), c.failures);
    if (c.failures) EXPECT_FALSE(reason.empty());
  }
}

TEST(RuntimeTest, FailureDescriptionCarriesTheExceptionText) {
  std::promise<std::string> reason;
  // Declared after the promise and so destroyed before it, which keeps the callback's reference
  // valid for as long as a task can run.
  Runtime runtime{1, 1};
  runtime.spawn([] { throw std::runtime_error("disk on fire"); }, [&](std::string d) { reason.set_value(d); });
  const std::string text = reason.get_future().get();
  EXPECT_NE(text.find("disk on fire"), std::string::npos) << text;
}

TEST(RuntimeTest, BlockingWorkRunsOnTheOtherPoolAndReportsFailures) {
  Runtime runtime{1, 1};
  std::promise<void> checked;
  runtime.spawn(
      [&] {
        const auto worker = std::this_thread::get_id();
        // Called from inside the only worker, which waits here for the result. The job must
        // therefore run on another thread, and the thread ids compared inside it show that it
        // does.
        auto value = runtime.run_blocking([&] {
          EXPECT_NE(std::this_thread::get_id(), worker);
          return 41 + 1;
        });
        EXPECT_EQ(value, 42);
        auto thrown = runtime.run_blocking([]() -> int { throw std::runtime_error("bad sector"); });
        ASSERT_FALSE(thrown.has_value());
        EXPECT_NE(thrown.error().find("bad sector"), std::string::npos);
        // A job that returns nothing still gives a result object, so success and failure are told
        // apart in the same way as for a job with a value.
        auto nothing = runtime.run_blocking([] {});
        EXPECT_TRUE(nothing.has_value());
        checked.set_value();
      },
      [](std::string d) { ADD_FAILURE() << d; });
  checked.get_future().get();
}

TEST(RuntimeTest, ShutdownAnswersTasksThatNeverRan) {
  std::atomic<int> ran{0}, failed{0};
  {
    Runtime runtime{1, 1};
    std::promise<void> release;
    // A shared future can be copied into the task, so the task holds its own handle to the gate.
    auto gate = release.get_future().share();
    // The single worker is held, so the next tasks stay queued until shutdown drops them.
    runtime.spawn([gate] { gate.wait(); }, [](std::string) {});
    for (int i = 0; i < 5; ++i) runtime.spawn([&] { ++ran; }, [&](std::string) { ++failed; });
    // Shutdown gets its own thread because this one must stay free to open the gate that the held
    // worker is waiting on.
    std::thread stopper([&] { runtime.shutdown(); });
    // Gives shutdown time to begin while the five tasks are still queued. How many of them get to
    // run is left open, so the checks below don't depend on an exact split.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
    stopper.join();
    // After shutdown nothing runs; the task still answers.
    runtime.spawn([&] { ++ran; }, [&](std::string) { ++failed; });
  }
  // Five queued tasks and one handed over after shutdown make 6 answers, each counted as a run or
  // a failure. The gate task is in neither counter. The late task alone accounts for the minimum
  // of one failure.
  EXPECT_EQ(ran.load() + failed.load(), 6);
  EXPECT_GE(failed.load(), 1);
}

// Eight threads race to answer the same request. The return value tells each caller whether its
// answer was the one delivered, and the capture confirms from the receiving side that one arrived.
TEST(RuntimeTest, OnceResponderDeliversOnlyTheFirstAnswer) {
  testing::AnswerCapture capture;
  lib::OnceResponder once{capture.responder()};
  std::vector<std::thread> threads;
  std::atomic<int> delivered{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      if (once.answer(Answer{true, std::to_string(i)})) ++delivered;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered.load(), 1);
  EXPECT_EQ(capture.count(), 1u);
}

}  // namespace
}  // namespace tw::ipc

namespace tw::ipc {
namespace {

TEST(RuntimeTest, ShutdownGivesUpQueuedBlockingWorkWithoutHanging) {
  std::atomic<bool> late_ran{false};
  std::promise<std::string> outcome;
  {
    Runtime runtime{1, 1};
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::promise<void> busy;
    // The one blocking thread is held; the second job stays queued.
    runtime.spawn([&, gate] { (void)runtime.run_blocking([&, gate] { busy.set_value(); gate.wait(); }); },
                  [](std::string) {});
    // Without this wait the second job could reach the blocking thread first and run, and nothing
    // would be left in the queue to cancel.
    busy.get_future().wait();
    // A plain thread makes the call, since it blocks until the job is answered and the only worker
    // is already waiting on the first job.
    std::thread waiter_task([&] {
      auto r = runtime.run_blocking([&] { late_ran = true; });
      outcome.set_value(r ? "ran" : r.error());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::thread stopper([&] { runtime.shutdown(); });
    // Read before the gate opens: the queued job has to be answered while the blocking thread is
    // still held, which is what shows that the caller does not hang.
    const std::string text = outcome.get_future().get();
    EXPECT_NE(text.find("cancelled"), std::string::npos) << text;
    release.set_value();
    stopper.join();
    waiter_task.join();
  }
  EXPECT_FALSE(late_ran.load());
}

}  // namespace
}  // namespace tw::ipc

namespace tw::ipc {
namespace {

TEST(RuntimeTest, TheCommandThreadServesOneAtATimeInHandOverOrder) {
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0};
  bool overlapped = false;
  std::mutex seen;
  {
    // Several workers are available on purpose, so that order and a single thread id cannot come
    // from having just one thread to run on.
    Runtime runtime{4, 1};
    for (int i = 0; i < 12; ++i) {
      runtime.serve_in_order(
          [&, i] {
            // fetch_add returns the value before the increment, so anything but 0 means another
            // task is between this line and the matching fetch_sub.
            if (running.fetch_add(1) != 0) overlapped = true;
            // Early tasks take longest: a pool would finish them out of order.
            std::this_thread::sleep_for(std::chrono::milliseconds(12 - i));
            {
              std::lock_guard lock(seen);
              order.push_back(i);
              threads.insert(std::this_thread::get_id());
            }
            running.fetch_sub(1);
          },
          [](std::string d) { ADD_FAILURE() << d; });
    }
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(overlapped);
}

TEST(RuntimeTest, TheCommandThreadAnswersFailuresAndDropsLikeThePool) {
  {
    std::promise<std::string> reason;
    Runtime runtime{1, 1};
    runtime.serve_in_order([] { throw std::runtime_error("torn page"); }, [&](std::string d) { reason.set_value(d); });
    const std::string text = reason.get_future().get();
    EXPECT_NE(text.find("torn page"), std::string::npos) << text;
  }
  std::atomic<int> ran{0}, failed{0};
  {
    Runtime runtime{1, 1};
    std::promise<void> release;
    auto gate = release.get_future().share();
    runtime.serve_in_order([gate] { gate.wait(); }, [](std::string) {});
    // Three queued tasks and one handed over after shutdown give the total of 4 checked below.
    for (int i = 0; i < 3; ++i) runtime.serve_in_order([&] { ++ran; }, [&](std::string) { ++failed; });
    std::thread stopper([&] { runtime.shutdown(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
    stopper.join();
    runtime.serve_in_order([&] { ++ran; }, [&](std::string) { ++failed; });
  }
  EXPECT_EQ(ran.load() + failed.load(), 4);
  EXPECT_GE(failed.load(), 1);
}

}  // namespace
}  // namespace tw::ipc
