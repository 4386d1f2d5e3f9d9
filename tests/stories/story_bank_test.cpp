// Story files, their listing and status, roles and their inference from role headings.
#include <gtest/gtest.h>

#include "support/vault_builder.hpp"

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "io_utils/json_file.hpp"
#include "json/record.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "records/story/story_markdown.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/redaction_service.hpp"
#include "services/stories/employer_resolution.hpp"
#include "services/stories/roles.hpp"
#include "services/stories/story_files.hpp"
#include "story_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace r = tw::records;
namespace s = tw::services;
using tw::testing::VaultBuilder;

// Directory iteration has no set order, so the names are sorted to be compared with a literal
// list. Dot-files and folders are kept in, which lets a caller notice a temporary or backup file
// left behind. A missing folder makes the iterator throw.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The entity carries no alias, so a name can reach it only through canonical_name. The token is
// the same for each entity built here and takes nothing from the registry's counters; tests that
// check tokens set their own.
r::PrivateEntity employer(std::string id, std::string name, r::EntityStatus status = r::EntityStatus::confirmed) {
  r::PrivateEntity e;
  e.entity_id = std::move(id);
  e.entity_type = r::EntityType::employer;
  e.canonical_name = std::move(name);
  e.public_token = "[EMPLOYER_9]";
  e.sensitivity = r::EntitySensitivity::private_;
  e.status = status;
  e.created_at = e.updated_at = "2026-03-01T09:00:00Z";
  return e;
}

// Each test starts from an empty registry on disk. The helpers go through the registry file rather
// than an object in memory, because the services under test read and write that same file.
class StoryBank : public tw::testing::StoryVault {
 protected:
  StoryBank() { save_registry(s::new_entity_registry("vault_1")); }
  // A failing ASSERT returns from the function it stands in, which must therefore return void. The
  // constructor can use the check only through this helper, and a failure here does not by itself
  // stop the calling test.
  void save_registry(const r::PrivateEntityRegistry& registry) {
    ASSERT_TRUE(s::privacy::save_entity_registry(vault(), registry));
  }
  // Reads the file anew on each call and hands back a copy, so edits to it count only after
  // save_registry. The result is dereferenced unchecked: the file must exist and parse.
  r::PrivateEntityRegistry registry() { return *s::privacy::load_entity_registry(vault()); }
  // Loads, appends and saves the whole registry, so entities added before stay. Ids are not
  // compared, and a repeated entity_id would be stored twice.
  void add_entity(r::PrivateEntity entity) {
    auto reg = registry();
    reg.entities.push_back(std::move(entity));
    save_registry(reg);
  }
  // The result is dereferenced unchecked, so a test calls this only for a story it has already
  // written.
  r::StoryRecord stored(const std::string& id) { return *tw::io::read_json<r::StoryRecord>(s::story_file_path(vault(), id)); }
};

// ---------------------------------------------------------------------------
// The pair writer

TEST_F(StoryBank, PairWriterLeavesExactlyTheRecordAndItsTwin) {
  r::StoryRecord story = VaultBuilder::sample_story(1, 2);
  // The quotes test two forms in the twin: escaped in the quoted title field, plain in the
  // Markdown heading.
  story.title = "Said \"yes\"";
  ASSERT_TRUE(s::write_story_pair(vault(), story));
  // The second write goes over files that already exist, the case in which the old record has to
  // be set aside and cleaned up afterwards.
  story.revision = 2;
  story.content.summary = "Second";
  ASSERT_TRUE(s::write_story_pair(vault(), story));
  const fs::path folder = vault() / "stories";
  // An exact list of two names, so a leftover temporary file or backup fails the test as surely as
  // a missing twin.
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{story.story_id + ".json", story.story_id + ".md"}));
  EXPECT_EQ(file("stories/" + story.story_id + ".json"), tw::json::write_pretty(story));
  const std::string twin = file("stories/" + story.story_id + ".md");
  EXPECT_EQ(twin, r::render_story_markdown(story));
  // With the C++ escapes undone, the line sought is title: "Said \"yes\"", with the backslashes
  // really in the file.
  EXPECT_NE(twin.find("title: \"Said \\\"yes\\\"\"\n"), std::string::npos);
  EXPECT_NE(twin.find("\n# Said \"yes\"\n"), std::string::npos);
}

