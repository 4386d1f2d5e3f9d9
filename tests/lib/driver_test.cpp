// Runs the built tellwick-ipc driver as a separate process, the way acceptance checks do.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "answer_capture.hpp"

extern char** environ;

namespace tw {
namespace {

namespace fs = std::filesystem;

fs::path driver_path() {
  // The driver sits at the top of the build folder; the test binary in its tests/ folder.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  return self.parent_path().parent_path() / "tellwick-ipc";
}

struct DriverRun {
  int exit_code = -1;
  std::string out;
};

DriverRun run_driver(const std::vector<std::string>& args) {
  const std::string exe = driver_path().string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  DriverRun run;
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return run;
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(driver_path())) GTEST_FAIL() << "tellwick-ipc is not built at " << driver_path();
  }
  testing::TempAppData app_data;  // inherited by the child process
};

TEST_F(DriverTest, PrintsExactlyOneAnswerLine) {
  // A folder without source metadata lists no sources.
  const std::string no_sources = "ok []";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"Get_topic"}, R"(rejected "Command Get_topic not found")"},
      {{"foo", "{}"}, R"(rejected "Command foo not found")"},
      {{"list_sources"},
       R"(rejected "invalid args `vaultPath` for command `list_sources`: command list_sources missing required key vaultPath")"},
      {{"list_sources", R"({"vaultPath":"v"})"}, no_sources},
      // The last of repeated keys is the one read.
      {{"list_sources", R"({"vaultPath":5,"vaultPath":"v"})"}, no_sources},
      {{"list_sources", R"({"vaultPath":"v","vaultPath":5})"},
       R"(rejected "invalid args `vaultPath` for command `list_sources`: invalid type: integer `5`, expected a string")"},
      // An asynchronous command answers its refusal from its task.
      {{"import_source", R"({"vaultPath":"v"})"},
       R"(rejected "invalid args `sourcePath` for command `import_source`: command import_source missing required key sourcePath")"},
      {{"get_last_vault_path"}, "ok null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const DriverRun r = run_driver(c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.line + "\n");
  }
}

TEST_F(DriverTest, CreatesAndOpensAVault) {
  const std::string folder = (app_data.path() / "vault").string();
  const DriverRun made = run_driver({"create_vault", R"({"path":")" + folder + R"(","name":"Mine"})"});
  ASSERT_EQ(made.exit_code, 0);
  ASSERT_TRUE(made.out.starts_with("ok {\"schemaVersion\":")) << made.out;
  EXPECT_NE(made.out.find(R"("name":"Mine")"), std::string::npos) << made.out;
  EXPECT_EQ(made.out.find('\n'), made.out.size() - 1);
  const DriverRun opened = run_driver({"open_vault", R"({"path":")" + folder + R"("})"});
  EXPECT_TRUE(opened.out.starts_with("ok {")) << opened.out;
  const DriverRun again = run_driver({"create_vault", R"({"path":")" + folder + R"(","name":"Mine"})"});
  EXPECT_TRUE(again.out.starts_with(R"(rejected {"code":"vault_already_exists","detail":"VaultAlreadyExists",)"))
      << again.out;
}

TEST_F(DriverTest, RefusesUnreadableArgumentText) {
  const DriverRun r = run_driver({"list_sources", "{not json"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(r.out.empty()) << r.out;
}

}  // namespace
}  // namespace tw
