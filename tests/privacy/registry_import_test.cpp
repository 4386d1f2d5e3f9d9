// An import scans against a registry whose unrelated occurrences are kept as read: what it writes
// is what the whole read and write give, byte for byte, and a damaged registry fails alike.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "io_utils/json_file.hpp"
#include "json/record.hpp"
#include "services/import/source_import.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/privacy/lazy_entity_registry.hpp"
#include "services/vault/privacy_files.hpp"
#include "services/vault/vault_service.hpp"
#include "support/privacy_vault.hpp"
#include "support/vault_fixture.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
namespace p = services::privacy;
namespace r = records;
using testing::make_alias;
using testing::make_entity;
using testing::make_occurrence;

// A real vault whose registry holds three confirmed entities with occurrences in older sources
// and one provisional entity.
struct GrownVault {
  testing::TempDir dir;
  fs::path vault = dir / "vault";
  fs::path incoming = dir / "incoming";

  GrownVault() {
    fs::create_directories(incoming);
    EXPECT_TRUE(services::create_vault_folder(vault, "Grown"));
    auto reg = registry();
    const char* names[] = {"Qzhold Trading", "Marlow Freight", "Vintner Labs"};
    for (int i = 0; i < 3; ++i) {
      auto e = make_entity("entity_" + std::to_string(i), names[i], r::EntityType::client, "[CLIENT_" + std::to_string(i + 1) + "]");
      e.aliases.push_back(make_alias(names[i], p::normalize_entity_name(names[i])));
      for (int o = 0; o < 5; ++o) {
        auto occ = make_occurrence("source_old" + std::to_string(o), p::make_locator(o * 40, o * 40 + 14), names[i]);
        occ.extraction_confidence = occ.type_confidence = occ.identity_match_confidence = 0.95f;
        e.occurrences.push_back(occ);
      }
      reg.entities.push_back(e);
    }
    auto provisional = make_entity("entity_p", "Project Heron", r::EntityType::project, "[PROJECT_1]",
                                   r::EntitySensitivity::private_, r::EntityStatus::provisional);
    provisional.occurrences.push_back(make_occurrence("source_old1", "chars:3-16", "Project Heron"));
    reg.entities.push_back(provisional);
    reg.token_counters = {{"CLIENT", 3}, {"PROJECT", 1}};
    EXPECT_TRUE(p::save_entity_registry(vault, reg));
  }

  r::PrivateEntityRegistry registry() const {
    auto reg = services::read_entity_registry(vault);
    EXPECT_TRUE(reg) << reg.error().diagnostic();
    return reg ? *reg : r::PrivateEntityRegistry{};
  }
  std::string registry_bytes() const { return testing::read_file(services::registry_path(vault)); }
  void put_registry_bytes(const std::string& bytes) const { testing::write_file(services::registry_path(vault), bytes); }
  fs::path note(const std::string& name, const std::string& text) const {
    testing::write_file(incoming / name, text);
    return incoming / name;
  }
};

std::string entity_text(const std::string& registry_bytes, std::string_view entity_id) {
  // The entity's object as written: from its id's line to the next entity or the list's end.
  const auto at = registry_bytes.find("\"entityId\": \"" + std::string(entity_id) + "\"");
  auto end = registry_bytes.find("\"entityId\"", at + 1);
  if (end == std::string::npos) end = registry_bytes.find("\"tokenRedirects\"", at);
  return registry_bytes.substr(at, end - at);
}

