// Roles read from what printers and word processors make of a theme's page: entries a printer
// set over one another, and a theme's icons printed as their names. Each statement stays under
// its own role, and no icon's name joins a title or a heading.
#include <gtest/gtest.h>

#include "services/import/text_extraction.hpp"
#include "services/stories/candidate_text.hpp"
#include "services/stories/role_heading.hpp"
#include "support/document_fixtures.hpp"
#include "support/vault_fixture.hpp"

namespace tw::services {
namespace {

namespace fs = std::filesystem;
using tw::testing::drawn_text;

// The statement finds the fragment, and the other two are what its heading must give when read.
struct Role {
  std::string statement, organization, title;
};

// Scans the text, finds each expected statement and reads the role from the heading it was filed
// under. It returns void so that ASSERT can be used. A failed ASSERT ends this call but not the
// caller's loop, so the remaining cases still run, and the trace prints the text that was scanned.
void expect_roles(const std::string& what, std::string_view text, const std::vector<Role>& roles) {
  SCOPED_TRACE(what + ":\n" + std::string(text));
  const WorkHistoryScan scan = scan_work_history(text);
  ASSERT_TRUE(scan.work_section_found);
  for (const Role& role : roles) {
    // The match is exact, so a statement with a dash, an icon name or a piece of its neighbour
    // attached is not found.
    const auto fragment = std::find_if(scan.fragments.begin(), scan.fragments.end(),
                                       [&](const WorkHistoryFragment& f) { return f.text == role.statement; });
    // This has to come before the heading is read, because the end iterator must not be
    // dereferenced.
    ASSERT_NE(fragment, scan.fragments.end()) << role.statement;
    ASSERT_TRUE(fragment->heading) << role.statement;
    const auto read = read_role_heading(*fragment->heading, {});
    ASSERT_TRUE(read) << *fragment->heading;
    EXPECT_EQ(read->organization, role.organization) << *fragment->heading;
    EXPECT_EQ(read->title, role.title) << *fragment->heading;
  }
}

// A printer that floats every entry into one place draws them over one another.
TEST(PrintedPageRoles, EntriesSetOverOneAnotherReadAsTheirOwnRoles) {
  tw::testing::TempDir dir;
  // The coordinates are fixed, so a second entry lands exactly on the first and position cannot
  // tell them apart; the order of drawing can. The dates share the organization's height but are
  // drawn last, after the statement, so an entry's pieces do not arrive in the order they are read
  // on the page.
  const auto entry = [](std::string_view org, std::string_view title, std::string_view statement,
                        std::string_view dates) {
    return drawn_text(72, 100, org, 13) + drawn_text(72, 116, title) + drawn_text(72, 132, "-") +
           drawn_text(84, 132, statement) + drawn_text(440, 100, dates);
  };
  // The statements drawn on the page are taken from this list, while organizations and titles are
  // typed again in the cases and have to match it.
  const std::vector<Role> roles = {
      {"Cut forklift incidents by half with a new traffic plan", "Bellbird Logistics", "Depot Manager"},
      {"Ran nine depots and 420 staff across Victoria", "Tallowood Freight Lines", "Head of Operations"},
  };
  // The second case repeats the section heading 0.3 to the right, as fake bold does. Its entries
  // are the same as in the first case, so the roles expected are the same too.
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"entries over one another",
       drawn_text(72, 60, "Work Experience", 14) + entry("Bellbird Logistics", "Depot Manager", roles[0].statement, "2012 - 2016") +
           entry("Tallowood Freight Lines", "Head of Operations", roles[1].statement, "2019 - Present")},
      {"entries over one another, each drawn twice as fake bold",
       drawn_text(72, 60, "Work Experience", 14) + drawn_text(72.3, 60, "Work Experience", 14) +
           entry("Bellbird Logistics", "Depot Manager", roles[0].statement, "2012 - 2016") +
           entry("Tallowood Freight Lines", "Head of Operations", roles[1].statement, "2019 - Present")},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file, so it must be extracted before the next one is written.
    const fs::path pdf = dir / "entries.pdf";
    tw::testing::write_drawn_pdf(pdf, c.content);
    auto text = import::extract_source_text(pdf, "pdf");
    ASSERT_TRUE(text) << text.error().diagnostic();
    expect_roles(c.what, text->text, roles);
  }
}

