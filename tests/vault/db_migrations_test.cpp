// The vault database: opening, connection settings, the migration runner and the schema.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "services/vault/canonical_store.hpp"
#include "vault/db_test_support.hpp"
#include "services/vault/migrations.hpp"
#include "support/vault_builder.hpp"

namespace tw::services {
namespace {

namespace fs = std::filesystem;
using testing::exec_ok;
using testing::file_bytes;
using testing::query_int;
using testing::query_rows;

// Each test gets a new fixture object and with it a fresh vault, so nothing carries over between
// tests. Most tests prepare the database file by hand through a raw connection, run
// open_canonical_store on it, then look at the result through another raw connection. Tests that
// loop over several starting states share one vault and clear its data folder themselves.
class VaultDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable belongs to the whole process, so the last argument, 1, is needed: it replaces
    // the value the previous test's SetUp left behind, which pointed into that test's scratch
    // folder.
    setenv("LOCALAPPDATA", (vault.scratch() / "appdata").c_str(), 1);
  }
  fs::path db_file() const { return canonical_database_path(vault.path()); }

  // A database at `version`: the steps up to it applied by hand, each recorded as at 'old'.
  void build_at_version(std::int64_t version) {
    // SQLite creates a missing database file but not its parent folder, so the folder has to exist
    // before the raw connection is opened.
    fs::create_directories(vault.path() / "data");
    auto db = testing::open_raw(db_file());
    // The bookkeeping table comes before the loop because every step inserts a row into it. With
    // `version` 0 the loop stops at once and leaves a database holding just this empty table.
    exec_ok(db, std::string{create_schema_migrations_sql});
    for (const auto& step : migration_steps()) {
      // Stopping at the first higher version relies on migration_steps() being in ascending order.
      // For version 5, steps 1 to 5 run and the loop ends on meeting step 6.
      if (step.version > version) break;
      exec_ok(db, std::string{step.script});
      // The text 'old' is no timestamp, which is the point: tests count rows with applied_at 'old'
      // to tell steps recorded here from steps recorded by the runner.
      exec_ok(db, "INSERT INTO schema_migrations VALUES (" + std::to_string(step.version) +
                      ",'" + std::string{step.name} + "','old')");
    }
  }

  testing::VaultBuilder vault;
};

// Each entry has the form query_rows gives a row of two columns, joined by a bar, so the list
// compares directly with SELECT version,name ordered by version. A new step needs an entry here as
// well as its tables and indexes below.
const std::vector<std::string> step_names = {
    "1|professional_memory_v1",        "2|capture_text_sources_v2",
    "3|topic_timing_v3",               "4|inspiration_working_fields_v4",
    "5|target_context_working_fields_v5", "6|voice_evidence_provenance_v6",
    "7|core_voice_foundation_v7",      "8|post_revision_lineage_v8",
    "9|discovery_learning_v9",
};

// Columns of every table at the current version, in table order, and the version that created the table.
struct TableShape {
  // Decides from which version on the table is expected. Columns added to it by a later step don't
  // change this number; they only lengthen `columns`.
  std::int64_t step;
  std::string name;
  std::string columns;
};

