// Where a vault lives and what it looks like on disk, through the commands as the window calls
// them: a vault under linked folders, creations that fail, the modes of everything written under
// the usual umask, a lost or damaged database, and openings racing a running import.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "json/record.hpp"
#include "records/vault/journal.hpp"
#include "services/vault/operation_journal.hpp"
#include "support/ipc_driver.hpp"
#include "support/vault_fixture.hpp"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;
namespace svc = tw::services;
using nlohmann::json;

constexpr const char* kResume =
    "Work Experience\n"
    "Globex Corporation | Staff Engineer | 2019 - 2021\n"
    "- Led the Project Falcon rollout that cut report time by 40% for 12 teams\n"
    "Contact: dana@globex.example\n";

// The answer's value of a command that must succeed.
json ok(const std::string& command, const json& args) {
  const DriverRun run = drive(command, args.dump());
  EXPECT_TRUE(run.out.starts_with("ok ")) << command << ": " << run.out;
  if (!run.out.starts_with("ok ")) return json();
  return json::parse(run.out.substr(3), nullptr, false);
}

// The payload of a command that must be refused.
json refused(const std::string& command, const json& args) {
  const DriverRun run = drive(command, args.dump());
  EXPECT_TRUE(run.out.starts_with("rejected ")) << command << ": " << run.out;
  if (!run.out.starts_with("rejected ")) return json();
  return json::parse(run.out.substr(9), nullptr, false);
}

// Every entry below `root` without following links: relative path -> kind and mode.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    const char kind = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : 's';
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    out[fs::relative(it->path(), root).string()] = std::string(1, kind) + mode;
  }
  return out;
}

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The umask of a user who shares nothing on purpose and nothing by accident either: the usual 022.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

class VaultPlaces : public ::testing::Test {
 protected:
  void SetUp() override { write_file(dir_ / "resume.md", kResume); }

  json import(const fs::path& vault, const fs::path& file) {
    return ok("import_source", {{"vaultPath", vault.string()}, {"sourcePath", file.string()}, {"sourceType", "resume"}});
  }

  TempDir dir_;
  TempDir prefs_;
  ScopedEnv local_{"LOCALAPPDATA", prefs_.path().string()};
  ScopedUmask umask_{022};
};

TEST_F(VaultPlaces, AVaultUnderLinkedFoldersAndBehindALinkedRootWorksAndKeepsItsGivenPath) {
  // /home as a link (image-based systems) and Documents as a link into another disk.
  fs::create_directories(dir_ / "var-home/dana");
  fs::create_directories(dir_ / "disk/Documents");
  fs::create_directory_symlink(dir_ / "var-home", dir_ / "home");
  fs::create_directory_symlink(dir_ / "disk/Documents", dir_ / "var-home/dana/Documents");
  const fs::path vault = dir_ / "home/dana/Documents/Vault";

  const json created = ok("create_vault", {{"path", vault.string()}, {"name", "Linked"}});
  EXPECT_EQ(created.value("path", ""), vault.string()) << "the path answered is the one the user gave";
  EXPECT_TRUE(fs::is_regular_file(dir_ / "disk/Documents/Vault/data/tellwick.sqlite"));
  EXPECT_TRUE(import(vault, dir_ / "resume.md").contains("source"));
  const json opened = ok("open_vault", {{"path", vault.string()}});
  EXPECT_EQ(opened.value("path", ""), vault.string());
  EXPECT_EQ(opened.value("sourceCount", 0), 1);
  EXPECT_EQ(ok("list_sources", {{"vaultPath", vault.string()}}).size(), 1u);

  // The vault root itself reached through a link.
  fs::create_directory_symlink(dir_ / "disk/Documents/Vault", dir_ / "VaultLink");
  const json through = ok("open_vault", {{"path", (dir_ / "VaultLink").string()}});
  EXPECT_EQ(through.value("path", ""), (dir_ / "VaultLink").string());
  EXPECT_EQ(ok("list_sources", {{"vaultPath", (dir_ / "VaultLink").string()}}).size(), 1u);
  ok("create_capture_source", {{"vaultPath", (dir_ / "VaultLink").string()}, {"text", "A note on the rollout."}});

  const json second = ok("create_vault_in_parent", {{"parentPath", (dir_ / "home/dana/Documents").string()}, {"name", "Second"}});
  EXPECT_EQ(second.value("path", ""), (dir_ / "home/dana/Documents/Second").string());

  // Below the root the rule stands: a linked data folder is refused, by its vault-relative name.
  fs::rename(dir_ / "disk/Documents/Vault/data", dir_ / "moved-data");
  fs::create_directory_symlink(dir_ / "moved-data", dir_ / "disk/Documents/Vault/data");
  const json payload = refused("open_vault", {{"path", vault.string()}});
  EXPECT_NE(payload.value("message", "").find("data"), std::string::npos) << payload.dump();
  EXPECT_NE(payload.value("message", "").find("link"), std::string::npos) << payload.dump();
}

