// Role blocks as resume tools print them: the header lines of a role read in any order and over
// up to four lines, each piece by its kind; the work section found by any of its usual titles;
// statements under their own role whatever glyph or layout; page furniture never a role.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/privacy/english_words.hpp"
#include "services/stories/candidate_text.hpp"
#include "services/stories/role_heading.hpp"
#include "stories/role_reading.hpp"

namespace {

namespace s = tw::services;

using tw::testing::expect_reading;
using tw::testing::Reading;

// One heading, one or several lines joined as the scan joins them: pieces by kind, in any order.
TEST(RoleBlock, PiecesAreReadByKindInAnyOrder) {
  const std::pair<std::string, Reading> cases[] = {
      {"Co-Founder & CTO, Brightloop \u2013 Austin, TX", {"Co-Founder & CTO", "Brightloop", {}, {}, false, "Austin, TX"}},
      {"June 2023 \u2013 present Co-Founder & CTO, Brightloop \u2013 Austin, TX",
       {"Co-Founder & CTO", "Brightloop", "2023", {}, true, "Austin, TX"}},
      {"Senior Engineer \u00b7 Initech \u00b7 Remote \u00b7", {"Senior Engineer", "Initech", {}, {}, false, "Remote"}},
      {"Staff Engineer, Umbrella Corp (Remote) | 2019 \u2013 2021",
       {"Staff Engineer", "Umbrella Corp", "2019", "2021", false, "Remote"}},
      {"Springfield, IL | Globex Analytics | Senior Analyst",
       {"Senior Analyst", "Globex Analytics", {}, {}, false, "Springfield, IL"}},
      {"Globex Analytics | New York, NY | Data Analyst | 2015 \u2013 2017",
       {"Data Analyst", "Globex Analytics", "2015", "2017", false, "New York, NY"}},
      {"Hooli | Palo Alto, CA | Software Engineer | Oct 2016 \u2013 Present",
       {"Software Engineer", "Hooli", "2016", {}, true, "Palo Alto, CA"}},
      // A later role at the organisation, carried to it: the team after the comma is the title's.
      {"Kestrel Dynamics | Senior Software Engineer, Search Platform | Apr 2019 \u2013 Aug 2022 | San Francisco, CA",
       {"Senior Software Engineer, Search Platform", "Kestrel Dynamics", "2019", "2022", false, "San Francisco, CA"}},
      {"Austin, TX | Co-Founder & CTO | June 2023 \u2013 present | Brightloop",
       {"Co-Founder & CTO", "Brightloop", "2023", {}, true, "Austin, TX"}},
      {"Initrode Inc. | Busan, S.Korea | DevOps Engineer | Sep. 2023 \u2013 Mar. 2024",
       {"DevOps Engineer", "Initrode Inc.", "2023", "2024", false, "Busan, S.Korea"}},
      {"Vandelay Industries \u2013 Berlin, Germany | Logistics Lead | 2012 \u2013 2014",
       {"Logistics Lead", "Vandelay Industries", "2012", "2014", false, "Berlin, Germany"}},
      {"Senior Analyst | Massive Dynamic | Toronto, ON, Canada | 2010 \u2013 2012",
       {"Senior Analyst", "Massive Dynamic", "2010", "2012"}},
      {"Research Scientist | Tyrell Labs | Jan 2018 \u2013 Dec 2020 | 2 years 11 months",
       {"Research Scientist", "Tyrell Labs", "2018", "2020"}},
      {"Platform Engineer | Hybrid | Cyberdyne Systems | 2021 \u2013 now",
       {"Platform Engineer", "Cyberdyne Systems", "2021", {}, true, "Hybrid"}},
      {"Pied Piper, Inc., Palo Alto, California | Product Manager | 2014 \u2013 2016",
       {"Product Manager", "Pied Piper, Inc.", "2014", "2016", false, "Palo Alto, California"}},
      {"Senior Engineer at Hooli | Mountain View, CA | 2018 \u2013 2020",
       {"Senior Engineer", "Hooli", "2018", "2020", false, "Mountain View, CA"}},
      {"Principal Financial Group | Senior Analyst | 2009 \u2013 2011",
       {"Senior Analyst", "Principal Financial Group", "2009", "2011"}},
      {"Data Engineer | Full-time | Stark Industries | 2016 \u2013 2019", {"Data Engineer", "Stark Industries", "2016", "2019"}},
      // A place is never the organisation: with nothing else beside the title, there is no role.
      {"Senior Analyst | New York, NY", {}},
      {"Globex Analytics | New York, NY", {}},
  };
  for (const auto& [heading, reading] : cases) expect_reading(heading, reading);
}

// Headings as themes and classes print them: a closing full stop, dates with a comma after the
// month, ISO days, open ranges, non-breaking hyphens, unspaced dots, a colon before the title,
// legal forms after a comma, teams beside the organisation, glyphs and labels that name nothing.
TEST(RoleBlock, HeadingsAsThemesAndClassesPrintThem) {
  const std::pair<std::string, Reading> cases[] = {
      {"Business Analyst, J.P. Dunmore & Co., New York, NY. Jul 2016\u2013Dec 2017",
       {"Business Analyst", "J.P. Dunmore & Co.", "2016", "2017", false, "New York, NY"}},
      {"Staff Data Engineer, Brightwater Analytics, Oakland, CA.",
       {"Staff Data Engineer", "Brightwater Analytics", {}, {}, false, "Oakland, CA"}},
      {"Senior Analyst, Globex.", {"Senior Analyst", "Globex"}},
      {"Data Engineer | Acme | Mar, 2021 - Present", {"Data Engineer", "Acme", "2021", {}, true}},
      {"Mar, 2021 - Present | Data Engineer | Acme", {"Data Engineer", "Acme", "2021", {}, true}},
      {"Analyst | Acme | Jul, 2016 - Dec, 2017  1 year 5 months", {"Analyst", "Acme", "2016", "2017"}},
      {"Marketing Intern, Lakeshore Public Radio | January 2016 \u2014 January 2017  a year",
       {"Marketing Intern", "Lakeshore Public Radio", "2016", "2017"}},
      {"Analyst, Acme | Mar 2020 \u2013 Apr 2020 (a month)", {"Analyst", "Acme", "2020", "2020"}},
      // A word processor that lost the space between the end year and the duration.
      {"Analyst | Acme | Jun, 2019 - Dec, 20223 years 6 months", {"Analyst", "Acme", "2019", "2022"}},
      {"Marketing Manager, Fenwick, Hale & Associates | 2019 \u2013 2022",
       {"Marketing Manager", "Fenwick, Hale & Associates", "2019", "2022"}},
      // A qualifier of the title between it and the organisation stays with the title; a rank
      // word inside a name does not make it a title.
      {"Nurse Manager, Cardiac Step-Down Unit, St. Brendan's Regional Medical Center | May, 2020 - Present",
       {"Nurse Manager, Cardiac Step-Down Unit", "St. Brendan's Regional Medical Center", "2020", {}, true}},
      {"Certified Nursing Assistant, Lakeview Senior Living | 2012 \u2013 2014",
       {"Certified Nursing Assistant", "Lakeview Senior Living", "2012", "2014"}},
      {"Lakeview Senior Living | Cincinnati, OH | 2012 \u2013 2014 | Certified Nursing Assistant",
       {"Certified Nursing Assistant", "Lakeview Senior Living", "2012", "2014", false, "Cincinnati, OH"}},
      // The same lists printed organisation first: partners' names stay one name, and the
      // names after the title qualify it.
      {"Fenwick, Hale & Associates, Marketing Manager | 2019-06 \u2014 2022-12",
       {"Marketing Manager", "Fenwick, Hale & Associates", "2019", "2022"}},
      {"Ernst, Lowe and Partners, Senior Auditor | 2015 \u2013 2018", {"Senior Auditor", "Ernst, Lowe and Partners", "2015", "2018"}},
      {"Kestrel Dynamics, Senior Software Engineer, Search Platform | 2019-04 \u2014 2022-08",
       {"Senior Software Engineer, Search Platform", "Kestrel Dynamics", "2019", "2022"}},
      {"St. Brendan's Regional Medical Center, Nurse Manager, Cardiac Step-Down Unit | 2020-05 \u2014 Present",
       {"Nurse Manager, Cardiac Step-Down Unit", "St. Brendan's Regional Medical Center", "2020", {}, true}},
      {"Buckeye Home Care Partners, LLC, Charge Nurse | 2017-08 \u2014 2020-04",
       {"Charge Nurse", "Buckeye Home Care Partners, LLC", "2017", "2020"}},
      {"Globex, Payments, Product Manager | 2017 \u2013 2019", {"Product Manager", "Globex", "2017", "2019"}},
      {"Marketing Manager at Fenwick, Hale & Associates | 2019 \u2013 2022",
       {"Marketing Manager", "Fenwick, Hale & Associates", "2019", "2022"}},
      // A timeline's move into the job: the name after the verb.
      {"January 2023 | Joined Verity Mutual Insurance Company | Director of Digital Marketing",
       {"Director of Digital Marketing", "Verity Mutual Insurance Company", "2023", {}}},
      {"June 2019 | Rejoined Fenwick, Hale & Associates | Marketing Manager",
       {"Marketing Manager", "Fenwick, Hale & Associates", "2019", {}}},
      {"Senior Software Engineer, Search Platform at Kestrel Dynamics | Apr 2019 \u2013 Aug 2022",
       {"Senior Software Engineer, Search Platform", "Kestrel Dynamics", "2019", "2022"}},
      {"Marketing Manager, Fenwick, Hale & Associates, Milwaukee, WI | 2019 \u2013 2022",
       {"Marketing Manager", "Fenwick, Hale & Associates", "2019", "2022", false, "Milwaukee, WI"}},
      {"Software Engineer | Hooli | 2018-06-01 \u2014 2021-02-01", {"Software Engineer", "Hooli", "2018", "2021"}},
      {"Software Engineer | Hooli | 2021-03-01 \u2014", {"Software Engineer", "Hooli", "2021", {}, true}},
      {"Software Engineer, Hooli, 2021-03-01 -", {"Software Engineer", "Hooli", "2021", {}, true}},
      {"Designer | Initech | 2019\u2011present", {"Designer", "Initech", "2019", {}, true}},
      {"Designer | Initech | 2019\u20112021", {"Designer", "Initech", "2019", "2021"}},
      {"Designer | Initech | 2019\u2010present", {"Designer", "Initech", "2019", {}, true}},
      // The month after its year, as some themes print dates.
      {"Director of Marketing, Verity Mutual | 2023-Jan - Present", {"Director of Marketing", "Verity Mutual", "2023", {}, true}},
      {"Marketing Manager, Globex | 2019-Jun - 2022-Dec", {"Marketing Manager", "Globex", "2019", "2022"}},
      {"Analyst | Acme | 2017/Mar \u2013 2019/May", {"Analyst", "Acme", "2017", "2019"}},
      {"Analyst | Acme | 2017.Sept. \u2013 2019.Oct.", {"Analyst", "Acme", "2017", "2019"}},
      {"2016-January - 2017-January | Marketing Intern | Lakeshore Public Radio",
       {"Marketing Intern", "Lakeshore Public Radio", "2016", "2017"}},
      {"Stark Labs\u00b7Research Engineer\u00b72012\u20132015", {"Research Engineer", "Stark Labs", "2012", "2015"}},
      {"Hooli Search: Senior Product Manager, 2016 \u2013 2019", {"Senior Product Manager", "Hooli Search", "2016", "2019"}},
      {"Senior Operations Analyst, Tidewater Freight, Inc.", {"Senior Operations Analyst", "Tidewater Freight, Inc."}},
      {"Account Manager, Vance Refrigeration, LLC | 2009 \u2013 2012",
       {"Account Manager", "Vance Refrigeration, LLC", "2009", "2012"}},
      {"Software Engineer, Kestrel Dynamics | Search Platform Team | 2019 \u2013 2021",
       {"Software Engineer", "Kestrel Dynamics", "2019", "2021"}},
      {"Payments Division | Product Manager, Globex | 2017 \u2013 2019", {"Product Manager", "Globex", "2017", "2019"}},
      {"Research Assistant, Gotham University | Department of Applied Physics | 2010 \u2013 2012",
       {"Research Assistant", "Gotham University", "2010", "2012"}},
      {"\u25cb | Staff Engineer | Acme | 2019 \u2013 2021", {"Staff Engineer", "Acme", "2019", "2021"}},
      {"Acme | Highlights | Staff Engineer | 2019 \u2013 2021", {"Staff Engineer", "Acme", "2019", "2021"}},
      {"Key Achievements | Staff Engineer | Acme", {"Staff Engineer", "Acme"}},
      // A sentence stays a sentence, whatever it ends in.
      {"Worked with the platform team on the billing rewrite.", {}},
  };
  for (const auto& [heading, reading] : cases) expect_reading(heading, reading);

  const std::pair<const char*, bool> labels[] = {
      {"Highlights", true},           {"Key Achievements", true}, {"Responsibilities:", true},
      {"**Highlights**", true},       {"Tools & Technologies", true}, {"Main Responsibilities", true},
      {"Hooli", false},               {"Key Bank", false},        {"Achievements at Acme", false},
      {"Senior Engineer", false},     {"highlights of the year", false},
  };
  for (const auto& [line, label] : labels) EXPECT_EQ(s::is_section_label(line), label) << line;
  EXPECT_TRUE(s::inspect_heading_line("Hooli Search: Senior Product Manager, 2016 \u2013 2019").heading_like);
  EXPECT_TRUE(s::inspect_heading_line("2021-03-01 \u2014").dates);
  EXPECT_TRUE(s::is_date_only_line("Mar, 2021 - Present"));
  EXPECT_TRUE(s::is_date_only_line("2018-06-01 \u2014 2021-02-01"));
  EXPECT_TRUE(s::is_date_only_line("2019\u20112021"));
  EXPECT_TRUE(s::is_date_only_line("2023-Jan - Present"));
  EXPECT_TRUE(s::is_date_only_line("2019-Jun - 2022-Dec"));
  EXPECT_FALSE(s::reads_as_sentence("Business Analyst, J.P. Dunmore & Co., New York, NY."));
  EXPECT_TRUE(s::reads_as_sentence("Successfully won the regional award for the data platform."));
}

// A line of dates and the years it reads as.
struct Case {
  const char* dates;
  const char* start;
  std::optional<std::string> end;  // none: current
};

// A range is drawn with an arrow or joined by a word as often as by a dash, and a current role
// is also written with its start and an open end ("since 2021", "2021 onwards"): each reads as
// its dashed sibling, in a heading and as a date line of its own.
TEST(RoleBlock, RangesDrawnWithArrowsOrWordsReadAsTheirDashedSiblings) {
  const Case cases[] = {
      {"2022-09 \u2192 Present", "2022", {}},  {"2019-04 \u2192 2022-08", "2019", "2022"},
      {"2014 \u2192 2016", "2014", "2016"},     {"Jan 2016 \u27f6 Jan 2017", "2016", "2017"},
      {"2016 -> 2017", "2016", "2017"},         {"2016->present", "2016", {}},
      {"2016 \u2013> 2017", "2016", "2017"},    {"2016 --> now", "2016", {}},
      {"2021 \u2192", "2021", {}},              {"March 2016 to May 2019", "2016", "2019"},
      {"2016 until 2019", "2016", "2019"},      {"2016 until present", "2016", {}},
      {"2016 till 2019", "2016", "2019"},       {"2016 till today", "2016", {}},
      {"2021 onwards", "2021", {}},             {"Sep 2021 onward", "2021", {}},
      {"since 2021", "2021", {}},               {"Since March 2021", "2021", {}},
      {"(since 2021)", "2021", {}},             {"2021 \u2013", "2021", {}},
  };
  for (const Case& c : cases) {
    expect_reading(std::string("Kestrel Dynamics | Staff Software Engineer | ") + c.dates,
                   {"Staff Software Engineer", "Kestrel Dynamics", c.start, c.end, !c.end.has_value()});
    EXPECT_TRUE(s::is_date_only_line(c.dates)) << c.dates;
  }
  // A name that only holds a range word is no range.
  expect_reading("Analyst | Sincerity Labs | 2016 \u2013 2019", {"Analyst", "Sincerity Labs", "2016", "2019"});
  EXPECT_FALSE(s::is_date_only_line("Onwards and upwards"));
}

// The date forms themes, classes and word processors print: a day in any order, numeric months
// before or after the year, short, long and dotted month names, every range mark and current
// word. Each reads as its plain sibling in a heading and as a line of dates alone; a number or a
// year inside a name or a sentence stays where it is.
TEST(RoleBlock, DateFormsReadAsTheirPlainSiblings) {
  const Case cases[] = {
      {"Mar 14, 2016 - Jun 2019", "2016", "2019"},       {"March 14, 2016 \u2013 June 30, 2019", "2016", "2019"},
      {"14 March 2016 \u2013 30 June 2019", "2016", "2019"}, {"14 Mar 2016 - Present", "2016", {}},
      {"Mar. 14, 2016 \u2013 Jun. 2019", "2016", "2019"}, {"14th March 2016 to 1st June 2019", "2016", "2019"},
      {"2016-03-14 to 2019-06", "2016", "2019"},          {"2016-03-14 \u2014 Present", "2016", {}},
      {"14/03/2016 - 30/06/2019", "2016", "2019"},        {"03/14/2016 \u2013 06/30/2019", "2016", "2019"},
      {"14.03.2016 \u2013 30.06.2019", "2016", "2019"},    {"14-03-2016 - 30-06-2019", "2016", "2019"},
      {"03/2019 - 3/2021", "2019", "2021"},               {"2019/03 \u2013 2021/11", "2019", "2021"},
      {"2019.03 \u2013 2021.11", "2019", "2021"},          {"Sept. 2019 \u2013 Sep. 2021", "2019", "2021"},
      {"September 2019 \u2014 Current", "2019", {}},      {"2019 ~ 2021", "2019", "2021"},
      {"2019~Present", "2019", {}},                       {"Jan 2019 \u2013 ongoing", "2019", {}},
      {"2019 until Now", "2019", {}},                     {"2019 \u2013 Today", "2019", {}},
      {"since 2019", "2019", {}},
  };
  for (const Case& c : cases) {
    expect_reading(std::string("Kestrel Dynamics | Staff Software Engineer | ") + c.dates,
                   {"Staff Software Engineer", "Kestrel Dynamics", c.start, c.end, !c.end.has_value()});
    expect_reading(std::string(c.dates) + " | Staff Software Engineer, Kestrel Dynamics",
                   {"Staff Software Engineer", "Kestrel Dynamics", c.start, c.end, !c.end.has_value()});
    EXPECT_TRUE(s::is_date_only_line(c.dates)) << c.dates;
  }
  // A number or a year in a name is the name's; a date in a sentence leaves it a sentence.
  expect_reading("Designer | Studio 2019 | 2020 \u2013 2022", {"Designer", "Studio 2019", "2020", "2022"});
  expect_reading("Analyst | Route 66 Partners | 14 Mar 2016 \u2013 2019", {"Analyst", "Route 66 Partners", "2016", "2019"});
  for (const char* line : {"Studio 2019", "Route 66 Partners", "Cut costs by 30% in 2019", "Suite 12, 2019 Main Street",
                           "Season 3 May 2019 launch"})
    EXPECT_FALSE(s::is_date_only_line(line)) << line;
  EXPECT_TRUE(s::reads_as_sentence("Cut costs by 30% in 2019"));
}

// LibreOffice saves a theme's title and organisation, set apart on the page only by its style
// sheet, as one run of text: a job title run straight into the capitalised word after it is
// read apart. Names written in camel case stay whole, wherever they stand.
TEST(RoleBlock, ATitleRunIntoTheOrganisationIsReadApart) {
  const std::pair<std::string, Reading> cases[] = {
      {"Marketing ManagerFenwick, Hale & Associates \u00b7 Milwaukee, WI | Jun 2019 - Dec 2022",
       {"Marketing Manager", "Fenwick, Hale & Associates", "2019", "2022", false, "Milwaukee, WI"}},
      {"Director of Digital MarketingVerity Mutual Insurance Company \u00b7 Chicago, IL | Jan 2023 - Present",
       {"Director of Digital Marketing", "Verity Mutual Insurance Company", "2023", {}, true, "Chicago, IL"}},
      {"Staff Software EngineerKestrel Dynamics \u00b7 San Francisco, CA",
       {"Staff Software Engineer", "Kestrel Dynamics", {}, {}, false, "San Francisco, CA"}},
      {"Business AnalystJ.P. Dunmore & Co. \u00b7 New York, NY | 2016 \u2013 2017",
       {"Business Analyst", "J.P. Dunmore & Co.", "2016", "2017", false, "New York, NY"}},
      {"Jan 2016 - Jan 2017 | Marketing InternLakeshore Public Radio",
       {"Marketing Intern", "Lakeshore Public Radio", "2016", "2017"}},
      {"Charge NurseBuckeye Home Care Partners, LLC | 2017 \u2013 2020",
       {"Charge Nurse", "Buckeye Home Care Partners, LLC", "2017", "2020"}},
      {"Nurse Manager, Cardiac Step-Down UnitSt. Brendan's Regional Medical Center \u00b7 Columbus, OH",
       {"Nurse Manager, Cardiac Step-Down Unit", "St. Brendan's Regional Medical Center", {}, {}, false, "Columbus, OH"}},
      // Names in camel case: the first word of a piece, a rank before it, after " at ".
      {"Marketing Manager, HubSpot | 2019 \u2013 2022", {"Marketing Manager", "HubSpot", "2019", "2022"}},
      {"Senior DevOps Engineer | Initech | 2019 \u2013 2021", {"Senior DevOps Engineer", "Initech", "2019", "2021"}},
      {"Software Engineer at LinkedIn | 2016 \u2013 2019", {"Software Engineer", "LinkedIn", "2016", "2019"}},
      {"PayPal \u00b7 Product Designer \u00b7 2014 \u2013 2016", {"Product Designer", "PayPal", "2014", "2016"}},
      {"Lead JavaScript Developer, Globex | 2012 \u2013 2014", {"Lead JavaScript Developer", "Globex", "2012", "2014"}},
      {"Research Scientist, Google DeepMind | 2020 \u2013 2023", {"Research Scientist", "Google DeepMind", "2020", "2023"}},
  };
  for (const auto& [heading, reading] : cases) expect_reading(heading, reading);
}

// A current end stands where dates stand; the same words inside a name are the name.
TEST(RoleBlock, CurrentOnlyWhereDatesStand) {
  const std::pair<std::string, Reading> cases[] = {
      {"Data Engineer | Current Health | 2016 \u2013 2019", {"Data Engineer", "Current Health", "2016", "2019"}},
      {"Sales Engineer | Present Tense Media | 2012 \u2013 2014", {"Sales Engineer", "Present Tense Media", "2012", "2014"}},
      {"Analyst | Today Foods | 2010 \u2013 2011", {"Analyst", "Today Foods", "2010", "2011"}},
      {"Sales Representative | Acme | 2019 \u2013 2021", {"Sales Representative", "Acme", "2019", "2021"}},
      {"Analyst | Acme | 2019 \u2013 Present", {"Analyst", "Acme", "2019", {}, true}},
      {"Analyst | Acme | 2019 to current", {"Analyst", "Acme", "2019", {}, true}},
      {"Analyst | Acme | Current", {"Analyst", "Acme", {}, {}, true}},
      {"Analyst | Acme | (Present)", {"Analyst", "Acme", {}, {}, true}},
  };
  for (const auto& [heading, reading] : cases) expect_reading(heading, reading);
  EXPECT_FALSE(s::names_current("Current Health"));
  EXPECT_TRUE(s::names_current("Present"));
  EXPECT_TRUE(s::names_current("2017 to today"));
}

TEST(RoleBlock, LocationsAndLineKinds) {
  const std::pair<const char*, bool> places[] = {
      {"Austin, TX", true},        {"Busan, S.Korea", true},     {"London, United Kingdom", true},
      {"(Remote)", true},          {"On-site", true},            {"Remote, US", true},
      {"Munich, Germany", true},   {"Toronto, ON, Canada", true}, {"Brightloop", false},
      {"Acme, Inc.", false},       {"Senior Engineer, CTO", false}, {"IN", false},
  };
  for (const auto& [piece, place] : places) EXPECT_EQ(s::is_location(piece), place) << piece;

  struct Kinds {
    const char* line;
    bool heading_like, dates, location, title, other;
  };
  const Kinds lines[] = {
      {"Jan 2019 \u2013 Present", true, true, false, false, false},
      {"Austin, TX", true, false, true, false, false},
      {"2 years 10 months", true, false, false, false, false},
      {"Software Engineer", true, false, false, true, false},
      {"Hooli", true, false, false, false, true},
      {"Tools: Python, SQL, Tableau", false, false, false, false, false},
      {"Worked with Finance, Legal and Sales on the 2021 budget", false, false, false, false, false},
      {"The platform team, in 2019, rebuilt billing", false, false, false, false, false},
  };
  for (const Kinds& k : lines) {
    const auto got = s::inspect_heading_line(k.line);
    EXPECT_EQ(got.heading_like, k.heading_like) << k.line;
    if (!k.heading_like) continue;
    EXPECT_EQ(got.dates, k.dates) << k.line;
    EXPECT_EQ(got.location, k.location) << k.line;
    EXPECT_EQ(got.title, k.title) << k.line;
    EXPECT_EQ(got.other, k.other) << k.line;
  }
  EXPECT_TRUE(s::inspect_heading_line("2 years 10 months").details_only());
  EXPECT_TRUE(s::inspect_heading_line("Austin, TX").details_only());
}

// Titles that open the work section, and lines that open none or close it.
TEST(RoleBlock, WorkSectionTitles) {
  const std::pair<std::string, bool> opens[] = {
      {"Experience", true},
      {"EXPERIENCE", true},
      {"Experience:", true},
      {"## Work Experience", true},
      {"# Experience", true},
      {"**Work Experience**", true},
      {"\xEF\xBB\xBFWork Experience", true},
      {"Relevant Experience", true},
      {"Research Experience", true},
      {"Industry Experience", true},
      {"Teaching Experience", true},
      {"Experience & Leadership", true},
      {"Experience and Internships", true},
      {"Professional Work Experience", true},
      {"Employment", true},
      {"Employment Record", true},
      {"Work", true},
      {"Career", true},
      {"Positions Held", true},
      {"Appointments", true},
      {"Professional Background", true},
      {"  career history  ", true},
      {"Work Experience(3)", true},
      {"Experience (3)", true},
      {"WORK EXPERIENCE 3", true},
      {"Experience \u00b7 3 roles", true},
      {"Experience 2016 \u2013 Present", true},
      {"Professional Experience (selected)", true},
      {"Experience \u2014", true},
      {"\u2014 Experience \u2014", true},
      {"Experience [4]", true},
      {"EXPERIENCE: 5 positions", true},
      {"## Experience (3)", true},
      {"Work & Research Experience", true},
      {"Industry and Research Experience", true},
      {"Work/Research Experience", true},
      {"E X P E R I E N C E", true},
      {"Jobs", true},
      {"JOBS", true},
      {"Experiences", true},
      {"Experiences 5", true},
      {"Experience activity", true},
      {"Experience timeline", true},
      {"Work Experiences (3)", true},
      // The number an outline gives a title, in its every form.
      {"2. EMPLOYMENT", true},
      {"II. Experience", true},
      {"iv) Work Experience", true},
      {"A. Work History", true},
      {"3) Experience", true},
      {"1.2 Employment", true},
      {"1.2. Professional Experience", true},
      {"(b) Experience", true},
      {"2. Experience with clients", false},
      {"III. Volunteer Experience", false},
      {"2 Experience with Python", false},
      {"Experience with clients", false},
      {"Jobs to be done framework", false},
      {"Volunteer Experience", false},
      {"Volunteer Experience (3)", false},
      {"Work & Volunteer Experience", false},
      {"Experience with Python (3 years)", false},
      {"Work Experienced", false},
      {"Work history includes three roles", false},
      {"Experience with Python and SQL", false},
  };
  for (const auto& [title, open] : opens) {
    const std::string text = "Jane Doe\n" + title + "\nSenior Engineer | Acme | 2019 \u2013 2021\n"
                             "- Delivered the new claims portal for 40 users\n";
    EXPECT_EQ(s::scan_work_history_fragments(text).size(), open ? 1u : 0u) << title;
  }
  // Any other heading closes the work section: its bullets are no work statements.
  for (const char* closing : {"Honors & Awards", "Languages", "Interests", "Presentations", "Teaching", "HOBBIES",
                              "## Side Projects", "**Leadership & Activities**", "Skills: Python, SQL", "3. EDUCATION",
                              "IV. Publications", "B) Skills"}) {
    const std::string text = std::string("Experience\nSenior Engineer | Acme | 2019 \u2013 2021\n") +
                             "- Delivered the new claims portal for 40 users\n" + closing +
                             "\n- Delivered a keynote talk to 300 engineers in Lisbon\n";
    const auto scan = s::scan_work_history(text);
    ASSERT_EQ(scan.fragments.size(), 1u) << closing;
    EXPECT_EQ(scan.section_titles.size(), 2u) << closing;
  }
  // In Markdown, a deeper heading below the work title is a role's line.
  const auto markdown = s::scan_work_history_fragments(
      "# Jane Doe\n## Experience\n### Senior Engineer, Acme Corp\n*2019 \u2013 2021*\n"
      "- Delivered the new claims portal for 40 users\n## Education\n- Delivered a thesis on 40 users\n");
  ASSERT_EQ(markdown.size(), 1u);
  EXPECT_EQ(markdown[0].heading, "Senior Engineer, Acme Corp | 2019 \u2013 2021");
}

// A word processor that turns a heading's lines into list items, or numbers them as an
// outline: the pieces that hold only dates or only a title, right below the heading's first line,
// are the heading's; a bullet that reads as a statement stays one, wherever it stands.
TEST(RoleBlock, HeadingPiecesSetAsListItemsOrNumbered) {
  struct Case {
    const char* body;  // after the work title
    std::vector<std::pair<std::string, std::string>> statements;  // heading, then text
  };
  const Case cases[] = {
      // Dates, then the title, each a bullet below the employer.
      {"Pellam Recruitment Partners\n\u2022 March 2020 - November 2020\n\u2022 Contract UI Developer\n"
       "\u2022 Placed with a building society to rebuild its calculator in React\n"
       "\u2022 Shipped an accessible form library adopted by three teams\n"
       "Ashgrove & Tull LLP\n\u2022 June 2017 - February 2019\n\u2022 Digital Designer\n"
       "\u2022 Redesigned the client portal used by 4,000 business clients\n",
       {{"Pellam Recruitment Partners | March 2020 - November 2020 | Contract UI Developer",
         "Placed with a building society to rebuild its calculator in React"},
        {"Pellam Recruitment Partners | March 2020 - November 2020 | Contract UI Developer",
         "Shipped an accessible form library adopted by three teams"},
        {"Ashgrove & Tull LLP | June 2017 - February 2019 | Digital Designer",
         "Redesigned the client portal used by 4,000 business clients"}}},
      // The title first, hyphen bullets as a Word file's list items read.
      {"Pellam Recruitment Partners\n- Contract UI Developer\n- Mar 2020 \u2013 Nov 2020\n"
       "- Placed with a building society to rebuild its calculator in React\n",
       {{"Pellam Recruitment Partners | Contract UI Developer | Mar 2020 \u2013 Nov 2020",
         "Placed with a building society to rebuild its calculator in React"}}},
      // Dates alone as a bullet below a title and employer line.
      {"Contract UI Developer, Pellam Recruitment Partners\n\u25e6 2020 \u2013 2021\n"
       "\u25e6 Placed with a building society to rebuild its calculator in React\n",
       {{"Contract UI Developer, Pellam Recruitment Partners | 2020 \u2013 2021",
         "Placed with a building society to rebuild its calculator in React"}}},
      // A statement right below the heading stays a statement.
      {"Pellam Recruitment Partners | Contract UI Developer | 2020 \u2013 2021\n"
       "\u2022 Led the rebuild of the mortgage calculator\n\u2022 Mentored 4 new developers\n",
       {{"Pellam Recruitment Partners | Contract UI Developer | 2020 \u2013 2021", "Led the rebuild of the mortgage calculator"},
        {"Pellam Recruitment Partners | Contract UI Developer | 2020 \u2013 2021", "Mentored 4 new developers"}}},
      // Role headings numbered as an outline, the statements below them bulleted.
      {"1. Contract UI Developer, Pellam Recruitment Partners Mar 2020 \u2014 Nov 2020\n"
       "- Placed with a building society to rebuild its calculator in React\n"
       "2) Digital Designer, Ashgrove & Tull LLP Jun 2017 \u2014 Feb 2019\n"
       "- Redesigned the client portal used by 4,000 business clients\n",
       {{"Contract UI Developer, Pellam Recruitment Partners Mar 2020 \u2014 Nov 2020",
         "Placed with a building society to rebuild its calculator in React"},
        {"Digital Designer, Ashgrove & Tull LLP Jun 2017 \u2014 Feb 2019",
         "Redesigned the client portal used by 4,000 business clients"}}},
      // A numbered list of statements stays one.
      {"Senior Analyst | Globex | 2019 \u2013 2022\n1. Automated the weekly reports for 12 teams\n"
       "2. Cut the month-end close from 9 days to 4\n",
       {{"Senior Analyst | Globex | 2019 \u2013 2022", "Automated the weekly reports for 12 teams"},
        {"Senior Analyst | Globex | 2019 \u2013 2022", "Cut the month-end close from 9 days to 4"}}},
  };
  for (const Case& c : cases) {
    const auto fragments = s::scan_work_history_fragments(std::string("Jane Roe\nExperience\n") + c.body);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : fragments) got.emplace_back(f.heading.value_or("<none>"), f.text);
    EXPECT_EQ(got, c.statements) << c.body;
    for (const auto& [heading, text] : c.statements) EXPECT_TRUE(s::read_role_heading(heading).has_value()) << heading;
  }
}

