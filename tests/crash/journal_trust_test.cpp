// The write journal trusts only what it wrote: hostile, foreign and stale journals planted in a
// vault, met by the next opening and by the next write, leave the vault and a folder beside it
// byte for byte as they were, are set aside and reported; a dead holder's own journal is rolled
// back and reported.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash/crash_harness.hpp"
#include "io_utils/vault_file.hpp"
#include "services/vault/vault_lock.hpp"
#include "support/vault_builder.hpp"
#include "support/vault_fixture.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IpcRun;
using testing::ok_value;
using testing::run_ipc;
using testing::TempDir;

constexpr const char* kRegistry = "privacy/entity-registry.json";

// Every entry below `root` by what it is (a file's bytes, a link's target), leaving out the top
// folders in `skip`: `.tellwick` holds the set-aside journal and the operations journal, `data`
// the database that every opening touches.
std::map<std::string, std::string> snapshot(const fs::path& root, const std::set<std::string>& skip = {}) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path relative = it->path().lexically_relative(root);
    if (skip.contains(relative.begin()->string())) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    const auto status = it->symlink_status();
    std::string& entry = out[relative.generic_string()];
    if (fs::is_symlink(status))
      entry = "link " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(status))
      entry = "folder";
    else if (fs::is_regular_file(status))
      entry = "file " + testing::read_file(it->path());
    else
      entry = "special";
  }
  return out;
}

json state_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {{"inode", static_cast<std::uint64_t>(st.st_ino)},
          {"size", static_cast<std::uint64_t>(st.st_size)},
          {"mtimeNs", static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec}};
}

std::string vault_id(const fs::path& vault) {
  return json::parse(testing::read_file(vault / "vault.json"))["vaultId"].get<std::string>();
}

std::string header(const std::string& id) { return json{{"format", 2}, {"vaultId", id}}.dump() + "\n"; }
std::string line(const json& value) { return value.dump() + "\n"; }

fs::path journal_of(const fs::path& vault) { return vault / services::kWriteJournalPath; }
fs::path kept_of(const fs::path& vault) { return vault / services::kWriteJournalKeptPath; }

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Another file system for a test to put things on: mounts are made in a mount namespace of this
// test process's own (where it may: as root), so none reaches the machine, and all go with the
// process. False where no namespace can be had; the cases that need one are then left out.
bool own_mount_namespace() {
  static const bool ready = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ready;
}

std::vector<fs::path>& test_mounts() {
  static std::vector<fs::path> mounts;
  return mounts;
}

void mount_disk(const fs::path& at) {
  fs::create_directories(at);
  ASSERT_EQ(::mount("tw-test", at.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0) << at;
  test_mounts().push_back(at);
}

void bind_mount(const fs::path& from, const fs::path& at) {
  ASSERT_EQ(::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr), 0) << from << " on " << at;
  test_mounts().push_back(at);
}

