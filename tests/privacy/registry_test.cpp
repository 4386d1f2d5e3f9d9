// Registry operations: normalisation, lookup, tokens, occurrences and the pending count.
#include <gtest/gtest.h>

#include "services/privacy/entity_registry.hpp"
#include "services/vault/vault_service.hpp"
#include "support/privacy_vault.hpp"

namespace tw {
namespace {

namespace p = services::privacy;
namespace r = records;
using testing::make_alias;
using testing::make_entity;
using testing::make_item;
using testing::PrivacyVault;

TEST(EntityRegistry, NewRegistryIsEmptyAtRevisionOne) {
  const auto reg = tw::services::new_entity_registry("vault_x");
  EXPECT_EQ(reg.revision, 1u);
  EXPECT_EQ(reg.created_at, reg.updated_at);
  EXPECT_TRUE(reg.registry_id.starts_with("registry_"));
  EXPECT_EQ(reg.vault_id, "vault_x");
  EXPECT_TRUE(reg.token_counters.empty() && reg.entities.empty() && reg.token_redirects.empty() &&
              reg.ignored_terms.empty());
  const auto text = json::write_pretty(reg);
  EXPECT_NE(text.find("\"tokenCounters\": {}"), std::string::npos) << text;
}

TEST(EntityRegistry, NormalisesToAsciiLettersAndDigits) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Acme, Inc.", "acmeinc"}, {"ACME INC", "acmeinc"}, {"acme-inc", "acmeinc"},
      {"Café Noir", "cafnoir"},  {"Ácme", "cme"},         {"\xD9\xA1\xD9\xA2\xD9\xA3", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(p::normalize_entity_name(in), out) << in;
}

TEST(EntityRegistry, LookupFollowsCanonicalAndLiveAliases) {
  auto acme = make_entity("entity_1", "Acme, Inc.", r::EntityType::employer, "[EMPLOYER_1]");
  auto stale = make_entity("entity_2", "Other", r::EntityType::client, "[CLIENT_1]");
  stale.aliases.push_back(make_alias("Zeta", "oldzeta"));          // stale stored value
  stale.aliases.push_back(make_alias("Nope", "nope", "rejected"));  // never matches
  stale.aliases.push_back(make_alias("Yes", "yes", "Rejected"));    // other case does
  auto merged = make_entity("entity_3", "ACME INC", r::EntityType::employer, "[EMPLOYER_2]",
                            r::EntitySensitivity::private_, r::EntityStatus::merged);
  const std::vector<r::PrivateEntity> entities{acme, stale, merged};

  EXPECT_EQ(p::find_entity_by_normalized_name(entities, "acmeinc"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(p::find_entity_by_normalized_name(entities, "oldzeta"), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(p::find_entity_by_normalized_name(entities, "zeta").empty());
  EXPECT_TRUE(p::find_entity_by_normalized_name(entities, "nope").empty());
  EXPECT_EQ(p::find_entity_by_normalized_name(entities, "yes"), (std::vector<std::size_t>{1}));

  // A name without ASCII letters or digits identifies nothing, even against an entity whose
  // own name normalises to "".
  auto digits = make_entity("entity_4", "\xD9\xA1\xD9\xA2", r::EntityType::phone, "[PHONE_1]");
  EXPECT_TRUE(p::find_entity_by_normalized_name({digits}, "").empty());
}

TEST(EntityRegistry, TokensComeFromGrowingCounters) {
  auto reg = tw::services::new_entity_registry("v");
  EXPECT_EQ(p::mint_public_token(reg, r::EntityType::employer), "[EMPLOYER_1]");
  EXPECT_EQ(p::mint_public_token(reg, r::EntityType::employer), "[EMPLOYER_2]");
  EXPECT_EQ(p::mint_public_token(reg, r::EntityType::client), "[CLIENT_1]");
  EXPECT_EQ(p::mint_public_token(reg, r::EntityType::user_defined), "[ENTITY_1]");
  reg.token_counters["EMPLOYER"] = 7;
  EXPECT_EQ(p::mint_public_token(reg, r::EntityType::employer), "[EMPLOYER_8]");
}

TEST(EntityRegistry, OccurrencesAreKeyedByRecordIdAndLocator) {
  auto e = make_entity("entity_1", "Acme", r::EntityType::employer, "[EMPLOYER_1]");
  const std::string text = "at Acme and Ács";
  p::record_entity_occurrence(e, "source", "s1", text, 3, 7, 0.9f, 0.8f, "t1");
  ASSERT_EQ(e.occurrences.size(), 1u);
  EXPECT_EQ(e.occurrences[0].locator, "chars:3-7");
  EXPECT_EQ(e.occurrences[0].matched_text, "Acme");
  EXPECT_EQ(e.occurrences[0].identity_match_confidence, 1.0f);
  EXPECT_EQ(e.revision, 2u);
  EXPECT_EQ(e.updated_at, "t1");

  // Same record id and span under another record type: only lastSeenAt moves.
  p::record_entity_occurrence(e, "story", "s1", text, 3, 7, 0.1f, 0.1f, "t2");
  ASSERT_EQ(e.occurrences.size(), 1u);
  EXPECT_EQ(e.occurrences[0].last_seen_at, "t2");
  EXPECT_EQ(e.occurrences[0].first_seen_at, "t1");
  EXPECT_EQ(e.occurrences[0].record_type, "source");
  EXPECT_EQ(e.occurrences[0].extraction_confidence, 0.9f);
  EXPECT_EQ(e.revision, 2u);
  EXPECT_EQ(e.updated_at, "t1");

  // A span ending inside "Á" keeps an empty matched text.
  p::record_entity_occurrence(e, "source", "s1", text, 12, 13, 0.9f, 0.8f, "t3");
  ASSERT_EQ(e.occurrences.size(), 2u);
  EXPECT_EQ(e.occurrences[1].matched_text, "");
  EXPECT_EQ(e.revision, 3u);
}

TEST(EntityRegistry, PendingCountReadsEveryJsonItem) {
  PrivacyVault vault;
  EXPECT_EQ(*tw::services::count_pending_review_items(vault.path()), 0u);
  std::filesystem::remove_all(vault.items_folder());
  EXPECT_EQ(*tw::services::count_pending_review_items(vault.path()), 0u);  // no folder

  vault.put(make_item("review_1", "Atlas"));
  vault.put(make_item("review_2", "Beta", "project", "dismissed"));
  testing::write_file(vault.items_folder() / "notes.txt", "not an item");
  EXPECT_EQ(*tw::services::count_pending_review_items(vault.path()), 1u);

  // The vault summary reports the same count.
  auto summary = services::build_vault_summary(vault.path(), vault.document());
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->pending_privacy_review_count, 1u);

  testing::write_file(vault.items_folder() / "broken.json", "{");
  auto broken = tw::services::count_pending_review_items(vault.path());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), ErrorKind::Json);
}

TEST(EntityRegistry, PlainFileNames) {
  for (std::string_view ok : {"review_1", "a.b", "x y"}) EXPECT_TRUE(p::is_plain_file_name(ok)) << ok;
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."), std::string_view("a/b"),
                               std::string_view("a\\b"), std::string_view("c:d"), std::string_view("a\0b", 3)})
    EXPECT_FALSE(p::is_plain_file_name(bad)) << bad;
}

}  // namespace
}  // namespace tw
