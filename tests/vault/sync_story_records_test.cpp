// The canonical sync of roles, stories with evidence, candidates (as story seeds), interview
// sessions and job-description sources, and the two row readers.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "vault/db_test_support.hpp"
#include "services/vault/sync_story_records.hpp"
#include "support/vault_builder.hpp"

namespace tw::services {
namespace {

namespace fs = std::filesystem;
using records::StoryStatus;
using testing::exec_ok;
using testing::query_int;
using testing::query_rows;
using testing::VaultBuilder;
using Rows = std::vector<std::string>;

// Each test builds its own vault, syncs it through the public call and reads the result back with
// plain SQL. The helpers open a new connection for each query and close it on return, so no handle
// of the fixture is open while a sync runs.
class StorySync : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so the variable is set again before each test,
  // and the 1 replaces the value the previous test left. gtest builds the fixture's members before
  // SetUp, so the vault's scratch folder can be used here.
  void SetUp() override { setenv("LOCALAPPDATA", (vault.scratch() / "appdata").c_str(), 1); }
  sqlite::Connection db() { return testing::open_raw(canonical_database_path(vault.path())); }

  // A failed ASSERT leaves this helper but not the calling test, which goes on to its queries; the
  // message carries the error's code and text to explain the failures that follow.
  void sync_ok() {
    auto result = sync_legacy_records(vault.path());
    ASSERT_TRUE(result.has_value()) << testing::code_of(result.error()) << ": "
                                    << result.error().text();
  }
  // Each row comes back as one string, its columns joined by "|" and a NULL written as <null>, so
  // the order of the selected columns is part of what the tests expect.
  Rows rows(const std::string& sql) {
    auto connection = db();
    return query_rows(connection, sql);
  }
  std::int64_t count(const std::string& sql) {
    auto connection = db();
    return query_int(connection, sql);
  }
  std::string seed_of(const std::string& candidate_id) {
    const Rows found = rows(
        "SELECT canonical_id FROM migration_lineage WHERE legacy_type='story_candidate' AND "
        "legacy_id='" + candidate_id + "'");
    return found.size() == 1 ? found[0] : std::string{"<none>"};
  }

  // Every insert, update and delete on the tables the sync writes is logged from now on.
  void log_writes() {
    // Call this after a first sync, since the triggers need the tables to exist, and once per
    // database, since a trigger name can be created only once. The triggers are stored in the
    // database, so they also fire for the connection the sync opens.
    auto connection = db();
    exec_ok(connection, "CREATE TABLE IF NOT EXISTS write_log(what TEXT)");
    for (const char* table :
         {"sources", "role_contexts", "story_seeds", "stories", "evidence_records",
          "interview_sessions", "target_contexts", "migration_lineage", "audit_events",
          "record_relationships"}) {
      // An SQLite trigger handles one kind of event, so ten tables need thirty triggers. They fire
      // per row: one statement that updates three stories logs "stories UPDATE" three times.
      for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
        exec_ok(connection, std::string{"CREATE TRIGGER log_"} + table + "_" + op + " AFTER " +
                                op + " ON " + table + " BEGIN INSERT INTO write_log VALUES ('" +
                                table + " " + op + "'); END");
      }
    }
  }
  // The rowid grows with each insert, so this order is the order in which the rows were written.
  Rows logged() { return rows("SELECT what FROM write_log ORDER BY rowid"); }

  // A small vault of every kind, linked to one another.
  void add_linked_records() {
    vault.add_sources(2);
    // Index 7 keeps the job's id apart from the two sources added above, which the role names by
    // index 0 and 1.
    records::SourceDocument job = VaultBuilder::sample_source(7);
    // This type is what gives the source a target context besides its ordinary source row.
    job.source_type = records::SourceType::job_description;
    job.display_name = "Staff Engineer at Example";
    job.imported_at = "2026-02-01T00:00:00Z";
    vault.add_source(job);
    records::RoleRecord role = VaultBuilder::sample_role(0);
    role.source_ids = {VaultBuilder::sample_source_id(0), VaultBuilder::sample_source_id(1)};
    role.story_ids = {VaultBuilder::sample_id("story", 0)};
    vault.add_role(role);
    vault.add_candidate(VaultBuilder::sample_candidate(0));
    vault.add_story(VaultBuilder::sample_story(0, 3));
    records::InterviewSession interview = VaultBuilder::sample_interview(0, 2000);
    // The interview names both a candidate and a story; that pair is what yields the
    // seed_story_lineage link between the seed and the story.
    interview.story_id = VaultBuilder::sample_id("story", 0);
    interview.status = records::InterviewStatus::completed;
    vault.add_interview(interview);
  }

