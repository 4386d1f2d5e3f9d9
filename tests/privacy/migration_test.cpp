// The privacy-scan migration run at every vault opening.
#include <gtest/gtest.h>

#include "commands/vault_commands.hpp"
#include "support/vault_builder.hpp"

#include <string>
#include <vector>

#include "services/privacy/entity_review.hpp"
#include "services/privacy/privacy_scan_migration.hpp"
#include "services/vault/vault_service.hpp"
#include "support/privacy_vault.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
namespace p = services::privacy;
namespace r = records;
using testing::make_alias;
using testing::make_entity;
using testing::make_item;
using testing::make_occurrence;
using testing::PrivacyVault;

// All rows share one vault and one run, so the rows must not influence each other and the returned
// number can be checked against the whole table. Seven of the nineteen rows close: four by type,
// two projects as noise, and SQL.
TEST(PrivacyScanMigration, OutcomeBySuggestedType) {
  struct Case {
    std::string type;
    std::string matched;
    std::string excerpt;
    // Doubles as the expected action in the stored resolution when the row is not pending.
    std::string status;
  };
  // Types are compared case-sensitively: "project" with "the Atlas team" closes, while "Project"
  // with the same excerpt stays pending. For projects both the excerpt and the name count: a cue
  // such as "rollout of" keeps Atlas open but not Roadmap, and an empty excerpt gives no ground
  // for dismissal.
  const std::vector<Case> cases = {
      {"email", "a@b.co", "x", "auto_resolved_v2"},
      {"url", "https://x", "x", "auto_resolved_v2"},
      {"phone", "555 1234", "x", "auto_resolved_v2"},
      {"organization", "Acme Inc", "x", "auto_resolved_v2"},
      {"project", "Roadmap", "the rollout of Roadmap", "dismissed_noise_v2"},
      {"project", "Atlas", "and the Rollout of Atlas went", "pending"},
      {"project", "Atlas", "the Atlas team met", "dismissed_noise_v2"},
      // The cue patterns allow "the" and line breaks after a cue; such names stay for the user.
      {"project", "Atlas", "the rollout of the Atlas engine", "pending"},
      {"project", "Atlas", "the launch of\nAtlas", "pending"},
      {"project", "Atlas", "", "pending"},
      // An acronym is never confirmed without the user, nor is a word an earlier scan took.
      {"user_defined", "ABC1", "x", "pending"},
      {"userdefined", "  ABC1 ", "x", "pending"},
      {"user_defined", "REMOTE", "x", "pending"},
      {"user_defined", "Abc", "x", "pending"},
      {"user_defined", "AB", "x", "pending"},
      {"user_defined", "ABCDEFGHIJK", "x", "pending"},
      {"user_defined", "SQL", "x", "dismissed_noise_v2"},
      {"Project", "Atlas", "the Atlas team", "pending"},
      {"URL", "https://x", "x", "pending"},
  };
  PrivacyVault vault;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto item = make_item("review_" + std::to_string(i), cases[i].matched, cases[i].type);
    item.context_excerpt = cases[i].excerpt;
    // Gives every item its own place, chars:0-99, chars:1-99 and so on, because several rows
    // repeat the same name and would otherwise differ only in type or excerpt.
    item.locator = "chars:" + std::to_string(i) + "-99";
    vault.put(item);
  }
  auto changed = p::migrate_privacy_scan_v2(vault.path());
  ASSERT_TRUE(changed) << changed.error().diagnostic();
  std::size_t expected_changes = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto item = vault.item("review_" + std::to_string(i));
    EXPECT_EQ(item.status, cases[i].status) << cases[i].type << " " << cases[i].matched << " / " << cases[i].excerpt;
    // A row left to the user must carry no resolution at all, not merely an unchanged status.
    if (cases[i].status == "pending") {
      EXPECT_FALSE(item.resolution.has_value());
    } else {
      ++expected_changes;
      // Comparing the compact JSON pins the complete set of keys and their order, so an added or
      // renamed field fails here. The resolvedAt value must equal the item's updated_at, which
      // means both come from one timestamp.
      EXPECT_EQ(json::write_value_compact(*item.resolution),
                "{\"action\":\"" + cases[i].status +
                    "\",\"notes\":\"Legacy review item removed from the user queue by the tightened deterministic "
                    "scanner.\",\"resolvedAt\":\"" +
                    item.updated_at + "\",\"resolvedBy\":\"privacy_scan_v2_migration\"}");
    }
  }
  EXPECT_EQ(*changed, expected_changes);
  // No entity changed: the registry is left alone; a second run finds nothing.
  EXPECT_EQ(vault.registry().revision, 1u);
  // Closed items are no longer pending and the remaining ones are judged as before, so the run can
  // be repeated at no cost to the data.
  EXPECT_EQ(*p::migrate_privacy_scan_v2(vault.path()), 0u);
}

