// The sync's fingerprints of side files: an unchanged file is only stat'ed, and the rows always
// equal those of a run that reads every file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "vault/db_test_support.hpp"
#include "services/vault/migrations.hpp"
#include "support/vault_builder.hpp"

namespace tw::services {
namespace {

namespace fs = std::filesystem;
using testing::exec_ok;
using testing::query_int;
using testing::query_rows;
using testing::VaultBuilder;
using Rows = std::vector<std::string>;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct stat stat_of(const fs::path& file) {
  struct stat st{};
  EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
  return st;
}

// Puts the modification time of `st` back on `file`.
void restore_mtime(const fs::path& file, const struct stat& st) {
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// The same number of bytes, one character of the title changed.
std::string same_size_edit(std::string text, const std::string& from, const std::string& to) {
  EXPECT_EQ(from.size(), to.size());
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class SyncFingerprints : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LOCALAPPDATA", (vault.scratch() / "appdata").c_str(), 1);
    vault.add_sources(3);
    records::SourceDocument job = VaultBuilder::sample_source(7);
    job.source_type = records::SourceType::job_description;
    vault.add_source(job);
    records::RoleRecord role = VaultBuilder::sample_role(0);
    role.story_ids = {VaultBuilder::sample_id("story", 0)};
    vault.add_role(role);
    for (std::size_t i = 0; i < 3; ++i) vault.add_candidate(VaultBuilder::sample_candidate(i));
    vault.add_story(VaultBuilder::sample_story(0, 3));
    vault.add_story(VaultBuilder::sample_story(1, 2));
    for (std::size_t i = 0; i < 2; ++i) vault.add_interview(VaultBuilder::sample_interview(i, 3000));
  }

  sqlite::Connection db() { return testing::open_raw(canonical_database_path(vault.path())); }
  Rows rows(const std::string& sql) {
    auto connection = db();
    return query_rows(connection, sql);
  }
  void sync_ok() {
    auto result = sync_legacy_records(vault.path());
    ASSERT_TRUE(result.has_value()) << testing::code_of(result.error()) << ": "
                                    << result.error().text();
  }
  // Files changed just before a run are read again by the next one; past this they are not.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

  // Every row the sync writes, without the ids and times that each run draws anew.
  Rows snapshot() {
    Rows all;
    for (const char* sql :
         {"SELECT * FROM sources ORDER BY 1", "SELECT * FROM role_contexts ORDER BY 1",
          "SELECT * FROM story_seeds ORDER BY 1", "SELECT * FROM stories ORDER BY 1",
          "SELECT * FROM evidence_records ORDER BY 1",
          "SELECT * FROM interview_sessions ORDER BY 1", "SELECT * FROM target_contexts ORDER BY 1",
          "SELECT from_type,from_id,relationship_type,to_type,to_id FROM record_relationships "
          "ORDER BY 1,2,3,4,5",
          "SELECT legacy_type,legacy_id,canonical_type,canonical_id FROM migration_lineage "
          "ORDER BY 1,2,3",
          "SELECT event_type,record_type,record_id,details_json FROM audit_events ORDER BY 1,2,3"}) {
      for (std::string& row : rows(sql)) all.push_back(sql + std::string{": "} + row);
    }
    return all;
  }
  // A run that reads every file changes nothing of what the last run left.
  void expect_full_sync_agrees() {
    const Rows before = snapshot();
    {
      auto connection = db();
      exec_ok(connection, "DELETE FROM side_file_fingerprints");
    }
    sync_ok();
    EXPECT_EQ(snapshot(), before);
  }
  std::int64_t fingerprints_of(const std::string& file_path) {
    auto connection = db();
    return query_int(connection, "SELECT COUNT(*) FROM side_file_fingerprints WHERE file_path='" +
                                     file_path + "'");
  }

  VaultBuilder vault;
};

TEST_F(SyncFingerprints, SettledFilesAreStatedNotRead) {
  settle();
  sync_ok();
  // One fingerprint per side file, with that file's stat.
  const std::string story = "stories/" + VaultBuilder::sample_id("story", 0) + ".json";
  const struct stat st = stat_of(vault.path() / story);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM side_file_fingerprints"), Rows{"12"});
  EXPECT_EQ(rows("SELECT byte_size,modified_ns,changed_ns,inode FROM side_file_fingerprints "
                 "WHERE file_path='" + story + "'"),
            Rows{std::to_string(st.st_size) + "|" +
                 std::to_string(st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec) + "|" +
                 std::to_string(st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec) + "|" +
                 std::to_string(st.st_ino)});
  // A damaged database row of an unchanged file stays: the file is not read again.
  {
    auto connection = db();
    exec_ok(connection, "UPDATE stories SET title='edited in the database' WHERE story_id='" +
                            VaultBuilder::sample_id("story", 0) + "'");
  }
  sync_ok();
  EXPECT_EQ(rows("SELECT title FROM stories WHERE story_id='" + VaultBuilder::sample_id("story", 0) +
                 "'"),
            Rows{"edited in the database"});
}

// Outside edits of every kind are noticed: the rows then equal those of a run that reads every
// file.
TEST_F(SyncFingerprints, OutsideEditsAreNoticed) {
  const fs::path story = vault.path() / "stories" / (VaultBuilder::sample_id("story", 0) + ".json");
  const fs::path candidate =
      vault.path() / "candidates" / (VaultBuilder::sample_id("candidate", 1) + ".json");
  const fs::path interview =
      vault.path() / "interviews" / (VaultBuilder::sample_id("interview", 0) + ".json");
  const fs::path source =
      vault.path() / "sources/metadata" / (VaultBuilder::sample_source_id(1) + ".json");
  struct Edit {
    const char* name;
    std::function<void()> apply;
    std::string check_sql;
    std::string expected;
  };
  const std::string story_id = VaultBuilder::sample_id("story", 0);
  const Edit edits[] = {
      {"a candidate written anew, new size",
       [&] {
         records::StoryCandidate c = VaultBuilder::sample_candidate(1);
         c.claim = "Cut the monthly close from ten days to four";
         c.revision = 2;
         vault.add_candidate(c);
       },
       "SELECT summary,revision FROM story_seeds WHERE summary LIKE 'Cut the monthly%'",
       "Cut the monthly close from ten days to four|2"},
      {"a story edited in place, same size and modification time",
       [&] {
         const struct stat before = stat_of(story);
         const std::string text = read_all(story);
         const std::string title = VaultBuilder::sample_story(0, 3).title;
         std::string edited = title;
         edited[0] = 'X';
         const std::string bytes = same_size_edit(text, "\"" + title + "\"", "\"" + edited + "\"");
         const int fd = ::open(story.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
         ::close(fd);
         restore_mtime(story, before);
         const struct stat after = stat_of(story);
         ASSERT_EQ(after.st_size, before.st_size);
         ASSERT_EQ(after.st_ino, before.st_ino);
       },
       "SELECT substr(title,1,1) FROM stories WHERE story_id='" + story_id + "'", "X"},
      {"an interview replaced by rename, same size and modification time",
       [&] {
         const struct stat before = stat_of(interview);
         records::InterviewSession s = VaultBuilder::sample_interview(0, 3000);
         s.status = records::InterviewStatus::paused;  // as long as "active"
         const std::string bytes = json::write_pretty(s);
         ASSERT_EQ(bytes.size(), static_cast<std::size_t>(before.st_size));
         const fs::path temporary = interview.parent_path() / ".replacement.tmp";
         VaultBuilder::write_file_at(temporary, bytes);
         restore_mtime(temporary, before);
         ASSERT_EQ(::rename(temporary.c_str(), interview.c_str()), 0);
       },
       "SELECT status FROM interview_sessions WHERE interview_id='" +
           VaultBuilder::sample_id("interview", 0) + "'",
       "paused"},
      {"a source written, synced at once and edited again in the same instant",
       [&] {
         records::SourceDocument fresh = VaultBuilder::sample_source(1);
         fresh.display_name = "Resume A";
         vault.add_source(fresh);
         sync_ok();
         const struct stat before = stat_of(source);
         const std::string bytes = same_size_edit(read_all(source), "\"Resume A\"", "\"Resume B\"");
         const int fd = ::open(source.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
         ::close(fd);
         restore_mtime(source, before);
       },
       "SELECT display_name FROM sources WHERE source_id='" + VaultBuilder::sample_source_id(1) + "'",
       "Resume B"},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    settle();
    sync_ok();
    edit.apply();
    sync_ok();
    EXPECT_EQ(rows(edit.check_sql), Rows{edit.expected});
    expect_full_sync_agrees();
  }
}

TEST_F(SyncFingerprints, DeletedFileIsNoticed) {
  const std::string name = "candidates/" + VaultBuilder::sample_id("candidate", 2) + ".json";
  settle();
  sync_ok();
  ASSERT_EQ(fingerprints_of(name), 1);
  const Rows before = snapshot();
  fs::remove(vault.path() / name);
  sync_ok();
  // The rows stay, as a run that reads every file leaves them; the fingerprint goes.
  EXPECT_EQ(fingerprints_of(name), 0);
  EXPECT_EQ(snapshot(), before);
  expect_full_sync_agrees();

  // Back under the same name with other content: read again.
  records::StoryCandidate back = VaultBuilder::sample_candidate(2);
  back.claim = "Returned with another claim";
  back.revision = 4;
  vault.add_candidate(back);
  sync_ok();
  EXPECT_EQ(rows("SELECT revision FROM story_seeds WHERE summary='Returned with another claim'"),
            Rows{"4"});
  expect_full_sync_agrees();
}

// Two files naming one record: the row follows the file listed last, as when every file is
// read, also when only the other one changes or the last one goes.
TEST_F(SyncFingerprints, TwoFilesOfOneRecord) {
  records::StoryCandidate copy = VaultBuilder::sample_candidate(0);
  copy.claim = "A copy under another name";
  vault.write_file("candidates/copy.json", json::write_pretty(copy));
  const std::string seed_sql = "SELECT summary FROM story_seeds WHERE provenance_json LIKE '%" +
                               copy.candidate_id + "%'";
  struct Step {
    const char* name;
    std::function<void(const fs::path& first, const fs::path& last)> apply;
  };
  const Step steps[] = {
      {"the file listed first changes",
       [&](const fs::path& first, const fs::path&) {
         records::StoryCandidate edited = copy;
         edited.claim = "Edited in the file listed first";
         VaultBuilder::write_file_at(first, json::write_pretty(edited));
       }},
      {"the file listed last goes", [&](const fs::path&, const fs::path& last) { fs::remove(last); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    settle();
    sync_ok();
    auto files = list_side_record_files(vault.path() / "candidates");
    ASSERT_TRUE(files.has_value());
    std::vector<fs::path> named;
    for (const fs::path& file : *files) {
      const std::string text = read_all(file);
      if (text.find(copy.candidate_id) != std::string::npos) named.push_back(file);
    }
    ASSERT_EQ(named.size(), 2u);
    step.apply(named.front(), named.back());
    sync_ok();
    const Rows seen = rows(seed_sql);
    expect_full_sync_agrees();
    EXPECT_EQ(rows(seed_sql), seen);
    // Put both files back for the next step.
    vault.add_candidate(VaultBuilder::sample_candidate(0));
    vault.write_file("candidates/copy.json", json::write_pretty(copy));
  }
}

// Two story files, each of its own story, that repeat one evidence id: the evidence row follows
// the file listed last, as when every file is read, also when only the other file changes.
TEST_F(SyncFingerprints, TwoStoriesRepeatingAnEvidenceId) {
  records::StoryRecord twin = VaultBuilder::sample_story(0, 3);
  twin.story_id = VaultBuilder::sample_id("story", 90);
  for (records::StoryEvidence& item : twin.evidence) item.captured_text = "Told by the twin";
  vault.add_story(twin);
  const std::string evidence_sql = "SELECT captured_text FROM evidence_records WHERE evidence_id='" +
                                   twin.evidence.front().evidence_id + "'";
  settle();
  sync_ok();
  auto files = list_side_record_files(vault.path() / "stories");
  ASSERT_TRUE(files.has_value());
  std::vector<fs::path> holders;
  for (const fs::path& file : *files) {
    if (read_all(file).find(twin.evidence.front().evidence_id) != std::string::npos) {
      holders.push_back(file);
    }
  }
  ASSERT_EQ(holders.size(), 2u);
  const fs::path first = holders.front();
  const bool twin_first = read_all(first).find(twin.story_id) != std::string::npos;
  records::StoryRecord edited = twin_first ? twin : VaultBuilder::sample_story(0, 3);
  for (records::StoryEvidence& item : edited.evidence) item.captured_text = "Edited first file";
  edited.revision += 1;
  VaultBuilder::write_file_at(first, json::write_pretty(edited));
  sync_ok();
  const Rows seen = rows(evidence_sql);
  EXPECT_NE(seen, Rows{"Edited first file"});
  expect_full_sync_agrees();
  EXPECT_EQ(rows(evidence_sql), seen);
}

// A vault synced before fingerprints existed gets their table and keeps its rows.
TEST_F(SyncFingerprints, OlderVaultUpgrades) {
  sync_ok();
  const Rows before = snapshot();
  {
    auto connection = db();
    exec_ok(connection, "DROP TABLE side_file_fingerprints");
    exec_ok(connection, "DELETE FROM schema_migrations WHERE version=10");
  }
  settle();
  sync_ok();
  EXPECT_EQ(rows("SELECT MAX(version) FROM schema_migrations"),
            Rows{std::to_string(canonical_schema_version)});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM side_file_fingerprints"), Rows{"12"});
  EXPECT_EQ(snapshot(), before);
}

// A file that cannot be decoded fails the run and leaves no fingerprint, so it is read again.
TEST_F(SyncFingerprints, BrokenFileIsNotFingerprinted) {
  settle();
  sync_ok();
  const std::string name = "roles/" + VaultBuilder::sample_role(0).role_id + ".json";
  const std::string good = read_all(vault.path() / name);
  vault.write_file(name, good.substr(0, good.size() / 2));
  settle();
  // Skipped and reported on every run while broken, since no fingerprint marks it as seen.
  ASSERT_TRUE(sync_legacy_records(vault.path()).has_value());
  ASSERT_TRUE(sync_legacy_records(vault.path()).has_value());
  EXPECT_EQ(tw::testing::skipped_file_notes(vault.path()).size(), 2u);
  vault.write_file(name, good);
  sync_ok();
  expect_full_sync_agrees();
}

}  // namespace
}  // namespace tw::services