// A theme's icons by their ligature names, as a word processor saves them when the icon font is
// missing: italic runs before the titles, headings and statements they decorate.
TEST(PrintedPageRoles, IconNamesJoinNoTitleOrHeading) {
  // The icon gets an italic run of its own and the gap goes at the start of the text's run. There
  // xml:space="preserve" is needed, because leading spaces may otherwise be dropped and the
  // set-apart case would turn into the run-on one.
  const auto paragraph = [](std::string_view icon, std::string_view text, std::string_view gap) {
    std::string p = "<w:p>";
    if (!icon.empty()) p += "<w:r><w:rPr><w:i/></w:rPr><w:t>" + std::string(icon) + "</w:t></w:r>";
    std::string escaped;
    // The ampersand in "Fenwick, Hale & Associates" has to be escaped for the XML to parse. It is
    // the one markup character in the sample texts.
    for (const char ch : text) escaped += ch == '&' ? std::string("&amp;") : std::string(1, ch);
    return p + "<w:r><w:t xml:space=\"preserve\">" + std::string(gap) + escaped + "</w:t></w:r></w:p>";
  };
  const std::vector<Role> roles = {
      {"Grew online policy sales by 38% in the first year", "Verity Mutual Insurance Company",
       "Director of Digital Marketing"},
      {"Managed a $3M annual media budget across paid search", "Fenwick, Hale & Associates", "Marketing Manager"},
  };
  // The first case gives the reading without icons. With an empty gap the second produces
  // "workWork Experience" and "location_onChicago, IL", and the third puts six spaces between the
  // two. The same roles are expected from all three.
  const struct {
    const char* what;
    std::string title_icon, place_icon, date_icon, statement_icon, gap;
  } cases[] = {
      {"no icons", "", "", "", "", ""},
      {"names run onto what they mark", "work", "location_on", "date_range", "check_circle_outlined", ""},
      {"names set apart by spaces", "work_history", "location_on", "event_note", "check_circle_outlined", "      "},
  };
  for (const auto& c : cases) {
    std::string body = paragraph("", "Ana Delacroix", "") + paragraph(c.title_icon, "Work Experience", c.gap);
    // Places and dates are not compared by expect_roles. They are here because their icons stand
    // between the organization, the title and the statement, where a leftover name could join a
    // heading.
    const struct {
      std::string org, place, title, dates;
    } entries[] = {{roles[0].organization, "Chicago, IL", roles[0].title, "January 2023 - Present"},
                   {roles[1].organization, "Milwaukee, WI", roles[1].title, "June 2019 - December 2022"}};
    for (std::size_t k = 0; k < 2; ++k) {
      // Organization and title carry no icon of their own. A statement gets one space where the
      // gap is empty, so the run-on case still reads "check_circle_outlined Grew online policy
      // sales".
      body += paragraph("", entries[k].org, "") + paragraph(c.place_icon, entries[k].place, c.gap) +
              paragraph("", entries[k].title, "") + paragraph(c.date_icon, entries[k].dates, c.gap) +
              paragraph(c.statement_icon, roles[k].statement, c.gap.empty() ? " " : c.gap);
    }
    // The body goes to the extractor as document XML, so this test writes no file.
    auto text = import::extract_docx_document_xml(tw::testing::wordml_document(body), "");
    ASSERT_TRUE(text) << text.error().diagnostic();
    expect_roles(c.what, text->text, roles);
  }
}

