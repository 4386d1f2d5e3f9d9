// Shapes of role blocks that themes, LaTeX classes and word processors print beside the usual
// ones: a role's description run into its heading's paragraph, wrapped lines set a blank line
// apart, labelled fields, timelines that mix sections, credit lines at a page's foot. Each
// statement must stand under its own role, and the role read as printed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/stories/candidate_text.hpp"
#include "services/stories/role_heading.hpp"

namespace {

namespace s = tw::services;

// A statement and what its role reads as: "title @ organisation (place) start-end", "current"
// for a current end, "<none>" for a statement without a role.
struct Read {
  std::string statement;
  std::string role;
  bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& r) { return out << r.statement << " => " << r.role; }

std::string role_text(const std::optional<std::string>& heading) {
  if (!heading) return "<none>";
  const auto read = s::read_role_heading(*heading);
  if (!read) return "<unread: " + *heading + ">";
  std::string out = read->title + " @ " + read->organization;
  if (read->location) out += " (" + *read->location + ")";
  out += " " + read->start_date.value_or("?") + "-" + (read->is_current ? "current" : read->end_date.value_or("?"));
  return out;
}

std::vector<Read> reads_of(const std::string& text) {
  std::vector<Read> out;
  for (const auto& f : s::scan_work_history_fragments(text)) out.push_back({f.text, role_text(f.heading)});
  return out;
}

struct Case {
  const char* name;
  std::string body;  // after the owner's name and a work title
  std::vector<Read> reads;
};

void expect_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reads_of(std::string("Jane Roe\nExperience\n") + c.body), c.reads) << c.body;
  }
}

// The description is neither title nor organisation, whether it ends the line, wraps below it or
// ends in a full stop; a heading that only ends in a place reads as before.
TEST(RoleBlockShapes, ADescriptionRunIntoTheHeadingsParagraphIsNoPartOfTheRole) {
  expect_cases({
      {"wrapped after the description's first words",
       "Jun 2014\u2013Jul 2017\nRegistered Nurse, Mercy Ridge Hospital, Cincinnati, OH Telemetry unit, night\nshift.\n"
       "\u2022 Precepted 12 new graduate nurses during their first 90 days\n",
       {{"Precepted 12 new graduate nurses during their first 90 days",
         "Registered Nurse @ Mercy Ridge Hospital (Cincinnati, OH) 2014-2017"}}},
      {"the description's last word below",
       "Sep 2022\u2013Present\nStaff Software Engineer, Kestrel Dynamics, San Francisco, CA Search Platform\nteam.\n"
       "\u2022 Cut p99 search latency from 800 ms to 210 ms\n",
       {{"Cut p99 search latency from 800 ms to 210 ms",
         "Staff Software Engineer @ Kestrel Dynamics (San Francisco, CA) 2022-current"}}},
      {"one line ending in a full stop, a legal form before the place",
       "Mar 2021\u2013Present\nSenior Operations Analyst, Tidewater Freight, Inc., Norfolk, VA Network Planning team, "
       "Linehaul Operations.\n\u2022 Rebuilt the weekly linehaul capacity model, cutting empty miles by 11%\n",
       {{"Rebuilt the weekly linehaul capacity model, cutting empty miles by 11%",
         "Senior Operations Analyst @ Tidewater Freight, Inc. (Norfolk, VA) 2021-current"}}},
      {"a country as the place, the dates after the heading",
       "Software Engineer, Lindqvist & Borg AB, Stockholm, Sweden Payments team.\nFeb 2016 \u2013 Mar 2019\n"
       "\u2022 Developed the payment reconciliation service for 30 Nordic banks\n",
       {{"Developed the payment reconciliation service for 30 Nordic banks",
         "Software Engineer @ Lindqvist & Borg AB (Stockholm, Sweden) 2016-2019"}}},
      {"the title and dates on lines above, a word of the description broken",
       "Senior Operations Analyst\nMar 2021\u2013Present\n, Tidewater Freight, Inc., Norfolk, VA Network Plan-\n"
       "ning team, Linehaul Operations.\n\u2022 Rebuilt the weekly linehaul capacity model, cutting empty miles by 11%\n",
       {{"Rebuilt the weekly linehaul capacity model, cutting empty miles by 11%",
         "Senior Operations Analyst @ Tidewater Freight, Inc. (Norfolk, VA) 2021-current"}}},
      {"dates after the place are the heading's own",
       "Data Engineer, Initech, Dallas, TX Mar 2015 \u2013 Dec 2018\n"
       "\u2022 Migrated the warehouse to the cloud in 6 months\n",
       {{"Migrated the warehouse to the cloud in 6 months", "Data Engineer @ Initech (Dallas, TX) 2015-2018"}}},
  });
}