// A role over several lines, in the orders resume tools print them, and dates printed after
// a role's statements: each statement under its own role, with that role's dates.
TEST(RoleBlock, BlocksOverSeveralLinesAndTrailingDates) {
  struct Case {
    const char* body;  // after the work title
    std::vector<std::string> headings;  // of each statement, in order
  };
  const Case cases[] = {
      {"Globex \u2013 Springfield\nSenior Analyst\n2019 \u2013 2022\n- Automated the weekly reports for 12 teams\n",
       {"Globex \u2013 Springfield | Senior Analyst | 2019 \u2013 2022"}},
      {"Senior Analyst\nGlobex | Springfield, IL | 2019 \u2013 2022\n- Automated the weekly reports for 12 teams\n",
       {"Senior Analyst | Globex | Springfield, IL | 2019 \u2013 2022"}},
      {"Brightloop, Austin, TX\nCo-Founder & CTO\t2023 \u2013 Present\n- Shipped the first release to 40 customers\n",
       {"Brightloop, Austin, TX | Co-Founder & CTO\t2023 \u2013 Present"}},
      {"\u2022 Hooli\nPalo Alto, CA\nSoftware Engineer\nOct 2016 \u2013 Present\n"
       "\u25e6 Built the search ranking service for 3 regions\n\u25e6 Mentored 4 new engineers on the team\n",
       {"Hooli | Palo Alto, CA | Software Engineer | Oct 2016 \u2013 Present",
        "Hooli | Palo Alto, CA | Software Engineer | Oct 2016 \u2013 Present"}},
      {"Austin, TX\nCo-Founder & CTO\nJune 2023 \u2013 present\nBrightloop\n- Raised a seed round of $2M from 3 funds\n",
       {"Austin, TX | Co-Founder & CTO | June 2023 \u2013 present | Brightloop"}},
      {"Initrode Inc.\nBusan, S.Korea\nDevOps Engineer\nSep. 2023 \u2013 Mar. 2024\n"
       "\u25c6 Migrated 30 services to the new cluster\n",
       {"Initrode Inc. | Busan, S.Korea | DevOps Engineer | Sep. 2023 \u2013 Mar. 2024"}},
      // Dates, place and duration after the statements go to the role above them.
      {"Globex | Senior Analyst\n- Automated the weekly reports for 12 teams\nJan 2019 \u2013 Present\nAustin, TX\n"
       "2 years 10 months\nInitech | Data Engineer\n- Migrated the warehouse to the cloud in 6 months\n"
       "Mar 2015 \u2013 Dec 2018\nDallas, TX\n",
       {"Globex | Senior Analyst | Jan 2019 \u2013 Present | Austin, TX | 2 years 10 months",
        "Initech | Data Engineer | Mar 2015 \u2013 Dec 2018 | Dallas, TX"}},
      // A heading wrapped after a comma, as a narrow PDF line breaks it.
      {"August 2016 \u2013 January 2019 Sales Associate, Dunder Mifflin \u2013 Scranton,\nPA\n"
       "\u25b8 Exceeded the annual sales quota in each of three years\n",
       {"August 2016 \u2013 January 2019 Sales Associate, Dunder Mifflin \u2013 Scranton, PA"}},
      // A statement that ends short is finished: the name below it begins the next role.
      {"Brightloop\nCo-Founder & CTO \u00b7 Austin, TX\n\nJun 2023 to Today\n\n"
       "\u27a4 Raised a $2M seed round and hired the first six engineers\n"
       "\u27a4 Shipped the mobile app in nine weeks\nHooli\nSoftware Engineer \u00b7 Palo Alto, CA\n\n"
       "Oct 2016 to May 2023\n\n\u27a4 Migrated 120 batch jobs from cron to a managed scheduler\n",
       {"Brightloop | Co-Founder & CTO \u00b7 Austin, TX | Jun 2023 to Today",
        "Brightloop | Co-Founder & CTO \u00b7 Austin, TX | Jun 2023 to Today",
        "Hooli | Software Engineer \u00b7 Palo Alto, CA | Oct 2016 to May 2023"}},
      // A page break inside a role's header: the furniture between leaves no gap.
      {"Current Health \u2014 Data Engineering Intern\nJane Roe \u00b7 Page 1\n\n\fJane Roe \u00b7 R\u00e9sum\u00e9\n\n"
       "Remote \u00b7 2012 - 2013\n\u2022 Developed ETL scripts that loaded device readings into the warehouse\n",
       {"Current Health \u2014 Data Engineering Intern | Remote \u00b7 2012 - 2013"}},
      // A section whose bullets the PDF drew rather than wrote: its verb lines are its statements.
      {"Senior Analyst\nGlobex | Springfield, IL | 2019 \u2013 2022\n"
       "Shipped the billing rewrite in nine weeks with a team of three\n"
       "Mentored four new graduates through their first year\nData Engineer\nInitech | Dallas, TX | 2015 \u2013 2018\n"
       "Raised the test coverage of the warehouse loaders to ninety\n",
       {"Senior Analyst | Globex | Springfield, IL | 2019 \u2013 2022",
        "Senior Analyst | Globex | Springfield, IL | 2019 \u2013 2022", "Data Engineer | Initech | Dallas, TX | 2015 \u2013 2018"}},
      // Five header lines and a theme's label above the statements.
      {"Brightwater Analytics\nOakland, CA\nMarch 2021 \u2013 Present\nStaff Data Engineer\nHighlights\n"
       "- Migrated the warehouse to the cloud in 6 months\n",
       {"Brightwater Analytics | Oakland, CA | March 2021 \u2013 Present | Staff Data Engineer"}},
      {"Staff Data Engineer\nBrightwater Analytics\nFull-time\nOakland, CA\nMarch 2021 \u2013 Present\n"
       "2 years 3 months\nKey Achievements:\n- Migrated the warehouse to the cloud in 6 months\n",
       {"Staff Data Engineer | Brightwater Analytics | Oakland, CA | March 2021 \u2013 Present | 2 years 3 months"}},
      {"Senior Analyst | Globex | 2019 \u2013 2022\nResponsibilities:\n- Automated the weekly reports for 12 teams\n"
       "Key Achievements:\n- Migrated the warehouse to the cloud in 6 months\n",
       {"Senior Analyst | Globex | 2019 \u2013 2022", "Senior Analyst | Globex | 2019 \u2013 2022"}},
      // Organisations on lines of their own, and a later role at the same one printed without
      // it: its title's name after a comma is a team, and the role stays at the organisation.
      {"Kestrel Dynamics\nStaff Software Engineer\nSep 2022 \u2013 Present\nSan Francisco, CA\n"
       "- Led the migration of the query service to a sharded index\n"
       "Senior Software Engineer, Search Platform\nApr 2019 \u2013 Aug 2022\nSan Francisco, CA\n"
       "- Designed the ranking feature store used by 14 product teams\n"
       "Lindqvist & Borg AB\nSoftware Engineer\nFeb 2016 \u2013 Mar 2019\nStockholm, Sweden\n"
       "- Developed the payment reconciliation service for 30 Nordic banks\n",
       {"Kestrel Dynamics | Staff Software Engineer | Sep 2022 \u2013 Present | San Francisco, CA",
        "Kestrel Dynamics | Senior Software Engineer, Search Platform | Apr 2019 \u2013 Aug 2022 | San Francisco, CA",
        "Lindqvist & Borg AB | Software Engineer | Feb 2016 \u2013 Mar 2019 | Stockholm, Sweden"}},
      // A title wrapped in a narrow column, its last word on a line of its own, where another
      // line names the organisation; without such a line, the word stays a piece of its own.
      {"Kestrel Dynamics\nSan Francisco, CA\nApril 2019 \u2013 August 2022\nSenior Software Engineer, Search\nPlatform\n"
       "Highlights\n- Designed the ranking feature store used by 14 product teams\n",
       {"Kestrel Dynamics | San Francisco, CA | April 2019 \u2013 August 2022 | Senior Software Engineer, Search Platform"}},
      {"Nurse Manager, Cardiac Step-Down\nUnit\nSt. Brendan's Regional Medical Center\nMay 2020 \u2013 Present\n"
       "Columbus, OH\n- Managed a unit of 38 nurses and 6 patient care technicians\n",
       {"Nurse Manager, Cardiac Step-Down Unit | St. Brendan's Regional Medical Center | May 2020 \u2013 Present | "
        "Columbus, OH"}},
      // A heading's list wrapped inside the organisation's name: the word below ends the name.
      {"Senior Software Engineer, Search Platform, Kestrel\nDynamics, San Francisco, CA.\nApr 2019\u2013Aug 2022\n"
       "\u25cb Designed the ranking feature store used by 14 product teams\n",
       {"Senior Software Engineer, Search Platform, Kestrel Dynamics, San Francisco, CA. | Apr 2019\u2013Aug 2022"}},
      // The last name of a heading's list wrapped onto a line of its own above the dates: the
      // line goes on with it where a word that opens a name ends the line, or where the document
      // prints the name whole elsewhere; else the word below stays a piece of its own.
      {"Nurse Manager, Cardiac Step-Down Unit, St.\nBrendan's Regional Medical Center\nMay 2020 \u2013 Present\n"
       "- Managed a unit of 38 nurses and 6 patient care technicians\n",
       {"Nurse Manager, Cardiac Step-Down Unit, St. Brendan's Regional Medical Center | May 2020 \u2013 Present"}},
      {"Staff Software Engineer, Kestrel Dynamics\nSep 2022 \u2013 Present\n- Led the migration of the query service\n"
       "Senior Software Engineer, Search Platform, Kestrel\nDynamics\nApr 2019 \u2013 Aug 2022\n"
       "- Designed the ranking feature store used by 14 product teams\n",
       {"Staff Software Engineer, Kestrel Dynamics | Sep 2022 \u2013 Present",
        "Senior Software Engineer, Search Platform, Kestrel Dynamics | Apr 2019 \u2013 Aug 2022"}},
      {"Marketing Manager, Fenwick, Hale &\nAssociates\nJune 2019 \u2014 December 2022\n"
       "- Managed a $3M annual media budget across paid search and social\n",
       {"Marketing Manager, Fenwick, Hale & Associates | June 2019 \u2014 December 2022"}},
      {"Senior Auditor, Ernst, Lowe and\nPartners\n2015 \u2013 2018\n- Audited the accounts of 40 clients\n",
       {"Senior Auditor, Ernst, Lowe and Partners | 2015 \u2013 2018"}},
      {"Senior Analyst, Globex\nPayments\n2019 \u2013 2022\n- Automated the weekly reports for 12 teams\n",
       {"Senior Analyst, Globex | Payments | 2019 \u2013 2022"}},
      // Where every role prints title and organisation on one line, each reads on its own.
      {"Senior Analyst, Globex\nSpringfield, IL\n2019 \u2013 2022\n- Automated the weekly reports for 12 teams\n"
       "Data Engineer, Initech\nDallas, TX\n2015 \u2013 2018\n- Migrated the warehouse to the cloud in 6 months\n",
       {"Senior Analyst, Globex | Springfield, IL | 2019 \u2013 2022", "Data Engineer, Initech | Dallas, TX | 2015 \u2013 2018"}},
      // A header line the page broke: a date range after its month or its dash, and a line of
      // title and organisation that filled the column, its last piece going on beside the dates below.
      {"Sep\n2022\u2013 Present\nStaff Software Engineer\nKestrel Dynamics, San Francisco, CA\n"
       "- Led the migration of the query service to a sharded index\nApr\n2019\u2013Aug 2022\n"
       "Senior Software Engineer, Search Platform\nKestrel Dynamics, San Francisco, CA\n"
       "- Designed the ranking feature store used by 14 product teams\n",
       {"Sep 2022\u2013 Present | Staff Software Engineer | Kestrel Dynamics, San Francisco, CA",
        "Apr 2019\u2013Aug 2022 | Senior Software Engineer, Search Platform | Kestrel Dynamics, San Francisco, CA"}},
      {"Buckeye Home Care Partners, LLC, Charge Nurse 2017-08 \u2014\n2020-04\n"
       "- Supervised daily staffing for 60 home visits\n",
       {"Buckeye Home Care Partners, LLC, Charge Nurse 2017-08 \u2014 2020-04"}},
      {"St. Brendan's Regional Medical Center, Nurse Manager, Cardiac\nStep-Down Unit 2020-05 \u2014 Present\n"
       "\u2022 Managed a unit of 38 nurses and 6 patient\ncare technicians\n"
       "\u2022 Reduced patient falls by 45% through\nhourly rounding\n",
       {"St. Brendan's Regional Medical Center, Nurse Manager, Cardiac Step-Down Unit 2020-05 \u2014 Present",
        "St. Brendan's Regional Medical Center, Nurse Manager, Cardiac Step-Down Unit 2020-05 \u2014 Present"}},
      // A role's description set as a bullet wraps onto a line of its own: no header line.
      {"Tidewater Freight, Inc., Senior Operations Analyst 2021-03 \u2014 Present\n\u2022Network Planning team, Linehaul\n"
       "Operations.\n\u2022Rebuilt the weekly linehaul capacity model,\ncutting empty miles by 11%\n"
       "\u2022Automated carrier scorecards in Python\nand SQL for 40 regional terminals\n",
       {"Tidewater Freight, Inc., Senior Operations Analyst 2021-03 \u2014 Present",
        "Tidewater Freight, Inc., Senior Operations Analyst 2021-03 \u2014 Present"}},
      // Dates two blank lines below the heading.
      {"Senior Analyst, Globex\n\n\n2019 \u2013 2022\n- Automated the weekly reports for 12 teams\n",
       {"Senior Analyst, Globex | 2019 \u2013 2022"}},
      // The owner's name printed at the top of the section is no part of the first role.
      {"Jane Roe\nSenior Analyst | Globex | 2019 \u2013 2022\n- Automated the weekly reports for 12 teams\n",
       {"Senior Analyst | Globex | 2019 \u2013 2022"}},
      // A narrow date column read in text order: the dates stand before the first statement.
      {"Staff Data Engineer, Brightwater Analytics, Oakland, CA.\n2021\u2013Present \u25cb Migrated the warehouse "
       "to the cloud in 6 months\n",
       {"Staff Data Engineer, Brightwater Analytics, Oakland, CA. | 2021\u2013Present"}},
      {"Mar 2021\u2013Present\nStaff Data Engineer, Brightwater Analytics, Oakland, CA.\n"
       "\u25cb Migrated the warehouse to the cloud in 6 months\n",
       {"Mar 2021\u2013Present | Staff Data Engineer, Brightwater Analytics, Oakland, CA."}},
      // Statements printed as paragraphs, the first without a verb at its start: each stays
      // under its own role, and none is read as the heading of the next.
      {"Senior Analyst | Globex | 2019 \u2013 2022\nSuccessfully won the regional award for the data platform\n"
       "Automated the weekly reports for twelve teams\nData Engineer | Initech | 2015 \u2013 2018\n"
       "Migrated the warehouse to the cloud in six months\n",
       {"Senior Analyst | Globex | 2019 \u2013 2022", "Senior Analyst | Globex | 2019 \u2013 2022",
        "Data Engineer | Initech | 2015 \u2013 2018"}},
      // A bullet the PDF placed apart from its statement marks the line below it.
      {"Jan 2023\u2013Present\nDirector of Marketing, Verity Mutual, Chicago, IL\n\u25cb\n"
       "Grew online policy sales by 38% in the first year\n\u25cb\nGrew the member list to nine thousand readers\n",
       {"Jan 2023\u2013Present | Director of Marketing, Verity Mutual, Chicago, IL",
        "Jan 2023\u2013Present | Director of Marketing, Verity Mutual, Chicago, IL"}},
      // In a bulleted section, a line in the past that reports a number is a statement whose
      // bullet the PDF placed elsewhere; one that names only a year describes the role.
      {"Senior Analyst | Globex | 2019 \u2013 2022\nWorked with Finance, Legal and Sales on the 2021 budget\n"
       "Grew online policy sales by 38% in the first year\n- Automated the weekly reports for 12 teams\n",
       {"Senior Analyst | Globex | 2019 \u2013 2022", "Senior Analyst | Globex | 2019 \u2013 2022"}},
      // A role's description that begins with a noun is no statement of its own.
      {"Director of Marketing | Verity Mutual | 2023 \u2013 Present\nHead of the Growth Marketing department, a group "
       "of twelve.\n- Grew online policy sales by 38% in the first year\n",
       {"Director of Marketing | Verity Mutual | 2023 \u2013 Present"}},
      // A right-hand date column beside the first statement line, the header above without
      // dates: the dates are the header's. Where the header has its dates, years that end a
      // statement are the statement's.
      {"Kestrel Dynamics, Senior Software Engineer, Search Platform\n"
       "Designed the ranking feature store used by 14 product 2019-04 \u2014 2022-08\nteams\n"
       "Introduced canary releases that halved rollback incidents\n",
       {"Kestrel Dynamics, Senior Software Engineer, Search Platform | 2019-04 \u2014 2022-08",
        "Kestrel Dynamics, Senior Software Engineer, Search Platform | 2019-04 \u2014 2022-08"}},
      {"Senior Analyst | Globex | 2019 \u2013 2022\nLed the audit of every ledger kept 2019 \u2013 2020\n",
       {"Senior Analyst | Globex | 2019 \u2013 2022"}},
      // Dates before the statements stay with the role below them.
      {"Globex | Senior Analyst\nJan 2019 \u2013 Present\n- Automated the weekly reports for 12 teams\n"
       "Initech | Data Engineer\nMar 2015 \u2013 Dec 2018\n- Migrated the warehouse to the cloud in 6 months\n",
       {"Globex | Senior Analyst | Jan 2019 \u2013 Present", "Initech | Data Engineer | Mar 2015 \u2013 Dec 2018"}},
      // Each role's dates printed again below its statements, broken over lines, as well as in
      // its heading: the repeat is no part of the next role.
      {"Marketing Manager, Fenwick, Hale & Associates\nJune 2019 \u2014 December 2022   4 years\n"
       "- Managed a $3M annual media budget across paid search\nJune 2019\n\u2014\nDecember 2022\n4 years\n"
       "Marketing Intern, Lakeshore Public Radio\nJanuary 2016 \u2014 January 2017   a year\n"
       "- Wrote the weekly member newsletter for 18,000 subscribers\nJanuary 2016\n\u2014\nJanuary 2017\na year\n",
       {"Marketing Manager, Fenwick, Hale & Associates | June 2019 \u2014 December 2022   4 years",
        "Marketing Intern, Lakeshore Public Radio | January 2016 \u2014 January 2017   a year"}},
      // Dates printed before each role's title are its own, the same as the role's above or not.
      {"2019 \u2013 2021\nSenior Analyst, Globex\n- Automated the weekly reports for 12 teams\n"
       "2019 \u2013 2021\nData Engineer, Initech\n- Migrated the warehouse to the cloud in 6 months\n",
       {"2019 \u2013 2021 | Senior Analyst, Globex", "2019 \u2013 2021 | Data Engineer, Initech"}},
  };
  for (const Case& c : cases) {
    const auto fragments = s::scan_work_history_fragments(std::string("Jane Roe\nExperience\n") + c.body);
    std::vector<std::string> headings;
    for (const auto& f : fragments) headings.push_back(f.heading.value_or("<none>"));
    EXPECT_EQ(headings, c.headings) << c.body;
    for (const std::string& h : c.headings) EXPECT_TRUE(s::read_role_heading(h).has_value()) << h;
  }
  // The statement beside a date column keeps its words and its wrapped end, and loses the dates.
  const auto beside = s::scan_work_history_fragments(
      "Jane Roe\nExperience\nKestrel Dynamics, Senior Software Engineer\n"
      "Designed the ranking feature store used by 14 product 2019-04 \u2014 2022-08\nteams\n");
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_EQ(beside[0].text, "Designed the ranking feature store used by 14 product teams");
  const auto kept = s::scan_work_history_fragments(
      "Jane Roe\nExperience\nSenior Analyst | Globex | 2019 \u2013 2022\nLed the audit of every ledger kept 2019 \u2013 2020\n");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text, "Led the audit of every ledger kept 2019 \u2013 2020");
}