  VaultBuilder vault;
};

TEST_F(StorySync, EveryKindBecomesItsRowsLinksAndLineage) {
  add_linked_records();
  sync_ok();
  const std::string role_id = VaultBuilder::sample_id("role", 0);
  const std::string story_id = VaultBuilder::sample_id("story", 0);
  const std::string candidate_id = VaultBuilder::sample_id("candidate", 0);
  const std::string seed_id = seed_of(candidate_id);
  // rfind with position 0 can match only at the start, so this is a prefix test. It is fatal
  // because the id is built into several of the expected rows below.
  ASSERT_EQ(seed_id.rfind("seed_", 0), 0u) << seed_id;

  EXPECT_EQ(rows("SELECT role_id,title,organization_entity_id,start_date,end_date,is_current,"
                 "summary,client_entity_ids_json,project_entity_ids_json,lifecycle_status,"
                 "revision FROM role_contexts"),
            Rows{role_id + "|Engineer 0|" + VaultBuilder::sample_id("entity", 0) +
                 "|2019|<null>|1||[]|[]|active|1"});
  // The JSON columns are compared as text, so key order and compact spacing count too. The
  // provenance names the story's own id, which is why the raw string is broken around it.
  EXPECT_EQ(rows("SELECT story_id,title,summary,lifecycle_status,maturity,story_type,"
                 "disclosure_json,privacy_json,tags_json,provenance_json,revision FROM stories"),
            Rows{story_id + "|Story 0|Summary of story 0|active|evidence_rich|accomplishment|"
                            R"({"defaultPublicMode":"stable_tokens","reviewRequired":true,"notes":""}|)"
                            R"({"status":"complete","contentRevision":1,"scannedAt":"2026-03-01T10:05:00Z","reviewItemIds":[]}|)"
                            R"([]|{"creationActor":"migration","legacyStoryId":")" +
                 story_id + R"("}|1)"});
  EXPECT_EQ(rows("SELECT content_json FROM stories"),
            Rows{json::write_compact(VaultBuilder::sample_story(0, 3).content)});
  // The conditions are in the WHERE clause, so one evidence row with a wrong status, revision or
  // time brings the count below 3.
  EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_records WHERE status='candidate' AND "
                  "revision=1 AND created_at='2026-03-01T10:05:00Z'"),
            3);
  // The two evidence types fill opposite columns: a source fragment has a source and no capture
  // time, an interview answer has a capture time and no source.
  EXPECT_EQ(rows("SELECT evidence_type,source_id,captured_at FROM evidence_records ORDER BY "
                 "evidence_id"),
            (Rows{"source_fragment|" + VaultBuilder::sample_source_id(0) + "|<null>",
                  "interview_answer|<null>|2026-03-01T10:00:00Z",
                  "interview_answer|<null>|2026-03-01T10:00:00Z"}));

  // The summary holds the claim, and the provenance holds the whole candidate as compact JSON, so
  // nothing of the candidate is lost when it becomes a seed.
  EXPECT_EQ(rows("SELECT seed_id,summary,status,provenance_json,revision FROM story_seeds"),
            Rows{seed_id + "|" + VaultBuilder::sample_candidate(0).claim + "|captured|" +
                 json::write_compact(VaultBuilder::sample_candidate(0)) + "|1"});
  // The session file names a candidate, but the row must hold the id of the seed that candidate
  // became.
  EXPECT_EQ(rows("SELECT interview_id,target_seed_id,target_story_id,status FROM "
                 "interview_sessions"),
            Rows{VaultBuilder::sample_id("interview", 0) + "|" + seed_id + "|" + story_id +
                 "|completed"});
  // The context takes its title from the source's display name and its creation time from the
  // source's import time, not from the time of the sync.
  EXPECT_EQ(rows("SELECT source_id,context_type,title,notes,status,provenance_json,created_at,"
                 "revision FROM target_contexts"),
            Rows{VaultBuilder::sample_source_id(7) +
                 "|job_description|Staff Engineer at Example||active|"
                 R"({"creationActor":"migration","legacySourceId":")" +
                 VaultBuilder::sample_source_id(7) + R"("}|2026-02-01T00:00:00Z|1)"});

  // The story's role link and the role's story link are one row.
  EXPECT_EQ(rows("SELECT from_type,relationship_type,to_type,COUNT(*) FROM record_relationships "
                 "GROUP BY 1,2,3 ORDER BY 1,2,3"),
            (Rows{"role|role_source|source|2", "story|story_evidence|evidence|3",
                  "story|story_role|role|1", "story_seed|seed_role_context|role|1",
                  "story_seed|seed_source|source|1", "story_seed|seed_story_lineage|story|1"}));
  // The job description is counted twice, once among the three sources and once as a target
  // context, because it yields two canonical records.
  EXPECT_EQ(rows("SELECT legacy_type,canonical_type,COUNT(*) FROM migration_lineage GROUP BY 1,2 "
                 "ORDER BY 1,2"),
            (Rows{"interview|interview|1", "job_description_source|target_context|1",
                  "role|role|1", "source|source|3", "story|story|1", "story_candidate|story_seed|1",
                  "story_evidence|evidence|3"}));
  EXPECT_EQ(rows("SELECT details_json FROM migration_lineage WHERE legacy_type IN "
                 "('story_candidate','job_description_source')"),
            (Rows{R"({"idPreserved":false})", R"({"idPreserved":false})"}));
  // One audit event goes with each lineage row: here 1+1+1+3+1+1+3, so 11 of each.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_events WHERE event_type='migration'"),
            count("SELECT COUNT(*) FROM migration_lineage"));
  // The event is filed under the new seed id, not under the candidate's old one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_events WHERE record_type='story_seed' AND "
                  "record_id='" + seed_id + "'"),
            1);
}

