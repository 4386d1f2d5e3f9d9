// Whatever the reader makes of a resume's role blocks, what of them may name someone stays
// private: a team under the role, a sub-label, a date's month, a bullet, the owner's name, a
// legal form, a heading that ends in a full stop, a wrapped date column, unspaced dots and a
// colon form. Through the real import, extraction, review queue, workspace package and a cloud
// prompt to the fake provider on 127.0.0.1: no held span in clear, the count what was replaced,
// the review queue showing each held span, and one the user ignores in clear on the next
// package. Titles, dates, places, labels and the statements' words stay as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/ascii_case.hpp"
#include "io_utils/json_file.hpp"
#include "providers/provider_test_support.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/vault/vault_document.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/providers/structured_call.hpp"
#include "services/stories/employer_resolution.hpp"
#include "services/stories/role_block_text.hpp"
#include "services/stories/workspace_documents.hpp"
#include "story_fixture.hpp"
#include "support/document_fixtures.hpp"
#include "support/fake_provider_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace r = tw::records;
namespace s = tw::services;
using nlohmann::json;

std::vector<std::string> held_texts(std::string_view line) {
  std::vector<std::string> out;
  for (const auto& [start, end] : s::held_spans_of_line(line)) out.emplace_back(line.substr(start, end - start));
  return out;
}