TEST(PrivacyScanMigration, EntitiesAreConfirmedOrArchived) {
  PrivacyVault vault;
  // Starts archived, with two inferred aliases, to show that closing an email item brings its
  // entity back to confirmed and raises only the alias that matches the item's text; "other" stays
  // inferred.
  auto mail = make_entity("entity_m", "a@b.co", r::EntityType::email, "[EMAIL_1]", r::EntitySensitivity::private_,
                          r::EntityStatus::archived);
  mail.aliases = {make_alias("a@b.co", "abco", "inferred"), make_alias("other", "other", "inferred")};
  // Its single occurrence is the place being dismissed, so nothing supports the entity afterwards
  // and it ends up archived.
  auto lone = make_entity("entity_l", "Atlas", r::EntityType::project, "[PROJECT_1]", r::EntitySensitivity::private_,
                          r::EntityStatus::provisional);
  lone.occurrences.push_back(make_occurrence("source_a", "chars:0-4"));
  // Also seen in source_b. Dismissing the item at chars:5-9 in one source leaves the other mention
  // standing, so the entity must stay provisional with its revision untouched.
  auto spread = make_entity("entity_s", "Vega", r::EntityType::project, "[PROJECT_2]", r::EntitySensitivity::private_,
                            r::EntityStatus::provisional);
  spread.occurrences = {make_occurrence("source_a", "chars:5-9"), make_occurrence("source_b", "chars:5-9")};
  vault.add({mail, lone, spread});

  auto email = make_item("review_e", "a@b.co", "email");
  // The first candidate names an entity the registry does not hold. The run has to pass over it
  // and still reach entity_m.
  email.candidate_matches = {{"entity_missing", 0.75f, {}}, {"entity_m", 0.75f, {}}};
  auto noise = make_item("review_n", "Atlas");  // found through its occurrence
  noise.context_excerpt = "the Atlas team";
  auto kept_entity = make_item("review_s", "Vega");
  kept_entity.locator = "chars:5-9";
  kept_entity.context_excerpt = "Vega team";
  vault.put(email);
  vault.put(noise);
  vault.put(kept_entity);

  // The result counts closed items, not changed entities: three items close here although only two
  // entities change.
  ASSERT_EQ(*p::migrate_privacy_scan_v2(vault.path()), 3u);
  const auto reg = vault.registry();
  EXPECT_EQ(reg.revision, 2u);  // one step for the run
  EXPECT_EQ(reg.entities[0].status, r::EntityStatus::confirmed);
  // Whole-alias equality also checks the source, which must now read deterministic_scan_v2 along
  // with the confirmed status.
  EXPECT_EQ(reg.entities[0].aliases[0], (r::EntityAlias{"a@b.co", "abco", "confirmed", "deterministic_scan_v2"}));
  EXPECT_EQ(reg.entities[0].aliases[1].status, "inferred");
  EXPECT_EQ(reg.entities[0].revision, 2u);
  EXPECT_EQ(reg.entities[1].status, r::EntityStatus::archived);
  EXPECT_EQ(reg.entities[2].status, r::EntityStatus::provisional);
  EXPECT_EQ(reg.entities[2].revision, 1u);
  // The item closes even though its entity was kept, so the two outcomes are decided separately.
  EXPECT_EQ(vault.item("review_s").status, "dismissed_noise_v2");
}

// A source stores its own scan status, so closing its last open item has to carry over to the
// source document; otherwise it would keep asking for a review with nothing left to review.
TEST(PrivacyScanMigration, SourcesWhoseItemsClosedAreRefreshed) {
  PrivacyVault vault;
  r::SourceDocument source;
  source.source_id = "source_a";
  source.imported_at = source.updated_at = "2026-03-01T09:00:00+00:00";
  source.privacy_scan.status = r::PrivacyScanStatus::needs_review;
  source.privacy_scan.review_item_ids = {"review_e"};
  vault.put_source(source);
  vault.put(make_item("review_e", "a@b.co", "email"));
  ASSERT_TRUE(p::migrate_privacy_scan_v2(vault.path()));
  EXPECT_EQ(vault.source("source_a").privacy_scan.status, r::PrivacyScanStatus::complete);
}

