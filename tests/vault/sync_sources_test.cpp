// The canonical sync over source metadata files, and the lineage and link operations that every
// kind of side record shares.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "records/source/source_document.hpp"
#include "services/vault/canonical_store.hpp"
#include "vault/db_test_support.hpp"
#include "support/vault_builder.hpp"

namespace tw::services {
namespace {

namespace fs = std::filesystem;
using records::SourceDocument;
using testing::exec_ok;
using testing::file_bytes;
using testing::query_int;
using testing::query_rows;
using testing::VaultBuilder;

// Each test gets its own vault folder through the vault member, writes side files into it, runs
// the sync, and then checks the outcome with SQL on the database file through a connection of its
// own. Most tests therefore sync first and call db() afterwards. Calls to db() are independent
// connections, so a test can also play a second user of the same database.
class SourceSync : public ::testing::Test {
 protected:
  // The last argument, 1, replaces a value that is already set. The environment belongs to the
  // whole process, so each test has to point the variable at its own scratch folder again before
  // it touches the vault.
  void SetUp() override { setenv("LOCALAPPDATA", (vault.scratch() / "appdata").c_str(), 1); }
  fs::path db_file() const { return canonical_database_path(vault.path()); }
  sqlite::Connection db() { return testing::open_raw(db_file()); }

  // Side files changed just before a sync are read again by the next one; after this they are
  // only stat'ed.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }
  // An ASSERT inside a helper returns from the helper only: the test is marked as failed, but the
  // caller carries on with its next line.
  void sync_ok() {
    auto result = sync_legacy_records(vault.path());
    ASSERT_TRUE(result.has_value()) << testing::code_of(result.error()) << ": "
                                    << result.error().text();
  }
  // Unlike sync_ok, a failed sync is an answer here and not a test failure, so tests that expect
  // an error can compare its code, or "ok", in one step.
  std::string sync_code() {
    auto result = sync_legacy_records(vault.path());
    return result ? std::string{"ok"} : testing::code_of(result.error());
  }

  // Every insert, update and delete on the tables the sync writes is logged from now on.
  void log_writes() {
    // The triggers are stored in the database itself, so they also fire for the connection that
    // the sync opens. The watched tables must exist first, which means a sync or an open has to
    // come before this call. Creating the triggers changes the database file too, so a byte
    // snapshot has to be taken afterwards.
    auto connection = db();
    exec_ok(connection, "CREATE TABLE IF NOT EXISTS write_log(what TEXT)");
    for (const char* table :
         {"sources", "migration_lineage", "audit_events", "record_relationships"}) {
      for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
        // For the table sources and the operation UPDATE this creates log_sources_UPDATE, which
        // adds the text "sources UPDATE" once per affected row. SQLite fires it even when the new
        // values equal the old ones, so a needless rewrite shows up as well.
        exec_ok(connection, std::string{"CREATE TRIGGER log_"} + table + "_" + op + " AFTER " +
                                op + " ON " + table + " BEGIN INSERT INTO write_log VALUES ('" +
                                table + " " + op + "'); END");
      }
    }
  }
  std::vector<std::string> logged() {
    auto connection = db();
    // Ordering by rowid gives the entries in the order in which the writes happened.
    return query_rows(connection, "SELECT what FROM write_log ORDER BY rowid");
  }

