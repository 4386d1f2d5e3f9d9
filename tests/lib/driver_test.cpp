// Runs the built tellwick-ipc driver as a separate process, the way acceptance checks do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "answer_capture.hpp"
#include "support/ipc_driver.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

using testing::driver_path;
using testing::DriverRun;
using testing::run_driver;

// Runs the driver as a child process through `run_driver`, passing a command name and usually a
// JSON argument text, then checks the exit code and the captured output. Each run is a new
// process, so a vault made by one run reaches the next only through the files under `app_data`. An
// answered command prints one line starting with `ok` or `rejected`, while argument text that
// cannot be read gives a nonzero exit code and no output.
class DriverTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so a missing binary is reported once,
  // with its path.
  void SetUp() override {
    if (!fs::exists(driver_path())) GTEST_FAIL() << "tellwick-ipc is not built at " << driver_path();
  }
  testing::TempAppData app_data;  // inherited by the child process
};

TEST_F(DriverTest, PrintsExactlyOneAnswerLine) {
  // A folder that holds no vault is refused, not listed as empty.
  const std::string no_vault =
      R"(rejected {"code":"not_a_vault","detail":"NotAVault","message":"The selected folder is not a Tellwick vault."})";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // Leaving out the argument text acts like an object without keys: `list_sources` alone gets as
  // far as the missing `vaultPath`.
  const std::vector<Case> cases = {
      {{"Get_topic"}, R"(rejected "Command Get_topic not found")"},
      {{"foo", "{}"}, R"(rejected "Command foo not found")"},
      {{"list_sources"},
       R"(rejected "invalid args `vaultPath` for command `list_sources`: command list_sources missing required key vaultPath")"},
      {{"list_sources", R"({"vaultPath":"v"})"}, no_vault},
      // An asynchronous command answers its refusal from its task.
      {{"import_source", R"({"vaultPath":"v"})"},
       R"(rejected "invalid args `sourcePath` for command `import_source`: command import_source missing required key sourcePath")"},
      {{"get_last_vault_path"}, "ok null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const DriverRun r = run_driver(c.args);
    // A rejection is still an answer, so it exits with 0 too.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.line + "\n");
  }
}

TEST_F(DriverTest, CreatesAndOpensAVault) {
  // The path is spliced into the JSON text unescaped, so it must hold no quote or backslash.
  const std::string folder = (app_data.path() / "vault").string();
  const DriverRun made = run_driver({"create_vault", R"({"path":")" + folder + R"(","name":"Mine"})"});
  ASSERT_EQ(made.exit_code, 0);
  ASSERT_TRUE(made.out.starts_with("ok {\"schemaVersion\":")) << made.out;
  EXPECT_NE(made.out.find(R"("name":"Mine")"), std::string::npos) << made.out;
  // The first newline must be the last byte. The assertion on the prefix has to come first: on
  // empty output `npos` equals `size() - 1` and this check would pass.
  EXPECT_EQ(made.out.find('\n'), made.out.size() - 1);
  const DriverRun opened = run_driver({"open_vault", R"({"path":")" + folder + R"("})"});
  EXPECT_TRUE(opened.out.starts_with("ok {")) << opened.out;
  const DriverRun again = run_driver({"create_vault", R"({"path":")" + folder + R"(","name":"Mine"})"});
  EXPECT_TRUE(again.out.starts_with(R"(rejected {"code":"vault_already_exists","detail":"VaultAlreadyExists",)"))
      << again.out;
}

TEST_F(DriverTest, RefusesUnreadableArgumentText) {
  // In the second text only the 5 has the wrong type; in the third both values are fine, so the
  // repetition alone must cause the refusal.
  const std::vector<std::string> texts = {
      "{not json",
      // a repeated key is refused whichever of its values would read
      R"({"vaultPath":5,"vaultPath":"v"})",
      R"({"vaultPath":"v","vaultPath":"v"})",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const DriverRun r = run_driver({"list_sources", text});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_F(DriverTest, ATopicRequestWithARepeatedTitleCreatesNothing) {
  const std::string folder = (app_data.path() / "vault").string();
  ASSERT_EQ(run_driver({"create_vault", R"({"path":")" + folder + R"(","name":"Mine"})"}).exit_code, 0);
  // A bare key and value without braces, so that it can be joined into several argument objects.
  const std::string vault = R"("vaultPath":")" + folder + R"(")";
  for (const std::string& request : {
           std::string(R"({"title":"First","title":"Second","summary":"","timingClass":"evergreen"})"),
           std::string(R"({"title":"First","summary":"","timingClass":"evergreen","summary":"x"})"),
       }) {
    SCOPED_TRACE(request);
    // The repeated key sits inside the nested `request`, not at the top level.
    const DriverRun r = run_driver({"create_topic", "{" + vault + R"(,"request":)" + request + "}"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // The same request without the repetition reads, so the refusal above was the repetition's.
  const DriverRun listed = run_driver({"list_topics", "{" + vault + "}"});
  // An empty list shows that neither refused request left a topic behind.
  EXPECT_EQ(listed.out, "ok []\n");
  const DriverRun made = run_driver(
      {"create_topic", "{" + vault + R"(,"request":{"title":"First","summary":"","timingClass":"evergreen"}})"});
  EXPECT_TRUE(made.out.starts_with("ok {")) << made.out;
}

}  // namespace
}  // namespace tw
