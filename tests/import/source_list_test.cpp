/*
 * Runs the stored-source list and the import task against real vault folders on disk. The list
 * tests compare what the command returns with a reference built by loading the metadata documents
 * anew, and do so again after edits, additions, removals and damage. The import tests run whole
 * imports, then open the vault's SQLite database to see what the sync wrote. The 250 ms pauses are
 * part of the set-up: they let file times settle, so that the cache or a snapshot of stats may be
 * relied on.
 */
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "commands/import_commands.hpp"
#include "import_test_support.hpp"
#include "io_utils/json_file.hpp"
#include "records/source/source_document.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/import/import_task.hpp"
#include "services/import/source_import.hpp"
#include "services/import/source_metadata_index.hpp"
#include "services/import/stored_sources.hpp"
#include "support/vault_builder.hpp"

namespace tw::services::import {
namespace {

namespace fs = std::filesystem;
using records::SourceDocument;
using tw::testing::ImportVault;
using tw::testing::VaultBuilder;

// What reading every file gives: the loader's documents, newest first, stable.
std::vector<records::SourceListItemView> expected_list(const fs::path& vault) {
  auto documents = load_source_metadata_records(vault);
  EXPECT_TRUE(documents);
  std::vector<records::SourceListItemView> items;
  for (const auto& d : *documents) items.push_back(summarize_source_document(d).view);
  // imported_at is compared as text, which follows time order for the fixed UTC form this test
  // assigns. Documents with equal times keep the loader's order.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.imported_at > b.imported_at; });
  return items;
}

// The file name comes from source_id, so writing the same id twice replaces the document. A failed
// ASSERT leaves this helper but not the calling test, which goes on to its own comparisons.
void write_document(const VaultBuilder& vault, const SourceDocument& doc) {
  ASSERT_TRUE(io::write_json_atomic(vault.path() / "sources/metadata" / (doc.source_id + ".json"), doc));
}

TEST(StoredSources, CopyTargetsSkipTakenNamesFoldersIncluded) {
  tw::testing::TempDir dir;
  const fs::path folder = dir.path();
  EXPECT_EQ(prepare_source_copy_target(folder, "Resume.pdf"), folder / "Resume.pdf");
  tw::testing::write_file(folder / "Resume.pdf", "x");
  EXPECT_EQ(prepare_source_copy_target(folder, "Resume.pdf"), folder / "Resume-2.pdf");
  tw::testing::write_file(folder / "Resume-2.pdf", "x");
  EXPECT_EQ(prepare_source_copy_target(folder, "Resume.pdf"), folder / "Resume-3.pdf");
  tw::testing::write_file(folder / "README", "x");
  EXPECT_EQ(prepare_source_copy_target(folder, "README"), folder / "README-2");
  // The number goes before the last dot: "notes.final" is the stem and ".md" the extension.
  tw::testing::write_file(folder / "notes.final.md", "x");
  EXPECT_EQ(prepare_source_copy_target(folder, "notes.final.md"), folder / "notes.final-2.md");
  fs::create_directories(folder / "taken.txt");
  EXPECT_EQ(prepare_source_copy_target(folder, "taken.txt"), folder / "taken-2.txt");
  // A leading dot starts a name, not an extension, so the number goes at the end.
  tw::testing::write_file(folder / ".hidden", "x");
  EXPECT_EQ(prepare_source_copy_target(folder, ".hidden"), folder / ".hidden-2");

  EXPECT_EQ(media_type_for_extension("pdf"), "application/pdf");
  // The lookup is case-sensitive, so a caller has to lower-case the extension first or it gets the
  // generic type.
  EXPECT_EQ(media_type_for_extension("PDF"), "application/octet-stream");
  EXPECT_EQ(media_type_for_extension("docx"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(source_type_folder(records::SourceType::interview_transcript), "interview-transcripts");
}

TEST(SourceList, AnswersWhatReadingEveryFileGivesAfterEveryKindOfChange) {
  VaultBuilder vault;
  for (std::size_t i = 0; i < 6; ++i) {
    auto doc = VaultBuilder::sample_source(i);
    // Sources 0 and 3 share January, 1 and 4 February, 2 and 5 March, so the order within each
    // pair rests on the stable sort.
    doc.imported_at = "2026-0" + std::to_string(1 + i % 3) + "-01T00:00:00+00:00";  // ties on purpose
    // Failed extractions carry their reason through the cache too (an empty one included).
    if (i % 2 == 1) {
      doc.extraction.status = records::ExtractionStatus::failed;
      doc.extraction.error = i == 5 ? "" : "Tellwick could not extract text from this document: reason " + std::to_string(i);
    }
    write_document(vault, doc);
  }
  auto listed = commands::list_sources(vault.path().string());
  ASSERT_TRUE(listed) << listed.error().diagnostic();
  EXPECT_EQ(*listed, expected_list(vault.path()));
  for (const auto& item : *listed) EXPECT_FALSE(item.duplicate_of_source_id);
  // Once the documents have settled, the summaries come from the cache file.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // Called for its effect: with the documents settled, this listing can leave a cache file for the
  // next call to read.
  ASSERT_TRUE(commands::list_sources(vault.path().string()));
  ASSERT_TRUE(fs::exists(source_metadata_index_path(vault.path())));
  const auto cached = commands::list_sources(vault.path().string());
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, expected_list(vault.path()));
  std::size_t with_reason = 0;
  for (const auto& item : *cached) with_reason += item.extraction_error.has_value();
  // Sources 1, 3 and 5 failed. The empty reason of source 5 still counts, because has_value()
  // tells an empty text from none.
  EXPECT_EQ(with_reason, 3u);

  // Changed in place: same name, inode and size, another display name and time.
  auto changed = VaultBuilder::sample_source(2);
  changed.display_name = "Resume X";  // as long as "Resume 2"
  changed.imported_at = "2026-09-01T00:00:00+00:00";
  {
    const auto path = vault.path() / "sources/metadata" / (changed.source_id + ".json");
    const std::string text = json::write_pretty(changed);
    // If the sizes differed, a check of the size alone would reveal the edit and the test would
    // prove less.
    ASSERT_EQ(fs::file_size(path), text.size());
    // Opening for both input and output keeps the existing file and its inode. An atomic write or
    // plain truncation would change more than this case means to.
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  EXPECT_EQ(*commands::list_sources(vault.path().string()), expected_list(vault.path()));
  bool seen = false;
  // A second listing checks that the new name is also there once the first one has had its chance
  // to refresh the cache.
  const auto relisted = commands::list_sources(vault.path().string());
  ASSERT_TRUE(relisted);
  for (const auto& item : *relisted) seen |= item.display_name == "Resume X";
  EXPECT_TRUE(seen);

  // Added and removed.
  write_document(vault, VaultBuilder::sample_source(10));
  fs::remove(vault.path() / "sources/metadata" / (VaultBuilder::sample_source_id(0) + ".json"));
  auto after = commands::list_sources(vault.path().string());
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, expected_list(vault.path()));
  // Six documents, plus source 10, less source 0.
  EXPECT_EQ(after->size(), 6u);

  // A damaged cache file is no cache at all.
  tw::testing::write_file(source_metadata_index_path(vault.path()), "TWSRCIDX3\n\x05garbage");
  EXPECT_EQ(*commands::list_sources(vault.path().string()), expected_list(vault.path()));

  // A damaged document is left out and named in the journal, cached or not.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // Fills the cache again after the garbage above, so the damaged document meets a summary taken
  // while it was whole.
  ASSERT_TRUE(commands::list_sources(vault.path().string()));
  const std::string damaged_name = "sources/metadata/" + VaultBuilder::sample_source_id(3) + ".json";
  tw::testing::write_file(vault.path() / damaged_name, "{");
  auto damaged = commands::list_sources(vault.path().string());
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->size(), 5u);
  EXPECT_EQ(*damaged, expected_list(vault.path()));
  EXPECT_TRUE(tw::testing::reported_skipped(vault.path(), damaged_name));
}

// A vault to which no source was added answers with an empty list, not an error.
TEST(SourceList, AVaultWithoutMetadataListsNothing) {
  VaultBuilder vault;
  auto listed = commands::list_sources(vault.path().string());
  ASSERT_TRUE(listed) << listed.error().diagnostic();
  EXPECT_TRUE(listed->empty());
}

TEST(ImportTask, SyncsTheNewSourceIntoTheVaultDatabase) {
  ImportVault v;
  // White space only: no scan runs, so the task needs nothing from the privacy services.
  auto result = run_import_source_task({v.vault.string(), v.file("blank.md", "   \n").string(), records::SourceType::resume});
  ASSERT_TRUE(result) << result.error().code << " " << result.error().detail.value_or("");
  auto db = sqlite::Connection::open(canonical_database_path(v.vault).string());
  ASSERT_TRUE(db);
  auto statement = db->prepare("SELECT source_type FROM sources WHERE source_id=?1");
  ASSERT_TRUE(statement);
  ASSERT_TRUE(statement->bind_text(1, result->source.source_id));
  // The first test asks whether the step succeeded, the second whether it gave a row.
  auto row = statement->step();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(statement->column_text(0), "resume");

  auto failed = run_import_source_task({(v.dir / "nowhere").string(), v.file("a.md", "x").string(), records::SourceType::other});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "not_a_vault");
}

TEST(ImportTask, ALockedDatabaseFailsTheSyncButKeepsTheStoredFile) {
  ImportVault v;
  auto blocker = sqlite::Connection::open(canonical_database_path(v.vault).string());
  ASSERT_TRUE(blocker);
  // An exclusive transaction on a second connection keeps the task's own connection from writing
  // to the database.
  ASSERT_TRUE(blocker->exec("BEGIN EXCLUSIVE"));
  const auto source = v.file("held.md", " ");
  auto result = run_import_source_task({v.vault.string(), source.string(), records::SourceType::other});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "vault_busy");
  EXPECT_EQ(tw::testing::folder_names(v.vault / "sources/other"), std::vector<std::string>{"held.md"});
  ASSERT_TRUE(blocker->exec("ROLLBACK"));
  blocker->close();
  auto again = run_import_source_task({v.vault.string(), source.string(), records::SourceType::other});
  ASSERT_TRUE(again) << again.error().code;
  // The retry finds the same content as a duplicate, so what the first run stored outlived its
  // failed sync.
  EXPECT_TRUE(again->duplicate_detected);
}

