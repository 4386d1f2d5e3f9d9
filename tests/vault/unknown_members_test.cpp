// A record file that a newer build (or the user) wrote may hold keys this build does not declare,
// not only at its top but inside its values: in an object of the record, in an item of a list of
// objects. Every command that rewrites the file keeps each of them, with its value, where it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/import_commands.hpp"
#include "commands/privacy_commands.hpp"
#include "commands/story_bank_commands.hpp"
#include "commands/story_commands.hpp"
#include "commands/vault_commands.hpp"
#include "json/record.hpp"
#include "records/privacy/review_item.hpp"
#include "records/privacy/review_resolution.hpp"
#include "records/story_requests/story_requests.hpp"
#include "services/vault/vault_service.hpp"
#include "support/vault_builder.hpp"
#include "support/vault_fixture.hpp"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What a later build put at `place`: its own value there, so a key moved to another object shows.
json later_value(const std::string& place) {
  return {{"at", place}, {"nested", {1, {{"deep", "a\nb"}, {"list", json::array({json::object()})}}}}, {"ratio", 0.95}};
}

void plant(const fs::path& file, const std::vector<std::string>& places) {
  json doc = json::parse(read_file(file));
  for (const std::string& place : places) {
    ASSERT_TRUE(doc.contains(json::json_pointer(place))) << place << " in " << doc.dump(2);
    ASSERT_TRUE(doc[json::json_pointer(place)].is_object()) << place;
    doc[json::json_pointer(place)]["laterField"] = later_value(place);
  }
  write_file(file, doc.dump(2));
}

// Imports a short note beside the vault (the same one each time); the source's id.
std::string import_note(const fs::path& vault) {
  write_file(vault.parent_path() / "note.txt", "Notes on the billing rewrite.\n");
  auto made = commands::import_source(vault.string(), (vault.parent_path() / "note.txt").string(),
                                      records::SourceType::other);
  EXPECT_TRUE(made) << made.error().message;
  return made ? made->source.source_id : "none";
}

struct Kind {
  const char* name;
  // Puts the record in the vault; its file.
  std::function<fs::path(const fs::path& vault)> make;
  // The objects of the file that get a key of a later build; "" is the record itself.
  std::vector<std::string> places;
  // A command that reads the file and writes it back changed.
  std::function<void(const fs::path& vault)> rewrite;
  // A pointer and the value the rewrite puts there.
  std::string changed;
  json changed_to;
};

const records::StoryCandidate kCandidate = VaultBuilder::sample_candidate(1);
const records::StoryRecord kStory = VaultBuilder::sample_story(1, 2);

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all{
      {"story",
       [](const fs::path& vault) {
         const fs::path file = vault / "stories" / (kStory.story_id + ".json");
         VaultBuilder::write_file_at(file, tw::json::write_pretty(kStory));
         return file;
       },
       {"", "/content", "/claims/0", "/claims/1", "/evidence/1", "/disclosure", "/privacyScan"},
       [](const fs::path& vault) {
         auto set = commands::set_story_status(vault.string(), kStory.story_id, records::StoryStatus::draft);
         ASSERT_TRUE(set) << app_error_message(set.error());
       },
       "/status", "draft"},
      {"candidate",
       [](const fs::path& vault) {
         const fs::path file = vault / "candidates" / (kCandidate.candidate_id + ".json");
         VaultBuilder::write_file_at(file, tw::json::write_pretty(kCandidate));
         return file;
       },
       {"", "/context", "/sourceRefs/0"},
       [](const fs::path& vault) {
         auto set = commands::set_story_candidate_status(vault.string(), kCandidate.candidate_id,
                                                         records::CandidateStatus::saved_for_later);
         ASSERT_TRUE(set) << app_error_message(set.error());
       },
       "/status", "saved_for_later"},
      {"interview",
       [](const fs::path& vault) {
         VaultBuilder::write_file_at(vault / "candidates" / (kCandidate.candidate_id + ".json"), tw::json::write_pretty(kCandidate));
         auto started = commands::start_guided_interview(vault.string(), kCandidate.candidate_id);
         EXPECT_TRUE(started) << app_error_message(started.error());
         return vault / "interviews" / ((started ? started->interview_id : "none") + ".json");
       },
       {"", "/turns/0", "/completeness/0", "/completeness/6"},
       [](const fs::path& vault) {
         auto listed = commands::list_guided_interviews(vault.string());
         ASSERT_TRUE(listed && listed->size() == 1);
         auto replied = commands::submit_guided_interview_response(
             vault.string(),
             records::SubmitInterviewResponseRequest{listed->front().interview_id, records::InterviewResponseAction::skip, "", {}});
         ASSERT_TRUE(replied) << app_error_message(replied.error());
       },
       "/revision", 2},
      // An import of a file whose extraction failed before reads its record and writes it anew, its
      // extraction and scan states made afresh.
      {"source metadata",
       [](const fs::path& vault) {
         return vault / "sources/metadata" / (import_note(vault) + ".json");
       },
       {"", "/contentHash", "/provenance"},
       [](const fs::path& vault) {
         auto listed = commands::list_sources(vault.string());
         ASSERT_TRUE(listed && listed->size() == 1);
         const fs::path file = vault / "sources/metadata" / (listed->front().source_id + ".json");
         json doc = json::parse(read_file(file));
         doc["extraction"]["status"] = "failed";
         write_file(file, doc.dump(2));
         import_note(vault);
       },
       "/extraction/status", "complete"},
      {"review item",
       [](const fs::path& vault) {
         const std::string source_id = import_note(vault);
         records::EntityReviewItem item;
         item.review_item_id = VaultBuilder::sample_id("review", 1);
         item.record_type = "source";
         item.record_id = source_id;
         item.matched_text = "billing";
         item.status = "pending";
         item.candidate_matches = {{VaultBuilder::sample_id("entity", 1), 0.5f, {"similar name"}}};
         const fs::path file = vault / "privacy/review-items" / (item.review_item_id + ".json");
         VaultBuilder::write_file_at(file, tw::json::write_pretty(item));
         return file;
       },
       {"", "/scores", "/candidateMatches/0"},
       [](const fs::path& vault) {
         auto resolved = commands::resolve_entity_review(
             vault.string(), records::ResolveEntityReviewRequest{VaultBuilder::sample_id("review", 1),
                                                                 records::ReviewResolutionAction::dismiss});
         ASSERT_TRUE(resolved) << app_error_message(resolved.error());
       },
       "/status", "dismissed"},
      {"vault.json", [](const fs::path& vault) { return vault / "vault.json"; }, {"", "/privacy", "/features"},
       [](const fs::path& vault) {
         auto changed = commands::update_cloud_identifier_mode(vault.string(), records::CloudIdentifierMode::include);
         ASSERT_TRUE(changed) << app_error_message(changed.error());
       },
       "/privacy/cloudIdentifierMode", "include"},
  };
  return all;
}