// A page that sets a blank line inside a wrapped line: a heading cut after a comma, a statement
// whose rest begins in small letters. A statement that ends is not continued across a blank.
TEST(RoleBlockShapes, WrappedLinesSetABlankLineApart) {
  expect_cases({
      {"a heading cut after its comma",
       "Apr 2019\u2013Aug 2022\n\nSenior Software Engineer, Kestrel Dynamics, San Francisco,\n\nCA\n\n"
       "\u2022 Designed the ranking feature store used by 14 product teams\n",
       {{"Designed the ranking feature store used by 14 product teams",
         "Senior Software Engineer @ Kestrel Dynamics (San Francisco, CA) 2019-2022"}}},
      {"a heading cut after at",
       "Senior Software Engineer, Search Platform at\nKestrel Dynamics\nApril 2019 - August 2022\n"
       "\u2022 Designed the ranking feature store used by 14 product teams\n",
       {{"Designed the ranking feature store used by 14 product teams",
         "Senior Software Engineer, Search Platform @ Kestrel Dynamics 2019-2022"}}},
      {"a statement's rest in small letters",
       "Logistics Coordinator, Harbor & Pine Logistics LLC, Baltimore, MD\nJan 2018\u2013Feb 2021\n"
       "\u2022 Coordinated inbound freight for three distribution centers handling 2,500 pallets\n\na week\n"
       "\u2022 Won approval for a reconciliation tool that replaced 30 spreadsheets in a year\n",
       {{"Coordinated inbound freight for three distribution centers handling 2,500 pallets a week",
         "Logistics Coordinator @ Harbor & Pine Logistics LLC (Baltimore, MD) 2018-2021"},
        {"Won approval for a reconciliation tool that replaced 30 spreadsheets in a year",
         "Logistics Coordinator @ Harbor & Pine Logistics LLC (Baltimore, MD) 2018-2021"}}},
      {"a short line's rest below a blank stays apart",
       "Senior Analyst | Globex | 2019 \u2013 2022\n- Automated the weekly reports for\n\nthe finance team\n"
       "- Migrated the warehouse loaders to the new cluster in 6 months\n",
       {{"Automated the weekly reports for", "Senior Analyst @ Globex 2019-2022"},
        {"Migrated the warehouse loaders to the new cluster in 6 months", "Senior Analyst @ Globex 2019-2022"}}},
      {"a capitalised line below a blank begins anew",
       "Data Engineer, Initech, Dallas, TX\n2015 \u2013 2018\n\u2022 Migrated the warehouse to the cloud in 6 months\n\n"
       "Senior Analyst, Globex, Austin, TX\n2019 \u2013 2022\n\u2022 Automated the weekly reports for 12 teams\n",
       {{"Migrated the warehouse to the cloud in 6 months", "Data Engineer @ Initech (Dallas, TX) 2015-2018"},
        {"Automated the weekly reports for 12 teams", "Senior Analyst @ Globex (Austin, TX) 2019-2022"}}},
  });
}