// A new source hands its sync the stats its duplicate check took: every earlier document, not
// the new one (the sync stats that itself), with the folder as the import left it.
TEST(ImportTask, TheSyncTakesTheDuplicateChecksStatsOfTheOtherDocuments) {
  ImportVault v;
  // White space only: no scan runs.
  std::vector<std::string> earlier;
  // The two texts differ in their bytes, since equal content would be taken for a duplicate and
  // leave one document instead of two.
  for (const char* text : {"   \n", " \n "}) {
    auto done = run_import_source_task({v.vault.string(), v.file("n" + std::to_string(earlier.size()) + ".md", text).string(),
                                        records::SourceType::other});
    ASSERT_TRUE(done) << done.error().code;
    earlier.push_back(done->source.source_id + ".json");
  }
  // Settled, so the check's view of the folder may stand through the import.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  KnownSideStats seen;
  auto imported = run_source_import(v.vault, v.file("new.md", "\t\n"), records::SourceType::other, privacy_scanners(), {},
                                    &seen);
  ASSERT_TRUE(imported) << imported.error().diagnostic();
  ASSERT_TRUE(imported->created);
  EXPECT_EQ(seen.folder, "sources/metadata");
  // Every document of the folder: the check's and the new one, so the sync need not list it.
  EXPECT_TRUE(seen.whole_listing);
  std::vector<std::string> names;
  // Both name lists are sorted before they are compared, so the order in which the stats were
  // gathered does not matter.
  for (const auto& [name, st] : seen.files) names.push_back(name);
  std::sort(names.begin(), names.end());
  earlier.push_back(imported->source.source_id + ".json");
  std::sort(earlier.begin(), earlier.end());
  EXPECT_EQ(names, earlier);
  struct stat folder {};
  // Adding a document changes the folder's own times. The stamp matches the folder as it is now
  // only if it was taken after the new document was in place.
  ASSERT_EQ(::lstat((v.vault / "sources/metadata").c_str(), &folder), 0);
  EXPECT_EQ(seen.folder_stamp, io::file_stamp_of(folder));

  ASSERT_TRUE(sync_legacy_records(v.vault, &seen));
  auto db = sqlite::Connection::open(canonical_database_path(v.vault).string());
  ASSERT_TRUE(db);
  auto statement = db->prepare("SELECT count(*) FROM sources WHERE source_id=?1");
  ASSERT_TRUE(statement && statement->bind_text(1, imported->source.source_id));
  auto row = statement->step();
  ASSERT_TRUE(row && *row);
  // The sync that was given the stats still stores the new source, in exactly one row.
  EXPECT_EQ(statement->column_text(0), "1");

  // A duplicate changes nothing: it hands over nothing.
  KnownSideStats again;
  // The file has another name but the same bytes as new.md, which is what makes it a duplicate.
  auto duplicate = run_source_import(v.vault, v.file("same.md", "\t\n"), records::SourceType::other, privacy_scanners(),
                                     {}, &again);
  ASSERT_TRUE(duplicate);
  EXPECT_TRUE(duplicate->duplicate_detected);
  EXPECT_TRUE(again.folder.empty());
}

}  // namespace
}  // namespace tw::services::import
