#pragma once
// Task runtime of the asynchronous commands: a worker pool for the command bodies and a
// separate blocking pool for long file work. Every task answers exactly once.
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

class Runtime {
 public:
  // 0 threads picks a size from the machine.
  explicit Runtime(unsigned worker_threads = 0, unsigned blocking_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on the worker pool. If it throws, or is dropped unrun at shutdown,
  // `on_failure` gets the description instead (exactly one of the two runs to completion).
  void spawn(std::move_only_function<void()> task,
             std::move_only_function<void(std::string)> on_failure);

  // Runs `work` on the blocking pool and waits for it from the calling thread (normally a
  // worker). An exception thrown by `work`, or the work being dropped, yields the failure text.
  template <class F>
  auto run_blocking(F&& work) -> std::expected<std::invoke_result_t<F>, std::string> {
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    post_blocking([promise, work = std::forward<F>(work)]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          work();
          promise->set_value();
        } else {
          promise->set_value(work());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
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

  // Stops both pools: queued tasks that have not started are dropped (answering their failure).
  void shutdown();

 private:
  void post_blocking(std::move_only_function<void()> job);
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace tw::ipc