TEST_F(VaultPlaces, ACreationThatFailsTakesBackWhatItMadeAndNothingElse) {
  struct Row {
    const char* label;
    std::function<void(const fs::path&)> prepare;  // of a folder that already exists
  };
  const std::vector<Row> rows = {
      {"a file where the data folder goes (fails before vault.json)",
       [](const fs::path& root) { write_file(root / "data", "mine"); }},
      {"a folder where the database goes (fails after vault.json)",
       [](const fs::path& root) {
         fs::create_directories(root / "data/tellwick.sqlite");
         write_file(root / "notes.txt", "mine");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path root = dir_ / ("existing-" + std::to_string(&row - rows.data()));
    fs::create_directories(root);
    ::chmod(root.c_str(), 0755);
    row.prepare(root);
    const auto before = tree(root);
    refused("create_vault", {{"path", root.string()}, {"name", "Half"}});
    EXPECT_EQ(tree(root), before);
    // Once the obstacle is gone, the same creation succeeds.
    fs::remove_all(root / "data");
    ok("create_vault", {{"path", root.string()}, {"name", "Whole"}});
  }
}

TEST_F(VaultPlaces, EverythingWrittenInAVaultIsPrivateUnderUmask022) {
  const fs::path vault = dir_ / "Private Vault";
  write_file(dir_ / "shared.md", kResume);
  ::chmod((dir_ / "shared.md").c_str(), 0644);
  write_file(dir_ / "secret.md", std::string(kResume) + "Led the development of Zephyr in 2020.\n");
  ::chmod((dir_ / "secret.md").c_str(), 0600);

  ok("create_vault", {{"path", vault.string()}, {"name", "Private"}});
  import(vault, dir_ / "shared.md");
  import(vault, dir_ / "secret.md");
  ok("create_capture_source", {{"vaultPath", vault.string()}, {"text", "Globex shipped Falcon on time."}});
  ok("list_entity_reviews", {{"vaultPath", vault.string()}});
  ok("open_vault", {{"path", vault.string()}});
  ok("get_performance_snapshot", {{"vaultPath", vault.string()}});

  EXPECT_EQ(mode_of(vault), 0700u);
  const auto entries = tree(vault);
  std::size_t files = 0;
  for (const auto& [path, kind] : entries) {
    SCOPED_TRACE(path);
    if (kind[0] == 'd') EXPECT_EQ(kind, "d0700");
    if (kind[0] == 'f') {
      EXPECT_EQ(kind, "f0600");
      ++files;
    }
    EXPECT_TRUE(kind[0] == 'd' || kind[0] == 'f') << kind;
  }
  // The copies, their text caches, the registry, review items and the database are among them.
  EXPECT_TRUE(entries.contains("data/tellwick.sqlite"));
  EXPECT_TRUE(entries.contains("privacy/entity-registry.json"));
  EXPECT_GE(files, 8u);
}

TEST_F(VaultPlaces, OpeningNarrowsAWideRootAndTouchesNothingInside) {
  const fs::path vault = dir_ / "Wide";
  ok("create_vault", {{"path", vault.string()}, {"name", "Wide"}});
  import(vault, dir_ / "resume.md");
  // As a sync client or an older build may leave it.
  ::chmod(vault.c_str(), 0755);
  write_file(vault / "exports/markdown/by-hand.md", "mine");
  ::chmod((vault / "exports/markdown/by-hand.md").c_str(), 0644);
  ::chmod((vault / "exports").c_str(), 0755);
  auto inside = tree(vault);

  const json opened = ok("open_vault", {{"path", vault.string()}});
  EXPECT_EQ(mode_of(vault), 0700u);
  auto after = tree(vault);
  // The opening's own record of a database it found whole is the one file it may add, private.
  if (const auto judged = after.find(".tellwick/database-judged"); judged != after.end()) {
    EXPECT_EQ(judged->second, "f0600");
    after.erase(judged);
  }
  EXPECT_EQ(after, inside) << "nothing below the root changes mode";
  ASSERT_EQ(opened["openingNotices"].size(), 1u) << opened.dump();
  EXPECT_NE(opened["openingNotices"][0].get<std::string>().find("private"), std::string::npos);
  EXPECT_TRUE(ok("open_vault", {{"path", vault.string()}})["openingNotices"].empty()) << "said once";
}

// A folder that already exists wide (made by a file manager) and becomes a vault is narrowed,
// and the creation's answer says so as opening does.
TEST_F(VaultPlaces, CreatingInAWideFolderNarrowsItAndSaysSo) {
  const fs::path vault = dir_ / "Existing";
  fs::create_directories(vault);
  ::chmod(vault.c_str(), 0777);
  const json created = ok("create_vault", {{"path", vault.string()}, {"name", "Existing"}});
  EXPECT_EQ(mode_of(vault), 0700u);
  ASSERT_EQ(created["openingNotices"].size(), 1u) << created.dump();
  EXPECT_NE(created["openingNotices"][0].get<std::string>().find("made it private"), std::string::npos);
  const fs::path fresh = dir_ / "Fresh";
  EXPECT_TRUE(ok("create_vault", {{"path", fresh.string()}, {"name", "Fresh"}})["openingNotices"].empty());
}

TEST_F(VaultPlaces, ARefusalNamesAHugePathByItsFirstBytesOnly) {
  const fs::path vault = dir_ / "Named";
  ok("create_vault", {{"path", vault.string()}, {"name", "Named"}});
  // Far beyond any real path, and far below the limit of one command-line argument.
  const std::string huge = (dir_ / "missing").string() + "/" + std::string(100000, 'p') + ".md";
  for (const json& args : {json{{"vaultPath", vault.string()}, {"sourcePath", huge}, {"sourceType", "resume"}},
                           json{{"vaultPath", huge}, {"sourcePath", (dir_ / "resume.md").string()}, {"sourceType", "resume"}}}) {
    const json payload = refused("import_source", args);
    SCOPED_TRACE(payload.dump().substr(0, 400));
    EXPECT_LT(payload.dump().size(), 2000u);
  }
}

std::string log_text(const fs::path& vault) { return read_file(svc::operations_log_path(vault)); }

TEST_F(VaultPlaces, ALostDatabaseSaysWhatCouldNotComeBackAndADamagedOneWhatToDo) {
  const fs::path vault = dir_ / "Lost";
  const json created = ok("create_vault", {{"path", vault.string()}, {"name", "Lost"}});
  EXPECT_TRUE(created["openingNotices"].empty());
  EXPECT_TRUE(ok("open_vault", {{"path", vault.string()}})["openingNotices"].empty()) << "a new vault is not a lost one";
  import(vault, dir_ / "resume.md");
  ok("create_capture_source", {{"vaultPath", vault.string()}, {"text", "A capture that lives in the database."}});
  const fs::path database = vault / "data/tellwick.sqlite";

  struct Loss {
    const char* label;
    std::function<void()> lose;
    std::string said;
  };
  const std::vector<Loss> losses = {
      {"deleted", [&] { fs::remove(database); }, "was missing"},
      {"replaced by an empty file", [&] { write_file(database, ""); }, "was empty"},
  };
  // What the notice must say, wherever the loss was found.
  const auto check_notice = [&](const std::string& notice, const std::string& said) {
    EXPECT_NE(notice.find(said), std::string::npos) << notice;
    for (const char* kind : {"captures", "story-seed developments", "voice evidence", "topics",
                             "posts with their revisions and approvals", "publications and their metrics"})
      EXPECT_NE(notice.find(kind), std::string::npos) << kind;
    EXPECT_NE(notice.find("record files themselves were kept"), std::string::npos) << notice;
    EXPECT_NE(notice.find("a copy of this vault yourself"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("backup"), std::string::npos) << "Tellwick makes no backup: " << notice;
  };
  // The commands that may open the database first, before any opening: writers and readers.
  struct Finder {
    std::string command;
    json args;
  };
  const std::vector<Finder> finders = {
      {"open_vault", {{"path", vault.string()}}},
      {"create_capture_source", {{"vaultPath", vault.string()}, {"text", "A capture after the loss."}}},
      {"list_topics", {{"vaultPath", vault.string()}}},
      {"list_captures", {{"vaultPath", vault.string()}}},
      {"get_feedback_snapshot", {{"vaultPath", vault.string()}}},
  };
  for (const Loss& loss : losses) {
    for (const Finder& finder : finders) {
      SCOPED_TRACE(std::string(loss.label) + ", found by " + finder.command);
      for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(database.string() + suffix);
      loss.lose();
      const json found = ok(finder.command, finder.args);
      if (finder.command != "open_vault") {
        // Said by the next opening however many commands ran meanwhile.
        ok(finder.command, finder.args);
        ok("list_stories", {{"vaultPath", vault.string()}});
      }
      const json opened = finder.command == "open_vault" ? found : ok("open_vault", {{"path", vault.string()}});
      ASSERT_EQ(opened["openingNotices"].size(), 1u) << opened.dump();
      check_notice(opened["openingNotices"][0], loss.said);
      EXPECT_NE(log_text(vault).find("\"phase\":\"database_rebuilt\""), std::string::npos);
      // What the files hold is back; the capture is not.
      EXPECT_EQ(ok("list_sources", {{"vaultPath", vault.string()}}).size(), 1u);
      EXPECT_TRUE(ok("open_vault", {{"path", vault.string()}})["openingNotices"].empty()) << "said once";
    }
  }

  struct Damage {
    const char* label;
    std::function<void()> damage;
    std::string sqlite_says;
  };
  const std::vector<Damage> damages = {
      {"not a database", [&] { write_file(database, std::string(8192, 'x')); }, "file is not a database"},
      {"malformed",
       [&] {
         // A real database whose schema page is overwritten past its header.
         fs::remove(database);
         ok("open_vault", {{"path", vault.string()}});
         std::string bytes = read_file(database);
         ASSERT_GT(bytes.size(), 4096u);
         for (std::size_t i = 100; i < 4096; ++i) bytes[i] = static_cast<char>(0xA5);
         write_file(database, bytes);
       },
       "malformed"},
  };
  // Damaged: set aside under a name of its own (never deleted), said once, and rebuilt from the
  // record files like a lost one.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.label);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(database.string() + suffix);
    for (const auto& entry : fs::directory_iterator(vault / "data"))
      if (entry.path().filename().string().starts_with("tellwick-damaged-")) fs::remove(entry.path());
    d.damage();
    const json opened = ok("open_vault", {{"path", vault.string()}});
    ASSERT_EQ(opened["openingNotices"].size(), 1u) << opened.dump();
    const std::string notice = opened["openingNotices"][0];
    EXPECT_TRUE(notice.starts_with("The vault database (data/tellwick.sqlite) was damaged, so Tellwick set it aside as "
                                   "data/tellwick-damaged-"))
        << notice;
    EXPECT_NE(notice.find("a copy of this vault yourself"), std::string::npos) << notice;
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(vault / "data"))
      kept += entry.path().filename().string().starts_with("tellwick-damaged-") ? 1 : 0;
    EXPECT_EQ(kept, 1u);
    EXPECT_EQ(ok("list_sources", {{"vaultPath", vault.string()}}).size(), 1u);
    EXPECT_TRUE(ok("open_vault", {{"path", vault.string()}})["openingNotices"].empty()) << "said once";
  }
}

// A live run of another process, held open while that process waits for a word on a pipe.
struct LiveRun {
  pid_t pid = -1;
  int go = -1;
  std::string run_id;
};

LiveRun start_live_run(const fs::path& vault, bool finish) {
  int ready[2], go[2];
  EXPECT_EQ(::pipe(ready), 0);
  EXPECT_EQ(::pipe(go), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    auto handle = svc::start_operation(vault, "import_source", {{"extension", "md"}});
    if (!handle) ::_exit(2);
    const std::string id = handle->record.run_id;
    (void)!::write(ready[1], id.data(), id.size());
    ::close(ready[1]);
    char c;
    (void)!::read(go[0], &c, 1);
    if (!finish) ::_exit(0);  // stops without finishing, as a killed process would
    if (!svc::update_operation_progress(*handle, "write_source_metadata")) ::_exit(3);
    auto done = svc::finish_operation(std::move(*handle), std::expected<int, AppError>(1));
    ::_exit(done ? 0 : 4);
  }
  ::close(ready[1]);
  ::close(go[0]);
  LiveRun run{pid, go[1], read_all(ready[0])};
  return run;
}

int end_live_run(LiveRun& run) {
  (void)!::write(run.go, "g", 1);
  ::close(run.go);
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<records::OperationMetric> run_lines(const fs::path& vault, const std::string& run_id) {
  std::vector<records::OperationMetric> out;
  const std::string text = log_text(vault);
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    auto line = tw::json::read_text<records::OperationMetric>(std::string_view(text).substr(start, end - start));
    if (line && line->run_id == run_id) out.push_back(*line);
  }
  return out;
}

TEST_F(VaultPlaces, OpeningsInOtherProcessesLeaveALiveImportRunningAndCloseOnlyADeadOne) {
  const fs::path vault = dir_ / "Busy";
  ok("create_vault", {{"path", vault.string()}, {"name", "Busy"}});

  LiveRun live = start_live_run(vault, true);
  ASSERT_FALSE(live.run_id.empty());
  const std::string args = json{{"path", vault.string()}}.dump();
  for (const std::string& answer : drive_at_once("open_vault", {args, args, args, args}))
    EXPECT_TRUE(answer.starts_with("ok ")) << answer;
  const json snapshot = ok("get_performance_snapshot", {{"vaultPath", vault.string()}});
  ASSERT_EQ(snapshot["activeOperations"].size(), 1u) << snapshot.dump();
  EXPECT_EQ(snapshot["activeOperations"][0].value("runId", ""), live.run_id);
  EXPECT_EQ(end_live_run(live), 0) << "the live run finishes without an error";
  auto lines = run_lines(vault, live.run_id);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].outcome, records::OperationOutcome::succeeded);

  LiveRun dead = start_live_run(vault, false);
  EXPECT_EQ(end_live_run(dead), 0);
  ok("open_vault", {{"path", vault.string()}});
  lines = run_lines(vault, dead.run_id);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].outcome, records::OperationOutcome::interrupted);
  EXPECT_TRUE(ok("get_performance_snapshot", {{"vaultPath", vault.string()}})["activeOperations"].empty());

  // Real imports raced by openings in other processes all end well.
  for (int round = 0; round < 4; ++round) {
    write_file(dir_ / ("resume-" + std::to_string(round) + ".md"), std::string(kResume) + std::to_string(round));
    std::vector<DriverChild> children;
    children.push_back(start_driver({"import_source", json{{"vaultPath", vault.string()},
                                                           {"sourcePath", (dir_ / ("resume-" + std::to_string(round) + ".md")).string()},
                                                           {"sourceType", "resume"}}.dump()}));
    for (int i = 0; i < 4; ++i) children.push_back(start_driver({"open_vault", args}));
    for (DriverChild& child : children) {
      const DriverRun run = finish_driver(child);
      EXPECT_TRUE(run.out.starts_with("ok ")) << run.out;
    }
  }
  const std::string log = log_text(vault);
  EXPECT_EQ(log.find("process_interrupted"), log.rfind("process_interrupted")) << "no run but the dead one was closed";
  EXPECT_EQ(ok("list_sources", {{"vaultPath", vault.string()}}).size(), 4u);
}