// The order inside each column list matters, because the tests insert rows without naming columns.
// An early table can end in columns from later steps: sources has 18 here, but the row inserted at
// version 1 in LaterStepsGiveExistingRowsTheirColumnDefaults has 16 values, without source_origin
// and captured_text.
const std::vector<TableShape> tables = {
    {1, "sources",
     "source_id source_type display_name stored_path original_file_name media_type byte_size "
     "content_hash lifecycle_status imported_at updated_at extraction_json privacy_json "
     "provenance_json tags_json revision source_origin captured_text"},
    {1, "role_contexts",
     "role_id title organization_entity_id start_date end_date is_current summary "
     "client_entity_ids_json project_entity_ids_json lifecycle_status created_at updated_at "
     "revision"},
    {1, "story_seeds", "seed_id title summary status provenance_json created_at updated_at revision"},
    {1, "stories",
     "story_id title summary lifecycle_status maturity story_type content_json disclosure_json "
     "privacy_json tags_json provenance_json created_at updated_at revision"},
    {1, "evidence_records",
     "evidence_id evidence_type source_id locator captured_text status provenance_json "
     "captured_at created_at updated_at revision"},
    {1, "proof_points", "proof_id statement status provenance_json created_at updated_at revision"},
    {1, "topic_candidates",
     "topic_id title summary status provenance_json created_at updated_at revision timing_class "
     "relevant_until timely_note"},
    {1, "themes", "theme_id name description status provenance_json created_at updated_at revision"},
    {1, "inspirations",
     "inspiration_id source_id title notes status provenance_json created_at updated_at revision "
     "source_url source_title source_author source_published_at summary takeaways_json "
     "excerpts_json why_interesting user_reaction concepts_json questions_json "
     "counterpoints_json"},
    {1, "target_contexts",
     "target_id source_id context_type title notes status provenance_json created_at updated_at "
     "revision source_url organization_name role_title location summary responsibilities_json "
     "skills_json concepts_json language_json tensions_json"},
    {1, "interview_sessions",
     "interview_id target_seed_id target_story_id status payload_json created_at updated_at "
     "revision"},
    {1, "record_relationships",
     "relationship_id from_type from_id relationship_type to_type to_id provenance_json "
     "created_at"},
    {1, "migration_lineage",
     "lineage_id legacy_type legacy_id canonical_type canonical_id migration_name details_json "
     "migrated_at"},
    {1, "audit_events",
     "audit_id event_type record_type record_id actor details_json occurred_at"},
    {6, "voice_evidence",
     "voice_evidence_id source_id source_locator text_snapshot content_hash authorship_state "
     "status eligibility_reason approval_state approved_at provenance_json created_at updated_at "
     "revision"},
    {7, "core_voices",
     "voice_id version_number label status provenance_json activated_at superseded_at created_at "
     "updated_at revision"},
    {7, "core_voice_traits",
     "trait_id voice_id name value user_guidance provenance_json created_at updated_at revision"},
    {7, "core_voice_trait_evidence", "trait_id voice_evidence_id linked_at"},
    {7, "tone_modes",
     "tone_id name description instructions status provenance_json created_at updated_at "
     "revision"},
    {7, "voice_directions",
     "voice_direction_id statement rationale proposed_by status provenance_json accepted_at "
     "completed_at created_at updated_at revision"},
    {7, "writing_rules",
     "rule_id name instruction status provenance_json created_at updated_at revision"},
    {8, "posts",
     "post_id title status current_revision_id final_approved_revision_id approved_at "
     "provenance_json created_at updated_at revision"},
    {8, "post_revisions",
     "revision_id post_id sequence parent_revision_id text_snapshot origin authorship_state "
     "provider_run_id provider_id model_id provenance_json created_at"},
    {9, "discovery_runs",
     "run_id provider_id focus_text external_query freshness requested_count "
     "feedback_examples_used created_at"},
    {9, "discovery_opportunities",
     "opportunity_id run_id title summary sources_json theme_matches_json standing_matches_json "
     "audience_matches_json why_now possible_angle concerns_json feedback_adjustment status "
     "feature_tokens_json rank_position topic_id inspiration_id created_at updated_at"},
    {9, "discovery_feedback",
     "feedback_id opportunity_id verdict reasons_json user_note normalized_signals_json "
     "created_at"},
};

// Named indexes and the step that creates each.
const std::map<std::string, std::int64_t> indexes = {
    {"idx_relationships_from", 1},
    {"idx_relationships_to", 1},
    {"idx_lineage_legacy", 1},
    {"idx_sources_origin_imported_at", 2},
    {"idx_topics_status_timing", 3},
    {"idx_inspirations_status_updated", 4},
    {"idx_inspirations_source", 4},
    {"idx_target_contexts_status_type", 5},
    {"idx_target_contexts_source", 5},
    {"idx_voice_evidence_status_updated", 6},
    {"idx_voice_evidence_source", 6},
    {"idx_core_voice_single_active", 7},
    {"idx_core_voices_version", 7},
    {"idx_core_voice_traits_voice", 7},
    {"idx_core_voice_trait_evidence_evidence", 7},
    {"idx_tone_modes_status_updated", 7},
    {"idx_voice_directions_status_updated", 7},
    {"idx_writing_rules_status_updated", 7},
    {"idx_posts_status_updated", 8},
    {"idx_post_revisions_post_sequence", 8},
    {"idx_post_revisions_parent", 8},
    {"idx_discovery_runs_created", 9},
    {"idx_discovery_opportunities_run_rank", 9},
    {"idx_discovery_opportunities_created", 9},
    {"idx_discovery_feedback_opportunity", 9},
    {"idx_discovery_feedback_created", 9},
};

std::string columns_of(sqlite::Connection& db, const std::string& table) {
  std::string joined;
  for (const auto& name : query_rows(db, "SELECT name FROM pragma_table_info('" + table + "')")) {
    joined += (joined.empty() ? "" : " ") + name;
  }
  return joined;
}