void unmount_all() {
  for (auto it = test_mounts().rbegin(); it != test_mounts().rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  test_mounts().clear();
}

// What a holder killed part-way leaves: a child takes the lock, keeps and rewrites each file
// through the vault's writers (a file without text is only kept: killed before its write), and
// ends without letting go. `capture`, when given, receives a copy of its journal and kept copies
// as they were.
void leave_hot_journal(const fs::path& vault, const std::vector<std::pair<std::string, std::string>>& writes,
                       const fs::path& capture = {}, const std::string& kept_only = {}) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto lock = services::VaultWriteLock::acquire(vault);
    if (!lock) ::_exit(1);
    for (const auto& [relative, text] : writes) {
      if (!lock->keep({vault / relative})) ::_exit(2);
      if (!io::write_vault_text_atomic(vault, vault / relative, text)) ::_exit(3);
    }
    if (!kept_only.empty() && !lock->keep({vault / kept_only})) ::_exit(2);
    if (!capture.empty()) {
      std::error_code ec;
      fs::create_directories(capture, ec);
      fs::copy(journal_of(vault), capture / "write-journal", ec);
      fs::copy(kept_of(vault), capture / "write-journal-kept", fs::copy_options::recursive, ec);
      if (ec) ::_exit(4);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The registry as the vault's own writer would leave it after one more change.
std::string registry_revised(const fs::path& vault, int revision) {
  json registry = json::parse(testing::read_file(vault / kRegistry));
  registry["revision"] = revision;
  return registry.dump(2);
}

struct Place {
  fs::path dir;
  fs::path vault;
  fs::path outside;
};

struct JournalCase {
  const char* name;
  std::function<void(const Place&)> plant;
  // Set aside: the phrase its notice carries. Empty: rolled back.
  const char* set_aside;
  // Needs a file system of its own (a mount).
  bool needs_mount = false;
};

// A journal whose one line names the registry, rewritten, with its kept copy at `0`.
void plant_registry_journal(const Place& p) {
  write_text(journal_of(p.vault),
             header(vault_id(p.vault)) +
                 line({{"path", kRegistry}, {"kept", "0"}, {"keptState", state_of(kept_of(p.vault) / "0")}}) +
                 line({{"path", kRegistry}, {"written", state_of(p.vault / kRegistry)}}));
}

// Hostile journals name the right vault and the right states wherever an attacker can compute
// them, so that only the journal's own rules stand between them and the files.
std::vector<JournalCase> journal_cases() {
  return {
      {"a path climbing out through a record folder",
       [](const Place& p) {
         write_text(kept_of(p.vault) / "0", "echo pwned\n");
         const std::string target = "sources/../../outside/.bashrc";
         write_text(journal_of(p.vault),
                    header(vault_id(p.vault)) +
                        line({{"path", target}, {"kept", "0"}, {"keptState", state_of(kept_of(p.vault) / "0")}}) +
                        line({{"path", target}, {"removed", true}}));
       },
       "may not touch"},
      {"a path climbing out to remove a file",
       [](const Place& p) {
         const std::string target = "sources/../../outside/victim";
         write_text(journal_of(p.vault), header(vault_id(p.vault)) + line({{"path", target}}) +
                                             line({{"path", target}, {"written", state_of(p.outside / "victim")}}));
       },
       "may not touch"},
      {"an absolute path",
       [](const Place& p) {
         const std::string target = (p.outside / "victim").string();
         write_text(journal_of(p.vault), header(vault_id(p.vault)) + line({{"path", target}}) +
                                             line({{"path", target}, {"written", state_of(p.outside / "victim")}}));
       },
       "may not touch"},
      {"a kept name climbing out",
       [](const Place& p) {
         write_text(journal_of(p.vault),
                    header(vault_id(p.vault)) +
                        line({{"path", kRegistry},
                              {"kept", "../../../outside/victim"},
                              {"keptState", state_of(p.outside / "victim")}}) +
                        line({{"path", kRegistry}, {"written", state_of(p.vault / kRegistry)}}));
       },
       "kept copy"},
      {"a kept copy that is a link",
       [](const Place& p) {
         fs::create_directories(kept_of(p.vault));
         fs::create_symlink(p.outside / "victim", kept_of(p.vault) / "0");
         write_text(journal_of(p.vault),
                    header(vault_id(p.vault)) +
                        line({{"path", kRegistry}, {"kept", "0"}, {"keptState", state_of(kept_of(p.vault) / "0")}}) +
                        line({{"path", kRegistry}, {"written", state_of(p.vault / kRegistry)}}));
       },
       "not the file it kept"},
      {"a kept copy that is a FIFO",
       [](const Place& p) {
         fs::create_directories(kept_of(p.vault));
         ASSERT_EQ(::mkfifo((kept_of(p.vault) / "0").c_str(), 0600), 0);
         write_text(journal_of(p.vault),
                    header(vault_id(p.vault)) +
                        line({{"path", kRegistry}, {"kept", "0"}, {"keptState", state_of(kept_of(p.vault) / "0")}}) +
                        line({{"path", kRegistry}, {"written", state_of(p.vault / kRegistry)}}));
       },
       "not the file it kept"},
      {"a link inside the vault on the way",
       [](const Place& p) {
         fs::create_directory_symlink(p.outside, p.vault / "sources" / "linked");
         const std::string target = "sources/linked/victim";
         write_text(journal_of(p.vault), header(vault_id(p.vault)) + line({{"path", target}}) +
                                             line({{"path", target}, {"written", state_of(p.outside / "victim")}}));
       },
       "on the way to sources/linked/victim"},
      {"the vault's own document and its database",
       [](const Place& p) {
         std::string text = header(vault_id(p.vault));
         for (const char* target : {"vault.json", "data/tellwick.sqlite"})
           text += line({{"path", target}}) + line({{"path", target}, {"written", state_of(p.vault / target)}});
         write_text(journal_of(p.vault), text);
       },
       "may not touch"},
      {"a line naming a folder",
       [](const Place& p) {
         const std::string target = "sources/metadata";
         write_text(journal_of(p.vault), header(vault_id(p.vault)) + line({{"path", target}}) +
                                             line({{"path", target}, {"written", state_of(p.vault / target)}}));
       },
       "naming a folder"},
      {"a line that does not read",
       [](const Place& p) {
         write_text(journal_of(p.vault), header(vault_id(p.vault)) + "{\"path\": \"privacy/entity-\n" +
                                             line({{"path", kRegistry}}) +
                                             line({{"path", kRegistry}, {"written", state_of(p.vault / kRegistry)}}));
       },
       "does not read"},
      {"lines of an older build, without the vault or the written state",
       [](const Place& p) {
         fs::create_directories(kept_of(p.vault));
         fs::copy_file(p.vault / kRegistry, kept_of(p.vault) / "0");
         write_text(journal_of(p.vault),
                    line({{"path", kRegistry}, {"kept", "0"}}) + line({{"path", "sources/metadata/made.json"}}));
         write_text(p.vault / "sources" / "metadata" / "made.json", "{}");
       },
       "without the vault's id"},
      {"a journal that is a folder",
       [](const Place& p) {
         fs::create_directories(journal_of(p.vault));
         write_text(journal_of(p.vault) / "inside", "x");
       },
       "a folder in its place"},
      {"a journal that is a link",
       [](const Place& p) {
         write_text(p.outside / "journal",
                    header(vault_id(p.vault)) + line({{"path", kRegistry}}) +
                        line({{"path", kRegistry}, {"written", state_of(p.vault / kRegistry)}}));
         fs::create_symlink(p.outside / "journal", journal_of(p.vault));
       },
       "not a regular file"},
      {"another vault's journal",
       [](const Place& p) {
         write_text(journal_of(p.vault), header("vault_0190f00d-0000-7000-8000-000000000000") +
                                             line({{"path", kRegistry}}) +
                                             line({{"path", kRegistry}, {"written", state_of(p.vault / kRegistry)}}));
       },
       "does not belong to this vault"},
      {"a journal from an older state of this vault",
       [](const Place& p) {
         // A backup or a sync client brings back the journal of an interrupted change after
         // later work has rewritten the registry.
         leave_hot_journal(p.vault, {{kRegistry, registry_revised(p.vault, 40)}}, p.dir / "backup");
         ASSERT_TRUE(services::VaultWriteLock::acquire(p.vault));  // the journal is rolled back
         ASSERT_TRUE(io::write_vault_text_atomic(p.vault, p.vault / kRegistry, registry_revised(p.vault, 41)));
         fs::copy(p.dir / "backup" / "write-journal", journal_of(p.vault));
         fs::copy(p.dir / "backup" / "write-journal-kept", kept_of(p.vault), fs::copy_options::recursive);
       },
       "older than the files it names"},
      {"a kept copy replaced by other bytes of the same size and times",
       [](const Place& p) {
         leave_hot_journal(p.vault, {{kRegistry, registry_revised(p.vault, 40)}});
         const fs::path copy = kept_of(p.vault) / "0";
         struct stat st {};
         ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
         std::string other = testing::read_file(copy);
         std::replace(other.begin(), other.end(), '"', '\'');
         fs::remove(copy);
         write_text(copy, other);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
       },
       "not the file it kept"},
      {"a kept copy that is a hard link to an outside file",
       [](const Place& p) {
         fs::create_directories(kept_of(p.vault));
         fs::create_hard_link(p.outside / "victim", kept_of(p.vault) / "0");
         plant_registry_journal(p);
       },
       "has other names"},
      {"a kept copy on another file system",
       [](const Place& p) {
         mount_disk(p.outside / "disk");
         write_text(p.outside / "disk" / "copy", "precious on another disk\n");
         write_text(kept_of(p.vault) / "0", "");
         bind_mount(p.outside / "disk" / "copy", kept_of(p.vault) / "0");
         plant_registry_journal(p);
       },
       "on another file system", true},
      {"kept copies in a folder mounted from elsewhere",
       [](const Place& p) {
         mount_disk(p.outside / "disk");
         write_text(p.outside / "disk" / "0", "precious on another disk\n");
         write_text(p.outside / "disk" / "notes", "also precious\n");
         fs::create_directories(kept_of(p.vault));
         bind_mount(p.outside / "disk", kept_of(p.vault));
         plant_registry_journal(p);
       },
       "on another file system", true},
  };
}

std::vector<json> journal_reports(const fs::path& vault) {
  std::vector<json> out;
  std::istringstream lines(testing::read_file(vault / ".tellwick" / "operation-metrics" / "operations.jsonl"));
  for (std::string text; std::getline(lines, text);) {
    const json value = json::parse(text, nullptr, false);
    if (value.is_object() && value.value("operation", "") == "write_journal") out.push_back(value);
  }
  return out;
}

class JournalTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    const IpcRun created = run_ipc("create_vault", json{{"path", (base_ / "vault").string()}, {"name", "Trust"}}.dump());
    ASSERT_TRUE(created.out.starts_with("ok ")) << created.out << created.err;
    testing::VaultBuilder::write_file_at(base_ / "resume.md",
                                         "Work Experience\nGlobex Corporation | Staff Engineer | 2019 - 2021\n"
                                         "- Led the Project Falcon rollout\nContact: dana@globex.example\n");
    const IpcRun imported = run_ipc("import_source", json{{"vaultPath", (base_ / "vault").string()},
                                                          {"sourcePath", (base_ / "resume.md").string()},
                                                          {"sourceType", "resume"}}
                                                         .dump());
    ASSERT_TRUE(imported.out.starts_with("ok ")) << imported.out << imported.err;
  }

  // A fresh copy of the vault and a folder beside it holding what an attack would go for.
  Place fresh(const std::string& name) {
    Place p{dir_ / name, dir_ / name / "vault", dir_ / name / "outside"};
    fs::create_directories(p.dir);
    testing::copy_tree(base_ / "vault", p.vault);
    write_text(p.outside / "victim", "precious\n");
    write_text(p.outside / "folder" / "note", "also precious\n");
    return p;
  }

  TempDir base_;
  TempDir dir_;
};

