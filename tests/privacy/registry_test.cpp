// Registry operations: normalisation, lookup, tokens, occurrences and the pending count.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "services/privacy/entity_registry.hpp"
#include "services/privacy/redaction_service.hpp"
#include "services/vault/privacy_files.hpp"
#include "services/vault/vault_service.hpp"
#include "support/privacy_vault.hpp"

namespace tw {
namespace {

namespace p = services::privacy;
namespace r = records;
using testing::make_alias;
using testing::make_entity;
using testing::make_item;
using testing::make_occurrence;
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


// A registry with a settled entity holding many occurrences and a provisional one awaiting review.
r::PrivateEntityRegistry registry_with_occurrences(const PrivacyVault& v, std::size_t occurrences) {
  auto reg = v.registry();
  auto acme = make_entity("entity_1", "Acme Corp", r::EntityType::client, "[CLIENT_1]");
  acme.aliases.push_back(make_alias("ACME", "acme"));
  for (std::size_t i = 0; i < occurrences; ++i)
    acme.occurrences.push_back(make_occurrence("source_" + std::to_string(i % 50), "chars:" + std::to_string(i) + "-9"));
  auto maybe = make_entity("entity_2", "Orbit Labs", r::EntityType::project, "[PROJECT_1]",
                           r::EntitySensitivity::private_, r::EntityStatus::provisional);
  maybe.occurrences.push_back(make_occurrence("source_7", "chars:4-14", "Orbit Labs"));
  reg.entities = {acme, maybe};
  reg.ignored_terms.push_back({"teamwork", "vault", std::nullopt, "2026-03-01T09:00:00+00:00"});
  reg.token_counters = {{"CLIENT", 1}, {"PROJECT", 1}};
  return reg;
}

TEST(RegistryNames, TheViewHoldsEverythingButSettledOccurrencesAndIsReadFromTheWritersCache) {
  PrivacyVault v;
  const auto reg = registry_with_occurrences(v, 3000);
  ASSERT_TRUE(p::save_entity_registry(v.path(), reg));
  // The writer writes the registry as write_pretty would, in pieces.
  EXPECT_EQ(testing::read_file(v.registry_file()), json::write_pretty(reg));
  EXPECT_TRUE(std::filesystem::is_regular_file(services::registry_names_cache_path(v.path())));

  const auto names = services::load_registry_names(v.path());
  ASSERT_TRUE(names) << names.error().diagnostic();
  EXPECT_EQ(static_cast<const r::PrivateEntityRegistry&>(*names),
            static_cast<const r::PrivateEntityRegistry&>(services::registry_names_of(reg)));
  ASSERT_EQ(names->entities.size(), 2u);
  EXPECT_TRUE(names->entities[0].occurrences.empty());
  EXPECT_EQ(names->entities[0].aliases, reg.entities[0].aliases);
  EXPECT_EQ(names->entities[1].occurrences, reg.entities[1].occurrences);
  EXPECT_EQ(names->ignored_terms, reg.ignored_terms);
  EXPECT_EQ(names->token_counters, reg.token_counters);
  EXPECT_EQ(names->revision, reg.revision);

  // What the outbound gate reads is the view: the registered name leaves as its token.
  const auto redacted = p::redact_for_export(v.path(), "Met ACME today.");
  ASSERT_TRUE(redacted) << redacted.error().diagnostic();
  EXPECT_EQ(redacted->text, "Met [CLIENT_1] today.");
}

TEST(RegistryNames, ACacheThatDoesNotDescribeTheRegistryIsNeverBelieved) {
  PrivacyVault v;
  auto reg = registry_with_occurrences(v, 10);
  ASSERT_TRUE(p::save_entity_registry(v.path(), reg));
  const auto cache = services::registry_names_cache_path(v.path());
  auto names_now = [&] {
    auto names = services::load_registry_names(v.path());
    EXPECT_TRUE(names) << names.error().diagnostic();
    return names ? names->entities.front().canonical_name : std::string();
  };

  // Replaced by another program: the view follows the file, not the cache.
  reg.entities.front().canonical_name = "Zenith Partners";
  v.save(reg);
  EXPECT_EQ(names_now(), "Zenith Partners");
  // Damaged caches, torn or of another form, are read past.
  for (const std::string bytes : {std::string("garbage"), std::string(), testing::read_file(cache).substr(0, 40)}) {
    testing::write_file(cache, bytes);
    EXPECT_EQ(names_now(), "Zenith Partners");
  }
  // Once the file has settled, a read leaves a cache that the next read uses.
  std::filesystem::remove(cache);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(names_now(), "Zenith Partners");
  EXPECT_TRUE(std::filesystem::is_regular_file(cache));
  EXPECT_EQ(names_now(), "Zenith Partners");

  // The registry must still be this vault's own, cache or not.
  auto document = v.document();
  document.vault_id = "vault_01890000-0000-7000-8000-00000000beef";
  v.save_document(document);
  const auto foreign = services::load_registry_names(v.path());
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().kind(), ErrorKind::InvalidVault);
  // A registry that does not read fails the view as it fails the whole read.
  testing::write_file(v.registry_file(), "{");
  const auto broken = services::load_registry_names(v.path());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), p::load_entity_registry(v.path()).error().kind());
}