TEST_F(StorySync, SecondSyncOverUnchangedFilesWritesNoRow) {
  add_linked_records();
  sync_ok();
  // Logging starts after the first sync, so the log holds the second run alone. It covers the
  // lineage and audit tables as well, so a run that merely noted its own passing would fail here.
  log_writes();
  sync_ok();
  EXPECT_EQ(logged(), Rows{});
}

TEST_F(StorySync, ChangedFilesRewriteTheirRowsAndKeepFirstValues) {
  add_linked_records();
  sync_ok();
  const std::string story_id = VaultBuilder::sample_id("story", 0);
  const Rows first_provenance = rows("SELECT provenance_json,created_at FROM stories");
  const std::string seed_id = seed_of(VaultBuilder::sample_id("candidate", 0));

  records::StoryRecord story = VaultBuilder::sample_story(0, 3);
  story.status = StoryStatus::archived;
  // This differs from the first value on purpose: the row must keep the creation time it got in
  // the first sync, while updated_at follows the file.
  story.created_at = "2030-01-01T00:00:00Z";
  story.updated_at = "2026-04-01T00:00:00Z";
  story.revision = 2;
  vault.add_story(story);
  records::StoryCandidate candidate = VaultBuilder::sample_candidate(0);
  candidate.status = records::CandidateStatus::converted_to_story;
  candidate.revision = 2;
  vault.add_candidate(candidate);
  {
    auto connection = db();
    // Edits made straight in the database show which columns the file owns. The role's lifecycle
    // status and the context's notes survive the next sync; the context's title is replaced by the
    // source's display name.
    exec_ok(connection, "UPDATE role_contexts SET lifecycle_status='retired'");
    exec_ok(connection, "UPDATE target_contexts SET notes='mine', title='Edited'");
  }
  records::RoleRecord role = VaultBuilder::sample_role(0);
  role.title = "Lead";
  role.revision = 3;
  vault.add_role(role);
  // The job source written again as it was: read again, so its target context follows it.
  const fs::path job =
      vault.path() / "sources/metadata" / (VaultBuilder::sample_source_id(7) + ".json");
  // The bytes are the same, so the row in sources does not change and the log has no entry for it;
  // the target context is written because its title was edited above.
  VaultBuilder::write_file_at(job, testing::file_bytes(job));
  // The triggers go in after the manual updates above, which would otherwise be logged as well.
  log_writes();
  sync_ok();

  EXPECT_EQ(rows("SELECT lifecycle_status,maturity,updated_at,revision FROM stories"),
            Rows{"archived|ready_to_use|2026-04-01T00:00:00Z|2"});
  EXPECT_EQ(rows("SELECT provenance_json,created_at FROM stories"), first_provenance);
  // The seed keeps its id although its candidate changed, so links and sessions that name it stay
  // valid.
  EXPECT_EQ(rows("SELECT seed_id,status,revision FROM story_seeds"),
            Rows{seed_id + "|converted|2"});
  // The revision is copied from the file, not counted up: it goes from 1 straight to 3.
  EXPECT_EQ(rows("SELECT title,lifecycle_status,revision FROM role_contexts"),
            Rows{"Lead|retired|3"});
  EXPECT_EQ(rows("SELECT title,notes FROM target_contexts"),
            Rows{"Staff Engineer at Example|mine"});
  // Only the changed rows, in step order (the target context right after its source). The
  // evidence takes the story's new `updatedAt`, so its rows are rewritten too.
  EXPECT_EQ(logged(), (Rows{"target_contexts UPDATE", "role_contexts UPDATE",
                            "story_seeds UPDATE", "stories UPDATE", "evidence_records UPDATE",
                            "evidence_records UPDATE", "evidence_records UPDATE"}));

  // The revision stays at 2 here, so a changed status must reach the row without a higher
  // revision. It also shows that a story can come back from archived.
  story.status = StoryStatus::draft;
  vault.add_story(story);
  sync_ok();
  EXPECT_EQ(rows("SELECT lifecycle_status,maturity FROM stories"), Rows{"active|developing"});
}