// Tables, columns and named indexes expected once `version` steps have run.
void expect_schema_at(sqlite::Connection& db, std::int64_t version) {
  // schema_migrations is missing from `tables` because it is created ahead of the steps, so it is
  // expected at version 0 too.
  std::vector<std::string> expected_tables{"schema_migrations"};
  for (const auto& table : tables) {
    if (table.step > version) continue;
    expected_tables.push_back(table.name);
    // The column lists describe the final shape only, so they can't be compared at an older
    // version: at version 1 sources still lacks its last two columns.
    if (version == canonical_schema_version) EXPECT_EQ(columns_of(db, table.name), table.columns) << table.name;
  }
  // `tables` is in creation order while the query sorts by name. Both lists must match in full, so
  // a leftover table fails the check just as a missing one does.
  std::sort(expected_tables.begin(), expected_tables.end());
  EXPECT_EQ(query_rows(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
            expected_tables);
  std::vector<std::string> expected_indexes;
  // No sort is needed here: std::map already iterates in name order, the same order the query asks
  // for.
  for (const auto& [name, step] : indexes) {
    if (step <= version) expected_indexes.push_back(name);
  }
  // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE constraints have NULL in the sql
  // column. The filter drops them and leaves those written as CREATE INDEX.
  EXPECT_EQ(query_rows(db,
                       "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                       "ORDER BY name"),
            expected_indexes);
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger','view')"),
            0);
}

TEST_F(VaultDatabase, FreshVaultGetsDataFolderAndEveryStep) {
  // Checks the starting point: were the folder there already, finding it later would not show that
  // the open creates it.
  ASSERT_FALSE(fs::exists(vault.path() / "data"));
  ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
  ASSERT_TRUE(fs::is_regular_file(db_file()));

  auto db = testing::open_raw(db_file());
  EXPECT_EQ(query_rows(db, "SELECT version,name FROM schema_migrations ORDER BY version"),
            step_names);
  const auto times = query_rows(db, "SELECT applied_at FROM schema_migrations ORDER BY version");
  ASSERT_EQ(times.size(), step_names.size());
  // The first timestamp is compared with a default value, the others with their predecessor. Equal
  // times are allowed, since two quick steps can get the same stamp.
  SystemTime previous{};
  for (const auto& text : times) {
    SystemTime applied{};
    ASSERT_TRUE(parse_rfc3339(text, applied)) << text;
    EXPECT_LE(previous, applied);
    previous = applied;
  }
  expect_schema_at(db, canonical_schema_version);
  // Nothing else stands beside the database once it is closed.
  std::vector<std::string> entries;
  // Listing the whole folder also catches side files: a -journal, -wal or -shm file left by SQLite
  // would add a second entry.
  for (const auto& entry : fs::directory_iterator(vault.path() / "data")) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"tellwick.sqlite"});
}

// No runner is involved here; the script of step 1 is checked by itself. It must give 14 tables
// beside schema_migrations and three named indexes, with nothing from a later step slipped into
// it.
TEST_F(VaultDatabase, StepOneAloneCreatesExactlyTheCoreTables) {
  build_at_version(1);
  auto db = testing::open_raw(db_file());
  expect_schema_at(db, 1);
}

// Each step on a database left at the step before it: only the later steps run, earlier rows stay.
TEST_F(VaultDatabase, EachStepAppliesOnTopOfThePreviousOne) {
  // Starts at 0, a database with an empty schema_migrations table, and ends one below the current
  // version, so each step is once the first to be run by the runner.
  for (std::int64_t previous = 0; previous < canonical_schema_version; ++previous) {
    SCOPED_TRACE("database at version " + std::to_string(previous));
    // The previous round left a fully migrated database. Without removing it, build_at_version
    // would run its CREATE statements against tables that already exist.
    fs::remove_all(vault.path() / "data");
    build_at_version(previous);
    {
      // The inner block limits the raw connection's life, so it is gone before the runner opens
      // the same file. The check inside confirms that the hand-built start really has the older
      // shape.
      auto db = testing::open_raw(db_file());
      expect_schema_at(db, previous);
    }
    ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
    auto db = testing::open_raw(db_file());
    EXPECT_EQ(query_rows(db, "SELECT version,name FROM schema_migrations ORDER BY version"),
              step_names);
    // Together the two queries pin down who applied what. From version 5, five rows must still say
    // 'old' and the lowest row with another stamp must be 6; a step run again or skipped would
    // break one of them.
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM schema_migrations WHERE applied_at='old'"),
              previous);
    EXPECT_EQ(query_int(db, "SELECT MIN(version) FROM schema_migrations WHERE applied_at<>'old'"),
              previous + 1);
    expect_schema_at(db, canonical_schema_version);
  }
}