// One line of a role block, as the tools people use print them, and what of it is held.
TEST(HeldRoleBlockLine, WhatMayNameSomeoneIsHeldAndWhatTheReaderKnowsIsNot) {
  struct Case {
    std::string line;
    std::vector<std::string> held;
  };
  const std::vector<Case> cases = {
      // A team or department under "Title, Org".
      {"Software Engineer, Kestrel Dynamics", {"Kestrel Dynamics"}},
      {"Search Platform Team", {"Search Platform Team"}},
      {"Payments Division", {"Payments Division"}},
      {"Department of Applied Physics", {"Department of Applied Physics"}},
      // Sub-labels, dates and bullets name nobody.
      {"Highlights", {}},
      {"Key Achievements", {}},
      {"Responsibilities:", {}},
      {"**Selected Projects**", {}},
      {"Mar, 2021 - Present", {}},
      {"Jul, 2016 - Dec, 2017  1 year 5 months", {}},
      {"2018-06-01 \u2014 2021-02-01", {}},
      {"2021-03-01 \u2014", {}},
      {"2019\u2011present", {}},
      {"2022-09 \u2192 Present", {}},
      {"2016 -> 2017", {}},
      {"2016 until 2019", {}},
      {"since 2021", {}},
      {"2021 onwards", {}},
      {"January 2016 \u2014 January 2017   a year", {}},
      {"Sep. 2023 \u2013 Mar. 2024", {}},
      {"\u25cb", {}},
      {"Page 2 of 3", {}},
      {"Full-time \u00b7 Remote", {}},
      // A form's field labels; the word that may end a wrapped name stays held.
      {"Dates", {}},
      {"Occupation or position held", {}},
      {"Name and address of employer", {}},
      {"Type of business or sector", {}},
      {"Employer: Globex Corporation", {"Globex Corporation"}},
      {"Company", {"Company"}},
      // The owner's name, a legal form after a comma, a heading that ends in a full stop.
      {"Dana Example", {"Dana Example"}},
      {"Senior Operations Analyst, Tidewater Freight, Inc.", {"Tidewater Freight, Inc."}},
      {"Business Analyst, J.P. Dunmore & Co., New York, NY. Jul 2016\u2013Dec 2017", {"J.P. Dunmore & Co."}},
      {"Acme, Inc., Austin, TX", {"Acme, Inc."}},
      // A wrapped date column leaves its month before the title.
      {"Mar Staff Data Engineer, Brightwater Analytics, Oakland, CA", {"Brightwater Analytics"}},
      {"2021\u2013Present \u25cb", {}},
      // Unspaced middle dots, a colon and a comma, "at", brackets, bars, Markdown marks, tabs.
      {"Stark Labs\u00b7Research Engineer\u00b72012\u20132015", {"Stark Labs"}},
      {"Hooli Search: Senior Product Manager, 2016 \u2013 2019", {"Hooli Search"}},
      {"Senior Engineer at Hooli (Mar 2018 \u2013 Present)", {"Hooli"}},
      {"Co-Founder & CTO, Brightloop \u2013 Austin, TX", {"Brightloop"}},
      {"### **Acme Corp** | Toronto, ON, Canada", {"Acme Corp"}},
      {"Senior Engineer\tGlobodyne\t2017 \u2013 2019", {"Globodyne"}},
      {"Initech Inc.\u00a0- Data Lead - 2015 to 2019", {"Initech Inc."}},
      {"Oscorp (Senior Engineer) 2019\u2013present", {"Oscorp"}},
      // A digit, "&", a dot inside a word, a script without case, a title beside a name.
      {"3M | Process Engineer", {"3M"}},
      {"Ernst & Young", {"Ernst & Young"}},
      {"hooli.io", {"hooli.io"}},
      {"\u682a\u5f0f\u4f1a\u793e\u30df\u30e9\u30a4 | Engineer", {"\u682a\u5f0f\u4f1a\u793e\u30df\u30e9\u30a4"}},
      {"Hooli Senior Engineer", {"Hooli Senior Engineer", "Hooli"}},
      {"Principal Financial Group", {"Principal Financial Group"}},
      // A year stands between pieces, its month with it; a letter-spaced title is a title.
      {"Verity Mutual Insurance Jan 2023 – Present", {"Verity Mutual Insurance"}},
      {"2016 Junior Developer", {}},
      {"E D U C AT I O N", {}},
      // A timeline's verb before the name ("Joined ..."): the name is held on its own as well, so
      // it is redacted where it stands without the verb; a name that begins with an ordinary
      // word, and a verb before a title, are no such line.
      {"Joined Kestrel Dynamics", {"Joined Kestrel Dynamics", "Kestrel Dynamics"}},
      {"Founded Ostara Health, Ltd.", {"Founded Ostara Health, Ltd.", "Ostara Health, Ltd."}},
      {"Acquired by Harbor & Pine Logistics LLC", {"Acquired by Harbor & Pine Logistics LLC", "Harbor & Pine Logistics LLC"}},
      {"Left Lindqvist & Borg AB \u00b7 2019", {"Left Lindqvist & Borg AB", "Lindqvist & Borg AB"}},
      {"Old Mill Bakery Co.", {"Old Mill Bakery Co."}},
      {"Promoted to Senior Analyst", {}},
      {"Joined as Junior Developer", {}},
      // A title and a name set without a space between (a word processor's runs): the name is
      // held on its own as well; a capital inside a name is no such join.
      {"Staff Software EngineerKestrel Dynamics \u00b7 San Francisco, CA",
       {"Staff Software EngineerKestrel Dynamics", "Kestrel Dynamics"}},
      {"Marketing ManagerFenwick, Hale & Associates", {"Marketing ManagerFenwick", "Fenwick", "Hale & Associates"}},
      {"Data AnalystMcKinsey & Company", {"Data AnalystMcKinsey & Company", "McKinsey & Company"}},
      {"McKinsey & Company", {"McKinsey & Company"}},
      // A tool alone beside a title may be the employer; in a list of tools it is a tool.
      {"Software Engineer, GitHub", {"GitHub"}},
      {"Salesforce | Account Executive | 2019 \u2013 2021", {"Salesforce"}},
      {"Python \u00b7 SQL \u00b7 Excel", {}},
      {"Stack: React", {}},
      // Titles, places and tools alone; small words.
      {"OH.", {}},
      {"$120k, 30%", {}},
      {"2 | 6 | 20171", {}},
      {"outpatient clinic", {}},
      {"VP Engineering \u00b7 Berlin, Germany", {}},
      {"Software Engineer II", {}},
      // A title of a firm that ranks by levels names no one; an acronym without a level may.
      {"SDE-II", {}},
      {"SDE\u2011I", {}},
      {"SWE III", {}},
      {"MTS-2", {}},
      {"SE 2", {}},
      {"L5", {}},
      {"Software Engineer 2", {}},
      {"Analyst I", {}},
      {"NRG", {"NRG"}},
      {"JVX Labs", {"JVX Labs"}},
      {"4Sight Analytics", {"4Sight Analytics"}},
      {"Hooli 2", {"Hooli 2"}},
      {"Tools: Python, SQL, Tableau", {}},
      {"remote", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(held_texts(c.line), c.held) << c.line;
}

// A role-block line that is prose keeps its ordinary words: only the names in it are held.
TEST(HeldRoleBlockLine, ProseHoldsOnlyItsNames) {
  const auto held = held_texts("Worked with Quarrington Freight on the 2021 budget");
  EXPECT_EQ(held, std::vector<std::string>{"Quarrington Freight"});
}

// A heading the scan took for a statement that reads as a sentence, and a statement naming an
// institution: the names that end in a legal form or an institution's word are held; the rest of
// a statement stays as written.
TEST(HeldRoleBlockText, NamesOfOrganisationsInStatementsAreHeld) {
  const std::string text =
      "Dana Example\n\nExperience\n\nJun 2014 \u2013 Jul 2017\n"
      "Registered Nurse, Mercy Ridge Hospital, Cincinnati, OH Telemetry unit, night shift.\n"
      "\u25cb Partnered with Ohio State University on a fall-prevention study\n"
      "\u25cb Cut p99 search latency from 800 ms to 210 ms\n\nEducation\nB.S.N. Nursing\n";
  const s::WorkHistoryScan scan{{{"Registered Nurse, Mercy Ridge Hospital, Cincinnati, OH Telemetry unit, night shift.",
                                  std::nullopt, 6},
                                 {"Partnered with Ohio State University on a fall-prevention study", std::nullopt, 7},
                                 {"Cut p99 search latency from 800 ms to 210 ms", std::nullopt, 8}},
                                {"Experience", "Education"},
                                true};
  std::vector<std::string> held;
  for (const s::HeldSpan& span : s::held_role_block_spans(text, scan)) held.push_back(span.text);
  for (const char* name : {"Mercy Ridge Hospital", "Ohio State University"})
    EXPECT_NE(std::find(held.begin(), held.end(), name), held.end()) << name;
  for (const std::string& h : held)
    for (const char* safe : {"Telemetry", "Cincinnati", "Partnered", "latency", "p99", "Cut"})
      EXPECT_EQ(h.find(safe), std::string::npos) << h;
}

// The holding stands under the reader: whatever the scan took for the role's heading, or when
// it took the heading for a statement, missed a title or numbered a line otherwise, the block's
// names are held.
TEST(HeldRoleBlockText, WhateverTheScanMadeOfTheBlockItsNamesAreHeld) {
  const std::string text =
      "Dana Example\n\nExperience\n\nSoftware Engineer, Kestrel Dynamics\nSearch Platform Team\nHighlights\n"
      "\u25cb Automated the weekly reporting in Python for 12 teams\n\nEducation\nState University\n";
  const std::string statement = "Automated the weekly reporting in Python for 12 teams";
  const std::vector<std::string> titles = {"Experience", "Education"};
  struct Case {
    const char* what;
    s::WorkHistoryScan scan;
    std::vector<std::string> held;
  };
  const std::vector<std::string> block = {"Kestrel Dynamics", "Search Platform Team"};
  const std::vector<Case> cases = {
      {"the sub-label taken for the heading", {{{statement, "Highlights", 8}}, titles, true}, block},
      {"no heading", {{{statement, std::nullopt, 8}}, titles, true}, block},
      {"the owner's name taken for the heading", {{{statement, "Dana Example", 8}}, titles, true}, block},
      {"another line number", {{{statement, "Highlights", 3}}, titles, true}, block},
      {"the heading taken for a statement",
       {{{"Software Engineer, Kestrel Dynamics", std::nullopt, 5}, {statement, std::nullopt, 8}}, titles, true},
       block},
      // A title alone on its line ends the work section though the scan missed it.
      {"a title missed", {{{statement, std::nullopt, 8}}, {"Experience"}, true}, block},
      // Without the work title, the section begins with the text.
      {"no title at all", {{{statement, std::nullopt, 8}}, {}, true},
       {"Dana Example", "Kestrel Dynamics", "Search Platform Team"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> held;
    for (const s::HeldSpan& span : s::held_role_block_spans(text, c.scan)) {
      EXPECT_EQ(text.substr(span.start, span.end - span.start), span.text);
      held.push_back(span.text);
    }
    EXPECT_EQ(held, c.held) << c.what;
  }
  // A document that sets a blank line between every two lines: its statements wrap over them,
  // and its headers are held as ever.
  const std::string spaced =
      "Siobhan Example\n\nExperience\n\nTidewater Freight, Inc., Senior Operations Analyst 2021-03 \u2014\n\nPresent\n\n"
      "\u2022Rebuilt the weekly linehaul capacity model,\n\ncutting empty miles by 11%\n\n"
      "\u2022Automated carrier scorecards in Python and\n\nSQL for 40 regional terminals\n\n"
      "Harbor & Pine Logistics LLC, Logistics Coordinator 2018-01 \u2014 2021-02\n\n"
      "\u2022Coordinated inbound freight for three\n\ndistribution centers\n\n"
      "\u2022Negotiated spot rates with 25 carriers\n\nduring the 2020 peak season\n\nEducation\n\nState University\n";
  const s::WorkHistoryScan spaced_scan = s::scan_work_history(spaced);
  ASSERT_EQ(spaced_scan.fragments.size(), 4u);
  EXPECT_EQ(spaced_scan.fragments[0].text, "Rebuilt the weekly linehaul capacity model, cutting empty miles by 11%");
  std::vector<std::string> spaced_held;
  for (const s::HeldSpan& span : s::held_role_block_spans(spaced, spaced_scan)) spaced_held.push_back(span.text);
  EXPECT_EQ(spaced_held, (std::vector<std::string>{"Tidewater Freight, Inc.", "Harbor & Pine Logistics LLC"}));

  // A sub-heading the scan read as a role's line ("### Projects") keeps the lines above it in
  // the role.
  const std::string nested =
      "## Experience\n\n### Software Engineer, Kestrel Dynamics\n### Projects\n- " + statement + "\n\n## Skills\nGo\n";
  std::vector<std::string> held;
  for (const s::HeldSpan& span : s::held_role_block_spans(nested, {{{statement, std::nullopt, 5}}, {"Experience", "Skills"}, true}))
    held.push_back(span.text);
  EXPECT_EQ(held, std::vector<std::string>{"Kestrel Dynamics"});
}

// A work section's title opens a work section though none of its statements stands under it:
// a two-column page read column by column puts the column of headings under the title and
// their statements under the next column's title. Another section without statements holds
// nothing.
TEST(HeldRoleBlockText, AWorkTitleHoldsItsHeadingsThoughItsStatementsStandElsewhere) {
  const std::string statement = "Automated the weekly reporting in Python for 12 teams";
  for (const std::string title : {"EXPERIENCE", "Work Experience (3)", "## Professional Experience",
                                  "Employment History:", "Experience \u2014"}) {
    const std::string text = "Dana Example\n\n" + title +
                             "\n\nKestrel Dynamics\n2021-03 - Present\nStaff Engineer\n\nContact\n\nHighlights\n\u25cb " +
                             statement + "\n\nEducation\nState University\n";
    const s::WorkHistoryScan scan{{{statement, std::nullopt, 13}}, {title, "Contact", "Education"}, true};
    std::vector<std::string> held;
    for (const s::HeldSpan& span : s::held_role_block_spans(text, scan)) held.push_back(span.text);
    EXPECT_EQ(held, std::vector<std::string>{"Kestrel Dynamics"}) << title;
  }
  // Under another section's title the lines are no role block.
  const std::string text = "Dana Example\n\nProjects\n\nKestrel Dynamics\n\nExperience\n\u25cb " + statement + "\n";
  const s::WorkHistoryScan scan{{{statement, std::nullopt, 8}}, {"Projects", "Experience"}, true};
  EXPECT_TRUE(s::held_role_block_spans(text, scan).empty());
}

// A name run into the title or the place beside it with no mark between, as a word processor or
// a theme's separate boxes leave it: the whole piece is held and so is the name alone, so it is
// redacted where it stands without them. A name of ordinary English words ("Wattle Street
// Hardware", "Verity Mutual Insurance Company") is as much a name as any.
TEST(HeldRoleBlockLine, ANameRunIntoItsTitleOrPlaceIsHeldOnItsOwn) {
  struct Case {
    std::string line;
    std::vector<std::string> held;
  };
  const std::vector<Case> cases = {
      // After the title.
      {"Store Supervisor Wattle Street Hardware", {"Store Supervisor Wattle Street Hardware", "Wattle Street Hardware"}},
      {"Warehouse Supervisor Kookaburra Cold Storage",
       {"Warehouse Supervisor Kookaburra Cold Storage", "Kookaburra Cold Storage"}},
      {"Registered Nurse Lakeview Senior Living", {"Registered Nurse Lakeview Senior Living", "Lakeview Senior Living"}},
      {"Audit Associate Pemberton Vale Ltd", {"Audit Associate Pemberton Vale Ltd", "Pemberton Vale Ltd"}},
      {"Head of Operations Tallowood Freight Lines Pty Ltd",
       {"Head of Operations Tallowood Freight Lines Pty Ltd", "Tallowood Freight Lines Pty Ltd"}},
      // Before it: a firm's word, an "&" or a rank after the name.
      {"Verity Mutual Insurance Company Director of Digital Marketing",
       {"Verity Mutual Insurance Company Director of Digital Marketing", "Verity Mutual Insurance Company"}},
      {"Fenwick, Hale & Associates Marketing Manager", {"Fenwick", "Hale & Associates Marketing Manager", "Hale & Associates"}},
      {"Kestrel Dynamics Staff Software Engineer", {"Kestrel Dynamics Staff Software Engineer", "Kestrel Dynamics"}},
      {"Kestrel Dynamics Senior Software Engineer, Search Platform",
       {"Kestrel Dynamics Senior Software Engineer", "Kestrel Dynamics", "Search Platform"}},
      {"Lakeview Senior Living", {"Lakeview Senior Living"}},
      {"Wattle Street Hardware Store Supervisor", {"Wattle Street Hardware Store Supervisor"}},
      // Before the place: the name without the city's one or two words.
      {"Marketing Intern at Lakeshore Public Radio Chicago, IL",
       {"Lakeshore Public Radio Chicago", "Lakeshore Public Radio", "Lakeshore Public"}},
      {"Head of Financial Control at Kranichfeld Energie GmbH Berlin, Germany",
       {"Kranichfeld Energie GmbH Berlin", "Kranichfeld Energie GmbH"}},
      {"Engineer, Platform Reliability at Quillon S\u00e3o Paulo, Brazil",
       {"Platform Reliability", "Quillon S\u00e3o Paulo", "Quillon"}},
      {"Research Intern Northfield Hydrology Lab Guelph, ON",
       {"Research Intern Northfield Hydrology Lab Guelph", "Northfield Hydrology Lab Guelph", "Northfield Hydrology Lab",
        "Northfield Hydrology"}},
      {"Staff Software Engineer Kestrel Dynamics San Francisco, CA",
       {"Staff Software Engineer Kestrel Dynamics San Francisco", "Kestrel Dynamics San Francisco", "Kestrel Dynamics"}},
      // A city of three words may be a name, unless its own words make it a city; a name ending in
      // its firm's word is whole before the city, and a city of two words is never cut in two.
      {"Salt Lake City, UT", {}},
      {"Rio de Janeiro, Brazil", {}},
      {"Mercy Ridge Hospital Salt Lake City, UT", {"Mercy Ridge Hospital Salt Lake City", "Mercy Ridge Hospital"}},
      // Titles and places of one or two words stay as written.
      {"Head of Operations", {}},
      {"Chief of Staff", {}},
      {"VP Engineering", {}},
      {"Engineer Team Lead", {}},
      {"Team Lead", {}},
      {"Senior Staff Software Engineer", {}},
      {"Senior Vice President of Sales", {}},
      {"Regional Operations Manager", {}},
      {"Audit Associate", {}},
      {"Charge Nurse", {}},
      {"Marketing Manager \u00b7 San Francisco, CA", {}},
      {"Software Engineer, New York, NY", {}},
      {"Toronto, ON, Canada", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(held_texts(c.line), c.held) << c.line;
}

// A heading line the scan took for a statement is held as a heading line is, whatever its names
// are made of: ordinary words, a firm's word before the title, a place run into the name.
TEST(HeldRoleBlockText, AHeadingReadAsAStatementIsHeldAsAHeading) {
  const std::string statement = "Cut p99 search latency from 800 ms to 210 ms";
  struct Case {
    std::string heading;
    std::vector<std::string> held;
  };
  const std::vector<Case> cases = {
      {"Store Supervisor Wattle Street Hardware", {"Store Supervisor Wattle Street Hardware", "Wattle Street Hardware"}},
      {"Kestrel Dynamics Staff Software Engineer", {"Kestrel Dynamics Staff Software Engineer", "Kestrel Dynamics"}},
      {"Lakeshore Public Radio Marketing Intern", {"Lakeshore Public Radio Marketing Intern"}},
      {"Verity Mutual Insurance Company Director of Digital Marketing",
       {"Verity Mutual Insurance Company Director of Digital Marketing", "Verity Mutual Insurance Company"}},
      {"Marketing Intern at Lakeshore Public Radio Chicago, IL",
       {"Lakeshore Public Radio Chicago", "Lakeshore Public Radio", "Lakeshore Public"}},
      {"Wattle Street Hardware", {"Wattle Street Hardware"}},
      {"Kookaburra Cold Storage \u00b7 Ballarat", {"Kookaburra Cold Storage", "Ballarat"}},
      {"Quandong Retail Group (Melbourne)", {"Quandong Retail Group", "Melbourne"}},
      {"Verity Mutual", {"Verity Mutual"}},
  };
  for (const Case& c : cases) {
    const std::string text = "Dana Example\nExperience\n\u2022 " + c.heading + "\n\u2022 " + statement + "\nEducation\nState University\n";
    const s::WorkHistoryScan scan{{{c.heading, std::nullopt, 3}, {statement, std::nullopt, 4}}, {"Experience", "Education"}, true};
    std::vector<std::string> held;
    for (const s::HeldSpan& span : s::held_role_block_spans(text, scan)) held.push_back(span.text);
    std::sort(held.begin(), held.end());
    std::vector<std::string> expected = c.held;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(held, expected) << c.heading;
  }
}

// Once the work history has begun, a section whose lines carry dates and show a role's heading
// (a job's title, a firm's word, an "&") holds role blocks, and so does one showing a role
// between two such: a sidebar's titles read in among a page's roles, or a column read out of
// order, cut them off from the work section. A section before the work history, one after it
// without dates, or a school's dates and degree, is none.
TEST(HeldRoleBlockText, SectionsWithDatesAfterTheWorkHistoryHoldTheirNames) {
  const std::string statement = "Cut p99 search latency from 800 ms to 210 ms";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> titles;
    std::vector<std::string> held;
  };
  const std::string top = "Dana Example\n";
  const std::string work = "Experience\nOstara Health, Ltd. Junior Developer\nJan 2014 - Jan 2016\n\u2022 " + statement + "\n";
  const std::vector<Case> cases = {
      {"a sidebar's title above a role",
       top + work + "Technical Skills\nHarbor & Pine Logistics LLC Logistics Coordinator\nPython, SQL\nJan 2018 - Feb 2021\n",
       {"Experience", "Technical Skills"},
       {"Ostara Health, Ltd.", "Harbor & Pine Logistics LLC Logistics Coordinator", "Harbor & Pine Logistics LLC"}},
      {"a dated role under an education title",
       top + work + "Education\nLakeview\nSenior Living\n2012 - 2014\n",
       {"Experience", "Education"},
       {"Ostara Health, Ltd.", "Lakeview", "Senior Living"}},
      {"an undated section between two dated ones",
       top + work + "Skills\nNurse Manager, Mercy Ridge Hospital\nMay 2020 - Present\nLeadership\n"
                    "Buckeye Home Care Partners, LLC Charge Nurse\nEducation\nAug 2017 - Apr 2020\n",
       {"Experience", "Skills", "Leadership", "Education"},
       {"Ostara Health, Ltd.", "Mercy Ridge Hospital", "Buckeye Home Care Partners, LLC"}},
      {"a wrapped name above an intern's title under a school's",
       top + work + "Education\nCalder\nCounty Transit Authority\n2015 - 2016\nScheduling\nIntern\n"
                    "Virginia Commonwealth University\n2012 - 2016\n",
       {"Experience", "Education"},
       {"Ostara Health, Ltd.", "Calder", "County Transit Authority", "Scheduling", "Virginia Commonwealth University"}},
      {"a school's dates and degree after the work history",
       top + work + "Education\nB.S. Supply Chain Management\nVirginia Commonwealth University\n2012 - 2016\n",
       {"Experience", "Education"}, {"Ostara Health, Ltd."}},
      {"an undated section after the work history",
       top + work + "Interests\nSailing with Harbor Rowing Club\n", {"Experience", "Interests"}, {"Ostara Health, Ltd."}},
      {"a dated section before the work history",
       top + "Education\nHarrowgate University\n2010 - 2014\n" + work, {"Education", "Experience"},
       {"Ostara Health, Ltd."}},
  };
  for (const Case& c : cases) {
    const s::WorkHistoryScan scan{{{statement, std::nullopt, 0}}, c.titles, true};
    std::vector<std::string> held;
    for (const s::HeldSpan& span : s::held_role_block_spans(c.text, scan)) held.push_back(span.text);
    EXPECT_EQ(held, c.held) << c.what;
  }
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The role blocks of the issue's misreads and their siblings, through the whole road.
class HeldRoleBlocks : public tw::testing::RedactingStoryVault {
 protected:
  HeldRoleBlocks() {
    fake.always("POST", "/v1/chat/completions", tw::testing::FakeReply::json(tw::testing::openai_chat_body("{}")));
    json settings{{"selectedProviderId", "openai"}, {"ollamaBaseUrl", ""}, {"openaiModelId", "model-a"},
                  {"openaiApiKey", "sk-test"}};
    auto request = tw::json::read_value<r::UpdateProviderSettingsRequest>(settings);
    EXPECT_TRUE(request.has_value());
    if (request) EXPECT_TRUE(s::providers::update_provider_settings(*request).has_value());
    ctx.openai_api_root = fake.openai_root();
    ctx.gemini_api_root = fake.gemini_root();
    ctx.byok_limits = {std::chrono::milliseconds(2000), std::chrono::milliseconds(3000)};
  }

  struct Package {
    std::uint64_t count = 0;
    std::string context;  // selected-context.md
    std::string all;      // every file
  };
  Package make_package(const std::string& interview_id) {
    const auto made = call("create_manual_workspace",
                           {{"request", {{"interviewId", interview_id},
                                         {"outputDirectory", (builder().scratch() / ("out" + std::to_string(++made_))).string()},
                                         {"target", "claude"}}}});
    EXPECT_TRUE(made.ok) << made.value;
    Package package;
    if (!made.ok) return package;
    package.count = made.value["replacementCount"];
    const fs::path folder = made.value["workspacePath"].get<std::string>();
    package.context = read_all(folder / "selected-context.md");
    for (const auto& entry : fs::directory_iterator(folder)) package.all += read_all(entry.path()) + "\n";
    return package;
  }

  // The candidate's context sent as a cloud prompt; what the fake received.
  std::string prompt_of(const std::string& interview_id, const std::string& candidate_id) {
    const auto candidate =
        tw::io::read_json<r::StoryCandidate>(vault() / "candidates" / (candidate_id + ".json"));
    const auto interview = tw::io::read_json<r::InterviewSession>(vault() / "interviews" / (interview_id + ".json"));
    EXPECT_TRUE(candidate && interview);
    if (!candidate || !interview) return {};
    const std::size_t before = fake.requests().size();
    auto answer = s::providers::call_structured_provider(ctx, vault().string(), "openai", "model-a", "system",
                                                         s::compose_candidate_markdown(*candidate, interview->turns),
                                                         json{{"type", "object"}});
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error().diagnostic());
    const auto requests = fake.requests();
    return requests.size() == before + 1 ? requests.back().body : std::string("<nothing sent>");
  }

  std::vector<json> pending_reviews() {
    const auto listed = call("list_entity_reviews", {{"pendingOnly", true}});
    EXPECT_TRUE(listed.ok) << listed.value;
    std::vector<json> out;
    if (listed.ok)
      for (const json& item : listed.value) out.push_back(item);
    return out;
  }

  tw::testing::TempDir app_data;
  tw::testing::ScopedEnv env{"LOCALAPPDATA", app_data.path().string()};
  tw::testing::FakeProviderServer fake;
  s::providers::ProviderContext ctx;
  int made_ = 0;
};

std::string lower(std::string_view text) { return tw::ascii_lower(text); }

// The resume's lines as a text file (form 0), a Word document (1) or a one-page PDF (2).
fs::path write_resume(const fs::path& stem, const std::string& lines, std::size_t form) {
  std::vector<std::string> split;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) split.push_back(line);
  if (form == 1) {
    std::string body;
    for (const std::string& line : split) body += "<w:p><w:r><w:t xml:space=\"preserve\">" + tw::testing::xml_escaped(line) + "</w:t></w:r></w:p>";
    const fs::path docx = stem.string() + ".docx";
    tw::testing::write_docx(docx, tw::testing::wordml_document(body));
    return docx;
  }
  if (form == 2) {
    const fs::path pdf = stem.string() + ".pdf";
    tw::testing::write_pdf(pdf, {split});
    return pdf;
  }
  const fs::path text = stem.string() + ".txt";
  tw::testing::write_file(text, lines);
  return text;
}

// The tokens the registry issues, as they stand in a redacted text.
std::size_t tokens_in(const std::string& text) {
  static const std::regex token(R"(\[[A-Z]+(?:_[A-Z]+)*_[0-9]+\])");
  return static_cast<std::size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), token), {}));
}