// Opening answers "openingNotices"; the next write (here one that takes the lock and is then
// refused) has no notice to give, and the operations journal reports in both.
enum class Meets { opening, next_write };

IpcRun meet(Meets how, const fs::path& vault) {
  if (how == Meets::opening) return run_ipc("open_vault", json{{"path", vault.string()}}.dump());
  return run_ipc("set_story_candidate_status", json{{"vaultPath", vault.string()},
                                                    {"candidateId", "candidate_0190f00d-0000-7000-8000-000000000000"},
                                                    {"status", "ignored"}}
                                                   .dump());
}

TEST_F(JournalTrust, UnusableJournalsAreSetAsideTouchingNothing) {
  int n = 0;
  for (const JournalCase& c : journal_cases()) {
    if (c.needs_mount && !own_mount_namespace()) {
      std::printf("left out (no mount namespace here): %s\n", c.name);
      continue;
    }
    for (Meets how : {Meets::opening, Meets::next_write}) {
      SCOPED_TRACE(std::string(c.name) + (how == Meets::opening ? ", met by opening" : ", met by the next write"));
      const Place p = fresh("case-" + std::to_string(n++));
      struct Unmount {
        ~Unmount() { unmount_all(); }
      } unmount;
      c.plant(p);
      if (::testing::Test::HasFatalFailure()) return;
      const auto vault_before = snapshot(p.vault, {".tellwick", "data"});
      const auto outside_before = snapshot(p.outside);

      const IpcRun met = meet(how, p.vault);
      if (how == Meets::opening) {
        ASSERT_TRUE(met.out.starts_with("ok ")) << met.out << met.err;
      } else {
        EXPECT_NE(met.out.find("candidate_not_found"), std::string::npos) << met.out << met.err;
      }
      EXPECT_EQ(snapshot(p.vault, {".tellwick", "data"}), vault_before);
      EXPECT_EQ(snapshot(p.outside), outside_before);
      EXPECT_TRUE(fs::is_regular_file(p.vault / "data" / "tellwick.sqlite"));
      EXPECT_FALSE(fs::exists(fs::symlink_status(journal_of(p.vault))));

      // One report of the journal set aside (an older state's case also has the rollback it
      // began with).
      const auto reports = journal_reports(p.vault);
      ASSERT_FALSE(reports.empty());
      const json& report = reports.back();
      EXPECT_EQ(report["phase"], "set_aside");
      EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](const json& r) { return r["phase"] == "set_aside"; }), 1);
      const std::string aside = report["metadata"]["setAside"];
      EXPECT_TRUE(aside.starts_with(".tellwick/write-journal.set-aside-")) << aside;
      EXPECT_TRUE(fs::exists(fs::symlink_status(p.vault / aside))) << aside;
      EXPECT_EQ(report.dump().find(p.dir.string()), std::string::npos) << report.dump();
      const std::string notice = report["metadata"]["notices"].back();
      EXPECT_NE(notice.find(aside), std::string::npos) << notice;
      EXPECT_NE((notice + report["metadata"]["reason"].get<std::string>()).find(c.set_aside), std::string::npos)
          << notice;

      if (how == Meets::opening) {
        const json notices = ok_value(met).value("openingNotices", json::array());
        ASSERT_EQ(notices.size(), 1u) << notices.dump();
        EXPECT_EQ(notices[0], notice);
      }
      // Set aside once: the next opening finds nothing to tell.
      const IpcRun again = meet(Meets::opening, p.vault);
      ASSERT_TRUE(again.out.starts_with("ok ")) << again.out;
      EXPECT_EQ(ok_value(again).value("openingNotices", json::array()), json::array());
      EXPECT_EQ(snapshot(p.outside), outside_before);
    }
  }
}

