/*
 * Starts the driver with its standard output on a pipe, collects what it prints and turns its wait
 * status into an exit code. A child from `start_driver` must be passed to `finish_driver`, which
 * closes the pipe and reaps the process; `drive_within` does both itself, against a deadline. The
 * `drive` functions also strip the line end, which `run_driver` leaves in place.
 */
#include "support/ipc_driver.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tw::testing {

namespace fs = std::filesystem;

namespace {

// Takes off each trailing CR or LF, so an answer ending in CR LF or in blank lines loses them all;
// an empty text stays empty.
void drop_line_end(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

}  // namespace

fs::path driver_path() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tellwick-ipc"; }

DriverChild start_driver(const std::vector<std::string>& args) {
  const std::string exe = driver_path().string();
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  DriverChild child;
  const int rc = posix_spawn(&child.pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's write end is closed by now: while it stayed open, reading to the end would never
  // finish.
  if (rc != 0) {
    ::close(fds[0]);
    return {};
  }
  child.out = fds[0];
  return child;
}

std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

DriverRun finish_driver(DriverChild child) {
  DriverRun run;
  if (child.pid < 0) return run;
  run.out = read_all(child.out);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  // A child ended by a signal has no exit code and gives -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

LimitedRun drive_within(const std::string& command, const std::string& args, int seconds) {
  LimitedRun run;
  DriverChild child = start_driver({command, args});
  if (child.pid < 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is worked out anew each round, so steady output cannot stretch the limit; less
    // than one millisecond rounds down to 0 and counts as timed out.
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    pollfd pfd{child.out, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    const ssize_t n = ::read(child.out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(child.out);
  // Without the kill, the `waitpid` below would block on a driver that is still running.
  if (run.timed_out) ::kill(child.pid, SIGKILL);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  drop_line_end(run.out);
  return run;
}

DriverRun run_driver(const std::vector<std::string>& args) { return finish_driver(start_driver(args)); }

DriverRun drive(const std::string& command, const std::string& args) {
  DriverRun run = run_driver({command, args});
  drop_line_end(run.out);
  return run;
}

std::vector<std::string> drive_at_once(const std::string& command, const std::vector<std::string>& args) {
  std::vector<DriverChild> children;
  for (const std::string& a : args) {
    children.push_back(start_driver({command, a}));
    // A failed start is recorded and the loop goes on; its answer is then an empty text, which
    // keeps the answers aligned with `args`.
    EXPECT_GT(children.back().pid, 0) << "tellwick-ipc did not start";
  }
  std::vector<std::string> answers;
  for (const DriverChild& child : children) {
    answers.push_back(finish_driver(child).out);
    drop_line_end(answers.back());
  }
  return answers;
}

}  // namespace tw::testing
