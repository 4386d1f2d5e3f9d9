// What a newer build of Tellwick wrote is refused by this one, never rewritten; and the vault
// database says which vault it belongs to, so a damaged one or another vault's is set aside and
// rebuilt from the record files rather than used.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "commands/import_commands.hpp"
#include "commands/vault_commands.hpp"
#include "core/app_error.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "json/record.hpp"
#include "records/vault/vault_document.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/stories/story_files.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/database_loss.hpp"
#include "services/vault/sqlite_db.hpp"
#include "services/vault/vault_service.hpp"
#include "support/vault_builder.hpp"
#include "support/vault_fixture.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
namespace r = records;
namespace svc = services;
using testing::VaultBuilder;

constexpr std::string_view kNewer = "made by a newer version of Tellwick";

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string message_of(const AppError& error) { return to_error_payload(error).message; }

// A record of each kind the sync mirrors, as a newer build would leave it: the sync skips and
// reports it, its own reader refuses it with the same words, and its bytes stay as they were.
TEST(NewerVersions, ARecordANewerBuildWroteIsSkippedReportedAndLeftAsItIs) {
  struct Case {
    const char* kind;
    std::function<fs::path(VaultBuilder&)> write;  // the record's vault-relative path
    std::function<std::expected<void, AppError>(const fs::path& vault, const fs::path& file)> read;
    const char* table;
  };
  const auto read_as = []<class T>(T*) {
    return [](const fs::path& vault, const fs::path& file) -> std::expected<void, AppError> {
      TW_CHECK(io::read_vault_json<T>(vault, file));
      return {};
    };
  };
  const std::vector<Case> cases = {
      {"source metadata",
       [](VaultBuilder& v) {
         auto source = VaultBuilder::sample_source(1);
         source.schema_version = 2;
         v.add_source(source);
         return fs::path("sources/metadata") / (source.source_id + ".json");
       },
       read_as(static_cast<r::SourceDocument*>(nullptr)), "sources"},
      {"role",
       [](VaultBuilder& v) {
         auto role = VaultBuilder::sample_role(1);
         role.schema_version = 7;
         v.add_role(role);
         return fs::path("roles") / (role.role_id + ".json");
       },
       read_as(static_cast<r::RoleRecord*>(nullptr)), "role_contexts"},
      {"candidate",
       [](VaultBuilder& v) {
         auto candidate = VaultBuilder::sample_candidate(1);
         candidate.schema_version = 2;
         v.add_candidate(candidate);
         return fs::path("candidates") / (candidate.candidate_id + ".json");
       },
       read_as(static_cast<r::StoryCandidate*>(nullptr)), "story_seeds"},
      {"story",
       [](VaultBuilder& v) {
         auto story = VaultBuilder::sample_story(1, 2);
         story.schema_version = 2;
         v.add_story(story);
         return fs::path("stories") / (story.story_id + ".json");
       },
       read_as(static_cast<r::StoryRecord*>(nullptr)), "stories"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    VaultBuilder vault;
    const fs::path relative = c.write(vault);
    const std::string before = bytes_of(vault.path() / relative);
    ASSERT_TRUE(svc::sync_legacy_records(vault.path()));
    const auto notes = testing::skipped_file_notes(vault.path());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with(relative.generic_string() + " was " + std::string(kNewer))) << notes[0];
    auto read = c.read(vault.path(), vault.path() / relative);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), ErrorKind::InvalidVault);
    EXPECT_NE(message_of(read.error()).find(kNewer), std::string::npos) << message_of(read.error());
    EXPECT_EQ(bytes_of(vault.path() / relative), before);
    auto db = sqlite::Connection::open_read_only(svc::canonical_database_path(vault.path()).string());
    ASSERT_TRUE(db);
    auto count = db->prepare(std::string("SELECT COUNT(*) FROM ") + c.table);
    ASSERT_TRUE(count && count->step().value_or(false));
    EXPECT_EQ(count->column_int64(0), 0) << "mirrored from a partial reading";
  }
}