TEST_F(HeldRoleBlocks, NoMisreadSendsAHeldSpanInClearAndIgnoringOneBringsItBack) {
  struct Case {
    std::string block;              // the lines between the work title and the statements
    std::vector<std::string> held;  // never in clear while held
    std::vector<std::string> clear;  // never registered
    std::string ignored;            // ignored in the review
    std::string back;               // then in clear; empty: `ignored`
  };
  const std::vector<Case> cases = {
      {"Software Engineer, Kestrel Dynamics\nSearch Platform Team\n2019 \u2013 2022\n",
       {"Kestrel Dynamics", "Search Platform Team"}, {"Software Engineer", "2019"}, "Search Platform Team"},
      {"Senior Analyst, Halvorsen Bank\nPayments Division\n2017 \u2013 2019\n", {"Halvorsen", "Payments Division"},
       {"Senior Analyst"}, "Payments Division"},
      {"Research Scientist, Marlowe Institute\nDepartment of Applied Physics\n2014 \u2013 2017\n",
       {"Marlowe", "Department of Applied Physics"}, {"Research Scientist"}, "Department of Applied Physics"},
      {"Product Designer | Quillfeather\n2018 \u2013 2020\nHighlights\n", {"Quillfeather"},
       {"Product Designer", "Highlights"}, "Quillfeather"},
      {"Quillfeather\nProduct Designer\n2018 \u2013 2020\nKey Achievements\n", {"Quillfeather"},
       {"Product Designer", "Key Achievements"}, "Quillfeather"},
      {"Product Designer, Quillfeather, 2018 \u2013 2020\nResponsibilities:\n", {"Quillfeather"},
       {"Product Designer", "Responsibilities"}, "Quillfeather"},
      {"Ashgrove Logistics\nOperations Manager\nMar, 2021 - Present\n", {"Ashgrove"}, {"Operations Manager", "Mar"},
       "Ashgrove Logistics"},
      {"Data Analyst, Pennywhistle Media, 2016 \u2013 2018\n\u25cb\n", {"Pennywhistle"}, {"Data Analyst"},
       "Pennywhistle Media"},
      {"Dana Example\nStaff Engineer\nCobaltline Systems\n2015 \u2013 2019\n", {"Dana Example", "Cobaltline"},
       {"Staff Engineer"}, "Dana Example"},
      {"Senior Operations Analyst, Tidewater Freight, Inc.\n2015 \u2013 2018\n", {"Tidewater"},
       {"Senior Operations Analyst", "Inc."}, "Tidewater Freight, Inc.", "Tidewater Freight"},
      {"Business Analyst, J.P. Dunmore & Co., New York, NY. Jul 2016\u2013Dec 2017\n", {"Dunmore"},
       {"Business Analyst", "New York"}, "J.P. Dunmore & Co."},
      {"Mar Staff Data Engineer, Brightwater Analytics, Oakland, CA\n2021\u2013Present \u25cb Migrated the nightly "
       "batch jobs to streaming pipelines for 40 teams, cutting costs 25%\n",
       {"Brightwater"}, {"Oakland", "Staff Data Engineer"}, "Brightwater Analytics"},
      {"Stark Labs\u00b7Research Engineer\u00b72012\u20132015\n", {"Stark Labs"}, {"Research Engineer"}, "Stark Labs"},
      {"Hooli Search: Senior Product Manager, 2016 \u2013 2019\n", {"Hooli"}, {"Senior Product Manager"},
       "Hooli Search"},
      // A name in small letters or with a capital inside only.
      {"Product Designer at loopwise\n2019 \u2013 2022\n", {"loopwise"}, {"Product Designer"}, "loopwise"},
      {"eBay\nSoftware Engineer\n2016 \u2013 2019\n", {"eBay"}, {"Software Engineer"}, "eBay"},
      {"Data Analyst, bol.com, Utrecht\n2016 \u2013 2019\n", {"bol.com"}, {"Data Analyst"}, "bol.com"},
  };
  const std::string statement = "- Automated the weekly reporting in Python for 12 teams, cutting prep time 30%\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.block);
    // A fresh registry for each resume: one resume's names must not help the next.
    ASSERT_TRUE(s::privacy::save_entity_registry(vault(), s::new_entity_registry("vault_1")));
    for (const auto& entry : fs::directory_iterator(vault() / "privacy" / "review-items")) fs::remove(entry.path());
    // In turn a plain text, a Word document and a PDF: the holding reads what each reader gives.
    const std::string lines =
        "Dana Example\ndana@example.com\n\nWork Experience\n\n" + c.block + statement + "\nEducation\nB.Sc. Physics, 2010\n";
    const fs::path resume = write_resume(builder().scratch() / ("resume-" + std::to_string(i)), lines, i % 3);
    const auto imported = call("import_source", {{"sourcePath", resume.string()}, {"sourceType", "resume"}});
    ASSERT_TRUE(imported.ok) << imported.value;
    const std::string source_id = imported.value["source"]["sourceId"];
    const auto extracted = call("extract_resume_candidates", {{"sourceId", source_id}});
    ASSERT_TRUE(extracted.ok) << extracted.value;
    ASSERT_GE(extracted.value["createdCount"].get<int>(), 1) << extracted.value;
    std::string candidate_id;
    std::string heading;  // what of the block the package carries
    for (const json& candidate : extracted.value["candidates"])
      if (candidate["claim"].get<std::string>().starts_with("Automated the weekly")) {
        candidate_id = candidate["candidateId"];
        if (candidate["surroundingHeading"].is_string()) heading = candidate["surroundingHeading"];
      }
    ASSERT_FALSE(candidate_id.empty()) << extracted.value;

    // Each held span waits in the review queue, unless a name the vault already knew covers
    // it; nothing safe is held.
    const auto reviews = pending_reviews();
    const auto registry = *s::privacy::load_entity_registry(vault());
    for (const std::string& held : c.held) {
      const bool shown = std::any_of(reviews.begin(), reviews.end(), [&](const json& item) {
        return item["matchedText"].get<std::string>().find(held) != std::string::npos;
      });
      const bool known = std::any_of(registry.entities.begin(), registry.entities.end(), [&](const auto& entity) {
        return !s::is_held_role_block_text(entity) && entity.status != r::EntityStatus::archived &&
               entity.canonical_name.find(held) != std::string::npos;
      });
      EXPECT_TRUE(shown || known) << held;
    }
    for (const auto& entity : registry.entities) {
      if (!s::is_held_role_block_text(entity)) continue;
      for (const std::string& safe : c.clear)
        EXPECT_NE(lower(entity.canonical_name), lower(safe)) << "held: " << entity.canonical_name;
    }

    const std::string interview_id = finish_interview(candidate_id, "I owned the weekly reporting for the finance team.");
    ASSERT_FALSE(interview_id.empty());
    const Package first = make_package(interview_id);
    const std::string prompt = prompt_of(interview_id, candidate_id);
    for (const std::string& held : c.held) {
      EXPECT_EQ(lower(first.all).find(lower(held)), std::string::npos) << held << " in:\n" << first.context;
      EXPECT_EQ(lower(prompt).find(lower(held)), std::string::npos) << held << " in:\n" << prompt;
    }
    // The count is what was replaced: the context held no token before.
    if (!heading.empty()) EXPECT_GE(first.count, 1u) << first.context;
    EXPECT_EQ(first.count, tokens_in(first.context)) << first.context;
    EXPECT_NE(first.all.find("Automated the weekly reporting in Python for 12 teams"), std::string::npos);

    // A second extraction doubles nothing.
    const std::size_t items_before = std::distance(fs::directory_iterator(vault() / "privacy" / "review-items"), {});
    const std::string registry_before = [&] {
      auto copy = *s::privacy::load_entity_registry(vault());
      std::string names;
      for (const auto& entity : copy.entities)
        names += entity.entity_id + entity.public_token + std::to_string(entity.occurrences.size()) + ";";
      return names + std::to_string(copy.token_counters.size());
    }();
    ASSERT_TRUE(call("extract_resume_candidates", {{"sourceId", source_id}}).ok);
    EXPECT_EQ(std::distance(fs::directory_iterator(vault() / "privacy" / "review-items"), {}),
              static_cast<std::ptrdiff_t>(items_before));
    {
      auto copy = *s::privacy::load_entity_registry(vault());
      std::string names;
      for (const auto& entity : copy.entities)
        names += entity.entity_id + entity.public_token + std::to_string(entity.occurrences.size()) + ";";
      EXPECT_EQ(names + std::to_string(copy.token_counters.size()), registry_before);
    }

    // Ignoring one puts it back in clear on the next package, and a later extraction keeps it ignored.
    std::string item_id;
    for (const json& item : pending_reviews())
      if (item["matchedText"] == c.ignored) item_id = item["reviewItemId"];
    ASSERT_FALSE(item_id.empty()) << c.ignored;
    const auto resolved = call("resolve_entity_review", {{"request", {{"reviewItemId", item_id}, {"action", "ignore_term"}}}});
    ASSERT_TRUE(resolved.ok) << resolved.value;
    ASSERT_TRUE(call("extract_resume_candidates", {{"sourceId", source_id}}).ok);
    for (const json& item : pending_reviews()) EXPECT_NE(item["matchedText"], c.ignored);
    const Package second = make_package(interview_id);
    const std::string back = c.back.empty() ? c.ignored : c.back;
    if (heading.find(back) != std::string::npos)
      EXPECT_NE(second.context.find(back), std::string::npos) << second.context;
    EXPECT_EQ(second.count, tokens_in(second.context)) << second.context;
    for (const std::string& held : c.held)
      if (c.ignored.find(held) == std::string::npos)
        EXPECT_EQ(lower(second.all).find(lower(held)), std::string::npos) << held << " in:\n" << second.context;
  }
}

}  // namespace

