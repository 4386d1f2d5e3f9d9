// The write journal trusts only what it wrote: hostile, foreign and stale journals planted in a
// vault, met by the next opening and by the next write, leave the vault and a folder beside it
// byte for byte as they were, are set aside and reported; a dead holder's own journal is rolled
// back and reported.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// What a holder killed part-way leaves: a child takes the lock, keeps and rewrites each file
// through the vault's writers, and ends without letting go. `capture`, when given, receives a
// copy of its journal and kept copies as they were.
void leave_hot_journal(const fs::path& vault, const std::vector<std::pair<std::string, std::string>>& writes,
                       const fs::path& capture = {}) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto lock = services::VaultWriteLock::acquire(vault);
    if (!lock) ::_exit(1);
    for (const auto& [relative, text] : writes) {
      if (!lock->keep({vault / relative})) ::_exit(2);
      if (!io::write_vault_text_atomic(vault, vault / relative, text)) ::_exit(3);
    }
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
};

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
    for (Meets how : {Meets::opening, Meets::next_write}) {
      SCOPED_TRACE(std::string(c.name) + (how == Meets::opening ? ", met by opening" : ", met by the next write"));
      const Place p = fresh("case-" + std::to_string(n++));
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

}  // namespace
}  // namespace tw
