// A résumé imported as a user imports it: its capitalised header words are no private entities,
// a real acronym waits for review, names keep no sentence punctuation and no blank line, review
// items show whole words and name the document they came from.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "io_utils/json_file.hpp"
#include "records/privacy/entity_registry.hpp"
#include "services/import/import_task.hpp"
#include "services/privacy/confidentiality_transform.hpp"
#include "services/privacy/english_words.hpp"
#include "services/privacy/entity_review.hpp"
#include "services/vault/vault_service.hpp"
#include "support/ipc_driver.hpp"
#include "support/vault_fixture.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
namespace p = services::privacy;
namespace r = records;

const std::string kResume =
    "Jordan Example\n"
    "Senior Engineer - REMOTE - FULL TIME\n"
    "Skills | AGILE | SCRUM | TEAM LEAD\n"
    "SUMMARY | SKILLS | EDUCATION\n"
    "Engineer | ZQXT\n"
    "Kubernetes\n"
    "\n"
    "At Contoso Bank I led the platform engineers, reviewers and maintainers, who wrote the migration "
    "playbooks and built the release tooling; together we designed a tool called Harrier. It shipped.\n";

bool is_word_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

class ResumeScan : public ::testing::Test {
 protected:
  ResumeScan() {
    auto created = services::create_vault_folder(vault, "Resume");
    EXPECT_TRUE(created) << created.error().diagnostic();
    testing::write_file(outside / "Jordan resume.md", kResume);
  }

  r::PrivateEntityRegistry registry() const {
    auto read = io::read_json<r::PrivateEntityRegistry>(vault / "privacy" / "entity-registry.json");
    EXPECT_TRUE(read) << read.error().diagnostic();
    return read ? *read : r::PrivateEntityRegistry{};
  }

  testing::TempDir dir;
  testing::ScopedEnv appdata{"LOCALAPPDATA", (dir.path() / "appdata").string()};
  fs::path vault = dir.path() / "vault";
  fs::path outside = dir.path();
};

TEST_F(ResumeScan, HeaderWordsStayWordsAndAnAcronymWaitsForReview) {
  ASSERT_FALSE(p::english_words().empty()) << "the English word list is missing: install wamerican (scripts/setup.sh)";
  auto imported = services::import::run_import_source_task(
      {vault.string(), (outside / "Jordan resume.md").string(), r::SourceType::resume});
  ASSERT_TRUE(imported) << imported.error().message;

  const auto reg = registry();
  std::vector<std::string> names;
  for (const auto& entity : reg.entities) names.push_back(entity.canonical_name);
  for (const char* word : {"REMOTE", "FULL", "TIME", "AGILE", "SCRUM", "TEAM", "LEAD", "SUMMARY", "SKILLS", "EDUCATION",
                           "Skills", "Kubernetes"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), word), 0) << word;
  }
  auto named = [&](const std::string& name) -> const r::PrivateEntity* {
    for (const auto& entity : reg.entities)
      if (entity.canonical_name == name) return &entity;
    return nullptr;
  };
  // The organisation starts after the blank line and the sentence's first word; the cue's name
  // ends before the full stop.
  ASSERT_NE(named("Contoso Bank"), nullptr) << ::testing::PrintToString(names);
  EXPECT_EQ(named("Contoso Bank")->status, r::EntityStatus::confirmed);
  ASSERT_NE(named("Harrier"), nullptr) << ::testing::PrintToString(names);
  const auto* acronym = named("ZQXT");
  ASSERT_NE(acronym, nullptr) << ::testing::PrintToString(names);
  EXPECT_EQ(acronym->status, r::EntityStatus::provisional);
  EXPECT_EQ(acronym->entity_type, r::EntityType::user_defined);
  EXPECT_EQ(acronym->public_token, "[ENTITY_1]");

  auto views = p::list_entity_reviews(vault, true);
  ASSERT_TRUE(views) << views.error().diagnostic();
  std::vector<std::string> asked;
  for (const auto& view : *views) {
    asked.push_back(view.matched_text);
    EXPECT_EQ(view.record_id, imported->source.source_id);
    EXPECT_EQ(view.record_display_name, imported->source.display_name);
    // Excerpts are whole words of the text.
    const auto at = kResume.find(view.context_excerpt);
    ASSERT_NE(at, std::string::npos) << view.context_excerpt;
    const auto end = at + view.context_excerpt.size();
    EXPECT_TRUE(at == 0 || !is_word_byte(kResume[at - 1])) << view.context_excerpt;
    EXPECT_TRUE(end == kResume.size() || !is_word_byte(kResume[end])) << view.context_excerpt;
    EXPECT_NE(view.context_excerpt.find(view.matched_text), std::string::npos);
  }
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"Harrier", "ZQXT"}));
  EXPECT_FALSE(imported->source.display_name.empty());

  // Ordinary words in a sentence stay as they are.
  r::ConfidentialityTransformRequest request;
  request.text = "I work remote, full time, in an agile team.";
  auto transformed = p::transform_confidentiality_for_public_use(vault, request);
  ASSERT_TRUE(transformed) << transformed.error().diagnostic();
  EXPECT_EQ(transformed->token_redacted_text, request.text);
  EXPECT_EQ(transformed->public_safe_text, request.text);
  EXPECT_TRUE(transformed->replacements.empty());
}

