// What stands in the employer's place of a role block is the employer's, whatever its case or its
// words: a brand in small letters or with a capital inside ("loopwise", "monday.com", "eBay"), and
// work on one's own account ("Self-employed", "Independent Consultant"). And a bulleted line that
// reads as a sentence is a statement whatever verb opens it, in a PDF's lines, a Word list and
// plain text alike, while names and titles without a bullet stay a role's heading.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/import/docx_text.hpp"
#include "services/import/text_extraction.hpp"
#include "services/stories/candidate_text.hpp"
#include "services/stories/role_block_text.hpp"
#include "services/stories/role_heading.hpp"
#include "support/document_fixtures.hpp"
#include "support/vault_fixture.hpp"

namespace {

namespace s = tw::services;

const std::string kHead = "Dana Example\n\nExperience\n\n";
const std::string kTail = "\nEducation\nState University\n";

std::vector<std::string> held_of(const std::string& text, const s::WorkHistoryScan& scan) {
  std::vector<std::string> held;
  for (const s::HeldSpan& span : s::held_role_block_spans(text, scan)) held.push_back(span.text);
  return held;
}

bool holds(const std::vector<std::string>& held, const std::string& name) {
  return std::find(held.begin(), held.end(), name) != held.end();
}

// The role the scan gives its first statement, as the reader reads its heading.
s::RoleHeading role_of_first(const s::WorkHistoryScan& scan) {
  if (scan.fragments.empty() || !scan.fragments.front().heading) return {};
  return s::read_role_heading(*scan.fragments.front().heading).value_or(s::RoleHeading{});
}

std::string paragraph(const std::string& text, bool listed = false) {
  const std::string list = listed ? "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>" : "";
  return "<w:p>" + list + "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// A Word document's text for one role: the header's pieces as the cells of a table row (as
// LibreOffice saves a theme's layout) and the statements as list paragraphs.
std::string docx_role(const std::vector<std::string>& cells, const std::vector<std::string>& statements) {
  std::string body = paragraph("Dana Example") + paragraph("Experience") + "<w:tbl><w:tr>";
  for (const std::string& cell : cells) body += "<w:tc>" + paragraph(cell) + "</w:tc>";
  body += "</w:tr></w:tbl>";
  for (const std::string& statement : statements) body += paragraph(statement, true);
  body += paragraph("Education") + paragraph("State University");
  auto text = s::import::docx_document_text(tw::testing::wordml_document(body));
  return text ? *text : std::string();
}

// A name in the employer's place, in small letters, with a capital inside only, or with a dot, is
// held and read as the employer in every layout a role block has.
TEST(EmployerPlace, ANameInAnyCaseIsHeldAndReadAsTheEmployer) {
  const std::string statement = "- Redesigned the onboarding flow for 40,000 users\n";
  struct Case {
    std::string what;
    std::string text;
    std::string employer;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"own line above the title", kHead + "loopwise\nProduct Designer\n2019 - Present\n" + statement + kTail, "loopwise",
       "Product Designer"},
      {"own line below the title", kHead + "Product Designer\nbrightwheel\n2019 - Present\n" + statement + kTail,
       "brightwheel", "Product Designer"},
      {"a capital inside only", kHead + "Product Designer\niRobot\n2019 - Present\nRemote\n" + statement + kTail, "iRobot",
       "Product Designer"},
      {"Title at name", kHead + "Product Designer at wunderflats\n2019 - Present\n" + statement + kTail, "wunderflats",
       "Product Designer"},
      {"Title @ name", kHead + "Product Designer @ monday.com\nJan 2019 - Mar 2021\n" + statement + kTail, "monday.com",
       "Product Designer"},
      {"Title, name, City", kHead + "Data Analyst, bol.com, Utrecht\n2017 - 2019\n" + statement + kTail, "bol.com",
       "Data Analyst"},
      {"Title, name", kHead + "Software Engineer, eBay\n2016 - 2019\n" + statement + kTail, "eBay", "Software Engineer"},
      {"name | Title | dates", kHead + "dotCMS | Software Engineer | 2016 - 2019\n" + statement + kTail, "dotCMS",
       "Software Engineer"},
      {"name | Title | dates in small letters", kHead + "loopwise | Product Designer | 2019 - Present\n" + statement + kTail,
       "loopwise", "Product Designer"},
      {"a Word table's cells", docx_role({"wunderflats", "Product Designer", "2019 - Present"},
                                         {"Redesigned the onboarding flow for 40,000 users"}),
       "wunderflats", "Product Designer"},
      // A profile's handle a sidebar reads into the block is no employer beside a capitalised name.
      {"a handle above a title and its employer",
       kHead + "rostergaard\nStaff Software Engineer, Kestrel Dynamics, San Francisco, CA\n2019 - Present\n" + statement +
           kTail,
       "Kestrel Dynamics", "Staff Software Engineer"},
      {"a summary without bullets",
       kHead + "brightwheel\nProduct Designer\n2019 - Present\n"
               "Redesigned the booking app used by 300 small clinics across the region.\n" + kTail,
       "brightwheel", "Product Designer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const s::WorkHistoryScan scan = s::scan_work_history(c.text);
    ASSERT_FALSE(scan.fragments.empty()) << c.text;
    const auto held = held_of(c.text, scan);
    EXPECT_TRUE(holds(held, c.employer)) << ::testing::PrintToString(held);
    const s::RoleHeading role = role_of_first(scan);
    EXPECT_EQ(role.organization, c.employer) << scan.fragments.front().heading.value_or("-");
    EXPECT_EQ(role.title, c.title);
  }
}

// Small letters alone make no name: a statement's words, a duration, a place, a way of working,
// a current end and a section's title stay free; a brand in small letters is held beside them.
TEST(EmployerPlace, WhatNamesNoOneStaysFreeInAnyCase) {
  struct Case {
    std::string line;
    std::vector<std::string> held;
  };
  const std::vector<Case> cases = {
      {"2 yrs 3 mos", {}},
      {"remote", {}},
      {"Remote", {}},
      {"present", {}},
      {"2019 - present", {}},
      {"full-time", {}},
      {"part-time", {}},
      {"contract", {}},
      {"Experience", {}},
      {"work experience", {}},
      {"highlights", {}},
      {"across the three regional teams", {}},
      {"and the weekly reports", {}},
      {"Product Designer", {}},
      {"loopwise", {"loopwise"}},
      {"wunderflats \u00b7 full-time", {"wunderflats"}},
      {"Product Designer at loopwise", {"loopwise"}},
      {"Company: brightwheel", {"brightwheel"}},
      {"eBay", {"eBay"}},
      {"iRobot | Boston, MA", {"iRobot"}},
      {"monday.com", {"monday.com"}},
      {"Freelance for Orrin Bank", {"Freelance for Orrin Bank", "Orrin Bank"}},
      {"Contract via Halden Staffing", {"Contract via Halden Staffing", "Halden Staffing"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> held;
    for (const auto& [start, end] : s::held_spans_of_line(c.line)) held.push_back(c.line.substr(start, end - start));
    EXPECT_EQ(held, c.held) << c.line;
  }
}

// Work on one's own account stands in the employer's place: the role reads with its title, its
// dates and its statements, that line as its employer; a client or agency named beside it stays
// held.
TEST(EmployerPlace, WorkOnOnesOwnAccountIsTheEmployerOfItsRole) {
  const std::string statement = "- Redesigned the onboarding flow for 40,000 users\n";
  struct Case {
    std::string block;
    std::string employer;
    std::string title;
    std::vector<std::string> held;  // besides what names no one
  };
  const std::vector<Case> cases = {
      {"Self-employed\n2019 - Present\nFreelance Product Designer\n", "Self-employed", "Freelance Product Designer", {}},
      {"Freelance Product Designer, Self-employed\n2019 - Present\n", "Self-employed", "Freelance Product Designer", {}},
      {"Freelance Product Designer | 2019 - Present\n", "Freelance", "Freelance Product Designer", {}},
      {"Independent Consultant | 2019 - Present\n", "Independent", "Independent Consultant", {}},
      {"Product Designer\nFreelancer\n2019 - Present\n", "Freelancer", "Product Designer", {}},
      {"Contractor\nSite Electrician\n2019 - Present\n", "Contractor", "Site Electrician", {}},
      {"Sole trader\n2016 - 2019\nBookkeeper\n", "Sole trader", "Bookkeeper", {}},
      {"Own practice\nPhysiotherapist\n2016 - 2019\n", "Own practice", "Physiotherapist", {}},
      {"Freelance for Orrin Bank\nProduct Designer\n2019 - Present\n", "Freelance for Orrin Bank", "Product Designer",
       {"Orrin Bank"}},
      {"Data Analyst\nContract via Halden Staffing\n2019 - Present\n", "Contract via Halden Staffing", "Data Analyst",
       {"Halden Staffing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    const std::string text = kHead + c.block + statement + kTail;
    const s::WorkHistoryScan scan = s::scan_work_history(text);
    ASSERT_EQ(scan.fragments.size(), 1u);
    EXPECT_EQ(scan.fragments.front().text, "Redesigned the onboarding flow for 40,000 users");
    const s::RoleHeading role = role_of_first(scan);
    EXPECT_EQ(role.organization, c.employer) << scan.fragments.front().heading.value_or("-");
    EXPECT_EQ(role.title, c.title);
    EXPECT_EQ(role.start_date, c.block.find("2016") != std::string::npos ? "2016" : "2019");
    const auto held = held_of(text, scan);
    for (const std::string& name : c.held) EXPECT_TRUE(holds(held, name)) << ::testing::PrintToString(held);
  }
}

// A bulleted line that reads as a sentence is a statement whatever its first word: a present
// form, a verb no list holds, a past form shaped as a name's. The same lines as a PDF prints
// them, as a Word list and as plain text; a role's names and titles without a bullet stay its
// heading.
TEST(EmployerPlace, ABulletedSentenceIsAStatementWhateverVerbOpensIt) {
  const std::vector<std::string> bullets = {
      "Precept new graduate nurses on the cardiac ward",
      "Lead a three-year survey of falls on the night shift",
      "Manage the ward budget with the unit director",
      "Precepted six student nurses through their final placement",
      "Triaged walk-in patients with the duty doctor",
      "Rostered twelve nurses across the three shifts",
      "Upskilled the team in the new charting system",
      "Extended the pilot to two wards at the managers' request",
  };
  struct Heading {
    std::string title;
    std::string organization;
  };
  const std::vector<Heading> headings = {{"Charge Nurse", "Mercy Ridge Hospital"},
                                         {"Lead Engineer", "Red Hat"},
                                         {"Manager, Operations", "Ted Baker Ltd"},
                                         {"Senior Analyst", "United Airlines"}};
  tw::testing::TempDir dir;
  for (const char* form : {"pdf", "docx", "txt"}) {
    for (const Heading& heading : headings) {
      SCOPED_TRACE(std::string(form) + ": " + heading.organization);
      const std::vector<std::string> header = {heading.title, heading.organization, "2019 - Present"};
      const auto path = dir / (std::string("resume.") + form);
      if (std::string_view(form) == "pdf") {
        std::vector<tw::testing::PlacedText> page = {{72, 80, "Dana Example", 16, true}, {72, 110, "Experience", 13, true}};
        double y = 140;
        for (const std::string& line : header) page.push_back({72, y += 16, line, 11, line != header.back()});
        for (const std::string& line : bullets) page.push_back({72, y += 16, "\u2022 " + line, 11});
        page.push_back({72, y += 30, "Education", 13, true});
        page.push_back({72, y += 16, "State University", 11});
        tw::testing::write_placed_pdf(path, {page});
      } else if (std::string_view(form) == "docx") {
        std::string body = paragraph("Dana Example") + paragraph("Experience");
        for (const std::string& line : header) body += paragraph(line);
        for (const std::string& line : bullets) body += paragraph(line, true);
        body += paragraph("Education") + paragraph("State University");
        tw::testing::write_docx(path, tw::testing::wordml_document(body));
      } else {
        std::string text = kHead;
        for (const std::string& line : header) text += line + "\n";
        for (const std::string& line : bullets) text += "- " + line + "\n";
        tw::testing::write_file(path, text + kTail);
      }
      const auto read = s::import::extract_source_text(path, form);
      ASSERT_TRUE(read) << read.error().diagnostic();
      const s::WorkHistoryScan scan = s::scan_work_history(read->text, read->line_marks);
      std::vector<std::string> statements;
      for (const auto& fragment : scan.fragments) statements.push_back(fragment.text);
      EXPECT_EQ(statements, bullets) << read->text;
      for (const auto& fragment : scan.fragments) {
        ASSERT_TRUE(fragment.heading.has_value()) << fragment.text;
        // The names and the title without a bullet stay the role's heading.
        EXPECT_NE(fragment.heading->find(heading.organization), std::string::npos) << *fragment.heading;
        EXPECT_NE(fragment.heading->find(heading.title), std::string::npos) << *fragment.heading;
        const auto role = s::read_role_heading(*fragment.heading);
        ASSERT_TRUE(role.has_value()) << *fragment.heading;
        EXPECT_TRUE(role->is_current);
      }
      // The employer is held, and no word of a statement is.
      const auto held = held_of(read->text, scan);
      EXPECT_TRUE(holds(held, heading.organization)) << ::testing::PrintToString(held);
      for (const std::string& name : held)
        for (const std::string& line : bullets) EXPECT_EQ(line.find(name), std::string::npos) << name;
    }
  }
}

}  // namespace