TEST_F(StorySync, StoryStatusesAndCandidateStatusesMapToTheirRowStates) {
  // Six story statuses fold into two columns, so some share a state: an archived story has the
  // same maturity as a finalized one and differs in its lifecycle alone.
  const std::pair<StoryStatus, const char*> stories[] = {
      {StoryStatus::draft, "active|developing"},
      {StoryStatus::interviewing, "active|developing"},
      {StoryStatus::ready_for_review, "active|evidence_rich"},
      {StoryStatus::validated, "active|evidence_rich"},
      {StoryStatus::finalized, "active|ready_to_use"},
      {StoryStatus::archived, "archived|ready_to_use"}};
  for (const auto& [status, expected] : stories) {
    const StoryRowState state = story_row_state(status);
    EXPECT_EQ(std::string{state.lifecycle_status} + "|" + std::string{state.maturity}, expected);
  }
  // The position in this list is the numeric value of the candidate status, 0 to 8. A status
  // inserted or moved in the enum shifts the ones after it, and this list must change with it.
  const char* seeds[] = {"captured", "captured",  "developing", "developing", "archived",
                         "archived", "dismissed", "dismissed",  "converted"};
  for (std::size_t i = 0; i < std::size(seeds); ++i) {
    EXPECT_EQ(seed_status(static_cast<records::CandidateStatus>(i)), seeds[i]) << i;
  }
}

TEST_F(StorySync, SeedTitleFoldsWhiteSpaceAndCutsAt120Characters) {
  const std::string exact(120, 'x');
  const std::string long_one = std::string(121, 'y');
  // 118 two-byte characters: counted as characters, not bytes.
  std::string accented;
  // 121 characters of two bytes each make 242 bytes. Being one character over the limit, the title
  // keeps 117 characters and gets three dots, 120 in all; cutting at 117 bytes would split the
  // 59th character in two.
  for (int i = 0; i < 121; ++i) accented += "\xc3\xa9";
  std::string accented_cut;
  for (int i = 0; i < 117; ++i) accented_cut += "\xc3\xa9";
  // White space at the ends goes and each inner run becomes one space, the no-break space and the
  // ideographic space included. Exactly 120 characters stay whole. The second literal is split
  // because the "c" of "costs" would otherwise be read as part of the hex escape.
  const std::pair<std::string, std::string> cases[] = {
      {"  Led   the\nrollout\t ", "Led the rollout"},
      {"Cut\xc2\xa0" "costs\xe3\x80\x80now", "Cut costs now"},
      {"", ""},
      {exact, exact},
      {long_one, std::string(117, 'y') + "..."},
      {accented, accented_cut + "..."},
  };
  for (const auto& [claim, title] : cases) EXPECT_EQ(seed_title(claim), title) << claim;
}