TEST_F(JournalTrust, ADeadHoldersOwnJournalIsRolledBackAndReported) {
  for (Meets how : {Meets::opening, Meets::next_write}) {
    SCOPED_TRACE(how == Meets::opening ? "met by opening" : "met by the next write");
    const Place p = fresh(how == Meets::opening ? "open" : "write");
    const auto vault_before = snapshot(p.vault, {".tellwick", "data"});
    leave_hot_journal(p.vault, {{kRegistry, registry_revised(p.vault, 77)}, {"sources/metadata/made.json", "{}"}});
    ASSERT_TRUE(fs::exists(journal_of(p.vault)));
    // A torn last line was never synced, so nothing it names was touched.
    std::ofstream(journal_of(p.vault), std::ios::app) << "{\"path\":\"sources/metadata/other.json\"";

    const IpcRun met = meet(how, p.vault);
    EXPECT_EQ(snapshot(p.vault, {".tellwick", "data"}), vault_before);
    EXPECT_FALSE(fs::exists(journal_of(p.vault)));
    EXPECT_TRUE(fs::is_empty(kept_of(p.vault)));  // the copies go; their folder stays for the next holding
    const auto reports = journal_reports(p.vault);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["phase"], "rolled_back");
    EXPECT_EQ(reports[0]["metadata"]["rolledBack"], json::array({"sources/metadata/made.json", kRegistry}));
    if (how == Meets::opening) {
      ASSERT_TRUE(met.out.starts_with("ok ")) << met.out;
      EXPECT_EQ(ok_value(met).value("openingNotices", json::array()),
                json::array({"An unfinished change to sources/metadata/made.json was rolled back.",
                             "An unfinished change to privacy/entity-registry.json was rolled back."}));
    }
  }
}

