// The resume text functions: sections, statements, role headings and the field analyzers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/stories/candidate_text.hpp"
#include "services/stories/role_heading.hpp"

namespace {

using tw::services::WorkHistoryFragment;
using tw::services::scan_work_history_fragments;
using Strings = std::vector<std::string>;

Strings texts(const std::vector<WorkHistoryFragment>& fragments) {
  Strings out;
  for (const auto& f : fragments) out.push_back(f.text);
  return out;
}

// One line after a work heading: the statements it yields.
struct LineCase {
  const char* line;
  Strings expected;
};

TEST(CandidateText, StatementLinesUnderAWorkHeading) {
  const LineCase cases[] = {
      {"\u2022 Led the migration of billing to the cloud, cutting costs 30%",
       {"Led the migration of billing to the cloud, cutting costs 30%"}},
      {"- Helped many users", {}},
      {"1) Reduced onboarding time from weeks to days for new analysts",
       {"Reduced onboarding time from weeks to days for new analysts"}},
      // A decimal number is no numbered bullet; the line has no verb first and no outcome phrase.
      {"1.5 million users were onboarded", {}},
      {"\uF0B7   Automated the monthly close for the finance team",
       {"Automated the monthly close for the finance team"}},
      // Any common resume verb begins a statement, Co-led too.
      {"- Co-led the quarterly planning for the whole region",
       {"Co-led the quarterly planning for the whole region"}},
      // A word that is no verb begins none, and no metric or outcome phrase rescues it.
      {"- Quarterly planning for the whole region", {}},
      // A verb later in the statement counts only together with a metric.
      {"- Across 12 programs we implemented a shared intake form",
       {"Across 12 programs we implemented a shared intake form"}},
      {"- Across many programs we implemented a shared intake form", {}},
      // An outcome phrase alone is enough.
      {"* The new intake resulted in fewer escalations overall",
       {"The new intake resulted in fewer escalations overall"}},
      // Two sentences on one line give two statements.
      {"Built the data warehouse for sales. Reduced report latency by half for analysts.",
       {"Built the data warehouse for sales.", "Reduced report latency by half for analysts."}},
      // A mark followed by a letter ends no sentence.
      {"Designed v2.0 of the partner API.Shipped it in time",
       {"Designed v2.0 of the partner API.Shipped it in time"}},
      // A line that ends with a full stop is never a role heading, but may be a statement.
      {"SHIPPED THE NEW PARTNER PORTAL AHEAD OF PLAN.", {"SHIPPED THE NEW PARTNER PORTAL AHEAD OF PLAN."}},
      {"THE NEW PARTNER PORTAL WENT LIVE AHEAD OF PLAN.", {}},
  };
  for (const LineCase& c : cases) {
    const std::string text = std::string("Work Experience\n") + c.line + "\n";
    EXPECT_EQ(texts(scan_work_history_fragments(text)), c.expected) << c.line;
  }
}

TEST(CandidateText, WorkSectionHeadings) {
  struct HeadingCase {
    const char* heading;
    bool opens;
  };
  const HeadingCase cases[] = {
      {"WORK EXPERIENCE", true},
      {"Work Experience:", true},
      {"Professional Experience \u2014 2015 to Present", true},
      {"Employment History | Acme", true},
      {"Work Experienced", false},
      {"Work history includes three roles", false},
      // Markdown headings and the title alone open it too (see role_block_test for the rest).
      {"## Work Experience", true},
      {"Experience", true},
  };
  for (const HeadingCase& c : cases) {
    const std::string text = std::string("Jane Doe\n") + c.heading +
                             "\n- Delivered the new claims portal for 40 users\n";
    EXPECT_EQ(scan_work_history_fragments(text).size(), c.opens ? 1u : 0u) << c.heading;
  }
}

TEST(CandidateText, SectionsHeadingsAndContinuations) {
  const std::string text =
      "Jane Doe\n"
      "- Delivered a statement before any heading section\n"
      "Work History\n"
      "Senior Analyst | Acme Corp\n"
      "- Delivered the reporting hub for regional teams\n"
      "- Streamlined vendor onboarding across all business\n"
      "  units in the northern region\n"
      "  and a third line that is never joined\n"
      "- delivered THE reporting hub   for regional teams\n"
      "2019 \u2013 2022 Acme Corp: Led the rebuild of onboarding that reduced churn\n"
      "SENIOR ANALYST\n"
      "- Improved the quarterly forecast accuracy for finance\n"
      "Volunteer Experience\n"
      "- Delivered meals to 200 families every week\n"
      "Skills\n"
      "- Delivered training on SQL for 30 analysts\n"
      "Career History\r\n"
      "- Launched the partner program in three states\r\n";
  const auto fragments = scan_work_history_fragments(text);
  ASSERT_EQ(fragments.size(), 5u);
  EXPECT_EQ(fragments[0].text, "Delivered the reporting hub for regional teams");
  EXPECT_EQ(fragments[0].heading, "Senior Analyst | Acme Corp");
  EXPECT_EQ(fragments[0].line, 5u);
  EXPECT_EQ(fragments[1].text,
            "Streamlined vendor onboarding across all business units in the northern region");
  EXPECT_EQ(fragments[1].line, 6u);
  EXPECT_EQ(fragments[2].text, "Led the rebuild of onboarding that reduced churn");
  EXPECT_EQ(fragments[2].heading, "2019 \u2013 2022 Acme Corp");
  EXPECT_EQ(fragments[2].line, 10u);
  EXPECT_EQ(fragments[3].heading, "SENIOR ANALYST");
  // The next section heading cleared the role heading; CRLF ends are dropped.
  EXPECT_EQ(fragments[4].text, "Launched the partner program in three states");
  EXPECT_EQ(fragments[4].heading, std::nullopt);
  EXPECT_EQ(fragments[4].line, 18u);
}

TEST(CandidateText, FieldAnalyzers) {
  using namespace tw::services;
  // Units stay with their numbers, the percent sign too, at the end of the text or before a space.
  const std::pair<const char*, Strings> metric_lines[] = {
      {"cut costs by 30% in Q3", {"30%"}},
      {"cut churn 10%", {"10%"}},
      {"grew usage 40 % and 12 percent", {"40 %", "12 percent"}},
      {"3 kittens and 5k users", {"3", "5k"}},
      {"12 teams, 2 years", {"12 teams", "2 years"}},
  };
  for (const auto& [line, expected] : metric_lines) EXPECT_EQ(detect_candidate_metrics(line), expected) << line;
  // "\b" before "$" needs a word character in front of it.
  EXPECT_EQ(detect_candidate_metrics("Saved $ 2,500.75 million and 4 weeks; 4 weeks again"),
            (Strings{"2,500.75 million", "4 weeks", "4 weeks"}));
  EXPECT_EQ(detect_candidate_metrics("US$12k"), Strings{"$12k"});
  EXPECT_EQ(detect_candidate_tools("Moved repos to GitHub and reports out of excellent sheets"),
            (Strings{"GitHub", "Git", "Excel"}));
  // Names in any case, at either end, after a false start and beside non-ASCII text.
  const std::pair<const char*, Strings> tool_lines[] = {
      {"POWER BI", {"Power BI"}},
      {"sql", {"SQL"}},
      {"X", {}},
      {"\u00d6lllm", {"LLM"}},
      {"Jira\u2019s board, then figm", {"Jira"}},
  };
  for (const auto& [line, tools] : tool_lines) EXPECT_EQ(detect_candidate_tools(line), tools) << line;
  EXPECT_EQ(infer_candidate_skills("maintained the billing process"),
            (Strings{"workflow redesign", "AI-assisted delivery"}));
  EXPECT_EQ(infer_candidate_skills("Led cross-functional data reporting"),
            (Strings{"product leadership", "data analytics", "stakeholder management"}));
  EXPECT_EQ(candidate_missing_fields("Shipped it"),
            (Strings{"actions_and_decisions", "constraints", "lessons_learned",
                     "metrics_and_evidence", "problem_or_opportunity", "stakeholders",
                     "tools_and_systems"}));
  EXPECT_EQ(candidate_missing_fields(
                "When churn rose, built a Python model using team input that cut churn 10%"),
            (Strings{"constraints", "lessons_learned"}));
}

TEST(CandidateText, HeadingAndRoleLineRules) {
  using namespace tw::services;
  const auto work = work_history_headings();
  EXPECT_EQ(match_section_heading("Work Experience -- : Acme", work), "Acme");
  EXPECT_EQ(match_section_heading("work experience", work), "");
  EXPECT_FALSE(match_section_heading("Work Experienced", work));
  EXPECT_TRUE(is_role_heading_line("Analyst at Acme"));
  // Lower-case lines are headings only through a separator between spaces; a line is a role
  // heading exactly when the heading reader takes it, so a separator with nothing on one side,
  // or capitals alone, name no role.
  const std::pair<const char*, bool> separated[] = {
      {"analyst | acme", true},  {"analyst - acme", true},  {"analyst at acme", true},
      {"analyst @ acme", true},  {"analyst |acme", false},  {"analyst -acme", false},
      {"analyst at", false},     {"analyst ate acme", false}, {"analyst  @  acme", true},
      {"analyst @", false},      {" - ", false},            {"x at y | z", true},
      {"\u00c9QUIPE DIRIGEANTE", false}, {"1234 5678", false},
  };
  for (const auto& [line, heading] : separated) {
    EXPECT_EQ(is_role_heading_line(line), heading) << line;
    EXPECT_EQ(read_role_heading(line).has_value(), heading) << line;
  }
  EXPECT_FALSE(is_role_heading_line(std::string(221, 'A')));
  auto range = find_date_range("Acme 2019 to present, remote");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->start, 5u);
  EXPECT_EQ(range->end, 20u);
  EXPECT_FALSE(find_date_range("Acme 20190 - 2022"));
}