namespace {

// A role without statements, its name in small letters, at the section's end, between two roles
// or named again in another role's statement in another case: no package built from any of the
// resume's candidates, nor the cloud prompt, carries the name in any case it stands in.
TEST_F(HeldRoleBlocks, ARoleWithoutStatementsKeepsItsNameInSmallLettersHeldInEveryPackage) {
  const std::string kestrel =
      "Kestrel Dynamics\nStaff Engineer\nLondon, England\nJan 2019 \u2014 Present\n"
      "- Automated the weekly reporting in Python for 12 teams, cutting prep time 30%\n";
  const std::string harbor =
      "Harbor & Pine Logistics LLC\nLogistics Coordinator\nLeeds, England\nOct 2013 \u2014 Dec 2018\n"
      "- Negotiated spot rates with 25 carriers during the 2016 peak season\n";
  const auto intern = [](const std::string& name) {
    return name + "\nDesign Intern\nBristol, England\nJun 2013 \u2014 Sep 2013\n";
  };
  struct Case {
    const char* what;
    std::string section;  // the lines between the work title and the next section
    std::string held;     // never in clear, in any case
    std::string whole;    // a statement that reads whole, if any
  };
  const std::vector<Case> cases = {
      {"at the section's end", kestrel + intern("loopwise"), "loopwise"},
      {"between two roles", kestrel + intern("loopwise") + harbor, "loopwise"},
      {"in another role's statement",
       kestrel + "- Moved 14 Loopwise dashboards onto the LOOPWISE data feed, cutting refresh time 45%\n" +
           intern("loopwise"),
       "loopwise"},
      {"dotted, at the section's end", kestrel + intern("bol.com"), "bol.com"},
      {"dotted, between two roles and in a statement",
       kestrel + "- Built the BOL.COM returns feed in Go for 3 warehouses, halving late refunds\n" + intern("bol.com") +
           harbor,
       "bol.com"},
      // A word broken at a hyphen goes on in small letters below: the statement's rest, no name.
      {"a word broken at a hyphen above it",
       kestrel + "- Wrote the on-call runbooks adopted by the whole infrastructure depart-\nment\n" + intern("loopwise"),
       "loopwise", "Wrote the on-call runbooks adopted by the whole infrastructure department"},
  };
  std::size_t n = 0;
  for (const Case& c : cases)
    for (std::size_t form = 0; form < 3; ++form) {
      SCOPED_TRACE(std::string(c.what) + ", form " + std::to_string(form));
      ASSERT_TRUE(s::privacy::save_entity_registry(vault(), s::new_entity_registry("vault_1")));
      for (const auto& entry : fs::directory_iterator(vault() / "privacy" / "review-items")) fs::remove(entry.path());
      const std::string lines = "Dana Example\ndana@example.com\n\nWork Experience\n\n" + c.section +
                                "\nEducation\nB.Sc. Physics, University of Leeds, 2013\n";
      const fs::path resume = write_resume(builder().scratch() / ("unstated-" + std::to_string(++n)), lines, form);
      const auto imported = call("import_source", {{"sourcePath", resume.string()}, {"sourceType", "resume"}});
      ASSERT_TRUE(imported.ok) << imported.value;
      const auto extracted = call("extract_resume_candidates", {{"sourceId", imported.value["source"]["sourceId"]}});
      ASSERT_TRUE(extracted.ok) << extracted.value;
      ASSERT_GE(extracted.value["createdCount"].get<int>(), 1) << extracted.value;
      const auto reviews = pending_reviews();
      EXPECT_TRUE(std::any_of(reviews.begin(), reviews.end(), [&](const json& item) {
        return lower(item["matchedText"].get<std::string>()).find(c.held) != std::string::npos;
      })) << c.held;
      if (!c.whole.empty())
        EXPECT_TRUE(std::any_of(extracted.value["candidates"].begin(), extracted.value["candidates"].end(),
                                [&](const json& candidate) { return candidate["claim"] == c.whole; }))
            << extracted.value;
      for (const json& candidate : extracted.value["candidates"]) {
        const std::string candidate_id = candidate["candidateId"];
        const std::string interview_id = finish_interview(candidate_id, "I owned the work end to end.");
        ASSERT_FALSE(interview_id.empty());
        const Package package = make_package(interview_id);
        const std::string prompt = prompt_of(interview_id, candidate_id);
        EXPECT_EQ(lower(package.all).find(c.held), std::string::npos) << candidate["claim"] << " in:\n" << package.all;
        EXPECT_EQ(lower(prompt).find(c.held), std::string::npos) << candidate["claim"] << " in:\n" << prompt;
        EXPECT_EQ(package.count, tokens_in(package.context)) << package.context;
      }
    }
}

// A name the user ignored is neither the employer nor held again, on the next resume either.
TEST_F(HeldRoleBlocks, AnIgnoredEmployerStaysIgnoredOnTheNextResume) {
  const std::string block = "Dana Example\n\nWork Experience\n\nSoftware Engineer | Kestrel Dynamics | 2019 \u2013 2022\n";
  const auto extract = [&](const std::string& name, const std::string& statements) {
    const fs::path resume = builder().scratch() / name;
    tw::testing::write_file(resume, block + statements);
    const auto imported = call("import_source", {{"sourcePath", resume.string()}, {"sourceType", "resume"}});
    EXPECT_TRUE(imported.ok) << imported.value;
    const auto extracted = call("extract_resume_candidates", {{"sourceId", imported.value["source"]["sourceId"]}});
    EXPECT_TRUE(extracted.ok) << extracted.value;
    return extracted.value;
  };
  const std::string first = "- Automated the weekly reporting in Python for 12 teams, cutting prep time 30%\n";
  extract("first.txt", first);
  std::string item_id;
  for (const json& item : pending_reviews())
    if (item["matchedText"] == "Kestrel Dynamics") item_id = item["reviewItemId"];
  ASSERT_FALSE(item_id.empty());
  ASSERT_TRUE(call("resolve_entity_review", {{"request", {{"reviewItemId", item_id}, {"action", "ignore_term"}}}}).ok);

  const json later = extract("second.txt", first + "- Rebuilt the billing service in Go for 40,000 users, halving failed payments\n");
  for (const json& item : pending_reviews()) EXPECT_NE(item["matchedText"], "Kestrel Dynamics");
  const auto registry = *s::privacy::load_entity_registry(vault());
  for (const auto& entity : registry.entities)
    if (entity.canonical_name == "Kestrel Dynamics") EXPECT_EQ(entity.status, r::EntityStatus::archived);
  std::string candidate_id;
  for (const json& candidate : later["candidates"])
    if (candidate["claim"].get<std::string>().starts_with("Rebuilt the billing")) candidate_id = candidate["candidateId"];
  ASSERT_FALSE(candidate_id.empty()) << later;
  const std::string interview_id = finish_interview(candidate_id);
  ASSERT_FALSE(interview_id.empty());
  const Package package = make_package(interview_id);
  EXPECT_NE(package.context.find("Software Engineer | Kestrel Dynamics | 2019"), std::string::npos) << package.context;
  EXPECT_EQ(package.count, tokens_in(package.context));
}

}  // namespace