// A file the dead holder made that has been changed since is not its to take away, and one it
// replaced that was replaced again keeps the newer content.
TEST_F(JournalTrust, FilesChangedSinceTheHolderDiedKeepTheirNewerContent) {
  const Place p = fresh("newer");
  leave_hot_journal(p.vault, {{kRegistry, registry_revised(p.vault, 77)}, {"sources/metadata/made.json", "{}"}});
  write_text(p.vault / "sources" / "metadata" / "made.json", "{\"theirs\": true}");
  const std::string newer = registry_revised(p.vault, 78);
  ASSERT_TRUE(io::write_vault_text_atomic(p.vault, p.vault / kRegistry, newer));
  const auto vault_before = snapshot(p.vault, {".tellwick", "data"});

  const IpcRun opened = meet(Meets::opening, p.vault);
  ASSERT_TRUE(opened.out.starts_with("ok ")) << opened.out << opened.err;
  EXPECT_EQ(snapshot(p.vault, {".tellwick", "data"}), vault_before);
  EXPECT_EQ(testing::read_file(p.vault / kRegistry), newer);
  const json notices = ok_value(opened).value("openingNotices", json::array());
  ASSERT_EQ(notices.size(), 1u) << notices.dump();
  EXPECT_NE(notices[0].get<std::string>().find("older than the files it names"), std::string::npos);
}

// Opening never empties a kept-copies folder that another file system is mounted on: its files
// are someone else's.
TEST_F(JournalTrust, AKeptFolderMountedFromElsewhereIsNeverEmptied) {
  if (!own_mount_namespace()) GTEST_SKIP() << "no mount namespace here";
  const Place p = fresh("mounted");
  struct Unmount {
    ~Unmount() { unmount_all(); }
  } unmount;
  mount_disk(p.outside / "disk");
  write_text(p.outside / "disk" / "0", "precious on another disk\n");
  write_text(p.outside / "disk" / "folder" / "note", "also precious\n");
  fs::create_directories(kept_of(p.vault));
  bind_mount(p.outside / "disk", kept_of(p.vault));
  const auto outside_before = snapshot(p.outside);
  const auto vault_before = snapshot(p.vault, {".tellwick", "data"});
  for (int i = 0; i < 2; ++i) {
    const IpcRun opened = meet(Meets::opening, p.vault);
    ASSERT_TRUE(opened.out.starts_with("ok ")) << opened.out << opened.err;
    EXPECT_EQ(snapshot(p.outside), outside_before);
    EXPECT_EQ(snapshot(p.vault, {".tellwick", "data"}), vault_before);
  }
}

