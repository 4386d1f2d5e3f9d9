/*
 * Runs the capture services against real vaults: saving text, reading it back, classifying it into
 * other records, listing it and changing its source type. Tests that need storage build their own
 * vault, usually put text in through the service, and then compare the returned views with rows
 * read by plain SQL. Direct SQL also sets up states the service calls do not give on demand, such
 * as tied times, foreign links, an unknown type or a refused audit insert. Such changes come after
 * the calls that need a normal vault, so the order of steps inside a test matters.
 */
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "commands/import_commands.hpp"
#include "import_test_support.hpp"
#include "io_utils/json_file.hpp"
#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/import/capture_catalog_service.hpp"
#include "services/import/capture_metadata_service.hpp"
#include "services/import/capture_service.hpp"
#include "services/privacy/entity_registry.hpp"

namespace tw::services {
namespace {

namespace fs = std::filesystem;
using records::CaptureRole;
using records::SourceType;
using tw::testing::ImportVault;

// One query's rows, every column as text (NULL as "<null>").
std::vector<std::vector<std::string>> rows(const fs::path& vault, const std::string& sql) {
  // A new connection per call sees what the services have committed, not what they merely
  // returned. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  auto db = sqlite::Connection::open(canonical_database_path(vault).string());
  EXPECT_TRUE(db);
  auto statement = db->prepare(sql);
  EXPECT_TRUE(statement) << sql;
  std::vector<std::vector<std::string>> out;
  while (true) {
    auto row = statement->step();
    EXPECT_TRUE(row);
    // A failed step and the end of the rows both leave the loop; the EXPECT above records the
    // failure, and the rows read so far are returned.
    if (!row || !*row) break;
    std::vector<std::string> cells;
    for (int i = 0; i < statement->column_count(); ++i) {
      // The marker keeps NULL apart from an empty string, which matters where a test expects "" in
      // a column.
      cells.push_back(statement->column_type(i) == SQLITE_NULL ? "<null>" : std::string(statement->column_text(i)));
    }
    out.push_back(std::move(cells));
  }
  return out;
}

// Returns void so that ASSERT can be used. A failed ASSERT leaves only this function; the calling
// test carries on.
void exec(const fs::path& vault, const std::string& sql) {
  auto db = sqlite::Connection::open(canonical_database_path(vault).string());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec(sql)) << sql;
}

// A refused save is recorded with its diagnostic and yields an empty view, so the caller never has
// to unwrap an error.
records::CaptureSourceView save(const ImportVault& v, std::string_view text, SourceType type = SourceType::other) {
  auto view = capture_service::create_capture_source(v.vault, text, type);
  EXPECT_TRUE(view) << view.error().diagnostic();
  return view ? *view : records::CaptureSourceView{};
}

TEST(CaptureDisplayName, FirstNonBlankLineFoldedAndCutByCharacters) {
  struct Case {
    std::string text;
    std::string name;
  };
  // These two sit on either side of the limit: 90 characters stay whole, while 91 are cut to 87
  // plus three dots, which makes 90 again.
  const std::string ninety(90, 'a');
  const std::string ninety_one(91, 'b');
  std::string umlauts;
  // Each character takes two bytes, so 91 of them are 182 bytes. Cutting by bytes would shorten
  // the name too early and could split a character; the expected cut keeps 87 characters, or 174
  // bytes.
  for (int i = 0; i < 91; ++i) umlauts += "\xC3\xBC";
  std::string umlauts_cut;
  for (int i = 0; i < 87; ++i) umlauts_cut += "\xC3\xBC";
  // Blank lines before the title are skipped, and runs of blanks, including the no-break space,
  // fold to one. Folding precedes cutting: in the last case two spaces become one, the first 87
  // characters are 86 letters and that space, and the space stays in front of the dots.
  const std::vector<Case> cases = {
      {"\n \r\n  three \t  spaced\u00A0words  \r\nrest", "three spaced words"},
      // Every line end ends the first line: an old Mac's, NEL and the Unicode separators.
      {"\r \rTitle\rrest", "Title"},
      {"Title\xC2\x85rest", "Title"},
      {"\u2028Title\u2029rest", "Title"},
      {ninety, ninety},
      {ninety_one, std::string(87, 'b') + "..."},
      {umlauts, umlauts_cut + "..."},
      {std::string(86, 'c') + "  d" + std::string(20, 'e'), std::string(86, 'c') + " ..."},
  };
  for (const auto& c : cases) EXPECT_EQ(capture_service::capture_display_name(c.text), c.name) << c.text;
}

TEST(CaptureSave, WritesTheRowAndItsAuditEventTogether) {
  ImportVault v;
  // Leading blank lines and runs of blanks should change only the display name; the text itself
  // must come back exactly as given.
  const std::string text = "\n\n  Shipped   the\tbilling rewrite  \nDetails follow.";
  auto view = save(v, text, SourceType::writing_sample);
  EXPECT_EQ(view.display_name, "Shipped the billing rewrite");
  EXPECT_EQ(view.text, text);
  EXPECT_EQ(view.source_type, SourceType::writing_sample);
  EXPECT_EQ(view.created_at, view.updated_at);
  EXPECT_TRUE(view.classifications.empty());
  auto read = capture_service::get_capture_source(v.vault, view.source_id);
  ASSERT_TRUE(read);
  // Comparing the whole view shows that the save returns the same data as a later read from the
  // database.
  EXPECT_EQ(*read, view);

  const auto row = rows(v.vault,
                        "SELECT stored_path,original_file_name,media_type,byte_size,content_hash,lifecycle_status,"
                        "extraction_json,privacy_json,provenance_json,tags_json,revision,source_origin,captured_text "
                        "FROM sources WHERE source_id='" + view.source_id + "'");
  ASSERT_EQ(row.size(), 1u);
  // Entries follow the column order of the SELECT above, so a change there must be made here too.
  // The JSON columns are compared as text, which makes their alphabetical key order part of the
  // check. The text is ASCII, so byte size and character count are the same number. Both path
  // columns are empty strings, not NULL.
  const std::vector<std::string> expected = {
      "", "", "text/plain", std::to_string(text.size()), std::string(64, '?'), "active",
      "{\"characterCount\":" + std::to_string(text.size()) +
          ",\"error\":null,\"extractorVersion\":\"capture-text-v1\",\"status\":\"complete\",\"textPath\":null,\"warnings\":[]}",
      "(the scan state, below)",
      "{\"creationActor\":\"user\",\"importMethod\":\"capture_text\"}", "[]", "1", "captured_text", text};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Column 4 is the content hash and column 7 the privacy JSON with its scan time; neither is a
    // fixed text, so both are checked separately below.
    if (i == 4 || i == 7) continue;
    EXPECT_EQ(row[0][i], expected[i]) << "column " << i;
  }
  // Scanned when written, as an imported source is.
  const auto privacy = nlohmann::json::parse(row[0][7]);
  EXPECT_EQ(privacy["status"], "complete");
  EXPECT_EQ(privacy["reviewItemIds"], nlohmann::json::array());
  // Only the prefix is pinned; whatever follows the plus sign may vary.
  EXPECT_TRUE(privacy["scanVersion"].get<std::string>().starts_with("deterministic-entity-scan-v2+"));
  EXPECT_TRUE(privacy["scannedAt"].is_string());
  // SHA-256 of the text as received, the same digest a file of those bytes gets.
  const auto file = v.file("capture.txt", text);
  EXPECT_EQ(row[0][4], *io::sha256_file_hex(file));

