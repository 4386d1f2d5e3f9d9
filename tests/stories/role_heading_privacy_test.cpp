// A resume whose role heading names the title first ("Senior Analyst | Globex | 2019 - 2022"),
// from the import through the interview and the story answer to a later workspace export: the
// company, not the title, becomes the employer when the candidates are extracted, and leaves the
// machine only as its token, from the first package on.
#include <gtest/gtest.h>

#include <filesystem>

#include "io_utils/json_file.hpp"
#include "records/privacy/review_item.hpp"
#include "records/role/role_record.hpp"
#include "records/vault/vault_document.hpp"
#include "services/privacy/entity_registry.hpp"
#include "story_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace r = tw::records;
namespace s = tw::services;
using nlohmann::json;

json story_answer() {
  return json{{"title", "Weekly reporting automated"},
              {"summary", "Automated the weekly reporting."},
              {"situation", "Reports took days."},
              {"problem", "Every team built its own."},
              {"constraints", json::array()},
              {"responsibilities", {"Owned the reporting"}},
              {"actions", {"Automated the reporting in Python"}},
              {"decisions", json::array()},
              {"toolsAndSystems", {"Python"}},
              {"stakeholders", {"Finance"}},
              {"outcomes", {"Prep time down 30%"}},
              {"metrics", json::array({{{"statement", "Cut prep time 30%"}, {"evidenceLevel", "user_estimate"}}})},
              {"lessonsLearned", json::array()},
              {"operatingPhilosophy", json::array()},
              {"claims", json::array({{{"statement", "Cut prep time 30%"},
                                       {"evidenceLevel", "user_estimate"},
                                       {"supportingFields", {"metrics_and_evidence"}}}})}};
}

class TitleFirstHeading : public tw::testing::StoryVault {
 protected:
  TitleFirstHeading() {
    r::VaultDocument document;
    document.vault_id = "vault_1";
    document.name = "Test";
    document.created_at = document.updated_at = "2026-03-01T09:00:00+00:00";
    document.privacy.cloud_identifier_mode = r::CloudIdentifierMode::redact;
    EXPECT_TRUE(tw::io::write_json_atomic(vault() / "vault.json", document));
    EXPECT_TRUE(s::privacy::save_entity_registry(vault(), s::new_entity_registry("vault_1")));
    // The folders a created vault has and the import writes into.
    fs::create_directories(vault() / ".tellwick" / "extraction-cache");
    fs::create_directories(vault() / "privacy" / "review-items");
  }

  // The selected context of a new workspace package.
  std::string export_context(const std::string& interview_id, const std::string& folder) {
    const auto made = call("create_manual_workspace",
                           {{"request", {{"interviewId", interview_id},
                                         {"outputDirectory", (builder().scratch() / folder).string()},
                                         {"target", "claude"}}}});
    EXPECT_TRUE(made.ok) << made.value;
    if (!made.ok) return {};
    return tw::testing::read_file(fs::path(made.value["workspacePath"].get<std::string>()) / "selected-context.md");
  }
};