TEST_F(VaultDatabase, LaterStepsGiveExistingRowsTheirColumnDefaults) {
  build_at_version(1);
  {
    auto db = testing::open_raw(db_file());
    // These inserts name no columns, so the number of values must equal the width of each table at
    // step 1, for example 8 for topic_candidates, which later has 11. They therefore have to run
    // before the store is opened.
    exec_ok(db,
            "INSERT INTO sources VALUES ('source_1','resume','R','sources/resumes/r.md','r.md',"
            "NULL,1,'h','active','t','t','{}','{}','{}','[]',1)");
    exec_ok(db, "INSERT INTO topic_candidates VALUES ('topic_1','T','S','active','{}','t','t',1)");
    exec_ok(db,
            "INSERT INTO inspirations VALUES ('inspiration_1',NULL,'I','n','active','{}','t','t',1)");
    exec_ok(db,
            "INSERT INTO target_contexts VALUES "
            "('target_1',NULL,'job','T','n','active','{}','t','t',1)");
  }
  ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
  auto db = testing::open_raw(db_file());
  // query_rows writes NULL as <null>, which keeps it apart from empty text. The old row must count
  // as an imported file and have no captured text.
  EXPECT_EQ(query_rows(db, "SELECT source_origin,captured_text FROM sources"),
            std::vector<std::string>{"imported_file|<null>"});
  EXPECT_EQ(query_rows(db, "SELECT timing_class,relevant_until,timely_note FROM topic_candidates"),
            std::vector<std::string>{"evergreen|<null>|<null>"});
  // An empty place between two bars is an empty string. Read in column order: the four source
  // fields are NULL, summary is empty, two lists are [], why_interesting and user_reaction are
  // empty, and the last three lists are [].
  EXPECT_EQ(query_rows(db,
                       "SELECT source_url,source_title,source_author,source_published_at,summary,"
                       "takeaways_json,excerpts_json,why_interesting,user_reaction,concepts_json,"
                       "questions_json,counterpoints_json FROM inspirations"),
            std::vector<std::string>{"<null>|<null>|<null>|<null>||[]|[]|||[]|[]|[]"});
  EXPECT_EQ(query_rows(db,
                       "SELECT source_url,organization_name,role_title,location,summary,"
                       "responsibilities_json,skills_json,concepts_json,language_json,"
                       "tensions_json FROM target_contexts"),
            std::vector<std::string>{"<null>|<null>|<null>|<null>||[]|[]|[]|[]|[]"});
}

TEST_F(VaultDatabase, CurrentDatabaseRunsNoStepAndWritesNothing) {
  ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
  // Comparing bytes is stricter than comparing rows: SQLite raises a change counter in the file
  // header when it commits a change, so even a write that stores the same values would be noticed.
  const std::string before = file_bytes(db_file());
  ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not two binary
  // database files.
  EXPECT_TRUE(file_bytes(db_file()) == before) << "the database file changed";
}

// Above 9 only our own former tenth step is ours to undo; any other newer row is a newer
// program's, also beside that step.
TEST_F(VaultDatabase, NewerDatabaseIsRefusedAndLeftByteIdentical) {
  // `rows` are added on top of a complete version 9 database; `named` is the version the error
  // message has to mention.
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::int64_t named;
  };
  // The second case differs from the former step's name by one letter, so the number 10 alone must
  // not be enough to recognise it. The third has both 10 and 11, and the message must name 11: the
  // presence of the known step may not start an undo.
  const Case cases[] = {
      {"version 11", {"(11,'from_the_future_v11','later')"}, 11},
      {"a version 10 of another name", {"(10,'side_file_fingerprints_v10x','later')"}, 10},
      {"our former tenth below a newer step",
       {"(10,'side_file_fingerprints_v10','old')", "(11,'from_the_future_v11','later')"}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(vault.path() / "data");
    build_at_version(canonical_schema_version);
    {
      auto db = testing::open_raw(db_file());
      for (const std::string& row : c.rows) exec_ok(db, "INSERT INTO schema_migrations VALUES " + row);
    }
    const std::string before = file_bytes(db_file());
    // The second attempt shows that a refusal is repeatable, so the first one did not change the
    // database into something the next open would accept.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto result = open_canonical_store(vault.path());
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(testing::code_of(result.error()), "invalid_vault");
      EXPECT_EQ(app_error_message(result.error()),
                "The vault record is invalid: Canonical database schema version " +
                    std::to_string(c.named) + " is newer than this Tellwick build supports.");
    }
    // Checked after both attempts, against bytes taken once the extra rows were in, so a write by
    // either attempt is caught.
    EXPECT_TRUE(file_bytes(db_file()) == before) << "the database file changed";
  }
}

