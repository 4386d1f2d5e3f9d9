/*
 * Checks the snapshot that joins a vault's running operations with the newest lines of its
 * journal. The first tests give read_recent_metrics plain log files and look at order, limit and
 * skipped lines. The later ones lay out a folder, since a snapshot first looks for vault.json and
 * only then reads the active records and the log. The last test lets two threads compete for the
 * write lock while the main thread polls snapshots, to see the wait appear and vanish.
 */
#include "services/vault/performance_snapshot.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "io_utils/json_file.hpp"
#include "json/record.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/vault/vault_lock.hpp"
#include "support/vault_fixture.hpp"

namespace {

using tw::records::ActiveOperation;
using tw::records::OperationMetric;
using tw::testing::TempDir;
using tw::testing::write_file;
namespace fs = std::filesystem;
namespace svc = tw::services;

// The number n serves as both run id suffix and duration. parentRunId, errorCode and metadata are
// left out, so readers must supply them. No line feed is added, because the cases test different
// line endings, and the outcome is not checked, so a caller can build a line that will not read.
std::string metric_line(int n, const char* outcome = "succeeded") {
  return R"({"schemaVersion":1,"runId":"run_)" + std::to_string(n) +
         R"(","operation":"import_source","phase":"complete","startedAt":"s","completedAt":"c","durationMs":)" +
         std::to_string(n) + R"(,"outcome":")" + outcome + "\"}";
}

// Keeps the order of the records, so one comparison checks both which lines were kept and how they
// were sorted.
std::vector<std::string> run_ids(const std::vector<OperationMetric>& ms) {
  std::vector<std::string> ids;
  for (const auto& m : ms) ids.push_back(m.run_id);
  return ids;
}

// No limit means 40; any given limit is forced into 1 to 200. So 0 becomes 1, 201 becomes 200, and
// the largest 64-bit value becomes 200 without wrapping.
TEST(EffectiveLimit, DefaultsAndClamps) {
  const std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>> cases = {
      {std::nullopt, 40}, {0, 1}, {1, 1}, {40, 40}, {200, 200}, {201, 200}, {UINT64_MAX, 200}};
  for (auto [in, out] : cases) EXPECT_EQ(svc::effective_snapshot_limit(in), out);
}

// The limit counts records that could be read, not lines looked at: with limit 2 and a damaged
// third line, the two good lines before it both come back. A line must hold exactly one record, so
// a good record followed by another value is dropped whole.
TEST(RecentMetrics, ReadsTheLastLinesNewestFirstSkippingBadOnes) {
  TempDir dir;
  const auto log = dir / "operations.jsonl";
  struct Case {
    const char* label;
    std::string text;
    std::uint64_t limit;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"middle line not JSON", metric_line(1) + "\nnot json\n" + metric_line(3) + "\n", 40, {"run_3", "run_1"}},
      {"last line without line feed", metric_line(1) + "\n" + metric_line(2), 40, {"run_2", "run_1"}},
      {"carriage returns", metric_line(1) + "\r\n" + metric_line(2) + "\r\n", 40, {"run_2", "run_1"}},
      {"empty lines", "\n\n" + metric_line(1) + "\n\n\n", 40, {"run_1"}},
      {"limit", metric_line(1) + "\n" + metric_line(2) + "\n" + metric_line(3) + "\n", 2, {"run_3", "run_2"}},
      {"unknown outcome skipped", metric_line(1) + "\n" + metric_line(2, "cancelled") + "\n", 40, {"run_1"}},
      {"trailing value skipped", metric_line(1) + "\n" + metric_line(2) + " {}\n", 40, {"run_1"}},
      // A line that is not UTF-8 is skipped like any unreadable line, in the middle or torn at the end.
      {"invalid UTF-8 in the middle", metric_line(1) + "\n\xFF\xFE\n" + metric_line(3) + "\n", 40, {"run_3", "run_1"}},
      {"torn last line", metric_line(1) + "\n" + metric_line(2) + "\n{\"runId\":\"run_\xE2\x82", 40, {"run_2", "run_1"}},
      {"invalid UTF-8 does not use up the limit", metric_line(1) + "\n" + metric_line(2) + "\n\xC3\n", 2, {"run_2", "run_1"}},
      {"empty file", "", 40, {}},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same log, so no line of an earlier case can reach a later one.
    write_file(log, c.text);
    auto got = svc::read_recent_metrics(log, c.limit);
    ASSERT_TRUE(got) << c.label;
    EXPECT_EQ(run_ids(*got), c.ids) << c.label;
  }
  // A log that does not exist is an empty journal, not an error; a vault has none until its first
  // append.
  auto absent = svc::read_recent_metrics(dir / "absent.jsonl", 40);
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->empty());
}