// A vault.json of a newer version is refused by every command that reads it, and none rewrites it.
TEST(NewerVersions, AVaultDocumentOfANewerVersionIsRefusedByEveryReaderAndNeverRewritten) {
  testing::TempDir dir;
  const fs::path vault = dir / "vault";
  ASSERT_TRUE(svc::create_vault_folder(vault, "Future"));
  auto document = nlohmann::json::parse(bytes_of(vault / "vault.json"));
  document["schemaVersion"] = 3;
  document["settingOfALaterBuild"] = {{"kept", true}};
  testing::VaultBuilder::write_file_at(vault / "vault.json", document.dump(2));
  const std::string before = bytes_of(vault / "vault.json");

  struct Entry {
    const char* name;
    std::function<std::expected<void, AppError>()> run;
  };
  const std::vector<Entry> entries = {
      {"open_vault", [&]() -> std::expected<void, AppError> {
         TW_CHECK(commands::open_vault(vault.string()));
         return {};
       }},
      {"update_cloud_identifier_mode", [&]() -> std::expected<void, AppError> {
         TW_CHECK(commands::update_cloud_identifier_mode(vault.string(), r::CloudIdentifierMode::include));
         return {};
       }},
      {"the document reader", [&]() -> std::expected<void, AppError> {
         TW_CHECK(io::read_vault_json<r::VaultDocument>(vault, vault / "vault.json"));
         return {};
       }},
  };
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    auto answered = entry.run();
    ASSERT_FALSE(answered);
    EXPECT_EQ(to_error_payload(answered.error()).code, "invalid_vault");
    EXPECT_NE(message_of(answered.error()).find(kNewer), std::string::npos) << message_of(answered.error());
    EXPECT_EQ(message_of(answered.error()),
              "The vault record is invalid: This vault was made by a newer version of Tellwick. Update Tellwick to "
              "open it.");
    EXPECT_EQ(bytes_of(vault / "vault.json"), before);
  }
}

// A rewrite by this build keeps the top-level keys it does not declare, whatever their values, and
// never brings back a declared value it cleared.
TEST(NewerVersions, ARewriteKeepsTheKeysThisBuildDoesNotKnow) {
  VaultBuilder vault;
  const nlohmann::json unknown = {{"laterField", {{"nested", {1, 2}}, {"text", "a\nb"}}}, {"zNote", "kept"}};
  const auto with_unknown = [&](const std::string& pretty) {
    auto value = nlohmann::json::parse(pretty);
    value.update(unknown);
    return value.dump(2);
  };
  struct Case {
    const char* kind;
    std::function<void(const fs::path& file)> rewrite;  // writes the changed record over the file
    std::function<std::string()> original;
    const char* changed;  // a text the rewrite put in
  };
  auto source = VaultBuilder::sample_source(3);
  source.media_type = "text/markdown";
  auto role = VaultBuilder::sample_role(3);
  auto story = VaultBuilder::sample_story(3);
  const std::vector<Case> cases = {
      {"source metadata",
       [&](const fs::path& file) {
         auto changed = source;
         changed.display_name = "Renamed resume";
         changed.media_type.reset();  // cleared: never brought back from the old file
         ASSERT_TRUE(io::write_vault_json_atomic(vault.path(), file, changed));
       },
       [&] { return tw::json::write_pretty(source); }, "Renamed resume"},
      {"role",
       [&](const fs::path& file) {
         auto changed = role;
         changed.title = "Principal Engineer";
         ASSERT_TRUE(io::write_vault_json_atomic(vault.path(), file, changed));
       },
       [&] { return tw::json::write_pretty(role); }, "Principal Engineer"},
      {"story",
       [&](const fs::path&) {
         auto changed = story;
         changed.title = "Cut the billing backlog";
         ASSERT_TRUE(services::write_story_pair(vault.path(), changed));
       },
       [&] { return tw::json::write_pretty(story); }, "Cut the billing backlog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path file = std::string_view(c.kind) == "story" ? vault.path() / "stories" / (story.story_id + ".json")
                                                               : vault.path() / (std::string(c.kind) + ".json");
    VaultBuilder::write_file_at(file, with_unknown(c.original()));
    c.rewrite(file);
    const auto after = nlohmann::json::parse(bytes_of(file));
    EXPECT_EQ(after["laterField"], unknown["laterField"]);
    EXPECT_EQ(after["zNote"], "kept");
    EXPECT_NE(bytes_of(file).find(c.changed), std::string::npos);
    EXPECT_EQ(bytes_of(file).find("text/markdown"), std::string::npos) << "a cleared value came back";
  }
}

// The registry keeps the top-level keys this build does not know through every rewrite: an
// import into a registry another writer laid out, the next import into the one this build wrote,
// and a save of the whole registry (a review resolution's).
TEST(NewerVersions, TheRegistryKeepsTheKeysThisBuildDoesNotKnowThroughEveryRewrite) {
  testing::TempDir dir;
  const fs::path vault = dir / "vault";
  ASSERT_TRUE(svc::create_vault_folder(vault, "Kept"));
  const fs::path registry = vault / "privacy/entity-registry.json";
  const nlohmann::json unknown = {{"laterIndex", {{"nested", {1, 2}}, {"text", "a\nb"}}}, {"aFirstNote", "kept"}};
  {
    auto value = nlohmann::json::parse(bytes_of(registry));
    value.update(unknown);
    VaultBuilder::write_file_at(registry, value.dump(4));
  }
  const auto holds_unknown = [&](const char* after) {
    SCOPED_TRACE(after);
    const auto value = nlohmann::json::parse(bytes_of(registry));
    EXPECT_EQ(value["laterIndex"], unknown["laterIndex"]);
    EXPECT_EQ(value["aFirstNote"], "kept");
  };
  for (int n = 1; n <= 2; ++n) {
    const fs::path note = dir / ("note-" + std::to_string(n) + ".txt");
    VaultBuilder::write_file_at(note, "Write to person" + std::to_string(n) + "@example.com about the billing system.\n");
    const auto revision = nlohmann::json::parse(bytes_of(registry))["revision"];
    ASSERT_TRUE(commands::import_source(vault.string(), note.string(), records::SourceType::other));
    ASSERT_NE(nlohmann::json::parse(bytes_of(registry))["revision"], revision) << "the import left the registry";
    holds_unknown(n == 1 ? "an import into another writer's layout" : "an import into this build's layout");
  }
  auto whole = services::privacy::load_entity_registry(vault);
  ASSERT_TRUE(whole);
  whole->revision += 1;
  ASSERT_TRUE(services::privacy::save_entity_registry(vault, *whole));
  holds_unknown("a save of the whole registry");
}

// --- The database's own identity ------------------------------------------------------------

class DatabaseIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc::create_vault_folder(vault(), "Mine"));
    ASSERT_TRUE(svc::create_vault_folder(other(), "Theirs"));
    // What only the database holds, and a record file the rebuild brings back.
    auto db = open();
    ASSERT_TRUE(db.exec("INSERT INTO topic_candidates(topic_id,title,summary,status,provenance_json,created_at,updated_at,"
                        "revision) VALUES ('topic_1','Only in the database','s','captured','{}','t','t',1)"));
    testing::VaultBuilder::write_file_at(vault() / "sources/metadata" / (VaultBuilder::sample_source_id(1) + ".json"),
                                         tw::json::write_pretty(VaultBuilder::sample_source(1)));
    ASSERT_TRUE(commands::open_vault(vault().string()));
  }

  fs::path vault() const { return dir_ / "mine"; }
  fs::path other() const { return dir_ / "theirs"; }
  fs::path database() const { return svc::canonical_database_path(vault()); }
  sqlite::Connection open() const {
    auto db = sqlite::Connection::open(database().string());
    EXPECT_TRUE(db);
    return std::move(*db);
  }
  std::int64_t number(const std::string& sql) {
    auto db = open();
    auto statement = db.prepare(sql);
    EXPECT_TRUE(statement && statement->step().value_or(false)) << sql;
    return statement ? statement->column_int64(0) : -1;
  }
  // The files of `data/` other than the database itself.
  std::vector<std::string> set_aside() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(vault() / "data"))
      if (entry.path().filename() != "tellwick.sqlite") names.push_back(entry.path().filename().string());
    return names;
  }

  testing::TempDir dir_;
};