TEST_F(StorySync, SeedIdsAreKeptAcrossRunsAndInterviewsCanNameUnseenCandidates) {
  vault.add_candidate(VaultBuilder::sample_candidate(0));
  records::InterviewSession orphan = VaultBuilder::sample_interview(1, 500);
  // Candidate 9 has no file in the vault, and it stands first because the first candidate is the
  // one the session's target seed comes from.
  orphan.candidate_ids = {VaultBuilder::sample_id("candidate", 9),
                          VaultBuilder::sample_id("candidate", 0)};
  orphan.story_id = VaultBuilder::sample_id("story", 9);
  vault.add_interview(orphan);
  records::InterviewSession none = VaultBuilder::sample_interview(2, 500);
  // With no candidate there is no seed to aim at, so the target stays NULL and the story id alone
  // makes no lineage link.
  none.candidate_ids.clear();
  none.story_id = VaultBuilder::sample_id("story", 8);
  vault.add_interview(none);
  sync_ok();
  const std::string seed = seed_of(VaultBuilder::sample_id("candidate", 0));
  // The unseen candidate has a lineage row and a seed id but no row in story_seeds, hence the
  // count of 1 below.
  const std::string unseen = seed_of(VaultBuilder::sample_id("candidate", 9));
  EXPECT_NE(unseen, "<none>");
  EXPECT_EQ(count("SELECT COUNT(*) FROM story_seeds"), 1);
  EXPECT_EQ(rows("SELECT interview_id,target_seed_id FROM interview_sessions ORDER BY 1"),
            (Rows{orphan.interview_id + "|" + unseen, none.interview_id + "|<null>"}));
  // Only the first candidate's seed is linked to the story; candidate 0, named second, gets no
  // link.
  EXPECT_EQ(rows("SELECT from_id,to_id FROM record_relationships WHERE "
                 "relationship_type='seed_story_lineage'"),
            Rows{unseen + "|" + *orphan.story_id});
  // The payload is the session as its file had it, so the candidate ids that the columns leave out
  // can still be read there.
  EXPECT_EQ(rows("SELECT payload_json FROM interview_sessions WHERE interview_id='" +
                 orphan.interview_id + "'"),
            Rows{json::write_compact(orphan)});

  sync_ok();
  EXPECT_EQ(seed_of(VaultBuilder::sample_id("candidate", 0)), seed);
  // The seed ids live in the database and nowhere in the record files. A second run finds them in
  // the lineage, but once the database is deleted the candidate gets a new one.
  fs::remove(canonical_database_path(vault.path()));
  sync_ok();
  EXPECT_NE(seed_of(VaultBuilder::sample_id("candidate", 0)), seed);
}

TEST_F(StorySync, EverySessionOfALargeFolderGetsItsOwnPayload) {
  // Enough sessions for their payloads to be formed on several threads.
  std::vector<records::InterviewSession> sessions;
  for (std::size_t i = 0; i < 37; ++i) {
    // The second argument rises from 300 to 1740 and the index differs too, so a payload stored
    // under another session's id cannot compare equal.
    sessions.push_back(VaultBuilder::sample_interview(i, 300 + 40 * i));
    vault.add_interview(sessions.back());
  }
  sync_ok();
  for (const records::InterviewSession& session : sessions) {
    EXPECT_EQ(rows("SELECT payload_json FROM interview_sessions WHERE interview_id='" +
                   session.interview_id + "'"),
              Rows{json::write_compact(session)});
  }
}

TEST_F(StorySync, RepeatedReferencesWithinOneRunGiveOneLink) {
  records::StoryCandidate candidate = VaultBuilder::sample_candidate(0);
  // Pushing a vector's own element is allowed by the standard even when the vector has to grow.
  candidate.source_refs.push_back(candidate.source_refs.front());
  // The two references now differ in their fragment but not in their source. The link joins a seed
  // to a source, so they still make one row.
  candidate.source_refs.back().fragment_id = "line:40:00ff00ff00ff";
  // No role file with this id exists; the link is made from the reference alone.
  candidate.context.role_ids = {"role_a", "role_a"};
  vault.add_candidate(candidate);
  records::StoryRecord story = VaultBuilder::sample_story(0, 1);
  story.role_ids = {"role_a", "role_a"};
  vault.add_story(story);
  sync_ok();
  EXPECT_EQ(rows("SELECT relationship_type,COUNT(*) FROM record_relationships GROUP BY 1 "
                 "ORDER BY 1"),
            (Rows{"seed_role_context|1", "seed_source|1", "story_evidence|1", "story_role|1"}));
}