TEST_F(TitleFirstHeading, TheCompanyIsRegisteredAndLaterExportsCarryItsToken) {
  const fs::path resume = builder().scratch() / "resume.txt";
  tw::testing::write_file(resume,
                          "Dana Example\nWork Experience\nSenior Analyst | Globex | 2019 - 2022\n"
                          "- Automated the weekly reporting in Python for 12 teams, cutting prep time 30%\n");
  const auto imported = call("import_source", {{"sourcePath", resume.string()}, {"sourceType", "resume"}});
  ASSERT_TRUE(imported.ok) << imported.value;
  const std::string source_id = imported.value["source"]["sourceId"];

  const auto extracted = call("extract_resume_candidates", {{"sourceId", source_id}});
  ASSERT_TRUE(extracted.ok) << extracted.value;
  ASSERT_EQ(extracted.value["createdCount"], 1) << extracted.value;
  const std::string candidate_id = extracted.value["candidates"][0]["candidateId"];

  const auto started = call("start_guided_interview", {{"candidateId", candidate_id}});
  ASSERT_TRUE(started.ok) << started.value;
  const std::string interview_id = started.value["interviewId"];
  json last = started.value;
  for (int i = 0; i < 7 && last["status"] == "active"; ++i) {
    const auto replied = call("submit_guided_interview_response",
                              {{"request", {{"interviewId", interview_id},
                                            {"action", "answer"},
                                            {"text", "At Globex I owned the weekly reporting for Finance."},
                                            {"classification", "user_estimate"}}}});
    ASSERT_TRUE(replied.ok) << replied.value;
    last = replied.value;
  }
  ASSERT_EQ(last["status"], "ready_for_synthesis");

  // The extraction registered the company already: the first package carries its token.
  const auto extracted_registry = *s::privacy::load_entity_registry(vault());
  ASSERT_EQ(extracted_registry.entities.size(), 1u);
  EXPECT_EQ(extracted_registry.entities[0].canonical_name, "Globex");
  EXPECT_EQ(extracted_registry.entities[0].status, r::EntityStatus::provisional);
  const std::string first = export_context(interview_id, "first");
  EXPECT_EQ(first.find("Globex"), std::string::npos) << first;
  EXPECT_NE(first.find("Role heading: Senior Analyst | " + extracted_registry.entities[0].public_token + " | 2019 - 2022"),
            std::string::npos)
      << first;

  const fs::path answer = builder().scratch() / "answer.json";
  tw::testing::write_file(answer, story_answer().dump());
  const auto story = call("import_story_response", {{"request", {{"interviewId", interview_id}, {"responsePath", answer.string()}}}});
  ASSERT_TRUE(story.ok) << story.value;
  EXPECT_EQ(story.value["story"]["roleTitle"], "Senior Analyst");
  EXPECT_EQ(story.value["story"]["organizationName"], "Globex");

  // The company is a provisional employer with its review item; the title is no entity.
  const auto registry = *s::privacy::load_entity_registry(vault());
  const r::PrivateEntity* globex = nullptr;
  for (const auto& entity : registry.entities) {
    EXPECT_NE(entity.canonical_name, "Senior Analyst");
    if (entity.canonical_name == "Globex") globex = &entity;
  }
  ASSERT_NE(globex, nullptr);
  EXPECT_EQ(globex->entity_type, r::EntityType::employer);
  EXPECT_EQ(globex->entity_id, extracted_registry.entities[0].entity_id);  // the same one, not a second
  std::size_t asked = 0;
  for (const auto& stored : *s::load_review_items(vault(), true))
    if (stored.item.matched_text == "Globex" && stored.item.status == "pending") ++asked;
  EXPECT_EQ(asked, 1u);

  const std::string later = export_context(interview_id, "second");
  EXPECT_EQ(later.find("Globex"), std::string::npos) << later;
  EXPECT_NE(later.find("Senior Analyst | " + globex->public_token + " | 2019 - 2022"), std::string::npos) << later;
  EXPECT_NE(later.find("At " + globex->public_token + " I owned"), std::string::npos) << later;
}

