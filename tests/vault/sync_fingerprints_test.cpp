// The sync's fingerprints of side files: an unchanged file is only stat'ed, and the rows always
// equal those of a run that reads every file. The fingerprints live in a cache file of their
// own; a cache that is damaged or describes another database makes the run read every file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "services/vault/sync_fingerprints.hpp"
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

// Rewrites `file` in place with one same-size edit and puts its modification time back: only its
// change time shows the write.
void edit_in_place(const fs::path& file, const std::string& from, const std::string& to) {
  const struct stat before = stat_of(file);
  const std::string bytes = same_size_edit(read_all(file), from, to);
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  restore_mtime(file, before);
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
  fs::path cache_file() const { return sync_fingerprints_path(vault.path()); }
  // The cache file as it is now; its entries view into `cache_bytes`.
  std::optional<FingerprintCache> cache() {
    cache_bytes = read_all(cache_file());
    return decode_sync_fingerprints(cache_bytes, read_all(sync_fingerprints_tag_path(vault.path())));
  }
  const SideFileFingerprint* entry_of(const FingerprintCache& stored, const std::string& path) {
    for (const SideFileFingerprint& file : stored.files) {
      if (file.path == path) return &file;
    }
    return nullptr;
  }
  // A run that reads every file changes nothing of what the last run left.
  void expect_full_sync_agrees() {
    const Rows before = snapshot();
    fs::remove(cache_file());
    sync_ok();
    EXPECT_EQ(snapshot(), before);
  }
  std::size_t fingerprints_of(const std::string& file_path) {
    auto stored = cache();
    return stored ? std::count_if(stored->files.begin(), stored->files.end(),
                                  [&](const SideFileFingerprint& f) { return f.path == file_path; })
                  : 0;
  }
  // Edits the first story's row behind the sync's back: the row comes back from the file only
  // when the next run reads that file.
  std::string story_id() const { return VaultBuilder::sample_id("story", 0); }
  void edit_story_row() {
    auto connection = db();
    exec_ok(connection, "UPDATE stories SET title='edited in the database' WHERE story_id='" +
                            story_id() + "'");
  }
  bool story_row_edited() {
    return rows("SELECT title FROM stories WHERE story_id='" + story_id() + "'") ==
           Rows{"edited in the database"};
  }

  VaultBuilder vault;
  std::string cache_bytes;
};

TEST_F(SyncFingerprints, SettledFilesAreStatedNotRead) {
  settle();
  sync_ok();
  // One fingerprint per side file, with that file's stat and its rows' keys; the database has
  // no table of them.
  const std::string story = "stories/" + story_id() + ".json";
  const struct stat st = stat_of(vault.path() / story);
  auto stored = cache();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->files.size(), 12u);
  EXPECT_EQ(fingerprints_of(story), 1u);
  stored = cache();
  ASSERT_TRUE(stored.has_value());
  const SideFileFingerprint* print = entry_of(*stored, story);
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->stamp, io::file_stamp_of(st));
  EXPECT_TRUE(print->row_keys.starts_with(story_id() + "\x1f")) << print->row_keys;
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sqlite_master WHERE name='side_file_fingerprints'"),
            Rows{"0"});
  // A database row of an unchanged file, changed by another writer, stays: the file is not
  // read again.
  edit_story_row();
  sync_ok();
  EXPECT_TRUE(story_row_edited());
}