  const auto audit = rows(v.vault, "SELECT event_type,record_type,record_id,actor,details_json,occurred_at FROM audit_events "
                                   "WHERE event_type='capture_saved'");
  ASSERT_EQ(audit.size(), 1u);
  // The event carries the same time as the capture's created_at, so one timestamp serves both
  // rows.
  EXPECT_EQ(audit[0], (std::vector<std::string>{"capture_saved", "source", view.source_id, "user",
                                                "{\"sourceType\":\"writing_sample\"}", view.created_at}));
}

TEST(CaptureSave, AnAddressInTheTextIsRegisteredWithTheCaptureAsItsPlace) {
  ImportVault v;
  const std::string text = "Renegotiating scope with jordan@example.com before Friday.";
  auto view = save(v, text, SourceType::other);
  auto registry = privacy::load_entity_registry(v.vault);
  ASSERT_TRUE(registry) << registry.error().diagnostic();
  const records::PrivateEntity* found = nullptr;
  // The pointer refers into the registry's own list, so the registry must stay alive and unchanged
  // while it is used.
  for (const auto& entity : registry->entities)
    if (entity.canonical_name == "jordan@example.com") found = &entity;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->entity_type, records::EntityType::email);
  // The address is confirmed straight from the save, with no review step in between.
  EXPECT_EQ(found->status, records::EntityStatus::confirmed);
  ASSERT_EQ(found->occurrences.size(), 1u);
  EXPECT_EQ(found->occurrences[0].record_type, "source");
  EXPECT_EQ(found->occurrences[0].record_id, view.source_id);
  // Offsets count from 0 and the end is exclusive: 25 characters come before the address, which is
  // 18 long, so it ends at 25 + 18 = 43.
  EXPECT_EQ(found->occurrences[0].locator, "chars:25-43");
  const auto row = rows(v.vault, "SELECT json_extract(privacy_json,'$.status') FROM sources WHERE source_id='" +
                                     view.source_id + "'");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], "complete");
}