// It runs on every opening, so what it cannot read never fails the vault: without a readable
// registry nothing changes, and an item that does not read is left as it is.
TEST(PrivacyScanMigration, WhatDoesNotReadIsLeftAlone) {
  PrivacyVault vault;
  fs::remove_all(vault.items_folder());
  fs::remove(vault.registry_file());
  EXPECT_EQ(*p::migrate_privacy_scan_v2(vault.path()), 0u);  // no folder: the registry is not even read

  fs::create_directories(vault.items_folder());
  // An email item would normally close, as the first test shows, so an unchanged snapshot proves
  // that the absent registry is what stops the run.
  vault.put(make_item("review_e", "a@b.co", "email"));
  const auto unregistered = vault.snapshot();
  EXPECT_EQ(*p::migrate_privacy_scan_v2(vault.path()), 0u);
  EXPECT_EQ(vault.snapshot(), unregistered);

  PrivacyVault damaged;
  damaged.put(make_item("review_e", "a@b.co", "email"));
  // A directory whose name ends in .json looks like an item to anything that goes by extension
  // alone.
  fs::create_directories(damaged.items_folder() / "folder.json");
  testing::write_file(damaged.items_folder() / "torn.json", "{\"schemaVersion\": 1,");
  // The one readable item is still closed and counted despite its two unreadable neighbours.
  EXPECT_EQ(*p::migrate_privacy_scan_v2(damaged.path()), 1u);
  EXPECT_EQ(testing::read_file(damaged.items_folder() / "torn.json"), "{\"schemaVersion\": 1,");
}

TEST(PrivacyScanMigration, OpeningAVaultRunsItBeforeCounting) {
  testing::TempDir dir;
  // Points LOCALAPPDATA into the temporary folder, so per-user data used while opening a vault
  // stays out of the real profile.
  testing::ScopedEnv appdata("LOCALAPPDATA", (dir.path() / "appdata").string());
  const auto folder = dir.path() / "vault";
  ASSERT_TRUE(services::create_vault_folder(folder, "Mine"));
  // This email item closes in the migration while the "Abc" one below stays pending. Counting
  // before migrating would give 2 instead of the expected 1.
  auto item = make_item("review_e", "a@b.co", "email");
  ASSERT_TRUE(io::write_json_atomic(folder / "privacy" / "review-items" / "review_e.json", item));
  auto pending = make_item("review_p", "Abc", "user_defined");
  ASSERT_TRUE(io::write_json_atomic(folder / "privacy" / "review-items" / "review_p.json", pending));
  auto summary = tw::commands::open_vault(folder.string());
  ASSERT_TRUE(summary) << summary.error().diagnostic();
  EXPECT_EQ(summary->pending_privacy_review_count, 1u);

  // A broken item is left out of the count and named, not a reason to refuse the vault.
  testing::write_file(folder / "privacy" / "review-items" / "broken.json", "{");
  auto reopened = tw::commands::open_vault(folder.string());
  ASSERT_TRUE(reopened) << reopened.error().diagnostic();
  EXPECT_EQ(reopened->pending_privacy_review_count, 1u);
  EXPECT_TRUE(testing::reported_skipped(folder, "privacy/review-items/broken.json"));
}

