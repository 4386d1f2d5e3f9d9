// Every job a resume lists is a role of its employer: a role block with no statements under it
// (a heading alone, a summary, a description) still names an employer to register, and one
// employer printed over several titles, each with its own dates, is the organisation of each.
// The scan's tables first, then the whole road from a text file, a Word document and a PDF to
// the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "records/privacy/entity_registry.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/stories/candidate_text.hpp"
#include "services/stories/role_heading.hpp"
#include "story_fixture.hpp"
#include "support/document_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace r = tw::records;
namespace s = tw::services;
using nlohmann::json;

// Ends in a blank line after the work title, so whatever a case appends begins right at a role
// block. As a std::string it also lets a case start with kTop + "...", which two plain literals
// could not do.
const std::string kTop = "Graham Example\ng.example@example.com\n\nExperience\n\n";
// Starts with a newline, so text that ends in one newline gets a blank line before the next
// section's title. Its name, diploma and dates have the look of a role block, yet no expected list
// holds them: appending it also checks that the work section ends at Education.
const std::string kSchool = "\nEducation\n\nGoldfields Institute of TAFE\nDiploma in Logistics\n2010 - 2012\n";

// The organisations of the role blocks no statement stands under, in order.
std::vector<std::string> unstated_employers(const std::string& text) {
  std::vector<std::string> out;
  // The loop binds to a data member, which keeps a scan result returned by value alive until the
  // loop ends. Going through an accessor that returns a reference would not do so before C++23.
  for (const s::UnstatedRole& role : s::scan_work_history(text).unstated_roles) {
    const auto read = s::read_role_heading(role.heading);
    // Organisation first, the other way round from roles_of_statements. A heading the reader can't
    // make out is kept in angle brackets instead of dropped, so a block that was found but misread
    // still fails the comparison and shows its text.
    out.push_back(read ? read->organization + " / " + read->title : "<" + role.heading + ">");
  }
  return out;
}

