// SQLite's rollback journal is played only on the database it was made for: a journal brought from
// another copy of the vault, or left by a crash before the user put a backup back, is set aside
// unplayed and said once; a database's own journal still rolls back. A database replaced by an
// older copy of itself or by another program's file is said at opening.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash/crash_harness.hpp"
#include "support/vault_fixture.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IpcRun;
using testing::ok_value;
using testing::run_ipc;
using testing::TempDir;

json must_ok(const std::string& command, const json& args) {
  const IpcRun run = run_ipc(command, args.dump());
  EXPECT_TRUE(run.out.starts_with("ok ")) << command << ": " << run.out << run.err;
  return ok_value(run);
}

void make_vault(const fs::path& vault) { must_ok("create_vault", {{"path", vault.string()}, {"name", "Two"}}); }

json post_args(const fs::path& vault, const std::string& text) {
  return {{"vaultPath", vault.string()},
          {"request", {{"title", "Post"}, {"text", text}, {"origin", "user"}, {"authorshipState", "user_authored"}}}};
}

void make_posts(const fs::path& vault, int count, const std::string& mark) {
  for (int i = 0; i < count; ++i) must_ok("create_post", post_args(vault, mark + " " + std::to_string(i)));
}

json open_vault(const fs::path& vault) { return must_ok("open_vault", {{"path", vault.string()}}); }

std::vector<std::string> notices_of(const json& opened) {
  std::vector<std::string> out;
  for (const json& notice : opened.value("openingNotices", json::array())) out.push_back(notice.get<std::string>());
  return out;
}

std::size_t count_with(const std::vector<std::string>& notices, const std::string& words) {
  return static_cast<std::size_t>(
      std::count_if(notices.begin(), notices.end(), [&](const std::string& n) { return n.find(words) != std::string::npos; }));
}

std::string joined(const std::vector<std::string>& notices) {
  std::string out;
  for (const auto& n : notices) out += n + "\n";
  return out;
}

std::size_t post_count(const fs::path& vault) {
  const json posts = must_ok("list_posts", {{"vaultPath", vault.string()}});
  return posts.is_array() ? posts.size() : 0;
}

fs::path journal_of(const fs::path& vault) { return vault / "data" / "tellwick.sqlite-journal"; }
fs::path database_of(const fs::path& vault) { return vault / "data" / "tellwick.sqlite"; }

// The files of `data/` whose names begin with `prefix`.
std::vector<fs::path> in_data(const fs::path& vault, const std::string& prefix) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(vault / "data"))
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  return out;
}

void shell(const std::string& line) { ASSERT_EQ(std::system(line.c_str()), 0) << line; }
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// The crash-point steps of a traced run at which SQLite deletes a journal, in order.
std::vector<long> journal_deletions(const std::string& trace) {
  std::vector<long> steps;
  std::istringstream lines(trace);
  for (std::string text; std::getline(lines, text);) {
    long n = 0;
    char name[128] = {};
    if (std::sscanf(text.c_str(), "crash-point %ld %127[^\n]", &n, name) == 2 && std::string(name) == "delete database journal")
      steps.push_back(n);
  }
  return steps;
}

// `create_post` killed exactly as SQLite deletes the journal of its commit: the commit is in the
// database file and the journal is still beside it.
void kill_post_at_journal_deletion(const fs::path& vault, const fs::path& scratch) {
  shell("rm -rf " + q(scratch) + " && cp -a " + q(vault) + " " + q(scratch));
  const IpcRun traced = run_ipc("create_post", post_args(scratch, "traced").dump(), {"TELLWICK_IPC_CRASH_TRACE=1"});
  ASSERT_TRUE(traced.out.starts_with("ok ")) << traced.out << traced.err;
  const std::vector<long> steps = journal_deletions(traced.err);
  ASSERT_FALSE(steps.empty()) << traced.err;
  const long step = steps.back();
  const IpcRun killed =
      run_ipc("create_post", post_args(vault, "killed").dump(), {"TELLWICK_IPC_CRASH_AT=" + std::to_string(step)});
  ASSERT_EQ(killed.exit_code, 86) << killed.out << killed.err;
  ASSERT_TRUE(fs::is_regular_file(journal_of(vault)));
  ASSERT_GT(fs::file_size(journal_of(vault)), 0u);
}