// A theme that prints a current role's start alone ("Sep 2022") where the others show ranges: in
// such a section that role is current. A year alone that is not the latest date of the section
// is a role within that year (a theme prints "2017 – 2017" as "2017"); a start alone stays a
// start where it is the latest and another role shows one too, where it has its month, or where
// no role shows a range.
TEST(RoleBlock, AStartAloneAmongRangesIsCurrentAndAnEarlierYearAloneIsAYearsRole) {
  struct Case {
    const char* body;  // after the work title
    std::vector<std::optional<std::string>> ends;  // of each statement's role; "current" for a current one
  };
  const Case cases[] = {
      {"Kestrel Dynamics | Staff Software Engineer    Sep 2022\n- Led the migration of the query service\n"
       "Kestrel Dynamics | Senior Software Engineer    Apr 2019 \u2014 Aug 2022\n- Designed the ranking feature store\n"
       "Ostara Health, Ltd. | Junior Developer    2014 \u2014 2016\n- Maintained the patient intake forms\n",
       {"current", "2022", "2016"}},
      {"Senior Analyst, Globex\n2021\n- Automated the weekly reports for 12 teams\n"
       "Data Engineer, Initech\n2015 to 2018\n- Migrated the warehouse to the cloud in 6 months\n",
       {"current", "2018"}},
      // The year alone is not the latest date: a role that began and ended within that year.
      {"Senior Analyst, Globex\n2019 \u2013 2022\n- Automated the weekly reports for 12 teams\n"
       "Data Engineer, Initech\n2017\n- Migrated the warehouse to the cloud in 6 months\n",
       {"2022", "2017"}},
      // Two roles with a year alone: the section prints single years; the latest tells nothing
      // of its end.
      {"Senior Analyst, Globex\n2022\n- Automated the weekly reports for 12 teams\n"
       "Data Engineer, Initech\n2021\n- Migrated the warehouse to the cloud in 6 months\n"
       "Intern, Hooli\n2018 \u2013 2020\n- Wrote the onboarding guide\n",
       {{}, "2021", "2020"}},
      // A month alone says nothing of the end either.
      {"Senior Analyst, Globex\n2019 \u2013 2022\n- Automated the weekly reports for 12 teams\n"
       "Data Engineer, Initech\nMar 2017\n- Migrated the warehouse to the cloud in 6 months\n",
       {"2022", {}}},
      // No range at all: nothing to go by.
      {"Senior Analyst, Globex\n2022\n- Automated the weekly reports for 12 teams\n", {{}}},
  };
  for (const Case& c : cases) {
    const auto fragments = s::scan_work_history_fragments(std::string("Jane Roe\nExperience\n") + c.body);
    std::vector<std::optional<std::string>> ends;
    for (const auto& f : fragments) {
      ASSERT_TRUE(f.heading.has_value()) << f.text;
      const auto read = s::read_role_heading(*f.heading);
      ASSERT_TRUE(read.has_value()) << *f.heading;
      ends.push_back(read->is_current ? std::optional<std::string>("current") : read->end_date);
    }
    EXPECT_EQ(ends, c.ends) << c.body;
  }
}