// Each row compares the whole list, so a missing block, an extra one or a changed order fails it.
// The rows before the inner comment expect a name, those after it expect none. A heading alone
// counts just where other roles of the section have statements: the row with two bare headings and
// no statement at all expects an empty list.
TEST(UnstatedRoleBlocks, EveryRoleBlockNamesItsEmployerWhetherOrNotStatementsFollow) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> employers;  // "organisation / title" of each block without statements
  };
  // Two phrases without bullets or full stops, which the rows expect to count as statements. The
  // sentence some rows put under Kookaburra ends in a full stop and is expected to count as a
  // summary, leaving that role without statements. The blank line at the end sets the next block
  // apart.
  const std::string before = "Bellbird Logistics\nDepot Manager\nAug 2012 - Mar 2016\n\n"
                             "Cut forklift incidents by half with a new traffic plan for the yard\n"
                             "Grew the depot from 35 to 80 staff as two new clients came on\n\n";
  // Ends in a single newline because kSchool follows it in each row and brings the blank line
  // itself.
  const std::string after = "Quandong Retail Group\nInventory Controller\nJan 2007 - Jan 2009\n\n"
                            "Reduced stock write-offs by 30% with weekly cycle counts\n";
  // A heading and nothing more: organisation, title, dates and a blank line. Rows that give the
  // role a body append it, so the summary stands a blank line below the dates.
  const std::string kookaburra = "Kookaburra Cold Storage\nWarehouse Supervisor\nJan 2009 - Jan 2012\n\n";
  // In the row with one line for each role, the Depot Manager and Inventory Controller lines have
  // a bullet below them and drop out. The Warehouse Supervisor line is left, and its title-first
  // order comes back as "Kookaburra Cold Storage / Warehouse Supervisor".
  const Case cases[] = {
      {"a role whose body is a summary sentence between phrases",
       kTop + before + kookaburra +
           "Supervised the night shift of a frozen goods warehouse supplying supermarkets in the south-east.\n\n" +
           after + kSchool,
       {"Kookaburra Cold Storage / Warehouse Supervisor"}},
      {"a role of title, employer and dates only, between two others", kTop + before + kookaburra + after + kSchool,
       {"Kookaburra Cold Storage / Warehouse Supervisor"}},
      {"the same on one line each",
       kTop + "Depot Manager | Bellbird Logistics | 2012 - 2016\n- Cut forklift incidents by half with a new traffic plan\n"
              "Warehouse Supervisor | Kookaburra Cold Storage | 2009 - 2012\n"
              "Inventory Controller | Quandong Retail Group | 2007 - 2009\n- Reduced stock write-offs by 30%\n" +
           kSchool,
       {"Kookaburra Cold Storage / Warehouse Supervisor"}},
      {"the last role of the section, before the next section's title", kTop + before + kookaburra + kSchool,
       {"Kookaburra Cold Storage / Warehouse Supervisor"}},
      {"the last role of the text", kTop + before + "Warehouse Supervisor, Kookaburra Cold Storage, 2009 - 2012\n",
       {"Kookaburra Cold Storage / Warehouse Supervisor"}},
      {"the first role of the section", kTop + kookaburra + before + kSchool,
       {"Kookaburra Cold Storage / Warehouse Supervisor"}},
      {"two such roles in a row",
       kTop + before + kookaburra + "Wattle Street Hardware\nStore Supervisor\n2004 - 2007\n\n" + after + kSchool,
       {"Kookaburra Cold Storage / Warehouse Supervisor", "Wattle Street Hardware / Store Supervisor"}},
      {"a role whose body is a paragraph wrapped over two lines",
       kTop + before + kookaburra + "Supervised the night shift of a frozen goods warehouse supplying\n"
                                    "supermarkets in the south-east.\n\n" +
           after + kSchool,
       {"Kookaburra Cold Storage / Warehouse Supervisor"}},
      {"a role whose lines a layout printed twice over each other",
       kTop + before + "Kookaburra Cold Storage\nKookaburra Cold Storage\n01/2009 - 01/2012\n01/2009 - 01/2012\n"
                       "Warehouse Supervisor\nSupervised the night shift of a frozen goods warehouse.\n\n" +
           after + kSchool,
       {"Kookaburra Cold Storage / Warehouse Supervisor"}},
      {"a role whose body is one sentence, below roles of bulleted phrases",
       kTop + "Depot Manager, Bellbird Logistics\n2012 - 2016\n- Cut forklift incidents by half\n- Grew the depot to 80 staff\n"
              "- Opened two new client lines\nWarehouse Supervisor, Kookaburra Cold Storage\n2009 - 2012\n"
              "Supervised the night shift of a frozen goods warehouse.\n" +
           kSchool,
       {"Kookaburra Cold Storage / Warehouse Supervisor"}},
      // What is no role block of its own.
      {"every role with statements", kTop + before + after + kSchool, {}},
      {"a team line under a role", kTop + "Software Engineer, Kestrel Dynamics\nSearch Platform Team\n2019 - 2021\n"
                                          "- Built the ranking service for 3 regions\n",
       {}},
      {"a school under education, a project and an award with dates",
       kTop + before + kSchool + "\nProjects\n\nRoute Planner, Lead Developer, 2021\n\nAwards\n\n"
                                 "Supervisor of the Year, Bellbird Logistics, 2018\n",
       {}},
      {"a section title with dates beside it", kTop + "Experience 2002 - Present\n" + before, {}},
      {"a school's lines and its year after the last statements, with no title above them",
       kTop + before + "B.S.\nSupply Chain Management\nVirginia Commonwealth University\n2016\n", {}},
      {"a timeline's entry of another kind between its dated roles",
       kTop + "January 2023\nJoined Verity Mutual Insurance Company\nDirector of Digital Marketing\n"
              "- Grew online policy sales by 38% in the first year\n- Launched a lifecycle email program\n"
              "January 2017\nFinished 1 degree at Loyola University Chicago\nB.B.A. \u00b7 Marketing\n"
              "January 2016\nJoined Lakeshore Public Radio\nMarketing Intern\n"
              "- Wrote the weekly member newsletter for 18,000 subscribers\n",
       {}},
      {"a name and its dates printed twice over the role",
       kTop + "Fenwick, Hale & Associates\n06/2019 - 12/2022\nFenwick, Hale & Associates\n06/2019 - 12/2022\n"
              "Marketing Manager\n- Managed a $3M annual media budget\n- Rebuilt the agency website\n",
       {}},
      {"a name with a title's word and its dates printed twice over the role",
       kTop + "Lakeview Senior Living\nLakeview Senior Living\n01/2012 - 01/2014\n01/2012 - 01/2014\n"
              "Certified Nursing Assistant\n- Assisted 15 residents each shift with mobility and meals\n",
       {}},
      {"a work section where no statement stands",
       kTop + "Warehouse Supervisor, Kookaburra Cold Storage, 2009 - 2012\n"
              "Store Supervisor, Wattle Street Hardware, 2004 - 2007\n" + kSchool,
       {}},
      {"a promotion printed under one employer",
       kTop + "Bellbird Logistics\nRegional Operations Manager  2016 - 2019\n- Merged three depots into one\n"
              "Depot Manager  2012 - 2016\n- Cut forklift incidents by half\n",
       {}},
  };
  // EXPECT_EQ lets the remaining rows run after a failure, and the row's description in the
  // message tells which layout broke.
  for (const Case& c : cases) EXPECT_EQ(unstated_employers(c.text), c.employers) << c.what;
}