TEST(UnknownMembers, EveryRecordKindKeepsTheKeysOfALaterBuildAtEveryDepthThroughARewrite) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    const fs::path vault = dir / "vault";
    ASSERT_TRUE(services::create_vault_folder(vault, "Kept"));
    const fs::path file = kind.make(vault);
    ASSERT_TRUE(commands::open_vault(vault.string()));
    ASSERT_TRUE(fs::exists(file)) << file;
    ASSERT_NO_FATAL_FAILURE(plant(file, kind.places));
    ASSERT_NO_FATAL_FAILURE(kind.rewrite(vault));
    ASSERT_TRUE(fs::exists(file)) << file;
    const json after = json::parse(read_file(file));
    EXPECT_EQ(after[json::json_pointer(kind.changed)], kind.changed_to) << "the command did not rewrite the file";
    for (const std::string& place : kind.places)
      EXPECT_EQ(after[json::json_pointer(place)]["laterField"], later_value(place)) << place << " in " << after.dump(2);
    // Each once: the record's own and those of the file it replaced are not both written.
    const std::string text = read_file(file);
    std::size_t count = 0;
    for (auto at = text.find("\"laterField\""); at != std::string::npos; at = text.find("\"laterField\"", at + 1)) ++count;
    EXPECT_EQ(count, kind.places.size()) << text;
  }
}

// The registry keeps them inside an entity, its aliases and its occurrences through every import:
// one into a registry another writer laid out, then the next ones into the layout this build wrote.
TEST(UnknownMembers, TheRegistryKeepsTheKeysOfALaterBuildInsideItsEntitiesThroughEveryImport) {
  TempDir dir;
  const fs::path vault = dir / "vault";
  ASSERT_TRUE(services::create_vault_folder(vault, "Kept"));
  const fs::path registry = vault / "privacy/entity-registry.json";
  const auto import_note = [&](int n) {
    const fs::path note = dir / ("note-" + std::to_string(n) + ".txt");
    write_file(note, "Write to person" + std::to_string(n) + "@example.com about the billing system.\n");
    const json revision = json::parse(read_file(registry))["revision"];
    auto imported = commands::import_source(vault.string(), note.string(), records::SourceType::other);
    ASSERT_TRUE(imported) << imported.error().message;
    ASSERT_NE(json::parse(read_file(registry))["revision"], revision) << "the import left the registry";
  };
  ASSERT_NO_FATAL_FAILURE(import_note(1));
  std::vector<std::string> places{"/entities/0", "/entities/0/occurrences/0"};
  if (!json::parse(read_file(registry))["entities"][0]["aliases"].empty()) places.push_back("/entities/0/aliases/0");
  ASSERT_NO_FATAL_FAILURE(plant(registry, places));
  for (int n = 2; n <= 3; ++n) {
    SCOPED_TRACE(n == 2 ? "an import into another writer's layout" : "an import into this build's layout");
    ASSERT_NO_FATAL_FAILURE(import_note(n));
    const json after = json::parse(read_file(registry));
    for (const std::string& place : places)
      EXPECT_EQ(after[json::json_pointer(place)]["laterField"], later_value(place)) << place;
  }
}

}  // namespace
}  // namespace tw::testing
