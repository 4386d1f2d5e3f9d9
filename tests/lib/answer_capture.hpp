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
  TempAppData() {
    char tmpl[] = "/tmp/tw-lib-test-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    path_ = made ? made : "/tmp";
    const char* old = std::getenv("LOCALAPPDATA");
    if (old) old_ = old;
    ::setenv("LOCALAPPDATA", path_.c_str(), 1);
  }
  ~TempAppData() {
    if (old_) ::setenv("LOCALAPPDATA", old_->c_str(), 1);
    else ::unsetenv("LOCALAPPDATA");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> old_;
};

}  // namespace tw::testing
