// Role headings as real careers print them: a place run into the employer's name, a title run
// into its employer with nothing between, a title with its way of holding the job or its field
// after a comma, legal forms and names of many countries, and the date forms of short, year-only
// and day-exact roles.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "services/stories/role_block_text.hpp"
#include "services/stories/role_heading.hpp"
#include "stories/role_reading.hpp"

namespace {

namespace s = tw::services;

using tw::testing::expect_reading;
using tw::testing::Reading;

void expect_readings(std::span<const std::pair<std::string, Reading>> cases) {
  for (const auto& [heading, want] : cases) expect_reading(heading, want);
}

// "Title at Employer City, Region" with no comma before the city: the place begins after the
// name's legal form or institution word, else at the city's own words; a city alone only after a
// legal form, which ends a name.
TEST(RoleHeadingShapes, APlaceRunIntoTheEmployersNameIsThePlace) {
  const std::pair<std::string, Reading> cases[] = {
      {"Head of Operations at Tallowood Freight Lines Pty Ltd Melbourne, VIC | Jul 2019 - Now",
       {"Head of Operations", "Tallowood Freight Lines Pty Ltd", "2019", {}, true, "Melbourne, VIC"}},
      {"Staff Software Engineer at Kestrel Dynamics San Francisco, CA | SEP 2022 - NOW",
       {"Staff Software Engineer", "Kestrel Dynamics", "2022", {}, true, "San Francisco, CA"}},
      {"Site Reliability Engineer at JVX Labs Campinas, Brazil | May 2022 \u2014 Jan 2023",
       {"Site Reliability Engineer", "JVX Labs", "2022", "2023", false, "Campinas, Brazil"}},
      {"DevOps Engineer at Cafezal Pagamentos S.A. S\u00e3o Paulo, Brazil | Mar 2019 \u2014 Apr 2022",
       {"DevOps Engineer", "Cafezal Pagamentos S.A.", "2019", "2022", false, "S\u00e3o Paulo, Brazil"}},
      {"Engineer, Platform Reliability at Quillon S\u00e3o Paulo, Brazil | Feb 2023 - Now",
       {"Engineer, Platform Reliability", "Quillon", "2023", {}, true, "S\u00e3o Paulo, Brazil"}},
      {"Data Analyst at Globex Analytics New York, NY | 2015 \u2013 2017",
       {"Data Analyst", "Globex Analytics", "2015", "2017", false, "New York, NY"}},
      {"Route Planner at Ridgeway Freight Salt Lake City, UT | 2012 \u2013 2014",
       {"Route Planner", "Ridgeway Freight", "2012", "2014", false, "Salt Lake City, UT"}},
      {"Charge Nurse at Mercy Ridge Hospital Cincinnati, OH | 2014 \u2013 2017",
       {"Charge Nurse", "Mercy Ridge Hospital", "2014", "2017", false, "Cincinnati, OH"}},
      {"Logistics Lead at Vandelay Industries Berlin, Germany | 2012 \u2013 2014",
       {"Logistics Lead", "Vandelay Industries", "2012", "2014", false, "Berlin, Germany"}},
      {"Energy Analyst at Kranichfeld Energie GmbH Berlin | 2019 \u2013 2021",
       {"Energy Analyst", "Kranichfeld Energie GmbH", "2019", "2021", false, "Berlin"}},
      {"Project Engineer at Compagnie Aur\u00e9lienne des Eaux S.A. Lyon | 2009 \u2013 2012",
       {"Project Engineer", "Compagnie Aur\u00e9lienne des Eaux S.A.", "2009", "2012", false, "Lyon"}},
      {"Consultant at Lindqvist & Borg AB Stockholm | 2016 \u2013 2019",
       {"Consultant", "Lindqvist & Borg AB", "2016", "2019", false, "Stockholm"}},
      {"Analyst at Pemberton Vale Ltd London | 2011 \u2013 2014",
       {"Analyst", "Pemberton Vale Ltd", "2011", "2014", false, "London"}},
      // Without a region, the words after an institution's word are the name's own.
      {"Analyst at Globex Media Group Europe | 2011 \u2013 2014",
       {"Analyst", "Globex Media Group Europe", "2011", "2014", false, {}}},
      {"Analyst at Pemberton Vale Ltd | 2011 \u2013 2014", {"Analyst", "Pemberton Vale Ltd", "2011", "2014", false, {}}},
      // The comma forms stay as they were read.
      {"Data Analyst, Globex Analytics, New York, NY | 2015 \u2013 2017",
       {"Data Analyst", "Globex Analytics", "2015", "2017", false, "New York, NY"}},
      {"Store Supervisor | Wattle Street Hardware | Ballarat, VIC | 2004 \u2013 2007",
       {"Store Supervisor", "Wattle Street Hardware", "2004", "2007", false, "Ballarat, VIC"}},
      {"Depot Manager | Bellbird Logistics | Geelong, Victoria | 2012 \u2013 2016",
       {"Depot Manager", "Bellbird Logistics", "2012", "2016", false, "Geelong, Victoria"}},
  };
  expect_readings(cases);
}

// A word processor that drops the styles between a title and its employer leaves them side by
// side: the title runs to its last word that names a job (an "of" phrase, a grade, the way the
// job was held after it), the employer is the name after it.
TEST(RoleHeadingShapes, ATitleRunIntoItsEmployerWithNothingBetween) {
  const std::pair<std::string, Reading> cases[] = {
      {"Graduate Software Developer Maplegate Transit Systems Toronto, ON | Sep 2024 - Now",
       {"Graduate Software Developer", "Maplegate Transit Systems", "2024", {}, true, "Toronto, ON"}},
      {"Software Developer Intern Brightwater Analytics Inc. Waterloo, ON | May 2023 \u2014 Aug 2023",
       {"Software Developer Intern", "Brightwater Analytics Inc.", "2023", "2023", false, "Waterloo, ON"}},
      {"Barista (Part-time) Kettle & Crumb Caf\u00e9 Waterloo, ON | Sep 2021 \u2014 Apr 2024",
       {"Barista (Part-time)", "Kettle & Crumb Caf\u00e9", "2021", "2024", false, "Waterloo, ON"}},
      {"Head of Operations Tallowood Freight Lines Pty Ltd Melbourne, VIC | Jul 2019 - Now",
       {"Head of Operations", "Tallowood Freight Lines Pty Ltd", "2019", {}, true, "Melbourne, VIC"}},
      {"Research Intern Northfield Hydrology Lab Guelph, ON | May 2022 \u2014 Aug 2022",
       {"Research Intern", "Northfield Hydrology Lab", "2022", "2022", false, "Guelph, ON"}},
      {"Depot Manager Bellbird Logistics Geelong, VIC | Aug 2012 \u2014 Mar 2016",
       {"Depot Manager", "Bellbird Logistics", "2012", "2016", false, "Geelong, VIC"}},
      {"Storeperson Ironbark Timber Yards Ballarat, VIC | Jan 2002 \u2014 Jan 2004",
       {"Storeperson", "Ironbark Timber Yards", "2002", "2004", false, "Ballarat, VIC"}},
      {"Inventory Controller Quandong Retail Group | Jan 2007 \u2014 Jan 2009",
       {"Inventory Controller", "Quandong Retail Group", "2007", "2009", false, {}}},
      {"Certified Nursing Assistant Lakeview Senior Living | 2012 \u2013 2014",
       {"Certified Nursing Assistant", "Lakeview Senior Living", "2012", "2014", false, {}}},
      {"Director of Sales & Marketing Verity Mutual Insurance Company | 2020 \u2013 2023",
       {"Director of Sales & Marketing", "Verity Mutual Insurance Company", "2020", "2023", false, {}}},
      {"Software Engineer II Initech | 2019 \u2013 2021", {"Software Engineer II", "Initech", "2019", "2021", false, {}}},
      // Beside a comma: a partners' name begun in the title's piece, a field run into the name.
      {"Marketing Manager Fenwick, Hale & Associates Milwaukee, WI | Jun 2019 \u2014 Dec 2022",
       {"Marketing Manager", "Fenwick, Hale & Associates", "2019", "2022", false, "Milwaukee, WI"}},
      {"Senior Software Engineer, Search Platform Kestrel Dynamics San Francisco, CA | Apr 2019 \u2014 Aug 2022",
       {"Senior Software Engineer, Search Platform", "Kestrel Dynamics", "2019", "2022", false, "San Francisco, CA"}},
      {"Engineer, Platform Reliability Quillon S\u00e3o Paulo, Brazil | Feb 2023 - Now",
       {"Engineer, Platform Reliability", "Quillon", "2023", {}, true, "S\u00e3o Paulo, Brazil"}},
      {"Junior Developer Ostara Health, Ltd. Dublin, Ireland | Jan 2014 \u2014 Jan 2016",
       {"Junior Developer", "Ostara Health, Ltd.", "2014", "2016", false, "Dublin, Ireland"}},
      // One word of a field before a name may be the name's own.
      {"Software Engineer, Digital Ocean | 2018 \u2013 2020", {"Software Engineer", "Digital Ocean", "2018", "2020", false, {}}},
      // Printed organisation first, the name ends at its legal form or institution's word.
      {"Maplegate Transit Systems Graduate Software Developer | Sep 2024 - Present",
       {"Graduate Software Developer", "Maplegate Transit Systems", "2024", {}, true, {}}},
      {"Brightwater Analytics Inc. Software Developer Intern | May 2023 - Aug 2023",
       {"Software Developer Intern", "Brightwater Analytics Inc.", "2023", "2023", false, {}}},
      {"Northfield Hydrology Lab Research Intern | May 2022 - Aug 2022",
       {"Research Intern", "Northfield Hydrology Lab", "2022", "2022", false, {}}},
      {"Kranichfeld Energie GmbH Head of Financial Control | Apr 2021 - Present",
       {"Head of Financial Control", "Kranichfeld Energie GmbH", "2021", {}, true, {}}},
      {"Verity Mutual Insurance Company Director of Digital Marketing | Jan 2023 - Present",
       {"Director of Digital Marketing", "Verity Mutual Insurance Company", "2023", {}, true, {}}},
      {"Compagnie Aur\u00e9lienne des Eaux S.A. Financial Analyst (Contract) | 2014 \u2013 2017",
       {"Financial Analyst (Contract)", "Compagnie Aur\u00e9lienne des Eaux S.A.", "2014", "2017", false, {}}},
      // A title alone, or a title and a place, names no employer; nor does a title whose "of"
      // runs on into words that may be a name's.
      {"Senior Software Engineer | 2019 \u2013 2021", {}},
      {"Head of Financial Control | Apr 2021 - Current", {}},
      {"Director of Digital Marketing | Jan 2023 - Present", {}},
      {"Software Developer Intern Toronto, ON | 2019 \u2013 2021", {}},
  };
  expect_readings(cases);
}

// A title keeps the way the job was held in brackets and the field of work after its comma;
// neither is ever the employer.
TEST(RoleHeadingShapes, ATitlesBracketsAndFieldAreTheTitles) {
  const std::pair<std::string, Reading> cases[] = {
      {"Barista (Part-time) | Kettle & Crumb Caf\u00e9 | Sep 2021 \u2013 Apr 2024",
       {"Barista (Part-time)", "Kettle & Crumb Caf\u00e9", "2021", "2024", false, {}}},
      {"Kettle & Crumb Caf\u00e9 | Barista (Part-time) | 2021 \u2013 2024",
       {"Barista (Part-time)", "Kettle & Crumb Caf\u00e9", "2021", "2024", false, {}}},
      {"Dishwasher (Part-time) | Old Mill Bakery Co. | 2014 \u2013 2015",
       {"Dishwasher (Part-time)", "Old Mill Bakery Co.", "2014", "2015", false, {}}},
      {"Support Analyst (Contract), Globex | 2018 \u2013 2019",
       {"Support Analyst (Contract)", "Globex", "2018", "2019", false, {}}},
      {"Analyst (Intern) | Initech | Jun 2017 \u2013 Aug 2017", {"Analyst (Intern)", "Initech", "2017", "2017", false, {}}},
      {"Picker (Seasonal) | Kookaburra Cold Storage | 2008 \u2013 2009",
       {"Picker (Seasonal)", "Kookaburra Cold Storage", "2008", "2009", false, {}}},
      {"Engineer, Platform Reliability | Quillon, S\u00e3o Paulo, Brazil | Feb 2023 \u2013 Present",
       {"Engineer, Platform Reliability", "Quillon", "2023", {}, true, "S\u00e3o Paulo, Brazil"}},
      {"Engineer, Platform Reliability, Quillon, S\u00e3o Paulo, Brazil. Feb 2023\u2013Present",
       {"Engineer, Platform Reliability", "Quillon", "2023", {}, true, "S\u00e3o Paulo, Brazil"}},
      {"Manager, Growth & Payments | Cafezal Pagamentos S.A. | 2019 \u2013 2022",
       {"Manager, Growth & Payments", "Cafezal Pagamentos S.A.", "2019", "2022", false, {}}},
      {"Quillon | Engineer, Platform Reliability | 2023 \u2013 Present",
       {"Engineer, Platform Reliability", "Quillon", "2023", {}, true, {}}},
      {"Engineer, Platform Reliability at Quillon | 2023 \u2013 Present",
       {"Engineer, Platform Reliability", "Quillon", "2023", {}, true, {}}},
      // A field between the title and the employer of the same piece is the title's as well.
      {"Engineer, Platform Reliability, Quillon | 2023 \u2013 Present",
       {"Engineer, Platform Reliability", "Quillon", "2023", {}, true, {}}},
  };
  expect_readings(cases);
}

// Legal forms of many countries, dotted or not, apostrophes, hyphens, accents, one word and an
// acronym: each employer whole; a legal form wrapped onto its own line is its name's.
TEST(RoleHeadingShapes, EmployersOfManyCountriesAreReadWhole) {
  const std::pair<std::string, Reading> cases[] = {
      {"Energy Analyst | Kranichfeld Energie GmbH | 2019 \u2013 2021",
       {"Energy Analyst", "Kranichfeld Energie GmbH", "2019", "2021", false, {}}},
      {"Kranichfeld Energie GmbH | Energy Analyst | 2019 \u2013 2021",
       {"Energy Analyst", "Kranichfeld Energie GmbH", "2019", "2021", false, {}}},
      {"Consultant, O'Callaghan-Brandt Partners | 2016 \u2013 2019",
       {"Consultant", "O'Callaghan-Brandt Partners", "2016", "2019", false, {}}},
      {"O\u2019Callaghan-Brandt Partners | Consultant | 2016 \u2013 2019",
       {"Consultant", "O\u2019Callaghan-Brandt Partners", "2016", "2019", false, {}}},
      {"Compagnie Aur\u00e9lienne des Eaux S.A. | Project Engineer | 2009 \u2013 2012",
       {"Project Engineer", "Compagnie Aur\u00e9lienne des Eaux S.A.", "2009", "2012", false, {}}},
      {"Project Engineer, Compagnie Aur\u00e9lienne des Eaux S.A., Lyon, France | 2009 \u2013 2012",
       {"Project Engineer", "Compagnie Aur\u00e9lienne des Eaux S.A.", "2009", "2012", false, "Lyon, France"}},
      {"Compagnie Aur\u00e9lienne des Eaux | S.A. | Project Engineer | 2009 \u2013 2012",
       {"Project Engineer", "Compagnie Aur\u00e9lienne des Eaux S.A.", "2009", "2012", false, {}}},
      {"Project Engineer | Compagnie Aur\u00e9lienne des Eaux | S.A. | 2009 \u2013 2012",
       {"Project Engineer", "Compagnie Aur\u00e9lienne des Eaux S.A.", "2009", "2012", false, {}}},
      {"Banca Meridiana S.p.A. | Risk Analyst | 2014 \u2013 2016",
       {"Risk Analyst", "Banca Meridiana S.p.A.", "2014", "2016", false, {}}},
      {"Kiviranta Oy | Software Engineer | 2015 \u2013 2018",
       {"Software Engineer", "Kiviranta Oy", "2015", "2018", false, {}}},
      {"Hoshino Shoji K.K. | Sales Engineer | 2012 \u2013 2014",
       {"Sales Engineer", "Hoshino Shoji K.K.", "2012", "2014", false, {}}},
      {"Van Dijk Havens B.V. | Planner | 2010 \u2013 2012", {"Planner", "Van Dijk Havens B.V.", "2010", "2012", false, {}}},
      {"Ostrander N.V. | Controller | 2008 \u2013 2010", {"Controller", "Ostrander N.V.", "2008", "2010", false, {}}},
      {"Maison Delorme SARL | Chef | 2006 \u2013 2008", {"Chef", "Maison Delorme SARL", "2006", "2008", false, {}}},
      {"Pemberton Vale Ltd | Analyst | 2011 \u2013 2014", {"Analyst", "Pemberton Vale Ltd", "2011", "2014", false, {}}},
      {"Harcourt Reeve PLC | Auditor | 2011 \u2013 2014", {"Auditor", "Harcourt Reeve PLC", "2011", "2014", false, {}}},
      {"Ashby Lowe LLP | Paralegal | 2011 \u2013 2014", {"Paralegal", "Ashby Lowe LLP", "2011", "2014", false, {}}},
      {"Lindqvist & Borg AB | Consultant | 2016 \u2013 2019",
       {"Consultant", "Lindqvist & Borg AB", "2016", "2019", false, {}}},
      {"Quillon | Engineer | 2023 \u2013 Present", {"Engineer", "Quillon", "2023", {}, true, {}}},
      {"Site Reliability Engineer | JVX Labs | 2022 \u2013 2023",
       {"Site Reliability Engineer", "JVX Labs", "2022", "2023", false, {}}},
  };
  expect_readings(cases);
}

// Year-only ranges in words or dashes, ISO days, a role of a few months, and the start and end of
// each of two roles at one employer.
TEST(RoleHeadingShapes, DatesOfShortYearOnlyAndDayExactRoles) {
  const std::pair<std::string, Reading> cases[] = {
      {"Analyst | Acme | 2009 \u2013 2012", {"Analyst", "Acme", "2009", "2012", false, {}}},
      {"Analyst | Acme | 2009 to 2012", {"Analyst", "Acme", "2009", "2012", false, {}}},
      {"Analyst | Acme | 2009-2012", {"Analyst", "Acme", "2009", "2012", false, {}}},
      {"Analyst | Acme | 2016-03-14 to 2019-06", {"Analyst", "Acme", "2016", "2019", false, {}}},
      {"Analyst | Acme | 2016-03-14 \u2013 2019-06-30", {"Analyst", "Acme", "2016", "2019", false, {}}},
      {"Analyst | Acme | Mar 2023 \u2013 Jun 2023", {"Analyst", "Acme", "2023", "2023", false, {}}},
      {"Analyst | Acme | 2021 \u2013 present", {"Analyst", "Acme", "2021", {}, true, {}}},
      {"Depot Manager | Bellbird Logistics | Aug 2012 \u2014 Mar 2016",
       {"Depot Manager", "Bellbird Logistics", "2012", "2016", false, {}}},
      {"Regional Operations Manager | Bellbird Logistics | Mar 2016 \u2014 Jun 2019",
       {"Regional Operations Manager", "Bellbird Logistics", "2016", "2019", false, {}}},
  };
  expect_readings(cases);
}

// What of such a heading line is held: the name with the place run into it, and the name without
// the one or two words its city may have, never a name taken for a city; the place alone, a city
// its own words make and the title are safe.
TEST(RoleHeadingShapes, ANameWithItsPlaceRunIntoItIsHeld) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"Regional Operations Manager at Bellbird Logistics Geelong, VIC", {"Bellbird Logistics Geelong", "Bellbird Logistics", "Bellbird"}},
      {"Staff Software Engineer at Kestrel Dynamics San Francisco, CA", {"Kestrel Dynamics San Francisco", "Kestrel Dynamics"}},
      {"Head of Operations at Tallowood Freight Lines Pty Ltd Melbourne, VIC",
       {"Tallowood Freight Lines Pty Ltd Melbourne", "Tallowood Freight Lines Pty Ltd"}},
      {"Store Supervisor, Wattle Street Hardware, Ballarat, VIC", {"Wattle Street Hardware"}},
      {"Geelong, VIC", {}},
      {"Salt Lake City, UT", {}},
      {"Rio de Janeiro, Brazil", {}},
      {"Melbourne, Victoria", {}},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(line);
    std::vector<std::string> held;
    for (const auto& [start, end] : s::held_spans_of_line(line)) held.emplace_back(line.substr(start, end - start));
    EXPECT_EQ(held, want);
  }
}