// Guards the joining of lines that cross block borders. A 9000 character pad cannot fit in one
// 8192 byte block, and the other pads vary from 1 to 96 characters, so the borders fall at many
// different places within a line.
TEST(RecentMetrics, LinesLongerThanOneReadBlockAndManyBlocks) {
  TempDir dir;
  const auto log = dir / "operations.jsonl";
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    OperationMetric m;
    m.run_id = "run_" + std::to_string(i);
    m.operation = "import_source";
    m.phase = "complete";
    m.started_at = "s";
    m.completed_at = "c";
    // Every tenth line is wider than the 8 KiB block.
    m.metadata = {{"pad", std::string(i % 10 == 0 ? 9000 : i % 97, 'p')}};
    text += tw::json::write_compact(m) + "\n";
  }
  write_file(log, text);
  auto got = svc::read_recent_metrics(log, 200);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 200u);
  // Newest first: k = 0 must be run_2999 and k = 199 must be run_2800. One lost or doubled line at
  // a block border would shift every id after it.
  for (std::size_t k = 0; k < got->size(); ++k) EXPECT_EQ((*got)[k].run_id, "run_" + std::to_string(2999 - k));
  // The whole file, read back to its first line.
  auto all = svc::read_recent_metrics(log, 5000);
  ASSERT_TRUE(all);
  // All 3000 records come back for a limit of 5000, so the cap of 200 is not applied by
  // read_recent_metrics itself.
  ASSERT_EQ(all->size(), 3000u);
  EXPECT_EQ(all->back().run_id, "run_0");
}

// A folder is a vault when it holds the file `vault.json`; only then is its journal read.
void mark_vault(const fs::path& folder) { write_file(folder / "vault.json", "{}"); }