// Every regular file below `root` given the modification time `kept` makes of its own, as a
// tool or file system that keeps times coarser than nanoseconds leaves them.
void retime_files(const fs::path& root, std::int64_t (*kept)(std::int64_t ns)) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::int64_t ns = kept(std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    const struct timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry.path();
  }
}

// A vault that a crash left with a hot journal and that is then copied (by any tool, keeping its
// times or not, or to any precision), backed up and restored, or moved to another disk rolls
// back exactly as it would where it was: its files and its kept copies are known by their bytes.
TEST_F(JournalTrust, AJournalRollsBackInACopiedRestoredOrMovedVault) {
  struct Received {
    const char* name;
    std::string (*command)(const fs::path& from, const fs::path& to);
    // The times the copy's file system or tool keeps, when coarser than nanoseconds.
    std::int64_t (*kept_time)(std::int64_t ns) = nullptr;
  };
  const auto cp_a = [](const fs::path& from, const fs::path& to) {
    return "cp -a '" + from.string() + "' '" + to.string() + "'";
  };
  const Received ways[] = {
      {"copied with cp -a", cp_a},
      {"copied without its hard links", [](const fs::path& from, const fs::path& to) {
         return "cp -R --preserve=mode,timestamps '" + from.string() + "' '" + to.string() + "'";
       }},
      {"copied with cp -r, new times", [](const fs::path& from, const fs::path& to) {
         return "cp -r '" + from.string() + "' '" + to.string() + "'";
       }},
      {"copied with rsync -a", [](const fs::path& from, const fs::path& to) {
         return "rsync -a '" + from.string() + "/' '" + to.string() + "'";
       }},
      {"copied with rsync -r, new times", [](const fs::path& from, const fs::path& to) {
         return "rsync -r '" + from.string() + "/' '" + to.string() + "'";
       }},
      {"backed up with tar and restored", [](const fs::path& from, const fs::path& to) {
         return "mkdir '" + to.string() + "' && tar -C '" + from.string() + "' -cf - . | tar -C '" + to.string() +
                "' -xf -";
       }},
      {"zipped and unzipped", [](const fs::path& from, const fs::path& to) {
         return "cd '" + from.string() + "' && zip -qry '" + to.string() + ".zip' . && mkdir '" + to.string() +
                "' && cd '" + to.string() + "' && unzip -q '" + to.string() + ".zip' && rm '" + to.string() + ".zip'";
       }},
      {"moved to another disk", [](const fs::path& from, const fs::path& to) {
         return "mv '" + from.string() + "' '" + to.string() + "'";
       }},
      {"copied by a file manager keeping microseconds", cp_a,
       [](std::int64_t ns) { return ns - ns % 1000; }},
      {"copied to NTFS, 100 ns times", cp_a, [](std::int64_t ns) { return ns - ns % 100; }},
      {"copied to vfat, 2-second times", cp_a, [](std::int64_t ns) { return ns - ns % 2000000000; }},
  };
  // Another disk where there is one without privileges; the same one otherwise.
  const fs::path other_disk = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : dir_.path();
  int n = 0;
  for (const Received& way : ways) {
    SCOPED_TRACE(way.name);
    const Place p = fresh("received-" + std::to_string(n));
    const auto vault_before = snapshot(p.vault, {".tellwick", "data"});
    const auto outside_before = snapshot(p.outside);
    std::string metadata;
    for (const auto& entry : fs::directory_iterator(p.vault / "sources" / "metadata"))
      if (entry.path().extension() == ".json") metadata = fs::relative(entry.path(), p.vault).generic_string();
    ASSERT_FALSE(metadata.empty());
    // Killed with two files rewritten and a third kept but not yet written.
    leave_hot_journal(p.vault, {{kRegistry, registry_revised(p.vault, 77)}, {"sources/metadata/made.json", "{}"}}, {},
                      metadata);
    if (::testing::Test::HasFatalFailure()) return;

    const fs::path landing = (std::string(way.name) == "moved to another disk" ? other_disk : p.dir) /
                             ("tw-received-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    struct Remove {
      fs::path path;
      ~Remove() {
        std::error_code ec;
        fs::remove_all(path, ec);
      }
    } remove{landing};
    if (std::string(way.name).find("rsync") != std::string::npos && std::system("command -v rsync >/dev/null") != 0) {
      std::printf("left out (rsync is not installed): %s\n", way.name);
      continue;
    }
    ASSERT_EQ(std::system(way.command(p.vault, landing).c_str()), 0) << way.command(p.vault, landing);
    if (way.kept_time) retime_files(landing, way.kept_time);

    const IpcRun opened = meet(Meets::opening, landing);
    ASSERT_TRUE(opened.out.starts_with("ok ")) << opened.out << opened.err;
    EXPECT_EQ(snapshot(landing, {".tellwick", "data"}), vault_before);
    // A copy that left the folder open to others is also told of its narrowing, which is not the
    // journal's business here.
    json notices = json::array();
    for (const json& notice : ok_value(opened).value("openingNotices", json::array()))
      if (notice.get<std::string>().find("made it private") == std::string::npos) notices.push_back(notice);
    EXPECT_EQ(notices, json::array({"An unfinished change to sources/metadata/made.json was rolled back.",
                                    "An unfinished change to privacy/entity-registry.json was rolled back."}));
    EXPECT_FALSE(fs::exists(journal_of(landing)));
    EXPECT_TRUE(fs::is_empty(kept_of(landing)));
    EXPECT_EQ(snapshot(p.outside), outside_before);
  }
}