// Whose role each statement is when a name runs over two lines, or when a later role at the same
// organisation prints only its title and dates.
TEST(RoleBlock, OrganisationsOverLinesAndRoles) {
  struct Case {
    const char* body;  // after the work title
    std::vector<std::pair<std::string, std::string>> roles;  // title and organisation of each statement
  };
  const Case cases[] = {
      // A narrow column wraps the name before its legal form.
      {"Data Lead at Massive Dynamic\nHoldings\nMar 2015 \u2013 Dec 2018 | Boston, MA\n"
       "\u25a0 Migrated the warehouse to the cloud in 6 months\n",
       {{"Data Lead", "Massive Dynamic Holdings"}}},
      {"Regional Sales Associate, Vance Refrigeration\nCompany\n2009 \u2013 2012\n"
       "- Exceeded the annual sales quota in each of three years\n",
       {{"Regional Sales Associate", "Vance Refrigeration Company"}}},
      // A team below a whole heading is no part of the organisation's name.
      {"Software Engineer | Hooli\nSearch Platform Team\n2019 \u2013 2021\n- Built the ranking service for 3 regions\n",
       {{"Software Engineer", "Hooli"}}},
      // Nor is a department or division, wherever it stands.
      {"Software Engineer, Kestrel Dynamics\nSearch Platform Team\n2019 \u2013 2021\n"
       "- Built the ranking service for 3 regions\n",
       {{"Software Engineer", "Kestrel Dynamics"}}},
      {"Product Manager, Globex\nPayments Division\nMar 2017 \u2013 Jan 2019\n- Launched the partner program in 3 states\n",
       {{"Product Manager", "Globex"}}},
      {"Research Assistant, Gotham University\nDepartment of Applied Physics\n2010 \u2013 2012\n"
       "- Published 3 papers on thin-film sensors\n",
       {{"Research Assistant", "Gotham University"}}},
      // A heading wrapped before the rest of the organisation's name.
      {"Nurse Manager, Cardiac Step-Down Unit, St. Brendan's\nRegional Medical Center\nMay, 2020 - Present\n"
       "- Cut patient falls on the unit by 30% in one year\n",
       {{"Nurse Manager, Cardiac Step-Down Unit", "St. Brendan's Regional Medical Center"}}},
      // Headings wrapped beside dates that stand at the end of their first line: at a space
      // before the rest of the name, after a comma, inside a hyphenated word.
      {"Director of Marketing, Verity Mutual Insurance Jan 2023\u2013Present\nCompany, Chicago, IL.\n"
       "{ Grew online policy sales by 38% in the first year\n",
       {{"Director of Marketing", "Verity Mutual Insurance Company"}}},
      {"Director of Marketing, Verity Mutual Insurance\nCompany, Chicago, IL.\nJan 2023\u2013Present\n"
       "- Grew online policy sales by 38% in the first year\n",
       {{"Director of Marketing", "Verity Mutual Insurance Company"}}},
      {"Staff Software Engineer, Kestrel Dynamics, San Francisco, Sep 2022\u2013Present\n\nCA.\n"
       "{ Cut p99 search latency from 800 ms to 210 ms\n",
       {{"Staff Software Engineer", "Kestrel Dynamics"}}},
      {"Marketing Manager, Fenwick, Hale & Associates, Milwau- Jun 2019\u2013Dec 2022\nkee, WI.\n"
       "{ Managed a $3M annual media budget across paid search and social\n",
       {{"Marketing Manager", "Fenwick, Hale & Associates"}}},
      // A legal form after a comma ends the name; a month before a comma is a date.
      {"Senior Operations Analyst, Tidewater Freight, Inc.\n2015 \u2013 2018\n"
       "- Cut the carrier invoice backlog by 40% in one quarter\n",
       {{"Senior Operations Analyst", "Tidewater Freight, Inc."}}},
      {"Mar, 2021 - Present\nData Engineer\nAcme Corp\n- Migrated 30 services to the new cluster\n",
       {{"Data Engineer", "Acme Corp"}}},
      {"Business Analyst, J.P. Dunmore & Co., New York, NY. Jul 2016\u2013Dec 2017\n"
       "- Automated the weekly reports for 12 teams\n",
       {{"Business Analyst", "J.P. Dunmore & Co."}}},
      // Two pieces a word processor saved with nothing between them: a capitalised ordinary word
      // runs on into the next piece's capital or initial. A name written so stays whole.
      {"Director of Digital MarketingVerity Mutual Insurance Company \u00b7 Chicago, IL\nJan 2023 - Present\n"
       "- Grew online policy sales by 38% in the first year\n",
       {{"Director of Digital Marketing", "Verity Mutual Insurance Company"}}},
      {"Senior Software Engineer, Search PlatformKestrel Dynamics \u00b7 San Francisco, CA\nApr 2019 - Aug 2022\n"
       "- Designed the ranking feature store used by 14 product teams\n",
       {{"Senior Software Engineer, Search Platform", "Kestrel Dynamics"}}},
      {"Business AnalystJ.P. Dunmore & Co. \u00b7 New York, NY\nJul 2016 - Dec 2017\n"
       "- Automated the weekly reports for 12 teams\n",
       {{"Business Analyst", "J.P. Dunmore & Co."}}},
      {"Nurse Manager, Cardiac Step-Down UnitSt. Brendan's Regional Medical Center\nMay 2020 - Present\n"
       "- Cut patient falls on the unit by 30% in one year\n",
       {{"Nurse Manager, Cardiac Step-Down Unit", "St. Brendan's Regional Medical Center"}}},
      {"WordPress Developer | Automattic\n2019 - 2021\n- Built the plugin store for 3 regions\n",
       {{"WordPress Developer", "Automattic"}}},
      {"Senior Auditor, PricewaterhouseCoopers\n2015 - 2018\n- Audited 12 clients in the retail sector\n",
       {{"Senior Auditor", "PricewaterhouseCoopers"}}},
      {"Account Executive, HubSpot\n2015 - 2018\n- Closed 40 new accounts in the first year\n",
       {{"Account Executive", "HubSpot"}}},
      // Several roles at one organisation: each later one prints only its title and dates.
      {"Hooli | Palo Alto, CA\nSenior Software Engineer | Jan 2020 \u2013 Present\n"
       "- Led the search rewrite for 3 regions\nSoftware Engineer | Oct 2016 \u2013 Dec 2019\n"
       "- Built the ranking service for 3 regions\nJunior Engineer | 2015 \u2013 2016\n"
       "- Migrated 40 batch jobs to the new scheduler\nGlobex | Data Analyst | 2013 \u2013 2015\n"
       "- Automated the weekly reports for 12 teams\n",
       {{"Senior Software Engineer", "Hooli"},
        {"Software Engineer", "Hooli"},
        {"Junior Engineer", "Hooli"},
        {"Data Analyst", "Globex"}}},
      {"Initech\nSenior Analyst\nMar 2019 \u2013 Present\n- Automated the weekly reports for 12 teams\n"
       "Analyst\nJun 2016 \u2013 Feb 2019\n- Migrated the warehouse to the cloud in 6 months\n",
       {{"Senior Analyst", "Initech"}, {"Analyst", "Initech"}}},
  };
  for (const Case& c : cases) {
    const auto fragments = s::scan_work_history_fragments(std::string("Jane Roe\nExperience\n") + c.body);
    std::vector<std::pair<std::string, std::string>> roles;
    for (const auto& f : fragments) {
      const auto role = s::read_role_heading(f.heading.value_or(""));
      roles.emplace_back(role ? role->title : "<" + f.heading.value_or("none") + ">", role ? role->organization : "");
    }
    EXPECT_EQ(roles, c.roles) << c.body;
  }
  // The place of the role above goes with its organisation unless the later role names its own;
  // its dates stay its own.
  const auto moved = s::scan_work_history_fragments(
      "Experience\nHooli | Palo Alto, CA\nSenior Software Engineer | Jan 2020 \u2013 Present\n"
      "- Led the search rewrite for 3 regions\nSoftware Engineer | Seattle, WA | Oct 2016 \u2013 Dec 2019\n"
      "- Built the ranking service for 3 regions\nIntern | 2015 \u2013 2016\n- Migrated 40 batch jobs to the new scheduler\n");
  ASSERT_EQ(moved.size(), 3u);
  const auto seattle = s::read_role_heading(moved[1].heading.value_or(""));
  ASSERT_TRUE(seattle.has_value());
  EXPECT_EQ(seattle->location, "Seattle, WA");
  EXPECT_EQ(seattle->start_date, "2016");
  EXPECT_EQ(seattle->end_date, "2019");
  EXPECT_FALSE(seattle->is_current);
  const auto intern = s::read_role_heading(moved[2].heading.value_or(""));
  ASSERT_TRUE(intern.has_value());
  EXPECT_EQ(intern->organization, "Hooli");
  EXPECT_EQ(intern->location, "Seattle, WA");
  // A title and dates with no role above them name no organisation.
  const auto alone = s::scan_work_history_fragments(
      "Experience\nSoftware Engineer | Oct 2016 \u2013 Dec 2019\n- Built the ranking service for 3 regions\n");
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_FALSE(s::read_role_heading(alone[0].heading.value_or("")).has_value());
}