// The write journal links the registry's old content before a writer reads it, and drops the
// link after: that moves the file's change time alone, and the file is still the writer's own
// write (its layout read by lines, its names from the cache). A change of its bytes in place, or
// another file put in its place with the same times, is not.
TEST(RegistryNames, TheWritersOwnRegistryIsKnownThroughTheJournalsLinkAndNotOnceChanged) {
  namespace fs = std::filesystem;
  const auto stamp_of = [](const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return io::file_stamp_of(st);
  };
  // Same length, so only the bytes differ.
  const auto rename_acme = [](std::string text) {
    const auto at = text.find("\"Acme Corp\"");
    EXPECT_NE(at, std::string::npos);
    text.replace(at, 11, "\"Acne Corp\"");
    return text;
  };
  struct Case {
    const char* label;
    std::function<void(const fs::path& registry)> change;
    bool still_the_write;
    const char* name_after;
  };
  const std::vector<Case> cases = {
      {"a link made beside it and dropped",
       [](const fs::path& registry) {
         const fs::path link = registry.parent_path() / "kept-link";
         fs::create_hard_link(registry, link);
         fs::remove(link);
       },
       true, "Acme Corp"},
      {"its bytes changed in place",
       [&](const fs::path& registry) {
         const auto written = fs::last_write_time(registry);
         std::fstream file(registry, std::ios::in | std::ios::out | std::ios::binary);
         const std::string text = rename_acme(testing::read_file(registry));
         file.write(text.data(), static_cast<std::streamsize>(text.size()));
         file.close();
         if (fs::last_write_time(registry) == written) fs::last_write_time(registry, written + std::chrono::seconds(1));
       },
       false, "Acne Corp"},
      {"another file moved into its place with its times",
       [&](const fs::path& registry) {
         const fs::path other = registry.parent_path() / "other.json";
         testing::write_file(other, rename_acme(testing::read_file(registry)));
         fs::last_write_time(other, fs::last_write_time(registry));
         fs::rename(other, registry);
       },
       false, "Acne Corp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PrivacyVault v;
    ASSERT_TRUE(p::save_entity_registry(v.path(), registry_with_occurrences(v, 10)));
    ASSERT_TRUE(services::registry_written_here(v.path(), stamp_of(v.registry_file())));
    c.change(v.registry_file());
    EXPECT_EQ(services::registry_written_here(v.path(), stamp_of(v.registry_file())), c.still_the_write);
    const auto names = services::load_registry_names(v.path());
    ASSERT_TRUE(names) << names.error().diagnostic();
    EXPECT_EQ(names->entities.front().canonical_name, c.name_after);
  }
}

}  // namespace
}  // namespace tw