  // GoogleTest builds a new fixture object for each test, so this vault and its files are not
  // shared between tests.
  VaultBuilder vault;
};

TEST_F(SourceSync, VaultWithoutSideRecordsGetsAMigratedEmptyDatabase) {
  // With nothing to import, the sync must still create the database and bring its schema to the
  // current version.
  sync_ok();
  auto connection = db();
  EXPECT_EQ(query_int(connection, "SELECT MAX(version) FROM schema_migrations"),
            tw::services::canonical_schema_version);
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM sources"), 0);
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM migration_lineage"), 0);
}

TEST_F(SourceSync, NewSourceBecomesOneRowOneLineageAndOneAuditEvent) {
  // The sample number shows up in the derived fields: sample 3 has the name "Resume 3", a size of
  // 4099 and a hash of sixty-four "3" characters. The expected rows below rely on that.
  SourceDocument source = VaultBuilder::sample_source(3);
  source.tags = {"career", "2026"};
  vault.add_source(source);
  sync_ok();

  auto connection = db();
  const std::string id = source.source_id;
  // query_rows joins the columns of a row with "|" and writes a null as "<null>". A new row starts
  // as active with revision 1, and its updated_at equals imported_at.
  EXPECT_EQ(query_rows(connection,
                       "SELECT source_id,source_type,display_name,stored_path,original_file_name,"
                       "media_type,byte_size,content_hash,lifecycle_status,imported_at,updated_at,"
                       "revision,source_origin,captured_text FROM sources"),
            std::vector<std::string>{id + "|resume|Resume 3|sources/resumes/" + id +
                                     ".md|resume-3.md|text/markdown|4099|" + std::string(64, '3') +
                                     "|active|2026-03-01T09:00:00Z|2026-03-01T09:00:00Z|1|"
                                     "imported_file|<null>"});
  // The JSON columns are compared as text, so key order and the compact form without spaces are
  // part of what is fixed here, not only the values.
  EXPECT_EQ(query_rows(connection,
                       "SELECT extraction_json,privacy_json,provenance_json,tags_json FROM sources"),
            std::vector<std::string>{
                "{\"status\":\"complete\",\"extractorVersion\":\"plain-text-v1\",\"textPath\":"
                "\".tellwick/extraction-cache/" + id + ".txt\",\"characterCount\":3903,"
                "\"warnings\":[],\"error\":null}|"
                "{\"status\":\"complete\",\"scanVersion\":\"deterministic-entity-scan-v2+"
                "contextual-project-scan-v2\",\"scannedAt\":\"2026-03-01T09:00:01Z\","
                "\"reviewItemIds\":[]}|"
                "{\"importMethod\":\"file_copy\",\"parentSourceId\":null,\"notes\":\"\"}|"
                "[\"career\",\"2026\"]"});
  // A source keeps its own id as the canonical id, hence the same id twice and idPreserved true.
  // Kinds that are given a new id record false instead.
  EXPECT_EQ(query_rows(connection,
                       "SELECT legacy_type,legacy_id,canonical_type,canonical_id,migration_name,"
                       "details_json FROM migration_lineage"),
            std::vector<std::string>{"source|" + id + "|source|" + id +
                                     "|prototype_to_professional_memory_v1|{\"idPreserved\":true}"});
  EXPECT_EQ(query_rows(connection,
                       "SELECT event_type,record_type,record_id,actor,details_json FROM audit_events"),
            std::vector<std::string>{"migration|source|" + id + "|migration|{\"legacyId\":\"" + id +
                                     "\",\"legacyType\":\"source\"}"});
  // The audit event carries the lineage row's time; both ids have their kind prefix.
  EXPECT_EQ(query_int(connection,
                      "SELECT COUNT(*) FROM audit_events a JOIN migration_lineage m "
                      "ON a.occurred_at=m.migrated_at AND a.record_id=m.canonical_id "
                      "WHERE a.audit_id LIKE 'audit\\_%' ESCAPE '\\' "
                      "AND m.lineage_id LIKE 'migration\\_%' ESCAPE '\\'"),
            1);
}

TEST_F(SourceSync, SecondSyncOverUnchangedFilesWritesNothing) {
  // Forty full records and one sparse one: empty optionals and a failed extraction must compare
  // equal to what was stored for them, or the second sync would rewrite that row every time.
  vault.add_sources(40);
  SourceDocument sparse = VaultBuilder::sample_source(99);
  sparse.media_type.reset();
  sparse.original_path_hint.reset();
  sparse.extraction = {records::ExtractionStatus::failed, {}, {}, 0, {}, "bad bytes"};
  vault.add_source(sparse);
  // The wait comes before the first sync so that the second one finds files old enough to be only
  // stat'ed. Without it the second sync would read them all again.
  settle();
  sync_ok();
  log_writes();
  // Taken after log_writes, because installing the log table and its triggers changes the file.
  const std::string before = file_bytes(db_file());
  sync_ok();
  EXPECT_EQ(logged(), std::vector<std::string>{});
  // The byte comparison also catches a write to a table that has no trigger. EXPECT_TRUE on the
  // comparison keeps a failure from printing the whole database, as EXPECT_EQ would.
  EXPECT_TRUE(file_bytes(db_file()) == before) << "the database file changed";
  auto connection = db();
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM sources"), 41);
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM audit_events"), 41);
}

TEST_F(SourceSync, ChangedFileUpdatesItsColumnsAndKeepsTheRest) {
  SourceDocument source = VaultBuilder::sample_source(1);
  // The three other sources stay unchanged, so an upsert that rewrote every row would leave more
  // than one entry in the log.
  vault.add_source(source).add_sources(3, 10);
  sync_ok();
  {
    auto connection = db();
    // These values exist only in the database and have no counterpart in the rewritten side file,
    // so they must survive the sync. The inner block ends the connection's life before the sync
    // runs.
    exec_ok(connection,
            "UPDATE sources SET lifecycle_status='archived',revision=5,captured_text='kept' "
            "WHERE source_id='" + source.source_id + "'");
  }
  // Installed after the manual UPDATE so that this edit does not appear in the log.
  log_writes();
  source.display_name = "Renamed resume";
  // The import time is written when the row is inserted and not changed later: the row still shows
  // 2026-03-01 at the end, although the file now says 2030.
  source.imported_at = "2030-01-01T00:00:00Z";
  source.media_type.reset();
  source.tags = {"x"};
  vault.add_source(source);
  sync_ok();

  // One entry means one row updated, with no second lineage row or audit event for a record that
  // was already migrated.
  EXPECT_EQ(logged(), std::vector<std::string>{"sources UPDATE"});
  auto connection = db();
  EXPECT_EQ(query_rows(connection,
                       "SELECT display_name,media_type,tags_json,imported_at,lifecycle_status,"
                       "revision,captured_text FROM sources WHERE source_id='" +
                           source.source_id + "'"),
            std::vector<std::string>{
                "Renamed resume|<null>|[\"x\"]|2026-03-01T09:00:00Z|archived|5|kept"});
}

TEST_F(SourceSync, DeletedFileLeavesItsRowsInPlace) {
  vault.add_sources(2);
  sync_ok();
  // A side file that has gone missing is not read as a request to delete: both the row and its
  // lineage stay.
  fs::remove(vault.path() / "sources/metadata" / (VaultBuilder::sample_source_id(0) + ".json"));
  sync_ok();
  auto connection = db();
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM sources"), 2);
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM migration_lineage"), 2);
}

TEST_F(SourceSync, DeletedDatabaseComesBackFromTheSideFiles) {
  vault.add_sources(3);
  sync_ok();
  // Everything in the database is lost here, including the schema, so the next sync has to migrate
  // and import from the start.
  fs::remove(db_file());
  sync_ok();
  auto connection = db();
  EXPECT_EQ(query_int(connection, "SELECT MAX(version) FROM schema_migrations"),
            tw::services::canonical_schema_version);
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM sources"), 3);
  // Three and not six: the events of the first sync went away with the deleted file.
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM audit_events"), 3);
}

// Two files naming one source: the row ends with the values of the file read last, also when
// the row held those values before the run and the file read first changed it.
// Two files that hold one id: only the one under the record's own name gives the row, whichever
// of them is read last and whichever changed last; the other is a copy and gives nothing.
TEST_F(SourceSync, OnlyTheFileUnderTheRecordsOwnNameGivesItsRow) {
  SourceDocument own = VaultBuilder::sample_source(4);
  SourceDocument copy = own;
  // The two documents differ only in the display name, which tells which file supplied the row.
  copy.display_name = "The other machine's file";
  const std::string base = "sources/metadata/" + own.source_id;
  // In byte order " 2.json" sorts before ".json" and ".sync-conflict-..." after it, so neither
  // "first name wins" nor "last name wins" could pass all the cases.
  for (const std::string copy_name : {base + " 2.json", base + ".sync-conflict-20261217-120000-ABCDEFG.json", std::string("sources/metadata/b.json")}) {
    SCOPED_TRACE(copy_name);
    vault.write_file(base + ".json", json::write_pretty(own));
    vault.write_file(copy_name, json::write_pretty(copy));
    sync_ok();
    // The name grows by one "!" per round, so the copy's content is new at each write.
    copy.display_name += "!";  // changed after the record: still a copy
    vault.write_file(copy_name, json::write_pretty(copy));
    sync_ok();
    auto connection = db();
    // There is no WHERE clause, so this also shows that the copy did not add a row of its own.
    EXPECT_EQ(query_rows(connection, "SELECT display_name FROM sources"), std::vector<std::string>{own.display_name});
    EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM migration_lineage"), 1);
    // Without this the next round would start with two copies beside the record.
    fs::remove(vault.path() / copy_name);
  }
}

TEST_F(SourceSync, StoredPathsMustStayInsideTheVault) {
  struct Case {
    std::string stored_path;
    bool accepted;
  };
  // Refused are an empty path, a leading slash or backslash, a drive letter followed by either of
  // them, and any ".." component, whichever separator surrounds it. Dots inside a longer name are
  // fine: "..hidden" and "..." are ordinary names and not steps to the parent.
  const Case cases[] = {
      {"C:/files/a.pdf", false},
      {"c:\\files\\a.pdf", false},
      {"/files/a.pdf", false},
      {"\\files\\a.pdf", false},
      {"sources/resumes/../a.pdf", false},
      {"sources\\resumes\\..\\a.pdf", false},
      {"..", false},
      {"", false},
      {"sources/resumes/a.pdf", true},
      {"sources\\resumes\\a.pdf", true},
      {"C:x", true},
      {"./sources/a.pdf", true},
      {"..hidden/a.pdf", true},
      {"sources/...", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("storedPath \"" + c.stored_path + "\"");
    // Side files and database are both removed, so every case starts from nothing and the zero
    // counts below cannot be disturbed by rows of an accepted case.
    fs::remove_all(vault.path() / "sources/metadata");
    fs::remove_all(vault.path() / "data");
    SourceDocument checked = VaultBuilder::sample_source(1);
    checked.stored_path = c.stored_path;
    // The other three sources are valid. They are there so that a refused path has rows in the
    // same run to take back.
    vault.add_sources(3, 5).add_source(checked);
    auto result = sync_legacy_records(vault.path());
    auto connection = db();
    if (c.accepted) {
      ASSERT_TRUE(result.has_value()) << testing::code_of(result.error());
      // The path is stored exactly as written: backslashes are not turned into slashes and a
      // leading "./" is not dropped.
      EXPECT_EQ(query_rows(connection, "SELECT stored_path FROM sources WHERE source_id='" +
                                           checked.source_id + "'"),
                std::vector<std::string>{c.stored_path});
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(testing::code_of(result.error()), "invalid_path");
      EXPECT_EQ(app_error_message(result.error()),
                "The selected path cannot be represented safely inside the vault.");
      // Rows of this run's other sources were rolled back with it.
      EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM sources"), 0);
      EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM migration_lineage"), 0);
      EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM audit_events"), 0);
    }
  }
}

TEST_F(SourceSync, SizeBeyondTheSignedRangeFailsTheSync) {
  struct Case {
    std::uint64_t byte_size;
    bool accepted;
  };
  // SQLite stores integers as signed 64-bit values, so 9223372036854775807 (2^63 - 1) is the
  // largest size that fits and one more must be refused. The vault is kept between cases, so the
  // two refused sizes arrive as changes to a source that already has a row.
  for (const Case c : {Case{9223372036854775807ull, true}, Case{9223372036854775808ull, false},
                       Case{18446744073709551615ull, false}}) {
    SCOPED_TRACE(c.byte_size);
    SourceDocument source = VaultBuilder::sample_source(7);
    source.byte_size = c.byte_size;
    vault.add_source(source);
    auto result = sync_legacy_records(vault.path());
    if (c.accepted) {
      ASSERT_TRUE(result.has_value());
      auto connection = db();
      EXPECT_EQ(query_rows(connection, "SELECT byte_size FROM sources"),
                std::vector<std::string>{std::to_string(c.byte_size)});
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(testing::code_of(result.error()), "invalid_vault");
    // The message names the source, so a user can find the one record that stopped the whole run.
    EXPECT_EQ(result.error().text(), "Source " + source.source_id + " is too large.");
  }
}

TEST_F(SourceSync, OnlyRegularJsonFilesAreRead) {
  vault.add_sources(1);
  const char* garbage = "not a source";
  // The suffix match is case-sensitive, a bare ".json" has no name before the suffix, and the
  // others are temporary or backup names. None of them may give a row.
  for (const char* name : {"notes.txt", "role.JSON", ".json", ".a.json.tmp", ".a.json.previous",
                           "a.json~"}) {
    vault.write_file(fs::path{"sources/metadata"} / name, garbage);
  }
  // A folder can carry the right suffix too; it must neither give a row nor make the sync fail.
  fs::create_directories(vault.path() / "sources/metadata/x.json");
  vault.write_file("outside.txt", garbage);
  // The link has a matching name and leads to a regular file outside the metadata folder, which
  // must not be followed.
  fs::create_symlink(vault.path() / "outside.txt", vault.path() / "sources/metadata/link.json");
  sync_ok();
  auto connection = db();
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM sources"), 1);
}

// Every reading failure ends the sync before the database is opened.
// A damaged document never takes the vault down: it is left as it is, named in the journal, and
// every other document is synced.
TEST_F(SourceSync, UnreadableSideFilesAreSkippedNamedAndLeftAsTheyAre) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* code;
  };
  const std::string good = json::write_pretty(VaultBuilder::sample_source(2));
  std::string bad_utf8 = good;
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is "(" and cannot continue it. The rest of the
  // document stays well-formed, so the encoding is the only thing wrong with it.
  bad_utf8.replace(bad_utf8.find("Resume 2"), 8, "Resum\xC3\x28 2");
  const Case cases[] = {
      {"malformed", "{\"schemaVersion\": 1,", "json_error"},
      {"not a record", "[]", "json_error"},
      {"missing key", "{\"schemaVersion\": 1}", "json_error"},
      {"invalid UTF-8", bad_utf8, "io_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A vault per case keeps the journal to a single note, which the size check below depends on.
    VaultBuilder fresh;
    fresh.add_sources(2, 10).write_file("sources/metadata/broken.json", c.bytes);
    auto synced = sync_legacy_records(fresh.path());
    ASSERT_TRUE(synced.has_value()) << testing::code_of(synced.error());
    EXPECT_TRUE(tw::testing::reported_skipped(fresh.path(), "sources/metadata/broken.json")) << c.code;
    const auto notes = tw::testing::skipped_file_notes(fresh.path());
    ASSERT_EQ(notes.size(), 1u);
    // The reader's own words follow the file's name once.
    EXPECT_EQ(notes[0].find(fresh.path().string()), std::string::npos) << notes[0];
    std::ifstream kept(fresh.path() / "sources/metadata/broken.json", std::ios::binary);
    // Read in binary mode and compared byte for byte: skipping must not repair, rewrite or
    // truncate the damaged file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.bytes);
    auto connection = sqlite::Connection::open_read_only(canonical_database_path(fresh.path()).string());
    ASSERT_TRUE(connection.has_value());
    // The two good sources beside the broken one are still imported.
    EXPECT_EQ(query_int(*connection, "SELECT COUNT(*) FROM sources"), 2);
  }

  // One damaged document is skipped, but a metadata folder that cannot be listed fails the sync.
  // The absent data folder shows that it stopped before a database was created.
  fs::remove_all(vault.path() / "sources");
  vault.write_file("sources/metadata", "a file where the folder belongs");
  EXPECT_EQ(sync_code(), "io_error");
  EXPECT_FALSE(fs::exists(vault.path() / "data"));
}

TEST_F(SourceSync, EnsureMigratesThenSyncs) {
  vault.add_sources(2);
  // A single call on a vault with no database has to do both steps, since the count needs the
  // table as well as the rows.
  ASSERT_TRUE(ensure_canonical_store(vault.path()).has_value());
  auto connection = db();
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM sources"), 2);
}

// Another connection holding the write lock past the busy timeout fails the whole run.
TEST_F(SourceSync, HeldWriteLockFailsTheRunAndLeavesNoRow) {
  vault.add_sources(1);
  // The schema is created first, so the sync meets the lock on a complete database and the count
  // at the end has a table to read.
  ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
  auto holder = db();
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without having to change a row.
  exec_ok(holder, "BEGIN IMMEDIATE");
  EXPECT_EQ(sync_code(), "vault_busy");
  exec_ok(holder, "ROLLBACK");
  EXPECT_EQ(query_int(holder, "SELECT COUNT(*) FROM sources"), 0);
}

// The read-ahead is only used when the database is exactly what the run would read itself. The
// counter is read through SQLite's own file, from inside a transaction or one of its own.
TEST_F(SourceSync, ChangeCounterNamesEveryCommittedState) {
  // Opens a new connection per call, so the value comes from the file and not from state an
  // earlier connection kept. The file is checked first, because a vault that was never synced has
  // none.
  const auto counter = [&] {
    if (!fs::exists(db_file())) return std::optional<std::uint32_t>{};
    auto connection = db();
    return connection.file_change_counter();
  };
  EXPECT_EQ(counter(), std::nullopt);  // no database yet
  vault.add_sources(3);
  settle();
  sync_ok();
  const auto synced = counter();
  ASSERT_TRUE(synced.has_value());
  sync_ok();
  // Equal counters show that an idle sync commits no write, not even one that leaves the rows as
  // they were.
  EXPECT_EQ(counter(), synced);  // nothing was written
  {
    auto connection = db();
    // Stands for another program changing a row behind the sync's back; any such commit must give
    // a different counter.
    exec_ok(connection, "UPDATE sources SET display_name='edited' WHERE rowid=1");
  }
  const auto edited = counter();
  EXPECT_NE(edited, synced);
  vault.add_sources(3);  // the side files written again are read again
  sync_ok();  // puts the side file's name back
  EXPECT_NE(counter(), edited);
  auto connection = db();
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM sources WHERE display_name='edited'"), 0);
  // counter() reads through a second connection while this one holds the write lock. In
  // rollback-journal mode that lock still admits readers, so both can be compared.
  exec_ok(connection, "BEGIN IMMEDIATE");
  EXPECT_EQ(connection.file_change_counter(), counter());  // the caller's own lock serves
  exec_ok(connection, "ROLLBACK");
  // In WAL mode SQLite need not raise the header's counter at each commit, so it no longer
  // identifies a state and no value is given. The ROLLBACK above is needed first, as the journal
  // mode cannot switch to WAL inside a transaction.
  exec_ok(connection, "PRAGMA journal_mode=WAL");
  EXPECT_EQ(connection.file_change_counter(), std::nullopt);
}

TEST_F(SourceSync, ReadAheadHoldsTheCommittedRowsAndLineage) {
  const fs::path database = db_file();
  // The first column is the record id; the columns after it line up, in order, with the values
  // later passed to row_unchanged.
  const std::vector<std::string_view> scans = {
      "SELECT source_id,display_name,media_type,byte_size FROM sources"};
  EXPECT_EQ(SyncContext::read_ahead(database, scans), nullptr);
  EXPECT_FALSE(fs::exists(vault.path() / "data"));  // read-ahead never creates anything

  SourceDocument source = VaultBuilder::sample_source(2);
  vault.add_source(source);
  sync_ok();
  auto ahead = SyncContext::read_ahead(database, scans);
  ASSERT_NE(ahead, nullptr);
  // The counter ties the rows read ahead to one committed state of the database, so a later run
  // can tell whether they are still current.
  EXPECT_EQ(ahead->change_counter, db().file_change_counter());

  auto connection = db();
  SyncContext context{connection, vault.path()};
  // The context takes over ownership, and ahead is empty from here on.
  context.adopt(std::move(ahead));
  const SqlValue same[] = {std::string_view{"Resume 2"}, std::string_view{"text/markdown"},
                           std::int64_t{4098}};
  const SqlValue other_size[] = {std::string_view{"Resume 2"}, std::string_view{"text/markdown"},
                                 std::int64_t{4099}};
  const SqlValue null_type[] = {std::string_view{"Resume 2"}, SqlValue{}, std::int64_t{4098}};
  // The stored type counts as well as the value: the text "4098" does not match the integer 4098.
  const SqlValue size_as_text[] = {std::string_view{"Resume 2"}, std::string_view{"text/markdown"},
                                   std::string_view{"4098"}};
  for (const auto& [values, expected] :
       {std::pair{std::span<const SqlValue>{same}, true}, {other_size, false}, {null_type, false},
        {size_as_text, false}}) {
    auto unchanged = context.row_unchanged(scans[0], source.source_id, values);
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(*unchanged, expected);
  }
  // An id without a row is reported as not unchanged and not as an error, so a caller can go on to
  // write it.
  auto missing = context.row_unchanged(scans[0], "source_other", same);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(*missing);
  auto recorded = context.lineage_recorded("source", source.source_id, "source");
  ASSERT_TRUE(recorded.has_value());
  EXPECT_TRUE(*recorded);

  // A database not yet at the current version is not read ahead.
  exec_ok(connection, "DELETE FROM schema_migrations WHERE version=" +
                          std::to_string(canonical_schema_version));
  // Without its newest migration entry the database looks older than the current schema, and its
  // tables may not fit the scans, so nothing is read.
  EXPECT_EQ(SyncContext::read_ahead(database, scans), nullptr);
}

// The operations that the upserts of every kind share, run inside one sync transaction.
class SharedSyncOperations : public SourceSync {
 protected:
  // The base SetUp must run for the environment, and the store is opened once so that the schema
  // exists before the second open. A failed ASSERT here keeps GoogleTest from running the test
  // body.
  void SetUp() override {
    SourceSync::SetUp();
    ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
    auto opened = open_vault_database(vault.path());
    ASSERT_TRUE(opened.has_value());
    connection = std::move(*opened);
  }
  // The tests write through this connection and query on it too, so they see rows whether or not
  // those have been committed.
  sqlite::Connection connection;
};

TEST_F(SharedSyncOperations, LinksAreInsertedOncePerDirection) {
  {
    // The block ends this context's life. The later call uses a new one, so it can recognise the
    // link only from the database and not from memory.
    SyncContext context{connection, vault.path()};
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(insert_record_relationship(context, "role", "role_1", "role_source", "source",
                                             "source_1"));
    }
    // The same pair with its ends swapped is a link of its own and gets a second row.
    ASSERT_TRUE(
        insert_record_relationship(context, "source", "source_1", "role_source", "role", "role_1"));
  }
  EXPECT_EQ(query_rows(connection,
                       "SELECT from_type,from_id,relationship_type,to_type,to_id,provenance_json "
                       "FROM record_relationships ORDER BY from_type"),
            (std::vector<std::string>{
                "role|role_1|role_source|source|source_1|{\"creationActor\":\"migration\"}",
                "source|source_1|role_source|role|role_1|{\"creationActor\":\"migration\"}"}));
  // Id and creation time are kept for comparison, because deleting and reinserting the link would
  // leave the row count the same but change these.
  const auto first = query_rows(connection,
                                "SELECT relationship_id,created_at FROM record_relationships "
                                "WHERE from_type='role'");
  SyncContext context{connection, vault.path()};
  ASSERT_TRUE(
      insert_record_relationship(context, "role", "role_1", "role_source", "source", "source_1"));
  EXPECT_EQ(query_rows(connection,
                       "SELECT relationship_id,created_at FROM record_relationships "
                       "WHERE from_type='role'"),
            first);
}

TEST_F(SharedSyncOperations, AssignedCanonicalIdIsKeptForLife) {
  SyncContext context{connection, vault.path()};
  auto first = find_or_assign_canonical_id(context, "story_candidate", "candidate_1", "story_seed",
                                           "seed");
  auto again = find_or_assign_canonical_id(context, "story_candidate", "candidate_1", "story_seed",
                                           "seed");
  auto other = find_or_assign_canonical_id(context, "story_candidate", "candidate_2", "story_seed",
                                           "seed");
  ASSERT_TRUE(first && again && other);
  EXPECT_EQ(*first, *again);
  EXPECT_NE(*first, *other);
  // A search from position 0 backwards can match only at the start, so this tests the prefix. The
  // full length is then 5 + 36 = 41 characters.
  EXPECT_EQ(first->rfind("seed_", 0), 0u) << *first;
  EXPECT_EQ(first->size(), std::string{"seed_"}.size() + 36);
  // DISTINCT folds both rows into one, so a single result proves that neither claims to have kept
  // its old id.
  EXPECT_EQ(query_rows(connection,
                       "SELECT DISTINCT details_json FROM migration_lineage"),
            std::vector<std::string>{"{\"idPreserved\":false}"});
  // One lineage row and one audit event per side record and canonical kind.
  ASSERT_TRUE(record_migration(context, "story_candidate", "candidate_1", "story"));
  ASSERT_TRUE(record_migration(context, "story_candidate", "candidate_1", "story"));
  // Two seeds, for candidate_1 and candidate_2, plus candidate_1 as a story make three. The same
  // side record may have one row per canonical kind, and the repeated call adds nothing.
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM migration_lineage"), 3);
  EXPECT_EQ(query_int(connection, "SELECT COUNT(*) FROM audit_events"), 3);
  // Three matches mean that each lineage row has its own audit event with the same kind, id and
  // time.
  EXPECT_EQ(query_int(connection,
                      "SELECT COUNT(*) FROM audit_events a JOIN migration_lineage m ON "
                      "a.record_type=m.canonical_type AND a.record_id=m.canonical_id AND "
                      "a.occurred_at=m.migrated_at"),
            3);
}

}  // namespace
}  // namespace tw::services
