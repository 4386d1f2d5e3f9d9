// Several writers on one vault: threads and tellwick-ipc processes resolving at once, and a
// writer killed at random moments.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "services/privacy/contextual_entity_scan.hpp"
#include "services/privacy/entity_review.hpp"
#include "services/privacy/entity_scan.hpp"
#include "support/ipc_driver.hpp"
#include "support/privacy_vault.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
namespace p = services::privacy;
namespace r = records;
using testing::driver_path;
using testing::make_item;
using testing::PrivacyVault;

// Sets the number of review items, of writers and of expected changes alike, with one item for
// each writer.
constexpr int kWriters = 8;

// Ids, names and locators all differ, so every writer resolves its own item and each resolution
// should create a separate entity.
void put_items(const PrivacyVault& vault) {
  for (int i = 0; i < kWriters; ++i) {
    auto item = make_item("review_" + std::to_string(i), "Name" + std::to_string(i));
    item.locator = "chars:" + std::to_string(i) + "-99";
    vault.put(item);
  }
}

// Detects lost updates. If two writers started from the same registry and the later one overwrote
// the earlier, the entities, the revision and the counter would fall short even though both calls
// reported success.
void expect_every_change_landed(const PrivacyVault& vault) {
  const auto reg = vault.registry();
  EXPECT_EQ(reg.entities.size(), static_cast<std::size_t>(kWriters));
  // The expected value starts at 1 and rises by one for each resolution, so eight writers end at
  // 9.
  EXPECT_EQ(reg.revision, 1u + kWriters);
  EXPECT_EQ(reg.token_counters.at("ENTITY"), static_cast<std::uint32_t>(kWriters));
  for (const auto& item : vault.items()) EXPECT_EQ(item.status, "resolved_new_entity") << item.review_item_id;
}

TEST(VaultWriters, ThreadsResolvingAtOnceLoseNothing) {
  PrivacyVault vault;
  put_items(vault);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value because the loop changes it while the threads run. The vault
    // may be captured by reference, since all threads are joined before it goes out of scope.
    threads.emplace_back([&, i] {
      r::ResolveEntityReviewRequest req;
      req.review_item_id = "review_" + std::to_string(i);
      req.action = r::ReviewResolutionAction::new_entity;
      auto result = p::resolve_entity_review(vault.path(), req);
      EXPECT_TRUE(result) << result.error().diagnostic();
    });
  }
  // The registry may be checked only after every writer has finished.
  for (auto& t : threads) t.join();
  expect_every_change_landed(vault);
}

// Separate processes share no in-memory mutex, so this passes only if writers are kept apart
// through the vault itself.
TEST(VaultWriters, ProcessesResolvingAtOnceLoseNothing) {
  if (!fs::exists(driver_path())) GTEST_SKIP() << "tellwick-ipc is not built";
  PrivacyVault vault;
  put_items(vault);
  std::vector<testing::DriverChild> children;
  for (int i = 0; i < kWriters; ++i) {
    // The JSON is put together by hand without escaping, so the vault path must not contain quotes
    // or backslashes.
    const std::string args = "{\"vaultPath\":\"" + vault.path().string() + "\",\"request\":{\"reviewItemId\":\"review_" +
                             std::to_string(i) + "\",\"action\":\"new_entity\"}}";
    children.push_back(testing::start_driver({"resolve_entity_review", args}));
    ASSERT_GT(children.back().pid, 0);
  }
  // Waiting happens in a second loop, because finishing each child right after its start would run
  // them one by one and remove the contention.
  for (const testing::DriverChild& child : children) {
    const testing::DriverRun run = testing::finish_driver(child);
    EXPECT_EQ(run.exit_code, 0) << run.out;
  }
  expect_every_change_landed(vault);
}

// One command through the driver, as the window reaches it: its printed answer.
std::string run_driver(const std::string& command, const std::string& args) {
  // Keeps only the output; the exit code is dropped, so callers judge success by the "ok " prefix
  // or the content.
  return testing::run_driver({command, args}).out;
}

