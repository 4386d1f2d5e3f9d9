// Post commands through the built tellwick-ipc driver: answer forms, request refusals, and a
// child appending in a loop killed at random points.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/posts/post_lineage_service.hpp"
#include "support/ipc_driver.hpp"
#include "support/privacy_vault.hpp"
#include "support/topic_rows.hpp"

namespace tw::services::posts {
namespace {

namespace fs = std::filesystem;
using testing::driver_path;

// Drops the rest of the driver's result, so the comparisons below see just the answer text.
std::string drive(const std::string& command, const std::string& args) { return testing::drive(command, args).out; }

// Each test gets its own settings folder and vault. Members are built in the order declared: the
// override needs the folder's path, and the row reader needs the vault's.
class PostDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing driver gives one
    // clear message instead of many failed comparisons.
    if (!fs::exists(driver_path())) GTEST_FAIL() << "tellwick-ipc is not built at " << driver_path();
  }
  testing::TempDir app_data;
  testing::ScopedEnv env{"LOCALAPPDATA", app_data.path().string()};
  testing::PrivacyVault vault;
  testing::TopicRows rows{vault.path()};
  // Gives one JSON member without braces, to be placed inside a larger object. dump adds the
  // quotes and escapes whatever the path contains.
  std::string vault_arg() const { return "\"vaultPath\":" + nlohmann::json(vault.path().string()).dump(); }
  std::string create() {
    // Kept in a named string because the match results point into it and are read after the
    // search.
    const std::string made = drive("create_post", "{" + vault_arg() + R"(,"request":{"title":"T","text":"one",)"
                                                  R"("origin":"user","authorshipState":"user_authored"}})");
    std::smatch m;
    // When no id is found, the whole answer is reported and an empty id returned. The failure is
    // not fatal here, since a function returning a string cannot use the fatal assertions.
    if (!std::regex_search(made, m, std::regex(R"re("postId":"(post_[0-9a-f-]{36})")re"))) {
      ADD_FAILURE() << made;
      return {};
    }
    return m[1];
  }
};

TEST_F(PostDriverTest, AnswersAndRefusalsKeepTheirForms) {
  const std::string id = create();
  // The pattern fixes the names, order and null values of the fields in the whole answer and
  // leaves open just the generated ids and times. A renamed, added or moved field therefore fails
  // the match.
  const std::string lineage = drive("get_post_lineage", "{" + vault_arg() + R"(,"postId":")" + id + R"("})");
  EXPECT_TRUE(std::regex_match(
      lineage, std::regex(R"(ok \{"post":\{"postId":"post_[^"]+","title":"T","status":"working",)"
                          R"("currentRevisionId":"post_revision_[^"]+","finalApprovedRevisionId":null,"approvedAt":null,)"
                          R"("createdAt":"[^"]+","updatedAt":"[^"]+","revision":1,"privacyWarnings":\[\]\},"revisions":\[\{"revisionId":"[^"]+",)"
                          R"("postId":"[^"]+","sequence":1,"parentRevisionId":null,"text":"one","origin":"user",)"
                          R"("authorshipState":"user_authored","providerRunId":null,"providerId":null,"modelId":null,)"
                          R"("createdAt":"[^"]+"\}\],"supportingMaterial":\[\]\})")))
      << lineage;
  // The id carries a trailing space and must not be trimmed into a match. That space is why the
  // expected messages have two spaces before "was".
  EXPECT_EQ(drive("get_post_lineage", "{" + vault_arg() + R"(,"postId":")" + id + R"( "})"),
            R"x(rejected {"code":"invalid_vault","detail":"InvalidVault(\"Post )x" + id +
                R"x(  was not found.\")","message":"The vault record is invalid: Post )x" + id + R"(  was not found."})");
  const std::string listed = drive("list_posts", "{" + vault_arg() + "}");
  EXPECT_TRUE(listed.starts_with(R"(ok [{"postId":")" + id)) << listed;
  const std::string linted = drive("lint_draft", "{" + vault_arg() + R"(,"request":{"text":"Why? ok"}})");
  EXPECT_TRUE(linted.starts_with(R"(ok {"findings":[{"ruleId":"builtin.question_opening")")) << linted;
  EXPECT_TRUE(linted.ends_with(R"("activeWritingRuleCount":0,"enforceableWritingRuleCount":0,"unsupportedWritingRules":[]})"))
      << linted;
  EXPECT_EQ(drive("get_feedback_snapshot", "{" + vault_arg() + "}"),
            R"(ok {"publications":[],"latestPerformance":[],"insights":[{"kind":"baseline","statement":"No manually )"
            R"(published Posts are recorded yet.","sampleSize":0}]})");
  // Neither id exists, yet the answer complains about the request: the role is refused while the
  // arguments are read, before any lookup.
  const std::string role = drive("link_post_supporting_material",
                                 "{" + vault_arg() + R"(,"request":{"postId":"p","role":"post_story","targetId":"s"}})");
  EXPECT_TRUE(role.starts_with("rejected \"invalid args `request`")) << role;
  // One value below zero, one that is not whole, and 2 to the power of 64, which is one more than
  // an unsigned 64-bit number can hold.
  for (const std::string bad : {"-1", "1.5", "18446744073709551616"}) {
    const std::string answer =
        drive("record_post_performance", "{" + vault_arg() + R"(,"request":{"publicationId":"p","notes":"",)"
                                         R"("metrics":{"impressions":)" + bad +
                                         R"(,"reactions":0,"comments":0,"reposts":0,"saves":0,"profileViews":0}}})");
    EXPECT_TRUE(answer.starts_with("rejected \"invalid args `request`")) << bad << ": " << answer;
  }
  // A refused request must leave no trace, so the count covers all three attempts at once.
  EXPECT_EQ(rows.number("SELECT count(*) FROM audit_events WHERE record_type='performance_record'"), 0);
}