TEST(RegistryImport, ImportWritesWhatTheWholeWriterWritesAndTouchesOnlyWhatItFinds) {
  GrownVault v;
  const auto before = v.registry();
  const std::string before_bytes = v.registry_bytes();
  auto imported = services::import::run_source_import(
      v.vault, v.note("note.txt", "We shipped the rollout with Marlow Freight last spring.\n"), r::SourceType::other);
  ASSERT_TRUE(imported) << imported.error().diagnostic();
  ASSERT_TRUE(imported->created);
  const std::string source_id = imported->source.source_id;

  const std::string after_bytes = v.registry_bytes();
  const auto after = v.registry();
  // Byte for byte the whole writer's text for what the file holds.
  EXPECT_EQ(after_bytes, json::write_pretty(after));

  ASSERT_EQ(after.entities.size(), before.entities.size());
  for (std::size_t i = 0; i < before.entities.size(); ++i) {
    const auto& was = before.entities[i];
    const auto& now = after.entities[i];
    if (was.entity_id == "entity_1") {
      // The old occurrences first, unchanged, then the new one of this source.
      ASSERT_EQ(now.occurrences.size(), was.occurrences.size() + 1);
      EXPECT_TRUE(std::equal(was.occurrences.begin(), was.occurrences.end(), now.occurrences.begin()));
      EXPECT_EQ(now.occurrences.back().record_id, source_id);
      EXPECT_EQ(now.occurrences.back().matched_text, "Marlow Freight");
      EXPECT_EQ(now.revision, was.revision + 1);
    } else {
      EXPECT_EQ(now, was) << was.entity_id;
      EXPECT_EQ(entity_text(after_bytes, was.entity_id), entity_text(before_bytes, was.entity_id)) << was.entity_id;
    }
  }
  EXPECT_EQ(after.revision, before.revision + 2);  // one per scan run

  // The names cache describes the file just written, so no later read goes back to it.
  const auto names = services::load_registry_names(v.vault);
  ASSERT_TRUE(names);
  EXPECT_EQ(static_cast<const r::PrivateEntityRegistry&>(*names),
            static_cast<const r::PrivateEntityRegistry&>(services::registry_names_of(after)));
  const std::string cache = testing::read_file(services::registry_names_cache_path(v.vault));
  EXPECT_NE(cache.find(json::write_compact<r::PrivateEntityRegistry>(services::registry_names_of(after))),
            std::string::npos);
}

TEST(RegistryImport, RescanOfARecordWithKeptOccurrencesRefreshesThemInPlace) {
  GrownVault v;
  const auto before = v.registry();
  // "Qzhold Trading" at 40-54 of source_old1 is already held; the scan sees it again there.
  std::string text(40, ' ');
  text.replace(0, 9, "Notes on:");
  text += "Qzhold Trading shipped it.";
  auto scanned = p::run_entity_scan(v.vault, "source", "source_old1", text);
  ASSERT_TRUE(scanned) << scanned.error().diagnostic();
  const auto after = v.registry();
  EXPECT_EQ(v.registry_bytes(), json::write_pretty(after));
  const auto& was = before.entities[0].occurrences;
  const auto& now = after.entities[0].occurrences;
  ASSERT_EQ(now.size(), was.size());  // refreshed, not added again
  EXPECT_EQ(now[1].occurrence_id, was[1].occurrence_id);
  EXPECT_NE(now[1].last_seen_at, was[1].last_seen_at);
  for (std::size_t i = 0; i < now.size(); ++i)
    if (i != 1) EXPECT_EQ(now[i], was[i]);
  for (std::size_t e = 1; e < before.entities.size(); ++e) EXPECT_EQ(after.entities[e], before.entities[e]);
}