// Running headers and footers are no role, whichever page they stand on.
TEST(RoleBlock, PageFurnitureIsNoRole) {
  for (const char* furniture : {"Jane Roe \u00b7 R\u00e9sum\u00e9", "Jane Roe \u00b7 Page 2", "Jane Roe \u2013 1/2",
                                "JANE ROE | CV", "Page 2 of 3", "Jane Roe, Curriculum Vitae"}) {
    const std::string text = std::string("Jane Roe\njane@example.com\nExperience\n") +
                             "Senior Engineer | Acme | 2019 \u2013 2021\n"
                             "- Delivered the new claims portal for 40 users\n" +
                             furniture + "\n- Migrated 30 services to the new cluster\n";
    const auto fragments = s::scan_work_history_fragments(text);
    ASSERT_EQ(fragments.size(), 2u) << furniture;
    EXPECT_EQ(fragments[1].heading, "Senior Engineer | Acme | 2019 \u2013 2021") << furniture;
  }
  // A line printed on every page.
  const auto paged = s::scan_work_history_fragments(
      "Jane Roe\nExperience\nNorthwind Confidential Draft\nSenior Engineer | Acme | 2019 \u2013 2021\n"
      "- Delivered the new claims portal for 40 users\n\fNorthwind Confidential Draft\n"
      "- Migrated 30 services to the new cluster\n");
  ASSERT_EQ(paged.size(), 2u);
  EXPECT_EQ(paged[1].heading, "Senior Engineer | Acme | 2019 \u2013 2021");
  // The organisation of two roles, one in the middle of a page and one at the top of the next,
  // is no running header: both roles keep it.
  const auto twice = s::scan_work_history_fragments(
      "Jane Roe\njane@example.com\nSummary\nEngineer of search systems.\nExperience\nKestrel Dynamics\n"
      "Staff Engineer\n2022 \u2013 Present\n- Led the migration of the query service to a sharded index\n"
      "- Cut the search latency from 800 ms to 210 ms\n- Mentored five engineers on the team\n"
      "- Ran the on-call rotation for 3 teams\n\fKestrel Dynamics\nSenior Engineer\n2019 \u2013 2022\n"
      "- Designed the ranking feature store used by 14 product teams\nEducation\nB.A. Computer Science\n");
  ASSERT_EQ(twice.size(), 5u);
  EXPECT_EQ(twice[0].heading, "Kestrel Dynamics | Staff Engineer | 2022 \u2013 Present");
  EXPECT_EQ(twice[4].heading, "Kestrel Dynamics | Senior Engineer | 2019 \u2013 2022");
  // A document of a role a page: an employer of two roles opens two of its pages and is no
  // running header, while a line atop every page after the first is one.
  const std::string role_pages =
      "Tallowood Freight Lines Pty Ltd\nHead of Operations\n2019 \u2013 Present\n- Ran nine depots and 420 staff\n"
      "\fBellbird Logistics\nRegional Operations Manager\n2016 \u2013 2019\n- Merged three depots into one cross-dock\n"
      "\fBellbird Logistics\nDepot Manager\n2012 \u2013 2016\n- Cut forklift incidents by half\n"
      "\fWattle Street Hardware\nStore Supervisor\n2004 \u2013 2007\n- Opened the store's trade counter\n"
      "\fIronbark Timber Yards\nStoreperson\n2002 \u2013 2004\n- Earned forklift licences in the first year\n";
  const auto by_page = s::scan_work_history_fragments("Graham Whitcombe\nExperience\n" + role_pages);
  ASSERT_EQ(by_page.size(), 5u);
  EXPECT_EQ(by_page[1].heading, "Bellbird Logistics | Regional Operations Manager | 2016 \u2013 2019");
  EXPECT_EQ(by_page[2].heading, "Bellbird Logistics | Depot Manager | 2012 \u2013 2016");
  std::string headed = role_pages;
  for (std::size_t at = headed.find('\f'); at != std::string::npos; at = headed.find('\f', at + 1))
    headed.insert(at + 1, "Northwind Confidential Draft\n");
  const auto running = s::scan_work_history_fragments("Graham Whitcombe\nExperience\n" + headed);
  ASSERT_EQ(running.size(), 5u);
  EXPECT_EQ(running[3].heading, "Wattle Street Hardware | Store Supervisor | 2004 \u2013 2007");
  // A role's title at the next page's top, below its organisation, that repeats the owner's
  // tagline is no running header; the owner's name and tagline printed again atop the next
  // page are.
  const std::string role = "Kestrel Dynamics\nStaff Software Engineer\n2022 \u2013 Present\n"
                           "- Led the migration of the query service to a sharded index\n";
  for (const std::string& top : {std::string(), std::string("Renee Ostergaard\nStaff Software Engineer\n")}) {
    const auto tagline = s::scan_work_history_fragments(
        "Renee Ostergaard\nStaff Software Engineer\nrenee@example.org\nExperience\n\f" + top + role);
    ASSERT_EQ(tagline.size(), 1u) << top;
    EXPECT_EQ(tagline[0].heading, "Kestrel Dynamics | Staff Software Engineer | 2022 \u2013 Present") << top;
  }
}