// A form-like layout labels each field of a role, above its value or before it after a colon, in
// the form's own order: the organisation may come last, after the activities. The labels name
// nothing, and a word that ends a wrapped name is no label.
TEST(RoleBlockShapes, LabelledFieldsFillTheirRoleInAnyOrder) {
  expect_cases({
      {"the employer labelled after the activities",
       "Dates\nJan 2023\u2013Present\nOccupation or position held\nDirector of Digital Marketing\n"
       "Main activities and\nresponsibilities\n\u2013 Grew online policy sales by 38% in the first year\n\n"
       "Name and address of employer\nVerity Mutual Insurance Company, Chicago, IL\n\n"
       "Type of business or sector\nInsurance\n\n"
       "Dates\nJun 2019\u2013Dec 2022\nOccupation or position held\nMarketing Manager\n"
       "Main activities and responsibilities\n\u2013 Managed a $3M annual media budget across paid search and social\n\n"
       "Name and address of employer\nFenwick, Hale & Associates, Milwaukee, WI\n",
       {{"Grew online policy sales by 38% in the first year",
         "Director of Digital Marketing @ Verity Mutual Insurance Company (Chicago, IL) 2023-current"},
        {"Managed a $3M annual media budget across paid search and social",
         "Marketing Manager @ Fenwick, Hale & Associates (Milwaukee, WI) 2019-2022"}}},
      {"the employer labelled first",
       "Employer\nGlobex Corporation\nPosition\nSenior Analyst\nPeriod\n2019 \u2013 2022\n"
       "- Automated the weekly reports for 12 teams\n"
       "Employer\nInitech\nPosition\nData Engineer\nPeriod\n2015 \u2013 2018\n"
       "- Migrated the warehouse to the cloud in 6 months\n",
       {{"Automated the weekly reports for 12 teams", "Senior Analyst @ Globex Corporation 2019-2022"},
        {"Migrated the warehouse to the cloud in 6 months", "Data Engineer @ Initech 2015-2018"}}},
      {"labels before their values on one line",
       "Company: Globex Corporation\nTitle: Senior Analyst\nDates: 2019 \u2013 2022\n"
       "- Automated the weekly reports for 12 teams\n"
       "Title: Data Engineer\nDates: 2015 \u2013 2018\nOrganisation: Initech\n"
       "- Migrated the warehouse to the cloud in 6 months\n",
       {{"Automated the weekly reports for 12 teams", "Senior Analyst @ Globex Corporation 2019-2022"},
        {"Migrated the warehouse to the cloud in 6 months", "Data Engineer @ Initech 2015-2018"}}},
      {"a name's last word alone on its line",
       "Director of Digital Marketing at Verity Mutual Insurance\nCompany\n2023-01 to Present\n"
       "- Grew online policy sales by 38% in the first year\n",
       {{"Grew online policy sales by 38% in the first year",
         "Director of Digital Marketing @ Verity Mutual Insurance Company 2023-current"}}},
  });
}

