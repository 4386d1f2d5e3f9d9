// The form a document gives its lines (weight, slant, size, heading level), read by the import
// from PDF fonts, Word runs and styles and Markdown's marks, and kept beside the cached text.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <sched.h>

#include "services/import/document_reader.hpp"
#include "services/import/docx_text.hpp"
#include "services/import/line_marks.hpp"
#include "services/import/page_marks.hpp"
#include "services/import/text_extraction.hpp"
#include "support/document_fixtures.hpp"
#include "support/vault_fixture.hpp"

namespace tw::services::import {
namespace {

namespace fs = std::filesystem;
using tw::testing::PlacedText;
using tw::testing::TempDir;

// One line's expected form: its text, then B (bold), I (italic), H<n> (heading n) and its size
// against the body's when it differs, e.g. "B 1.6".
struct Expected {
  std::string text;
  std::string form;
};

std::string form_of(const LineMark& m) {
  std::string out;
  if (m.bold) out += "B ";
  if (m.italic) out += "I ";
  if (m.heading != 0) out += "H" + std::to_string(m.heading) + " ";
  if (std::abs(m.size - 1.0f) >= 0.05f) {
    char size[16];
    std::snprintf(size, sizeof size, "%.1f ", m.size);
    out += size;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// The lines with text of `text` beside their marks (all plain where there are none).
std::vector<Expected> marked_lines(const ExtractedText& text) {
  std::vector<Expected> out;
  const std::vector<std::string_view> lines = text_lines(text.text);
  EXPECT_TRUE(text.line_marks.empty() || text.line_marks.size() == lines.size()) << text.text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i] == "\f") continue;
    out.push_back({std::string(lines[i]), i < text.line_marks.size() ? form_of(text.line_marks[i]) : ""});
  }
  return out;
}

void expect_lines(const std::vector<Expected>& got, const std::vector<Expected>& want, const std::string& name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].text, want[i].text) << name << " line " << i;
    EXPECT_EQ(got[i].form, want[i].form) << name << ": " << want[i].text;
  }
}

TEST(LineMarks, FontNamesSayWeightAndSlant) {
  struct Case {
    const char* name;
    bool bold, italic;
  };
  const Case cases[] = {
      {"ABCDEF+LiberationSans-Bold", true, false}, {"Arial-BoldMT", true, false},
      {"Inter-SemiBold", true, false},             {"Roboto-Black", true, false},
      {"BAAAAA+DejaVuSerif-BoldItalic", true, true}, {"OpenSans-ExtraBoldItalic", true, true},
      {"Helvetica-Oblique", false, true},          {"Georgia-Italic", false, true},
      {"DejaVuSans", false, false},                {"Lato-Medium", false, false},
      {"SourceSansPro-Regular", false, false},     {"Boldoni-Regular", true, false},
      // TeX's faces say their series in letters.
      {"BLPQKG+CMSSBX10", true, false},            {"CMBX12", true, false},
      {"CMB10", true, false},                      {"CMBXTI10", true, true},
      {"CMR10", false, false},                     {"HIRIYW+CMSS10", false, false},
      {"CMTI10", false, true},                     {"HYPUSQ+CMSSI10", false, true},
      {"CMSL10", false, true},                     {"LMRoman10-Bold", true, false},
      {"CMCSC10", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_bold_font_name(c.name), c.bold) << c.name;
    EXPECT_EQ(is_italic_font_name(c.name), c.italic) << c.name;
  }
}

std::vector<PlacedText> placed(double x, double y, const std::vector<PlacedText>& lines) {
  std::vector<PlacedText> out;
  for (PlacedText line : lines) {
    line.x += x;
    line.y += y;
    out.push_back(std::move(line));
  }
  return out;
}