// Statements: every glyph resume tools print, sub-bullets under their role, broken words
// joined, and the verbs real statements begin with.
TEST(RoleBlock, StatementsGlyphsVerbsAndBrokenWords) {
  for (const char* glyph : {"\u25c6", "\u25c7", "\u25b8", "\u25b9", "\u27a4", "\u27a2", "\u2713", "\u2714", "\u2756",
                            "\u2043", "\u2219", "\uf0a7", "\uf076", "\uf0d8", "\uf0fc", "\u2022", "-"}) {
    const std::string text = std::string("Experience\nSenior Engineer | Acme | 2019 \u2013 2021\n") + glyph +
                             " Scaled the engineering team from 4 to 20 people\n";
    const auto fragments = s::scan_work_history_fragments(text);
    ASSERT_EQ(fragments.size(), 1u) << glyph;
    EXPECT_EQ(fragments[0].text, "Scaled the engineering team from 4 to 20 people") << glyph;
  }
  for (const char* verb : {"Shipped", "Raised", "Co-authored", "Published", "Filed", "Mentored", "Migrated",
                           "Architected", "Spearheaded", "Oversaw", "Negotiated", "Ship", "Mentor", "Co-led",
                           "Precepted", "Triaged"}) {
    const std::string line = std::string(verb) + " the quarterly planning for the whole region";
    const auto fragments =
        s::scan_work_history_fragments("Experience\nSenior Engineer | Acme | 2019 \u2013 2021\n- " + line + "\n");
    ASSERT_EQ(fragments.size(), 1u) << verb;
    EXPECT_EQ(fragments[0].text, line);
  }
  // A bulleted section whose tool drew some bullets as glyphs apart: a line in "-ed" without its
  // bullet is a statement when it reports a number or ends as a sentence, as a known verb's is.
  for (const char* line : {"Precepted 12 new graduate nurses during their first 90 days",
                           "Triaged 40 incoming tickets a day for the support desk",
                           "Onboarded the clinic teams onto the new rota system."}) {
    const auto fragments = s::scan_work_history_fragments(
        std::string("Experience\nSenior Engineer | Acme | 2019 \u2013 2021\n- Led the rollout of the rota system\n") +
        line + "\n");
    ASSERT_EQ(fragments.size(), 2u) << line;
    EXPECT_EQ(fragments[1].text, line);
    EXPECT_EQ(fragments[1].heading, "Senior Engineer | Acme | 2019 \u2013 2021") << line;
  }
  // A PDF that sets its bullet glyphs apart from their lines: the lines without one are the
  // statements the glyphs mark, whatever verb begins them.
  {
    const auto fragments = s::scan_work_history_fragments(
        "Experience\nBusiness Analyst, J.P. Dunmore & Co., New York, NY.\nJul 2016\u2013Dec 2017\n"
        "Mapped the trade settlement workflow across four back-office teams\n"
        "\u25cb Successfully won approval for a reconciliation tool that replaced 30 spreadsheets\n\u25cb\n");
    ASSERT_EQ(fragments.size(), 2u);
    EXPECT_EQ(fragments[0].text, "Mapped the trade settlement workflow across four back-office teams");
    EXPECT_EQ(fragments[0].heading, "Business Analyst, J.P. Dunmore & Co., New York, NY. | Jul 2016\u2013Dec 2017");
  }
  // A statement wrapped in a narrow column, over three lines that fill it, or onto a line of a
  // small word and a year: the whole statement, and the next one its own.
  const std::pair<const char*, const char*> wraps[] = {
      {"Led the migration of the query service to a\nsharded index serving 9,000 requests per\nsecond\n",
       "Led the migration of the query service to a sharded index serving 9,000 requests per second"},
      {"Negotiated spot rates with 25 carriers during\nthe 2020 peak season\n",
       "Negotiated spot rates with 25 carriers during the 2020 peak season"},
      {"Led the migration of the query service from 800 ms to 210\nms\n",
       "Led the migration of the query service from 800 ms to 210 ms"},
  };
  for (const auto& [lines, statement] : wraps) {
    const auto fragments = s::scan_work_history_fragments(
        std::string("Experience\nKestrel Dynamics\nSan Francisco, CA\n2019 \u2013 2022\nSoftware Engineer\nHighlights\n") +
        lines + "Cut p99 search latency from 800 ms to 210 ms\n");
    ASSERT_EQ(fragments.size(), 2u) << statement;
    EXPECT_EQ(fragments[0].text, statement);
    EXPECT_EQ(fragments[1].text, "Cut p99 search latency from 800 ms to 210 ms");
  }
  // The width a column's statements wrap at is what the bulleted lines reach, not one line a
  // reader joined from two.
  {
    const auto fragments = s::scan_work_history_fragments(
        "Experience\nFenwick, Hale & Associates\nMarketing Manager\n2019 - 2022\n"
        "\u2022 Managed a $3M annual media\nbudget across paid search and\nsocial\n"
        "\u2022 Rebuilt the agency website, raising\ninbound leads by 52%\n"
        "\u2022 Organized the first regional bakeoff, drawing 4,000 visitors\n"
        "\u2022 Hired and trained a team of four\ncontent strategists\n");
    std::vector<std::string> texts;
    for (const auto& f : fragments) texts.push_back(f.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Managed a $3M annual media budget across paid search and social",
                                               "Rebuilt the agency website, raising inbound leads by 52%",
                                               "Organized the first regional bakeoff, drawing 4,000 visitors",
                                               "Hired and trained a team of four content strategists"}));
  }
  // A document that sets a blank line between every two lines reads as one set without them;
  // where only some lines stand apart, a blank line still parts them.
  {
    const std::string spaced =
        "Renee Ostergaard\n\nExperience\n\nKestrel Dynamics, Senior Software Engineer\n\n2019-04 \u2014 2022-08\n\n"
        "\u2022Designed the ranking feature store used by\n\n14 product teams\n\n"
        "\u2022Introduced canary releases that halved\n\nrollback incidents\n\n"
        "Lindqvist & Borg AB, Software Engineer 2016-02 \u2014 2019-03\n\n"
        "\u2022Developed the payment reconciliation\n\nservice for 30 Nordic banks\n\n"
        "\u2022Wrote the on-call runbooks adopted by the\n\nwhole infrastructure department\n";
    std::vector<std::pair<std::string, std::string>> read;
    for (const auto& f : s::scan_work_history_fragments(spaced)) read.emplace_back(f.text, f.heading.value_or("<none>"));
    const std::string kestrel = "Kestrel Dynamics, Senior Software Engineer | 2019-04 \u2014 2022-08";
    const std::string lindqvist = "Lindqvist & Borg AB, Software Engineer 2016-02 \u2014 2019-03";
    EXPECT_EQ(read, (std::vector<std::pair<std::string, std::string>>{
                        {"Designed the ranking feature store used by 14 product teams", kestrel},
                        {"Introduced canary releases that halved rollback incidents", kestrel},
                        {"Developed the payment reconciliation service for 30 Nordic banks", lindqvist},
                        {"Wrote the on-call runbooks adopted by the whole infrastructure department", lindqvist}}));
    const auto apart = s::scan_work_history_fragments(
        "Experience\nSenior Analyst | Globex | 2019 \u2013 2022\n- Automated the weekly reports for\n\nthe finance team\n");
    ASSERT_EQ(apart.size(), 1u);
    EXPECT_EQ(apart[0].text, "Automated the weekly reports for");
  }
  const auto broken = s::scan_work_history_fragments(
      "Experience\nSenior Engineer | Acme | 2019 \u2013 2021\n"
      "- Built risk mod\u00ad eling for the credit team\n"
      "- Automated the statistical mod-\neling pipeline for the credit team\n"
      "- Automated the weekly reports for finance and opera\u00ad\ntions teams\n"
      "- Led five researchers building on-\ndevice models for phones\n"
      "- Rebuilt the invoice export that\nreduced month-end work by 30%\n");
  ASSERT_EQ(broken.size(), 5u);
  EXPECT_EQ(broken[0].text, "Built risk modeling for the credit team");
  EXPECT_EQ(broken[1].text, "Automated the statistical modeling pipeline for the credit team");
  EXPECT_EQ(broken[2].text, "Automated the weekly reports for finance and operations teams");
  // A line in small letters wraps the statement above, whatever verb it begins with.
  EXPECT_EQ(broken[4].text, "Rebuilt the invoice export that reduced month-end work by 30%");
  // A compound's own hyphen stays; the word list tells it from a broken word.
  if (tw::services::privacy::english_words().available())
    EXPECT_EQ(broken[3].text, "Led five researchers building on-device models for phones");
}

}  // namespace