TEST(CaptureSave, RefusalsWriteNothing) {
  ImportVault v;
  // U+3000 is the ideographic space, so blankness is judged by Unicode whitespace and not by ASCII
  // blanks alone.
  auto blank = capture_service::create_capture_source(v.vault, " \t\r\n\u3000", SourceType::other);
  ASSERT_FALSE(blank);
  EXPECT_EQ(to_error_payload(blank.error()).message, "The vault record is invalid: Capture text cannot be empty.");
  // Both tables are checked, because a refusal must leave neither a source row nor an audit event
  // behind.
  EXPECT_TRUE(rows(v.vault, "SELECT * FROM sources").empty());
  EXPECT_TRUE(rows(v.vault, "SELECT * FROM audit_events WHERE event_type='capture_saved'").empty());
  // The vault test comes first.
  auto not_vault = capture_service::create_capture_source(v.outside, " ", SourceType::other);
  // The text is blank here too, so either check could have refused; the error kind tells which one
  // ran first.
  ASSERT_FALSE(not_vault);
  EXPECT_EQ(not_vault.error().kind(), ErrorKind::NotAVault);

  // Without a source type the command saves "other".
  auto defaulted = commands::create_capture_source(v.vault.string(), "plain", std::nullopt);
  ASSERT_TRUE(defaulted);
  EXPECT_EQ(defaulted->source_type, SourceType::other);
}

TEST(CaptureRead, OnlyCapturesAreFound) {
  ImportVault v;
  // Leaves out source_origin and captured_text, so the row stands for an imported file and not for
  // a capture.
  exec(v.vault,
       "INSERT INTO sources(source_id,source_type,display_name,stored_path,original_file_name,media_type,byte_size,"
       "content_hash,lifecycle_status,imported_at,updated_at,extraction_json,privacy_json,provenance_json,tags_json,"
       "revision) VALUES ('source_file','resume','File','sources/resumes/a.md','a.md','text/markdown',1,'h','active',"
       "'2030-01-01T00:00:00+00:00','2030-01-01T00:00:00+00:00','{}','{}','{}','[]',1)");
  // An existing row that is no capture gets the same answer as an id that does not exist.
  for (const char* id : {"source_file", "source_missing"}) {
    auto result = capture_service::get_capture_source(v.vault, id);
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error().kind(), ErrorKind::SourceNotFound) << id;
  }
  auto listed = capture_catalog_service::list_captures(v.vault, 50);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
}