// A resume's page as themes print it: the name large, section titles bold and larger, a role's
// title bold, its organisation in italics, its statements in the body's type.
TEST(LineMarks, PdfLinesCarryTheirTypesWeightAndSize) {
  TempDir dir;
  const std::vector<PlacedText> role = {
      {0, 0, "Senior Platform Engineer", 11, true},
      {0, 14, "Kestrel Dynamics", 11, false, true},
      {0, 28, "Led the migration of the billing platform to event sourcing across four teams"},
      {0, 42, "Cut the nightly settlement run from six hours to forty minutes for every region"},
      {0, 56, "Mentored five engineers through their first production incidents and reviews"},
  };
  const std::vector<Expected> role_lines = {
      {"Senior Platform Engineer", "B"},
      {"Kestrel Dynamics", "I"},
      {"Led the migration of the billing platform to event sourcing across four teams", ""},
      {"Cut the nightly settlement run from six hours to forty minutes for every region", ""},
      {"Mentored five engineers through their first production incidents and reviews", ""},
  };
  std::vector<PlacedText> one_column = {{72, 60, "Renee Okafor", 20, true}, {72, 100, "Experience", 14, true}};
  for (const PlacedText& t : placed(72, 130, role)) one_column.push_back(t);
  std::vector<Expected> one_column_lines = {{"Renee Okafor", "B 1.8"}, {"Experience", "B 1.3"}};
  one_column_lines.insert(one_column_lines.end(), role_lines.begin(), role_lines.end());

  // The same role beside a sidebar: the page is read column by column, and every line keeps
  // its own type wherever the reading puts it.
  std::vector<PlacedText> two_columns = {{30, 100, "Skills", 14, true},    {30, 128, "Go, Kafka"},
                                         {30, 142, "PostgreSQL"},         {30, 156, "Terraform"},
                                         {30, 170, "Incident review"}, {160, 100, "Experience", 14, true}};
  for (const PlacedText& t : placed(160, 128, role)) two_columns.push_back(t);
  std::vector<Expected> two_column_lines = {{"Skills", "B 1.3"},   {"Go, Kafka", ""},      {"PostgreSQL", ""},
                                            {"Terraform", ""},     {"Incident review", ""}, {"Experience", "B 1.3"}};
  two_column_lines.insert(two_column_lines.end(), role_lines.begin(), role_lines.end());

  struct Case {
    std::string name;
    std::vector<std::vector<PlacedText>> pages;
    std::vector<Expected> lines;
  };
  std::vector<Expected> two_pages = one_column_lines;
  two_pages.push_back({"Education", "B 1.3"});
  two_pages.push_back({"State University, BSc Computer Science, 2012", ""});
  const std::vector<Case> cases = {
      {"one column", {one_column}, one_column_lines},
      {"sidebar and main column", {two_columns}, two_column_lines},
      {"two pages",
       {one_column, {{72, 60, "Education", 14, true}, {72, 90, "State University, BSc Computer Science, 2012"}}},
       two_pages},
  };
  for (const Case& c : cases) {
    const fs::path pdf = dir / (c.name + ".pdf");
    tw::testing::write_placed_pdf(pdf, c.pages);
    // Through the helper, as the import reads it; in whatever order the page reads, each line
    // has its own form.
    auto result = extract_source_text(pdf, "pdf");
    ASSERT_TRUE(result) << c.name << ": " << result.error().diagnostic();
    std::vector<Expected> got = marked_lines(*result), want = c.lines;
    const auto by_text = [](const Expected& a, const Expected& b) { return a.text < b.text; };
    std::sort(got.begin(), got.end(), by_text);
    std::sort(want.begin(), want.end(), by_text);
    expect_lines(got, want, c.name);
  }
  // A page all in one type says nothing.
  tw::testing::write_pdf(dir / "plain.pdf", {{"Jane Roe", "Software Engineer at Acme"}});
  auto plain = extract_source_text(dir / "plain.pdf", "pdf");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->line_marks.empty());
}

// A long document's pages may be read on two processors; whichever read a page, the text is
// the pages in order, a blank page adds nothing, and each page's marks stay on its own lines
// (a page all in one type leaves its lines plain beside pages that set headings apart).
TEST(LineMarks, EveryPageOfALongPdfKeepsItsPlaceAndItsMarks) {
  TempDir dir;
  // Page p: a bold, larger heading on every third page, nothing at all on every fifth.
  const auto document = [](int pages) {
    std::vector<std::vector<PlacedText>> out;
    std::vector<Expected> lines;
    std::string text;
    for (int p = 1; p <= pages; ++p) {
      std::vector<PlacedText> page;
      std::vector<Expected> page_lines;
      if (p % 5 != 0) {
        double y = 80;
        if (p % 3 == 0) {
          page.push_back({72, y, "Section " + std::to_string(p), 14, true});
          page_lines.push_back({"Section " + std::to_string(p), "B 1.3"});
          y += 30;
        }
        for (int line = 1; line <= 2 + p % 4; ++line, y += 16) {
          const std::string words = "Statement " + std::to_string(line) + " of page " + std::to_string(p) +
                                    " about the quarterly billing rewrite and its rollout";
          page.push_back({72, y, words});
          page_lines.push_back({words, ""});
        }
        std::string page_text;
        for (const Expected& e : page_lines) page_text += (page_text.empty() ? "" : "\n") + e.text;
        text += (text.empty() ? "" : "\n\f\n") + page_text;
      }
      out.push_back(page);
      lines.insert(lines.end(), page_lines.begin(), page_lines.end());
    }
    return std::tuple{out, lines, text};
  };
  for (const int pages : {1, 7, 8, 9, 31}) {
    const std::string name = std::to_string(pages) + " pages";
    const auto [drawn, lines, text] = document(pages);
    const fs::path pdf = dir / (name + ".pdf");
    tw::testing::write_placed_pdf(pdf, drawn);
    auto through_helper = extract_source_text(pdf, "pdf");
    ASSERT_TRUE(through_helper) << name << ": " << through_helper.error().diagnostic();
    EXPECT_EQ(through_helper->text, text) << name;
    expect_lines(marked_lines(*through_helper), lines, name);
    // In this process on one processor alone, page after page: the same reading.
    cpu_set_t allowed, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &one);
        break;
      }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    auto alone = extract_source_text_in_process(pdf, "pdf");
    ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    ASSERT_TRUE(alone) << name << ": " << alone.error().diagnostic();
    EXPECT_EQ(alone->text, text) << name;
    expect_lines(marked_lines(*alone), lines, name + " on one processor");
  }
}

