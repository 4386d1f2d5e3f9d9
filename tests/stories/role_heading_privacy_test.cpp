// A resume whose role heading names the title first ("Senior Analyst | Globex | 2019 - 2022"),
// from the import through the interview and the story answer to a later workspace export: the
// company, not the title, becomes the employer when the candidates are extracted, and leaves the
// machine only as its token, from the first package on.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "io_utils/json_file.hpp"
#include "records/privacy/review_item.hpp"
#include "records/role/role_record.hpp"
#include "records/vault/vault_document.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/stories/candidate_text.hpp"
#include "services/stories/roles.hpp"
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

class TitleFirstHeading : public tw::testing::RedactingStoryVault {
 protected:
  // A new workspace package, and its selected context (empty when none was made).
  std::pair<tw::testing::CommandAnswer, std::string> make_package(const std::string& interview_id,
                                                                  const std::string& folder) {
    auto made = call("create_manual_workspace",
                     {{"request", {{"interviewId", interview_id},
                                   {"outputDirectory", (builder().scratch() / folder).string()},
                                   {"target", "claude"}}}});
    EXPECT_TRUE(made.ok) << made.value;
    if (!made.ok) return {std::move(made), {}};
    std::string context =
        tw::testing::read_file(fs::path(made.value["workspacePath"].get<std::string>()) / "selected-context.md");
    return {std::move(made), std::move(context)};
  }
  std::string export_context(const std::string& interview_id, const std::string& folder) {
    return make_package(interview_id, folder).second;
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

  const std::string interview_id = finish_interview(candidate_id, "At Globex I owned the weekly reporting for Finance.");
  ASSERT_FALSE(interview_id.empty());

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
// bullet found under the heading, the guided interview finished, a first workspace package made
// and the story answer imported. Dates are cut out wherever they stand, any dash or white space
// counts around a separator, a tab, "·", "/", ":", a comma or a bracket pair separate pieces,
// the title is found first or second, "at"/"@" name the organisation, and a line of dates alone
// completes the heading next to it. The organisation is registered when the candidates are
// extracted, so the first package already carries its token. A heading that still names no role
// gives a story without one, and the answer says why.
TEST_F(TitleFirstHeading, RoleHeadingsAsResumesWriteThemBecomeRolesOrAStoryThatSaysWhy) {
  struct Case {
    std::string lines;    // the resume's lines above the bullet
    std::string heading;  // the candidate's surroundingHeading; empty: `lines` without its line end
    std::string title;    // empty: no role
    std::string organization;
    std::optional<std::string> start;
    std::optional<std::string> end;
    bool current = false;
  };
  const std::vector<Case> cases = {
      {"Globex \u2014 Senior Analyst (2019\u20132022)", "", "Senior Analyst", "Globex", "2019", "2022"},
      {"Initech Inc.\u00A0- Data Lead - 2015 to 2019", "", "Data Lead", "Initech Inc.", "2015", "2019"},
      {"Data Lead\u202F|\u2009Umbrella Corp\u00A0|\u00A02016 \u2013 2018", "", "Data Lead", "Umbrella Corp", "2016", "2018"},
      {"Vandelay Imports \u2013 Staff Engineer, Jan 2012 - Dec 2014", "", "Staff Engineer", "Vandelay Imports", "2012",
       "2014"},
      {"2009\u20132011 \u2014 Acme Widgets \u2014 Junior Developer", "", "Junior Developer", "Acme Widgets", "2009", "2011"},
      {"Senior Engineer at Hooli (Mar 2018 \u2013 Present)", "", "Senior Engineer", "Hooli", "2018", std::nullopt, true},
      {"Product Manager @ Pied Piper\u00A0| 2020 - 2021", "", "Product Manager", "Pied Piper", "2020", "2021"},
      {"Northwind | London | Operations Manager | 2005 - 2008", "", "Operations Manager", "Northwind", "2005", "2008"},
      // A current end after a dash with or without spaces, or after "to".
      {"Senior Engineer | Contoso | 2019\u2013present", "", "Senior Engineer", "Contoso", "2019", std::nullopt, true},
      {"Senior Engineer | Fabrikam | 2019\u2014Current", "", "Senior Engineer", "Fabrikam", "2019", std::nullopt, true},
      {"Initrode Inc. - Data Lead - 03/2019 - now", "", "Data Lead", "Initrode Inc.", "2019", std::nullopt, true},
      {"Analyst | Tyrell | 2017 to today", "", "Analyst", "Tyrell", "2017", std::nullopt, true},
      {"Analyst | Cyberdyne | 2016\u2212Present", "", "Analyst", "Cyberdyne", "2016", std::nullopt, true},
      // Commas, tabs, middle dots, slashes, colons, brackets and mixed dashes.
      {"Senior Engineer, Acme Corp \u2014 2019 \u2013 2021", "", "Senior Engineer", "Acme Corp", "2019", "2021"},
      {"Product Owner, Pied Piper Labs, 2015\u20132017", "", "Product Owner", "Pied Piper Labs", "2015", "2017"},
      {"Senior Engineer\tGlobodyne\t2017 \u2013 2019", "", "Senior Engineer", "Globodyne", "2017", "2019"},
      {"Data Engineer \u2013 Globex Europe \u2014 2016\u20132018", "", "Data Engineer", "Globex Europe", "2016", "2018"},
      {"MASSIVE DYNAMIC \u00b7 SENIOR ENGINEER \u00b7 2019\u20132021", "", "SENIOR ENGINEER", "MASSIVE DYNAMIC", "2019",
       "2021"},
      {"Stark Labs / Senior Engineer / 2019-2021", "", "Senior Engineer", "Stark Labs", "2019", "2021"},
      {"Oscorp (Senior Engineer) 2019\u2013present", "", "Senior Engineer", "Oscorp", "2019", std::nullopt, true},
      {"Dunder Mifflin Paper Company Inc.: Regional Manager 2005-2013", "", "Regional Manager",
       "Dunder Mifflin Paper Company Inc.", "2005", "2013"},
      {"Vandelay Industries, Importer-Exporter (2010 - 2012)", "", "Importer-Exporter", "Vandelay Industries", "2010",
       "2012"},
      {"Soylent\u2014Junior Analyst\u20142014", "", "Junior Analyst", "Soylent", "2014", std::nullopt},
      // A line of dates alone completes the heading above or below it.
      {"Product Manager, Gringotts Corporation\nJan 2018 \u2013 Mar 2020",
       "Product Manager, Gringotts Corporation | Jan 2018 \u2013 Mar 2020", "Product Manager", "Gringotts Corporation",
       "2018", "2020"},
      {"2020 \u2013 Present\nSenior Product Manager, Hooli Labs", "2020 \u2013 Present | Senior Product Manager, Hooli Labs",
       "Senior Product Manager", "Hooli Labs", "2020", std::nullopt, true},
      {"Consultant at Wayne Enterprises\n2013 \u2013 2015", "Consultant at Wayne Enterprises | 2013 \u2013 2015",
       "Consultant", "Wayne Enterprises", "2013", "2015"},
      {"January 2018 - Present\n\nAnalyst at Monarch", "January 2018 - Present | Analyst at Monarch", "Analyst",
       "Monarch", "2018", std::nullopt, true},
      // Sentences with commas, colons and years below a heading leave it in place.
      {"Senior Engineer | Octan | 2019 \u2013 2021\nWorked with Finance, Legal and Sales on the 2021 budget",
       "Senior Engineer | Octan | 2019 \u2013 2021", "Senior Engineer", "Octan", "2019", "2021"},
      {"Analyst | Virtucon | 2014 \u2013 2016\nTools: Python, SQL, Tableau", "Analyst | Virtucon | 2014 \u2013 2016",
       "Analyst", "Virtucon", "2014", "2016"},
      {"Designer | Spacely | 2012 \u2013 2013\nThe platform team, in 2012, rebuilt billing",
       "Designer | Spacely | 2012 \u2013 2013", "Designer", "Spacely", "2012", "2013"},
      {"2013 - 2014", "", "", "", std::nullopt, std::nullopt},
  };
  const fs::path answer = builder().scratch() / "answer.json";
  tw::testing::write_file(answer, story_answer().dump());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string heading = c.heading.empty() ? c.lines : c.heading;
    SCOPED_TRACE(heading);
    const fs::path resume = builder().scratch() / ("resume-" + std::to_string(i) + ".txt");
    tw::testing::write_file(resume, "Dana Example\nWork Experience\n" + c.lines + "\n- Automated the " +
                                        std::to_string(i + 1) +
                                        " weekly reports in Python for 12 teams, cutting prep time 30%\n");
    const auto imported = call("import_source", {{"sourcePath", resume.string()}, {"sourceType", "resume"}});
    ASSERT_TRUE(imported.ok) << imported.value;
    const auto extracted = call("extract_resume_candidates", {{"sourceId", imported.value["source"]["sourceId"]}});
    ASSERT_TRUE(extracted.ok) << extracted.value;
    ASSERT_EQ(extracted.value["createdCount"], 1) << extracted.value;
    const json candidate = extracted.value["candidates"][0];
    EXPECT_EQ(candidate["surroundingHeading"], heading);
    // The resume scan's single heading reader: a one-line heading is a role heading exactly
    // when it names a role.
    if (c.heading.empty()) EXPECT_EQ(s::is_role_heading_line(c.lines), !c.title.empty());

    const std::string interview_id = finish_interview(candidate["candidateId"]);
    ASSERT_FALSE(interview_id.empty());

    if (!c.organization.empty()) {
      const auto [made, context] = make_package(interview_id, "package-" + std::to_string(i));
      ASSERT_TRUE(made.ok);
      EXPECT_EQ(made.value["message"].get<std::string>().find("with 0 private-name"), std::string::npos) << made.value;
      EXPECT_EQ(context.find(c.organization), std::string::npos) << context;
    }

    const auto story = call("import_story_response",
                            {{"request", {{"interviewId", interview_id}, {"responsePath", answer.string()}}}});
    ASSERT_TRUE(story.ok) << story.value;
    EXPECT_EQ(story.value["created"], true);
    if (c.title.empty()) {
      EXPECT_TRUE(story.value["story"]["roleId"].is_null());
      EXPECT_EQ(story.value["roleWarning"],
                "The story was saved without a role: \"" + heading +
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

// A heading the reader cannot take is scanned on its own when the candidates are extracted:
// what the scans find in it is registered against the candidate and never reaches the first
// package in clear.
TEST_F(TitleFirstHeading, AHeadingThatNamesNoRoleIsScannedBeforeTheFirstPackage) {
  const fs::path resume = builder().scratch() / "resume.txt";
  tw::testing::write_file(resume, "Dana Example\nWork Experience\nUmbrella Holdings Group | 2019 \u2013 2021\n"
                                  "- Automated the weekly reporting in Python for 12 teams, cutting prep time 30%\n");
  const auto imported = call("import_source", {{"sourcePath", resume.string()}, {"sourceType", "resume"}});
  ASSERT_TRUE(imported.ok) << imported.value;
  const auto extracted = call("extract_resume_candidates", {{"sourceId", imported.value["source"]["sourceId"]}});
  ASSERT_TRUE(extracted.ok) << extracted.value;
  ASSERT_EQ(extracted.value["createdCount"], 1) << extracted.value;
  const std::string candidate_id = extracted.value["candidates"][0]["candidateId"];
  EXPECT_EQ(extracted.value["candidates"][0]["surroundingHeading"], "Umbrella Holdings Group | 2019 \u2013 2021");
  ASSERT_FALSE(s::is_role_heading_line("Umbrella Holdings Group | 2019 \u2013 2021"));

  const auto registry = *s::privacy::load_entity_registry(vault());
  bool seen_in_heading = false;
  for (const auto& entity : registry.entities)
    for (const auto& occurrence : entity.occurrences)
      if (occurrence.record_type == "candidate" && occurrence.record_id == candidate_id) seen_in_heading = true;
  EXPECT_TRUE(seen_in_heading);

  const std::string interview_id = finish_interview(candidate_id);
  ASSERT_FALSE(interview_id.empty());
  const auto [made, context] = make_package(interview_id, "package");
  ASSERT_TRUE(made.ok);
  EXPECT_EQ(made.value["message"].get<std::string>().find("with 0 private-name"), std::string::npos) << made.value;
  EXPECT_EQ(context.find("Umbrella"), std::string::npos) << context;
  EXPECT_NE(context.find("Role heading: "), std::string::npos) << context;
}

}  // namespace

namespace {

// Role blocks as resume tools print them, through the real road: the resume imported, the
// candidates extracted, a first workspace package made. The organisation of each block is
// registered at extraction and never reaches the package in clear; a place is never
// registered; page furniture with the owner's name is never an employer.
TEST_F(TitleFirstHeading, RoleBlocksRegisterTheirOrganisationAndNeverAPlace) {
  struct Case {
    std::string body;          // the resume's lines between the work title and the statement
    std::string organization;  // registered, never in the package in clear
    std::string place;         // never registered
  };
  const std::vector<Case> cases = {
      {"Co-Founder & CTO, Brightloop \u2013 Austin, TX\nJune 2023 \u2013 present\n", "Brightloop", "Austin"},
      {"Springfield, IL | Globex Analytics | Senior Analyst\n", "Globex Analytics", "Springfield"},
      {"Senior Engineer \u00b7 Initech \u00b7 Remote \u00b7\n2018 \u2013 2020\n", "Initech", "Remote"},
      {"Austin, TX\nCo-Founder & CTO\nJune 2023 \u2013 present\nBrightloop\n", "Brightloop", "Austin"},
      {"Initrode Inc.\nBusan, S.Korea\nDevOps Engineer\nSep. 2023 \u2013 Mar. 2024\n", "Initrode", "Busan"},
      {"\u2022 Hooli\nPalo Alto, CA\nSoftware Engineer\nOct 2016 \u2013 Present\n", "Hooli", "Palo Alto"},
      {"Dana Example \u00b7 R\u00e9sum\u00e9\nData Engineer | Current Health | 2016 \u2013 2019\n", "Current Health",
       "Dana Example"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.body);
    const fs::path resume = builder().scratch() / ("block-" + std::to_string(i) + ".md");
    tw::testing::write_file(resume, "Dana Example\n\n## Experience\n\n" + c.body + "\n\u25c6 Automated the " +
                                        std::to_string(i + 1) + " weekly reports in Python for 12 teams\n");
    const auto imported = call("import_source", {{"sourcePath", resume.string()}, {"sourceType", "resume"}});
    ASSERT_TRUE(imported.ok) << imported.value;
    const auto extracted = call("extract_resume_candidates", {{"sourceId", imported.value["source"]["sourceId"]}});
    ASSERT_TRUE(extracted.ok) << extracted.value;
    ASSERT_EQ(extracted.value["createdCount"], 1) << extracted.value;
    const json candidate = extracted.value["candidates"][0];

    const auto registry = *s::privacy::load_entity_registry(vault());
    bool registered = false;
    for (const auto& entity : registry.entities) {
      EXPECT_EQ(entity.canonical_name.find(c.place), std::string::npos) << entity.canonical_name;
      if (entity.canonical_name.find(c.organization) != std::string::npos) registered = true;
    }
    EXPECT_TRUE(registered) << c.organization;

    const std::string interview_id = finish_interview(candidate["candidateId"]);
    ASSERT_FALSE(interview_id.empty());
    const auto [made, context] = make_package(interview_id, "block-package-" + std::to_string(i));
    ASSERT_TRUE(made.ok);
    EXPECT_EQ(context.find(c.organization), std::string::npos) << context;
    EXPECT_NE(context.find("Role heading: "), std::string::npos) << context;
  }
}

}  // namespace

namespace {

// A company-word name ("Soylent Corp") is recorded by the import's scan as an organisation before
// any role is read. When the candidates are extracted and a role reads that name as its
// organisation, the same entity becomes its employer, with an employer token, and the first
// package carries that token, never the name nor the token it had before. A line above the name
// is never part of it.
TEST_F(TitleFirstHeading, AnOrganisationTheImportScanRecordedBecomesTheEmployerOfItsRole) {
  struct Case {
    std::string file;          // the resume's file name
    std::string body;          // its lines between the work title and the statement
    std::string organization;  // as the role reads it
  };
  const std::vector<Case> cases = {
      {"pipe.txt", "Senior Analyst | Soylent Corp | 2019 - 2022\n", "Soylent Corp"},
      {"dashes.txt", "Initrode Inc. - Data Lead - 2015 to 2019\n", "Initrode Inc."},
      {"block.md", "Sales Associate\nUmbrella Corporation\nJan 2014 \u2013 Mar 2016\n", "Umbrella Corporation"},
      {"clerk.md", "Junior Clerk\nGringotts Bank\n2010 \u2013 2012\n", "Gringotts Bank"},
  };
  const fs::path answer = builder().scratch() / "answer.json";
  tw::testing::write_file(answer, story_answer().dump());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.body);
    const std::string normalized = s::privacy::normalize_entity_name(c.organization);
    const auto entity_named = [&](const r::PrivateEntityRegistry& registry) -> const r::PrivateEntity* {
      const r::PrivateEntity* found = nullptr;
      for (const auto& entity : registry.entities) {
        EXPECT_EQ(entity.canonical_name.find_first_of("\r\n"), std::string::npos) << entity.canonical_name;
        if (s::privacy::normalize_entity_name(entity.canonical_name) != normalized) continue;
        EXPECT_EQ(found, nullptr) << "two entities named " << c.organization;
        found = &entity;
      }
      return found;
    };

    const fs::path resume = builder().scratch() / c.file;
    tw::testing::write_file(resume, "Dana Example\n\nWork Experience\n\n" + c.body + "\n- Automated the " +
                                        std::to_string(i + 1) + " weekly reports in Python for 12 teams\n");
    const auto imported = call("import_source", {{"sourcePath", resume.string()}, {"sourceType", "resume"}});
    ASSERT_TRUE(imported.ok) << imported.value;
    // The import's scan typed the name from its company word.
    const auto scanned = *s::privacy::load_entity_registry(vault());
    const r::PrivateEntity* recorded = entity_named(scanned);
    ASSERT_NE(recorded, nullptr) << c.organization;
    ASSERT_EQ(recorded->entity_type, r::EntityType::organization);
    const std::string entity_id = recorded->entity_id;
    const std::string old_token = recorded->public_token;

    const auto extracted = call("extract_resume_candidates", {{"sourceId", imported.value["source"]["sourceId"]}});
    ASSERT_TRUE(extracted.ok) << extracted.value;
    ASSERT_EQ(extracted.value["createdCount"], 1) << extracted.value;
    const auto registry = *s::privacy::load_entity_registry(vault());
    const r::PrivateEntity* employer = entity_named(registry);
    ASSERT_NE(employer, nullptr);
    EXPECT_EQ(employer->entity_id, entity_id);
    EXPECT_EQ(employer->entity_type, r::EntityType::employer);
    EXPECT_EQ(employer->canonical_name, c.organization);
    ASSERT_TRUE(employer->public_token.starts_with("[EMPLOYER_")) << employer->public_token;
    EXPECT_EQ(employer->retired_tokens, std::vector<std::string>{old_token});
    const std::string token = employer->public_token;

    const std::string interview_id = finish_interview(extracted.value["candidates"][0]["candidateId"]);
    ASSERT_FALSE(interview_id.empty());
    const auto [made, context] = make_package(interview_id, "scanned-" + std::to_string(i));
    ASSERT_TRUE(made.ok);
    EXPECT_EQ(context.find(c.organization.substr(0, c.organization.find(' '))), std::string::npos) << context;
    EXPECT_EQ(context.find(old_token), std::string::npos) << context;
    const std::size_t heading = context.find("Role heading: ");
    ASSERT_NE(heading, std::string::npos) << context;
    EXPECT_NE(context.find(token, heading), std::string::npos) << context;

    // The story's role names the same employer; reading the heading again changes nothing.
    const auto story = call("import_story_response",
                            {{"request", {{"interviewId", interview_id}, {"responsePath", answer.string()}}}});
    ASSERT_TRUE(story.ok) << story.value;
    ASSERT_TRUE(story.value["story"]["roleId"].is_string()) << story.value;
    const auto role = tw::io::read_json<r::RoleRecord>(vault() / "roles" /
                                                        (story.value["story"]["roleId"].get<std::string>() + ".json"));
    ASSERT_TRUE(role) << role.error().diagnostic();
    EXPECT_EQ(role->organization_entity_id, entity_id);
    const auto later = *s::privacy::load_entity_registry(vault());
    const r::PrivateEntity* settled = entity_named(later);
    ASSERT_NE(settled, nullptr);
    EXPECT_EQ(settled->public_token, token);
    EXPECT_EQ(later.token_counters, registry.token_counters);
    EXPECT_EQ(later.token_redirects.size(), registry.token_redirects.size());
  }
}

}  // namespace

namespace {

// Resumes as real tools print them, through every command of the road: the role a candidate's
// heading reads as is the role of the story imported from its workspace, never a story saved
// without a role.
TEST_F(TitleFirstHeading, TheRoleACandidateReadsAsIsTheStorysRoleOnRealRenderings) {
  const fs::path answer = builder().scratch() / "answer.json";
  tw::testing::write_file(answer, story_answer().dump());
  int packages = 0;
  for (const char* name : {"siobhan--moderncv-oldstyle.pdf", "renee--stackoverflow.docx", "anais--kendall-libreoffice.pdf"}) {
    SCOPED_TRACE(name);
    const auto imported = call("import_source", {{"sourcePath", (fs::path(TW_RESUME_RENDERINGS) / name).string()},
                                                 {"sourceType", "resume"}});
    ASSERT_TRUE(imported.ok) << imported.value;
    const auto extracted = call("extract_resume_candidates", {{"sourceId", imported.value["source"]["sourceId"]}});
    ASSERT_TRUE(extracted.ok) << extracted.value;
    const json& candidates = extracted.value["candidates"];
    ASSERT_FALSE(candidates.empty());
    // The first candidate and the last, under different roles.
    for (const json* candidate : {&candidates.front(), &candidates.back()}) {
      ASSERT_TRUE((*candidate)["surroundingHeading"].is_string()) << *candidate;
      const std::string heading = (*candidate)["surroundingHeading"];
      const auto registry = s::privacy::load_entity_registry(vault());
      ASSERT_TRUE(registry.has_value());
      const auto role = s::read_role_heading(*registry, heading);
      ASSERT_TRUE(role.has_value()) << heading;
      const std::string interview_id = finish_interview((*candidate)["candidateId"]);
      ASSERT_FALSE(interview_id.empty());
      ASSERT_TRUE(make_package(interview_id, "package-" + std::to_string(++packages)).first.ok);
      const auto story = call("import_story_response",
                              {{"request", {{"interviewId", interview_id}, {"responsePath", answer.string()}}}});
      ASSERT_TRUE(story.ok) << story.value;
      EXPECT_FALSE(story.value.contains("roleWarning")) << story.value;
      EXPECT_EQ(story.value["story"]["roleTitle"], role->title) << heading;
      EXPECT_EQ(story.value["story"]["organizationName"], role->organization) << heading;
    }
  }
}

}  // namespace