// Title, organisation and dates of the role each statement reads under.
std::vector<std::string> roles_of_statements(const std::string& text) {
  // One entry for each statement, not for each role: a role with two bullets appears twice, and a
  // role with only a summary does not appear.
  std::vector<std::string> out;
  for (const auto& fragment : s::scan_work_history(text).fragments) {
    const auto read = s::read_role_heading(fragment.heading.value_or(""));
    if (!read) {
      out.push_back("<" + fragment.heading.value_or("none") + ">");
      continue;
    }
    // The current flag is asked before the end date, so "2019 - Present" gives "2019-now" whatever
    // the end date holds. A missing date shows as "?". The expected lists hold years alone: "Mar
    // 2016 - Jun 2019" must come out as "2016-2019".
    out.push_back(read->title + " / " + read->organization + " / " + read->start_date.value_or("?") + "-" +
                  (read->is_current ? "now" : read->end_date.value_or("?")));
  }
  return out;
}

// Nearly every row prints the same career in another layout and must give the same list, so a
// change that mends one layout and harms another shows at once.
TEST(OneEmployerOverSeveralRoles, EachTitleIsARoleOfThatEmployerWithItsOwnDates) {
  struct Case {
    const char* what;
    std::string body;  // after the work title
    std::vector<std::string> roles;
  };
  // Four entries from three roles, in document order: two bullets under Operations Manager, one
  // under Senior Analyst and one under Data Clerk.
  const std::vector<std::string> promoted = {
      "Operations Manager / Bellbird Logistics Pty Ltd / 2019-now", "Operations Manager / Bellbird Logistics Pty Ltd / 2019-now",
      "Senior Analyst / Bellbird Logistics Pty Ltd / 2016-2019", "Data Clerk / Initech / 2014-2016"};
  // Ends in one newline, so the next title follows the last bullet with no blank line between
  // them. The title has to be told from a statement's continuation without that help.
  const std::string bullets1 = "- Merged three regional depots into one cross-dock\n- Cut overtime by 20% in one year\n";
  const std::string bullets2 = "- Built the weekly freight cost model in Excel\n";
  // A second employer directly after the promoted roles. Data Clerk must read under Initech, which
  // fails if the employer carried down over several titles is not let go at the next name.
  const std::string next = "Initech\nData Clerk  2014 - 2016\n- Kept the stock ledger for 3 warehouses\n";
  // Where the employer has a range of its own, 2016 - Present, it must not reach the titles:
  // Senior Analyst still ends in 2019. In the row with a summary, both bullet texts stand under
  // Senior Analyst, so that role is listed three times (2 + 1) and Operations Manager, having no
  // statement, not at all.
  const Case cases[] = {
      {"titles with their ranges after two spaces",
       "Bellbird Logistics Pty Ltd\nOperations Manager  2019 - Present\n" + bullets1 + "Senior Analyst  2016 - 2019\n" +
           bullets2 + next,
       promoted},
      {"titles with their ranges after a tab, as a word processor sets them",
       "Bellbird Logistics Pty Ltd\nOperations Manager\t2019 \u2013 Present\n" + bullets1 + "Senior Analyst\t2016 \u2013 2019\n" +
           bullets2 + next,
       promoted},
      {"titles with their ranges in a right column, as a PDF's lines give them",
       "Bellbird Logistics Pty Ltd\nOperations Manager                                     2019 \u2013 Present\n" + bullets1 +
           "Senior Analyst                                         2016 \u2013 2019\n" + bullets2 + next,
       promoted},
      {"ranges on lines of their own below the titles",
       "Bellbird Logistics Pty Ltd\nOperations Manager\n2019 - Present\n" + bullets1 + "Senior Analyst\n2016 - 2019\n" +
           bullets2 + next,
       promoted},
      {"the employer with its place", "Bellbird Logistics Pty Ltd, Melbourne, VIC\nOperations Manager | 2019 - Present\n" +
                                          bullets1 + "Senior Analyst | 2016 - 2019\n" + bullets2 + next,
       promoted},
      {"the employer with its whole range",
       "Bellbird Logistics Pty Ltd  2016 - Present\nOperations Manager  2019 - Present\n" + bullets1 +
           "Senior Analyst  2016 - 2019\n" + bullets2 + next,
       promoted},
      {"the employer with its whole range, titles above their ranges",
       "Bellbird Logistics Pty Ltd\n2016 - Present\nOperations Manager\n2019 - Present\n" + bullets1 +
           "Senior Analyst\n2016 - 2019\n" + bullets2 + next,
       promoted},
      {"the employer with its place and whole range",
       "Bellbird Logistics Pty Ltd | Melbourne, VIC | 2016 - Present\nOperations Manager, 2019 - Present\n" + bullets1 +
           "Senior Analyst, 2016 - 2019\n" + bullets2 + next,
       promoted},
      {"the employer with its whole duration, each title with its range, duration and place, as a profile export prints them",
       "Bellbird Logistics Pty Ltd\n8 yrs 10 mos\nOperations Manager\nJul 2019 - Present \u00b7 5 yrs 6 mos\n"
       "Melbourne, Victoria, Australia\n" + bullets1 + "Senior Analyst\nMar 2016 - Jun 2019 \u00b7 3 yrs 4 mos\n" + bullets2 +
           next,
       promoted},
      {"the employer over a role with only its summary and a role with statements",
       "Bellbird Logistics Pty Ltd\nOperations Manager  2019 - Present\n"
       "Ran the operations of the group's nine depots across two states.\n"
       "Senior Analyst  2016 - 2019\n" + bullets1 + bullets2 + next,
       {"Senior Analyst / Bellbird Logistics Pty Ltd / 2016-2019", "Senior Analyst / Bellbird Logistics Pty Ltd / 2016-2019",
        "Senior Analyst / Bellbird Logistics Pty Ltd / 2016-2019", "Data Clerk / Initech / 2014-2016"}},
      {"the employer printed again over each role",
       "Bellbird Logistics Pty Ltd\nOperations Manager\n2019 - Present\n" + bullets1 +
           "Bellbird Logistics Pty Ltd\nSenior Analyst\n2016 - 2019\n" + bullets2 + next,
       promoted},
  };
  // The school closes each body, and its lines must add no statement: each expected list ends with
  // Data Clerk.
  for (const Case& c : cases) EXPECT_EQ(roles_of_statements(kTop + c.body + kSchool), c.roles) << c.what;
}