// A vault of the builds that kept the sync's fingerprints in the database: its tenth step and
// the step's table go, every row of the nine steps stays, and the next open changes nothing.
TEST_F(VaultDatabase, FormerFingerprintStepIsBroughtBackToNine) {
  // Starts from a complete version 9 database and adds by hand what the tenth step would have
  // left: its table with a row in it, and its entry in schema_migrations.
  build_at_version(canonical_schema_version);
  {
    auto db = testing::open_raw(db_file());
    exec_ok(db,
            "CREATE TABLE side_file_fingerprints (file_path TEXT PRIMARY KEY, byte_size INTEGER "
            "NOT NULL, modified_ns INTEGER NOT NULL, changed_ns INTEGER NOT NULL, inode INTEGER "
            "NOT NULL, row_keys TEXT NOT NULL) WITHOUT ROWID");
    exec_ok(db, "INSERT INTO side_file_fingerprints VALUES ('stories/a.json',1,2,3,4,'story_a')");
    exec_ok(db, "INSERT INTO schema_migrations VALUES (10,'side_file_fingerprints_v10','old')");
    // An ordinary record with all 11 columns of the current table. It must still be there after
    // the tenth step has been taken back.
    exec_ok(db, "INSERT INTO topic_candidates VALUES ('topic_1','T','S','active','{}','t','t',1,"
                "'evergreen',NULL,NULL)");
  }
  ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
  {
    auto db = testing::open_raw(db_file());
    EXPECT_EQ(query_rows(db, "SELECT version,name FROM schema_migrations ORDER BY version"),
              step_names);
    // All nine rows must keep the stamp 'old'. Dropping everything and migrating again would give
    // the same names but new times, and would fail here.
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM schema_migrations WHERE applied_at='old'"),
              canonical_schema_version);
    // The table list is compared exactly, so this is also the check that side_file_fingerprints is
    // gone.
    expect_schema_at(db, canonical_schema_version);
    EXPECT_EQ(query_rows(db, "SELECT topic_id,title FROM topic_candidates"),
              std::vector<std::string>{"topic_1|T"});
  }
  // The bytes are taken after the first open, which had to write in order to undo the step. Only
  // the second open must leave the file alone.
  const std::string after = file_bytes(db_file());
  ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
  EXPECT_TRUE(file_bytes(db_file()) == after) << "the database file changed";
}

TEST_F(VaultDatabase, NegativeVersionRunsNoStep) {
  fs::create_directories(vault.path() / "data");
  {
    auto db = testing::open_raw(db_file());
    exec_ok(db, std::string{create_schema_migrations_sql});
    // The only recorded version lies below 0, the version of an empty table. Opening must still
    // succeed but must not treat the database as new, so sources, a table of step 1, is looked for
    // afterwards.
    exec_ok(db, "INSERT INTO schema_migrations VALUES (-1,'edited','x')");
  }
  ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
  auto db = testing::open_raw(db_file());
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE name='sources'"), 0);
}

// A step that fails part way leaves nothing of itself; the committed steps stay.
TEST_F(VaultDatabase, FailedStepRollsBackAndKeepsEarlierSteps) {
  // Leaves steps 6 to 9 to the runner. Step 6 has nothing in its way and commits; step 7 then
  // fails on the table created below, so one run shows both a kept step and a rolled back one.
  build_at_version(5);
  {
    auto db = testing::open_raw(db_file());
    exec_ok(db, "CREATE TABLE core_voice_traits (x TEXT)");  // step 7 meets it half way
  }
  auto result = open_canonical_store(vault.path());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(testing::code_of(result.error()), "sqlite_error");
  // The name of the table in the way has to reach the caller, since the error code is the same for
  // other database failures.
  EXPECT_NE(result.error().text().find("core_voice_traits"), std::string::npos);

  auto db = testing::open_raw(db_file());
  EXPECT_EQ(query_int(db, "SELECT MAX(version) FROM schema_migrations"), 6);
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE name='voice_evidence'"), 1);
  // These are other objects of step 7. One of them left behind would make the next run fail on its
  // CREATE statement, even after the table in the way had been dropped.
  EXPECT_EQ(query_int(db,
                      "SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                      "('core_voices','idx_core_voice_single_active','tone_modes')"),
            0);
  // Repaired by hand, the next run resumes with the failed step.
  exec_ok(db, "DROP TABLE core_voice_traits");
  ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
  EXPECT_EQ(query_int(db, "SELECT MAX(version) FROM schema_migrations"), canonical_schema_version);
}

TEST_F(VaultDatabase, LostMigrationRowsFailAtStepOneWithoutChanges) {
  // Every table exists, but with the rows deleted the database looks like version 0. The runner
  // therefore begins at step 1 and fails on its CREATE TABLE for sources, instead of guessing the
  // version from the tables it finds.
  build_at_version(9);
  {
    auto db = testing::open_raw(db_file());
    exec_ok(db, "DELETE FROM schema_migrations");
  }
  // Taken after the delete, so the comparison covers the runner alone: the failed step must leave
  // no trace in the file.
  const std::string before = file_bytes(db_file());
  auto result = open_canonical_store(vault.path());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(testing::code_of(result.error()), "sqlite_error");
  EXPECT_NE(result.error().text().find("sources already exists"), std::string::npos);
  EXPECT_TRUE(file_bytes(db_file()) == before) << "the database file changed";
}

TEST_F(VaultDatabase, FolderWithoutVaultDocumentIsRefusedUntouched) {
  fs::remove(vault.path() / "vault.json");
  struct Case {
    const char* name;
    bool make_folder;
  };
  // The order matters: the folder made for the second case stays in place, so the missing document
  // has to be tested first. The second case shows that something named vault.json is not enough;
  // it must not be a folder.
  for (const Case c : {Case{"missing", false}, Case{"a folder", true}}) {
    SCOPED_TRACE(c.name);
    if (c.make_folder) fs::create_directory(vault.path() / "vault.json");
    // The list is built before the loop body runs, so all three entry points have been called when
    // the first result is checked. The data folder is looked for after that and covers all of
    // them.
    for (auto result : {open_canonical_store(vault.path()), sync_legacy_records(vault.path()),
                        ensure_canonical_store(vault.path())}) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(testing::code_of(result.error()), "not_a_vault");
    }
    EXPECT_FALSE(fs::exists(vault.path() / "data"));
  }
}

