#pragma once
// Task runtime of the commands: one command thread that serves the synchronous commands in call
// order, a worker pool for the asynchronous command bodies and a separate blocking pool for long
// file work. Every task answers exactly once.
#include <atomic>
#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace tw::ipc {

// The text form of a task that did not finish: the exception's message, or a cancellation note.
std::string describe_task_failure(std::exception_ptr failure);

// Roots of the outside services that commands call, handed in by the program that owns the
// runtime. Empty means the built-in root; the window leaves them empty, and only the test
// driver points them elsewhere (loopback only).
struct ServiceRoots {
  std::string openai_api_root;
  std::string gemini_api_root;
  std::string discovery_origin;  // the five discovery request addresses move to this origin
};

class Runtime {
 public:
  // 0 threads picks a size from the machine.
  explicit Runtime(unsigned worker_threads = 0, unsigned blocking_threads = 0, ServiceRoots roots = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on the worker pool. If it throws, or is dropped unrun at shutdown,
  // `on_failure` gets the description instead (exactly one of the two runs to completion).
  void spawn(std::move_only_function<void()> task,
             std::move_only_function<void(std::string)> on_failure);

  // Runs `task` on the command thread: one thread, tasks served one at a time in the order they
  // were handed over, so the answers of synchronous commands keep the order of the calls. Same
  // failure rule as spawn.
  void serve_in_order(std::move_only_function<void()> task,
                      std::move_only_function<void(std::string)> on_failure);

  // Runs `work` on the blocking pool and waits for it from the calling thread (normally a
  // worker). An exception thrown by `work`, or the work being dropped, yields the failure text.
  template <class F>
  auto run_blocking(F&& work) -> std::expected<std::invoke_result_t<F>, std::string> {
    using T = std::invoke_result_t<F>;
    struct Shared {
      std::promise<T> promise;
      // 0 queued, 1 running, 2 given up: a job dropped by shutdown is given up by its waiter,
      // so the job never starts after its waiter has returned.
      std::atomic<int> state{0};
    };
    auto shared = std::make_shared<Shared>();
    auto future = shared->promise.get_future();
    post_blocking([shared, work = std::forward<F>(work)]() mutable {
      int queued = 0;
      if (!shared->state.compare_exchange_strong(queued, 1)) return;
      try {
        if constexpr (std::is_void_v<T>) {
          work();
          shared->promise.set_value();
        } else {
          shared->promise.set_value(work());
        }
      } catch (...) {
        shared->promise.set_exception(std::current_exception());
      }
    });
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (stopping()) {
        int queued = 0;
        if (shared->state.compare_exchange_strong(queued, 2)) {
          return std::unexpected(std::string{"the task was cancelled before it ran"});
        }
        future.wait();  // already running: let it finish
        break;
      }
    }
    try {
      if constexpr (std::is_void_v<T>) {
        future.get();
        return {};
      } else {
        return future.get();
      }
    } catch (...) {
      return std::unexpected(describe_task_failure(std::current_exception()));
    }
  }

  // True once shutdown has begun.
  bool stopping() const noexcept;

  const ServiceRoots& service_roots() const noexcept { return roots_; }

  // Stops the command thread and both pools: queued tasks that have not started are dropped (answering their failure).
  void shutdown();

 private:
  void post_blocking(std::move_only_function<void()> job);
  struct Pools;
  std::unique_ptr<Pools> pools_;
  ServiceRoots roots_;
};

}  // namespace tw::ipc