TEST_F(StorySync, MalformedFilesAreSkippedAndTheRestIsSynced) {
  const char* const cases[] = {
      "candidates/candidate_x.json",
      "roles/role_x.json",
      "stories/story_x.json",
      "interviews/interview_x.json",
  };
  for (const char* file : cases) {
    // A new vault for each case keeps the skipped-file notes apart, so exactly one note is
    // expected each time.
    VaultBuilder fresh;
    fresh.add_sources(1).add_role(VaultBuilder::sample_role(0));
    // The object is never closed, so parsing ends at the end of the file, which is the error the
    // note has to report after the file's relative path.
    fresh.write_file(file, R"({"schemaVersion":1)");
    auto result = sync_legacy_records(fresh.path());
    ASSERT_TRUE(result.has_value()) << file << ": " << testing::code_of(result.error());
    const auto notes = tw::testing::skipped_file_notes(fresh.path());
    ASSERT_EQ(notes.size(), 1u) << file;
    EXPECT_TRUE(notes[0].starts_with(std::string(file) + ": EOF while parsing")) << notes[0];
    // A read-only open does not create a missing database, so this also shows that the sync made
    // one.
    auto connection = sqlite::Connection::open_read_only(canonical_database_path(fresh.path()).string());
    ASSERT_TRUE(connection.has_value()) << file;
    EXPECT_EQ(query_int(*connection, "SELECT COUNT(*) FROM sources"), 1) << file;
    EXPECT_EQ(query_int(*connection, "SELECT COUNT(*) FROM role_contexts"), 1) << file;
  }

  // A role of revision 0 reads but the table refuses it; the run is rolled back.
  records::RoleRecord zero = VaultBuilder::sample_role(1);
  zero.revision = 0;
  vault.add_sources(1).add_role(zero);
  auto result = sync_legacy_records(vault.path());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(testing::code_of(result.error()), "sqlite_error");
  // The source is valid by itself, yet it is absent too: the refused role undoes the whole run. A
  // file that cannot be parsed costs that file alone, a row the table refuses costs the run.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 0);
}

TEST_F(StorySync, IgnoredEntriesAndEmptyEvidence) {
  records::StoryRecord bare = VaultBuilder::sample_story(3, 0);
  vault.add_story(bare);
  // Neither another extension, nor an upper-case one, nor the directory below whose name ends in
  // .json may stop the run or give a role row.
  vault.write_file("roles/notes.txt", "x").write_file("roles/role.JSON", "x");
  fs::create_directories(vault.path() / "roles" / "x.json");
  sync_ok();
  EXPECT_EQ(count("SELECT COUNT(*) FROM stories"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_records"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM role_contexts"), 0);
}

TEST_F(StorySync, RowReadersFindSyncedAndInsertedRows) {
  add_linked_records();
  sync_ok();
  {
    auto connection = db();
    // The values are given by position without column names, so a column added to stories or moved
    // there breaks this insert. The row has no file behind it, which shows that the reader looks
    // at the table alone.
    exec_ok(connection,
            "INSERT INTO stories VALUES ('story_direct','Direct','S','active','developing',"
            "'other','{}','{}','{}','[]','{}','c','u',4)");
  }
  auto synced = load_story_row(vault.path(), VaultBuilder::sample_id("story", 0));
  ASSERT_TRUE(synced.has_value());
  EXPECT_EQ(synced->title, "Story 0");
  EXPECT_EQ(synced->maturity, "evidence_rich");
  auto direct = load_story_row(vault.path(), "story_direct");
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(direct->revision, 4u);
  auto missing = load_story_row(vault.path(), "story_none");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(testing::code_of(missing.error()), "story_not_found");

  const std::string seed_id = seed_of(VaultBuilder::sample_id("candidate", 0));
  auto seed = load_story_seed_row(vault.path(), seed_id);
  ASSERT_TRUE(seed.has_value());
  EXPECT_EQ(seed->status, "captured");
  // The sample claim is short and needs no folding, so its title equals it; a longer claim would
  // be cut.
  EXPECT_EQ(seed->title, VaultBuilder::sample_candidate(0).claim);
  auto no_seed = load_story_seed_row(vault.path(), "seed_none");
  ASSERT_FALSE(no_seed.has_value());
  // A missing seed is reported under a general code, unlike a missing story, so here the text is
  // what names the seed.
  EXPECT_EQ(testing::code_of(no_seed.error()), "invalid_vault");
  EXPECT_EQ(no_seed.error().text(), "Story Seed seed_none was not found.");

  VaultBuilder not_a_vault;
  // Without vault.json the folder is refused before any row is looked up, so the code is
  // not_a_vault rather than story_not_found.
  fs::remove(not_a_vault.path() / "vault.json");
  auto refused = load_story_row(not_a_vault.path(), "story_1");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(testing::code_of(refused.error()), "not_a_vault");
}

}  // namespace
}  // namespace tw::services