// A vault with `early` posts, its database copied to `copy` then, `later` posts after that, and
// an opening whose sync records the database as they left it.
fs::path vault_with_earlier_copy(const fs::path& dir, int early, int later, const fs::path& copy) {
  const fs::path vault = dir / "V";
  make_vault(vault);
  make_posts(vault, early, "early");
  fs::copy_file(database_of(vault), copy);
  make_posts(vault, later, "later");
  open_vault(vault);
  return vault;
}

constexpr const char* kJournalNotice = "was not made for the database as it is now";
constexpr const char* kRestoreAdvice = "copy data/tellwick.sqlite from that copy";

// Machine B dies in a commit and keeps its journal; machine A writes on; the sync tool brings
// B's journal beside A's database. A keeps every post it answered for.
TEST(DatabaseJournal, AnotherCopysJournalIsSetAsideAndNoPostIsLost) {
  for (const int made_after : {1, 20, 150}) {
    SCOPED_TRACE(made_after);
    TempDir dir;
    const fs::path a = dir / "V";
    const fs::path b = dir / "VB";
    make_vault(a);
    make_posts(a, 5, "both");
    shell("cp -a " + q(a) + " " + q(b));
    kill_post_at_journal_deletion(b, dir / "traced");
    make_posts(a, made_after, "only on A");
    const std::string journal = testing::read_file(journal_of(b));
    shell("cp " + q(journal_of(b)) + " " + q(a / "data") + "/");

    const std::vector<std::string> notices = notices_of(open_vault(a));
    EXPECT_EQ(count_with(notices, kJournalNotice), 1u) << joined(notices);
    EXPECT_EQ(count_with(notices, kRestoreAdvice), 0u) << joined(notices);
    EXPECT_EQ(post_count(a), 5u + static_cast<std::size_t>(made_after));
    // Kept aside byte for byte, and named where the notice says.
    EXPECT_FALSE(fs::exists(journal_of(a)));
    const auto aside = in_data(a, "tellwick-foreign-journal-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::read_file(aside[0]), journal);
    EXPECT_EQ(count_with(notices, "data/" + aside[0].filename().string()), 1u) << joined(notices);
    EXPECT_TRUE(in_data(a, "tellwick-damaged-").empty());
    // Said once.
    EXPECT_EQ(count_with(notices_of(open_vault(a)), kJournalNotice), 0u);
    EXPECT_EQ(post_count(a), 5u + static_cast<std::size_t>(made_after));
  }
}

// A crash leaves its journal; the user then puts back a backup of the database taken earlier. The
// backup opens as it was; nothing is found damaged and no notice asks for the restore just made.
TEST(DatabaseJournal, ARestoredBackupBesideACrashsJournalOpensWithItsPosts) {
  TempDir dir;
  const fs::path backup = dir / "tellwick.sqlite.backup";
  const fs::path vault = vault_with_earlier_copy(dir.path(), 5, 3, backup);
  kill_post_at_journal_deletion(vault, dir / "traced");
  shell("cp " + q(backup) + " " + q(database_of(vault)));

  const std::vector<std::string> notices = notices_of(open_vault(vault));
  EXPECT_EQ(post_count(vault), 5u);
  EXPECT_EQ(count_with(notices, kJournalNotice), 1u) << joined(notices);
  EXPECT_EQ(count_with(notices, kRestoreAdvice), 0u) << joined(notices);
  EXPECT_EQ(count_with(notices, "was damaged"), 0u) << joined(notices);
  // The backup is older than what the vault last synced: that is said too, without advice to undo it.
  EXPECT_EQ(count_with(notices, "is older than the one this vault last used"), 1u) << joined(notices);
  EXPECT_TRUE(in_data(vault, "tellwick-damaged-").empty());
  EXPECT_EQ(in_data(vault, "tellwick-foreign-journal-").size(), 1u);
}

// A database's own journal, in place or in a copy of the crashed vault, still rolls the
// unanswered commit back, and nothing is said about it.
TEST(DatabaseJournal, ADatabasesOwnJournalRollsBack) {
  for (const bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "copied with cp -a" : "in place");
    TempDir dir;
    const fs::path crashed = dir / "V";
    make_vault(crashed);
    make_posts(crashed, 5, "kept");
    kill_post_at_journal_deletion(crashed, dir / "traced");
    fs::path vault = crashed;
    if (copied) {
      vault = dir / "copy";
      shell("cp -a " + q(crashed) + " " + q(vault));
    }
    const std::vector<std::string> notices = notices_of(open_vault(vault));
    EXPECT_EQ(count_with(notices, kJournalNotice), 0u) << joined(notices);
    EXPECT_FALSE(fs::exists(journal_of(vault)));
    EXPECT_TRUE(in_data(vault, "tellwick-foreign-journal-").empty());
    EXPECT_TRUE(in_data(vault, "tellwick-damaged-").empty());
    EXPECT_EQ(post_count(vault), 5u);
    make_posts(vault, 1, "after");
    EXPECT_EQ(post_count(vault), 6u);
  }
}

