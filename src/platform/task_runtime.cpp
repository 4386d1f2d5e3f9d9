/*
 * Runs tasks on three Asio pools and sees to it that a task which throws or is dropped still gets
 * an answer. spawn and serve_in_order go through post_guarded, which moves the task and a
 * FailureGuard into the pool together; post_blocking posts bare jobs whose result run_blocking
 * collects through a future. The pools share one stopped flag, which shutdown sets before stopping
 * them and the posting methods read to refuse new work.
 */
#include "platform/task_runtime.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace tw::ipc {
namespace {

// Runs the failure callback if the task is destroyed without having started, so a task
// dropped at shutdown still answers.
class FailureGuard {
 public:
  explicit FailureGuard(std::move_only_function<void(std::string)> on_failure)
      : on_failure_(std::move(on_failure)) {}
  // Taking the flag from the source leaves a moved-from guard silent, so the callback answers once
  // however often the handler is moved.
  FailureGuard(FailureGuard&& other) noexcept
      : on_failure_(std::move(other.on_failure_)), armed_(std::exchange(other.armed_, false)) {}
  FailureGuard& operator=(FailureGuard&&) = delete;
  ~FailureGuard() {
    if (armed_ && on_failure_) {
      try {
        on_failure_("the task was cancelled before it ran");
      } catch (...) {
      }
    }
  }
  void disarm() { armed_ = false; }
  void fail(std::string description) {
    // Disarmed before the call, so a callback that throws is not called again by the destructor.
    armed_ = false;
    if (on_failure_) on_failure_(std::move(description));
  }

 private:
  std::move_only_function<void(std::string)> on_failure_;
  bool armed_ = true;
};

// An explicit request wins, even 1; the floor of 2 applies to the fallback. When
// hardware_concurrency() is 0 (unknown), the constructor passes min(0, 8) = 0 and gets 2 workers;
// 16 cores give 8.
unsigned pick(unsigned requested, unsigned fallback) {
  if (requested != 0) return requested;
  return std::max(fallback, 2u);
}

}  // namespace

std::string describe_task_failure(std::exception_ptr failure) {
  if (!failure) return "the task failed without a reason";
  // future_error derives from std::exception, so its handler must come first, or a broken promise
  // would be reported as a panic.
  try {
    std::rethrow_exception(failure);
  } catch (const std::future_error& e) {
    if (e.code() == std::future_errc::broken_promise) return "the task was cancelled before it finished";
    return std::string{"the task failed: "} + e.what();
  } catch (const std::exception& e) {
    return std::string{"the task panicked: "} + e.what();
  } catch (...) {
    return "the task panicked with an unknown exception";
  }
}

struct Runtime::Pools {
  Pools(unsigned workers, unsigned blocking) : command_thread(1), worker_pool(workers), blocking_pool(blocking) {}
  // One thread: asio runs what is posted to it in posting order.
  asio::thread_pool command_thread;
  asio::thread_pool worker_pool;
  asio::thread_pool blocking_pool;
  std::atomic<bool> stopped{false};
};

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads, ServiceRoots roots) : roots_(std::move(roots)) {
  const unsigned hw = std::thread::hardware_concurrency();
  pools_ = std::make_unique<Pools>(pick(worker_threads, std::min(hw, 8u)),
                                   pick(blocking_threads, 4u));
}

Runtime::~Runtime() {
  // Let queued and running work finish: every task still answers.
  pools_->command_thread.join();
  pools_->worker_pool.join();
  pools_->blocking_pool.join();
}

namespace {

// A task that passes the check just before shutdown still answers: stop() leaves it queued, and
// its guard fires when Asio destroys the handler with the pool.
void post_guarded(asio::thread_pool& pool, const std::atomic<bool>& stopped, std::move_only_function<void()> task,
                  std::move_only_function<void(std::string)> on_failure) {
  FailureGuard guard{std::move(on_failure)};
  if (stopped.load()) return;  // guard answers on leaving
  asio::post(pool, [task = std::move(task), guard = std::move(guard)]() mutable {
    try {
      task();
      guard.disarm();
    } catch (...) {
      guard.fail(describe_task_failure(std::current_exception()));
    }
  });
}

}  // namespace

void Runtime::spawn(std::move_only_function<void()> task,
                    std::move_only_function<void(std::string)> on_failure) {
  post_guarded(pools_->worker_pool, pools_->stopped, std::move(task), std::move(on_failure));
}

void Runtime::serve_in_order(std::move_only_function<void()> task,
                             std::move_only_function<void(std::string)> on_failure) {
  post_guarded(pools_->command_thread, pools_->stopped, std::move(task), std::move(on_failure));
}

// run_blocking holds its own reference to the promise, so after a drop its future stays unready;
// its 20 ms check of stopping() then returns the cancellation text.
void Runtime::post_blocking(std::move_only_function<void()> job) {
  if (pools_->stopped.load()) return;  // dropping the job breaks its promise
  asio::post(pools_->blocking_pool, std::move(job));
}

bool Runtime::stopping() const noexcept { return pools_->stopped.load(); }

void Runtime::shutdown() {
  if (pools_->stopped.exchange(true)) return;
  // The flag is already set here, so a worker waiting in run_blocking for a queued job gives up at
  // its next check instead of holding up the worker join.
  pools_->blocking_pool.stop();
  pools_->worker_pool.stop();
  pools_->command_thread.stop();
  pools_->blocking_pool.join();
  pools_->worker_pool.join();
  pools_->command_thread.join();
}

}  // namespace tw::ipc