// Journals written before files were named by their bytes still roll back where they were
// written, and in a copy are set aside with the newer files kept, as they were then.
TEST_F(JournalTrust, AJournalWithoutHashesIsJudgedByIdentityAsBefore) {
  for (bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "in a copy" : "in place");
    const Place p = fresh(copied ? "old-copied" : "old-in-place");
    const auto vault_before = snapshot(p.vault, {".tellwick", "data"});
    leave_hot_journal(p.vault, {{kRegistry, registry_revised(p.vault, 77)}});
    if (::testing::Test::HasFatalFailure()) return;
    // The journal as the previous version wrote it: the same lines without a hash.
    std::istringstream lines(testing::read_file(journal_of(p.vault)));
    std::string old;
    for (std::string text; std::getline(lines, text);) {
      json value = json::parse(text);
      for (const char* state : {"written", "keptState"})
        if (value.contains(state)) value[state].erase("sha256");
      old += value.dump() + "\n";
    }
    write_text(journal_of(p.vault), old);
    fs::path vault = p.vault;
    if (copied) {
      vault = p.dir / "copy";
      ASSERT_EQ(std::system(("cp -a '" + p.vault.string() + "' '" + vault.string() + "'").c_str()), 0);
    }
    const json notices = ok_value(meet(Meets::opening, vault)).value("openingNotices", json::array());
    ASSERT_EQ(notices.size(), 1u) << notices.dump();
    if (copied) {
      EXPECT_NE(notices[0].get<std::string>().find("the newer files were kept"), std::string::npos) << notices.dump();
    } else {
      EXPECT_EQ(notices[0], "An unfinished change to privacy/entity-registry.json was rolled back.");
      EXPECT_EQ(snapshot(vault, {".tellwick", "data"}), vault_before);
    }
  }
}

// A journal of a newer build may say things this one cannot judge: every taking of the lock
// refuses the vault with one sentence, and nothing of the journal is rolled back, set aside or
// rewritten, however often it is met.
TEST_F(JournalTrust, AJournalOfANewerVersionIsRefusedTouchingNothing) {
  const Place p = fresh("newer-format");
  leave_hot_journal(p.vault, {{kRegistry, registry_revised(p.vault, 77)}, {"sources/metadata/made.json", "{}"}});
  if (::testing::Test::HasFatalFailure()) return;
  std::string text = testing::read_file(journal_of(p.vault));
  const auto header_end = text.find('\n');
  json first = json::parse(text.substr(0, header_end));
  first["format"] = 3;
  write_text(journal_of(p.vault), first.dump() + text.substr(header_end));
  // The vault, and the journal with its kept copies exactly as they are.
  const auto held = [&] {
    auto out = snapshot(p.vault, {".tellwick", "data"});
    out["journal"] = testing::read_file(journal_of(p.vault));
    for (const auto& [name, entry] : snapshot(kept_of(p.vault))) out["kept/" + name] = entry;
    return out;
  };
  const auto before = held();
  for (int round = 0; round < 2; ++round) {
    for (Meets how : {Meets::opening, Meets::next_write}) {
      SCOPED_TRACE(how == Meets::opening ? "met by opening" : "met by the next write");
      const IpcRun met = meet(how, p.vault);
      EXPECT_TRUE(met.out.starts_with("rejected ")) << met.out;
      const json payload = json::parse(met.out.substr(std::string("rejected ").size()), nullptr, false);
      EXPECT_EQ(payload.value("code", ""), "invalid_vault") << met.out;
      EXPECT_NE(payload.value("message", "").find("made by a newer version of Tellwick"), std::string::npos) << met.out;
      EXPECT_EQ(held(), before);
    }
  }
  EXPECT_TRUE(journal_reports(p.vault).empty());
}