// The operations log that cannot take another line (the file may grow no more): the refusal names
// it as the vault does, never by the vault's own place on this computer.
TEST_F(VaultPlaces, ALogThatCannotGrowIsNamedByItsPlaceInTheVault) {
  const fs::path vault = dir_ / "Full";
  ok("create_vault", {{"path", vault.string()}, {"name", "Full"}});
  const fs::path log = svc::operations_log_path(vault);
  // Larger than any file the command writes but the log, which only ever grows.
  constexpr rlim_t kLimit = 8u << 20;
  write_file(log, std::string(kLimit + 4096, ' ') + "\n");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit capped = before;
  capped.rlim_cur = kLimit;
  // Inherited by the driver: a write past the limit then fails with EFBIG instead of a signal.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
  DriverChild child = start_driver({"import_source", json{{"vaultPath", vault.string()},
                                                          {"sourcePath", (dir_ / "resume.md").string()},
                                                          {"sourceType", "resume"}}.dump()});
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  std::signal(SIGXFSZ, old_handler);
  const DriverRun run = finish_driver(child);
  ASSERT_TRUE(run.out.starts_with("rejected ")) << run.out;
  EXPECT_NE(run.out.find(".tellwick/operation-metrics/operations.jsonl: File too large"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(vault.string() + "/"), std::string::npos) << run.out;
}

// Records of an older build carry no process start time: the id then names the run's process only
// when the process holding it now was already running when the record was made.
TEST_F(VaultPlaces, ARunWithoutAStartTimeIsClosedWhenItsIdIsGoneOrTakenByALaterProcess) {
  const fs::path vault = dir_ / "Older";
  ok("create_vault", {{"path", vault.string()}, {"name", "Older"}});
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t later = ::fork();
  if (later == 0) {
    ::close(hold[1]);
    char c;
    (void)!::read(hold[0], &c, 1);
    ::_exit(0);
  }
  ::close(hold[0]);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);

  const auto now = std::chrono::system_clock::now();
  struct Case {
    const char* label;
    pid_t pid;
    std::chrono::system_clock::time_point recorded;
    bool closed;
  };
  const std::vector<Case> cases = {
      {"its id taken by a process started an hour after the record", later, now - std::chrono::hours(1), true},
      {"its id gone", gone, now, true},
      {"its process running since before the record", later, now + std::chrono::seconds(1), false},
      {"this process, running since long before", ::getpid(), now, false},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    records::ActiveOperation run;
    run.run_id = "run_" + std::to_string(ids.size()) + "-older-build";
    run.operation = "import_source";
    run.phase = "extract_text";
    run.started_at = format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(c.recorded));
    run.updated_at = run.started_at;
    run.process_id = static_cast<std::uint32_t>(c.pid);
    write_file(svc::active_operation_path(vault, run.run_id), tw::json::write_pretty(run));
    ids.push_back(run.run_id);
  }
  ok("open_vault", {{"path", vault.string()}});
  const json active = ok("get_performance_snapshot", {{"vaultPath", vault.string()}})["activeOperations"];
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    const auto lines = run_lines(vault, ids[i]);
    const bool listed = std::any_of(active.begin(), active.end(), [&](const json& a) { return a.value("runId", "") == ids[i]; });
    if (cases[i].closed) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].outcome, records::OperationOutcome::interrupted);
      EXPECT_FALSE(listed);
    } else {
      EXPECT_TRUE(lines.empty());
      EXPECT_TRUE(listed);
    }
  }
  ::close(hold[1]);
  ::waitpid(later, nullptr, 0);
}

}  // namespace
}  // namespace tw::testing