// A file in another layout than the writer's (an older build, a hand edit): the lists that are
// not the writer's own are parsed and written again, so the result is still the whole writer's.
TEST(RegistryImport, RegistriesInOtherLayoutsComeOutAsTheWholeWriterWritesThem) {
  struct Case {
    const char* name;
    std::string (*rewrite)(std::string);
    std::size_t kept;  // entities whose occurrences stay as read (the provisional one never)
  };
  auto replace_first = [](std::string s, std::string_view from, std::string_view to) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  static decltype(replace_first)* edit = nullptr;
  edit = &replace_first;
  const Case cases[] = {
      {"as written", [](std::string s) { return s; }, 3},
      {"compact", [](std::string s) {
         return json::write_compact(*json::read_text<r::PrivateEntityRegistry>(s));
       }, 0},
      {"an escape in one value", [](std::string s) { return (*edit)(s, "\"recordType\": \"source\"", "\"recordType\": \"sourc\\u0065\""); }, 2},
      {"a number in another spelling", [](std::string s) { return (*edit)(s, "\"typeConfidence\": 0.95", "\"typeConfidence\": 0.950"); }, 2},
      {"an unknown key", [](std::string s) { return (*edit)(s, "\"locator\":", "\"later\": [1, {\"x\": null}],\n          \"locator\":"); }, 2},
      {"other indentation", [](std::string s) { return (*edit)(s, "\n          \"occurrenceId\"", "\n\t\"occurrenceId\""); }, 2},
      {"a space before a comma", [](std::string s) { return (*edit)(s, "},\n        {", "} ,\n        {"); }, 2},
      {"a space before the list's colon", [](std::string s) { return (*edit)(s, "\"occurrences\": [", "\"occurrences\" : ["); }, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GrownVault v;
    v.put_registry_bytes(c.rewrite(v.registry_bytes()));
    const auto whole = v.registry();
    auto lazy = p::LazyEntityRegistry::load(v.vault);
    ASSERT_TRUE(lazy) << lazy.error().diagnostic();
    EXPECT_EQ(lazy->kept_entities(), c.kept);
    ASSERT_TRUE(lazy->save(v.vault));
    EXPECT_EQ(v.registry_bytes(), json::write_pretty(whole));
    EXPECT_EQ(v.registry(), whole);
  }
}

// Only a file this program's writer put in place is read by its lines; a copy by another program,
// or one the names cache only read, is checked element by element, so what is written back is
// the whole writer's text either way.
TEST(RegistryImport, OnlyTheWritersOwnFileIsReadByItsLines) {
  // The occurrences' keys in another order, the writer's indentation otherwise.
  auto reordered = [](std::string s) {
    std::string out;
    std::size_t at = 0;
    const std::string type = "          \"recordType\": \"source\",\n";
    while (true) {
      const auto found = s.find(type, at);
      if (found == std::string::npos) break;
      const auto id_end = s.find('\n', found + type.size()) + 1;  // the recordId line after it
      out.append(s, at, found - at);
      out.append(s, found + type.size(), id_end - found - type.size());
      out += type;
      at = id_end;
    }
    out.append(s, at);
    return out;
  };
  struct Case {
    const char* name;
    void (*change)(GrownVault&, std::string (*)(std::string));
    bool by_lines;
  };
  const Case cases[] = {
      {"just written", [](GrownVault&, std::string (*)(std::string)) {}, true},
      {"written again by another program",
       [](GrownVault& v, std::string (*)(std::string)) {
         // A tick later, so the file's times show the write.
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         v.put_registry_bytes(v.registry_bytes());
       },
       false},
      {"another layout, the names cache made from a read of it",
       [](GrownVault& v, std::string (*edit)(std::string)) {
         v.put_registry_bytes(edit(v.registry_bytes()));
         std::this_thread::sleep_for(std::chrono::milliseconds(150));  // settled, so the read leaves a cache
         ASSERT_TRUE(services::load_registry_names(v.vault));
         ASSERT_TRUE(fs::is_regular_file(services::registry_names_cache_path(v.vault)));
       },
       false},
  };
  static decltype(reordered)* edit = &reordered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GrownVault v;
    c.change(v, [](std::string s) { return (*edit)(std::move(s)); });
    const auto whole = v.registry();
    auto lazy = p::LazyEntityRegistry::load(v.vault);
    ASSERT_TRUE(lazy) << lazy.error().diagnostic();
    EXPECT_EQ(lazy->lists_found_by_lines(), c.by_lines);
    ASSERT_TRUE(lazy->prepare_for_record("source_new"));  // touches no kept list
    ASSERT_TRUE(lazy->save(v.vault));
    EXPECT_EQ(v.registry_bytes(), json::write_pretty(whole));
    // Once written here, the next read is by lines.
    auto again = p::LazyEntityRegistry::load(v.vault);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->lists_found_by_lines());
    EXPECT_EQ(again->kept_entities(), 3u);
  }
}