// A line of the resume: its text, the dates a layout sets apart at the right, its weight.
struct ResumeLine {
  // Empty text stands for a gap between blocks: an empty line or paragraph in the text and Word
  // forms, a smaller step down the page in the PDF.
  std::string text;
  std::string dates;  // empty: none
  // Lost in the text form, which has no weight to show, so the roles must be found there without
  // it.
  bool bold = false;
};

// The lines as a text file (dates after two spaces), a Word document (bold runs, dates after a
// tab) or a PDF (bold type, dates right-aligned at the margin the statements run to).
fs::path write_resume(const fs::path& stem, const std::vector<ResumeLine>& lines, int form) {
  // Form 1 is Word and form 2 is PDF. Any other number falls through to plain text, which is how
  // the test's form 0 gets there.
  if (form == 1) {
    std::string body;
    for (const ResumeLine& l : lines) {
      // The weight goes on the text's run alone; the dates get a run without properties, so a bold
      // employer line has plain dates beside it.
      const std::string weight = l.bold ? "<w:rPr><w:b/></w:rPr>" : "";
      // The text is placed inside XML, so a bare "&" or "<" would make the document malformed. The
      // preserve attribute keeps spaces at either end of a run.
      body += "<w:p><w:r>" + weight + "<w:t xml:space=\"preserve\">" + tw::testing::xml_escaped(l.text) + "</w:t></w:r>";
      // The tab is an element of its own within the same paragraph, so title and dates stay one
      // line: "Operations Manager", a tab, "2019 – Present".
      if (!l.dates.empty()) body += "<w:r><w:tab/><w:t xml:space=\"preserve\">" + tw::testing::xml_escaped(l.dates) + "</w:t></w:r>";
      body += "</w:p>";
    }
    const fs::path docx = stem.string() + ".docx";
    tw::testing::write_docx(docx, tw::testing::wordml_document(body));
    return docx;
  }
  if (form == 2) {
    std::vector<tw::testing::PlacedText> page;
    double y = 60;
    for (const ResumeLine& l : lines) {
      // A bold line is also larger, 12 against 10, so the PDF sets headings off by size as well as
      // weight. Blank lines place nothing and only move y.
      if (!l.text.empty()) page.push_back({56, y, l.text, l.bold ? 12.0 : 10.0, l.bold});
      // Right-aligned at the margin, near enough: a sans-serif digit is about half its size wide.
      if (!l.dates.empty()) page.push_back({540 - 5.0 * static_cast<double>(l.dates.size()), y, l.dates, 10.0});
      // A gap adds 8 to the usual 15, so the line after it stands 23 below the one before instead
      // of 15.
      y += l.text.empty() ? 8 : 15;
    }
    const fs::path pdf = stem.string() + ".pdf";
    // All lines go on a single page, with no break made. The 18 lines of text and 4 gaps of the
    // test put the last line at 347; a much longer list would run off the foot.
    tw::testing::write_placed_pdf(pdf, {page});
    return pdf;
  }
  std::string text;
  // The line end is added after the dates, so an entry with dates reads "Operations Manager  2019
  // – Present" and a blank entry gives a bare newline.
  for (const ResumeLine& l : lines) text += l.text + (l.dates.empty() ? "" : "  " + l.dates) + "\n";
  const fs::path plain = stem.string() + ".txt";
  tw::testing::write_file(plain, text);
  return plain;
}