TEST(CaptureClassify, OncePerRoleWithRecordLinkAndAuditInOneTransaction) {
  ImportVault v;
  // The job_description type is chosen on purpose: the target context expected below takes its
  // context_type from it. The line break tells the title, which is the first line, from the full
  // text.
  auto capture = save(v, "Led the migration\nto the new ledger", SourceType::job_description);
  struct Case {
    CaptureRole role;
    std::string prefix;
    std::string query;  // the new record's content columns
    std::vector<std::string> row;
  };
  const std::string title = "Led the migration";
  const std::string text = "Led the migration\nto the new ledger";
  // Story seed and topic candidate store both title and full text, the proof point only the full
  // text. Inspiration and target context store the title, empty notes and the source id. Each role
  // also has its own id prefix and starting status.
  const std::vector<Case> cases = {
      {CaptureRole::story_seed, "seed_", "SELECT title,summary,status,revision FROM story_seeds WHERE seed_id=?",
       {title, text, "captured", "1"}},
      {CaptureRole::proof_point, "proof_", "SELECT statement,status FROM proof_points WHERE proof_id=?", {text, "candidate"}},
      {CaptureRole::topic_candidate, "topic_",
       "SELECT title,summary,status,timing_class FROM topic_candidates WHERE topic_id=?", {title, text, "captured", "evergreen"}},
      {CaptureRole::inspiration, "inspiration_",
       "SELECT source_id,title,notes,status FROM inspirations WHERE inspiration_id=?", {capture.source_id, title, "", "saved"}},
      {CaptureRole::target_context, "target_",
       "SELECT source_id,context_type,title,notes,status FROM target_contexts WHERE target_id=?",
       {capture.source_id, "job_description", title, "", "active"}},
  };
  // All five roles are applied to the same capture, so one classification does not block another.
  for (const auto& c : cases) {
    auto first = capture_service::classify_capture_source(v.vault, capture.source_id, c.role);
    ASSERT_TRUE(first) << first.error().diagnostic();
    EXPECT_TRUE(first->created);
    EXPECT_TRUE(first->target_id.starts_with(c.prefix)) << first->target_id;
    EXPECT_EQ(first->role, json::enum_text(c.role));
    std::string sql = c.query;
    // The new id is known only after the call, so it is pasted into the query as quoted text. Each
    // query must hold exactly one question mark, since only the first is replaced.
    sql.replace(sql.find('?'), 1, "'" + first->target_id + "'");
    EXPECT_EQ(rows(v.vault, sql), std::vector<std::vector<std::string>>{c.row}) << first->role;
    // The second call finds the existing link and returns its target instead of creating another
    // record.
    auto again = capture_service::classify_capture_source(v.vault, capture.source_id, c.role);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->created);
    EXPECT_EQ(again->target_id, first->target_id);
  }
  // Ten calls were made, two per role, yet there are five links and five events: the repeats wrote
  // neither.
  EXPECT_EQ(rows(v.vault, "SELECT count(*) FROM record_relationships")[0][0], "5");
  EXPECT_EQ(rows(v.vault, "SELECT count(*) FROM audit_events WHERE event_type='capture_classified'")[0][0], "5");
  const auto link = rows(v.vault, "SELECT from_type,relationship_type,to_type,provenance_json FROM record_relationships "
                                  "WHERE relationship_type='capture_proof_point'");
  EXPECT_EQ(link, (std::vector<std::vector<std::string>>{
                      {"source", "capture_proof_point", "proof_point", "{\"creationActor\":\"user\"}"}}));
  const auto seed = rows(v.vault, "SELECT provenance_json,created_at=updated_at FROM story_seeds");
  EXPECT_EQ(seed[0][0], "{\"captureRole\":\"story_seed\",\"creationActor\":\"user\",\"sourceId\":\"" + capture.source_id + "\"}");
  // Filtering on record_type shows that the event is filed under the new record's type, while the
  // capture's id appears in the details.
  const auto audit = rows(v.vault, "SELECT record_type,details_json FROM audit_events WHERE event_type='capture_classified' "
                                   "AND record_type='inspiration'");
  EXPECT_EQ(audit[0][1], "{\"role\":\"inspiration\",\"sourceId\":\"" + capture.source_id + "\"}");

  // The view lists the classifications oldest first; the capture row itself is unchanged.
  auto view = capture_service::get_capture_source(v.vault, capture.source_id);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->classifications.size(), 5u);
  // The order matches the order of the calls above, from story seed first to target context last.
  EXPECT_EQ(view->classifications[0].role, CaptureRole::story_seed);
  EXPECT_EQ(view->classifications[4].role, CaptureRole::target_context);
  // Classifying adds records and a link but does not count as an update of the capture.
  EXPECT_EQ(view->updated_at, capture.updated_at);

  auto missing = capture_service::classify_capture_source(v.vault, "source_nope", CaptureRole::story_seed);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::SourceNotFound);
}