// A narrow column wraps a statement after few words: a first line too short to judge is judged
// with the line it goes on in, and a third line goes on where its first word would not have fitted
// on the line above. A line whose first word would have fitted is no wrap.
TEST(RoleBlockShapes, StatementsWrappedInANarrowColumn) {
  const std::string role = "Harbor & Pine Logistics LLC\n\nLogistics Coordinator\n2018 - 2021\n";
  const std::string at = "Logistics Coordinator @ Harbor & Pine Logistics LLC 2018-2021";
  expect_cases({
      {"a first line too short to judge",
       "Lakeshore Public Radio\n\nMarketing Intern\n2016 - 2017\n\u2022 Wrote the weekly member\n"
       "newsletter for 18,000 subscribers\n\u2022 Coordinated the packaging\nredesign of 22 products sold in\n"
       "600 grocery stores\n",
       {{"Wrote the weekly member newsletter for 18,000 subscribers",
         "Marketing Intern @ Lakeshore Public Radio 2016-2017"},
        {"Coordinated the packaging redesign of 22 products sold in 600 grocery stores",
         "Marketing Intern @ Lakeshore Public Radio 2016-2017"}}},
      {"a third line whose first word did not fit",
       role + "\u2022 Coordinated inbound freight for\nthree distribution centers\nhandling 2,500 pallets a week\n"
              "\u2022 Negotiated spot rates with 25\ncarriers during the 2020 peak\nseason\n",
       {{"Coordinated inbound freight for three distribution centers handling 2,500 pallets a week", at},
        {"Negotiated spot rates with 25 carriers during the 2020 peak season", at}}},
      {"a line cut after a preposition, its rest a year",
       role + "Led the unit through its Magnet redesignation survey in\n2023\n"
              "Negotiated spot rates with 25 carriers during the peak season of\n2020 and 2021\n",
       {{"Led the unit through its Magnet redesignation survey in 2023", at},
        {"Negotiated spot rates with 25 carriers during the peak season of 2020 and 2021", at}}},
      {"a statement ending in a preposition above the next role's heading on one line",
       role + "Grew the depot from 35 to 80 staff as two new clients came on\n"
              "Kookaburra Cold Storage | Warehouse Supervisor 2009 - 2012\n"
              "Cut stock losses by a third\n",
       {{"Grew the depot from 35 to 80 staff as two new clients came on", at},
        {"Cut stock losses by a third", "Warehouse Supervisor @ Kookaburra Cold Storage 2009-2012"}}},
      {"a statement ending in a preposition above the next role's heading lines",
       role + "Grew the depot from 35 to 80 staff as two new clients came on\n"
              "Kookaburra Cold Storage\nWarehouse Supervisor\n2009 - 2012\n"
              "Cut stock losses by a third\n",
       {{"Grew the depot from 35 to 80 staff as two new clients came on", at},
        {"Cut stock losses by a third", "Warehouse Supervisor @ Kookaburra Cold Storage 2009-2012"}}},
      {"a third line whose first word fitted",
       role + "\u2022 Coordinated inbound freight for\nthe centers\nand a line of its own\n"
              "\u2022 Negotiated spot rates with 25\ncarriers during the 2020 peak\nseason\n",
       {{"Coordinated inbound freight for the centers", at},
        {"Negotiated spot rates with 25 carriers during the 2020 peak season", at}}},
  });
}

// A heading line "Title at Name" or "Title, Name" that ran to the width of the section's title
// lines wrapped its name onto the line above the dates; a team below, or a name below a line
// shorter than the others, is a line of its own.
TEST(RoleBlockShapes, ANameWrappedAtTheWidthOfTheTitleLines) {
  const std::string first =
      "Charge Nurse at Buckeye Home Care Partners, LLC\nAugust 2017 - April 2020\n"
      "- Supervised daily staffing for 60 home visits\n";
  const Read buckeye = {"Supervised daily staffing for 60 home visits",
                        "Charge Nurse @ Buckeye Home Care Partners, LLC 2017-2020"};
  expect_cases({
      {"after at",
       first + "Certified Nursing Assistant at Lakeview Senior\nLiving\n2012 - 2014\n"
               "- Assisted 15 residents each shift with mobility, meals and daily care\n",
       {buckeye, {"Assisted 15 residents each shift with mobility, meals and daily care",
                  "Certified Nursing Assistant @ Lakeview Senior Living 2012-2014"}}},
      {"after a comma",
       first + "Scheduling Intern, Calder County Transit\nAuthority\n2015 - 2016\n"
               "- Built a ridership dashboard for the service planning department\n",
       {buckeye, {"Built a ridership dashboard for the service planning department",
                  "Scheduling Intern @ Calder County Transit Authority 2015-2016"}}},
  });
  // Apart, the line below stays a line of the heading of its own.
  const std::pair<std::string, std::string> apart[] = {
      {"Software Engineer at Kestrel Dynamics Search\nPlatform Team\n2019 - 2021\n- Built the ranking service for 3 regions\n",
       "Software Engineer at Kestrel Dynamics Search | Platform Team | 2019 - 2021"},
      {"Senior Analyst at Globex\nPayments\n2019 - 2022\n- Automated the weekly reports for 12 teams\n",
       "Senior Analyst at Globex | Payments | 2019 - 2022"},
  };
  for (const auto& [body, heading] : apart) {
    const auto fragments = s::scan_work_history_fragments("Jane Roe\nExperience\n" + first + body);
    ASSERT_EQ(fragments.size(), 2u) << body;
    EXPECT_EQ(fragments[1].heading, heading);
  }
}