// A heading whose date range the page wrapped (a word processor's PDF of a theme's one-line
// heading) reads as the heading on one line: its role, its dates, its statements under
// it; a list item after a line that ends in a year stays an item.
TEST(PrintedPageRoles, AWrappedDateRangeStaysWithItsHeading) {
  // Puts one heading into an otherwise fixed résumé. In the second role an item ends "in 2021" and
  // the next line starts with "- Rebuilt", which has the look of a wrapped range but must remain
  // two statements. The description under the first heading is no bullet and is not expected as a
  // statement.
  const auto resume = [](std::string_view heading) {
    return "Ana Delacroix, Digital Marketing Director\n"
           "ana@example.net | (312) 555-0163 | Chicago, IL, US\n"
           "SUMMARY\nMarketing leader for insurance and consumer brands.\nEXPERIENCE\n" +
           std::string(heading) +
           "\n\nHead of the Growth Marketing department, a group of twelve.\n"
           "\u2022Grew online policy sales by 38% in the first year\n"
           "\u2022Launched a lifecycle email program reaching 1.2 million policyholders\n\n"
           "Fenwick, Hale & Associates | Marketing Manager Jun 2019 - Dec 2022\n"
           "\u2022Managed a $3M annual media budget across paid search and social in 2021\n"
           "- Rebuilt the agency website, raising inbound leads by 52%\n"
           "LANGUAGES\nFrench (Native), English (Native)\n";
  };
  // Flattens a scan to one string per statement with its organization, title and dates, so two
  // readings can be compared in a single step and a difference in any part shows.
  const auto roles = [](const WorkHistoryScan& scan) {
    std::vector<std::string> out;
    for (const WorkHistoryFragment& f : scan.fragments) {
      // This stays in place both when a statement has no heading and when its heading cannot be
      // read as a role.
      std::string role = "no role";
      if (f.heading)
        if (const auto read = read_role_heading(*f.heading, {}))
          role = read->organization + " / " + read->title + " / " + read->start_date.value_or("-") + " / " +
                 read->end_date.value_or(read->is_current ? "now" : "-");
      out.push_back(f.text + " / " + role);
    }
    return out;
  };
  // In each pair the texts differ in one character: the line break in the first is a space in the
  // second. The cases move that break to before the dash, after it, and between the end's month
  // and year.
  const struct {
    const char* what;
    const char* wrapped;
    const char* whole;
  } cases[] = {
      {"to the present", "Verity Mutual Insurance Company | Director of Digital Marketing Jan 2023\n- Present",
       "Verity Mutual Insurance Company | Director of Digital Marketing Jan 2023 - Present"},
      {"to a month", "Verity Mutual Insurance Company | Director of Digital Marketing Jan 2023\n\u2013 Dec 2024",
       "Verity Mutual Insurance Company | Director of Digital Marketing Jan 2023 \u2013 Dec 2024"},
      {"years, the dash run onto the end", "Verity Mutual Insurance Company | Director of Digital Marketing 2023\n\u20142024",
       "Verity Mutual Insurance Company | Director of Digital Marketing 2023 \u20142024"},
      {"after the dash", "Verity Mutual Insurance Company | Director of Digital Marketing Jan 2023 \u2013\nPresent",
       "Verity Mutual Insurance Company | Director of Digital Marketing Jan 2023 \u2013 Present"},
      {"between the end's month and year", "Verity Mutual Insurance Company | Director of Digital Marketing Sep 2017 - Mar\n2021",
       "Verity Mutual Insurance Company | Director of Digital Marketing Sep 2017 - Mar 2021"},
  };
  for (const auto& c : cases) {
    // The one-line heading is read first and serves as the reference for the wrapped one.
    const std::vector<std::string> whole = roles(scan_work_history(resume(c.whole)));
    // Four statements are expected, two under each role. This check and the next keep the
    // comparison from passing on two readings that are equally wrong, such as two empty lists, and
    // the ASSERT also protects the call to front().
    ASSERT_EQ(whole.size(), 4u) << c.what;
    EXPECT_TRUE(whole.front().starts_with("Grew online policy sales by 38% in the first year / Verity Mutual"))
        << whole.front();
    EXPECT_EQ(roles(scan_work_history(resume(c.wrapped))), whole) << c.what;
  }
}

}  // namespace
}  // namespace tw::services