TEST(CaptureClassify, AFailingInsertLeavesNoRecordNoLinkNoAudit) {
  ImportVault v;
  // Must come before the trigger, because a save writes an audit event too and would be refused.
  auto capture = save(v, "Something");
  // Audit inserts fail from now on.
  exec(v.vault, "CREATE TRIGGER no_audit BEFORE INSERT ON audit_events BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  // RAISE(ABORT) undoes only the statement that hit the trigger. A record or link already inserted
  // goes away only if the service rolls back its whole transaction, which is what the zero counts
  // below prove.
  auto result = capture_service::classify_capture_source(v.vault, capture.source_id, CaptureRole::proof_point);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Sqlite);
  EXPECT_EQ(rows(v.vault, "SELECT count(*) FROM proof_points")[0][0], "0");
  EXPECT_EQ(rows(v.vault, "SELECT count(*) FROM record_relationships")[0][0], "0");
  // The save's row and audit event are one unit too.
  auto saved = capture_service::create_capture_source(v.vault, "another", SourceType::other);
  ASSERT_FALSE(saved);
  // The one row left is the capture saved before the trigger was added.
  EXPECT_EQ(rows(v.vault, "SELECT count(*) FROM sources")[0][0], "1");
}

TEST(CaptureClassify, StoredTypeOutsideTheEnumeration) {
  ImportVault v;
  auto capture = save(v, "Memo text");
  // This link has to exist before the type is changed, since a new classification fails
  // afterwards.
  ASSERT_TRUE(capture_service::classify_capture_source(v.vault, capture.source_id, CaptureRole::story_seed));
  exec(v.vault, "UPDATE sources SET source_type='memo'");
  // An existing link answers without parsing; a new role fails.
  auto linked = capture_service::classify_capture_source(v.vault, capture.source_id, CaptureRole::story_seed);
  ASSERT_TRUE(linked);
  EXPECT_FALSE(linked->created);
  auto fresh = capture_service::classify_capture_source(v.vault, capture.source_id, CaptureRole::proof_point);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().text(), "Unknown canonical source type memo.");
  auto listed = capture_catalog_service::list_captures(v.vault, 10);
  // One row with an unknown type fails the whole list; it is neither skipped nor shown with a
  // fallback type.
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind(), ErrorKind::InvalidVault);
  EXPECT_EQ(listed.error().text(), "Unknown canonical source type memo.");
}