// Acronyms an earlier scan confirmed by itself go back to the user on opening: provisional, still
// replaced, with one pending item at their first occurrence; a decision of the user stands, and
// later openings raise nothing again.
TEST(PrivacyScanMigration, AcronymsConfirmedWithoutTheUserGetReviewItemsOnOpening) {
  testing::TempDir dir;
  testing::ScopedEnv appdata("LOCALAPPDATA", (dir.path() / "appdata").string());
  const auto folder = dir.path() / "vault";
  ASSERT_TRUE(services::create_vault_folder(folder, "Mine"));
  const auto registry_file = folder / "privacy" / "entity-registry.json";
  // Starts from the registry the new vault was created with and replaces only its entities, so the
  // other fields keep valid values.
  auto registry = PrivacyVault::must(io::read_json<r::PrivateEntityRegistry>(registry_file));

  // Qualifies for review because it is a user_defined entity whose only confirmed alias came from
  // the scan. Two occurrences check that it still gets one item.
  auto silent = make_entity("entity_r", "REMOTE", r::EntityType::user_defined, "[ENTITY_1]");
  silent.aliases = {{"REMOTE", "remote", "confirmed", "deterministic_scan_v2"}};
  silent.occurrences = {make_occurrence("source_x", "chars:17-23", "REMOTE"),
                        make_occurrence("source_y", "chars:0-6", "REMOTE")};
  // Carries the same kind of scan alias as well, so only the alias confirmed by the user keeps it
  // from being raised.
  auto decided = make_entity("entity_z", "ZQXT", r::EntityType::user_defined, "[ENTITY_2]");
  decided.aliases = {{"ZQXT", "zqxt", "confirmed", "user"}, {"ZQXT", "zqxt", "confirmed", "deterministic_scan_v2"}};
  decided.occurrences = {make_occurrence("source_x", "chars:30-34", "ZQXT")};
  // Confirmed by the scan alone too, but an email is not a guess, so the type exempts it.
  auto mail = make_entity("entity_m", "a@b.co", r::EntityType::email, "[EMAIL_1]");
  mail.aliases = {{"a@b.co", "abco", "confirmed", "deterministic_scan_v2"}};
  mail.occurrences = {make_occurrence("source_x", "chars:40-46", "a@b.co")};
  // The checks below address entities by position, so this order matters.
  registry.entities = {silent, decided, mail};
  ASSERT_TRUE(io::write_json_atomic(registry_file, registry));

  auto opened = tw::commands::open_vault(folder.string());
  ASSERT_TRUE(opened) << opened.error().diagnostic();
  EXPECT_EQ(opened->pending_privacy_review_count, 1u);
  auto after = PrivacyVault::must(io::read_json<r::PrivateEntityRegistry>(registry_file));
  ASSERT_EQ(after.entities.size(), 3u);
  EXPECT_EQ(after.entities[0].status, r::EntityStatus::provisional);
  EXPECT_EQ(after.entities[0].public_token, "[ENTITY_1]");
  EXPECT_EQ(after.entities[0].aliases[0].status, "inferred");
  EXPECT_EQ(after.entities[0].occurrences.size(), 2u);
  // Compares entire entities, so even a bumped revision would fail.
  EXPECT_EQ(after.entities[1], decided);
  EXPECT_EQ(after.entities[2], mail);

  auto views = services::privacy::list_entity_reviews(folder, true);
  ASSERT_TRUE(views) << views.error().diagnostic();
  ASSERT_EQ(views->size(), 1u);
  const auto& view = views->front();
  EXPECT_EQ(view.record_id, "source_x");
  // The place comes from the first stored occurrence, in source_x, not from the one in source_y.
  EXPECT_EQ(view.locator, "chars:17-23");
  EXPECT_EQ(view.matched_text, "REMOTE");
  EXPECT_EQ(view.suggested_entity_type, "userdefined");
  // Ties the item to the existing entity, so that a decision on it changes entity_r instead of
  // registering REMOTE twice.
  EXPECT_EQ(view.provisional_entity_id, "entity_r");

  ASSERT_TRUE(tw::commands::open_vault(folder.string()));
  // Passing false lists resolved items as well, so a duplicate raised by the second opening would
  // show here whatever its status.
  EXPECT_EQ(services::privacy::list_entity_reviews(folder, false)->size(), 1u);

  // The user keeps it: confirmed by the user, it is never raised again.
  r::ResolveEntityReviewRequest keep;
  // The view refers into the list read above, so that list has to stay alive until here.
  keep.review_item_id = view.review_item_id;
  // Although the action is new_entity, the item already has a provisional entity, and that one
  // becomes confirmed, as the last check shows.
  keep.action = r::ReviewResolutionAction::new_entity;
  auto resolved = services::privacy::resolve_entity_review(folder, keep);
  ASSERT_TRUE(resolved) << resolved.error().diagnostic();
  auto reopened = tw::commands::open_vault(folder.string());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->pending_privacy_review_count, 0u);
  // Nothing is pending, yet one item is listed: the resolved one remains on record and no second
  // was written.
  EXPECT_EQ(services::privacy::list_entity_reviews(folder, false)->size(), 1u);
  EXPECT_EQ(PrivacyVault::must(io::read_json<r::PrivateEntityRegistry>(registry_file)).entities[0].status,
            r::EntityStatus::confirmed);
}

}  // namespace
}  // namespace tw