// The journal of a new database's first commit holds no page (there was none before it): killed
// there, the creation's database still rolls back to nothing and the vault opens whole.
TEST(DatabaseJournal, TheFirstCommitOfANewDatabaseRollsBack) {
  TempDir dir;
  const fs::path traced = dir / "traced";
  const IpcRun trace =
      run_ipc("create_vault", json{{"path", traced.string()}, {"name", "New"}}.dump(), {"TELLWICK_IPC_CRASH_TRACE=1"});
  ASSERT_TRUE(trace.out.starts_with("ok ")) << trace.out << trace.err;
  const std::vector<long> steps = journal_deletions(trace.err);
  ASSERT_FALSE(steps.empty()) << trace.err;
  const long first = steps.front();
  const fs::path vault = dir / "V";
  const IpcRun killed = run_ipc("create_vault", json{{"path", vault.string()}, {"name", "New"}}.dump(),
                                {"TELLWICK_IPC_CRASH_AT=" + std::to_string(first)});
  ASSERT_EQ(killed.exit_code, 86) << killed.out << killed.err;
  ASSERT_TRUE(fs::is_regular_file(journal_of(vault)));

  const std::vector<std::string> notices = notices_of(open_vault(vault));
  EXPECT_EQ(count_with(notices, kJournalNotice), 0u) << joined(notices);
  EXPECT_FALSE(fs::exists(journal_of(vault)));
  EXPECT_TRUE(in_data(vault, "tellwick-foreign-journal-").empty());
  EXPECT_TRUE(in_data(vault, "tellwick-damaged-").empty());
  make_posts(vault, 2, "new");
  EXPECT_EQ(post_count(vault), 2u);
}

// Another program's SQLite file, with or without an application id of its own.
void write_other_programs_database(const fs::path& file, int application_id) {
  fs::remove(file);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const std::string sql = "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES ('mine');"
                          "PRAGMA application_id = " +
                          std::to_string(application_id) + ";";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST(DatabaseJournal, AReplacedDatabaseIsSaidAtOpening) {
  struct Case {
    const char* name;
    const char* said;
    const char* aside_prefix;  // empty: the database stays in place
    int application_id;
  };
  const Case cases[] = {
      {"an older copy of itself", "is older than the one this vault last used", "", 0},
      {"another program's file", "was another program's SQLite file", "tellwick-other-program-", 0},
      {"another program's file with its own id", "was another program's SQLite file", "tellwick-other-program-",
       0x47504b47},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path copy = dir / "earlier.sqlite";
    const fs::path vault = vault_with_earlier_copy(dir.path(), 2, 2, copy);
    std::string replacement;
    if (*c.aside_prefix == 0) {
      fs::copy_file(copy, database_of(vault), fs::copy_options::overwrite_existing);
    } else {
      write_other_programs_database(database_of(vault), c.application_id);
      replacement = testing::read_file(database_of(vault));
    }
    const std::vector<std::string> notices = notices_of(open_vault(vault));
    EXPECT_EQ(count_with(notices, c.said), 1u) << joined(notices);
    if (*c.aside_prefix == 0) {
      EXPECT_EQ(post_count(vault), 2u);
    } else {
      const auto aside = in_data(vault, c.aside_prefix);
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(testing::read_file(aside[0]), replacement);
      EXPECT_EQ(post_count(vault), 0u);
    }
    // Said once; the vault works on.
    EXPECT_EQ(count_with(notices_of(open_vault(vault)), c.said), 0u);
    make_posts(vault, 1, "after");
  }
}

}  // namespace
}  // namespace tw