TEST(CaptureLists, OrderLimitsAndLinkFilters) {
  ImportVault v;
  std::vector<std::string> ids;
  // The ids are generated, so their sort order is unknown here; the vector remembers only the
  // order of saving.
  for (int i = 0; i < 4; ++i) ids.push_back(save(v, "capture " + std::to_string(i)).source_id);
  // Fixed times: two captures share one, so the catalogue falls back to the id.
  exec(v.vault, "UPDATE sources SET imported_at='2026-01-0" + std::string("1") + "T00:00:00+00:00' WHERE source_id='" + ids[0] + "'");
  // Newest first, this gives the tied pair 1 and 2, then 3, then 0, which is not the order of
  // saving.
  exec(v.vault, "UPDATE sources SET imported_at='2026-01-03T00:00:00+00:00' WHERE source_id IN ('" + ids[1] + "','" + ids[2] + "')");
  // The NULL text does not stop the row from being a capture; it is listed below with empty text.
  exec(v.vault, "UPDATE sources SET imported_at='2026-01-02T00:00:00+00:00', captured_text=NULL WHERE source_id='" + ids[3] + "'");
  // A link of another capture type hides a capture from the unclassified list but adds no entry.
  exec(v.vault, "INSERT INTO record_relationships VALUES ('relationship_x','source','" + ids[0] +
                    "','capture_other','other','x','{}','2026-01-01T00:00:00+00:00')");
  // An underscore in the pattern is literal: "captureXother" is no capture link.
  exec(v.vault, "INSERT INTO record_relationships VALUES ('relationship_y','source','" + ids[3] +
                    "','captureXother','other','y','{}','2026-01-01T00:00:00+00:00')");

  auto all = commands::list_captures(v.vault.string(), std::nullopt);
  ASSERT_TRUE(all) << all.error().diagnostic();
  std::vector<std::string> order;
  for (const auto& c : *all) order.push_back(c.source_id);
  // Times sort descending but equal times sort by ascending id, so the smaller of the two ids is
  // worked out here. The pair holds references into ids, which must not change while it is in use.
  const auto tied = std::minmax(ids[1], ids[2]);
  EXPECT_EQ(order, (std::vector<std::string>{tied.first, tied.second, ids[3], ids[0]}));
  EXPECT_EQ(all->at(2).text, "");
  // Position 3 is capture 0, whose only link has a type that matches no role, so it yields no
  // classification.
  EXPECT_TRUE(all->at(3).classifications.empty());

  auto unclassified = commands::list_unclassified_captures(v.vault.string(), std::nullopt);
  ASSERT_TRUE(unclassified);
  std::vector<std::string> open;
  for (const auto& c : *unclassified) open.push_back(c.source_id);
  // Captures 1, 2 and 3 remain. Only the last place is pinned; the order of the tied pair is left
  // open for this list.
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open.back(), ids[3]);
  EXPECT_EQ(std::count(open.begin(), open.end(), ids[0]), 0);

  struct Bound {
    std::uint32_t limit;
    std::size_t catalogue;
    std::size_t unclassified;
  };
  // A limit of 0 is raised to 1. At 1000 the data runs out first: four captures in the catalogue,
  // but three unclassified ones because capture 0 has a link.
  for (const auto& b : std::vector<Bound>{{0, 1, 1}, {1, 1, 1}, {2, 2, 2}, {1000, 4, 3}}) {
    EXPECT_EQ(capture_catalog_service::list_captures(v.vault, b.limit)->size(), b.catalogue) << b.limit;
    EXPECT_EQ(capture_service::list_unclassified_captures(v.vault, b.limit)->size(), b.unclassified) << b.limit;
  }
}

TEST(CaptureLists, CapsAtTheirMaximum) {
  ImportVault v;
  auto db = sqlite::Connection::open(canonical_database_path(v.vault).string());
  ASSERT_TRUE(db);
  // The recursion starts at 1 and adds rows while i is below 520, so it makes 520 rows, more than
  // either maximum. The padded number keeps ids unique, while the seconds wrap at 60 and many rows
  // share a time.
  ASSERT_TRUE(db->exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<520) "
      "INSERT INTO sources(source_id,source_type,display_name,stored_path,original_file_name,media_type,byte_size,"
      "content_hash,lifecycle_status,imported_at,updated_at,extraction_json,privacy_json,provenance_json,tags_json,"
      "revision,source_origin,captured_text) SELECT printf('source_%04d',i),'other','c','','','text/plain',1,'h','active',"
      "printf('2026-01-01T00:00:%02d+00:00',i%60),'t','{}','{}','{}','[]',1,'captured_text','c' FROM n"));
  db->close();
  // 520 rows exist and 1000 are asked for, so the 500 returned can only come from the cap. The
  // unclassified list has its own, lower cap of 100.
  EXPECT_EQ(capture_catalog_service::list_captures(v.vault, 1000)->size(), 500u);
  EXPECT_EQ(capture_service::list_unclassified_captures(v.vault, 500)->size(), 100u);
  // With no limit given the commands fall back to their defaults, 50 for the catalogue and 8 for
  // the unclassified list, both well below the caps.
  EXPECT_EQ(commands::list_captures(v.vault.string(), std::nullopt)->size(), 50u);
  EXPECT_EQ(commands::list_unclassified_captures(v.vault.string(), std::nullopt)->size(), 8u);
}

