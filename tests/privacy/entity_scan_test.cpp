// The deterministic entity scan: detectors, the known-name pass, resolution and limits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "services/privacy/entity_scan.hpp"
#include "support/privacy_vault.hpp"

namespace tw {
namespace {

namespace p = services::privacy;
namespace r = records;
using testing::make_alias;
using testing::make_entity;
using testing::PrivacyVault;

struct Found {
  std::string type;
  std::string name;
  std::string locator;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.type << ", " << f.name << ", " << f.locator << "}";
}

std::vector<Found> new_entities(const PrivacyVault& vault) {
  std::vector<Found> out;
  const auto reg = vault.registry();
  for (const auto& e : reg.entities)
    out.push_back({std::string(json::enum_text(e.entity_type)), e.canonical_name, e.occurrences.at(0).locator});
  return out;
}

TEST(EntityScan, DetectorsFindWhatTheirPatternsAndRulesKeep) {
  struct Case {
    std::string text;
    std::vector<Found> expected;
  };
  const std::vector<Case> cases = {
      {"Write to jane.doe@example.com.", {{"email", "jane.doe@example.com", "chars:9-29"}}},
      {"See https://acme.example.org/x.", {{"url", "https://acme.example.org/x", "chars:4-30"}}},
      {"(see https://a.example/b)", {{"url", "https://a.example/b", "chars:5-24"}}},
      {"Call (555) 123-4567", {{"phone", "555) 123-4567", "chars:6-19"}}},
      // A web address ends where the quote or bracket opened before it closes.
      {"<a href=\"https://x.example/a\">x</a>", {{"url", "https://x.example/a", "chars:9-28"}}},
      {"See 'https://x.example/b' and \xE2\x80\x9Chttps://x.example/c\xE2\x80\x9D",
       {{"url", "https://x.example/b", "chars:5-24"}, {"url", "https://x.example/c", "chars:33-52"}}},
      // A number glued to an extension or letters is the number itself.
      {"Call 555.201.9999x12 today", {{"phone", "555.201.9999", "chars:5-17"}}},
      {"Call 5558675309abc", {{"phone", "5558675309", "chars:5-15"}}},
      {"Tel5556104488 after six", {{"phone", "5556104488", "chars:3-13"}}},
      // Digits glued after letters are an identifier's, not a number someone dials.
      {"run4a6181606001", {}},
      {"Work Experience Acme Widgets Inc.", {{"organization", "Acme Widgets Inc", "chars:16-32"}}},
      {"Work Group", {}},
      {"Senior Engineer at NASA", {{"user_defined", "NASA", "chars:19-23"}}},
      {"NASA launched", {}},
      {"Engineer | ACMEX", {{"user_defined", "ACMEX", "chars:11-16"}}},
      {"Engineer at API and JSON | x", {}},
      {"Engineer at ACME Systems Inc", {{"organization", "ACME Systems Inc", "chars:12-28"}}},
      {"ZORG (a team)\nZORG alone", {{"user_defined", "ZORG", "chars:0-4"}}},
      {"Lead \xE2\x80\x94 QWERTY", {{"user_defined", "QWERTY", "chars:9-15"}}},
      // Ordinary words in capitals are no acronyms, whatever marks their line.
      {"Senior Engineer - REMOTE - FULL TIME\nSkills | AGILE | SCRUM | TEAM LEAD\nSUMMARY | SKILLS | EDUCATION", {}},
      {"Engineer at ACME (2019) | LINKEDIN | BOXES", {}},
      // A name never runs over a blank line, nor takes the sentence's first word.
      {"Kubernetes\n\nAt Contoso Bank I led", {{"organization", "Contoso Bank", "chars:15-27"}}},
      {"Kubernetes\r\n \r\nContoso Bank", {{"organization", "Contoso Bank", "chars:15-27"}}},
      // Nor over a line break of any kind: the line above a name ("Sales Associate", a section
      // title) is no part of it, and a name broken over two lines is no find.
      {"Kubernetes\nContoso Bank", {{"organization", "Contoso Bank", "chars:11-23"}}},
      {"Sales Associate\nInitrode Inc\n2019 - 2021", {{"organization", "Initrode Inc", "chars:16-28"}}},
      {"Education\r\nState University", {{"organization", "State University", "chars:11-27"}}},
      {"Soylent\nCorp", {}},
      {"Soylent\r\nCorp", {}},
      {"Soylent\u2028Corp and Acme\u2029Corp", {}},
      // What marks a line marks only that line, whatever ends it.
      {"ZORG stands\u2028Engineer | x", {}},
      {"ZORG stands\xC2\x85" "Engineer | x", {}},
      {"ZORG stands\rEngineer | x", {}},
      {"Engineer\u2029ZORG | x", {{"user_defined", "ZORG", "chars:11-15"}}},
      {"Soylent\vCorp\fx", {}},
      // Words apart on one line by any horizontal space are one name.
      {"Soylent\u00A0Corp", {{"organization", "Soylent\u00A0Corp", "chars:0-13"}}},
      {"Soylent\t Corp", {{"organization", "Soylent\t Corp", "chars:0-13"}}},
  };
  for (const auto& c : cases) {
    PrivacyVault vault;
    auto state = p::run_entity_scan(vault.path(), "source", "s1", c.text);
    ASSERT_TRUE(state) << state.error().diagnostic();
    const auto found = new_entities(vault);
    EXPECT_EQ(found, c.expected) << c.text;
    // An acronym is a guess: provisional, with one pending item at its place; the rest is confirmed.
    std::size_t acronyms = 0;
    for (const auto& entity : vault.registry().entities) {
      const bool acronym = entity.entity_type == r::EntityType::user_defined;
      acronyms += acronym ? 1 : 0;
      EXPECT_EQ(entity.status, acronym ? r::EntityStatus::provisional : r::EntityStatus::confirmed) << c.text;
    }
    EXPECT_EQ(state->status, acronyms ? r::PrivacyScanStatus::needs_review : r::PrivacyScanStatus::complete) << c.text;
    ASSERT_EQ(state->review_item_ids.size(), acronyms) << c.text;
    for (const auto& id : state->review_item_ids) {
      const auto item = vault.item(id);
      EXPECT_EQ(item.locator, found.back().locator);
      EXPECT_EQ(item.matched_text, found.back().name);
      EXPECT_EQ(item.suggested_entity_type, "userdefined");
      EXPECT_EQ(item.status, "pending");
      EXPECT_TRUE(item.candidate_matches.empty());
      EXPECT_EQ(item.context_excerpt, c.text);
    }
  }
}

TEST(EntityScan, NewEntitiesGetTokensSensitivityAndOneOccurrence) {
  PrivacyVault vault;
  const std::string text = "a@example.com then https://x.example/p and a@example.com";
  auto state = p::run_entity_scan(vault.path(), "source", "s1", text);
  ASSERT_TRUE(state);
  EXPECT_EQ(*state->scan_version, "deterministic-entity-scan-v2");
  const auto reg = vault.registry();
  EXPECT_EQ(reg.revision, 2u);
  EXPECT_EQ(reg.updated_at, *state->scanned_at);
  ASSERT_EQ(reg.entities.size(), 2u);
  const auto& email = reg.entities[0];
  EXPECT_EQ(email.public_token, "[EMAIL_1]");
  EXPECT_EQ(email.sensitivity, r::EntitySensitivity::private_);
  EXPECT_EQ(email.status, r::EntityStatus::confirmed);
  EXPECT_EQ(email.notes, "Auto-registered by a deterministic high-confidence detector.");
  ASSERT_EQ(email.aliases.size(), 1u);
  EXPECT_EQ(email.aliases[0], (r::EntityAlias{"a@example.com", "aexamplecom", "confirmed", "deterministic_scan_v2"}));
  // The second mention matched the entity the first one made.
  ASSERT_EQ(email.occurrences.size(), 2u);
  EXPECT_EQ(email.occurrences[1].locator, "chars:43-56");
  EXPECT_EQ(email.revision, 2u);
  EXPECT_EQ(reg.entities[1].public_token, "[URL_1]");
  EXPECT_EQ(reg.entities[1].sensitivity, r::EntitySensitivity::ask_before_cloud);
  EXPECT_EQ(reg.entities[1].revision, 1u);

  // The same text again: nothing new, only lastSeenAt and the registry revision move.
  ASSERT_TRUE(p::run_entity_scan(vault.path(), "source", "s1", text));
  const auto again = vault.registry();
  EXPECT_EQ(again.revision, 3u);
  ASSERT_EQ(again.entities.size(), 2u);
  EXPECT_EQ(again.entities[0].occurrences.size(), 2u);
  EXPECT_EQ(again.entities[0].revision, 2u);
}

TEST(EntityScan, KnownNamesAreFoundCaseBlindBesideNonAsciiText) {
  PrivacyVault vault;
  auto acme = make_entity("entity_1", "Acme", r::EntityType::employer, "[EMPLOYER_1]");
  acme.aliases.push_back(make_alias("ACME", "acme"));  // same span through a second name: one occurrence
  auto gone = make_entity("entity_2", "Globex", r::EntityType::employer, "[EMPLOYER_2]",
                          r::EntitySensitivity::private_, r::EntityStatus::archived);
  vault.add({acme, gone});
  struct Case {
    std::string text;
    std::vector<std::string> locators;
  };
  const std::vector<Case> cases = {
      {"Worked at ACME.", {"chars:10-14"}},
      {"Acmex and xAcme", {}},
      // A curly apostrophe elsewhere no longer switches the pass off.
      {"Acme\xE2\x80\x99s plan at acme", {"chars:0-4", "chars:17-21"}},
      {"Globex paid", {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string record = "rec" + std::to_string(i);
    ASSERT_TRUE(p::run_entity_scan(vault.path(), "source", record, cases[i].text));
    std::vector<std::string> got;
    const auto reg = vault.registry();
    for (const auto& o : reg.entities[0].occurrences)
      if (o.record_id == record) got.push_back(o.locator);
    EXPECT_EQ(got, cases[i].locators) << cases[i].text;
    EXPECT_TRUE(vault.registry().entities[1].occurrences.empty());
  }
}

TEST(EntityScan, AmbiguousAndIgnoredDetections) {
  PrivacyVault vault;
  auto one = make_entity("entity_1", "ZORG", r::EntityType::client, "[CLIENT_1]");
  auto two = make_entity("entity_2", "Zorg", r::EntityType::project, "[PROJECT_1]", r::EntitySensitivity::private_,
                         r::EntityStatus::merged);
  vault.add({one, two});
  auto reg = vault.registry();
  reg.ignored_terms.push_back({"nasa", "record", std::string("other"), "t"});
  vault.save(reg);

  const std::string text = "Engineer at ZORG, previously at NASA";
  auto state = p::run_entity_scan(vault.path(), "source", "s1", text);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, r::PrivacyScanStatus::needs_review);
  ASSERT_EQ(state->review_item_ids.size(), 1u);
  const auto item = vault.item(state->review_item_ids[0]);
  EXPECT_EQ(item.locator, "chars:12-16");
  EXPECT_EQ(item.suggested_entity_type, "userdefined");
  EXPECT_EQ(item.context_excerpt, text);
  EXPECT_EQ(item.risk, "medium");
  EXPECT_EQ(item.status, "pending");
  EXPECT_EQ(item.scores.best_identity_match, 0.75f);
  ASSERT_EQ(item.candidate_matches.size(), 2u);
  EXPECT_EQ(item.candidate_matches[1].entity_id, "entity_2");
  EXPECT_EQ(item.candidate_matches[1].reasons,
            std::vector<std::string>{"Multiple existing entities share this normalized alias."});
  const auto stored = testing::read_file(vault.items_folder() / (item.review_item_id + ".json"));
  EXPECT_NE(stored.find("\"score\": 0.75"), std::string::npos);
  EXPECT_NE(stored.find("\"resolution\": null"), std::string::npos);
  // The known-name pass recorded ZORG for the live entity; NASA is ignored everywhere.
  const auto after = vault.registry();
  EXPECT_EQ(after.entities.size(), 2u);
  EXPECT_EQ(after.entities[0].occurrences.size(), 1u);

  // Scanning again writes a second item beside the first.
  auto again = p::run_entity_scan(vault.path(), "source", "s1", text);
  ASSERT_TRUE(again);
  EXPECT_EQ(vault.items().size(), 2u);
}

TEST(EntityScan, ExcerptsAreWholeWordsOfAHundredCharactersEachSide) {
  PrivacyVault vault;
  vault.add({make_entity("entity_1", "ZORG", r::EntityType::client, "[CLIENT_1]"),
             make_entity("entity_2", "Z.O.R.G", r::EntityType::client, "[CLIENT_2]")});
  // Words of ten characters (eleven bytes): counted by characters, the window ends inside one
  // word before the name and after a space behind it.
  auto repeat = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string text = "Start " + repeat("ing\xC3\xA9nieurs ", 10) + "at ZORG" + repeat(" ing\xC3\xA9nieurs", 10);
  auto state = p::run_entity_scan(vault.path(), "source", "s1", text);
  ASSERT_TRUE(state);
  ASSERT_EQ(state->review_item_ids.size(), 1u);
  EXPECT_EQ(vault.item(state->review_item_ids[0]).context_excerpt,
            repeat("ing\xC3\xA9nieurs ", 8) + "at ZORG" + repeat(" ing\xC3\xA9nieurs", 9));
}

TEST(EntityScan, NamesWithoutAsciiLettersOrDigitsAreNeverMerged) {
  PrivacyVault vault;
  // Two different phone numbers in Arabic-Indic digits both normalise to "".
  const std::string first = "\xD9\xA5\xD9\xA5\xD9\xA5 \xD9\xA1\xD9\xA2\xD9\xA3 \xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7";
  const std::string second = "\xD9\xA9\xD9\xA9\xD9\xA9 \xD9\xA8\xD9\xA8\xD9\xA8 \xD9\xA7\xD9\xA7\xD9\xA7\xD9\xA7";
  auto state = p::run_entity_scan(vault.path(), "source", "s1", "call " + first + " or " + second);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->review_item_ids.empty());
  const auto reg = vault.registry();
  ASSERT_EQ(reg.entities.size(), 2u);
  EXPECT_EQ(reg.entities[0].canonical_name, first);
  EXPECT_EQ(reg.entities[1].canonical_name, second);
  EXPECT_EQ(reg.entities[1].occurrences.size(), 1u);
}

TEST(EntityScan, FailuresWriteNothing) {
  PrivacyVault vault;
  const auto before = vault.snapshot();
  // Not UTF-8.
  auto bad = p::run_entity_scan(vault.path(), "source", "s1", "a\xFF b@example.com");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::DocumentExtraction);
  EXPECT_EQ(vault.snapshot(), before);
  // A damaged registry.
  testing::write_file(vault.registry_file(), "{\"schemaVersion\": 1");
  auto damaged = p::run_entity_scan(vault.path(), "source", "s1", "x");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind(), ErrorKind::Json);
  std::filesystem::remove(vault.registry_file());
  auto missing = p::run_entity_scan(vault.path(), "source", "s1", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
}

TEST(EntityScan, AdversarialTextsFinishInBoundedTime) {
  const std::vector<std::string> texts = {
      std::string(100 * 1024, 'a'),
      [] {
        std::string s;
        while (s.size() < 100 * 1024) s += "a.";
        return s + "@";
      }(),
      [] {
        std::string s;
        while (s.size() < 200 * 1024) s += "Alpha Beta Gamma Delta Epsilon Zeta ";
        return s;
      }(),
  };
  for (const auto& text : texts) {
    PrivacyVault vault;
    const auto before = vault.snapshot();
    const auto start = std::chrono::steady_clock::now();
    auto state = p::run_entity_scan(vault.path(), "source", "s1", text);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60.0);
    // Either the scan finishes, or it stops with a clear error and changes nothing.
    if (!state) {
      EXPECT_EQ(state.error().kind(), ErrorKind::DocumentExtraction);
      EXPECT_NE(state.error().text().find("limit"), std::string::npos) << state.error().text();
      EXPECT_EQ(vault.snapshot(), before);
    }
  }
}

TEST(EntityScan, StopLists) {
  for (std::string_view t : {"project", " Project\n", "IMPLEMENTATION"}) EXPECT_TRUE(p::is_generic_term(t)) << t;
  for (std::string_view t : {"Projects", "Projekt", "projects"}) EXPECT_FALSE(p::is_generic_term(t)) << t;
  for (std::string_view t : {"api", "Json", "AI", "SAAS"}) EXPECT_TRUE(p::is_common_acronym(t)) << t;
  for (std::string_view t : {"A", " API", "NASA", "DOCXS"}) EXPECT_FALSE(p::is_common_acronym(t)) << t;
}

}  // namespace
}  // namespace tw