// A name wrapped in a narrow column before its last word, a legal form or an institution's word,
// with the dates beside that word or on a line of their own: the name is whole, as a name wrapped
// after its comma is.
TEST(RoleBlockShapes, ANameWrappedBeforeItsLastWord) {
  const std::string second =
      "Fenwick, Hale & Associates\n2019-06 - 2022-12\nMarketing Manager\n"
      "- Managed a $3M annual media budget across paid search and social\n";
  const Read fenwick = {"Managed a $3M annual media budget across paid search and social",
                        "Marketing Manager @ Fenwick, Hale & Associates 2019-2022"};
  expect_cases({
      {"dates beside the word",
       "Verity Mutual Insurance\nCompany            2023-01 - Present\nDirector of Digital Marketing\n"
       "- Grew online policy sales by 38% in the first year\n" + second,
       {{"Grew online policy sales by 38% in the first year",
         "Director of Digital Marketing @ Verity Mutual Insurance Company 2023-current"},
        fenwick}},
      {"dates below",
       "St. Brendan's Regional Medical\nCenter\n2020-05 - Present\nNurse Manager\n"
       "- Managed a unit of 38 nurses and 6 patient care technicians\n" + second,
       {{"Managed a unit of 38 nurses and 6 patient care technicians",
         "Nurse Manager @ St. Brendan's Regional Medical Center 2020-current"},
        fenwick}},
      {"a legal form",
       "Tidewater Freight\nInc.           2021-03 - Present\nSenior Operations Analyst\n"
       "- Rebuilt the weekly linehaul capacity model, cutting empty miles by 11%\n" + second,
       {{"Rebuilt the weekly linehaul capacity model, cutting empty miles by 11%",
         "Senior Operations Analyst @ Tidewater Freight Inc. 2021-current"},
        fenwick}},
  });
}

// A title that fills the line after its organisation and a bar goes on below, with or without
// bullets to show the column's width; a team below a title whose comma names the organisation
// stays apart.
TEST(RoleBlockShapes, ATitleWrappedAfterItsOrganisationAndABar) {
  const std::string second =
      "Buckeye Home Care Partners, LLC | Charge Nurse\nAug 2017 - Apr 2020\n"
      "%Supervised daily staffing for 60 home visits across the county\n"
      "%Introduced a medication reconciliation checklist adopted across the\nagency\n";
  const auto body = [&](std::string_view bullet) {
    std::string text = "St. Brendan's Regional Medical Center | Nurse Manager, Cardiac\nStep-Down Unit\n"
                       "May 2020 - Present\n%Managed a unit of 38 nurses and 6 patient care technicians\n" +
                       second;
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at))
      text.replace(at, 1, bullet);
    return text;
  };
  for (std::string_view bullet : {"- ", ""}) {
    SCOPED_TRACE(bullet);
    const auto reads = reads_of("Olusegun Adeyemi\nExperience\n" + body(bullet));
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front(), (Read{"Managed a unit of 38 nurses and 6 patient care technicians",
                                   "Nurse Manager, Cardiac Step-Down Unit @ St. Brendan's Regional Medical Center "
                                   "2020-current"}));
    EXPECT_EQ(reads.back().role, "Charge Nurse @ Buckeye Home Care Partners, LLC 2017-2020");
  }
  const auto apart = reads_of(
      "Jane Roe\nExperience\nSenior Software Engineer, Kestrel Dynamics Search Platform\nPayments Team\n2019 - 2021\n"
      "- Built the ranking service that serves 9,000 requests per second\n");
  ASSERT_EQ(apart.size(), 1u);
  EXPECT_EQ(apart[0].role.find("Payments Team"), std::string::npos) << apart[0].role;
  // The organisation run into the title before it, no bar between: a word below a full line
  // ends the title, below a short one it stays apart.
  const std::string bullets = "Jan 2023 - Present\n- Grew online policy sales by 38% in the first year\n"
                              "- Launched a lifecycle email program for 1.2 million\n";
  const auto full = reads_of("Anais Delacroix\nExperience\nVerity Mutual Insurance Company Director of Digital\nMarketing\n" + bullets);
  ASSERT_EQ(full.size(), 2u);
  EXPECT_EQ(full[0].role, "Director of Digital Marketing @ Verity Mutual Insurance Company 2023-current");
  const auto short_line = reads_of("Anais Delacroix\nExperience\nVerity Mutual Insurance Company Director\nMarketing\n" + bullets);
  ASSERT_EQ(short_line.size(), 2u);
  EXPECT_EQ(short_line[0].role.find("Director Marketing"), std::string::npos) << short_line[0].role;
}