TEST(CaptureRetag, ChangesCapturesOnlyWithOneAuditEvent) {
  ImportVault v;
  auto capture = save(v, "Retag me");
  ASSERT_TRUE(capture_service::classify_capture_source(v.vault, capture.source_id, CaptureRole::story_seed));
  // Blanks around the id are trimmed before the lookup, so the padded id still finds the capture.
  auto changed = capture_metadata_service::update_capture_source_type(v.vault, "  " + capture.source_id + "\t",
                                                                      SourceType::writing_sample);
  ASSERT_TRUE(changed) << changed.error().diagnostic();
  EXPECT_EQ(changed->source_type, SourceType::writing_sample);
  EXPECT_EQ(changed->created_at, capture.created_at);
  // The earlier story seed link survives the change of type.
  EXPECT_EQ(changed->classifications.size(), 1u);
  const auto audit = rows(v.vault, "SELECT details_json,occurred_at FROM audit_events WHERE event_type='capture_source_type_changed'");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0][0], "{\"after\":\"writing_sample\",\"before\":\"other\"}");
  // The event and the row's updated_at share one timestamp, as they do for a save.
  EXPECT_EQ(audit[0][1], changed->updated_at);
  // A save starts at revision 1, and one real change raises it to 2.
  EXPECT_EQ(rows(v.vault, "SELECT revision FROM sources")[0][0], "2");

  // To the type it already has: nothing written.
  auto same = capture_metadata_service::update_capture_source_type(v.vault, capture.source_id, SourceType::writing_sample);
  ASSERT_TRUE(same);
  // The views compare equal as a whole, so even updated_at stays as it was when the type does not
  // change.
  EXPECT_EQ(*same, *changed);
  EXPECT_EQ(rows(v.vault, "SELECT revision FROM sources")[0][0], "2");
  EXPECT_EQ(rows(v.vault, "SELECT count(*) FROM audit_events WHERE event_type='capture_source_type_changed'")[0][0], "1");

  // A re-tag to job_description counts for a later target context.
  ASSERT_TRUE(capture_metadata_service::update_capture_source_type(v.vault, capture.source_id, SourceType::job_description));
  auto target = capture_service::classify_capture_source(v.vault, capture.source_id, CaptureRole::target_context);
  ASSERT_TRUE(target);
  // The context type is taken from the source's type when the classification is made, so this
  // re-tag from writing_sample is what the new target context sees.
  EXPECT_EQ(rows(v.vault, "SELECT context_type FROM target_contexts")[0][0], "job_description");
}

TEST(CaptureRetag, Refusals) {
  ImportVault v;
  // An imported file again, with no source_origin given. It is the only source in the vault, so
  // the last check can read the table without a filter.
  exec(v.vault,
       "INSERT INTO sources(source_id,source_type,display_name,stored_path,original_file_name,media_type,byte_size,"
       "content_hash,lifecycle_status,imported_at,updated_at,extraction_json,privacy_json,provenance_json,tags_json,"
       "revision) VALUES ('source_file','resume','File','sources/resumes/a.md','a.md','text/markdown',1,'h','active',"
       "'t','t','{}','{}','{}','[]',1)");
  struct Case {
    fs::path vault;
    std::string id;
    ErrorKind kind;
    std::string text;
  };
  // The first case is wrong twice, with no vault and a blank id, and must report the vault. The
  // second shows that a blank id is refused before any lookup. An empty expected text means that
  // the error carries none of its own.
  const std::vector<Case> cases = {
      {v.outside, "   ", ErrorKind::NotAVault, ""},
      {v.vault, " \t ", ErrorKind::InvalidVault, "Capture source ID is required."},
      {v.vault, "source_none", ErrorKind::SourceNotFound, ""},
      {v.vault, "source_file", ErrorKind::InvalidVault,
       "Only captured text can be re-tagged in place. Imported files keep their original source type because it is part "
       "of import provenance."},
  };
  for (const auto& c : cases) {
    auto result = capture_metadata_service::update_capture_source_type(c.vault, c.id, SourceType::other);
    ASSERT_FALSE(result) << c.id;
    EXPECT_EQ(result.error().kind(), c.kind) << c.id;
    EXPECT_EQ(result.error().text(), c.text) << c.id;
  }
  // Still type resume at revision 1, so none of the refused calls touched the row.
  EXPECT_EQ(rows(v.vault, "SELECT source_type,revision FROM sources"), (std::vector<std::vector<std::string>>{{"resume", "1"}}));
}

}  // namespace
}  // namespace tw::services