// Role headings as resumes write them, each through the whole road: the resume imported, its
// bullet found under the heading, the guided interview finished and its story answer imported.
// Dates are cut out of the piece that holds them, any white space counts as a space around a
// separator, the title is found first or second, and "at"/"@" name the organisation. A heading
// that still names no role gives a story without one, and the answer says why.
TEST_F(TitleFirstHeading, RoleHeadingsAsResumesWriteThemBecomeRolesOrAStoryThatSaysWhy) {
  struct Case {
    std::string heading;
    std::string title;         // empty: no role
    std::string organization;
    std::optional<std::string> start;
    std::optional<std::string> end;
    bool current = false;
  };
  const std::vector<Case> cases = {
      {"Globex \u2014 Senior Analyst (2019\u20132022)", "Senior Analyst", "Globex", "2019", "2022"},
      {"Initech Inc.\u00A0- Data Lead - 2015 to 2019", "Data Lead", "Initech Inc.", "2015", "2019"},
      {"Data Lead\u202F|\u2009Umbrella Corp\u00A0|\u00A02016 \u2013 2018", "Data Lead", "Umbrella Corp", "2016", "2018"},
      {"Vandelay Industries \u2013 Staff Engineer, Jan 2012 - Dec 2014", "Staff Engineer", "Vandelay Industries", "2012",
       "2014"},
      {"2009\u20132011 \u2014 Acme Widgets \u2014 Junior Developer", "Junior Developer", "Acme Widgets", "2009", "2011"},
      {"Senior Engineer at Hooli (Mar 2018 \u2013 Present)", "Senior Engineer", "Hooli", "2018", std::nullopt, true},
      {"Product Manager @ Pied Piper\u00A0| 2020 - 2021", "Product Manager", "Pied Piper", "2020", "2021"},
      {"Northwind | London | Operations Manager | 2005 - 2008", "Operations Manager", "Northwind", "2005", "2008"},
      {"2013 - 2014", "", "", std::nullopt, std::nullopt},
  };
  const fs::path answer = builder().scratch() / "answer.json";
  tw::testing::write_file(answer, story_answer().dump());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.heading);
    const fs::path resume = builder().scratch() / ("resume-" + std::to_string(i) + ".txt");
    tw::testing::write_file(resume, "Dana Example\nWork Experience\n" + c.heading + "\n- Automated the " +
                                        std::to_string(i + 1) +
                                        " weekly reports in Python for 12 teams, cutting prep time 30%\n");
    const auto imported = call("import_source", {{"sourcePath", resume.string()}, {"sourceType", "resume"}});
    ASSERT_TRUE(imported.ok) << imported.value;
    const auto extracted = call("extract_resume_candidates", {{"sourceId", imported.value["source"]["sourceId"]}});
    ASSERT_TRUE(extracted.ok) << extracted.value;
    ASSERT_EQ(extracted.value["createdCount"], 1) << extracted.value;
    const json candidate = extracted.value["candidates"][0];
    EXPECT_EQ(candidate["surroundingHeading"], c.heading);

    const auto started = call("start_guided_interview", {{"candidateId", candidate["candidateId"]}});
    ASSERT_TRUE(started.ok) << started.value;
    const std::string interview_id = started.value["interviewId"];
    json last = started.value;
    for (int turn = 0; turn < 7 && last["status"] == "active"; ++turn) {
      const auto replied = call("submit_guided_interview_response",
                                {{"request", {{"interviewId", interview_id},
                                              {"action", "answer"},
                                              {"text", "I owned the weekly reporting for Finance."},
                                              {"classification", "user_estimate"}}}});
      ASSERT_TRUE(replied.ok) << replied.value;
      last = replied.value;
    }
    ASSERT_EQ(last["status"], "ready_for_synthesis");

    const auto story = call("import_story_response",
                            {{"request", {{"interviewId", interview_id}, {"responsePath", answer.string()}}}});
    ASSERT_TRUE(story.ok) << story.value;
    EXPECT_EQ(story.value["created"], true);
    if (c.title.empty()) {
      EXPECT_TRUE(story.value["story"]["roleId"].is_null());
      EXPECT_EQ(story.value["roleWarning"],
                "The story was saved without a role: \"" + c.heading +
                    "\" does not clearly identify both an organization and a role title.");
      continue;
    }
    EXPECT_FALSE(story.value.contains("roleWarning")) << story.value;
    EXPECT_EQ(story.value["story"]["roleTitle"], c.title);
    EXPECT_EQ(story.value["story"]["organizationName"], c.organization);
    const auto role = tw::io::read_json<r::RoleRecord>(vault() / "roles" /
                                                        (story.value["story"]["roleId"].get<std::string>() + ".json"));
    ASSERT_TRUE(role) << role.error().diagnostic();
    EXPECT_EQ(role->start_date, c.start);
    EXPECT_EQ(role->end_date, c.end);
    EXPECT_EQ(role->is_current, c.current);
  }
}

}  // namespace