TEST_F(DatabaseIdentity, ANewVaultsDatabaseCarriesItsId) {
  auto document = io::read_vault_json<r::VaultDocument>(vault(), vault() / "vault.json");
  ASSERT_TRUE(document);
  const auto [application, user] = svc::database_identity_of(document->vault_id);
  EXPECT_EQ(number("PRAGMA application_id"), application);
  EXPECT_EQ(number("PRAGMA user_version"), user);
  auto theirs = io::read_vault_json<r::VaultDocument>(other(), other() / "vault.json");
  ASSERT_TRUE(theirs);
  EXPECT_NE(svc::database_identity_of(theirs->vault_id), svc::database_identity_of(document->vault_id));
}

// Another vault's database, one SQLite cannot read, and one with no identity yet (an older
// build's): the first two are set aside and rebuilt with one notice; the last is taken as is.
TEST_F(DatabaseIdentity, ADatabaseThatIsNotThisVaultsIsSetAsideAndRebuiltOnce) {
  struct Case {
    const char* label;
    std::function<void(const fs::path& database)> replace;
    const char* told;  // empty: nothing is told, the database stays
  };
  const std::vector<Case> cases = {
      {"another vault's database",
       [&](const fs::path& db) { fs::copy_file(svc::canonical_database_path(other()), db, fs::copy_options::overwrite_existing); },
       "belonged to another vault"},
      {"damaged pages",
       [](const fs::path& db) {
         std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(4096 + 10);
         const std::string noise(3000, '\x5a');
         file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
       },
       "was damaged"},
      {"not a database at all",
       [](const fs::path& db) { testing::VaultBuilder::write_file_at(db, std::string(8192, 'x')); }, "was damaged"},
      {"an older build's database, no identity yet",
       [&](const fs::path&) {
         auto db = open();
         ASSERT_TRUE(db.exec("PRAGMA application_id = 0"));
         ASSERT_TRUE(db.exec("PRAGMA user_version = 0"));
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& name : set_aside()) fs::remove(vault() / "data" / name);
    ASSERT_TRUE(commands::open_vault(vault().string()));
    if (number("SELECT COUNT(*) FROM topic_candidates") == 0) {
      // Put the database-only row back for this case.
      auto db = open();
      ASSERT_TRUE(db.exec("INSERT INTO topic_candidates(topic_id,title,summary,status,provenance_json,created_at,"
                          "updated_at,revision) VALUES ('topic_1','Only in the database','s','captured','{}','t','t',1)"));
    }
    c.replace(database());
    auto opened = commands::open_vault(vault().string());
    ASSERT_TRUE(opened) << opened.error().diagnostic();
    const auto& notices = opened->opening_notices;
    if (*c.told == '\0') {
      EXPECT_TRUE(notices.empty()) << notices.front();
      EXPECT_TRUE(set_aside().empty());
      EXPECT_EQ(number("SELECT COUNT(*) FROM topic_candidates"), 1);
      EXPECT_NE(number("PRAGMA application_id") | number("PRAGMA user_version"), 0) << "bound by the opening";
      continue;
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(c.told), std::string::npos) << notices[0];
    // Kept beside, under the name the notice gives, never deleted.
    const auto aside = set_aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(notices[0].find("data/" + aside[0]), std::string::npos) << notices[0];
    // Rebuilt from the record files, as this vault's own.
    EXPECT_EQ(number("SELECT COUNT(*) FROM sources"), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM topic_candidates"), 0);
    auto again = commands::open_vault(vault().string());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->opening_notices.empty()) << "told once";
  }
}

// The opening reads every page only when the file may have changed since it last found them
// whole. Bytes changed behind the app's back after a clean close, even with the file's size and
// modification time put back, at once after a commit of Tellwick's own, or a damaged copy moved
// into its place with the same times, are still found at the next opening.
TEST_F(DatabaseIdentity, ADatabaseChangedBehindTheAppsBackAfterACleanCloseIsCheckedAgain) {
  const fs::path judged = vault() / ".tellwick" / "database-judged";
  const auto damage = [](const fs::path& db) {
    std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096 + 10);
    const std::string noise(3000, '\x5a');
    file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  };
  struct Case {
    const char* label;
    std::function<void(const fs::path& database)> change;
  };
  const std::vector<Case> cases = {
      {"a damaged page written in place", damage},
      {"a damaged page written at once after a commit of Tellwick's own",
       [&](const fs::path& db) {
         auto mine = svc::open_canonical_connection(vault());
         ASSERT_TRUE(mine);
         ASSERT_TRUE(mine->exec("INSERT INTO topic_candidates(topic_id,title,summary,status,provenance_json,created_at,"
                                "updated_at,revision) VALUES ('topic_2','Also only here','s','captured','{}','t','t',1)"));
         mine->close();
         damage(db);
       }},
      {"a damaged copy moved into its place",
       [&](const fs::path& db) {
         const fs::path copy = db.parent_path() / "copy.sqlite";
         fs::copy_file(db, copy);
         damage(copy);
         fs::last_write_time(copy, fs::last_write_time(db));
         fs::rename(copy, db);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& name : set_aside()) fs::remove(vault() / "data" / name);
    // Opened until an opening has found the file whole and kept that: the file's times must lie
    // a clock tick before the check for its record to be kept.
    for (int n = 0; n < 200 && !fs::exists(judged); ++n) ASSERT_TRUE(commands::open_vault(vault().string()));
    ASSERT_TRUE(fs::exists(judged));
    ASSERT_TRUE(commands::open_vault(vault().string()));
    ASSERT_TRUE(set_aside().empty());
    const auto size = fs::file_size(database());
    const auto written = fs::last_write_time(database());
    c.change(database());
    fs::last_write_time(database(), written);
    ASSERT_EQ(fs::file_size(database()), size);
    auto opened = commands::open_vault(vault().string());
    ASSERT_TRUE(opened) << opened.error().diagnostic();
    ASSERT_EQ(opened->opening_notices.size(), 1u);
    EXPECT_NE(opened->opening_notices[0].find("was damaged"), std::string::npos) << opened->opening_notices[0];
    EXPECT_EQ(set_aside().size(), 1u);
    EXPECT_EQ(number("SELECT COUNT(*) FROM sources"), 1) << "rebuilt from the record files";
  }
}

}  // namespace
}  // namespace tw