// Whenever the cache cannot be trusted to describe the database, every file is read again (the
// edited row comes back from its file) and the cache is written anew.
TEST_F(SyncFingerprints, UntrustedCacheMeansEveryFileIsRead) {
  const fs::path story_file = vault.path() / "stories" / (story_id() + ".json");
  const fs::path database = canonical_database_path(vault.path());
  const fs::path backup = vault.scratch() / "backup.sqlite";
  struct Case {
    const char* name;
    std::function<void()> apply;
    bool read_again;
  };
  const fs::path tag_file = sync_fingerprints_tag_path(vault.path());
  const auto damage = [&](std::function<void(std::string&)> change, const fs::path& file) {
    std::string bytes = read_all(file);
    change(bytes);
    VaultBuilder::write_file_at(file, bytes);
  };
  const Case cases[] = {
      {"the cache intact, only the database written", [] {}, false},
      {"the entries missing", [&] { fs::remove(cache_file()); }, true},
      {"the tag missing", [&] { fs::remove(tag_file); }, true},
      {"the entries empty", [&] { damage([](std::string& b) { b.clear(); }, cache_file()); }, true},
      {"the entries cut short",
       [&] { damage([](std::string& b) { b.resize(b.size() - 9); }, cache_file()); }, true},
      {"one byte of a stamp flipped",
       [&] { damage([](std::string& b) { b[b.size() / 2] ^= 0x01; }, cache_file()); }, true},
      {"the last byte flipped",
       [&] { damage([](std::string& b) { b.back() ^= 0x40; }, cache_file()); }, true},
      {"garbage after the entries",
       [&] { damage([](std::string& b) { b += "trailing"; }, cache_file()); }, true},
      {"one byte of the database's stamp in the tag flipped",
       [&] { damage([](std::string& b) { b[14] ^= 0x01; }, tag_file); }, true},
      {"the tag written before the last change of a file",
       [&] {
         const std::string earlier = read_all(tag_file);
         records::StoryRecord changed = VaultBuilder::sample_story(1, 2);
         changed.title = "Retitled once more";
         vault.add_story(changed);
         settle();
         sync_ok();
         VaultBuilder::write_file_at(tag_file, earlier);
       },
       true},
      {"a link in place of the cache, to an intact copy",
       [&] {
         const fs::path copy = vault.scratch() / "cache-copy";
         fs::copy_file(cache_file(), copy, fs::copy_options::overwrite_existing);
         fs::remove(cache_file());
         fs::create_symlink(copy, cache_file());
       },
       true},
      {"the database put back from a copy taken before the file changed",
       [&] {
         fs::copy_file(database, backup, fs::copy_options::overwrite_existing);
         records::StoryRecord changed = VaultBuilder::sample_story(0, 3);
         changed.title = "Retitled after the copy";
         changed.revision = 2;
         vault.add_story(changed);
         settle();
         sync_ok();
         fs::copy_file(backup, database, fs::copy_options::overwrite_existing);
       },
       true},
      {"the database deleted",
       [&] {
         fs::remove(database);
         ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
       },
       true},
      {"the database replaced by another file of the same state",
       [&] {
         fs::copy_file(database, backup, fs::copy_options::overwrite_existing);
         fs::rename(backup, database);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache_file());
    vault.add_story(VaultBuilder::sample_story(0, 3));
    vault.add_story(VaultBuilder::sample_story(1, 2));
    settle();
    sync_ok();
    c.apply();
    edit_story_row();  // nothing to edit in a new database
    sync_ok();
    EXPECT_EQ(story_row_edited(), !c.read_again);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM stories"), Rows{"2"});
    EXPECT_FALSE(fs::is_symlink(cache_file()));
    ASSERT_TRUE(cache().has_value());
    EXPECT_EQ(cache()->files.size(), 12u);
    if (c.read_again) expect_full_sync_agrees();
  }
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
         edit_in_place(source, "\"Resume A\"", "\"Resume B\"");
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

// Stats an earlier step of the same command took of a folder stand in for the sync's own while
// the folder is as that step left it; a file they do not name is stat'ed, and once anything was
// put in place there since, none of them is used. A file edited in place meanwhile is read by
// the next sync. Handed over as the whole listing, they also stand in for the folder's listing
// while it is as it was left.
TEST_F(SyncFingerprints, StatsOfTheSameCommandStandWhileTheFolderIsAsItWasLeft) {
  const fs::path folder = vault.path() / "sources/metadata";
  const fs::path edited = folder / (VaultBuilder::sample_source_id(1) + ".json");
  const std::string name_sql =
      "SELECT display_name FROM sources WHERE source_id='" + VaultBuilder::sample_source_id(1) + "'";
  const std::string added_sql =
      "SELECT count(*) FROM sources WHERE source_id='" + VaultBuilder::sample_source_id(9) + "'";
  struct Case {
    const char* name;
    bool whole_listing;
    bool add_before;  // a new document put in place before the stats were handed over ...
    bool add_after;   // ... or after
    const char* name_seen;
    const char* added_seen;
  };
  const Case cases[] = {
      {"the folder as it was left, its listing handed over", true, false, false, nullptr, "0"},
      {"the folder as it was left", false, false, false, nullptr, "0"},
      // The listing handed over is taken at its word; the next sync lists the folder.
      {"a document the handed-over listing does not name", true, true, false, nullptr, "0"},
      {"a document the stats do not name", false, true, false, nullptr, "1"},
      {"a document put in place since", false, false, true, "Resume B", "1"},
      {"a document put in place since the listing was handed over", true, false, true, "Resume B", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records::SourceDocument first = VaultBuilder::sample_source(1);
    first.display_name = "Resume A";
    vault.add_source(first);
    fs::remove(folder / (VaultBuilder::sample_source_id(9) + ".json"));
    settle();
    sync_ok();
    const Rows name_before = rows(name_sql);
    ASSERT_EQ(name_before, Rows{"Resume A"});

    KnownSideStats known;
    known.folder = "sources/metadata";
    for (const auto& entry : fs::directory_iterator(folder))
      known.files.emplace(entry.path().filename().string(), stat_of(entry.path()));
    if (c.add_before) vault.add_source(VaultBuilder::sample_source(9));
    known.folder_stamp = io::file_stamp_of(stat_of(folder));
    known.whole_listing = c.whole_listing;
    // Edited in place after the stats were taken: they no longer show it.
    edit_in_place(edited, "\"Resume A\"", "\"Resume B\"");
    if (c.add_after) vault.add_source(VaultBuilder::sample_source(9));

    ASSERT_TRUE(sync_legacy_records(vault.path(), &known));
    EXPECT_EQ(rows(name_sql), c.name_seen ? Rows{c.name_seen} : name_before);
    EXPECT_EQ(rows(added_sql), Rows{c.added_seen});
    sync_ok();
    EXPECT_EQ(rows(name_sql), Rows{"Resume B"});
    expect_full_sync_agrees();
  }
}

TEST_F(SyncFingerprints, DeletedFileIsNoticed) {
  const std::string name = "candidates/" + VaultBuilder::sample_id("candidate", 2) + ".json";
  settle();
  sync_ok();
  ASSERT_EQ(fingerprints_of(name), 1u);
  const Rows before = snapshot();
  fs::remove(vault.path() / name);
  sync_ok();
  // The rows stay, as a run that reads every file leaves them; the fingerprint goes.
  EXPECT_EQ(fingerprints_of(name), 0u);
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

// A vault of the builds that kept the fingerprints in the database opens at nine steps, keeps
// its rows and gets the cache file.
TEST_F(SyncFingerprints, FormerBuildVaultIsBroughtBack) {
  sync_ok();
  const Rows before = snapshot();
  {
    auto connection = db();
    exec_ok(connection,
            "CREATE TABLE side_file_fingerprints (file_path TEXT PRIMARY KEY, byte_size INTEGER "
            "NOT NULL, modified_ns INTEGER NOT NULL, changed_ns INTEGER NOT NULL, inode INTEGER "
            "NOT NULL, row_keys TEXT NOT NULL) WITHOUT ROWID");
    exec_ok(connection, "INSERT INTO schema_migrations VALUES (10,'side_file_fingerprints_v10','x')");
  }
  fs::remove(cache_file());
  settle();
  ASSERT_TRUE(ensure_canonical_store(vault.path()).has_value());
  EXPECT_EQ(rows("SELECT MAX(version),COUNT(*) FROM schema_migrations"), Rows{"9|9"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sqlite_master WHERE name='side_file_fingerprints'"),
            Rows{"0"});
  EXPECT_EQ(snapshot(), before);
  ASSERT_TRUE(cache().has_value());
  EXPECT_EQ(cache()->files.size(), 12u);
}

// The lock that orders the runs' cache writes cannot be taken: every run reads every file and
// leaves the cache alone.
TEST_F(SyncFingerprints, WithoutTheLockEveryFileIsRead) {
  settle();
  sync_ok();
  const std::string kept = read_all(cache_file());
  const fs::path lock = cache_file().parent_path() / "side-file-fingerprints.lock";
  fs::remove(lock);
  fs::create_directory(lock);
  edit_story_row();
  sync_ok();
  EXPECT_FALSE(story_row_edited());
  EXPECT_EQ(read_all(cache_file()), kept);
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