// A timeline that opens each entry with its date and mixes in the entries of other sections
// (a degree finished) has each role begin at its own date; the theme's credit at the page's foot
// is no statement; a role printed with its start alone is no current role where no role on the
// page shows a range.
TEST(RoleBlockShapes, ATimelineOfDatedEntriesAndItsCredits) {
  const std::string timeline =
      "May 2020\nJoined St. Brendan's Regional Medical Center\nNurse Manager, Cardiac Step-Down Unit\n"
      "- Managed a unit of 38 nurses and 6 patient care technicians\n"
      "August 2017\nJoined Buckeye Home Care Partners, LLC\nCharge Nurse\n"
      "- Supervised daily staffing for 60 home visits\n"
      "January 2014\nFinished 1 degree at University of Cincinnati\nB.S.N. \u00b7 Nursing\n"
      "January 2012\nJoined Lakeview Senior Living\nCertified Nursing Assistant\n"
      "- Assisted 15 residents each shift with mobility, meals and daily care\n";
  const std::vector<Read> roles = {
      {"Managed a unit of 38 nurses and 6 patient care technicians",
       "Nurse Manager, Cardiac Step-Down Unit @ St. Brendan's Regional Medical Center 2020-?"},
      {"Supervised daily staffing for 60 home visits", "Charge Nurse @ Buckeye Home Care Partners, LLC 2017-?"},
      {"Assisted 15 residents each shift with mobility, meals and daily care",
       "Certified Nursing Assistant @ Lakeview Senior Living 2012-?"}};
  const char* credits[] = {
      "Inspired by @nataliemarleny. Built by @mathieudutour using Primer and JSON Resume.\n"
      "Create your own portfolio with JSON Resume GitHub theme.\n",
      "Made with love by jane.example.dev using the Flat theme\n",
      "Powered by https://jsonresume.org\n",
      "Generated with the Kendall template\n",
      "Create your own resume in minutes\n",
  };
  for (const char* credit : credits) {
    SCOPED_TRACE(credit);
    EXPECT_EQ(reads_of("Jane Roe\nExperience activity\n" + timeline + "\n" + credit), roles);
  }
  // A statement that ends the page stays one, and a verb before "with" is no credit by itself.
  std::vector<Read> last = roles;
  last.push_back({"Built with the design team a dashboard for 40 clinics",
                  "Certified Nursing Assistant @ Lakeview Senior Living 2012-?"});
  EXPECT_EQ(reads_of("Jane Roe\nExperience activity\n" + timeline +
                     "Built with the design team a dashboard for 40 clinics\n"),
            last);
}

}  // namespace
