#pragma once
// Collects the answers given to requests in a test, with the thread each came from.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/ipc.hpp"
#include "support/vault_fixture.hpp"

namespace tw::testing {

class AnswerCapture {
 public:
  ipc::Responder responder() {
    return [this](ipc::Answer a) {
      std::lock_guard lock(mu_);
      answers_.push_back(std::move(a));
      threads_.push_back(std::this_thread::get_id());
      cv_.notify_all();
    };
  }
  // Waits until at least `n` answers arrived (or the timeout passed) and returns how many did.
  std::size_t wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return answers_.size() >= n; });
    return answers_.size();
  }
  std::size_t count() {
    std::lock_guard lock(mu_);
    return answers_.size();
  }
  ipc::Answer answer(std::size_t i = 0) {
    std::lock_guard lock(mu_);
    return answers_.at(i);
  }
  std::thread::id thread(std::size_t i = 0) {
    std::lock_guard lock(mu_);
    return threads_.at(i);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ipc::Answer> answers_;
  std::vector<std::thread::id> threads_;
};

// Points LOCALAPPDATA at a fresh temporary folder for the life of the object.
class TempAppData {
 public:
  TempAppData() : env_("LOCALAPPDATA", dir_.path().string()) {}
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace tw::testing