// Polled every few seconds: a path where no vault is (moved away, never made, only a folder of
// that name or leftovers of a journal) answers an empty snapshot and stays exactly as it was.
TEST(PerformanceSnapshot, WhereNoVaultIsItAnswersEmptyAndCreatesNothing) {
  struct Case {
    const char* label;
    // A plain function pointer is enough because the lambdas capture nothing; one that captured
    // would not convert to it.
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"missing folder", [](const fs::path&) {}},
      {"empty folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"vault.json is a folder", [](const fs::path& p) { fs::create_directories(p / "vault.json"); }},
      {"journal without a vault", [](const fs::path& p) { write_file(svc::operations_log_path(p), metric_line(1) + "\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // TempDir makes only the parent, so this path does not exist until make creates it, and in the
    // first case it never does.
    const auto vault = dir / "moved-away";
    c.make(vault);
    // The listing covers the whole temporary folder, not only the vault path, so something created
    // beside the vault would be noticed too.
    std::vector<std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) before.push_back(e.path().string());
    auto snap = svc::get_performance_snapshot(vault, std::nullopt);
    ASSERT_TRUE(snap);
    EXPECT_EQ(tw::json::write_compact(*snap), R"({"activeOperations":[],"recentMetrics":[]})");
    std::vector<std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) after.push_back(e.path().string());
    EXPECT_EQ(after, before);
  }
}

// The counterpart of the test above: once vault.json is there, even with an empty object in it,
// taking a snapshot does write, creating the journal folders that are missing.
TEST(PerformanceSnapshot, AVaultWithoutJournalFoldersGetsThemAndAnswersEmptyLists) {
  TempDir dir;
  mark_vault(dir.path());
  auto snap = svc::get_performance_snapshot(dir.path(), std::nullopt);
  ASSERT_TRUE(snap);
  EXPECT_TRUE(fs::is_directory(dir / ".tellwick/operation-metrics/active"));
  EXPECT_EQ(tw::json::write_compact(*snap), R"({"activeOperations":[],"recentMetrics":[]})");
}

// The stored value 7 is a marker that shows whether the elapsed time was worked out anew. A start
// in the past gives the time since then, a start in the future gives 0 and not a huge unsigned
// number, and a start that is not a time keeps the 7.
TEST(PerformanceSnapshot, RecomputesElapsedTimeOfActiveRuns) {
  TempDir vault;
  mark_vault(vault.path());
  const auto active = svc::active_operations_dir(vault.path());
  const auto now = std::chrono::system_clock::now();
  auto record = [](std::string id, std::string started, std::uint64_t stored) {
    ActiveOperation a;
    a.run_id = std::move(id);
    a.operation = "import_source";
    a.phase = "hash_source";
    a.started_at = std::move(started);
    a.updated_at = a.started_at;
    a.elapsed_ms = stored;
    return a;
  };
  ASSERT_TRUE(tw::io::write_json_atomic(
      active / "run_past.json",
      record("run_past", tw::format_rfc3339(now - std::chrono::milliseconds(2500)), 7)));
  ASSERT_TRUE(tw::io::write_json_atomic(
      active / "run_future.json", record("run_future", tw::format_rfc3339(now + std::chrono::hours(1)), 7)));
  ASSERT_TRUE(tw::io::write_json_atomic(active / "run_bad.json", record("run_bad", "yesterday", 7)));
  write_file(active / "damaged.json", "{");  // skipped, not fatal

  auto snap = svc::get_performance_snapshot(vault.path(), 10);
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->active_operations.size(), 3u);
  for (const auto& a : snap->active_operations) {
    if (a.run_id == "run_past") {
      // 2500 is the floor because more time passes between taking now and reading the snapshot;
      // 60000 leaves room for a slow machine.
      EXPECT_GE(a.elapsed_ms, 2500u);
      EXPECT_LT(a.elapsed_ms, 60000u);
    } else if (a.run_id == "run_future") {
      EXPECT_EQ(a.elapsed_ms, 0u);
    } else {
      EXPECT_EQ(a.elapsed_ms, 7u);
    }
  }
  // Sorted by the startedAt text, largest first: "yesterday" sorts above the digits.
  EXPECT_EQ(snap->active_operations[0].run_id, "run_bad");
  // Its start is an hour ahead, so its text sorts above that of run_past, which is left for the
  // third place.
  EXPECT_EQ(snap->active_operations[1].run_id, "run_future");
}

// Lines are parsed and written anew, not passed through. The first line has its keys out of order
// and an unknown nested key; in the answer the order is the record's, the unknown key is gone, and
// absent fields appear as null or an empty object. Step lines are listed beside run lines, and the
// later line comes first.
TEST(PerformanceSnapshot, RebuildsLinesInTheirRecordForm) {
  TempDir vault;
  mark_vault(vault.path());
  write_file(svc::operations_log_path(vault.path()),
             R"({"runId":"step_1","extra":{"a":[1,2]},"schemaVersion":1,"parentRunId":"run_1","operation":"import_source",)"
             R"("phase":"hash_source","startedAt":"s","completedAt":"c","durationMs":3,"outcome":"succeeded"})"
             "\n" +
                 metric_line(2, "interrupted") + "\n");
  auto snap = svc::get_performance_snapshot(vault.path(), std::nullopt);
  ASSERT_TRUE(snap);
  EXPECT_EQ(tw::json::write_compact(*snap),
            R"({"activeOperations":[],"recentMetrics":[)"
            R"({"schemaVersion":1,"runId":"run_2","parentRunId":null,"operation":"import_source","phase":"complete",)"
            R"("startedAt":"s","completedAt":"c","durationMs":2,"outcome":"interrupted","errorCode":null,"metadata":{}},)"
            R"({"schemaVersion":1,"runId":"step_1","parentRunId":"run_1","operation":"import_source","phase":"hash_source",)"
            R"("startedAt":"s","completedAt":"c","durationMs":3,"outcome":"succeeded","errorCode":null,"metadata":{}}]})");
}

}  // namespace