constexpr std::string_view styles_part = R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="22"/></w:rPr></w:rPrDefault></w:docDefaults>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/>
  <w:pPr><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Heading1"/>
  <w:pPr><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:sz w:val="28"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Berschrift3"><w:name w:val="heading 3"/><w:basedOn w:val="Normal"/></w:style>
<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:rPr><w:sz w:val="44"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="JobTitle"><w:name w:val="Job Title"/><w:basedOn w:val="Normal"/><w:rPr><w:b/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="BodyText"><w:name w:val="Body Text"/><w:basedOn w:val="Heading1"/>
  <w:pPr><w:outlineLvl w:val="9"/></w:pPr><w:rPr><w:b w:val="0"/><w:sz w:val="22"/></w:rPr></w:style>
<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/><w:rPr><w:b/></w:rPr></w:style>
<w:style w:type="character" w:styleId="Emphasis"><w:name w:val="Emphasis"/><w:rPr><w:i/></w:rPr></w:style>
</w:styles>)";

std::string paragraph(std::string_view style, std::string_view runs) {
  std::string p = "<w:p>";
  if (!style.empty()) p += "<w:pPr><w:pStyle w:val=\"" + std::string(style) + "\"/></w:pPr>";
  return p + std::string(runs) + "</w:p>";
}
std::string run(std::string_view properties, std::string_view text) {
  return "<w:r>" + (properties.empty() ? std::string() : "<w:rPr>" + std::string(properties) + "</w:rPr>") +
         "<w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}

// Each case: the paragraph under test between two paragraphs of body text (so the body's size is
// the document's), and the form its line reads with.
TEST(LineMarks, WordRunsAndStylesGiveEachParagraphItsForm) {
  const std::string body = paragraph("", run("", "Built the quarterly planning model used by every regional team."));
  struct Case {
    std::string name;
    std::string paragraph;
    std::string form;
  };
  const std::vector<Case> cases = {
      {"a run in bold", paragraph("", run("<w:b/>", "Senior Engineer")), "B"},
      {"bold switched off", paragraph("", run("<w:b w:val=\"0\"/>", "Senior Engineer")), ""},
      {"bold as false", paragraph("", run("<w:b w:val=\"false\"/>", "Senior Engineer")), ""},
      {"italic run", paragraph("", run("<w:i/>", "Kestrel Dynamics")), "I"},
      {"a larger run", paragraph("", run("<w:sz w:val=\"33\"/>", "Experience")), "1.5"},
      {"mostly bold", paragraph("", run("<w:b/>", "Senior Platform Engineer") + run("", ", Acme")), "B"},
      {"half bold is not", paragraph("", run("<w:b/>", "Senior Engineer") + run("", ", Kestrel Dynamics")), ""},
      {"a bold character style", paragraph("", run("<w:rStyle w:val=\"Strong\"/>", "Senior Engineer")), "B"},
      {"an italic character style", paragraph("", run("<w:rStyle w:val=\"Emphasis\"/>", "Kestrel Dynamics")), "I"},
      {"heading 1 by outline level", paragraph("Heading1", run("", "Experience")), "B H1 1.5"},
      {"heading 2 on its base", paragraph("Heading2", run("", "Work History")), "B H2 1.3"},
      {"heading by its name alone", paragraph("Berschrift3", run("", "Senior Engineer")), "H3"},
      {"title", paragraph("Title", run("", "Renee Okafor")), "H1 2.0"},
      {"a style based on bold", paragraph("JobTitle", run("", "Staff Engineer")), "B"},
      {"body text under a heading base", paragraph("BodyText", run("", "Worked on billing")), ""},
      {"the run overrides its style", paragraph("JobTitle", run("<w:b w:val=\"0\"/>", "Staff Engineer")), ""},
      {"own outline level",
       "<w:p><w:pPr><w:outlineLvl w:val=\"2\"/></w:pPr>" + run("", "Projects") + "</w:p>", "H3"},
      // A change tracked in a run's formatting keeps the run's form as it is now.
      {"previous formatting of a tracked change",
       paragraph("", "<w:r><w:rPr><w:rPrChange w:id=\"1\"><w:rPr><w:b/></w:rPr></w:rPrChange></w:rPr>"
                     "<w:t>Senior Engineer</w:t></w:r>"),
       ""},
  };
  for (const Case& c : cases) {
    auto result = extract_docx_document_xml(tw::testing::wordml_document(body + c.paragraph + body), styles_part);
    ASSERT_TRUE(result) << c.name << ": " << result.error().text();
    const std::vector<Expected> lines = marked_lines(*result);
    ASSERT_EQ(lines.size(), 3u) << c.name << ":\n" << result->text;
    EXPECT_EQ(lines[1].form, c.form) << c.name;
    EXPECT_EQ(lines[0].form, "") << c.name;
  }
  // Without its styles part a document reads as before, its runs' own form kept.
  auto unstyled = extract_docx_document_xml(
      tw::testing::wordml_document(body + paragraph("Heading1", run("", "Experience")) +
                                   paragraph("", run("<w:b/>", "Senior Engineer")) + body));
  ASSERT_TRUE(unstyled);
  expect_lines(marked_lines(*unstyled),
               {{"Built the quarterly planning model used by every regional team.", ""},
                {"Experience", ""},
                {"Senior Engineer", "B"},
                {"Built the quarterly planning model used by every regional team.", ""}},
               "without styles");
  // A styles part that does not read costs the marks, not the text.
  auto damaged = extract_docx_document_xml(tw::testing::wordml_document(body), "<w:styles><w:style");
  ASSERT_TRUE(damaged);
  EXPECT_TRUE(damaged->line_marks.empty());
}

// Word numbers an outline's headings as it numbers a list ("2. Employment", "II. Experience", or
// a level that shows no number at all): the paragraph stays a heading, not a list item, whether
// its style or its own outline level makes it one. A list item stays one.
TEST(LineMarks, ANumberedHeadingIsNoListItem) {
  const std::string body = paragraph("", run("", "Built the quarterly planning model used by every regional team."));
  const auto numbered = [](std::string_view style, std::string_view own, std::string_view text) {
    std::string p = "<w:p><w:pPr>";
    if (!style.empty()) p += "<w:pStyle w:val=\"" + std::string(style) + "\"/>";
    p += "<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>" + std::string(own) + "</w:pPr>";
    return p + run("", text) + "</w:p>";
  };
  struct Case {
    std::string name;
    std::string paragraph;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"section title in a heading style", numbered("Heading1", "", "EMPLOYMENT"), "EMPLOYMENT"},
      {"role heading on a heading style's base",
       numbered("Heading2", "", "Freelance Product Designer, Self-employed Feb 2021 \u2014 Present"),
       "Freelance Product Designer, Self-employed Feb 2021 \u2014 Present"},
      {"heading by its style's name", numbered("Berschrift3", "", "Work History"), "Work History"},
      {"own outline level", numbered("", "<w:outlineLvl w:val=\"1\"/>", "Experience"), "Experience"},
      {"list item", numbered("", "", "Grew online sales by 38%"), "- Grew online sales by 38%"},
      {"list item in body text", numbered("BodyText", "", "Grew online sales by 38%"), "- Grew online sales by 38%"},
      {"list item whose own level is body text", numbered("Heading1", "<w:outlineLvl w:val=\"9\"/>", "Grew sales"),
       "- Grew sales"},
  };
  for (const Case& c : cases) {
    auto result = extract_docx_document_xml(tw::testing::wordml_document(body + c.paragraph + body), styles_part);
    ASSERT_TRUE(result) << c.name << ": " << result.error().text();
    const std::vector<Expected> lines = marked_lines(*result);
    ASSERT_EQ(lines.size(), 3u) << c.name << ":\n" << result->text;
    EXPECT_EQ(lines[1].text, c.line) << c.name;
  }
}