// Pieces that are no employer of their own: the last words of a name a narrow column wrapped
// onto the next line, where the dates often stand beside them; an institution's word that opens a
// title run into its employer; a team or unit run into the name after the title's comma; the
// label of a contact line a page left among the header lines. The whole name is the employer.
TEST(RoleHeadingShapes, PiecesThatAreNoEmployerOfTheirOwn) {
  const std::pair<std::string, Reading> cases[] = {
      // A name's end alone below it.
      {"Verity Mutual Insurance | Company 2023-01 - Present | Director of Digital Marketing",
       {"Director of Digital Marketing", "Verity Mutual Insurance Company", "2023", {}, true, {}}},
      {"St. Brendan's Regional Medical | Center 2020-05 - Present | Nurse Manager",
       {"Nurse Manager", "St. Brendan's Regional Medical Center", "2020", {}, true, {}}},
      {"Maplegate Transit | Systems | 2024 - Present | Graduate Software Developer",
       {"Graduate Software Developer", "Maplegate Transit Systems", "2024", {}, true, {}}},
      {"Northfield Hydrology | Labs Inc. | 2022 - 2022 | Research Intern",
       {"Research Intern", "Northfield Hydrology Labs Inc.", "2022", "2022", false, {}}},
      {"Compagnie Aur\u00e9lienne des Eaux | S.A. | 2014 \u2013 2017 | Financial Analyst",
       {"Financial Analyst", "Compagnie Aur\u00e9lienne des Eaux S.A.", "2014", "2017", false, {}}},
      {"Data Engineer | Kestrel Dynamics | Labs | 2019 - 2021",
       {"Data Engineer", "Kestrel Dynamics Labs", "2019", "2021", false, {}}},
      // An institution's word opening the title.
      {"Systems Administrator Rede Sertaneja de Telecom | Recife, Brazil | Aug 2016 \u2014 Feb 2019",
       {"Systems Administrator", "Rede Sertaneja de Telecom", "2016", "2019", false, "Recife, Brazil"}},
      {"Laboratory Technician Northfield Hydrology Lab | 2019 \u2013 2021",
       {"Laboratory Technician", "Northfield Hydrology Lab", "2019", "2021", false, {}}},
      {"Media Specialist Lakeshore Public Radio | 2016 \u2013 2017",
       {"Media Specialist", "Lakeshore Public Radio", "2016", "2017", false, {}}},
      {"Maplegate Transit Systems Graduate Software Developer | Sep 2024 - Present",
       {"Graduate Software Developer", "Maplegate Transit Systems", "2024", {}, true, {}}},
      // A name over a comma run into the title after it.
      {"Fenwick, Hale & Associates Marketing Manager | Jun 2019 - Dec 2022",
       {"Marketing Manager", "Fenwick, Hale & Associates", "2019", "2022", false, {}}},
      {"Tidewater Freight, Inc. Senior Operations Analyst | Mar 2021 - Present",
       {"Senior Operations Analyst", "Tidewater Freight, Inc.", "2021", {}, true, {}}},
      {"Buckeye Home Care Partners, LLC Charge Nurse | Aug 2017 - Apr 2020",
       {"Charge Nurse", "Buckeye Home Care Partners, LLC", "2017", "2020", false, {}}},
      {"Ostara Health, Ltd. Junior Developer | Jan 2014 - Jan 2016",
       {"Junior Developer", "Ostara Health, Ltd.", "2014", "2016", false, {}}},
      // A unit run into the name.
      {"Nurse Manager, Cardiac Step-Down Unit St. Brendan's Regional Medical Center | Columbus, OH | May 2020 - Now",
       {"Nurse Manager, Cardiac Step-Down Unit", "St. Brendan's Regional Medical Center", "2020", {}, true, "Columbus, OH"}},
      {"Software Engineer, Search Platform Team Kestrel Dynamics | 2019 \u2013 2022",
       {"Software Engineer, Search Platform Team", "Kestrel Dynamics", "2019", "2022", false, {}}},
      {"Analyst, Payments Division Globex Corporation | 2018 \u2013 2020",
       {"Analyst, Payments Division", "Globex Corporation", "2018", "2020", false, {}}},
      // A contact label.
      {"Email: | Kestrel Dynamics 2022 - Present | Staff Software Engineer",
       {"Staff Software Engineer", "Kestrel Dynamics", "2022", {}, true, {}}},
      {"Phone: | LinkedIn: | Lindqvist & Borg AB 2016 - 2019 | Software Engineer",
       {"Software Engineer", "Lindqvist & Borg AB", "2016", "2019", false, {}}},
      {"Email Marketing Manager | Globex | 2019 - 2021", {"Email Marketing Manager", "Globex", "2019", "2021", false, {}}},
      // A team on a line of its own stays beside its employer.
      {"Acme Corp | Search Platform Team | 2019 - 2021 | Software Engineer",
       {"Software Engineer", "Acme Corp", "2019", "2021", false, {}}},
  };
  expect_readings(cases);
}

}  // namespace