// A twin path taken by a folder fails the write and leaves the old record in place.
TEST_F(StoryBank, PairWriterFailureRestoresTheRecord) {
  r::StoryRecord story = VaultBuilder::sample_story(2, 1);
  ASSERT_TRUE(s::write_story_pair(vault(), story));
  // The raw text is kept, not a parsed record, so that the later comparison shows the file is the
  // same byte for byte.
  const std::string before = file("stories/" + story.story_id + ".json");
  const fs::path twin = vault() / "stories" / (story.story_id + ".md");
  fs::remove(twin);
  // A file cannot be renamed or written over a folder, and the inner folder keeps a plain remove
  // from clearing the way, so the twin's write has to fail.
  fs::create_directories(twin / "inside");
  story.title = "Changed";
  auto written = s::write_story_pair(vault(), story);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), tw::ErrorKind::Io);
  // The changed title must not survive in the JSON record. Otherwise the record and its twin would
  // tell different stories after a call that reported failure.
  EXPECT_EQ(file("stories/" + story.story_id + ".json"), before);
  EXPECT_TRUE(fs::is_directory(twin));
  // The backup has to be gone after the failure as well; its name is the dotted record name with
  // ".previous" added.
  EXPECT_FALSE(fs::exists(vault() / "stories" / ("." + story.story_id + ".json.previous")));
}