TEST_F(PostDriverTest, KilledAppenderLeavesAnUnbrokenChain) {
  const std::string id = create();
  // A fixed seed repeats the same delays on each run, though where a kill lands still depends on
  // scheduling.
  std::mt19937 random(7);
  for (int round = 0; round < 6; ++round) {
    const std::string text = "revision text " + std::to_string(round) + " ";
    // One driver per append, killed after a random delay: some finish, some die mid-write.
    std::vector<pid_t> children;
    // The four drivers run at the same time and append to the same post, so they compete for the
    // next sequence number as well as facing the kill.
    for (int i = 0; i < 4; ++i) {
      const testing::DriverChild child = testing::start_driver(
          {"append_post_revision", "{" + vault_arg() + R"(,"request":{"postId":")" + id + R"(","text":")" + text +
                                       std::to_string(i) + R"(","origin":"user","authorshipState":"user_authored"}})"});
      // A pid of 0 or -1 must never reach the kill below, where it would signal a whole group of
      // processes instead of one child.
      ASSERT_GT(child.pid, 0);
      ::close(child.out);
      children.push_back(child.pid);
    }
    // Waits from 0 to 59 milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
    // A child that has already finished keeps its pid until it is waited for, so this cannot hit
    // an unrelated process.
    for (pid_t pid : children) ::kill(pid, SIGKILL);
    // Every child is gone before the next round or the final check, so no append is still under
    // way when the chain is read.
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  }
  const auto lineage = load_post_lineage(vault.path(), id);
  ASSERT_TRUE(lineage) << lineage.error().diagnostic();
  // The number of revisions is not fixed: from 1, when every append was killed, up to 25 with all
  // 24 kept. What must hold is that sequences have no gap and each revision names the one before
  // it as its parent.
  for (std::size_t i = 0; i < lineage->revisions.size(); ++i) {
    EXPECT_EQ(lineage->revisions[i].sequence, i + 1);
    if (i > 0) EXPECT_EQ(lineage->revisions[i].parent_revision_id, lineage->revisions[i - 1].revision_id);
    // The first revision comes from creating the post and is logged under that event; later ones
    // come from appends. Each revision needs exactly one event naming it.
    const std::string event = i == 0 ? "post_created" : "post_revision_created";
    EXPECT_EQ(rows.number("SELECT count(*) FROM audit_events WHERE event_type='" + event +
                          "' AND json_extract(details_json,'$.revisionId')='" + lineage->revisions[i].revision_id + "'"),
              1);
  }
  EXPECT_EQ(lineage->post.current_revision_id, lineage->revisions.back().revision_id);
  // With one event per revision already shown, an equal total rules out events left behind by an
  // append whose revision was never stored.
  EXPECT_EQ(static_cast<std::size_t>(rows.number("SELECT count(*) FROM audit_events")), lineage->revisions.size());
}

}  // namespace
}  // namespace tw::services::posts