// A paragraph broken into lines gives each line its mark; the package's styles part is read
// beside its main part.
TEST(LineMarks, AWordPackageReadsItsStylesPart) {
  TempDir dir;
  const std::string document = tw::testing::wordml_document(
      paragraph("Heading2", run("", "Experience")) +
      paragraph("", run("<w:b/>", "Senior Engineer") + "<w:r><w:br/></w:r>" + run("<w:b/>", "Kestrel Dynamics")) +
      paragraph("", run("", "Led the migration of the billing platform to event sourcing.")));
  tw::testing::write_zip(dir / "styled.docx", {{"[Content_Types].xml", "<Types/>"},
                                                {"word/document.xml", document},
                                                {"word/styles.xml", std::string(styles_part)}});
  auto result = extract_source_text(dir / "styled.docx", "docx");
  ASSERT_TRUE(result) << result.error().diagnostic();
  expect_lines(marked_lines(*result),
               {{"Experience", "B H2 1.3"},
                {"Senior Engineer", "B"},
                {"Kestrel Dynamics", "B"},
                {"Led the migration of the billing platform to event sourcing.", ""}},
               "package");
}

TEST(LineMarks, MarkdownHeadingsAndBoldLines) {
  struct Case {
    std::string line;
    std::string form;
  };
  const std::vector<Case> cases = {
      {"# Renee Okafor", "H1"},          {"## Experience", "H2"},       {"###### Deep", "H6"},
      {"####### Seven", ""},             {"#hashtag", ""},             {"**Senior Engineer**", "B"},
      {"__Kestrel Dynamics__", "B"},     {"**Lead** the migration", ""}, {"**a** and **b**", ""},
      {"- Built the billing platform", ""}, {"  ## Indented", "H2"},
  };
  std::string text;
  for (const Case& c : cases) text += c.line + "\n";
  text += "```\n# not a heading\n```\n";
  const LineMarks marks = markdown_line_marks(text);
  ASSERT_EQ(marks.size(), cases.size() + 3);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(form_of(marks[i]), cases[i].form) << cases[i].line;
  EXPECT_EQ(form_of(marks[cases.size() + 1]), "") << "inside a fence";
  EXPECT_TRUE(markdown_line_marks("Plain text\nwith no marks\n").empty());
}