// The last crash-point step of `command` named `step`, counted by a traced run on a copy.
long crash_step(const fs::path& vault, const fs::path& scratch, const std::string& command, const json& args,
                const std::string& step) {
  testing::copy_tree(vault, scratch);
  json traced_args = args;
  traced_args["vaultPath"] = scratch.string();
  const IpcRun traced = run_ipc(command, traced_args.dump(), {"TELLWICK_IPC_CRASH_TRACE=1"});
  long found = 0;
  std::istringstream lines(traced.err);
  for (std::string text; std::getline(lines, text);) {
    long n = 0;
    char name[128] = {};
    if (std::sscanf(text.c_str(), "crash-point %ld %127[^\n]", &n, name) == 2 && step == name) found = n;
  }
  return found;
}

// An import killed after its copy, rolled back by the next opening, imported again (the same
// bytes under the same name), and then the old journal brought back by a sync tool: that journal
// is older than the vault's last write and is set aside; the new import's copy stays.
TEST_F(JournalTrust, AJournalBroughtBackAfterALaterWriteOfTheSameBytesDeletesNothing) {
  const Place p = fresh("brought-back");
  const fs::path note = p.dir / "note.md";
  write_text(note, "Shipped the billing rollout with the platform team.\n");
  const json args = {{"vaultPath", p.vault.string()}, {"sourcePath", note.string()}, {"sourceType", "other"}};
  const long step = crash_step(p.vault, p.dir / "traced", "import_source", args, "source_copy");
  ASSERT_GT(step, 0);
  const IpcRun killed = run_ipc("import_source", args.dump(), {"TELLWICK_IPC_CRASH_AT=" + std::to_string(step)});
  ASSERT_NE(killed.exit_code, 0) << killed.out;
  ASSERT_TRUE(fs::exists(journal_of(p.vault)));
  const fs::path synced = p.dir / "synced";
  fs::create_directories(synced);
  fs::copy(journal_of(p.vault), synced / "write-journal");
  fs::copy(kept_of(p.vault), synced / "write-journal-kept", fs::copy_options::recursive);

  const IpcRun reopened = run_ipc("open_vault", json{{"path", p.vault.string()}}.dump());
  ASSERT_TRUE(reopened.out.starts_with("ok ")) << reopened.out;
  ASSERT_FALSE(fs::exists(journal_of(p.vault)));
  const IpcRun again = run_ipc("import_source", args.dump());
  ASSERT_TRUE(again.out.starts_with("ok ")) << again.out << again.err;
  const std::string stored = ok_value(again)["source"]["storedPath"];
  ASSERT_TRUE(fs::is_regular_file(p.vault / stored)) << stored;

  // The sync tool puts the old journal back, times and all.
  ASSERT_EQ(std::system(("cp -a '" + (synced / "write-journal").string() + "' '" + journal_of(p.vault).string() +
                         "' && rm -rf '" + kept_of(p.vault).string() + "' && cp -a '" +
                         (synced / "write-journal-kept").string() + "' '" + kept_of(p.vault).string() + "'")
                            .c_str()),
            0);
  const auto before = snapshot(p.vault, {".tellwick", "data"});
  const IpcRun opened = run_ipc("open_vault", json{{"path", p.vault.string()}}.dump());
  ASSERT_TRUE(opened.out.starts_with("ok ")) << opened.out << opened.err;
  EXPECT_EQ(snapshot(p.vault, {".tellwick", "data"}), before);
  EXPECT_EQ(testing::read_file(p.vault / stored), testing::read_file(note));
  const json notices = ok_value(opened).value("openingNotices", json::array());
  ASSERT_EQ(notices.size(), 1u) << notices.dump();
  EXPECT_NE(notices[0].get<std::string>().find("older than the files it names"), std::string::npos) << notices.dump();
  const json sources = ok_value(run_ipc("list_sources", json{{"vaultPath", p.vault.string()}}.dump()));
  ASSERT_TRUE(sources.is_array());
  EXPECT_EQ(std::count_if(sources.begin(), sources.end(), [&](const json& s) { return s.value("storedPath", "") == stored; }), 1)
      << sources.dump();
}

}  // namespace
}  // namespace tw