// Adds nothing to the fixture, which brings the vault, the scratch folder and the service calls;
// the class gives the suite its own name.
class RoleBlockEmployers : public tw::testing::RedactingStoryVault {};

// A promotion under one employer line, a role with only its summary, a role with statements, a
// school: each job its own role, each employer registered once whatever the document is, and
// nothing else registered as an employer.
TEST_F(RoleBlockEmployers, EveryJobListedRegistersItsEmployerInEveryForm) {
  // One list feeds all three forms, so a difference in the results comes from the form and its
  // reading, not from the content.
  const std::vector<ResumeLine> lines = {
      {"Graham Example"},
      {"g.example@example.com"},
      {""},
      {"Experience", "", true},
      // The employer over its two roles, with the whole range beside it.
      {"Bellbird Logistics Pty Ltd", "2016 \u2013 Present", true},
      {"Operations Manager", "2019 \u2013 Present"},
      {"- Merged three regional depots into one cross-dock without a lost day of trading in the move"},
      {"- Cut overtime by 20% in one year with a roster planned around the arrivals of the fleet"},
      {"Senior Analyst", "2016 \u2013 2019"},
      {"- Built the weekly freight cost model in Excel that the regional managers still plan with"},
      {""},
      {"Kookaburra Cold Storage", "", true},
      {"Warehouse Supervisor", "2009 \u2013 2016"},
      {"Supervised the night shift of a frozen goods warehouse supplying supermarkets in the south-east."},
      {""},
      {"Initech", "", true},
      {"Data Clerk", "2004 \u2013 2009"},
      {"- Kept the stock ledger for 3 warehouses and closed every quarter without a write-off"},
      {""},
      {"Education", "", true},
      {"Goldfields Institute of TAFE", "", true},
      {"Diploma in Logistics", "2000 \u2013 2002"},
  };
  // One entry for each of the four bulleted lines. Kookaburra is missing because its only body is
  // a summary sentence, which gives no candidate.
  const std::vector<std::string> want_roles = {
      "Operations Manager / Bellbird Logistics Pty Ltd / 2019-now", "Operations Manager / Bellbird Logistics Pty Ltd / 2019-now",
      "Senior Analyst / Bellbird Logistics Pty Ltd / 2016-2019", "Data Clerk / Initech / 2004-2009"};
  // Kookaburra must appear here although it has no candidate, so its name can reach the registry
  // only by way of the role block itself. The school must not appear.
  const std::set<std::string> want_employers = {"Bellbird Logistics Pty Ltd", "Kookaburra Cold Storage", "Initech"};
  // The three forms share one vault, so what an earlier round left in it has to be cleared at the
  // start of each.
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE("form " + std::to_string(form));
    // A registry of its own for each document.
    ASSERT_TRUE(s::privacy::save_entity_registry(vault(), s::new_entity_registry("vault_1")));
    // Review items are files apart from the registry, so saving a fresh registry does not remove
    // them. Left in place, the Kookaburra item of the text round would satisfy the review check of
    // the Word and PDF rounds. The iterator throws if the folder does not exist.
    for (const auto& entry : fs::directory_iterator(vault() / "privacy" / "review-items")) fs::remove(entry.path());
    const fs::path resume = write_resume(builder().scratch() / ("graham-" + std::to_string(form)), lines, form);
    const auto imported = call("import_source", {{"sourcePath", resume.string()}, {"sourceType", "resume"}});
    ASSERT_TRUE(imported.ok) << imported.value;
    // The import has to come first: extraction is asked for by this identifier, and the occurrence
    // check further down compares against it.
    const std::string source_id = imported.value["source"]["sourceId"];
    const auto extracted = call("extract_resume_candidates", {{"sourceId", source_id}});
    ASSERT_TRUE(extracted.ok) << extracted.value;

    std::vector<std::string> roles;
    for (const json& candidate : extracted.value["candidates"]) {
      // The heading may be null, and converting a null json value to a string throws, hence the
      // type check. The key itself must be present, since operator[] on a const json cannot add a
      // missing one.
      const std::string heading = candidate["surroundingHeading"].is_string() ? candidate["surroundingHeading"] : "";
      const auto read = s::read_role_heading(heading);
      // The same wording as roles_of_statements, but built from the heading the service answers
      // with, so it covers the import of the file as well as the scan.
      roles.push_back(read ? read->title + " / " + read->organization + " / " + read->start_date.value_or("?") + "-" +
                                 (read->is_current ? "now" : read->end_date.value_or("?"))
                           : "<" + heading + ">");
    }
    // Sorting both sides leaves the order of the candidates open but not their number: Operations
    // Manager must still be there twice.
    std::sort(roles.begin(), roles.end());
    std::vector<std::string> sorted = want_roles;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(roles, sorted);

    const auto registry = s::privacy::load_entity_registry(vault());
    ASSERT_TRUE(registry.has_value());
    std::set<std::string> employers;
    // Archived and merged entities are passed over, so a name that was folded into another is not
    // taken for an employer still in use.
    for (const r::PrivateEntity& entity : registry->entities)
      if (entity.entity_type == r::EntityType::employer && entity.status != r::EntityStatus::archived &&
          entity.status != r::EntityStatus::merged)
        employers.insert(entity.canonical_name);
    // Equality works both ways: a missing employer fails, and so does a title, a place or the
    // school registered as one.
    EXPECT_EQ(employers, want_employers);
    // The employer of the role without statements is seen in the source, and waits in the review.
    const auto kookaburra = std::find_if(registry->entities.begin(), registry->entities.end(), [](const auto& e) {
      return e.canonical_name == "Kookaburra Cold Storage" && e.entity_type == r::EntityType::employer;
    });
    // The checks below dereference the iterator and then take the first occurrence, so both
    // conditions must stop the test rather than merely be noted.
    ASSERT_NE(kookaburra, registry->entities.end());
    ASSERT_FALSE(kookaburra->occurrences.empty());
    EXPECT_EQ(kookaburra->occurrences.front().record_type, "source");
    // Ties the occurrence to the document imported in this round, not just to some source.
    EXPECT_EQ(kookaburra->occurrences.front().record_id, source_id);
    EXPECT_EQ(kookaburra->occurrences.front().matched_text, "Kookaburra Cold Storage");
    EXPECT_EQ(kookaburra->status, r::EntityStatus::provisional);
    // Only pending items are asked for, so finding the name among them shows that it still waits
    // for a decision.
    const auto reviews = call("list_entity_reviews", {{"pendingOnly", true}});
    ASSERT_TRUE(reviews.ok) << reviews.value;
    EXPECT_TRUE(std::any_of(reviews.value.begin(), reviews.value.end(), [](const json& item) {
      return item["matchedText"] == "Kookaburra Cold Storage" && item["suggestedEntityType"] == "employer";
    })) << reviews.value;

    // Extracting again registers nothing twice.
    ASSERT_TRUE(call("extract_resume_candidates", {{"sourceId", source_id}}).ok);
    // Read from the vault again into an object of its own, since the registry loaded before the
    // second extraction is a copy in memory that would not show what was added.
    const auto again = s::privacy::load_entity_registry(vault());
    ASSERT_TRUE(again.has_value());
    // Counts entities of every type and status, not just employers, so a person or school
    // registered a second time would show here too.
    EXPECT_EQ(again->entities.size(), registry->entities.size());
  }
}

}  // namespace