TEST(VaultWriters, CommandsAnswerThroughTheDriver) {
  if (!fs::exists(driver_path())) GTEST_SKIP() << "tellwick-ipc is not built";
  PrivacyVault vault;
  auto item = make_item("review_1", "Atlas");
  vault.put(item);
  const std::string vault_arg = "{\"vaultPath\":\"" + vault.path().string() + "\"";
  // An explicit null for the optional flag must be accepted and still list the pending item.
  const auto listed = run_driver("list_entity_reviews", vault_arg + ",\"pendingOnly\":null}");
  EXPECT_TRUE(listed.starts_with("ok [{\"reviewItemId\":\"review_1\",")) << listed;
  EXPECT_NE(listed.find("\"question\":\"How should Tellwick classify \\\"Atlas\\\"?\""), std::string::npos) << listed;
  const auto transformed =
      run_driver("transform_confidentiality_for_public_use", vault_arg + ",\"request\":[\"plain words\"]}");
  EXPECT_NE(transformed.find("\"state\":\"needs_review\""), std::string::npos) << transformed;
  EXPECT_NE(transformed.find("\"providerUsed\":false}"), std::string::npos) << transformed;
  const auto resolved = run_driver("resolve_entity_review",
                                   vault_arg + ",\"request\":{\"reviewItemId\":\"review_1\",\"action\":\"dismiss\"}}");
  // Drops trailing newlines before the exact comparison. Output without any other character gives
  // npos, and npos + 1 wraps to 0, so the result is an empty string.
  EXPECT_EQ(resolved.substr(0, resolved.find_last_not_of('\n') + 1),
            "ok {\"reviewItemId\":\"review_1\",\"status\":\"dismissed\",\"affectedEntityId\":null,"
            "\"pendingReviewCount\":0,\"message\":\"This occurrence was dismissed. No alias or sensitivity rule was "
            "changed.\"}");
}

TEST(VaultWriters, AKilledWriterLeavesReadableFilesAndNoStaleLock) {
  PrivacyVault vault;
  // A fixed seed repeats the sequence of delays, though the point in the writer's work where the
  // kill lands still varies with scheduling.
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ignores its results, as only the parent judges the vault. It must leave through
    // _exit, so that it never returns into the test runner or destroys its copy of the vault
    // fixture.
    if (child == 0) {
      for (int i = 0; i < 10000; ++i) {
        // Round and counter together give every pass a new source id and mail address, so the
        // writer keeps having something new to record.
        const std::string n = std::to_string(round) + "x" + std::to_string(i);
        const std::string text = "Mail a" + n + "@example.com, at ZORG" + n.substr(0, 1) +
                                 " | the rollout of Proj" + std::to_string(i % 50) + "a";
        (void)p::run_entity_scan(vault.path(), "source", "s" + n, text);
        auto scan = p::run_contextual_project_scan(vault.path(), "source", "s" + n, text);
        if (scan && !scan->review_item_ids.empty()) {
          r::ResolveEntityReviewRequest req;
          req.review_item_id = scan->review_item_ids[0];
          // Alternates between two resolutions, so the kill can interrupt either kind of change.
          req.action = i % 2 ? r::ReviewResolutionAction::new_entity : r::ReviewResolutionAction::ignore_term;
          (void)p::resolve_entity_review(vault.path(), req);
        }
      }
      ::_exit(0);
    }
    // A delay of 50 to 400 ms gives the writer time to start and spreads the kills over different
    // stages of its work.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 400)(rng)));
    ::kill(child, SIGKILL);
    // Waiting reaps the child and makes sure it is gone before the files are read.
    int status = 0;
    ::waitpid(child, &status, 0);

    // Everything parses, and the next writer gets the lock at once.
    (void)vault.registry();
    (void)vault.items();
    // A steady clock is unaffected by changes to the system time. The limit of 20 seconds is wide,
    // so that it catches a lock left by the dead writer and not merely a slow machine.
    const auto start = std::chrono::steady_clock::now();
    auto next = p::run_entity_scan(vault.path(), "source", "after", "write to b@example.com");
    EXPECT_TRUE(next) << next.error().diagnostic();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

}  // namespace
}  // namespace tw
