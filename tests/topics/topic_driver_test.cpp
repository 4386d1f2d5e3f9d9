// The topic commands through the built tellwick-ipc driver: answers, refusals, and several
// processes racing on one link or one source; a writer killed at random points.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/topics/record_links.hpp"
#include "services/topics/topic_service.hpp"
#include "support/ipc_driver.hpp"
#include "support/topic_rows.hpp"
#include "support/vault_builder.hpp"

namespace tw::services::topics {
namespace {

namespace fs = std::filesystem;
using testing::driver_path;

// Keeps just the output text, which starts with "ok " or "rejected " followed by JSON. Tests
// compare this text directly instead of looking at an exit status.
std::string drive(const std::string& command, const std::string& args) { return testing::drive(command, args).out; }

// The same call from several processes at once.
std::vector<std::string> race(const std::string& command, const std::string& args, int processes) {
  // Every process gets an identical argument string, so the contenders differ in timing alone. The
  // round parentheses matter: they ask for that many copies of args.
  return testing::drive_at_once(command, std::vector<std::string>(static_cast<std::size_t>(processes), args));
}

class TopicDriverTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing driver gives this
  // one message instead of a row of confusing mismatches.
  void SetUp() override {
    if (!fs::exists(driver_path())) GTEST_FAIL() << "tellwick-ipc is not built at " << driver_path();
  }
  testing::TempDir app_data;
  // The initialiser reads app_data, so this member must stay declared after it. The same holds for
  // rows, which opens the path of vault.
  testing::ScopedEnv env{"LOCALAPPDATA", app_data.path().string()};
  testing::VaultBuilder vault;
  testing::TopicRows rows{vault.path()};
  // Gives one JSON member without braces, to be spliced into an argument object. Going through the
  // JSON writer escapes any quote or backslash in the path.
  std::string vault_arg() const { return "\"vaultPath\":" + nlohmann::json(vault.path().string()).dump(); }
};

TEST_F(TopicDriverTest, AnswersAndRefusalsKeepTheirForms) {
  const std::string made = drive("create_theme", "{" + vault_arg() + R"(,"request":{"name":" Craft ","description":""}})");
  // regex_match has to cover the whole answer, so an added, missing or reordered field fails here.
  // The id and the times change from run to run and are checked by shape alone; the name must come
  // back trimmed.
  EXPECT_TRUE(std::regex_match(made, std::regex(R"(ok \{"themeId":"theme_[0-9a-f-]{36}","name":"Craft",)"
                                                R"("description":"","lifecycle":"emerging","createdAt":"[^"]+",)"
                                                R"("updatedAt":"[^"]+","revision":1\})")))
      << made;
  // A refusal by the service is an object with code, detail and message. The x delimiter is needed
  // because the text contains a parenthesis followed by a quote, which would end a plain raw
  // string.
  EXPECT_EQ(drive("create_theme", "{" + vault_arg() + R"(,"request":{"name":"  ","description":""}})"),
            R"x(rejected {"code":"invalid_vault","detail":"InvalidVault(\"Theme name cannot be empty.\")",)x"
            R"("message":"The vault record is invalid: Theme name cannot be empty."})");
  const std::string unknown =
      drive("update_theme", "{" + vault_arg() + R"(,"request":["theme_x","n","d","archived"]})");
  // Arguments that cannot be read are refused with a plain JSON string instead of an object with a
  // code, so a caller must be ready for both forms.
  EXPECT_TRUE(unknown.starts_with("rejected \"invalid args `request` for command `update_theme`")) << unknown;
  // "story" is a valid kind for topics and target contexts but not for inspirations, so it is
  // refused as a bad argument and does not give an empty list.
  const std::string kind =
      drive("list_inspiration_link_targets", "{" + vault_arg() + R"(,"relationKind":"story"})");
  EXPECT_TRUE(kind.starts_with("rejected \"invalid args `relationKind`")) << kind;
  EXPECT_EQ(drive("list_topic_link_targets", "{" + vault_arg() + R"(,"relationKind":"proof_point"})"), "ok []");
  // The id holds a quote and two LIKE wildcards, and must still lead to the ordinary not-found
  // answer instead of a database error.
  const std::string missing = drive("create_inspiration_from_source", "{" + vault_arg() + R"(,"sourceId":"s'%_"})");
  EXPECT_TRUE(missing.starts_with(R"(rejected {"code":"source_not_found",)")) << missing;
  const std::string not_vault = drive("list_topics", R"({"vaultPath":")" + app_data.path().string() + R"("})");
  EXPECT_TRUE(not_vault.starts_with(R"(rejected {"code":"not_a_vault",)")) << not_vault;
}

// Adding a link that exists is a success with changed set to false, so all six calls must answer
// ok. One of them reports the change, and the row and the audit event must agree with that.
TEST_F(TopicDriverTest, RacingAddsOfOneLinkStoreOneRowAndOneEvent) {
  const auto topic = create_topic(vault.path(), {"Topic", "", records::TopicTimingClass::evergreen, {}, {}});
  const auto theme = create_theme(vault.path(), {"Theme", ""});
  const std::string args = "{" + vault_arg() + R"(,"topicId":")" + topic->topic_id +
                           R"(","relationKind":"theme","targetId":")" + theme->theme_id + "\"}";
  const auto answers = race("add_topic_relationship", args, 6);
  int changed = 0;
  for (const auto& a : answers) {
    ASSERT_TRUE(a.starts_with("ok ")) << a;
    if (a.find("\"changed\":true") != std::string::npos) ++changed;
  }
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM record_relationships"), 1);
  EXPECT_EQ(rows.audit_count("topic_relationship_added"), 1);
}

// Each command runs six times on the same source. The losers must answer with the winner's record,
// so the set of ids shrinks to one, and one answer alone says created. The two commands make
// different kinds of record, so the second is not blocked by the first.
TEST_F(TopicDriverTest, RacingCreationsFromOneSourceMakeOneRecord) {
  rows.source({.id = "source_r", .captured_text = std::string{"https://a.example\nbody"}});
  for (const std::string command : {"create_inspiration_from_source", "create_target_context_from_source"}) {
    const auto answers = race(command, "{" + vault_arg() + R"(,"sourceId":"source_r"})", 6);
    std::set<std::string> ids;
    int created = 0;
    for (const auto& a : answers) {
      ASSERT_TRUE(a.starts_with("ok ")) << command << ": " << a;
      std::smatch m;
      // The 36 characters after the prefix keep "source_r" and field names from matching. m points
      // into a, so the id is copied out before the loop moves on.
      ASSERT_TRUE(std::regex_search(a, m, std::regex(R"((inspiration|target)_[0-9a-f-]{36})")));
      ids.insert(m.str());
      if (a.ends_with("\"created\":true}")) ++created;
    }
    EXPECT_EQ(ids.size(), 1u) << command;
    EXPECT_EQ(created, 1) << command;
  }
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM inspirations"), 1);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM target_contexts"), 1);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM record_relationships WHERE relationship_type='source_inspiration'"), 1);
  EXPECT_EQ(rows.audit_count("inspiration_created"), 1);
  EXPECT_EQ(rows.audit_count("target_context_created"), 1);
}

TEST_F(TopicDriverTest, AKilledWriterLeavesEveryRevisionMatchingItsAuditRows) {
  const auto topic = create_topic(vault.path(), {"Topic", "", records::TopicTimingClass::evergreen, {}, {}});
  const auto theme = create_theme(vault.path(), {"Theme", ""});
  // An SQLite connection must not be carried across fork, so the parent closes its own before the
  // first child starts.
  rows.db().close();
  // The fixed seed repeats the delays from run to run, though the exact point of the kill still
  // depends on scheduling.
  std::mt19937 random{20261215};
  for (int round = 0; round < 4; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The loop has no exit, so the child ends by the signal and never goes on to run the rest of
      // the test beside the parent.
      for (int i = 0;; ++i) {
        (void)update_topic(vault.path(), {topic->topic_id, "Topic " + std::to_string(i), "",
                                          records::TopicLifecycle::exploring, records::TopicTimingClass::timely,
                                          "soon", {}});
        (void)update_theme(vault.path(), {theme->theme_id, "Theme", "", records::ThemeLifecycle::active});
        // Even steps add the link and odd steps remove it. A new child starts with an add and may
        // find the link left by the one before; that add changes nothing and writes no event.
        if (i % 2 == 0) {
          (void)add_topic_relationship(vault.path(), topic->topic_id, records::TopicRelationKind::theme,
                                       theme->theme_id);
        } else {
          (void)remove_topic_relationship(vault.path(), topic->topic_id, records::TopicRelationKind::theme,
                                          theme->theme_id);
        }
      }
    }
    // Let the child commit at least one more update (however loaded the machine is), then kill
    // it at a random point of its loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The count runs on over the rounds: round 0 waits for one event, round 3 for four. A failed
    // open, prepare or step counts as not yet and is tried again after 20 ms, since the child may
    // be writing at that moment.
    while (std::chrono::steady_clock::now() < deadline) {
      auto db = open_canonical_connection(vault.path());
      auto s = db ? db->prepare("SELECT COUNT(*) FROM audit_events WHERE event_type='topic_updated'")
                  : std::expected<sqlite::Statement, sqlite::Error>{std::unexpected(sqlite::Error{})};
      auto row = s ? s->step() : sqlite::Result<bool>{false};
      if (row && *row && s->column_int64(0) > round) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
    ::kill(pid, SIGKILL);
    // Waiting reaps the child and makes sure it has stopped before the next round forks or the
    // final checks read the vault.
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // The fixture's connection was closed before the forks, so the checks need a new one.
  testing::TopicRows after{vault.path()};
  auto read_topic = get_topic(vault.path(), topic->topic_id);
  auto read_theme = get_theme(vault.path(), theme->theme_id);
  ASSERT_TRUE(read_topic.has_value());
  ASSERT_TRUE(read_theme.has_value());
  EXPECT_GT(read_topic->revision, 1u);
  // A revision starts at 1 and rises by one with each audited update, so 37 events mean revision
  // 38. A kill between the two writes would break this if they were not committed together.
  EXPECT_EQ(read_topic->revision, 1 + after.audit_count("topic_updated"));
  EXPECT_EQ(read_theme->revision, 1 + after.audit_count("theme_updated"));
  // The same rule for links: with 5 adds and 4 removals recorded there must be one row, with equal
  // counts none.
  EXPECT_EQ(after.number("SELECT COUNT(*) FROM record_relationships"),
            after.audit_count("topic_relationship_added") - after.audit_count("topic_relationship_removed"));
}

}  // namespace
}  // namespace tw::services::topics