// Where the word list is missing, the import of the résumé refuses with a sentence that names the
// package, rather than registering its header words; with the list the same import goes through.
TEST_F(ResumeScan, WithoutTheWordListTheImportRefusesAndNamesThePackage) {
  const std::string args = nlohmann::json{{"vaultPath", vault.string()},
                                          {"sourcePath", (outside / "Jordan resume.md").string()},
                                          {"sourceType", "resume"}}
                               .dump();
  // Whatever stands in the list's place that is not the dictionary: missing, empty, a folder, a
  // FIFO no one writes (which must not hold the scan), a list far too short.
  const fs::path empty = dir.path() / "empty-word-list";
  std::ofstream(empty).flush();
  const fs::path folder = dir.path() / "folder-word-list";
  fs::create_directory(folder);
  const fs::path fifo = dir.path() / "fifo-word-list";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path short_list = dir.path() / "short-word-list";
  {
    std::ofstream out(short_list);
    for (int i = 0; i < 9999; ++i) out << "word" << i << "\n";
  }
  for (const fs::path& list : {dir.path() / "no-such-word-list", empty, folder, fifo, short_list}) {
    SCOPED_TRACE(list.filename().string());
    testing::ScopedEnv hidden{"TELLWICK_IPC_WORD_LIST", list.string()};
    const auto refused = testing::drive("import_source", args);
    EXPECT_TRUE(refused.out.starts_with("rejected ")) << refused.out;
    EXPECT_NE(refused.out.find("wamerican"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find(list.filename().string()), std::string::npos) << refused.out;
    for (const auto& entity : registry().entities) EXPECT_NE(entity.canonical_name, "AGILE");
  }
  ASSERT_FALSE(p::english_words().empty()) << "the English word list is missing: install wamerican (scripts/setup.sh)";
  const auto imported = testing::drive("import_source", args);
  EXPECT_TRUE(imported.out.starts_with("ok ")) << imported.out;
  std::vector<std::string> names;
  for (const auto& entity : registry().entities) names.push_back(entity.canonical_name);
  EXPECT_EQ(std::count(names.begin(), names.end(), "AGILE"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "ZQXT"), 1) << ::testing::PrintToString(names);
}

TEST(EnglishWords, OrdinaryWordsInAnyCaseAndTheirPluralsAndPossessives) {
  ASSERT_FALSE(p::english_words().empty()) << "the English word list is missing: install wamerican (scripts/setup.sh)";
  for (const char* word : {"REMOTE", "Skills", "EDUCATION", "TEAM", "SCRUM", "LINKEDIN", "COMPANIES", "TEAM'S", "BOXES"})
    EXPECT_TRUE(p::is_ordinary_word(word)) << word;
  // Proper names and acronyms of the list are names; letters of no word are none.
  for (const char* word : {"NASA", "ZQXT", "ACMEX", "QWERTY1", ""}) EXPECT_FALSE(p::is_ordinary_word(word)) << word;
  // Without a list only the generic terms and the résumé words count.
  const auto none = p::WordList::load("/nonexistent/american-english");
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.available());
  EXPECT_TRUE(p::is_ordinary_word("TEAM", none));
  EXPECT_TRUE(p::is_ordinary_word("SCRUM", none));
  EXPECT_FALSE(p::is_ordinary_word("REMOTE", none));
}

}  // namespace
}  // namespace tw
