// The contextual named-project scan: cue patterns, provisional entities and their review items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/privacy/contextual_entity_scan.hpp"
#include "services/privacy/entity_scan.hpp"
#include "support/privacy_vault.hpp"

namespace tw {
namespace {

namespace p = services::privacy;
namespace r = records;
using testing::make_entity;
using testing::make_item;
using testing::PrivacyVault;

// Writes each candidate as name@start, where start is the zero-based offset of the name itself and
// not of its cue. In "the development of the Zephyr engine" the cue and the article take 23
// characters, so the entry reads Zephyr@23.
std::vector<std::string> names_in(std::string_view text) {
  auto found = p::find_project_name_candidates(text);
  EXPECT_TRUE(found);
  std::vector<std::string> names;
  for (const auto& c : *found) names.push_back(c.name + "@" + std::to_string(c.start));
  return names;
}

TEST(ContextualScan, CuePatternsAndTheirFilters) {
  // Cue words and the article after them count in lower case: "Project Called" and "of The Zephyr"
  // yield nothing. Punctuation inside a name belongs to it, so "Q.E.D." gives Q.E.D and Node.js
  // stays whole. After "launch of", NASA passes the filter while ABC, JSON and Data are dropped;
  // its offset is 15 for "launch of ABC, " plus 10 for the next "launch of ".
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"the development of the Zephyr engine", {"Zephyr@23"}},
      {"Development of The Zephyr", {}},
      {"a Project Called Zephyr", {}},
      // The sentence's punctuation and a possessive are no part of the name.
      {"a tool called Zephyr.", {"Zephyr@14"}},
      {"a platform called Zephyr's launch", {"Zephyr@18"}},
      {"a system named Harrier-. Then", {"Harrier@15"}},
      {"a tool named Q.E.D. and a tool called Node.js", {"Q.E.D@13", "Node.js@38"}},
      {"a project known as Zephyr", {"Zephyr@19"}},
      {"the rollout of\n  Atlas went well", {"Atlas@17"}},
      {"launch of ABC, launch of NASA, launch of JSON, launch of Data", {"NASA@25"}},
      {"code-named Beta1 after the creation of Gamma", {"Beta1@11", "Gamma@39"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(names_in(text), expected) << text;
}

// The name stands three times in the text, twice after a cue. Both cued mentions must end on one
// new entity with one review item, because the second is matched against the entity that the first
// has just created.
TEST(ContextualScan, NewNameBecomesProvisionalEntityWithOneReviewItem) {
  PrivacyVault vault;
  const std::string text = "Led the development of Zephyr in 2020. Later Zephyr grew; a tool called Zephyr won.";
  auto state = p::run_contextual_project_scan(vault.path(), "source", "s1", text);
  ASSERT_TRUE(state) << state.error().diagnostic();
  EXPECT_EQ(state->status, r::PrivacyScanStatus::needs_review);
  EXPECT_EQ(*state->scan_version, "contextual-project-scan-v2");
  ASSERT_EQ(state->review_item_ids.size(), 1u);

  const auto reg = vault.registry();
  // The rerun below moves this to 3 although it leaves the entities equal, so a higher registry
  // revision does not mean that a scan found something.
  EXPECT_EQ(reg.revision, 2u);
  ASSERT_EQ(reg.entities.size(), 1u);
  const auto& e = reg.entities[0];
  EXPECT_EQ(e.canonical_name, "Zephyr");
  EXPECT_EQ(e.public_token, "[PROJECT_1]");
  EXPECT_EQ(e.status, r::EntityStatus::provisional);
  EXPECT_EQ(e.sensitivity, r::EntitySensitivity::private_);
  EXPECT_EQ(e.notes, "Detected from an explicit project-name cue and awaiting confirmation.");
  ASSERT_EQ(e.aliases.size(), 1u);
  EXPECT_EQ(e.aliases[0], (r::EntityAlias{"Zephyr", "zephyr", "inferred", "contextual_project_scan_v2"}));
  // The "Later Zephyr" mention has no cue; the third one becomes an occurrence of the new entity.
  ASSERT_EQ(e.occurrences.size(), 2u);
  EXPECT_EQ(e.occurrences[0].locator, "chars:23-29");
  // No entity existed when the first mention was read, hence a match of 0. The later mention finds
  // the entity made from the first one, hence 1 at the second occurrence.
  EXPECT_EQ(e.occurrences[0].identity_match_confidence, 0.0f);
  EXPECT_EQ(e.occurrences[0].extraction_confidence, 0.92f);
  EXPECT_EQ(e.occurrences[1].matched_text, "Zephyr");
  EXPECT_EQ(e.occurrences[1].type_confidence, 0.90f);
  EXPECT_EQ(e.occurrences[1].identity_match_confidence, 1.0f);
  EXPECT_EQ(e.revision, 2u);

  const auto item = vault.item(state->review_item_ids[0]);
  EXPECT_EQ(item.locator, "chars:23-29");
  EXPECT_EQ(item.context_excerpt, text);
  EXPECT_EQ(item.suggested_entity_type, "project");
  EXPECT_EQ(item.risk, "medium");
  EXPECT_EQ(item.scores.best_identity_match, 0.0f);
  EXPECT_TRUE(item.candidate_matches.empty());

  // Again: the spans are known (occurrence or pending item), so nothing new appears.
  auto again = p::run_contextual_project_scan(vault.path(), "source", "s1", text);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, r::PrivacyScanStatus::complete);
  EXPECT_EQ(vault.registry().entities, reg.entities);
  EXPECT_EQ(vault.registry().revision, 3u);
  EXPECT_EQ(vault.items().size(), 1u);
}

// Three cued names are kept from review by three different rules: Zephyr by a registered entity,
// Orion by an ignored term, and Vega by a review item already stored for the same record and span.
TEST(ContextualScan, KnownIgnoredAndPendingNamesMakeNoItem) {
  PrivacyVault vault;
  // Registered in capitals and as an employer, while the text writes "Zephyr" after a project cue:
  // neither the letter case nor the entity type stops the match, and the mention is added to this
  // entity as an occurrence.
  vault.add({make_entity("entity_1", "ZEPHYR", r::EntityType::employer, "[EMPLOYER_1]")});
  auto reg = vault.registry();
  reg.ignored_terms.push_back({"orion", "vault", std::nullopt, "t"});
  vault.save(reg);
  auto pending = make_item("review_p", "Vega");
  pending.record_id = "s1";
  pending.locator = "chars:60-64";
  vault.put(pending);

  const std::string text = "the development of Zephyr.; the launch of Orion; rollout of Vega";
  // The pending item's locator is written by hand, so this ties it to the text. Rewording the
  // sentence would shift Vega away from 60-64, and the test would then no longer be about a
  // pending span.
  ASSERT_EQ(text.substr(60, 4), "Vega");
  auto state = p::run_contextual_project_scan(vault.path(), "source", "s1", text);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->review_item_ids.empty());
  const auto after = vault.registry();
  ASSERT_EQ(after.entities.size(), 1u);
  ASSERT_EQ(after.entities[0].occurrences.size(), 1u);
  EXPECT_EQ(after.entities[0].occurrences[0].extraction_confidence, 0.95f);
  EXPECT_EQ(after.entities[0].occurrences[0].matched_text, "Zephyr");
  EXPECT_EQ(after.entities[0].occurrences[0].locator, "chars:19-25");
}

TEST(ContextualScan, CandidateMatchesAreScoredAndCut) {
  PrivacyVault vault;
  vault.add({
      make_entity("entity_2", "Alpha Bravo", r::EntityType::project, "[PROJECT_1]"),
      make_entity("entity_4", "Alpha Bravo Foxtrot Golf", r::EntityType::system, "[SYSTEM_1]"),
      make_entity("entity_5", "Alpha Bravo Charlie Delta Echo", r::EntityType::product, "[PRODUCT_1]"),
      make_entity("entity_2b", "Bravo the Alpha", r::EntityType::user_defined, "[ENTITY_1]"),
      make_entity("entity_3", "Alpha Bravo Hotel", r::EntityType::repository, "[REPOSITORY_1]"),
      make_entity("entity_emp", "Alpha Bravo", r::EntityType::employer, "[EMPLOYER_1]"),
      make_entity("entity_gone", "Alpha Bravo", r::EntityType::project, "[PROJECT_2]", r::EntitySensitivity::private_,
                  r::EntityStatus::archived),
  });
  const std::string text = "Alpha and bravo teams joined the rollout of Zephyr";
  auto state = p::run_contextual_project_scan(vault.path(), "source", "s1", text);
  ASSERT_TRUE(state);
  ASSERT_EQ(state->review_item_ids.size(), 1u);
  const auto item = vault.item(state->review_item_ids[0]);
  std::vector<std::string> ids;
  for (const auto& m : item.candidate_matches) ids.push_back(m.entity_id);
  // Five entities are eligible and four are listed; the employer and the archived one stay out
  // although their names share both terms. The two full matches tie and come in id order. entity_5
  // is cut by its rank and not by its score, since the vault with that single entity below does
  // list it.
  EXPECT_EQ(ids, (std::vector<std::string>{"entity_2", "entity_2b", "entity_3", "entity_4"}));
  EXPECT_EQ(item.scores.best_identity_match, 0.89f);
  EXPECT_EQ(item.candidate_matches[0].reasons,
            std::vector<std::string>{"The surrounding text shares 2 meaningful terms with this entity."});
  // The file is read as text because the printed digits matter: a float widened carelessly would
  // show a long tail after 0.735, which comparing parsed floats would not reveal.
  const auto stored = testing::read_file(vault.items_folder() / (item.review_item_id + ".json"));
  EXPECT_NE(stored.find("\"score\": 0.735"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"score\": 0.89"), std::string::npos);
  EXPECT_EQ(vault.registry().entities.back().notes,
            "Detected from an explicit project-name cue with possible existing matches.");

  // F = 2 of n = 5 scores 0.7.
  PrivacyVault small;
  small.add({make_entity("entity_5", "Alpha Bravo Charlie Delta Echo", r::EntityType::product, "[PRODUCT_1]")});
  auto one = p::run_contextual_project_scan(small.path(), "source", "s1", text);
  ASSERT_TRUE(one);
  const auto single = testing::read_file(small.items_folder() / (one->review_item_ids.at(0) + ".json"));
  EXPECT_NE(single.find("\"score\": 0.7,"), std::string::npos) << single;
}

TEST(ContextualScan, SkipsSpansTheDeterministicScanJustRecorded) {
  PrivacyVault vault;
  vault.add({make_entity("entity_1", "Nimbus", r::EntityType::client, "[CLIENT_1]")});
  const std::string text = "We ran the deployment of Nimbus for a client.";
  // This scan has to run first. It records Nimbus as an occurrence, and the contextual scan must
  // then neither open a review item for the cued span nor record it a second time.
  ASSERT_TRUE(p::run_entity_scan(vault.path(), "source", "s1", text));
  ASSERT_EQ(vault.registry().entities[0].occurrences.size(), 1u);
  auto state = p::run_contextual_project_scan(vault.path(), "source", "s1", text);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->review_item_ids.empty());
  EXPECT_EQ(vault.registry().entities[0].occurrences.size(), 1u);
}

TEST(ContextualScan, MeaningfulTerms) {
  // A hyphen separates terms, a possessive ending is dropped and the rest is lowered. Three
  // letters are enough for a term, as "ops" and "crm" show, while common words such as "project",
  // "used" and "lead" are left out whatever their case.
  EXPECT_EQ(p::collect_meaningful_terms("The Orion-payments project, used by ops & the CRM team's LEAD"),
            (std::set<std::string>{"crm", "ops", "orion", "payments", "team"}));
}

}  // namespace
}  // namespace tw