TEST(LineMarks, TheSideRecordReadsOnlyForTheTextItWasMadeFor) {
  const LineMarks marks = {{true, false, 1.4f, 2}, {}, {false, true, 1.0f, 0}};
  const std::string file = encode_line_marks(marks, 3);
  EXPECT_EQ(decode_line_marks(file, 3), marks);
  // Only marked lines are written.
  EXPECT_EQ(file.find("\"line\": 2"), std::string::npos) << file;
  EXPECT_NE(file.find("\"schemaVersion\": 1"), std::string::npos) << file;
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"another line count", file},
      {"a newer form", R"({"schemaVersion": 2, "lineCount": 3, "lines": []})"},
      {"line 0", R"({"schemaVersion": 1, "lineCount": 3, "lines": [{"line": 0, "bold": true}]})"},
      {"past the end", R"({"schemaVersion": 1, "lineCount": 3, "lines": [{"line": 4, "bold": true}]})"},
      {"no size", R"({"schemaVersion": 1, "lineCount": 3, "lines": [{"line": 1, "size": 0}]})"},
      {"damaged", R"({"schemaVersion": 1, "lineCount": 3, "lines": [)"},
  };
  for (const auto& [name, bytes] : refused)
    EXPECT_FALSE(decode_line_marks(bytes, name == "another line count" ? 4 : 3)) << name;
}

// The marks follow the text through the normalisation and the reader's own line ends.
TEST(LineMarks, MarksFollowTheLinesTheReaderCounts) {
  const LineMark bold{true, false, 1.0f, 0};
  // Blank lines fold into one, trailing white space goes, and leading blank lines are dropped.
  const std::string raw = "\n  \nExperience  \n\n\n\nSenior Engineer\r\nKestrel\n";
  const LineMarks raw_marks = {{}, {}, bold, {}, {}, {}, bold, {}};
  const LineMarks normalised = marks_after_normalization(raw, raw_marks);
  EXPECT_EQ(normalize_extracted_text(raw), "Experience\n\nSenior Engineer\nKestrel");
  EXPECT_EQ(normalised, (LineMarks{bold, {}, bold, {}}));
  // A line the reader ends again inside (a line separator) gives both parts its mark.
  const std::string text = "Experience\nSenior Engineer\u2028Kestrel\nLed";
  EXPECT_EQ(reader_line_count(text), 4u);
  const LineMarks extractor_marks = {bold, bold, {}};
  EXPECT_EQ(marks_by_reader_line(text, extractor_marks), (LineMarks{bold, bold, bold, {}}));
}

}  // namespace
}  // namespace tw::services::import