// Only the presence of the file counts when the database is opened: an empty document and broken
// JSON are both accepted, so damage to vault.json does not block access to the database.
TEST_F(VaultDatabase, VaultDocumentContentIsNotRead) {
  vault.write_file("vault.json", "");
  EXPECT_TRUE(open_canonical_store(vault.path()).has_value());
  vault.write_file("vault.json", "{ not json");
  EXPECT_TRUE(open_canonical_store(vault.path()).has_value());
}

TEST_F(VaultDatabase, ConnectionsEnforceForeignKeysAndWaitFiveSeconds) {
  ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
  // Both openers must set up their connection alike, because foreign_keys and busy_timeout belong
  // to a connection and are not stored in the file. The second pass uses the same database and the
  // same ids, which works because the first pass ends with its rows deleted.
  for (auto opener : {&open_vault_database, &open_canonical_connection}) {
    auto db = opener(vault.path());
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(query_int(*db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(query_int(*db, "PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(query_rows(*db, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});

    // Tries the setting as well as reading it: the row names a post that does not exist, and
    // SQLite would accept it with foreign keys off.
    auto orphan = db->exec(
        "INSERT INTO post_revisions VALUES ('revision_1','post_missing',1,NULL,'t','user',"
        "'user_authored',NULL,NULL,NULL,'{}','t')");
    EXPECT_FALSE(orphan.has_value());

    // Deleting the voice must take its trait along. This cascade also depends on foreign keys
    // being on; without them the trait would remain as an orphan.
    exec_ok(*db,
            "INSERT INTO core_voices VALUES ('voice_1',1,'v','proposed','{}',NULL,NULL,'t','t',1);"
            "INSERT INTO core_voice_traits VALUES ('trait_1','voice_1','n','v',NULL,'{}','t','t',1);"
            "DELETE FROM core_voices;");
    EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM core_voice_traits"), 0);
  }
}

TEST_F(VaultDatabase, WorkingConnectionOpenerDoesNotCreateTheDataFolder) {
  // The vault is new and has no data folder yet. This opener must fail there and leave the folder
  // out, so open_canonical_store has to come first.
  auto db = open_canonical_connection(vault.path());
  EXPECT_FALSE(db.has_value());
  EXPECT_FALSE(fs::exists(vault.path() / "data"));
}

// The schema's own rules, each statement run on a migrated database; `ok` says whether SQLite
// must accept it.
TEST_F(VaultDatabase, SchemaConstraintsHold) {
  ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
  struct Case {
    const char* what;
    const char* sql;
    bool ok;
  };
  // The cases share one database and run in order, so later ones build on rows accepted earlier.
  // The second active voice fails because v1 is still active, and feedback f1 needs opportunity
  // o1, which needs run2. Moving or removing a case can change the outcome of those after it.
  const Case cases[] = {
      {"revision 0", "INSERT INTO themes VALUES ('theme_1','n','d','s','{}','t','t',0)", false},
      {"revision 1", "INSERT INTO themes VALUES ('theme_1','n','d','s','{}','t','t',1)", true},
      {"link", "INSERT OR IGNORE INTO record_relationships VALUES ('r1','a','1','k','b','2','{}','t')", true},
      {"same link again", "INSERT OR IGNORE INTO record_relationships VALUES ('r2','a','1','k','b','2','{}','t')", true},
      {"same link strictly", "INSERT INTO record_relationships VALUES ('r3','a','1','k','b','2','{}','t')", false},
      {"reversed link", "INSERT INTO record_relationships VALUES ('r4','b','2','k','a','1','{}','t')", true},
      {"lineage", "INSERT INTO migration_lineage VALUES ('m1','story','s1','story','s1','n','{}','t')", true},
      {"lineage again", "INSERT INTO migration_lineage VALUES ('m2','story','s1','story','s1','n','{}','t')", false},
      {"lineage other kind", "INSERT INTO migration_lineage VALUES ('m3','story','s1','seed','x','n','{}','t')", true},
      {"unknown source ok", "INSERT INTO evidence_records VALUES ('e1','quote','nosuch','l','c','s','{}',NULL,'t','t',1)", true},
      {"voice active", "INSERT INTO core_voices VALUES ('v1',1,'l','active','{}',NULL,NULL,'t','t',1)", true},
      {"second active voice", "INSERT INTO core_voices VALUES ('v2',2,'l','active','{}',NULL,NULL,'t','t',1)", false},
      {"proposed voice", "INSERT INTO core_voices VALUES ('v3',3,'l','proposed','{}',NULL,NULL,'t','t',1)", true},
      {"superseded voice", "INSERT INTO core_voices VALUES ('v4',4,'l','superseded','{}',NULL,NULL,'t','t',1)", true},
      {"same version number", "INSERT INTO core_voices VALUES ('v5',4,'l','proposed','{}',NULL,NULL,'t','t',1)", false},
      {"unknown voice status", "INSERT INTO core_voices VALUES ('v6',6,'l','draft','{}',NULL,NULL,'t','t',1)", false},
      {"trait", "INSERT INTO core_voice_traits VALUES ('t1','v1','warmth','x',NULL,'{}','t','t',1)", true},
      {"same trait name", "INSERT INTO core_voice_traits VALUES ('t2','v1','warmth','y',NULL,'{}','t','t',1)", false},
      {"trait name other voice", "INSERT INTO core_voice_traits VALUES ('t3','v3','warmth','y',NULL,'{}','t','t',1)", true},
      {"evidence", "INSERT INTO voice_evidence VALUES ('ve1','s1','p1','t','h','a','s','r','p',NULL,'{}','t','t',1)", true},
      {"same evidence place", "INSERT INTO voice_evidence VALUES ('ve2','s1','p1','t','h','a','s','r','p',NULL,'{}','t','t',1)", false},
      {"trait evidence", "INSERT INTO core_voice_trait_evidence VALUES ('t1','ve1','t')", true},
      {"cited evidence delete", "DELETE FROM voice_evidence WHERE voice_evidence_id='ve1'", false},
      {"tone retired", "INSERT INTO tone_modes VALUES ('tone1','n','d','i','retired','{}','t','t',1)", true},
      {"tone unknown", "INSERT INTO tone_modes VALUES ('tone2','n','d','i','paused','{}','t','t',1)", false},
      {"direction completed", "INSERT INTO voice_directions VALUES ('d1','s','r','user','completed','{}',NULL,NULL,'t','t',1)", true},
      {"direction unknown", "INSERT INTO voice_directions VALUES ('d2','s','r','user','done','{}',NULL,NULL,'t','t',1)", false},
      {"rule disabled", "INSERT INTO writing_rules VALUES ('w1','n','i','disabled','{}','t','t',1)", true},
      {"rule unknown", "INSERT INTO writing_rules VALUES ('w2','n','i','on','{}','t','t',1)", false},
      {"post", "INSERT INTO posts VALUES ('p1','t','working',NULL,NULL,NULL,'{}','t','t',1)", true},
      {"post unknown status", "INSERT INTO posts VALUES ('p2','t','draft',NULL,NULL,NULL,'{}','t','t',1)", false},
      {"revision 1", "INSERT INTO post_revisions VALUES ('pr1','p1',1,NULL,'x','user','user_authored',NULL,NULL,NULL,'{}','t')", true},
      {"revision 2", "INSERT INTO post_revisions VALUES ('pr2','p1',2,'pr1','x','model','model_generated',NULL,NULL,NULL,'{}','t')", true},
      {"sequence 0", "INSERT INTO post_revisions VALUES ('pr3','p1',0,NULL,'x','user','user_authored',NULL,NULL,NULL,'{}','t')", false},
      {"same sequence", "INSERT INTO post_revisions VALUES ('pr4','p1',2,NULL,'x','user','user_authored',NULL,NULL,NULL,'{}','t')", false},
      {"unknown origin", "INSERT INTO post_revisions VALUES ('pr5','p1',5,NULL,'x','robot','user_authored',NULL,NULL,NULL,'{}','t')", false},
      {"unknown authorship", "INSERT INTO post_revisions VALUES ('pr6','p1',6,NULL,'x','user','ghost',NULL,NULL,NULL,'{}','t')", false},
      {"unknown parent", "INSERT INTO post_revisions VALUES ('pr7','p1',7,'nosuch','x','user','user_authored',NULL,NULL,NULL,'{}','t')", false},
      {"parent delete", "DELETE FROM post_revisions WHERE revision_id='pr1'", false},
      {"run year", "INSERT INTO discovery_runs VALUES ('run1','p','f','q','year',5,0,'t')", false},
      {"run week", "INSERT INTO discovery_runs VALUES ('run2','p','f','q','week',5,0,'t')", true},
      {"opportunity", "INSERT INTO discovery_opportunities VALUES ('o1','run2','t','s','[]','[]','[]','[]','w','a','[]',NULL,'candidate','[]',1,NULL,NULL,'t','t')", true},
      {"opportunity status", "INSERT INTO discovery_opportunities VALUES ('o2','run2','t','s','[]','[]','[]','[]','w','a','[]',NULL,'saved','[]',2,NULL,NULL,'t','t')", false},
      {"feedback", "INSERT INTO discovery_feedback VALUES ('f1','o1','not_now','[]','','{}','t')", true},
      {"feedback verdict", "INSERT INTO discovery_feedback VALUES ('f2','o1','maybe','[]','','{}','t')", false},
  };
  // The connection has to be one that enforces foreign keys, or cases such as the unknown parent
  // revision would be accepted.
  auto db = open_vault_database(vault.path());
  ASSERT_TRUE(db.has_value());
  for (const Case& c : cases) {
    auto done = db->exec(c.sql);
    EXPECT_EQ(done.has_value(), c.ok) << c.what << (done ? "" : ": " + done.error().message);
  }
  // INSERT OR IGNORE reports success even when it skips a duplicate, so `ok` can't show whether r2
  // was stored. The count does: r1 and the reversed link r4 remain, r2 was skipped and r3 refused.
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM record_relationships"), 2);
  // Deleting a post takes its revisions; deleting a run takes opportunities and their feedback.
  exec_ok(*db, "DELETE FROM posts; DELETE FROM discovery_runs;");
  // pr1 could not be deleted alone while pr2 named it as parent, yet deleting their post must
  // remove both.
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM post_revisions"), 0);
  // Feedback hangs two levels below the run, so an empty table here means the delete passed from
  // run2 through o1 to f1.
  EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM discovery_feedback"), 0);
}

// Runners started together on one new database: each step is applied once and every runner
// succeeds, because a runner re-reads the version under the write lock.
TEST_F(VaultDatabase, ConcurrentRunnersApplyEachStepOnce) {
  constexpr int runners = 6;
  // How the threads overlap differs from run to run, so the race is repeated, each time on a vault
  // without a database.
  for (int round = 0; round < 5; ++round) {
    fs::remove_all(vault.path() / "data");
    // A starting gate: each thread adds itself and then waits until all six have arrived. Without
    // it the first thread could finish every step before the last one had even started.
    std::atomic<int> ready{0};
    // Sized up front so that each thread writes only to its own element. The vector never grows
    // while threads run, and no lock is needed.
    std::vector<std::string> failures(runners);
    std::vector<std::thread> threads;
    for (int i = 0; i < runners; ++i) {
      // `i` is copied because the loop goes on changing it. The rest is captured by reference and
      // outlives the threads, which are joined within the same round.
      threads.emplace_back([&, i] {
        ++ready;
        while (ready.load() < runners) std::this_thread::yield();
        auto result = open_canonical_store(vault.path());
        if (!result) failures[i] = testing::code_of(result.error()) + ": " +
                                   result.error().text();
      });
    }
    // All threads must have ended before `failures` is read. An entry still empty then stands for
    // a runner that succeeded.
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "");
    auto db = testing::open_raw(db_file());
    EXPECT_EQ(query_rows(db, "SELECT version,name FROM schema_migrations ORDER BY version"),
              step_names);
  }
}

// The file name is a plain path: text that would mean something in a URI stays part of the name.
TEST_F(VaultDatabase, VaultPathIsNeverReadAsUri) {
  // Read as a URI, this name would ask SQLite for a shared in-memory database, and no file would
  // appear on disk. Read as a path, it is just an oddly named folder.
  const fs::path odd = vault.scratch() / "file:odd?mode=memory&cache=shared";
  fs::create_directories(odd);
  testing::VaultBuilder::write_file_at(odd / "vault.json", "{}");
  const fs::path previous = fs::current_path();
  // SQLite recognises a URI by a leading file: and an absolute path starts with a slash instead.
  // Only a relative path puts the odd name at the front, so the working directory is moved to its
  // parent.
  fs::current_path(vault.scratch());
  auto relative = open_canonical_store("file:odd?mode=memory&cache=shared");
  // Restored before the assertion, because a failing ASSERT leaves the test at once and later
  // tests in the process would run in the scratch folder.
  fs::current_path(previous);
  ASSERT_TRUE(relative.has_value());
  EXPECT_TRUE(fs::is_regular_file(odd / "data" / "tellwick.sqlite"));
  // The same folder by its absolute path, now with a database in it, must open as well.
  ASSERT_TRUE(open_canonical_store(odd).has_value());
}

}  // namespace
}  // namespace tw::services