namespace {

// The lock-wait runs the snapshot lists now.
std::vector<ActiveOperation> lock_waits(const fs::path& vault) {
  std::vector<ActiveOperation> out;
  auto snap = svc::get_performance_snapshot(vault, 5);
  // A snapshot that fails counts as no waits, so to the polling loop it looks the same as a wait
  // that is not listed.
  if (!snap) return out;
  for (auto& a : snap->active_operations)
    if (a.phase == svc::kVaultLockWaitPhase) out.push_back(a);
  return out;
}

// A writer that waits on another one past the threshold is listed as such while it waits, and
// the listing goes with the wait, whether the lock came or the wait gave up; a short wait is
// never listed.
TEST(PerformanceSnapshot, ListsAWaitOnAnotherWriterOnlyWhileItLasts) {
  // The rows bracket the listing threshold: a wait of about 300 ms must stay unlisted, and one
  // that gives up after 2200 ms must have been listed. In the last row the limit runs out while
  // the lock is still held, so the waiter ends without it.
  struct Case {
    const char* label;
    std::chrono::milliseconds held;   // how long the other writer keeps the lock
    std::chrono::milliseconds limit;  // how long the waiter waits at most
    bool listed;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"short wait", std::chrono::milliseconds(300), std::chrono::milliseconds(5000), false, true},
      {"long wait, then the lock", std::chrono::milliseconds(2600), std::chrono::milliseconds(8000), true, true},
      {"long wait that gives up", std::chrono::milliseconds(6000), std::chrono::milliseconds(2200), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path vault = dir.path();
    write_file(vault / "vault.json", "{}");
    // These flags cross threads and so are atomic: holding tells the main thread that the lock is
    // taken, release lets it end the hold early.
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread other([&] {
      // The lock lives in this local and is given up when the thread's function returns, after
      // c.held or on release, whichever comes first.
      auto held = svc::VaultWriteLock::acquire(vault);
      ASSERT_TRUE(held);
      holding = true;
      const auto until = std::chrono::steady_clock::now() + c.held;
      while (!release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The waiter may start only after holding was seen; otherwise it could find the lock free and
    // never wait.
    std::atomic<bool> done{false};
    bool taken = false;
    std::thread waiter([&] {
      taken = svc::VaultWriteLock::acquire(vault, c.limit).has_value();
      // Set last, after taken has its value. taken itself can be a plain bool because it is read
      // only after the join.
      done = true;
    });
    bool seen = false;
    while (!done) {
      const auto waits = lock_waits(vault);
      if (!waits.empty()) {
        // Stays true once set, since the listing is gone again by the time the loop ends.
        seen = true;
        EXPECT_EQ(waits[0].operation, "vault_lock_wait");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    waiter.join();
    // Matters for the wait that gives up at 2200 ms: without it, the join below would sit out the
    // rest of the 6000 ms hold.
    release = true;
    other.join();
    EXPECT_EQ(seen, c.listed);
    EXPECT_EQ(taken, c.taken);
    EXPECT_TRUE(lock_waits(vault).empty()) << "the listing outlived the wait";
  }
}

}  // namespace