// A list found by its lines is decoded only when a scan asks for it; one that does not read
// then fails that scan with the whole read's error, and the file stays as it was.
TEST(RegistryImport, AKeptListThatDoesNotReadFailsTheScanThatNeedsIt) {
  GrownVault v;
  const auto before = v.registry();
  std::string bytes = v.registry_bytes();
  const std::string_view from = "\"extractionConfidence\": 0.95";
  const auto at = bytes.find(from, bytes.find("entity_1"));
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, from.size(), "\"extractionConfidence\": \"high\"");
  v.put_registry_bytes(bytes);
  const auto whole = services::read_entity_registry(v.vault);
  ASSERT_FALSE(whole);
  // As if this program had written it: only then are lists taken by their lines.
  services::write_registry_names_cache(v.vault, before);
  auto lazy = p::LazyEntityRegistry::load(v.vault);
  ASSERT_TRUE(lazy) << lazy.error().diagnostic();
  ASSERT_TRUE(lazy->lists_found_by_lines());

  auto scanned = p::run_entity_scan(v.vault, "source", "source_old2", "Marlow Freight again.");
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().kind(), whole.error().kind());
  EXPECT_EQ(scanned.error().diagnostic(), whole.error().diagnostic());
  EXPECT_EQ(v.registry_bytes(), bytes);
}

// A damaged registry fails the import as the whole read fails, with the same error, and stays
// as it was.
TEST(RegistryImport, DamagedRegistryFailsTheImportWithTheWholeReadsError) {
  const std::pair<const char*, std::pair<std::string_view, std::string_view>> cases[] = {
      {"missing field", {"\"occurrenceId\": \"occurrence_source_old2chars:80-94\",", ""}},
      {"wrong type", {"\"extractionConfidence\": 0.95", "\"extractionConfidence\": \"high\""}},
      {"duplicate field", {"\"recordType\": \"source\",", "\"recordType\": \"source\", \"recordType\": \"source\","}},
      {"invalid UTF-8", {"\"matchedText\": \"Marlow Freight\"", "\"matchedText\": \"Marlow \xC3\x28\""}},
      {"not a list", {"\"occurrences\": [", "\"occurrences\": {\"a\": ["}},
      {"trailing comma", {"\n      ],\n      \"redirectToEntityId\"", ",\n      ],\n      \"redirectToEntityId\""}},
      {"cut short", {"\"lastSeenAt\"", ""}},
      // The registry's own version, the first one in the file.
      {"made by a newer build", {"\"schemaVersion\": 1,", "\"schemaVersion\": 99,"}},
  };
  for (const auto& [name, edit] : cases) {
    SCOPED_TRACE(name);
    GrownVault v;
    std::string bytes = v.registry_bytes();
    const bool top = std::string_view(name) == "made by a newer build";
    const auto at = bytes.find(edit.first, top ? 0 : bytes.find("entity_1"));
    ASSERT_NE(at, std::string::npos);
    if (std::string_view(name) == "cut short") bytes.resize(at);
    else bytes.replace(at, edit.first.size(), edit.second);
    v.put_registry_bytes(bytes);
    const auto whole = services::read_entity_registry(v.vault);
    ASSERT_FALSE(whole);
    auto imported = services::import::run_source_import(v.vault, v.note("n.txt", "Marlow Freight again.\n"),
                                                        r::SourceType::other);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().kind(), whole.error().kind());
    EXPECT_EQ(imported.error().diagnostic(), whole.error().diagnostic());
    auto scanned = p::run_entity_scan(v.vault, "source", "source_new", "Marlow Freight again.");
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error().diagnostic(), whole.error().diagnostic());
    EXPECT_EQ(v.registry_bytes(), bytes);
  }
}

}  // namespace
}  // namespace tw
