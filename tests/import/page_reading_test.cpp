// A PDF page in two columns reads column by column, as a person reads it; any other page reads
// as the library's own command-line tool reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "services/import/page_reading.hpp"
#include "services/import/text_extraction.hpp"
#include "support/browser_print.hpp"
#include "support/document_fixtures.hpp"
#include "support/resume_corpus.hpp"
#include "support/vault_fixture.hpp"

namespace tw::services::import {
namespace {

namespace fs = std::filesystem;
using tw::testing::PlacedText;
using tw::testing::TempDir;
using Lines = std::vector<std::string>;

Lines non_blank_lines(std::string_view text) {
  Lines out;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Lines drawn one under the other from `top`, 16 points apart, at `x`.
std::vector<PlacedText> column(double x, double top, const Lines& lines, double size = 10) {
  std::vector<PlacedText> out;
  for (std::size_t i = 0; i < lines.size(); ++i) out.push_back({x, top + 16.0 * static_cast<double>(i), lines[i], size});
  return out;
}

std::vector<PlacedText> joined(std::initializer_list<std::vector<PlacedText>> parts) {
  std::vector<PlacedText> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string pdftotext(const fs::path& pdf) {
  const fs::path out = fs::path(pdf).concat(".txt");
  const std::string command = "pdftotext '" + pdf.string() + "' '" + out.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return tw::testing::read_file(out);
}

const Lines sidebar = {"CONTACT", "jane@example.com", "EDUCATION", "University of Texas", "B.S. Computer Science",
                       "SKILLS", "Go, Python, SQL", "LANGUAGES", "English, Korean"};
const Lines main_column = {"Jane Roe",
                           "EXPERIENCE",
                           "Software Engineer | Hooli",
                           "Oct 2016 - May 2023 | Palo Alto, CA",
                           "Shipped the payments retry service",
                           "Mentored four new graduates",
                           "Data Analyst | Globex",
                           "Jul 2013 - Aug 2015 | New York, NY",
                           "Built the weekly revenue dashboards"};

// A page drawn as `page` reads as the lines `expected`, blank lines aside.
struct DrawnPage {
  std::string name;
  std::vector<PlacedText> page;
  Lines expected;
};

void expect_drawn_pages_read(const TempDir& dir, const std::vector<DrawnPage>& cases) {
  for (const auto& c : cases) {
    const fs::path pdf = dir / (c.name + ".pdf");
    tw::testing::write_placed_pdf(pdf, {c.page});
    auto result = extract_source_text(pdf, "pdf");
    ASSERT_TRUE(result) << c.name << ": " << result.error().diagnostic();
    EXPECT_EQ(non_blank_lines(result->text), c.expected) << c.name << ":\n" << result->text;
  }
}

// Both columns on one line grid, so that a reading across the page would interleave them.
TEST(PageReading, DrawnColumnsReadOneAfterTheOther) {
  TempDir dir;
  using Case = DrawnPage;
  const Lines header = {"Jane Roe - jane@example.com - (512) 555-0142 - Austin, TX - github.com/janeroe"};
  const Lines footer = {"Jane Roe - Page 1 of 1 - references on request - updated December 2026"};
  Lines sidebar_then_main = sidebar;
  sidebar_then_main.insert(sidebar_then_main.end(), main_column.begin(), main_column.end());
  Lines main_then_sidebar = main_column;
  main_then_sidebar.insert(main_then_sidebar.end(), sidebar.begin(), sidebar.end());
  Lines framed = header;
  framed.insert(framed.end(), main_then_sidebar.begin(), main_then_sidebar.end());
  framed.insert(framed.end(), footer.begin(), footer.end());
  const std::vector<Case> cases = {
      {"sidebar on the left", joined({column(40, 80, sidebar), column(230, 80, main_column)}), sidebar_then_main},
      {"sidebar on the right", joined({column(40, 80, main_column), column(400, 80, sidebar)}), main_then_sidebar},
      {"two columns between a header and a footer",
       joined({column(40, 60, header), column(40, 100, main_column), column(330, 100, sidebar),
               column(40, 270, footer)}),
       framed},
  };
  expect_drawn_pages_read(dir, cases);
}

// Columns set closer than a gutter (LibreOffice prints a theme's sidebar frame a few points from
// the main one): the one column's lines all begin at one edge, the other's stop a little more than
// a space short of it, and a line that runs up to it (a long e-mail address) is read by the library
// as one line with the text beside it. Each column still reads whole, whichever side the sidebar
// stands on and whether it runs the page's height or stops.
TEST(PageReading, ColumnsSetCloserThanAGutterReadOneAfterTheOther) {
  TempDir dir;
  const double size = 10;
  // The lines' left edges set so that the widest line of `near` ends `gap` short of `far`'s edge.
  const auto widest = [&](const Lines& lines) {
    double w = 0;
    for (const auto& l : lines) w = std::max(w, tw::testing::placed_width({0, 0, l, size}));
    return w;
  };
  const double gap = 5.5;
  // The sidebar's e-mail address wrapped where it reached the main column; a statement as wide.
  Lines contact = sidebar;
  contact[1] = "jane.roe.harrington@exampl";
  contact.insert(contact.begin() + 2, "e.com");
  Lines statements = main_column;
  statements[4] = "Shipped the payments retry service to every region";
  const double sidebar_edge = 40 + widest(contact) + gap;
  const double main_edge = 40 + widest(statements) + gap;
  const Lines short_sidebar(contact.begin(), contact.begin() + 5);
  const auto then = [](Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  using Case = DrawnPage;
  const std::vector<Case> cases = {
      {"sidebar on the left", joined({column(40, 80, contact, size), column(sidebar_edge, 80, statements, size)}),
       then(contact, statements)},
      {"sidebar on the right", joined({column(40, 80, statements, size), column(main_edge, 80, contact, size)}),
       then(statements, contact)},
      {"sidebar that stops half way",
       joined({column(40, 80, short_sidebar, size), column(sidebar_edge, 80, statements, size)}),
       then(short_sidebar, statements)},
  };
  expect_drawn_pages_read(dir, cases);
}

// Pages whose gaps are no gutter between two columns read word for word as pdftotext reads them.
TEST(PageReading, OneColumnPagesReadAsTheLibraryReadsThem) {
  TempDir dir;
  struct Case {
    std::string name;
    std::vector<PlacedText> page;
  };
  std::vector<PlacedText> right_dates;
  std::vector<PlacedText> dates_beside;
  const Lines roles[] = {{"Senior Engineer, Acme - Austin, TX", "Shipped the payments retry service for every region",
                          "Mentored four new graduates through their first year at the company"},
                         {"Data Analyst, Globex - New York, NY", "Built the weekly revenue dashboards for sales leadership",
                          "Spearheaded a data quality review that found billing errors"}};
  const Lines years[] = {{"2019 - 2023", "Austin, TX"}, {"2013 - 2015", "New York, NY"}};
  for (int r = 0; r < 2; ++r) {
    const double top = 80 + 90.0 * r;
    // The heading's dates right-aligned on its line; the statements run across the page.
    right_dates.push_back({60, top, roles[r][0], 10});
    right_dates.push_back({470, top, years[r][0], 10});
    for (const auto& p : column(60, top + 16, {roles[r][1], roles[r][2]})) right_dates.push_back(p);
    // Dates and place in a narrow column beside each role: a label of its row.
    for (const auto& p : column(40, top, years[r])) dates_beside.push_back(p);
    for (const auto& p : column(170, top, roles[r])) dates_beside.push_back(p);
  }
  // The sections after the last role are short enough to stand in the narrow column's width.
  std::vector<PlacedText> sections_below = dates_beside;
  for (const auto& p : column(40, 270, {"Education", "University of Waterloo", "M.Math Statistics"}))
    sections_below.push_back(p);
  // Dates set at one tab stop just past the longest heading, each beside its heading.
  std::vector<PlacedText> tab_dates;
  const Lines headings = {"Senior Engineer, Acme", "Data Analyst, Globex", "Intern, Initech", "Analyst, Hooli",
                          "Engineer, Umbrella", "Tester, Stark"};
  double heading_width = 0;
  for (const auto& h : headings) heading_width = std::max(heading_width, tw::testing::placed_width({0, 0, h, 10}));
  for (std::size_t r = 0; r < headings.size(); ++r) {
    const double top = 80 + 48.0 * static_cast<double>(r);
    tab_dates.push_back({60, top, headings[r], 10});
    tab_dates.push_back({60 + heading_width + 6, top, "2019 - 2023", 10});
    tab_dates.push_back({60, top + 16, "Shipped the payments retry service for every region and customer", 10});
  }
  // A tabular's narrow date column a few points left of the text (its statements at one edge,
  // each heading a little further in), a section title in it.
  std::vector<PlacedText> close_dates;
  const double text_edge = 40 + tw::testing::placed_width({0, 0, "New York, NY", 10}) + 6.5;
  for (int r = 0; r < 4; ++r) {
    const double top = 100 + 60.0 * r;
    for (const auto& p : column(40, top, years[r % 2], 10)) close_dates.push_back(p);
    close_dates.push_back({text_edge + 6, top, roles[r % 2][0], 10});
    close_dates.push_back({text_edge, top + 16, "- " + roles[r % 2][1], 10});
    close_dates.push_back({text_edge, top + 32, "- " + roles[r % 2][2], 10});
  }
  close_dates.push_back({40, 350, "Education", 10});
  close_dates.push_back({40, 370, "2012 - 2016", 10});
  close_dates.push_back({text_edge + 6, 370, "B.S. Supply Chain Management, Virginia Commonwealth University", 10});
  const std::vector<Case> cases = {
      {"plain lines", column(72, 72, main_column)},
      {"dates at one tab stop beside each heading", tab_dates},
      {"dates in a narrow column a few points left of the text", close_dates},
      {"dates and place beside each role", dates_beside},
      {"dates beside each role, then sections as narrow as the dates", sections_below},
  };
  for (const auto& c : cases) {
    const fs::path pdf = dir / (c.name + ".pdf");
    tw::testing::write_placed_pdf(pdf, {c.page});
    const std::string reference = pdftotext(pdf);
    if (reference.empty()) GTEST_SKIP() << "pdftotext is not available";
    auto result = extract_source_text(pdf, "pdf");
    ASSERT_TRUE(result) << c.name << ": " << result.error().diagnostic();
    EXPECT_EQ(result->text, normalize_extracted_text(reference)) << c.name;
  }

  // The library reads the last right-aligned dates after everything else on the page; they go
  // back beside their heading, and nothing else moves.
  const fs::path pdf = dir / "right dates.pdf";
  tw::testing::write_placed_pdf(pdf, {right_dates});
  const std::string reference = normalize_extracted_text(pdftotext(pdf));
  ASSERT_TRUE(reference.ends_with("\n\n2013 - 2015")) << "the library reads these dates in place now:\n" << reference;
  std::string expected = reference.substr(0, reference.size() - std::string("\n\n2013 - 2015").size());
  const std::string heading = "Data Analyst, Globex - New York, NY\n";
  expected.insert(expected.find(heading) + heading.size(), "2013 - 2015\n");
  auto result = extract_source_text(pdf, "pdf");
  ASSERT_TRUE(result) << result.error().diagnostic();
  EXPECT_EQ(result->text, expected);
}

// A label column too narrow for its dates (LaTeX CV classes print them right-aligned in a
// narrow left column): the library joins each label's rows with the text beside them; each
// label reads whole, on its own line before its row, and the text beside it on lines of its own.
TEST(PageReading, WrappedLabelColumnReadsLabelByLabel) {
  TempDir dir;
  // Right-aligned at about x = 97 (the widths are the glyphs' own, near enough); the text beside
  // begins at 110.
  const auto label = [](double top, const char* text, double width) { return PlacedText{97 - width, top, text, 10}; };
  std::vector<PlacedText> page = {
      {110, 60, "Experience", 12},
      label(90, "Mar", 19),
      {110, 90, "Staff Data Engineer, Brightwater Analytics, Oakland, CA.", 10},
      label(104, "2021\u2013Present", 68),
      {110, 104, "\u25cb Migrated the warehouse to the cloud in six months", 10},
      {110, 118, "\u25cb Cut the nightly load time from four hours to one", 10},
      label(146, "Jul 2016\u2013", 46),
      {110, 146, "Business Analyst, J.P. Dunmore & Co., New York, NY.", 10},
      label(160, "Dec 2017", 48),
      {110, 160, "\u25cb Automated the weekly reports for twelve teams", 10},
      label(188, "Jun 2019\u2013Dec", 66),
      {110, 188, "Marketing Manager, Fenwick, Hale & Associates, Milwaukee, WI", 10},
      {110, 202, "\u25cb Managed a $3M annual media budget across paid search", 10},
      label(202, "2022", 26),
      label(230, "2012\u20132015", 56),
      {110, 230, "Research Engineer, Stark Labs, Boston, MA.", 10},
      {110, 244, "\u25cb Published three papers on thin-film sensors", 10},
  };
  const fs::path pdf = dir / "label-column.pdf";
  tw::testing::write_placed_pdf(pdf, {page});
  auto result = extract_source_text(pdf, "pdf");
  ASSERT_TRUE(result) << result.error().diagnostic();
  const Lines expected = {"Experience",
                          "Mar 2021\u2013Present",
                          "Staff Data Engineer, Brightwater Analytics, Oakland, CA.",
                          "\u25cb Migrated the warehouse to the cloud in six months",
                          "\u25cb Cut the nightly load time from four hours to one",
                          "Jul 2016\u2013 Dec 2017",
                          "Business Analyst, J.P. Dunmore & Co., New York, NY.",
                          "\u25cb Automated the weekly reports for twelve teams",
                          "Jun 2019\u2013Dec 2022",
                          "Marketing Manager, Fenwick, Hale & Associates, Milwaukee, WI",
                          "\u25cb Managed a $3M annual media budget across paid search",
                          "2012\u20132015",
                          "Research Engineer, Stark Labs, Boston, MA.",
                          "\u25cb Published three papers on thin-film sensors"};
  EXPECT_EQ(non_blank_lines(result->text), expected) << result->text;
}

// Resume templates printed by the browser: a sidebar beside the experience, two columns of
// sections, and headings with their dates right-aligned. Each column's sections stay together,
// and every role's dates follow its heading line.
TEST(PageReading, BrowserPrintedTemplatesReadAsAPersonReadsThem) {
  TempDir dir;
  const auto& truth = tw::testing::truth_resumes()[0];
  using Heading = std::string (*)(const tw::testing::TruthRole&);
  struct Case {
    std::string layout;
    Lines in_order;  // line beginnings, in this order
    Heading heading;
  };
  const std::vector<Case> cases = {
      {"sidebar",
       {"EDUCATION", "University of Texas at Austin", "SKILLS", "LANGUAGES", "Korean (conversational)", "Jane Roe",
        "PROFILE", "EXPERIENCE", "Co-Founder & CTO | Brightloop", "Software Engineer | Hooli"},
       [](const tw::testing::TruthRole& r) { return r.title + " | " + r.organization; }},
      {"two-column-sections",
       {"Summary", "Experience", "Co-Founder & CTO at Brightloop", "Software Engineer at Hooli",
        "Data Engineering Intern at Current Health", "Education", "Skills", "Honors & Awards", "Languages"},
       [](const tw::testing::TruthRole& r) { return r.title + " at " + r.organization; }},
      {"title-org-city-line",
       {"EXPERIENCE", "Co-Founder & CTO, Brightloop", "Data Engineering Intern, Current Health", "EDUCATION", "SKILLS"},
       [](const tw::testing::TruthRole& r) { return r.title + ", " + r.organization + " \u2013 " + r.location; }},
  };
  std::vector<tw::testing::PrintJob> jobs;
  for (const auto& c : cases) {
    for (const auto& layout : tw::testing::resume_layouts()) {
      if (layout.name != c.layout) continue;
      const fs::path html = dir / (c.layout + ".html");
      std::ofstream(html) << layout.render(truth).html;
      jobs.push_back({html, dir / (c.layout + ".pdf"), {}, {}});
    }
  }
  ASSERT_EQ(jobs.size(), cases.size());
  tw::testing::BrowserPrinter printer;
  ASSERT_EQ(printer.error(), "");
  ASSERT_EQ(printer.print(jobs), "");

  auto position = [](const Lines& lines, std::string_view wanted) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].starts_with(wanted)) return static_cast<long>(i);
    return -1L;
  };
  for (const auto& c : cases) {
    auto result = extract_source_text(dir / (c.layout + ".pdf"), "pdf");
    ASSERT_TRUE(result) << c.layout << ": " << result.error().diagnostic();
    const Lines lines = non_blank_lines(result->text);
    long last = -1;
    for (const auto& wanted : c.in_order) {
      const long at = position(lines, wanted);
      EXPECT_GT(at, last) << c.layout << ": " << wanted << " out of order in\n" << result->text;
      last = std::max(last, at);
    }
    for (const auto& role : truth.roles) {
      const long at = position(lines, c.heading(role));
      ASSERT_GE(at, 0) << c.layout << ": " << c.heading(role) << " missing in\n" << result->text;
      ASSERT_LT(at + 1, static_cast<long>(lines.size()));
      EXPECT_NE(lines[static_cast<std::size_t>(at) + 1].find(std::to_string(role.start.year)), std::string::npos)
          << c.layout << ": " << c.heading(role) << "\n" << result->text;
    }
  }
}

// A LaTeX CV class that prints each role's dates right-aligned beside a heading that wraps onto
// a second line, and which the library reads after the sections below: the dates follow the
// whole heading (the library joins a word broken at the first line's end), and the last role's
// lines come before the next section.
TEST(PageReading, RightAlignedDatesFollowTheirWrappedHeading) {
  struct Case {
    const char* file;
    Lines in_a_row;
  };
  const Case cases[] = {
      {"anais--moderncv-fancy.pdf",
       {"Director of Digital Marketing, Verity Mutual Insurance", "Company, Chicago, IL.", "Jan 2023\u2013Present"}},
      {"anais--moderncv-fancy.pdf", {"Marketing Manager, Fenwick, Hale & Associates, Milwaukee, WI.", "Jun 2019\u2013Dec 2022"}},
      {"anais--moderncv-fancy.pdf", {"Marketing Intern, Lakeshore Public Radio, Chicago, IL.", "2016\u20132017", "\u25cb",
                                     "Wrote the weekly member newsletter for 18,000 subscribers", "Education"}},
      // An e-mail address run on into the section title beside it.
      {"renee--moderncv-oldstyle.pdf", {"renee.ostergaard@example.org", "Experience"}},
      {"olusegun--moderncv-fancy.pdf",
       {"Nurse Manager, Cardiac Step-Down Unit, St. Brendan\u2019s", "Regional Medical Center, Columbus, OH.",
        "May 2020\u2013Present"}},
  };
  for (const auto& c : cases) {
    auto result = extract_source_text(fs::path(TW_RESUME_RENDERINGS) / c.file, "pdf");
    ASSERT_TRUE(result) << c.file << ": " << result.error().diagnostic();
    const Lines lines = non_blank_lines(result->text);
    const auto first = std::find(lines.begin(), lines.end(), c.in_a_row.front());
    ASSERT_NE(first, lines.end()) << c.in_a_row.front() << " missing in\n" << result->text;
    const Lines got(first, first + std::min<std::ptrdiff_t>(lines.end() - first, std::ssize(c.in_a_row)));
    EXPECT_EQ(got, c.in_a_row) << c.file << "\n" << result->text;
  }
}

// A date column beside a role's title, its dates wrapped over two lines in a narrow column
// beside the title and the line below it ("Jan 2023 –" over "Present"), reads after the title,
// both its lines together; a date level with its title alone already reads in place.
TEST(PageReading, AWrappedDateColumnFollowsTheTitleItStandsBeside) {
  const auto line = [](double x0, double y0, double x1, double y1, std::string text, bool block_start) {
    return PageLine{x0, y0, x1, y1, std::move(text), block_start, 0, {}};
  };
  // The library's blocks: the role's head, the summary, the dates, a statement.
  const std::vector<PageLine> wrapped = {
      line(142, 181, 333, 206, "Verity Mutual Insurance Company", true),
      line(142, 202.7, 198, 216.8, "Chicago, IL", false),
      line(152, 209.1, 314, 234.3, "Director of Digital Marketing", false),
      line(152, 230.8, 449, 244.9, "Head of the Growth Marketing department.", true),
      line(502, 217.2, 554, 231.3, "Jan 2023 \u2013", true),
      line(502, 230.8, 538, 244.9, "Present", false),
      line(169, 258, 410, 272, "- Grew online policy sales by 38%", true),
  };
  const std::string wrapped_page =
      "Verity Mutual Insurance Company\nChicago, IL\nDirector of Digital Marketing\n\n"
      "Head of the Growth Marketing department.\n\nJan 2023 \u2013\nPresent\n\n- Grew online policy sales by 38%\n";
  const std::string wrapped_read =
      "Verity Mutual Insurance Company\nChicago, IL\nDirector of Digital Marketing\nJan 2023 \u2013\nPresent\n\n"
      "Head of the Growth Marketing department.\n\n\n- Grew online policy sales by 38%\n\n";
  // One date line level with the title, the summary well below it.
  const std::vector<PageLine> level = {
      line(142, 181, 333, 195, "Verity Mutual Insurance Company", true),
      line(152, 197, 314, 211, "Director of Digital Marketing", false),
      line(152, 215, 449, 229, "Head of the Growth Marketing department.", true),
      line(502, 197, 554, 211, "2023 \u2013 Present", true),
  };
  const std::string level_page =
      "Verity Mutual Insurance Company\nDirector of Digital Marketing\n\nHead of the Growth Marketing department.\n\n"
      "2023 \u2013 Present\n";
  const std::string level_read =
      "Verity Mutual Insurance Company\nDirector of Digital Marketing\n2023 \u2013 Present\n\n"
      "Head of the Growth Marketing department.\n\n\n";
  const struct {
    const char* name;
    const std::vector<PageLine>& lines;
    const std::string& page;
    std::optional<std::string> read;
  } cases[] = {
      {"dates wrapped beside the title and the summary", wrapped, wrapped_page, wrapped_read},
      {"a date level with its title", level, level_page, level_read},
  };
  for (const auto& c : cases) EXPECT_EQ(read_level_lines_together(c.lines, c.page), c.read) << c.name;
}

// Dates and places set against the right margin of the lines they end (a title and its dates,
// an employer and its place, either piece on either line), as LaTeX's \hfill, a right tab and a
// two-cell row print them: no column of their own, each piece follows the line it stands level
// with. A column flush at its left beside the same rows is one.
TEST(PageReading, RightAlignedEndsOfLinesAreNoColumn) {
  // Each role: two head lines at the left, each with its end at the right margin, then bullets.
  const auto page = [](const std::vector<std::array<std::string, 4>>& roles, bool flush_left) {
    std::vector<PageLine> left, right;
    double y = 100;
    for (const auto& [first, first_end, second, second_end] : roles) {
      left.push_back({54, y, 54 + 6.0 * static_cast<double>(first.size()), y + 10, first, true, 0, {}});
      left.push_back({54, y + 12, 54 + 5.0 * static_cast<double>(second.size()), y + 22, second, false, 0, {}});
      left.push_back({54, y + 24, 330, y + 34, "\u2022 Grew online policy sales by 38% in the first year", false, 0, {}});
      left.push_back({54, y + 36, 320, y + 46, "\u2022 Launched a lifecycle email program for members", false, 0, {}});
      for (const auto& [end, top] : {std::pair{first_end, y}, std::pair{second_end, y + 12}}) {
        const double width = 5.0 * static_cast<double>(end.size());
        const double x0 = flush_left ? 440 : 558 - width;
        right.push_back({x0, top, x0 + width, top + 10, end, top == y, 0, {}});
      }
      y += 60;
    }
    std::vector<PageLine> lines = left;
    lines.insert(lines.end(), right.begin(), right.end());
    return lines;
  };
  const std::vector<std::array<std::string, 4>> title_first = {
      {"Director of Digital Marketing", "Jan 2023 \u2013 Present", "Verity Mutual Insurance Company", "Chicago, IL"},
      {"Marketing Manager", "Jun 2019 \u2013 Dec 2022", "Fenwick, Hale & Associates", "Milwaukee, WI"},
      {"Brand Coordinator", "Mar 2017 \u2013 May 2019", "Old Mill Bakery Co.", "Madison, WI"}};
  const std::vector<std::array<std::string, 4>> employer_first = {
      {"Verity Mutual Insurance Company", "Chicago, IL", "Director of Digital Marketing", "2023 \u2013 Present"},
      {"Self-employed", "Bristol, England", "Freelance Product Designer", "Feb 2021 \u2013 Present"},
      {"Old Mill Bakery Co.", "Mar 2017 \u2013 May 2019", "Brand Coordinator", "Madison, Wisconsin"}};
  for (const auto& [name, roles] : {std::pair{"title first", title_first}, std::pair{"employer first", employer_first}}) {
    const std::vector<PageLine> ends = page(roles, false);
    EXPECT_EQ(read_page_columns(ends), std::nullopt) << name;
    std::string library;  // as the library reads the page: the left lines, then the right ones
    for (const PageLine& l : ends) library += l.text + "\n";
    const auto read = read_level_lines_together(ends, library);
    ASSERT_TRUE(read) << name;
    const Lines got = non_blank_lines(*read);
    for (std::size_t r = 0; r < roles.size(); ++r) {
      const auto& [first, first_end, second, second_end] = roles[r];
      // Each end right after its own line, also where the line below it ends short of the line
      // above (no wrapped heading: the line above stops well short of its end).
      const Lines head(got.begin() + static_cast<std::ptrdiff_t>(6 * r), got.begin() + static_cast<std::ptrdiff_t>(6 * r + 4));
      EXPECT_EQ(head, (Lines{first, first_end, second, second_end})) << name << "\n" << *read;
    }
    // The same pieces set flush at their left edge are a column beside the rows.
    const std::vector<PageLine> column = page(roles, true);
    EXPECT_TRUE(read_page_columns(column) || read_labelled_rows(column)) << name;
  }
}

// A page that spreads its lines far apart, one block to a line and a few lines to the page (as
// LibreOffice prints a style sheet's tall line height), reads line after line: the library's
// blank lines between them mean nothing, so a wrapped statement reads on. A gap well beyond the
// spread still parts; a page whose lines stand close keeps the library's reading.
TEST(PageReading, LinesSpreadFarApartReadOnWithoutTheirGaps) {
  TempDir dir;
  const auto at_pitch = [](double top, double pitch, const Lines& lines) {
    std::vector<PlacedText> out;
    for (std::size_t i = 0; i < lines.size(); ++i) out.push_back({72, top + pitch * static_cast<double>(i), lines[i], 10});
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<PlacedText>> pages;
    std::string text;  // empty: as the library's command-line tool reads it
  };
  const std::vector<Case> cases = {
      {"six heights apart, over two pages",
       {at_pitch(72, 60, {"Experience", "Staff Engineer, Kestrel Dynamics", "2019 \u2013 Present",
                          "\u2022 Led the migration of the query"}),
        at_pitch(72, 60, {"service to a sharded index", "\u2022 Cut search latency by half", "Education"})},
       "Experience\nStaff Engineer, Kestrel Dynamics\n2019 \u2013 Present\n\u2022 Led the migration of the query\n\f\n"
       "service to a sharded index\n\u2022 Cut search latency by half\nEducation"},
      {"three lines to the page", {at_pitch(72, 90, {"Skills", "Go, Python, SQL", "Languages"})},
       "Skills\nGo, Python, SQL\nLanguages"},
      {"a gap well beyond the spread",
       {joined({at_pitch(72, 60, {"Staff Engineer, Kestrel Dynamics", "2019 \u2013 Present", "\u2022 Led the migration"}),
                at_pitch(400, 60, {"Education", "University of Waterloo"})})},
       "Staff Engineer, Kestrel Dynamics\n2019 \u2013 Present\n\u2022 Led the migration\n\nEducation\nUniversity of Waterloo"},
      {"lines close, paragraphs apart",
       {joined({column(72, 72, {"Staff Engineer, Kestrel Dynamics", "2019 \u2013 Present"}),
                column(72, 130, {"Data Analyst, Globex", "2016 \u2013 2019"}), column(72, 190, {"Education", "Waterloo"})})},
       ""},
  };
  for (const auto& c : cases) {
    const fs::path pdf = dir / (std::string(c.what) + ".pdf");
    tw::testing::write_placed_pdf(pdf, c.pages);
    auto result = extract_source_text(pdf, "pdf");
    ASSERT_TRUE(result) << c.what << ": " << result.error().diagnostic();
    if (!std::string(c.text).empty()) {
      EXPECT_EQ(result->text, c.text) << c.what;
      continue;
    }
    const std::string reference = pdftotext(pdf);
    if (reference.empty()) GTEST_SKIP() << "pdftotext is not available";
    EXPECT_EQ(result->text, normalize_extracted_text(reference)) << c.what;
  }
}

// A frame too narrow for any word sets its letters one under another down one left edge (as
// LibreOffice prints a label its page hid): the letters read as one line where they begin, a
// glyph of theirs the library set at the head of a line is theirs, and a line the library broke
// in two around them reads whole. A column of bullet glyphs, or a few short lines, is no stack.
TEST(PageReading, AStackOfLettersReadsAsOneLineApartFromThePage) {
  // A line of words, each {text, left, right}, 16 points tall with its top at `top`.
  struct W {
    std::string text;
    double left, right;
  };
  const auto line = [](double top, std::vector<W> words) {
    PageLine l{1e9, top, -1e9, top + 16, {}, true, 0, {}};
    for (const W& w : words) {
      if (!l.text.empty() && l.words.back().x_max + 1 < w.left) l.text += ' ';
      l.words.push_back({w.left, w.right, l.text.size(), l.text.size() + w.text.size(), top, top + 16});
      l.text += w.text;
      l.x_min = std::min(l.x_min, w.left);
      l.x_max = std::max(l.x_max, w.right);
    }
    return l;
  };
  const auto letter = [&](double top, std::string text) { return line(top, {{std::move(text), 57, 64}}); };
  const std::vector<PageLine> label = {
      letter(112, "L"), line(112, {{"Chicago,", 57, 110}}), line(112, {{"IL,", 114, 130}, {"United", 134, 176}}),
      letter(128, "o"), letter(144, "c"), letter(160, "a"),
      line(176, {{"t", 57, 62}, {"Work", 57, 111}}), letter(192, "i"),
      line(208, {{"Verity", 57, 104}}), line(208, {{"Mutual", 109, 165}, {"Insurance", 170, 249}}), letter(208, "o"),
      letter(224, "n"), line(240, {{"Director", 57, 108}, {"of", 111, 123}, {"Digital", 127, 168}})};
  const auto bullets = [&] {
    std::vector<PageLine> out;
    for (int i = 0; i < 5; ++i) {
      out.push_back(line(300 + 16.0 * i, {{"\u2022", 78, 82}}));
      out.push_back(line(300 + 16.0 * i, {{"Shipped", 92, 140}, {"the", 144, 160}}));
    }
    return out;
  }();
  const std::vector<PageLine> few = {letter(112, "A"), line(112, {{"Acme", 70, 110}}), letter(128, "B"), letter(144, "C")};
  const std::vector<PageLine> skills = {line(112, {{"Go", 57, 70}}), line(128, {{"R", 57, 64}}), line(144, {{"C#", 57, 70}}),
                                        line(160, {{"JS", 57, 69}}), line(176, {{"Qt", 57, 68}})};
  const struct {
    const char* what;
    std::vector<PageLine> lines;
    std::optional<std::string> read;
  } cases[] = {
      {"a label's letters down the edge", label,
       "Location\nChicago, IL, United\nWork\nVerity Mutual Insurance\nDirector of Digital\n"},
      {"a column of bullet glyphs", bullets, std::nullopt},
      {"three letters", few, std::nullopt},
      {"a list of short words", skills, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string page_text;
    for (const PageLine& l : c.lines) page_text += l.text + "\n";
    EXPECT_EQ(read_glyph_stacks_apart(c.lines, page_text), c.read) << c.what;
  }
}

// Two words the library joined: set apart only where the second begins inside the first's box
// in a type of another size, not a superscript after its number or two words of one type.
TEST(PageReading, OverrunWordsAreSetApart) {
  const auto line = [](std::string text, std::vector<PageWord> words) {
    PageLine l{0, 0, 300, 12, std::move(text), true, 0, std::move(words)};
    return l;
  };
  const struct {
    PageLine line;
    std::optional<std::string> read;
  } cases[] = {
      {line("name@example.orgExperience", {{60, 175, 0, 16, 203, 212}, {173.6, 244, 16, 26, 197, 210.4}}),
       "name@example.org\nExperience\n"},
      {line("the 21st floor", {{60, 75, 0, 3, 200, 210}, {78, 88, 4, 6, 200, 210}, {88, 92, 6, 8, 199, 205},
                               {95, 120, 9, 14, 200, 210}}),
       std::nullopt},
      {line("KestrelDynamics", {{60, 100, 0, 7, 200, 210}, {99.5, 140, 7, 15, 200, 210}}), std::nullopt},
  };
  for (const auto& c : cases) {
    const std::vector<PageLine> lines = {c.line};
    EXPECT_EQ(separate_overrun_words(lines, c.line.text + "\n"), c.read) << c.line.text;
  }
}

// Pieces of one word the library set apart: a small capital's first letter in a larger size and
// letters spaced out join again, on the line and in the page's text; a space between words,
// however tight the justified line sets it, stays.
TEST(PageReading, PiecesOfOneWordJoin) {
  // Words of a line from their texts, edges and the height of their type.
  struct Piece {
    std::string text;
    double x0 = 0, x1 = 0, size = 10;
  };
  const auto line = [](const std::vector<Piece>& pieces) {
    PageLine l{1e9, 200, -1e9, 210, {}, true, 0, {}};
    for (const Piece& p : pieces) {
      if (!l.text.empty()) l.text += ' ';
      l.words.push_back({p.x0, p.x1, l.text.size(), l.text.size() + p.text.size(), 210 - p.size, 210});
      l.text += p.text;
      l.x_min = std::min(l.x_min, p.x0), l.x_max = std::max(l.x_max, p.x1), l.y_min = std::min(l.y_min, 210 - p.size);
    }
    return l;
  };
  const struct {
    PageLine line;
    std::optional<std::string> read;
  } cases[] = {
      // Small capitals: 14.7-point capitals before 10.5-point ones, 0.74 points apart.
      {line({{"W", 62.1, 74.6, 14.7}, {"ork", 75.4, 96.1, 10.5}, {"E", 101.6, 109.6, 14.7},
             {"xperience", 110.4, 166.9, 10.5}}),
       "Work Experience"},
      // Letters spaced 0.75 points apart after a date.
      {line({{"2023-01", 62.1, 101.4, 8.8}, {"t", 105.6, 109.1, 6.1}, {"o", 109.9, 114.4, 6.1},
             {"P", 118.5, 124.1, 8.8}, {"r", 124.8, 128.8, 6.1}, {"e", 129.6, 133.2, 6.1},
             {"s", 133.9, 137.7, 6.1}, {"e", 138.5, 142.0, 6.1}, {"n", 142.8, 147.2, 6.1},
             {"t", 147.9, 151.5, 6.1}}),
       "2023-01 to Present"},
      // A justified line's tightest spaces, 2.2 points at 10 points.
      {line({{"Led", 60, 75, 10}, {"the", 77.2, 92.2, 10}, {"migration", 94.4, 139.4, 10}}), std::nullopt},
      {line({{"Director", 217.0, 258.7, 10.6}, {"of", 261.9, 272.1, 10.6}}), std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<PageLine> lines = {line({{"Experience", 60, 110, 10}}), c.line};
    // The line's text stands in the page's text after a line that holds it.
    const std::string page = "Experience\nAbout " + c.line.text + "\n" + c.line.text + "\n";
    const auto read = join_split_words(lines, page);
    if (!c.read) {
      EXPECT_EQ(read, std::nullopt) << c.line.text;
      continue;
    }
    EXPECT_EQ(read, "Experience\nAbout " + c.line.text + "\n" + *c.read + "\n");
    EXPECT_EQ(lines[1].text, *c.read);
    for (const PageWord& w : lines[1].words) EXPECT_LE(w.end, lines[1].text.size()) << *c.read;
    EXPECT_EQ(lines[1].text.substr(lines[1].words.back().start), c.line.text.substr(c.line.words.back().start));
  }
}

// A line of `text` from `x0` to `x1` with its top at `top`, 12 points tall, its words spread
// over it by their letters.
PageLine text_line(double x0, double top, double x1, std::string text) {
  PageLine l{x0, top, x1, top + 12, std::move(text), true, 0, {}};
  const double letter = (x1 - x0) / static_cast<double>(l.text.size());
  for (std::size_t start = 0; start < l.text.size();) {
    const std::size_t end = std::min(l.text.find(' ', start), l.text.size());
    l.words.push_back({x0 + letter * static_cast<double>(start), x0 + letter * static_cast<double>(end), start, end,
                       top, top + 12});
    start = end + 1;
  }
  return l;
}

// A left column that labels the rows beside it reads row by row, each label before the line it
// stands level with, whatever order the library read them in: a form's field names (a label
// going on in its cell stays with it, a field without a value comes before the lines below),
// and section titles and dates beside wrapped headings (the dates after the heading's last
// line), and section titles between the rows above a footer beside the page's number. A page
// the library reads so already keeps its text; columns of text are no labels.
TEST(PageReading, ALabelColumnReadsRowByRow) {
  // The library's order: the labels' block, then the values'.
  const std::vector<PageLine> form = {
      text_line(160, 100, 198, "Dates"),
      text_line(80, 114, 198, "Occupation or position held"),
      text_line(110, 128, 198, "Main activities and"),
      text_line(130, 139, 198, "responsibilities"),
      text_line(70, 200, 198, "Name of employer"),
      text_line(160, 230, 198, "Dates"),
      text_line(80, 244, 198, "Occupation or position held"),
      text_line(110, 258, 198, "Main activities and"),
      text_line(130, 269, 198, "responsibilities"),
      text_line(222, 100, 300, "Jan 2023-Present"),
      text_line(222, 114, 350, "Director of Marketing"),
      text_line(222, 128, 495, "Head of the Growth Marketing department."),
      text_line(237, 150, 530, "- Grew online policy sales by 38% in the"),
      text_line(237, 164, 300, "first year"),
      text_line(222, 200, 430, "Verity Mutual, Chicago, IL"),
      text_line(222, 230, 306, "Jun 2019-Dec 2022"),
      text_line(222, 244, 308, "Marketing Manager"),
      text_line(237, 284, 530, "- Managed a $3M annual media budget"),
  };
  const std::string form_rows =
      "Dates\nJan 2023-Present\nOccupation or position held\nDirector of Marketing\nMain activities and\n"
      "responsibilities\nHead of the Growth Marketing department.\n\n- Grew online policy sales by 38% in the\n"
      "first year\n\nName of employer\nVerity Mutual, Chicago, IL\n\nDates\nJun 2019-Dec 2022\n"
      "Occupation or position held\nMarketing Manager\nMain activities and\nresponsibilities\n"
      "- Managed a $3M annual media budget\n\n";
  // A theme's section titles and dates in the left column, the heading beside them wrapping.
  const std::vector<PageLine> titled = {
      text_line(222, 100, 530, "Director of Digital Marketing at Verity Mutual Insurance"),
      text_line(222, 112, 270, "Company"),
      text_line(222, 128, 520, "Head of the Growth Marketing department, a group of"),
      text_line(222, 140, 260, "twelve."),
      text_line(60, 20, 150, "Contact"),
      text_line(222, 20, 400, "anais@example.net"),
      text_line(60, 100, 165, "Work Experience"),
      text_line(60, 112, 150, "2023-01 to Present"),
      text_line(60, 180, 150, "2019-06 to 2022-12"),
      text_line(222, 180, 480, "Marketing Manager at Fenwick, Hale & Associates"),
      text_line(222, 194, 500, "Managed a $3M annual media budget across paid"),
      text_line(60, 240, 120, "Education"),
      text_line(222, 240, 400, "Loyola University Chicago"),
  };
  const std::string titled_rows =
      "Contact\nanais@example.net\n\nWork Experience\nDirector of Digital Marketing at Verity Mutual Insurance\n"
      "Company\n2023-01 to Present\nHead of the Growth Marketing department, a group of\ntwelve.\n\n"
      "2019-06 to 2022-12\nMarketing Manager at Fenwick, Hale & Associates\n"
      "Managed a $3M annual media budget across paid\n\nEducation\nLoyola University Chicago\n\n";
  // The first role's dates under the section's title in one cell, between the rows beside them,
  // and a title centred on the two rows it labels.
  const std::vector<PageLine> cell = {
      text_line(60, 33, 110, "Contact"),
      text_line(60, 72, 115, "Location"),
      text_line(60, 100, 165, "Work Experience"),
      text_line(60, 120.5, 150, "2023-01 to Present"),
      text_line(60, 170, 150, "2019-06 to 2022-12"),
      text_line(60, 220, 150, "2017-03 to 2019-05"),
      text_line(60, 270, 120, "Education"),
      text_line(222, 20, 400, "anais@example.net"),
      text_line(222, 46, 330, "(312) 555-0163"),
      text_line(222, 72, 300, "Region IL"),
      text_line(222, 100, 530, "Director of Digital Marketing at Verity Mutual Insurance"),
      text_line(222, 112, 270, "Company"),
      text_line(237, 127, 520, "Grew online policy sales by 38% in the first"),
      text_line(237, 139, 300, "year"),
      text_line(222, 170, 480, "Marketing Manager at Fenwick, Hale & Associates"),
      text_line(237, 182, 500, "Managed a $3M annual media budget across paid"),
      text_line(222, 220, 480, "Brand Coordinator at Old Mill Bakery Co."),
      text_line(222, 270, 400, "Loyola University Chicago"),
  };
  const std::string cell_rows =
      "anais@example.net\nContact\n(312) 555-0163\n\nLocation\nRegion IL\n\nWork Experience\n"
      "Director of Digital Marketing at Verity Mutual Insurance\nCompany\n2023-01 to Present\n"
      "Grew online policy sales by 38% in the first\nyear\n\n2019-06 to 2022-12\n"
      "Marketing Manager at Fenwick, Hale & Associates\nManaged a $3M annual media budget across paid\n\n"
      "2017-03 to 2019-05\nBrand Coordinator at Old Mill Bakery Co.\n\nEducation\nLoyola University Chicago\n\n";
  // Section titles in the label column between the rows, beside none of them, and a running
  // footer beside the page's number below the last row.
  const std::vector<PageLine> sections = {
      text_line(60, 20, 110, "Name"),
      text_line(60, 45, 100, "JOBS"),
      text_line(60, 70, 160, "2021-Present"),
      text_line(60, 110, 160, "2018-2021"),
      text_line(60, 150, 160, "2016-2017"),
      text_line(60, 180, 160, "2015-2016"),
      text_line(60, 210, 130, "EDUCATION"),
      text_line(60, 235, 130, "2012-2016"),
      text_line(60, 265, 110, "SKILLS"),
      text_line(60, 320, 200, "Curriculum Vitae Jane Roe"),
      text_line(222, 20, 300, "Jane Roe"),
      text_line(222, 70, 530, "Senior Operations Analyst, Tidewater Freight, Inc."),
      text_line(237, 84, 500, "- Rebuilt the weekly capacity model"),
      text_line(222, 110, 500, "Logistics Coordinator, Harbor & Pine LLC"),
      text_line(237, 124, 500, "- Negotiated spot rates with 25 carriers"),
      text_line(222, 150, 500, "Business Analyst, J.P. Dunmore & Co."),
      text_line(222, 180, 500, "Scheduling Intern, Calder County Transit"),
      text_line(222, 235, 450, "B.S. Supply Chain Management"),
      text_line(500, 320, 530, "Page 1"),
  };
  const std::string section_rows =
      "Name\nJane Roe\n\nJOBS\n\n2021-Present\nSenior Operations Analyst, Tidewater Freight, Inc.\n"
      "- Rebuilt the weekly capacity model\n\n2018-2021\nLogistics Coordinator, Harbor & Pine LLC\n"
      "- Negotiated spot rates with 25 carriers\n\n2016-2017\nBusiness Analyst, J.P. Dunmore & Co.\n\n2015-2016\n"
      "Scheduling Intern, Calder County Transit\n\nEDUCATION\n\n2012-2016\nB.S. Supply Chain Management\n\n"
      "SKILLS\n\nCurriculum Vitae Jane Roe\nPage 1\n\n";
  // Already row by row.
  std::vector<PageLine> in_rows;
  for (const std::size_t i : {0, 9, 1, 10, 2, 3, 11, 12, 13, 4, 14, 5, 15, 6, 16, 7, 8, 17}) in_rows.push_back(form[i]);
  // Two columns of text.
  std::vector<PageLine> columns;
  for (int i = 0; i < 6; ++i) columns.push_back(text_line(60, 100 + 14.0 * i, 190, "Skills and the languages I speak"));
  for (int i = 0; i < 6; ++i)
    columns.push_back(text_line(222, 100 + 14.0 * i, 530, "Statements of the main column go on"));
  const struct {
    const char* name;
    const std::vector<PageLine>& lines;
    std::optional<std::string> read;
  } cases[] = {
      {"form", form, form_rows},
      {"section titles and dates", titled, titled_rows},
      {"dates under the section's title", cell, cell_rows},
      {"section titles between the rows", sections, section_rows},
      {"read in rows already", in_rows, std::nullopt},
      {"two columns of text", columns, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_labelled_rows(c.lines), c.read) << c.name;
}

// Pieces of one line that the library read as lines of their own join where they follow each
// other in its text: a title in a taller type and the text going on right after it on the same
// baseline. A list marker a space before its line, a date column's gap, a line below and a
// right-aligned date keep their lines.
TEST(PageReading, PiecesOfOneLineJoin) {
  // A piece from `x0` to `x1` whose type runs from `top` to `bottom` (the baseline near it).
  const auto piece = [](double x0, double x1, double top, double bottom, std::string text) {
    PageLine l{x0, top, x1, bottom, text, true, 0, {}};
    l.words.push_back({x0, x1, 0, text.size(), top, bottom});
    return l;
  };
  const PageLine date = piece(57, 133, 171, 184, "Jan 2023-Present");
  const PageLine marker = piece(165.2, 170.2, 171, 184, "\u2022");
  const PageLine title = piece(173.5, 322, 165, 186.1, "Director of Marketing");
  const PageLine rest = piece(322, 538, 171, 184, ", Acme Corp, Chicago, IL.");
  const PageLine below = piece(173.5, 445, 183, 196, "Head of the Growth department.");
  const PageLine heading = piece(173.5, 300, 171, 184, "Marketing Manager, Acme");
  const PageLine right_date = piece(470, 538, 171, 184, "2019-2023");
  const struct {
    const char* name;
    std::vector<PageLine> lines;
    std::string text;
    std::optional<std::string> read;
  } cases[] = {
      {"title, then the rest of its line", {date, title, rest, below},
       "Jan 2023-Present\n\nDirector of Marketing\n\n, Acme Corp, Chicago, IL.\nHead of the Growth department.\n",
       "Jan 2023-Present\n\nDirector of Marketing, Acme Corp, Chicago, IL.\nHead of the Growth department.\n"},
      {"marker before the title", {date, marker, title, below},
       "Jan 2023-Present\n\n\u2022\n\nDirector of Marketing\nHead of the Growth department.\n", std::nullopt},
      {"marker before a title in a still taller type", {date, marker, piece(173.5, 322, 160, 186.1, "Director"), below},
       "Jan 2023-Present\n\n\u2022\n\nDirector\nHead of the Growth department.\n", std::nullopt},
      {"a date column, a line below", {date, title, below},
       "Jan 2023-Present\nDirector of Marketing\nHead of the Growth department.\n", std::nullopt},
      {"right-aligned dates", {heading, right_date}, "Marketing Manager, Acme\n\n2019-2023\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(join_level_pieces(c.lines, c.text), c.read) << c.name;
}

// A page in two columns whose main column sets its statements in two columns of their own reads
// each of those blocks whole: a statement's wrapped line follows it, not the statement beside
// it. Other lines keep their places (the dates beside a heading's first line follow it).
TEST(PageReading, ColumnsInsideAColumnReadBlockByBlock) {
  const auto more = [](PageLine l) {
    l.block_start = false;
    return l;
  };
  // The library's order: its blocks, each top down.
  const std::vector<PageLine> page = {
      text_line(27, 248, 105, "Experience"),
      text_line(532, 248, 568, "Skills"),
      text_line(304, 276, 379, "Jan 2023 - Present"),
      text_line(27, 276.2, 185, "Director of Digital Marketing"),
      more(text_line(27, 288.6, 229, "Verity Mutual Insurance Company")),
      text_line(32.5, 318.3, 184, "- Grew online policy sales by 38% in the"),
      more(text_line(32.5, 330.6, 66.6, "first year")),
      text_line(205.7, 318.3, 346, "- Launched a lifecycle email program"),
      more(text_line(205.7, 330.6, 333.6, "reaching 1.2 million policyholders")),
      text_line(27, 354.7, 134.5, "Marketing Manager"),
      text_line(532, 276, 568, "SQL"),
      more(text_line(532, 288.6, 568, "Python")),
      more(text_line(532, 301, 568, "Go")),
      text_line(532, 330, 568, "English"),
  };
  EXPECT_EQ(read_page_columns(page),
            "Experience\n\nDirector of Digital Marketing\nJan 2023 - Present\nVerity Mutual Insurance Company\n\n"
            "- Grew online policy sales by 38% in the\nfirst year\n- Launched a lifecycle email program\n"
            "reaching 1.2 million policyholders\n\nMarketing Manager\n\nSkills\n\nSQL\nPython\nGo\n\nEnglish\n\n");
}

// Beside a heading's lines the library may read a block of dates set flush right as a column of
// its own; each date belongs to the line it stands level with (an employer printed twice over,
// each with its dates; an employer and title beside dates and place), so the rows read in turn.
// Two blocks of text side by side, not flush right, still read each whole.
TEST(PageReading, DatesFlushRightBesideAHeadingReadRowByRow) {
  const auto more = [](PageLine l) {
    l.block_start = false;
    return l;
  };
  std::vector<PageLine> sidebar;
  const Lines sidebar_text = {"About", "San Francisco CA", "+1 415 555 0187", "Languages", "Go Java SQL",
                              "Systems", "Kafka Kubernetes", "Spoken", "Danish (Native)", "English (Fluent)"};
  for (std::size_t i = 0; i < sidebar_text.size(); ++i)
    sidebar.push_back(text_line(27, 100 + 14.0 * static_cast<double>(i), 140, sidebar_text[i]));
  const auto page_with = [&](const std::vector<PageLine>& main) {
    std::vector<PageLine> page = sidebar;
    page.insert(page.end(), main.begin(), main.end());
    return page;
  };
  const auto statements = [](double top) {
    return std::vector<PageLine>{text_line(214, top, 520, "- Led the migration of the query service to a sharded index"),
                                 text_line(214, top + 14, 500, "- Cut p99 search latency from 800 ms to 210 ms")};
  };
  struct Case {
    std::string name;
    std::vector<PageLine> main;
    Lines expected;
  };
  const auto with = [](std::vector<PageLine> a, const std::vector<PageLine>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Lines tail = {"- Led the migration of the query service to a sharded index",
                      "- Cut p99 search latency from 800 ms to 210 ms"};
  const auto then = [](Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"an employer printed twice, each with its dates",
       with({text_line(190, 100, 300, "Kestrel Dynamics"), more(text_line(190, 112, 300, "Kestrel Dynamics")),
             text_line(470, 100, 551, "09/2022 - Present"), more(text_line(470, 112, 551, "09/2022 - Present")),
             text_line(190, 124, 300, "Staff Software Engineer")},
            statements(142)),
       then({"Kestrel Dynamics", "09/2022 - Present", "Kestrel Dynamics", "09/2022 - Present",
             "Staff Software Engineer"},
            tail)},
      {"employer and title beside dates and place",
       with({text_line(190, 100, 310, "Lindqvist & Borg AB"), more(text_line(190, 112, 290, "Software Engineer")),
             text_line(470, 100, 551, "02/2016 - 03/2019"), more(text_line(490, 112, 551, "Stockholm, SE"))},
            statements(130)),
       then({"Lindqvist & Borg AB", "02/2016 - 03/2019", "Software Engineer", "Stockholm, SE"}, tail)},
      {"two lists side by side",
       with({text_line(190, 100, 300, "- Search ranking"), more(text_line(190, 112, 280, "- Payments")),
             text_line(400, 100, 530, "- Query planning"), more(text_line(400, 112, 551, "- Index sharding at scale"))},
            statements(130)),
       then({"- Search ranking", "- Payments", "- Query planning", "- Index sharding at scale"}, tail)},
  };
  for (const auto& c : cases) {
    const auto read = read_page_columns(page_with(c.main));
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(non_blank_lines(*read), then(sidebar_text, c.expected)) << c.name << ":\n" << *read;
  }
}

// Two columns a few points apart on one line grid: a sidebar whose lines stand level with the
// main column's reads whole before it (the line the library ran across both cut at the main
// column's edge); a narrow column of dates and places, one beside each role's first lines, with
// a section title in it, is no sidebar and is left to the readings of labelled rows.
TEST(PageReading, ColumnsAFewPointsApartReadWholeUnlessTheyLabelRows) {
  // `a` and `b` as the library reads them when they run together: one line.
  const auto run_across = [](PageLine a, const PageLine& b) {
    const std::size_t shift = a.text.size() + 1;
    a.text += " " + b.text;
    for (PageWord w : b.words) {
      w.start += shift, w.end += shift;
      a.words.push_back(w);
    }
    a.x_max = b.x_max;
    return a;
  };
  std::vector<PageLine> sidebar_page;
  Lines sidebar_lines, main_lines;
  const Lines side = {"Contact", "Norfolk, VA, US", "siobhan.nibhriain@exampl", "e.com", "LinkedIn: snibhriain",
                      "(757) 555-0148", "Technical Skills", "Analysis", "SQL, Python, Excel,", "Tableau"};
  const Lines main = {"Summary", "Operations analyst with ten years in freight and",
                      "logistics, from the dispatch floor to network planning", "models.", "Employment",
                      "Tidewater Freight, Inc. Senior Operations Analyst", "Mar 2021 - Present",
                      "- Rebuilt the weekly linehaul capacity model,", "cutting empty miles by 11%",
                      "- Automated carrier scorecards in Python and", "SQL for 40 regional terminals",
                      "- Partnered with dispatch leads to redesign the"};
  sidebar_page.push_back(text_line(56.8, 60, 278, "Siobhan Ni Bhriain"));
  for (std::size_t i = 0; i < main.size(); ++i) {
    const double top = 90 + 16.0 * static_cast<double>(i);
    const PageLine right = text_line(229.3, top, 229.3 + 5.5 * static_cast<double>(main[i].size()), main[i]);
    if (i >= side.size()) {
      sidebar_page.push_back(right);
      continue;
    }
    // The e-mail address reaches to 8 points short of the main column; other lines less far.
    const double left_end = side[i].starts_with("siobhan") ? 221.3 : 61.3 + 5.5 * static_cast<double>(side[i].size());
    const PageLine left = text_line(61.3, top, left_end, side[i]);
    if (side[i].starts_with("siobhan")) sidebar_page.push_back(run_across(left, right));
    else sidebar_page.push_back(left), sidebar_page.push_back(right);
  }
  Lines sidebar_read = {"Siobhan Ni Bhriain"};
  sidebar_read.insert(sidebar_read.end(), side.begin(), side.end());
  sidebar_read.insert(sidebar_read.end(), main.begin(), main.end());

  // A tabular's dates and places, 7 points from its statements, the headings set further in.
  std::vector<PageLine> dates_page = {text_line(56.7, 60, 253, "Siobhan Ni Bhriain"),
                                      text_line(56.7, 80, 538, "Operations analyst with ten years in freight and logistics"),
                                      text_line(56.7, 131, 121, "Experience")};
  for (int r = 0; r < 4; ++r) {
    const double top = 150 + 90.0 * r;
    dates_page.push_back(text_line(56.7, top, 146.5, "Mar 2021 - Present"));
    dates_page.push_back(text_line(56.7, top + 14, 120, "Norfolk, VA"));
    dates_page.push_back(text_line(159.4, top, 304, "Senior Operations Analyst"));
    dates_page.push_back(text_line(159.4, top + 18, 333, "Tidewater Freight, Inc."));
    for (int k = 0; k < 3; ++k)
      dates_page.push_back(text_line(153.5, top + 36 + 18.0 * k, 509, "- Rebuilt the weekly linehaul capacity model"));
  }
  dates_page.push_back(text_line(56.7, 520, 116, "Education"));
  dates_page.push_back(text_line(56.7, 538, 134, "2012 - 2016"));
  dates_page.push_back(text_line(56.7, 552, 134, "2008 - 2012"));
  dates_page.push_back(text_line(159.4, 538, 400, "B.S. Supply Chain Management"));
  dates_page.push_back(text_line(159.4, 552, 400, "A.A. General Studies"));
  dates_page.push_back(text_line(56.7, 570, 88, "Skills"));

  // A gutter beside a grid of skills; below it one column whose first lines happen to end short
  // of the main column's edge. The gutter's columns read, then the column below, as before.
  const Lines skills = {"Ope", "rati", "ons", "Depot", "manag", "ement", "Workp", "lace", "safety"};
  const Lines beside = {"Experience", "Syst", "ems", "SAP", "EWM", "Excel", "Power", "BI", "Tallowood Freight",
                        "Lines Pty Ltd"};
  const Lines after = {"Head of Operations", "2019-07 - Present", "- Run nine depots and 420 staff across Victoria",
                       "Wales"};
  std::vector<PageLine> grid_page = {text_line(383, 164, 495, "Experience")};
  for (std::size_t i = 0; i < skills.size(); ++i) {
    const double top = 180 + 16.0 * static_cast<double>(i);
    grid_page.push_back(text_line(116.8, top, 157, skills[i]));
    grid_page.push_back(text_line(280.1, top, i + 2 < beside.size() ? 320 : 463, beside[i + 1]));
  }
  grid_page.push_back(text_line(116.8, 480, 269.3, after[0]));
  grid_page.push_back(text_line(116.8, 620, 236.8, after[1]));
  grid_page.push_back(text_line(116.8, 770, 502, after[2]));
  grid_page.push_back(text_line(116.8, 785, 153, after[3]));
  Lines grid_read = skills;
  grid_read.insert(grid_read.end(), beside.begin(), beside.end());
  grid_read.insert(grid_read.end(), after.begin(), after.end());

  const auto read = read_page_columns(sidebar_page);
  ASSERT_TRUE(read) << "a sidebar a few points from the main column";
  EXPECT_EQ(non_blank_lines(*read), sidebar_read) << *read;
  EXPECT_EQ(read_page_columns(dates_page), std::nullopt) << "dates a few points from the text";
  const auto grid = read_page_columns(grid_page);
  ASSERT_TRUE(grid) << "a gutter beside a grid of skills";
  EXPECT_EQ(non_blank_lines(*grid), grid_read) << *grid;
}

// Two columns set as a table's rows, a role's head in the left cell and its statements in the
// right one, read row by row, each cell whole; a sidebar whose blocks begin level with the main
// column's only now and then still reads column after column.
TEST(PageReading, ATableOfRowsReadsCellByCell) {
  const std::vector<PageLine> table = {
      text_line(80, 280, 145, "EXPERIENCE"),
      text_line(88, 303, 223, "Tidewater Freight, Inc."),
      text_line(88, 318, 182, "2021-03 - Present"),
      text_line(88, 333, 225, "Senior Operations Analyst"),
      text_line(80, 360, 253, "Network Planning team."),
      text_line(88, 491, 252, "Harbor & Pine Logistics LLC"),
      text_line(88, 507, 186, "2018-01 - 2021-02"),
      text_line(88, 522, 199, "Logistics Coordinator"),
      text_line(80, 549, 253, "Freight team, Baltimore."),
      text_line(88, 664, 199, "J.P. Dunmore & Co."),
      text_line(88, 680, 186, "2016-07 - 2017-12"),
      text_line(88, 695, 177, "Business Analyst"),
      text_line(88, 760, 199, "Calder County Transit"),
      text_line(88, 776, 186, "2015 - 2016"),
      text_line(329, 303, 390, "Highlights"),
      text_line(344, 326, 500, "Rebuilt the weekly capacity model"),
      text_line(344, 341, 505, "Automated carrier scorecards"),
      text_line(344, 356, 505, "in Python and SQL for 40"),
      text_line(344, 371, 505, "regional terminals"),
      text_line(329, 491, 390, "Highlights"),
      text_line(344, 514, 510, "Coordinated inbound freight"),
      text_line(344, 529, 510, "for three distribution centers"),
      text_line(344, 544, 510, "Negotiated spot rates with 25"),
      text_line(344, 559, 510, "carriers in the peak season"),
      text_line(329, 664, 390, "Highlights"),
      text_line(344, 687, 498, "Mapped the settlement workflow"),
      text_line(344, 702, 498, "across four back-office teams"),
      text_line(329, 760, 390, "Highlights"),
      text_line(344, 783, 498, "Built a ridership dashboard"),
  };
  const std::vector<PageLine> sidebar = {
      text_line(40, 100, 120, "Experience"),
      text_line(40, 128, 250, "Director of Digital Marketing"),
      text_line(40, 140, 250, "Verity Mutual Insurance Company"),
      text_line(48, 170, 250, "- Grew online policy sales by 38%"),
      text_line(40, 210, 200, "Marketing Manager"),
      text_line(40, 222, 250, "Fenwick, Hale & Associates"),
      text_line(48, 250, 250, "- Managed a $3M annual media budget"),
      text_line(400, 100, 450, "Skills"),
      text_line(400, 128, 430, "SQL"),
      text_line(400, 180, 470, "Languages"),
      text_line(400, 196, 460, "English"),
  };
  const struct {
    const char* name;
    const std::vector<PageLine>& lines;
    std::string read;
  } cases[] = {
      {"a table of rows", table,
       "EXPERIENCE\n\nTidewater Freight, Inc.\n2021-03 - Present\nSenior Operations Analyst\n\nNetwork Planning team.\n\n"
       "Highlights\n\nRebuilt the weekly capacity model\nAutomated carrier scorecards\nin Python and SQL for 40\n"
       "regional terminals\n\nHarbor & Pine Logistics LLC\n2018-01 - 2021-02\nLogistics Coordinator\n\n"
       "Freight team, Baltimore.\n\nHighlights\n\nCoordinated inbound freight\nfor three distribution centers\n"
       "Negotiated spot rates with 25\ncarriers in the peak season\n\nJ.P. Dunmore & Co.\n2016-07 - 2017-12\n"
       "Business Analyst\n\nHighlights\n\nMapped the settlement workflow\nacross four back-office teams\n\n"
       "Calder County Transit\n2015 - 2016\n\nHighlights\n\nBuilt a ridership dashboard\n\n"},
      {"a sidebar", sidebar,
       "Experience\n\nDirector of Digital Marketing\nVerity Mutual Insurance Company\n\n"
       "- Grew online policy sales by 38%\n\nMarketing Manager\nFenwick, Hale & Associates\n\n"
       "- Managed a $3M annual media budget\n\nSkills\n\nSQL\n\nLanguages\nEnglish\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_page_columns(c.lines), c.read) << c.name;
}

// One of the library's blocks holding two columns of statements, their first lines read as one
// line: split at the edge the right column's lines share, each column a block of its own. A
// block whose lines only begin at two places, or a line with a gap but no edge, stays.
TEST(PageReading, ABlockOfTwoColumnsSplitsAtTheirEdge) {
  // Words spread over a line by their letters, the line's first word at `x0`; a word may be
  // moved to begin at `at` (the right column's edge).
  const auto line = [](double x0, double top, std::vector<std::pair<std::string, double>> words, bool start) {
    PageLine l{x0, top, x0, top + 9, {}, start, 0, {}};
    double x = x0;
    for (const auto& [word, at] : words) {
      if (!l.text.empty()) l.text += ' ', x += 2.4;
      if (at > 0) x = at;
      const double right = x + 4.8 * static_cast<double>(word.size());
      l.words.push_back({x, right, l.text.size(), l.text.size() + word.size(), top, top + 9});
      l.text += word;
      l.x_max = x = right;
    }
    return l;
  };
  const std::vector<PageLine> grid = {
      line(32.5, 275, {{"- Led", 0}, {"the", 0}, {"migration", 0}, {"- Cut", 205.7}, {"latency", 0}}, true),
      line(32.5, 285, {{"sharded", 0}, {"index", 0}, {"serving", 0}}, false),
      line(205.7, 285, {{"210", 0}, {"ms", 0}}, false),
      line(32.5, 295, {{"second", 0}}, false),
      line(205.7, 295, {{"- Mentored", 0}, {"five", 0}}, false),
  };
  std::vector<PageLine> lines = grid;
  split_block_columns(lines);
  std::vector<std::pair<std::string, bool>> read;
  for (const PageLine& l : lines) read.emplace_back(l.text, l.block_start);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"- Led the migration", true}, {"sharded index serving", false}, {"second", false},
      {"- Cut latency", true},       {"210 ms", false},                {"- Mentored five", false},
  };
  EXPECT_EQ(read, expected);
  for (const PageLine& l : lines)
    for (const PageWord& w : l.words) EXPECT_LE(w.end, l.text.size()) << l.text;
  EXPECT_EQ(lines[3].x_min, 205.7);
  EXPECT_EQ(lines[0].x_max, grid[0].words[2].x_max);

  // Statements under a heading that begin at two places, the second a bullet's indent: no
  // column stands right of the block's own edge.
  const std::vector<PageLine> indented = {
      line(27, 300, {{"Senior", 0}, {"Engineer", 0}}, true),
      line(32.5, 310, {{"- Built", 0}, {"the", 0}, {"service", 0}}, false),
      line(32.5, 320, {{"- Led", 0}, {"a", 0}, {"team", 0}}, false),
  };
  lines = indented;
  split_block_columns(lines);
  ASSERT_EQ(lines.size(), indented.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, indented[i].text);
}

// The same, as a browser prints them: small capitals (a theme's section titles), letters spaced
// out, and both at once (a theme's dates) read as the words they are.
TEST(PageReading, SmallCapitalsAndSpacedLettersPrintedByABrowserReadAsWords) {
  const struct {
    std::string style;
    std::string text;
  } cases[] = {
      {"font-variant: small-caps; font-size: 14pt", "Work Experience"},
      {"font-variant: small-caps; letter-spacing: 0.75px; font-size: 9pt", "2023-01 to Present"},
      {"letter-spacing: 0.12em; font-family: serif", "Professional Summary"},
      {"text-transform: uppercase; letter-spacing: 2px; font-size: 10pt", "EDUCATION AND TRAINING"},
      {"font-size: 10pt", "Led the migration of the query service"},
  };
  std::string html = "<!doctype html><html><body style=\"font-family: sans-serif\">";
  for (const auto& c : cases) html += "<p style=\"" + c.style + "\">" + c.text + "</p>";
  html += "</body></html>";
  TempDir dir;
  std::ofstream(dir / "spaced.html") << html;
  tw::testing::BrowserPrinter printer;
  ASSERT_EQ(printer.error(), "");
  ASSERT_EQ(printer.print({{dir / "spaced.html", dir / "spaced.pdf", {}, {}}}), "");
  auto result = extract_source_text(dir / "spaced.pdf", "pdf");
  ASSERT_TRUE(result) << result.error().diagnostic();
  Lines expected;
  for (const auto& c : cases) expected.push_back(c.text);
  EXPECT_EQ(non_blank_lines(result->text), expected) << result->text;
}


// `l` in a type of `size` points, bold or not.
PageLine typed(PageLine l, double size, bool bold = false) {
  for (PageWord& w : l.words) w.size = size, w.bold = bold;
  return l;
}

// The library's text of `lines`, one line each.
std::string library_text(const std::vector<PageLine>& lines) {
  std::string out;
  for (const PageLine& l : lines) out += l.text + "\n";
  return out;
}

// A name or title its column was too narrow for reads as one line, in a table's narrow cell
// and across a one-column page alike, the lines keeping its words for their marks; a list, a
// name over its place or dates, a line short of its column and a statement's wrapped line stay.
TEST(PageReading, ANameWrappedInItsColumnReadsAsOneLine) {
  const auto bold = [](PageLine l) { return typed(std::move(l), 10, true); };
  const auto plain = [](PageLine l) { return typed(std::move(l), 10); };
  // A table's left cell beside its statements.
  const std::vector<PageLine> cell = {
      bold(text_line(88.5, 303, 230.4, "Verity Mutual Insurance")),
      bold(text_line(88.5, 318.8, 143.3, "Company")),
      plain(text_line(88.5, 334.5, 182.2, "2023-01 - Present")),
      plain(text_line(88.5, 349.5, 237.2, "Director of Digital Marketing")),
      bold(text_line(88.5, 436, 250.2, "Fenwick, Hale & Associates")),
      plain(text_line(88.5, 451.5, 186.7, "2019-06 - 2022-12")),
      bold(text_line(329, 303, 390, "Highlights")),
      plain(text_line(344, 326, 527, "Grew online policy sales by 38% in")),
      plain(text_line(344, 341, 412, "the first year")),
  };
  // One column: a heading to the page's right edge, its "at" set lighter.
  std::vector<PageLine> page = {
      bold(text_line(88, 465, 476, "Nurse Manager, Cardiac Step-Down Unit at St.")),
      bold(text_line(88, 480, 384, "Brendan's Regional Medical Center")),
      plain(text_line(88, 495, 211, "May 2020 - Present")),
      plain(text_line(118, 558, 500, "Managed a unit of 38 nurses and patient care")),
      bold(text_line(88, 614, 515, "Charge Nurse at Buckeye Home Care Partners, LLC")),
  };
  page[0].words[5].bold = false;
  std::vector<PageLine> plain_rest = cell;
  plain_rest[1] = plain(plain_rest[1]);
  // A list of skills beside another column; a name over its place; a heading short of the page.
  const std::vector<PageLine> list = {
      plain(text_line(94.5, 202.5, 146.3, "Telemetry")), plain(text_line(94.5, 217.5, 160.3, "Cardiac care")),
      plain(text_line(94.5, 232.5, 116.5, "Epic")), plain(text_line(231, 202.5, 290, "Staffing")),
      plain(text_line(94.5, 262, 130, "Charting")), plain(text_line(94.5, 300, 140, "Scheduling"))};
  const std::vector<PageLine> place = {
      plain(text_line(88, 100, 290, "Verity Mutual Insurance Company")), plain(text_line(88, 115, 170, "Chicago, US")),
      plain(text_line(88, 140, 250, "Fenwick, Hale & Associates")), plain(text_line(320, 100, 400, "Highlights"))};
  const std::vector<PageLine> short_heading = {
      bold(text_line(88, 100, 240, "Busan, South Korea")), bold(text_line(88, 115, 200, "DevOps Engineer")),
      plain(text_line(88, 130, 170, "2019 - 2021")), plain(text_line(110, 150, 530, "Automated the rollout of the new cluster")),
  };
  const struct {
    const char* name;
    std::vector<PageLine> lines;
    std::optional<std::string> read;
  } cases[] = {
      {"a name in a table's narrow cell", cell,
       "Verity Mutual Insurance Company\n2023-01 - Present\nDirector of Digital Marketing\nFenwick, Hale & Associates\n"
       "2019-06 - 2022-12\nHighlights\nGrew online policy sales by 38% in\nthe first year\n"},
      {"a title and its employer across a page", page,
       "Nurse Manager, Cardiac Step-Down Unit at St. Brendan's Regional Medical Center\nMay 2020 - Present\n"
       "Managed a unit of 38 nurses and patient care\nCharge Nurse at Buckeye Home Care Partners, LLC\n"},
      {"the rest in another type", plain_rest, std::nullopt},
      {"a list", list, std::nullopt},
      {"a name over its place", place, std::nullopt},
      {"a heading short of its column", short_heading, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<PageLine> lines = c.lines;
    EXPECT_EQ(join_wrapped_names(lines, library_text(c.lines)), c.read) << c.name;
    if (!c.read) {
      EXPECT_EQ(lines.size(), c.lines.size()) << c.name;
      continue;
    }
    // The joined line keeps both lines' words, in place in its text.
    ASSERT_EQ(lines.size(), c.lines.size() - 1) << c.name;
    EXPECT_EQ(lines[0].words.size(), c.lines[0].words.size() + c.lines[1].words.size()) << c.name;
    EXPECT_EQ(lines[0].text.substr(lines[0].words.back().start), c.lines[1].text.substr(c.lines[1].words.back().start))
        << c.name;
  }
}

// A table's left cell of several lines on a line grid of its own beside the statements (a role's
// name, dates and title) is no label column, wrapped or not: the page reads cell by cell. Its
// siblings still read as labels: dates a narrow column wraps beside the rows' own lines, and a
// date run on below its first piece.
TEST(PageReading, ATableCellOnItsOwnLineGridIsNoLabelColumn) {
  std::vector<PageLine> table = {text_line(80, 265, 145, "EXPERIENCE")};
  const char* const names[] = {"Kestrel Dynamics", "Lindqvist & Borg AB", "Ostara Health, Ltd.", "Mercy Ridge"};
  for (int k = 0; k < 4; ++k) {
    const double top = 288 + 140 * k;
    table.push_back(text_line(88.5, top, 200, names[k]));
    table.push_back(text_line(88.5, top + 15.8, 182, "2022-09 - Present"));
    table.push_back(text_line(88.5, top + 30.8, 212, "Staff Software Engineer"));
    table.push_back(text_line(329, top, 390, "Highlights"));
    table.push_back(text_line(344, top + 23.3, 504, "Led the migration of the query"));
    table.push_back(text_line(344, top + 38.3, 524, "service to a sharded index"));
    table.push_back(text_line(344, top + 53.3, 484, "serving 9,000 requests"));
  }
  EXPECT_EQ(read_wrapped_label_column(table), std::nullopt);
  EXPECT_EQ(read_labelled_rows(table), std::nullopt);
  const auto cells = read_page_columns(table);
  ASSERT_TRUE(cells.has_value());
  EXPECT_TRUE(cells->starts_with("EXPERIENCE\n\nKestrel Dynamics\n2022-09 - Present\nStaff Software Engineer\n\n"
                                 "Highlights\n\nLed the migration of the query\n"))
      << *cells;

  // One row of such a table (each cell one of the library's blocks) above a list that labels its
  // rows: the row's cells read whole.
  std::vector<PageLine> row_above_labels = {
      text_line(88.5, 58.5, 226, "Lakeshore Public Radio"), text_line(88.5, 74.3, 152, "2016 - 2017"),
      text_line(88.5, 89.3, 175, "Marketing Intern"),       text_line(329, 58.5, 390, "Highlights"),
      text_line(344, 81.8, 483, "Wrote the weekly member"),  text_line(344, 96.8, 521, "newsletter for 18,000"),
      text_line(79.5, 126.8, 141, "EDUCATION"),              text_line(79.5, 149.3, 240, "Loyola University Chicago -"),
      text_line(79.5, 165, 132, "Marketing"),                text_line(79.5, 180, 111, "B.B.A."),
      text_line(79.5, 195, 143, "2013 - 2017"),              text_line(79.5, 240, 114, "SKILLS"),
      text_line(79.5, 262.5, 140, "Marketing"),              text_line(231, 262.5, 261, "Tools"),
      text_line(94.5, 285.8, 140, "Lifecycle"),              text_line(246, 285.8, 291, "HubSpot"),
      text_line(94.5, 300.8, 155, "Paid search"),            text_line(246, 300.8, 334, "Google Analytics"),
      text_line(94.5, 315.8, 173, "Brand strategy"),         text_line(246, 315.8, 277, "Figma"),
  };
  row_above_labels[1].block_start = row_above_labels[2].block_start = row_above_labels[5].block_start = false;
  const auto read = read_labelled_rows(row_above_labels);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->starts_with("Lakeshore Public Radio\n2016 - 2017\nMarketing Intern\nHighlights\n\n"
                                "Wrote the weekly member\nnewsletter for 18,000\n"))
      << *read;
  EXPECT_EQ(read_wrapped_label_column(row_above_labels), std::nullopt);

  // Dates a narrow column wraps: beside the rows' lines ("Mar" by the heading), or run on from a
  // date beside nothing ("Jun 2019–Dec" above "2022").
  const std::vector<PageLine> wrapped = {
      text_line(60, 90, 80, "Mar"),
      text_line(110, 90, 400, "Staff Data Engineer, Brightwater Analytics"),
      text_line(40, 104, 97, "2021\u2013Present"),
      text_line(110, 104, 420, "\u25cb Migrated the warehouse to the cloud"),
      text_line(40, 146, 97, "Jun 2019\u2013Dec"),
      text_line(110, 146, 400, "Marketing Manager, Fenwick, Hale & Associates"),
      text_line(70, 158, 97, "2022"),
      text_line(110, 170, 420, "\u25cb Managed a $3M annual media budget"),
  };
  const auto labels = read_wrapped_label_column(wrapped);
  ASSERT_TRUE(labels.has_value());
  EXPECT_EQ(non_blank_lines(*labels),
            (Lines{"Mar 2021\u2013Present", "Staff Data Engineer, Brightwater Analytics",
                   "\u25cb Migrated the warehouse to the cloud", "Jun 2019\u2013Dec 2022",
                   "Marketing Manager, Fenwick, Hale & Associates", "\u25cb Managed a $3M annual media budget"}));
}

// A table of rows that goes on from the page before reads cell by cell with a single row: the
// statements atop its right column (the row the page broke) first, then the row, then what
// follows. The same page after no table reads column after column, as a sidebar beside a column.
TEST(PageReading, ATableGoesOnAcrossThePageBreak) {
  std::vector<PageLine> page = {
      text_line(344, 58.5, 510, "Successfully won approval for a"),
      text_line(344, 73.5, 528, "reconciliation tool that replaced 30"),
      text_line(344, 88.5, 414, "spreadsheets"),
      text_line(88.5, 118.5, 276, "Calder County Transit Authority"),
      text_line(88.5, 134.3, 152, "2015 - 2016"),
      text_line(88.5, 149.3, 181, "Scheduling Intern"),
      text_line(329, 118.5, 390, "Highlights"),
      text_line(344, 141.8, 524, "Built a ridership dashboard for the"),
      text_line(344, 156.8, 496, "service planning department"),
      text_line(79.5, 201.8, 141, "EDUCATION"),
      text_line(79.5, 224, 250, "Virginia Commonwealth University"),
      text_line(79.5, 239, 143, "2012 - 2016"),
  };
  for (const std::size_t k : {1u, 2u, 4u, 5u, 8u, 11u}) page[k].block_start = false;
  bool as_table = false;
  EXPECT_EQ(read_page_columns(page, true, &as_table),
            "Successfully won approval for a\nreconciliation tool that replaced 30\nspreadsheets\n\n"
            "Calder County Transit Authority\n2015 - 2016\nScheduling Intern\n\nHighlights\n\n"
            "Built a ridership dashboard for the\nservice planning department\n\nEDUCATION\n\n"
            "Virginia Commonwealth University\n\n2012 - 2016\n\n");
  EXPECT_TRUE(as_table);
  as_table = false;
  const auto alone = read_page_columns(page, false, &as_table);
  ASSERT_TRUE(alone.has_value());
  EXPECT_FALSE(as_table);
  EXPECT_TRUE(alone->starts_with("Calder County Transit Authority\n")) << *alone;
}

// A lone mark a row sets between its label and its text (a date column, a bullet, the role's
// heading right after it) decorates the row: it goes, whatever the glyph, on a line of its own
// or at the head of the heading's line where the statements set theirs further in. A marked
// statement (beside a label or not), a dash (a date's own) and a mark standing apart from the
// text beside it stay.
TEST(PageReading, ALoneMarkBetweenARowsLabelAndItsTextGoes) {
  for (const char* glyph : {"\u2022", "|", "\u25cf", "\u25aa", "\uf0b7"}) {
    std::vector<PageLine> row = {
        text_line(57, 171, 133, "Jan 2023\u2013Present"), text_line(165.2, 171, 170.2, glyph),
        text_line(173.5, 171, 420, "Director of Digital Marketing, Verity Mutual"),
        text_line(188, 203, 410, "\u2022 Grew online policy sales by 38% in the first year")};
    EXPECT_EQ(drop_row_marks(row, std::string("Jan 2023\u2013Present\n") + glyph +
                                      "\nDirector of Digital Marketing, Verity Mutual\n"
                                      "\u2022 Grew online policy sales by 38% in the first year\n"),
              "Jan 2023\u2013Present\nDirector of Digital Marketing, Verity Mutual\n"
              "\u2022 Grew online policy sales by 38% in the first year\n")
        << glyph;
  }
  // The mark read at the head of the heading's line, the statements marking theirs further in.
  for (const char* glyph : {"*", "|"}) {
    const std::string g = glyph;
    std::vector<PageLine> rows = {
        text_line(57, 171, 137, "May 2020-Present"),      text_line(163, 171, 420, g + " Nurse Manager, Mercy Ridge"),
        text_line(186, 205, 454, g + " Managed a unit of 38"), text_line(57, 269, 143, "Aug 2017-Apr 2020"),
        text_line(163, 269, 463, g + " Charge Nurse, Buckeye"), text_line(186, 291, 384, g + " Supervised 60 visits")};
    const std::string text = library_text(rows);
    EXPECT_EQ(drop_row_marks(rows, text),
              "May 2020-Present\nNurse Manager, Mercy Ridge\n" + g + " Managed a unit of 38\nAug 2017-Apr 2020\n"
                  "Charge Nurse, Buckeye\n" + g + " Supervised 60 visits\n")
        << glyph;
    EXPECT_EQ(rows[1].text, "Nurse Manager, Mercy Ridge") << glyph;
    EXPECT_EQ(rows[1].text.substr(rows[1].words.front().start, rows[1].words.front().end), "Nurse") << glyph;
    // Statements beside a wrapped date column's pieces, and beside none, keep their marks; so do
    // heading marks at the statements' own edge.
    std::vector<PageLine> beside = {
        text_line(60, 90, 80, "Mar"),           text_line(110, 90, 400, "Staff Data Engineer, Brightwater"),
        text_line(40, 104, 97, "2021-Present"), text_line(110, 104, 420, g + " Migrated the warehouse"),
        text_line(110, 118, 420, g + " Cut the nightly load time")};
    EXPECT_EQ(drop_row_marks(beside, library_text(beside)), std::nullopt) << glyph;
    std::vector<PageLine> one_edge = rows;
    one_edge[2].x_min = one_edge[5].x_min = 163;
    for (auto* l : {&one_edge[2], &one_edge[5]})
      for (PageWord& w : l->words) w.x_min -= 23, w.x_max -= 23;
    EXPECT_EQ(drop_row_marks(one_edge, library_text(one_edge)), std::nullopt) << glyph;
  }
  std::vector<PageLine> statement = {text_line(40, 100, 200, "Marketing Manager, Acme"),
                                           text_line(60, 120, 65, "\u2022"),
                                           text_line(68, 120, 300, "Grew online sales by 38%")};
  EXPECT_EQ(drop_row_marks(statement, "Marketing Manager, Acme\n\u2022\nGrew online sales by 38%\n"), std::nullopt);
  std::vector<PageLine> dash = {text_line(57, 171, 100, "Jan 2023"), text_line(165.2, 171, 170.2, "\u2013"),
                                      text_line(173.5, 171, 420, "Present")};
  EXPECT_EQ(drop_row_marks(dash, "Jan 2023\n\u2013\nPresent\n"), std::nullopt);
  std::vector<PageLine> apart = {text_line(57, 171, 133, "2019 - 2021"), text_line(165, 171, 170, "\u2022"),
                                       text_line(260, 171, 420, "Marketing Manager, Acme")};
  EXPECT_EQ(drop_row_marks(apart, "2019 - 2021\n\u2022\nMarketing Manager, Acme\n"), std::nullopt);
}

// A section title a layout set in its date column, level with the last role's head beside it
// (a title bar pushed right), reads before the next row at the page's left edge, and the dates
// read in one block with it follow the row they stand beside, their next piece with them. A
// sidebar's title over its items, a place beside a heading in the dates' own type and a title
// beside nothing stay.
TEST(PageReading, ATitleSetInTheDateColumnReadsBeforeItsSection) {
  const auto dates = [](PageLine l) { return typed(std::move(l), 10); };
  const auto title = [](PageLine l) { return typed(std::move(l), 14.3, true); };
  const auto body = [](PageLine l) { return typed(std::move(l), 10); };
  PageLine date_piece = dates(text_line(502.7, 132, 533.5, "2012 \u2013"));
  PageLine education = title(text_line(475.7, 126.7, 535.2, "Education"));
  education.block_start = false;
  const std::vector<PageLine> page = {
      date_piece,
      education,
      body(text_line(152.7, 129.1, 301.9, "Certified Nursing Assistant")),
      dates(text_line(502.7, 145.5, 524.4, "2014")),
      body(text_line(169, 172.7, 498, "\u2022 Assisted 15 residents each shift")),
      body(text_line(142.7, 202.7, 274, "University of Cincinnati")),
      dates(text_line(502.7, 205.5, 551.6, "2010\u20132014")),
      body(text_line(152.7, 223.1, 250, "B.S.N. in Nursing")),
  };
  EXPECT_EQ(read_titles_out_of_date_column(page, "2012 \u2013\nEducation\n\nCertified Nursing Assistant\n\n2014\n\n"
                                                 "\u2022 Assisted 15 residents each shift\n\nUniversity of Cincinnati\n"
                                                 "2010\u20132014\nB.S.N. in Nursing\n"),
            "\nCertified Nursing Assistant\n2012 \u2013\n2014\n\n\u2022 Assisted 15 residents each shift\n\n"
            "Education\nUniversity of Cincinnati\n2010\u20132014\nB.S.N. in Nursing\n");

  std::vector<PageLine> sidebar = page;
  sidebar[3] = body(text_line(480, 145.5, 530, "Python"));
  std::vector<PageLine> place = page;
  place[1] = dates(text_line(475.7, 129, 535.2, "Remote"));
  std::vector<PageLine> alone = page;
  alone[2].y_min += 300, alone[2].y_max += 300;
  for (const auto* c : {&sidebar, &place, &alone})
    EXPECT_EQ(read_titles_out_of_date_column(*c, library_text(*c)), std::nullopt);
}

// A date column beside roles whose statements run on under their heading with no gap between
// the roles (a LaTeX class's layout): each range stands level with its heading's first line, not
// with the top of a group of the right column, and reads before that heading, the page row by
// row. The same column beside rows the right column parts by gaps reads so too.
TEST(PageReading, DatesBesideRolesThatRunOnReadBeforeTheirHeading) {
  TempDir dir;
  const auto left = [](double top, const char* text) { return PlacedText{40, top + 0.5, text, 9}; };
  const auto right = [](double top, const char* text) { return PlacedText{170, top, text, 10}; };
  const std::vector<PlacedText> page = {
      right(60, "Summary"),
      right(74, "Recent graduate who turns messy data into tools people use."),
      right(102, "Experience"),
      left(116, "Sep 2024\u2013Present"),
      right(116, "Graduate Software Developer, Maplegate Transit Systems, Toronto, ON."),
      right(130, "\u2022 Built a service that flags late buses for 140 routes"),
      right(144, "\u2022 Cut the nightly import from 50 minutes to 9"),
      left(158, "May 2023\u2013Aug 2023"),
      right(158, "Software Developer Intern, Brightwater Analytics Inc., Waterloo, ON."),
      right(172, "\u2022 Added CSV export to the client dashboard"),
      left(186, "Sep 2021\u2013Apr 2024"),
      right(186, "Barista (Part-time), Kettle & Crumb Caf\u00e9, Waterloo, ON."),
      right(200, "\u2022 Trained six new staff on opening and closing"),
      right(228, "Education"),
      left(242, "2020\u20132024"),
      right(242, "B.A.Sc. Systems Design Engineering, Harrowgate University."),
      left(256, "2016\u20132020"),
      right(256, "OSSD Ontario Secondary School Diploma, Cedarview Collegiate."),
  };
  const auto read = [&](const std::vector<PlacedText>& placed, const char* name) {
    const fs::path pdf = dir / name;
    tw::testing::write_placed_pdf(pdf, {placed});
    auto result = extract_source_text(pdf, "pdf");
    return result ? non_blank_lines(result->text) : Lines{result.error().diagnostic()};
  };
  const Lines expected = {"Summary",
                          "Recent graduate who turns messy data into tools people use.",
                          "Experience",
                          "Sep 2024\u2013Present",
                          "Graduate Software Developer, Maplegate Transit Systems, Toronto, ON.",
                          "\u2022 Built a service that flags late buses for 140 routes",
                          "\u2022 Cut the nightly import from 50 minutes to 9",
                          "May 2023\u2013Aug 2023",
                          "Software Developer Intern, Brightwater Analytics Inc., Waterloo, ON.",
                          "\u2022 Added CSV export to the client dashboard",
                          "Sep 2021\u2013Apr 2024",
                          "Barista (Part-time), Kettle & Crumb Caf\u00e9, Waterloo, ON.",
                          "\u2022 Trained six new staff on opening and closing",
                          "Education",
                          "2020\u20132024",
                          "B.A.Sc. Systems Design Engineering, Harrowgate University.",
                          "2016\u20132020",
                          "OSSD Ontario Secondary School Diploma, Cedarview Collegiate."};
  EXPECT_EQ(read(page, "run-on-rows.pdf"), expected);
}

// A section's title in the label column just above the first row's dates is a label of its own,
// never the start of a label the column wrapped ("Work Experience 2019-07 to Present"); a month
// above its year in the same column still reads as one date; dates set a few points off their
// heading's baseline read before it.
TEST(PageReading, ASectionTitleAboveTheFirstDatesIsALabelOfItsOwn) {
  const auto label = [](double top, double x1, const char* text) { return text_line(60, top, x1, text); };
  const auto text = [](double top, const char* t) { return text_line(212, top, 530, t); };
  const std::vector<PageLine> page = {
      label(100, 150, "Work Experience"),
      label(118, 140, "2019-07 to Present"),
      text(115, "Nurse Manager, Cardiac Step-Down Unit at St. Brendan's Regional Medical"),
      text(127, "Center"),
      text(143, "Run nine depots and 420 staff across two states"),
      label(166, 150, "2016-03-14 to 2019-06"),
      text(163, "Regional Operations Manager at Bellbird Logistics"),
      text(179, "Merged three regional depots into one cross-dock"),
      label(214, 90, "Aug"),
      label(226, 90, "2012"),
      text(214, "Depot Manager at Bellbird Logistics"),
      text(230, "Cut forklift incidents by half with a new traffic plan"),
  };
  const auto read = read_wrapped_label_column(page);
  ASSERT_TRUE(read);
  // The dates, a few points below their heading's first line, read before the heading, never
  // inside the name it wraps.
  const Lines expected = {"Work Experience",
                          "2019-07 to Present",
                          "Nurse Manager, Cardiac Step-Down Unit at St. Brendan's Regional Medical",
                          "Center",
                          "Run nine depots and 420 staff across two states",
                          "2016-03-14 to 2019-06",
                          "Regional Operations Manager at Bellbird Logistics",
                          "Merged three regional depots into one cross-dock",
                          "Aug 2012",
                          "Depot Manager at Bellbird Logistics",
                          "Cut forklift incidents by half with a new traffic plan"};
  EXPECT_EQ(non_blank_lines(*read), expected) << *read;
}

}  // namespace
}  // namespace tw::services::import