// A child rewriting one story in a loop is killed at random: the record always reads whole
// and the story is still listed.
TEST_F(StoryBank, KilledPairWriterLeavesAWholeRecord) {
  r::StoryRecord story = VaultBuilder::sample_story(7, 3);
  // No role is written to this vault, so the story names none.
  story.role_ids.clear();
  ASSERT_TRUE(s::write_story_pair(vault(), story));
  // The fixed seed repeats the same delays on each run. Where in a write the kill lands still
  // depends on scheduling, hence several rounds.
  std::mt19937 random(4242);
  for (int round = 0; round < 5; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never leaves this loop, so it cannot return into the test runner and run the
    // remaining tests a second time. Only the kill ends it.
    if (child == 0) {
      for (std::uint32_t i = 0;; ++i) {
        // The child changes its own copy of the story. The parent's revision stays as it was, so
        // each round counts from 2 again.
        story.revision = 2 + i;
        (void)s::write_story_pair(vault(), story);
      }
    }
    ::usleep(std::uniform_int_distribution<int>(20'000, 200'000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child makes sure that no writer is still at work when the files are read,
    // and leaves no zombie process behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    auto stored_story = tw::io::read_json<r::StoryRecord>(s::story_file_path(vault(), story.story_id));
    ASSERT_TRUE(stored_story) << stored_story.error().diagnostic();
    // The revision is left unchecked on purpose of timing: the kill may fall before or after a
    // write takes hold, and both the old and the new record are acceptable as long as one of them
    // is whole.
    EXPECT_EQ(stored_story->story_id, story.story_id);
    auto listed = s::list_stories(vault());
    ASSERT_TRUE(listed) << listed.error().diagnostic();
    // Whatever temporary or backup file the killed write left in the folder must not be counted as
    // a second story.
    EXPECT_EQ(listed->size(), 1u);
  }
}

// ---------------------------------------------------------------------------
// Listing and status

TEST_F(StoryBank, ListingOrdersNewestFirstAndPassesOverOtherFiles) {
  // Before any story is written the answer is an empty array, not an error or null.
  EXPECT_EQ(call("list_stories", {}).value, nlohmann::json::array());
  r::StoryRecord older = VaultBuilder::sample_story(3, 0);
  r::StoryRecord newer = VaultBuilder::sample_story(4, 0);
  r::StoryRecord tie = VaultBuilder::sample_story(5, 0);
  older.updated_at = "2026-03-01T10:00:00Z";
  newer.updated_at = "2026-03-02T10:00:00Z";
  // Two stories share a time to cover the tie, while the third is a day newer and must come first.
  tie.updated_at = older.updated_at;
  for (const auto* story : {&older, &newer, &tie}) ASSERT_TRUE(s::write_story_pair(vault(), *story));
  const std::string copy = tw::json::write_pretty(older);
  // The stray files hold a complete, valid story, so only their names can keep them out: a leading
  // dot, a backup or temporary ending, an extension in capitals. The folder that follows has a
  // matching name but is no file.
  builder().write_file("stories/.hidden.json", copy);
  builder().write_file("stories/.x.json.previous", copy);
  builder().write_file("stories/.x.1.json.tmp", copy);
  builder().write_file("stories/CAPS.JSON", copy);
  fs::create_directories(vault() / "stories" / "folder.json");

  auto listed = call("list_stories", {});
  ASSERT_TRUE(listed.ok) << listed.value;
  ASSERT_EQ(listed.value.size(), 3u);
  EXPECT_EQ(listed.value[0]["storyId"], newer.story_id);
  // Equal times keep the folder's order, which is not fixed: both older ones follow.
  EXPECT_EQ(listed.value[1]["updatedAt"], older.updated_at);
  EXPECT_EQ(listed.value[0]["status"], "ready_for_review");
  EXPECT_EQ(listed.value[0]["privacyScanStatus"], "complete");
  // The newest story names no role, so both role and organisation come back as null rather than as
  // empty strings.
  EXPECT_TRUE(listed.value[0]["roleId"].is_null());
  EXPECT_TRUE(listed.value[0]["organizationName"].is_null());

  // A truncated story is left out of the listing and named in the journal.
  builder().write_file("stories/" + older.story_id + ".json", copy.substr(0, copy.size() / 2));
  const auto without = call("list_stories", {});
  ASSERT_TRUE(without.ok) << without.value.dump();
  // One damaged file costs one entry: the listing drops from three to two and still succeeds.
  EXPECT_EQ(without.value.size(), listed.value.size() - 1);
  EXPECT_TRUE(tw::testing::reported_skipped(vault(), "stories/" + older.story_id + ".json"));
}

TEST_F(StoryBank, SummariesCarryTheFirstRoleAndItsOrganisation) {
  r::RoleRecord known = VaultBuilder::sample_role(1);
  r::RoleRecord unknown = VaultBuilder::sample_role(2);
  builder().add_role(known).add_role(unknown);
  // The employer is archived, yet its name must still appear in the listing. The second role's
  // organisation is never registered.
  add_entity(employer(known.organization_entity_id, "Acme Corp", r::EntityStatus::archived));
  r::StoryRecord with_known = VaultBuilder::sample_story(11, 0);
  // Two roles, of which the summary shows only the first.
  with_known.role_ids = {known.role_id, unknown.role_id};
  r::StoryRecord with_unknown = VaultBuilder::sample_story(12, 0);
  with_unknown.role_ids = {unknown.role_id};
  // The dates fix the order of the answer, so that the checks below can go by index: known role
  // first, unregistered organisation second, missing role last.
  with_unknown.updated_at = "2026-01-01T00:00:00Z";
  r::StoryRecord missing_role = VaultBuilder::sample_story(13, 0);
  // The first id has no role file, while the second is a real role. The listing does not move on
  // to the second, so roleId is expected to be null.
  missing_role.role_ids = {"role_gone", known.role_id};
  missing_role.updated_at = "2025-01-01T00:00:00Z";
  for (const auto* story : {&with_known, &with_unknown, &missing_role}) ASSERT_TRUE(s::write_story_pair(vault(), *story));

  auto listed = call("list_stories", {});
  ASSERT_TRUE(listed.ok) << listed.value;
  ASSERT_EQ(listed.value.size(), 3u);
  EXPECT_EQ(listed.value[0]["roleTitle"], known.title);
  EXPECT_EQ(listed.value[0]["organizationName"], "Acme Corp");
  EXPECT_EQ(listed.value[1]["roleId"], unknown.role_id);
  // The role is found but its organisation is not in the registry: roleId is filled and only the
  // name is null.
  EXPECT_TRUE(listed.value[1]["organizationName"].is_null());
  EXPECT_TRUE(listed.value[2]["roleId"].is_null());

  // Without a registry the stories are still listed, without organisation names, and the missing
  // file is named in the journal.
  fs::remove(vault() / "privacy" / "entity-registry.json");
  const auto unnamed = call("list_stories", {});
  ASSERT_TRUE(unnamed.ok) << unnamed.value.dump();
  EXPECT_TRUE(unnamed.value[0]["organizationName"].is_null());
  EXPECT_TRUE(tw::testing::reported_skipped(vault(), "privacy/entity-registry.json"));
  fs::remove(vault() / "vault.json");
  // A missing registry is tolerated, but without vault.json the folder no longer counts as a vault
  // and the command fails.
  EXPECT_EQ(call("list_stories", {}).code(), "not_a_vault");
}

TEST_F(StoryBank, StatusChangeRewritesThePairAndSyncs) {
  r::StoryRecord story = VaultBuilder::sample_story(21, 1);
  story.role_ids.clear();
  ASSERT_TRUE(s::write_story_pair(vault(), story));
  // The last status differs from the one before it, and the checks after the loop expect the final
  // one, draft, in the record and in the twin.
  for (const char* status : {"ready_for_review", "archived", "draft"}) {
    auto changed = call("set_story_status", {{"storyId", story.story_id}, {"status", status}});
    ASSERT_TRUE(changed.ok) << changed.value;
    EXPECT_EQ(changed.value["status"], status);
  }
  const r::StoryRecord after = stored(story.story_id);
  // Each accepted change adds one to the revision, so three changes give the starting revision
  // plus 3.
  EXPECT_EQ(after.revision, story.revision + 3);
  EXPECT_EQ(after.status, r::StoryStatus::draft);
  EXPECT_EQ(after.created_at, story.created_at);
  EXPECT_NE(file("stories/" + story.story_id + ".md").find("status: draft\n"), std::string::npos);
  // Three rewrites still leave one record and one twin, with no temporary or backup file.
  EXPECT_EQ(folder_names(vault() / "stories").size(), 2u);
  auto connection = db();
  // The database row must carry the same revision as the file, which shows that the command synced
  // after its last write and not only after the first.
  EXPECT_EQ(tw::testing::query_int(connection, "SELECT revision FROM stories WHERE story_id='" + story.story_id + "'"),
            story.revision + 3);

  // A status outside the known set is refused. The id is valid here, so the status alone causes
  // the failure.
  EXPECT_EQ(call("set_story_status", {{"storyId", story.story_id}, {"status", "finished"}}).ok, false);
}

TEST_F(StoryBank, StatusChangeRefusesIdsThatAreNotItsOwnFile) {
  r::StoryRecord story = VaultBuilder::sample_story(22, 0);
  ASSERT_TRUE(s::write_story_pair(vault(), story));
  // A copy under another name names a different story inside.
  builder().write_file("stories/story_copy.json", tw::json::write_pretty(story));
  // A readable story outside the stories folder. Were "../outside" simply joined to the folder's
  // path, it would reach this file and the change would succeed.
  builder().write_file("outside.json", tw::json::write_pretty(story));
  // The ids cover dots, an empty id, separators of both kinds, a colon, a path out of the folder,
  // a file whose inner id differs from its name, and an id with no file. They share one error
  // code, so the answer does not tell these cases apart.
  for (const char* id : {"..", ".", "", "a/b", "a\\b", "a:b", "../outside", "story_copy", "story_none"}) {
    auto answer = call("set_story_status", {{"storyId", id}, {"status", "archived"}});
    EXPECT_EQ(answer.code(), "story_not_found") << id;
  }
  // The refused copy keeps its bytes, and no twin appears beside it, so the refusal came before
  // any write.
  EXPECT_EQ(file("stories/story_copy.json"), tw::json::write_pretty(story));
  EXPECT_FALSE(fs::exists(vault() / "stories" / "story_copy.md"));
}

// ---------------------------------------------------------------------------
// Roles

TEST_F(StoryBank, RolesAreListedNewestStartFirst) {
  auto role = [](std::size_t i, std::optional<std::string> start) {
    r::RoleRecord role = VaultBuilder::sample_role(i);
    role.start_date = std::move(start);
    return role;
  };
  // Added out of order on purpose: the listing has to turn 2019, none, 2021, 2021 into 2021, 2021,
  // 2019, none, with the role lacking a start date last.
  builder().add_role(role(1, "2019")).add_role(role(2, std::nullopt)).add_role(role(3, "2021"));
  r::RoleRecord counted = role(4, "2021");
  counted.story_ids = {"story_a", "story_b"};
  builder().add_role(counted);
  // Only the first sample role gets a registered employer, so the others show the fallback name.
  add_entity(employer(VaultBuilder::sample_role(1).organization_entity_id, "Acme"));
  // The content would not parse, but the capital extension keeps the file out of the listing
  // altogether.
  builder().write_file("roles/IGNORED.JSON", "broken");
  fs::create_directories(vault() / "roles" / "folder.json");

  auto listed = call("list_roles", {});
  ASSERT_TRUE(listed.ok) << listed.value;
  ASSERT_EQ(listed.value.size(), 4u);
  EXPECT_EQ(listed.value[0]["startDate"], "2021");
  EXPECT_EQ(listed.value[1]["startDate"], "2021");
  EXPECT_EQ(listed.value[2]["startDate"], "2019");
  EXPECT_EQ(listed.value[2]["organizationName"], "Acme");
  EXPECT_TRUE(listed.value[3]["startDate"].is_null());
  // A role whose organisation cannot be found gets a fixed text here, whereas story summaries give
  // null in the same case.
  EXPECT_EQ(listed.value[3]["organizationName"], "Unknown organization");
  // Two roles start in 2021 and their order is not relied on, so the one with stories is picked
  // out by its id.
  const auto& with_stories = listed.value[0]["roleId"] == counted.role_id ? listed.value[0] : listed.value[1];
  EXPECT_EQ(with_stories["storyCount"], 2);

  // A broken role is left out and named in the journal.
  builder().write_file("roles/broken.json", "{\"roleId\":");
  const auto without = call("list_roles", {});
  ASSERT_TRUE(without.ok) << without.value.dump();
  // The broken file was added after the first listing, so leaving it out keeps the count at four.
  EXPECT_EQ(without.value.size(), listed.value.size());
  EXPECT_TRUE(tw::testing::reported_skipped(vault(), "roles/broken.json"));
}

// Role ids are cleared because a named role would be returned before the heading is read. The
// project entity is there to be followed into the inferred role. Each candidate built here has the
// same candidate_id, whatever its heading.
r::StoryCandidate heading_candidate(std::optional<std::string> heading) {
  r::StoryCandidate candidate = VaultBuilder::sample_candidate(1);
  candidate.context.role_ids.clear();
  candidate.context.entity_ids = {"entity_project"};
  candidate.context.surrounding_heading = std::move(heading);
  return candidate;
}

TEST_F(StoryBank, HeadingsAreReadInEveryForm) {
  struct Case {
    const char* heading;
    const char* registered;  // an employer already in the registry, or null
    const char* organization;
    const char* title;
    std::optional<std::string> start;
    std::optional<std::string> end;
    bool current;
  };
  // Some rows worked through: "Head of Data at Scale at Acme" splits at its first "at", giving
  // "Head of Data" and "Scale at Acme". In "FY2019 1899 2100" no year is taken: the first is stuck
  // to letters, the others fall outside the accepted range. In "current 2018 2020" the word
  // current wins over the second year, so the role starts in 2018, has no end and is current.
  const Case cases[] = {
      // Title first: a title word in the first piece only.
      {"Senior Engineer | Acme Corp | 2019 - Present", nullptr, "Acme Corp", "Senior Engineer", "2019", {}, true},
      {"Senior Engineer | Acme Corp | 2019 - Present", "ACME corp.", "ACME corp.", "Senior Engineer", "2019", {}, true},
      {"Senior Analyst | Globex | 2019 - 2022", nullptr, "Globex", "Senior Analyst", "2019", "2022", false},
      // A title the registry wrongly holds as an employer does not outweigh the title word.
      {"Senior Analyst | Globex | 2019 - 2022", "Senior Analyst", "Globex", "Senior Analyst", "2019", "2022", false},
      // The order cannot be told (no title word, or one in both): a known piece, else the first.
      {"Northwind | Globex | 2019 - 2022", nullptr, "Northwind", "Globex", "2019", "2022", false},
      {"Northwind | Globex | 2019 - 2022", "GLOBEX", "GLOBEX", "Northwind", "2019", "2022", false},
      // A title word beside an institution's word ("Staff Partners") names the firm.
      {"Lead Engineer | Staff Partners", nullptr, "Staff Partners", "Lead Engineer", {}, {}, false},
      // A piece keeps its words with its dates cut out.
      {"Engineer at Acme (2018\u20132021)", nullptr, "Acme", "Engineer", "2018", "2021", false},
      // "present" inside a word is neither a date nor a current role.
      {"Sales Representative | Acme | 2019 - 2021", nullptr, "Acme", "Sales Representative", "2019", "2021", false},
      {"Acme Corp \u2014 Staff Engineer \u2014 2015 \u2013 2019", nullptr, "Acme Corp", "Staff Engineer", "2015", "2019", false},
      {"  ENGINEER AT ACME ", nullptr, "ACME", "ENGINEER", {}, {}, false},
      {"Head of Data at Scale at Acme", nullptr, "Scale at Acme", "Head of Data", {}, {}, false},
      {"Globex - Analyst - 2019-2021", nullptr, "Globex", "Analyst", "2019", "2021", false},
      {"Initech | Lead | FY2019 1899 2100", nullptr, "Initech", "Lead", {}, {}, false},
      {"Hooli | Lead | current 2018 2020", nullptr, "Hooli", "Lead", "2018", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    // The registry is emptied for each row. Otherwise an employer registered by one heading would
    // be a known name for the next and could change which piece is read as the organisation.
    save_registry(s::new_entity_registry("vault_1"));
    if (c.registered) add_entity(employer("entity_known", c.registered));
    auto role = s::infer_role_from_heading(vault(), heading_candidate(c.heading));
    ASSERT_TRUE(role) << role.error().diagnostic();
    const auto reg = registry();
    // Points into the local registry copy, so that copy has to stay alive and unchanged until the
    // name is compared.
    const r::PrivateEntity* org = nullptr;
    for (const auto& e : reg.entities)
      if (e.entity_id == role->organization_entity_id) org = &e;
    ASSERT_NE(org, nullptr);
    // A name already registered keeps the registry's spelling: with "ACME corp." on file, the
    // heading's "Acme Corp" yields "ACME corp.".
    EXPECT_EQ(org->canonical_name, c.organization);
    EXPECT_EQ(role->title, c.title);
    EXPECT_EQ(role->start_date, c.start);
    EXPECT_EQ(role->end_date, c.end);
    EXPECT_EQ(role->is_current, c.current);
    EXPECT_EQ(role->project_entity_ids, std::vector<std::string>{"entity_project"});
    // The returned role must equal the one saved under its id, so a caller can use either.
    EXPECT_EQ(*tw::io::read_json<r::RoleRecord>(s::role_file_path(vault(), role->role_id)), *role);
  }
}

TEST_F(StoryBank, HeadingsThatNameNoRoleFail) {
  struct Case {
    std::optional<std::string> heading;
    const char* detail;
  };
  // The second heading holds a no-break space among its blanks, which has to count as blank too.
  // "2019 - 2021" has nothing left once its dates are cut out, and "Engineer at " has a title but
  // no organisation; its message quotes the heading trimmed.
  const Case cases[] = {
      {std::nullopt, "the work-history bullet has no nearby role heading"},
      {" \u00a0\t", "the role heading is empty"},
      {"2019 - 2021", "\"2019 - 2021\" does not clearly identify both an organization and a role title"},
      {"Engineer at ", "\"Engineer at\" does not clearly identify both an organization and a role title"},
  };
  for (const Case& c : cases) {
    auto role = s::infer_role_from_heading(vault(), heading_candidate(c.heading));
    ASSERT_FALSE(role);
    EXPECT_EQ(role.error(), tw::AppError(tw::ErrorKind::RoleInferenceFailed, c.detail));
  }
  // The failures must come before any write: no roles folder is made and no employer is registered
  // for a heading that gave no role.
  EXPECT_FALSE(fs::exists(vault() / "roles"));
  EXPECT_TRUE(registry().entities.empty());
}

TEST_F(StoryBank, UnknownEmployerIsRegisteredOnceAndRolesAreShared) {
  auto reg = registry();
  // The counter holds the last number issued, so the next employer gets [EMPLOYER_4]. The client
  // counter is set only to show that it is left alone.
  reg.token_counters["EMPLOYER"] = 3;
  reg.token_counters["CLIENT"] = 7;
  save_registry(reg);
  auto first = s::infer_role_from_heading(vault(), heading_candidate("Globex | Staff Engineer | 2019 - 2021"));
  ASSERT_TRUE(first) << first.error().diagnostic();
  // Same organisation, years and title up to case and punctuation: the same role.
  auto second = s::infer_role_from_heading(vault(), heading_candidate("GLOBEX | staff-engineer | 2019 - 2021"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->role_id, first->role_id);
  // Another end year is another role of the same employer.
  auto third = s::infer_role_from_heading(vault(), heading_candidate("Globex | Staff Engineer | 2019 - 2022"));
  ASSERT_TRUE(third);
  EXPECT_NE(third->role_id, first->role_id);
  EXPECT_EQ(third->organization_entity_id, first->organization_entity_id);
  // Three readings leave two role files, as the second reading reused the first one's role.
  EXPECT_EQ(folder_names(vault() / "roles").size(), 2u);

  reg = registry();
  ASSERT_EQ(reg.entities.size(), 1u);
  const r::PrivateEntity& e = reg.entities[0];
  EXPECT_EQ(e.public_token, "[EMPLOYER_4]");
  EXPECT_EQ(reg.token_counters["EMPLOYER"], 4u);
  EXPECT_EQ(reg.token_counters["CLIENT"], 7u);
  EXPECT_EQ(e.status, r::EntityStatus::provisional);
  EXPECT_EQ(e.sensitivity, r::EntitySensitivity::private_);
  // The alias pairs the heading's spelling with its reduced form, "Globex" with "globex". The
  // later "GLOBEX" reduces to the same form and adds no alias.
  ASSERT_EQ(e.aliases.size(), 1u);
  EXPECT_EQ(e.aliases[0], (r::EntityAlias{"Globex", "globex", "inferred", "employment_heading"}));
  // The three headings come from candidates with the same id, and the employer still records a
  // single occurrence.
  ASSERT_EQ(e.occurrences.size(), 1u);
  EXPECT_EQ(e.occurrences[0].record_id, heading_candidate("").candidate_id);
  EXPECT_EQ(e.occurrences[0].locator, "context.surroundingHeading");
  auto items = s::load_review_items(vault(), true);
  ASSERT_TRUE(items);
  // Only the first reading asks for a review. Its excerpt below is the first heading, not one of
  // the later two.
  ASSERT_EQ(items->size(), 1u);
  const r::EntityReviewItem& item = (*items)[0].item;
  EXPECT_EQ(item.context_excerpt, "Globex | Staff Engineer | 2019 - 2021");
  EXPECT_EQ(item.status, "pending");
  EXPECT_EQ(item.risk, "medium");
  ASSERT_EQ(item.candidate_matches.size(), 1u);
  EXPECT_EQ(item.candidate_matches[0].entity_id, e.entity_id);
}

TEST_F(StoryBank, NameMatchSkipsDeadEntitiesAndRejectedAliases) {
  auto reg = registry();
  // The exact name sits on a merged entity placed first in the list, so a search that ignored the
  // status would stop here.
  reg.entities.push_back(employer("entity_merged", "Acme Corp", r::EntityStatus::merged));
  r::PrivateEntity aliased = employer("entity_alias", "Other", r::EntityStatus::confirmed);
  // The rejected alias has the wanted reduced form, "acmecorp", but must not match. The confirmed
  // one on the same entity still does, so the rejection applies to the alias and not to its
  // entity.
  aliased.aliases = {{"Acme Corp", "acmecorp", "rejected", "user"}, {"Initech", "initech", "confirmed", "user"}};
  reg.entities.push_back(aliased);
  // A split entity still takes part in matching, unlike a merged one. "acme-corp" and "ACME CORP"
  // both reduce to "acmecorp".
  reg.entities.push_back(employer("entity_live", "acme-corp", r::EntityStatus::split));
  EXPECT_EQ(s::match_registry_entity(reg, "ACME CORP")->entity_id, "entity_live");
  EXPECT_EQ(s::match_registry_entity(reg, "Initech!")->entity_id, "entity_alias");
  // The year stays part of the compared name, so it no longer equals "acmecorp". A caller has to
  // cut dates out before asking for a match.
  EXPECT_EQ(s::match_registry_entity(reg, "Acme Corp (2019)"), nullptr);
}

TEST_F(StoryBank, NamedRoleIsReturnedWithoutReadingTheHeading) {
  r::RoleRecord role = VaultBuilder::sample_role(5);
  builder().add_role(role);
  r::StoryCandidate candidate = heading_candidate(std::nullopt);
  // The ids are tried in turn: one shaped like a path, one with no file, then a real role. The
  // first two are passed over without an error. With no heading to fall back on, success can only
  // come from the third.
  candidate.context.role_ids = {"../roles/x", "role_missing", role.role_id};
  auto found = s::infer_role_from_heading(vault(), candidate);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, role);
  EXPECT_TRUE(registry().entities.empty());
}

// A name the registry already holds keeps its entity; only an organisation the entity scan typed
// from a company word, whose kind nobody set, becomes the employer its role reads. Its old token
// stays issued (retired, redirected to it), and a second reading changes nothing.
TEST_F(StoryBank, AnOrganisationOnlyTheScanTypedBecomesTheEmployerItsRoleReads) {
  struct Case {
    const char* what;
    r::EntityType type;
    const char* alias_source;
    bool corrected;  // a person changed its kind before
    bool becomes_employer;
  };
  const Case cases[] = {
      {"typed by the scan", r::EntityType::organization, "deterministic_scan_v2", false, true},
      {"typed by a person", r::EntityType::organization, "user", false, false},
      {"corrected to an organisation", r::EntityType::organization, "deterministic_scan_v2", true, false},
      {"a client", r::EntityType::client, "deterministic_scan_v2", false, false},
      {"an employer already", r::EntityType::employer, "deterministic_scan_v2", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Roles from the case before would name the same entity id, title and years, and could be
    // returned in place of a newly inferred role.
    fs::remove_all(vault() / "roles");
    auto reg = s::new_entity_registry("vault_1");
    reg.token_counters = {{"EMPLOYER", 3}, {"ORGANIZATION", 2}, {"CLIENT", 1}};
    r::PrivateEntity known = employer("entity_soylent", "Soylent Corp");
    known.entity_type = c.type;
    known.public_token = "[ORGANIZATION_2]";
    known.aliases = {{"Soylent Corp", "soylentcorp", "confirmed", c.alias_source}};
    // A redirect that ends at the entity with the reason "manual_correction" is the trace of a
    // person's change of kind, and it outranks the scan's alias.
    if (c.corrected) reg.token_redirects.push_back({"[CLIENT_1]", "entity_soylent", "2026-03-01T09:00:00Z", "manual_correction"});
    reg.entities.push_back(known);
    save_registry(reg);

    // The second pass shows that the change happens once: the employer counter goes from 3 to 4
    // and stays there, and the revision rises by one, not two.
    for (int reading = 0; reading < 2; ++reading) {
      auto role = s::infer_role_from_heading(vault(), heading_candidate("Soylent Corp. | Analyst | 2019 - 2021"));
      ASSERT_TRUE(role) << role.error().diagnostic();
      EXPECT_EQ(role->organization_entity_id, "entity_soylent");
      const auto after = registry();
      ASSERT_EQ(after.entities.size(), 1u);
      const r::PrivateEntity& e = after.entities[0];
      // An employer is named as its heading spells it; the scan's spelling stays an alias.
      EXPECT_EQ(e.canonical_name, c.becomes_employer ? "Soylent Corp." : "Soylent Corp");
      EXPECT_EQ(e.status, r::EntityStatus::confirmed);
      // The heading's spelling with the full stop reduces to the "soylentcorp" already held, so no
      // alias is added in any of the cases.
      EXPECT_EQ(e.aliases, known.aliases);
      if (!c.becomes_employer) {
        EXPECT_EQ(e.entity_type, c.type);
        EXPECT_EQ(e.public_token, "[ORGANIZATION_2]");
        // Counters and redirects are compared whole, so a token issued or retired by mistake would
        // show even though the entity itself looks unchanged.
        EXPECT_EQ(after.token_counters, reg.token_counters);
        EXPECT_EQ(after.token_redirects, reg.token_redirects);
        continue;
      }
      EXPECT_EQ(e.entity_type, r::EntityType::employer);
      EXPECT_EQ(e.public_token, "[EMPLOYER_4]");
      EXPECT_EQ(after.token_counters.at("EMPLOYER"), 4u);
      // Retiring [ORGANIZATION_2] does not lower its counter, so that number is not free to be
      // issued to another entity.
      EXPECT_EQ(after.token_counters.at("ORGANIZATION"), 2u);
      EXPECT_EQ(e.retired_tokens, std::vector<std::string>{"[ORGANIZATION_2]"});
      // One redirect after two readings: it leads from the old token to the same entity, which
      // keeps its id while its kind and token change.
      ASSERT_EQ(after.token_redirects.size(), 1u);
      EXPECT_EQ(after.token_redirects[0].retired_token, "[ORGANIZATION_2]");
      EXPECT_EQ(after.token_redirects[0].surviving_entity_id, "entity_soylent");
      EXPECT_EQ(after.token_redirects[0].reason, "employment_heading");
      ASSERT_EQ(e.occurrences.size(), 1u);
      EXPECT_EQ(e.occurrences[0].locator, "context.surroundingHeading");
      EXPECT_EQ(e.revision, known.revision + 1);
      // Text that already carries the old token still holds only issued tokens.
      EXPECT_TRUE(s::privacy::unissued_tokens("[ORGANIZATION_2] and [EMPLOYER_4]", after).empty());
    }
    // The kind was the scan's guess of a name already confirmed: nothing new to ask the user.
    EXPECT_TRUE(s::load_review_items(vault(), true)->empty());
  }
}

}  // namespace