namespace {

// Firms that rank their people by levels print the level after the title or after their own
// acronym for the job ("SDE-II", "MTS-2", "L5"): the whole is the title, in every layout of a
// heading; an employer of capitals or digits without a level stays the employer.
TEST(RoleHeadingShapes, ATitleOfALevelIsTheTitle) {
  const std::pair<std::string, Reading> cases[] = {
      {"SDE-II | Kaveri Cloudworks Pvt. Ltd. | Aug 2019 \u2013 Jun 2022",
       {"SDE-II", "Kaveri Cloudworks Pvt. Ltd.", "2019", "2022", false, {}}},
      {"SDE-I, Kaveri Cloudworks Pvt. Ltd. | Jul 2017 \u2013 Jul 2019",
       {"SDE-I", "Kaveri Cloudworks Pvt. Ltd.", "2017", "2019", false, {}}},
      {"Kaveri Cloudworks Pvt. Ltd. \u2014 SDE-II \u2014 2019 \u2013 2022",
       {"SDE-II", "Kaveri Cloudworks Pvt. Ltd.", "2019", "2022", false, {}}},
      {"SWE III at Globex Analytics (2018 \u2013 2021)", {"SWE III", "Globex Analytics", "2018", "2021", false, {}}},
      {"MTS-2, Initech | 2016 - 2018", {"MTS-2", "Initech", "2016", "2018", false, {}}},
      {"SE 2 | Hooli | 2015 \u2013 2017", {"SE 2", "Hooli", "2015", "2017", false, {}}},
      {"L5 \u00b7 Hooli \u00b7 2020 \u2013 Present", {"L5", "Hooli", "2020", {}, true, {}}},
      {"Engineer II, Kestrel Dynamics | 2019 \u2013 2021", {"Engineer II", "Kestrel Dynamics", "2019", "2021", false, {}}},
      {"Analyst I | Pemberton Vale Ltd | 2011 \u2013 2014", {"Analyst I", "Pemberton Vale Ltd", "2011", "2014", false, {}}},
      {"SDE-I | Jul 2017 \u2013 Jul 2019 | Kaveri Cloudworks Pvt. Ltd., Bengaluru, Karnataka, India",
       {"SDE-I", "Kaveri Cloudworks Pvt. Ltd.", "2017", "2019", false, "Bengaluru, Karnataka, India"}},
      // Employers of capitals and digits.
      {"Site Reliability Engineer | JVX Labs | 2022 \u2013 2023", {"Site Reliability Engineer", "JVX Labs", "2022", "2023", false, {}}},
      {"Energy Analyst, NRG | 2012 \u2013 2014", {"Energy Analyst", "NRG", "2012", "2014", false, {}}},
      {"Front-End Developer, 4Sight Analytics | 2014", {"Front-End Developer", "4Sight Analytics", "2014", {}, false, {}}},
  };
  expect_readings(cases);
  for (std::string_view title : {"SDE-II", "SDE-I", "SWE III", "MTS-2", "SE 2", "L5", "IC4", "Engineer II"})
    EXPECT_TRUE(s::names_job_title(title)) << title;
  for (std::string_view name : {"NRG", "JVX Labs", "4Sight Analytics", "F5", "Q3", "ACME 2019", "Hooli 2"})
    EXPECT_FALSE(s::names_job_title(name)) << name;
}

// The employer's name ends where its legal form or its institution ends: a city-state or a
// country after it is the place, so is a city between it and its region, and so is a city a
// layout ran onto the name where its style sheet alone set the two apart. A name in camel case
// stays whole.
TEST(RoleHeadingShapes, AnEmployersNameEndsBeforeItsPlace) {
  const std::pair<std::string, Reading> cases[] = {
      {"Senior Software Engineer | Jul 2022 \u2013 Present | Meranti Pay Pte. Ltd., Singapore",
       {"Senior Software Engineer", "Meranti Pay Pte. Ltd.", "2022", {}, true, "Singapore"}},
      {"Senior Software Engineer, Meranti Pay Pte. Ltd., Singapore",
       {"Senior Software Engineer", "Meranti Pay Pte. Ltd.", {}, {}, false, "Singapore"}},
      {"Energy Analyst | Kranichfeld Energie GmbH, Germany | 2019 \u2013 2021",
       {"Energy Analyst", "Kranichfeld Energie GmbH", "2019", "2021", false, "Germany"}},
      {"Software Engineering Intern | Tungabhadra Infotech Pvt. Ltd., Mysuru, Karnataka, India",
       {"Software Engineering Intern", "Tungabhadra Infotech Pvt. Ltd.", {}, {}, false, "Mysuru, Karnataka, India"}},
      {"Graduate Teaching Assistant September 2019 \u2013 June 2022 | University of CarrowmoreGalway, Ireland",
       {"Graduate Teaching Assistant", "University of Carrowmore", "2019", "2022", false, "Galway, Ireland"}},
      {"Research Assistant | Halvorsen Institute for Ocean StudiesBergen, Norway | 2018",
       {"Research Assistant", "Halvorsen Institute for Ocean Studies", "2018", {}, false, "Bergen, Norway"}},
      {"Contract UI Developer | Pellam Recruitment PartnersLondon, England | 2020",
       {"Contract UI Developer", "Pellam Recruitment Partners", "2020", {}, false, "London, England"}},
      // Names in camel case.
      {"Research Scientist | Google DeepMind, London, United Kingdom | 2019",
       {"Research Scientist", "Google DeepMind", "2019", {}, false, "London, United Kingdom"}},
      {"Marketing Manager | Salesforce ExactTarget, Indianapolis, IN | 2016",
       {"Marketing Manager", "Salesforce ExactTarget", "2016", {}, false, "Indianapolis, IN"}},
      {"Engineer | Acme GitHub Labs, Germany | 2016", {"Engineer", "Acme GitHub Labs", "2016", {}, false, "Germany"}},
  };
  expect_readings(cases);
}

}  // namespace