// Headings over one or two lines as Word tables, PDFs and narrow columns give them, and lines
// that only look like headings: the heading each bullet is kept under.
TEST(CandidateText, HeadingsOverTwoLinesAndLinesThatAreNoHeadings) {
  struct Case {
    const char* body;  // between the work heading and the bullet
    std::optional<std::string> heading;
  };
  const std::string dated = "Senior Engineer | Acme | 2019 \u2013 2021";
  const Case cases[] = {
      // A line of dates alone completes the heading above it, across two blank lines at most.
      {"Consultant at Wayne Enterprises\n2013 \u2013 2015\n", "Consultant at Wayne Enterprises | 2013 \u2013 2015"},
      {"Consultant at Wayne Enterprises\n\n2013 \u2013 2015\n", "Consultant at Wayne Enterprises | 2013 \u2013 2015"},
      {"Consultant at Wayne Enterprises\n\n\n2013 \u2013 2015\n", "Consultant at Wayne Enterprises | 2013 \u2013 2015"},
      {"Consultant at Wayne Enterprises\n\n\n\n2013 \u2013 2015\n", "2013 \u2013 2015"},
      {"Product Manager, Globex Corporation\nJan 2018 \u2013 Mar 2020\n",
       "Product Manager, Globex Corporation | Jan 2018 \u2013 Mar 2020"},
      {"Senior Engineer, Acme Corp \u2014\n2019 \u2013 2021\n", "Senior Engineer, Acme Corp \u2014 | 2019 \u2013 2021"},
      // Dates broken after the range's dash, as a long heading wraps, read as one range; a
      // dated heading is complete, so a line of dates after a closed range is a role of its own.
      {"Tidewater Freight, Inc., Senior Operations Analyst 2021-03 \u2014\nPresent\n",
       "Tidewater Freight, Inc., Senior Operations Analyst 2021-03 \u2014 Present"},
      {"Harbor & Pine Logistics LLC, Logistics Coordinator 2018-01 \u2014\n2021-02\n",
       "Harbor & Pine Logistics LLC, Logistics Coordinator 2018-01 \u2014 2021-02"},
      {"Data Lead, Initech, Jun 2019 \u2013\nDec 2022\n", "Data Lead, Initech, Jun 2019 \u2013 Dec 2022"},
      {"Data Lead | Initech | 2016 -\n2019\n", "Data Lead | Initech | 2016 - 2019"},
      // Dates in the cell before the heading (a Word table row).
      {"2020 \u2013 Present\nSenior Product Manager, Hooli\n", "2020 \u2013 Present | Senior Product Manager, Hooli"},
      // An organisation line above a title line that holds the dates.
      {"ACME CORP\nSenior Engineer | 2019 \u2013 2021\n", "ACME CORP | Senior Engineer | 2019 \u2013 2021"},
      // A dated heading is complete: the dates below start a role of their own.
      {"Senior Engineer | Acme | 2019 \u2013 2021\n2021 \u2013 2022\n", "2021 \u2013 2022"},
      {"SENIOR ANALYST\n", "SENIOR ANALYST"},
      {"Data Lead | Initech\n", "Data Lead | Initech"},
      {"Soylent\u2014Junior Analyst\u20142014\n", "Soylent\u2014Junior Analyst\u20142014"},
      // Sentences with a comma, a colon or a year stay under the heading above them.
      {"Senior Engineer | Acme | 2019 \u2013 2021\nMoved billing to the cloud in 2019, cutting costs 30%\n", dated},
      {"Senior Engineer | Acme | 2019 \u2013 2021\nWorked with Finance, Legal and Sales on the 2021 budget\n", dated},
      {"Senior Engineer | Acme | 2019 \u2013 2021\nThe platform team, in 2019, rebuilt billing\n", dated},
      {"Senior Engineer | Acme | 2019 \u2013 2021\nTools: Python, SQL, Tableau\n", dated},
      {"Senior Engineer | Acme | 2019 \u2013 2021\nOur work at Acme, London, 2019 \u2013 2021 was praised.\n", dated},
      {"Senior Engineer | Acme | 2019 \u2013 2021\nReporting moved to Tableau in 2020, and the team grew\n", dated},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("Work Experience\n") + c.body +
                             "- Automated the weekly reports in Python for 12 teams\n";
    const auto fragments = scan_work_history_fragments(text);
    ASSERT_FALSE(fragments.empty()) << c.body;
    EXPECT_EQ(fragments.back().text, "Automated the weekly reports in Python for 12 teams") << c.body;
    EXPECT_EQ(fragments.back().heading, c.heading) << c.body;
  }
  // Dates beside the section's name span the section: the role below keeps its own line.
  const auto section = scan_work_history_fragments(
      "Professional Experience \u2014 2015 to Present\nSenior Engineer, Acme Corp\n"
      "- Automated the weekly reports in Python for 12 teams\n");
  ASSERT_EQ(section.size(), 1u);
  EXPECT_EQ(section[0].heading, "Senior Engineer, Acme Corp");
  // A bullet that holds " at ", a comma and a year is a statement, not a heading.
  const auto bullet = scan_work_history_fragments("Work Experience\n" + dated +
                                                  "\n- Reduced billing costs at Initech in 2019, saving $40k\n");
  ASSERT_EQ(bullet.size(), 1u);
  EXPECT_EQ(bullet[0].text, "Reduced billing costs at Initech in 2019, saving $40k");
  EXPECT_EQ(bullet[0].heading, dated);
}

// Hostile text ends, gives no fragment from noise, and keeps the real statement.
TEST(CandidateText, HostileTextNeitherHangsNorCrashes) {
  std::string text = "Work Experience\n";
  text += "- " + std::string(10 * 1024 * 1024, 'x') + "\n";
  std::string dots;
  for (int i = 0; i < 180000; ++i) dots += "1.1.1.";
  text += "- Led " + dots + " for 3 teams\n";
  text += std::string("- Led the \0 cleanup of 40 dashboards for ops", 44) + "\n";
  text += "\xff\xfe broken bytes\n";
  text += "- Delivered the new claims portal for 40 users\n";
  const auto fragments = scan_work_history_fragments(text);
  ASSERT_FALSE(fragments.empty());
  EXPECT_EQ(fragments.back().text, "Delivered the new claims portal for 40 users");
  // A match that runs out of the engine's limits counts as none; either way it ends.
  (void)tw::services::detect_candidate_metrics(dots);
}

}  // namespace
