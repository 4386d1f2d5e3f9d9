// What printers and word processors put on the page beside the text a person reads: ligatures
// set as one character, runs of type that touch with no space between them, and the mark of an
// empty list item.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/import/date_runs.hpp"
#include "services/import/document_reader.hpp"
#include "services/import/ligatures.hpp"
#include "services/import/page_reading.hpp"
#include "services/import/run_together.hpp"
#include "services/import/text_extraction.hpp"
#include "support/document_fixtures.hpp"
#include "support/vault_fixture.hpp"

namespace tw::services::import {
namespace {

using tw::testing::TempDir;

// Each ligature as the text a person reads, and the siblings that stay as they are: letters
// that are no ligature of two (æ, œ, ß, ŉ), and presentation forms of other kinds.
TEST(Ligatures, EveryLigatureReadsAsItsLetters) {
  const struct {
    std::string typed, read;
  } cases[] = {
      {"\uFB01ve years of cash-\uFB02ow at North\uFB01eld", "five years of cash-flow at Northfield"},
      {"\uFF46\uFF49ve", "\uFF46\uFF49ve"},  // full-width letters are no ligature
      {"bake-o\uFB00, e\uFB03cient, ba\uFB04ed", "bake-off, efficient, baffled"},
      {"Ba\uFB06ian, Ca\uFB05le", "Bastian, Castle"},
      {"\u0132ssel, \u0133s, \u01C4uro, \u01C5uro, \u01C6uro, \u01C7ubljana, \u01C9, \u01CAovi Sad, \u01CC, "
       "\u01F1, \u01F2, \u01F3",
       "IJssel, ijs, D\u017Duro, D\u017Euro, d\u017Euro, LJubljana, lj, NJovi Sad, nj, DZ, Dz, dz"},
      {"\uFB13\uFB14\uFB15\uFB16\uFB17", "\u0574\u0576\u0574\u0565\u0574\u056B\u057E\u0576\u0574\u056D"},
      {"\u00C6sop, c\u0153ur, Stra\u00DFe, \u0149", "\u00C6sop, c\u0153ur, Stra\u00DFe, \u0149"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(spell_out_ligatures(c.typed), c.read) << c.typed;
}

// A Word document and a PDF that set ligatures as characters read as their letters, in text
// runs, character references and a PDF's glyphs alike.
TEST(Ligatures, WordAndPdfTextReadTheLetters) {
  TempDir dir;
  const auto docx = dir / "ligatures.docx";
  tw::testing::write_docx(docx, tw::testing::wordml_document(
                                    "<w:p><w:r><w:t>Prepared \uFB01ve cash-\uFB02ow reports</w:t></w:r></w:p>"
                                    "<w:p><w:r><w:t>Northfield, North&#xFB01;eld and Nor</w:t></w:r>"
                                    "<w:r><w:rPr><w:b/></w:rPr><w:t>th\uFB01</w:t></w:r><w:r><w:t>eld</w:t></w:r></w:p>"));
  auto word = extract_source_text(docx, "docx");
  ASSERT_TRUE(word) << word.error().diagnostic();
  EXPECT_EQ(word->text, "Prepared five cash-flow reports\nNorthfield, Northfield and Northfield");

  const auto pdf = dir / "ligatures.pdf";
  tw::testing::write_placed_pdf(pdf, {{{72, 100, "Experience", 14, true},
                                       {72, 130, "Northfield Hydrology Lab", 11, true},
                                       {72, 150, "\u2022 Built the \uFB01rst cash-\uFB02ow model in \uFB01ve weeks", 11},
                                       {72, 170, "\u2022 Cut o\uFB00-cycle costs by a\uFB03liate audits", 11}}});
  auto page = extract_source_text(pdf, "pdf");
  ASSERT_TRUE(page) << page.error().diagnostic();
  EXPECT_EQ(page->text, "Experience\nNorthfield Hydrology Lab\n\u2022 Built the first cash-flow model in five weeks\n"
                        "\u2022 Cut off-cycle costs by affiliate audits");
  const auto in_process = extract_source_text_in_process(pdf, "pdf");
  ASSERT_TRUE(in_process);
  EXPECT_EQ(in_process->text, page->text);
  EXPECT_EQ(in_process->line_marks.size(), page->line_marks.size());
}

// One run of a line as the library gives it: its text, its left and right edges, its type, and
// where its face changes inside it.
struct PrintedRun {
  std::string text;
  double x0 = 0, x1 = 0, size = 10;
  bool bold = false;
  bool space_after = true;
  std::size_t face_change = 0;
};

PageLine line_of(const std::vector<PrintedRun>& runs) {
  PageLine l{1e9, 200, -1e9, 212, {}, true, 0, {}};
  for (const PrintedRun& r : runs) {
    PageWord w{r.x0, r.x1, l.text.size(), l.text.size() + r.text.size(), 212 - r.size, 212, r.size, r.bold};
    w.face_change = r.face_change;
    l.words.push_back(w);
    l.text += r.text;
    if (r.space_after && &r != &runs.back()) l.text += ' ';
    l.x_min = std::min(l.x_min, r.x0), l.x_max = std::max(l.x_max, r.x1);
  }
  return l;
}

// Two runs of type that touch are two words where the kind of letter changes between them, and
// two lines where the first is the head of its line in a face of its own: a section title set in a
// column beside its first line, an employer before its dates in a smaller type, a bold title before
// the plain employer. One word in two faces (a letter or a sign from another font, a small
// capital's first letter in a larger size) and two touching words of one type stay one.
TEST(PrintedRuns, RunsOfTypeThatTouchArePartedWhereTheirKindChanges) {
  const struct {
    const char* what;
    std::vector<PrintedRun> runs;
    std::optional<std::string> read;
  } cases[] = {
      {"a section title in capitals beside its text",
       {{"SUMMARY", 72, 122.38, 10, true, false}, {"Controller", 122.39, 162.4}, {"with", 164.9, 182.2},
        {"audit", 184.7, 204.2}},
       "SUMMARY\nController with audit"},
      {"a section title beside an employer",
       {{"EXPERIENCE", 72, 128.8, 10, true, false}, {"Kranichfeld", 128.83, 176.8}, {"Energie", 179.2, 210},
        {"GmbH", 212.5, 240}, {"|", 243, 245}, {"Head", 248, 270}},
       "EXPERIENCE\nKranichfeld Energie GmbH | Head"},
      {"an employer before its dates in a smaller type",
       {{"Kranichfeld", 76, 156.5, 12}, {"Energie", 161, 215.3, 12}, {"GmbH", 219.8, 264.48, 12, false, false},
        {"2021", 264.48, 293.1}, {"-", 296.7, 300.7}, {"Present", 304.3, 346.5}},
       "Kranichfeld Energie GmbH\n2021 - Present"},
      {"a legal form's stop before the dates",
       {{"Eaux", 76, 100, 12}, {"S.A.", 103, 124, 12, false, false}, {"2014", 124.01, 150}, {"-", 153, 157},
        {"2017", 160, 186}},
       "Eaux S.A.\n2014 - 2017"},
      {"a bold title run into the employer inside one word",
       {{"Charge", 72, 110, 10, true}, {"NurseBuckeye", 113, 190, 10, true, true, 5}, {"Home", 193, 220},
        {"Care", 223, 245}},
       "Charge Nurse\nBuckeye Home Care"},
      {"dates run together after the line's head",
       {{"Analyst", 72, 110, 10, true}, {"Jun", 140, 158}, {"2019", 161, 185, 10, false, false},
        {"Dec", 185.01, 204, 9}, {"2021", 207, 231, 9}},
       "Analyst Jun 2019 Dec 2021"},
      {"a bold word run into the next inside a statement",
       {{"Led", 72, 90}, {"the", 93, 110}, {"Platform", 113, 150, 10, true, false}, {"Kestrel", 150.01, 185, 10},
        {"rollout", 188, 220}},
       "Led the Platform Kestrel rollout"},
      {"a title run into the employer after the line's head",
       {{"Software", 72, 110, 10, true}, {"Engineer,", 113, 150, 10}, {"PlatformKestrel", 153, 225, 10, false, true, 8},
        {"Dynamics", 228, 270}},
       "Software Engineer, Platform Kestrel Dynamics"},
      {"an accent from another font", {{"Zo\u00EB", 72, 95, 10, false, true, 2}, {"Brandst\u00E4tter", 99, 160}},
       std::nullopt},
      {"a currency sign from another font", {{"worth", 72, 95}, {"\u20AC310M", 99, 130, 10, false, true, 3}},
       std::nullopt},
      {"a small capital's first letter", {{"W", 62.1, 74.6, 14.7, false, false}, {"ORK", 74.6, 96.1, 10.5}},
       std::nullopt},
      {"a capital and small letters in a larger first letter",
       {{"E", 62.1, 70, 14.7, false, false}, {"xperience", 70, 120, 10.5}}, std::nullopt},
      {"two touching words of one type", {{"Kestrel", 60, 100, 10, false, false}, {"Dynamics", 99.5, 140}},
       std::nullopt},
      {"a product's name in one face", {{"HubSpot", 72, 110}, {"and", 113, 130}}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<PageLine> lines = {line_of({{"Experience", 60, 110}}), line_of(c.runs)};
    const std::string shown = lines[1].text;
    const std::string page = "Experience\n" + shown + "\nBuilt the dashboards\n";
    const auto read = part_runs_set_together(lines, page);
    if (!c.read) {
      EXPECT_EQ(read, std::nullopt) << c.what;
      EXPECT_EQ(lines[1].text, shown) << c.what;
      continue;
    }
    EXPECT_EQ(read, "Experience\n" + *c.read + "\nBuilt the dashboards\n") << c.what;
    // The line's own text parts with a space, each word still on its own letters.
    std::string spaced = *c.read;
    std::replace(spaced.begin(), spaced.end(), '\n', ' ');
    EXPECT_EQ(lines[1].text, spaced) << c.what;
    for (std::size_t k = 0; k < c.runs.size(); ++k) {
      const PageWord& w = lines[1].words[k];
      const std::string word = lines[1].text.substr(w.start, w.end - w.start);
      std::string expected = c.runs[k].text;
      if (c.runs[k].face_change > 0 && word.size() > expected.size()) expected.insert(c.runs[k].face_change, " ");
      EXPECT_EQ(word, expected) << c.what;
    }
  }
}

// A run of words at a line's end on a baseline of its own, in the line's type (a date column
// floated beside a role's first statement, half a line above or below it), reads as a line of
// its own, before its line where it stands higher; a raised or lowered run in a smaller type (a
// footnote's mark, an ordinal's letters) and words of one baseline stay.
TEST(PrintedRuns, ARunOnAnotherBaselineReadsAsItsOwnLine) {
  // Words at their left edges and bottoms, 9.7 points tall unless given.
  struct Word {
    std::string text;
    double x0 = 0, bottom = 461, height = 9.7;
  };
  const auto line = [](const std::vector<Word>& words) {
    PageLine l{1e9, 1e9, -1e9, -1e9, {}, true, 0, {}};
    for (const Word& w : words) {
      if (!l.text.empty()) l.text += ' ';
      const double x1 = w.x0 + 5.0 * static_cast<double>(w.text.size());
      l.words.push_back({w.x0, x1, l.text.size(), l.text.size() + w.text.size(), w.bottom - w.height, w.bottom});
      l.text += w.text;
      l.x_min = std::min(l.x_min, w.x0), l.x_max = std::max(l.x_max, x1);
      l.y_min = std::min(l.y_min, w.bottom - w.height), l.y_max = std::max(l.y_max, w.bottom);
    }
    return l;
  };
  const struct {
    const char* what;
    std::vector<Word> words;
    std::optional<std::string> read;
  } cases[] = {
      {"dates floated above the first statement",
       {{"\u25E6", 150}, {"Managed", 160}, {"a", 200}, {"budget", 210}, {"across", 245}, {"Jun", 323.6, 456.5},
        {"2019", 339.6, 456.5}, {"-", 361.6, 456.5}, {"Dec", 367.2, 456.5}, {"2022", 385.4, 456.5}},
       "Jun 2019 - Dec 2022\n\u25E6 Managed a budget across"},
      {"dates below the heading's line",
       {{"Analyst", 72}, {"|", 110}, {"Globex", 118}, {"2013", 330, 465.5}, {"-", 352, 465.5}, {"2015", 358, 465.5}},
       "Analyst | Globex\n2013 - 2015"},
      {"a footnote's mark", {{"Globex", 72}, {"1", 103, 457, 6}}, std::nullopt},
      {"an ordinal's letters", {{"the", 72}, {"21", 90}, {"st", 101, 457, 6.5}, {"floor", 112}}, std::nullopt},
      {"one baseline", {{"Jun", 72}, {"2019", 90, 461.5}, {"-", 115, 460.8}, {"Present", 121}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::vector<PageLine> lines = {line({{"Experience", 60, 440}}), line(c.words)};
    EXPECT_EQ(may_end_on_another_baseline(lines), c.read.has_value()) << c.what;
    const std::string page = "Experience\n" + lines[1].text + "\nBuilt the dashboards\n";
    const auto read = part_runs_on_another_baseline(lines, page);
    if (!c.read) {
      EXPECT_EQ(read, std::nullopt) << c.what;
      continue;
    }
    EXPECT_EQ(read, "Experience\n" + *c.read + "\nBuilt the dashboards\n") << c.what;
  }
}

// A date range that a layout ran onto the word before it, where the document keeps nothing of
// the two boxes (LibreOffice saves a theme's floated dates into the heading's own run), reads as
// a range of its own; a number in a word, a range inside an address or a link, and a year with no
// range after it stay.
TEST(PrintedRuns, ADateRangeRunOntoAWordReadsApart) {
  const struct {
    std::string typed, read;
  } cases[] = {
      {"Kranichfeld Energie GmbH2021 - Present", "Kranichfeld Energie GmbH 2021 - Present"},
      {"Tallowood Freight Lines Pty Ltd2019 – 2021", "Tallowood Freight Lines Pty Ltd 2019 – 2021"},
      {"Kettle & Crumb Café2021-now", "Kettle & Crumb Café 2021-now"},
      {"Quillon2023—Current", "Quillon 2023—Current"},
      {"Lindqvist & Borg AB2016 - Sep 2019", "Lindqvist & Borg AB 2016 - Sep 2019"},
      {"Associates2019 -Dec 2022 and Radio2016 - 2017", "Associates 2019 -Dec 2022 and Radio 2016 - 2017"},
      {"Windows2000 and Office2019 users", "Windows2000 and Office2019 users"},
      {"ISO9001 - certified, Q42019 - Q12020", "ISO9001 - certified, Q42019 - Q12020"},
      {"jane2019-2021@example.com, example.com/cv2019-2021", "jane2019-2021@example.com, example.com/cv2019-2021"},
      {"Acme 2019 - 2021, Acme2019 - mid", "Acme 2019 - 2021, Acme2019 - mid"},
      // A start with its month in digits.
      {"Systems Administrator2016-08 - 2019-02", "Systems Administrator 2016-08 - 2019-02"},
      {"Site Reliability Engineer2022-05 \u2013 Present", "Site Reliability Engineer 2022-05 \u2013 Present"},
      {"Part2019-08 of the plan, SKU2019-081 - 2", "Part2019-08 of the plan, SKU2019-081 - 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(part_date_ranges_run_on(c.typed), c.read) << c.typed;

  TempDir dir;
  const auto docx = dir / "riga.docx";
  tw::testing::write_docx(docx, tw::testing::wordml_document(
                                    "<w:p><w:r><w:t>Work Experience</w:t></w:r></w:p>"
                                    "<w:p><w:r><w:t>Kranichfeld Energie GmbH2021 - Present</w:t></w:r></w:p>"
                                    "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Head of Financial Control</w:t></w:r></w:p>"));
  auto word = extract_source_text(docx, "docx");
  ASSERT_TRUE(word) << word.error().diagnostic();
  EXPECT_EQ(word->text, "Work Experience\nKranichfeld Energie GmbH 2021 - Present\nHead of Financial Control");
}

// Where a layout drew a range's dash or the gap between an employer and its place by its style
// sheet and the printer kept nothing of it, the runs read apart: a year run onto the end of its
// range, a month and its year run onto the title before them, a legal form run onto its place.
// A month's letters inside a name, a name with a number, a year with no range after it and a
// camel-case name stay as written.
TEST(PrintedRuns, DatesAndPlacesThatLostTheirSeamReadApart) {
  const struct {
    std::string typed, read;
  } cases[] = {
      {"April 2021Present", "April 2021 \u2013 Present"},
      {"September 2017March 2021", "September 2017 \u2013 March 2021"},
      {"Jan 2014Aug 2017", "Jan 2014 \u2013 Aug 2017"},
      {"Sept. 2011Dec. 2013", "Sept. 2011 \u2013 Dec. 2013"},
      {"2019Current", "2019 \u2013 Current"},
      {"Head of Financial ControlApril 2021Present", "Head of Financial Control April 2021 \u2013 Present"},
      {"Senior Financial AnalystSeptember 2017March 2021", "Senior Financial Analyst September 2017 \u2013 March 2021"},
      {"SDE-IIAugust 2019June 2022", "SDE-II August 2019 \u2013 June 2022"},
      {"Charge NurseMar 2019Now", "Charge Nurse Mar 2019 \u2013 Now"},
      {"Kranichfeld Energie GmbHBerlin, Germany", "Kranichfeld Energie GmbH\tBerlin, Germany"},
      {"Pemberton Vale LtdLondon, United Kingdom", "Pemberton Vale Ltd\tLondon, United Kingdom"},
      {"Compagnie Aur\u00e9lienne des Eaux S.A.Lyon, France", "Compagnie Aur\u00e9lienne des Eaux S.A.\tLyon, France"},
      {"Kaveri Cloudworks Pvt. Ltd.Bengaluru, Karnataka, India", "Kaveri Cloudworks Pvt. Ltd.\tBengaluru, Karnataka, India"},
      {"Meranti Pay Pte. Ltd.Singapore\nLed a team", "Meranti Pay Pte. Ltd.\tSingapore\nLed a team"},
      // Names, numbers and words that only look so.
      {"Marchetti Group, 2019", "Marchetti Group, 2019"},
      {"DeMay Labs since 2020", "DeMay Labs since 2020"},
      {"Office2019 and Windows2000Pro", "Office2019 and Windows2000Pro"},
      {"April 2021 \u2013 Present", "April 2021 \u2013 Present"},
      {"Class of 2019Presentation", "Class of 2019Presentation"},
      {"CoStar, Inc.", "CoStar, Inc."},
      {"HubSpot, Boston", "HubSpot, Boston"},
      {"Ltd Partnership", "Ltd Partnership"},
      {"Hooli IncOrporated", "Hooli IncOrporated"},
      {"Analyst at Hooli Inc. Boston, MA", "Analyst at Hooli Inc. Boston, MA"},
  };
  for (const auto& c : cases) EXPECT_EQ(part_dates_run_together(c.typed), c.read) << c.typed;

  // Two runs of a paragraph, as LibreOffice saves a theme whose dash and gap its style sheet drew.
  TempDir dir;
  const auto docx = dir / "relaxed.docx";
  tw::testing::write_docx(docx, tw::testing::wordml_document(
                                    "<w:p><w:r><w:t>Work Experience</w:t></w:r></w:p>"
                                    "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Head of Financial Control</w:t></w:r>"
                                    "<w:r><w:t>April 2021Present</w:t></w:r></w:p>"
                                    "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Kranichfeld Energie GmbH</w:t></w:r>"
                                    "<w:r><w:t>Berlin, Germany</w:t></w:r></w:p>"));
  auto word = extract_source_text(docx, "docx");
  ASSERT_TRUE(word) << word.error().diagnostic();
  EXPECT_EQ(word->text,
            "Work Experience\nHead of Financial Control April 2021 \u2013 Present\nKranichfeld Energie GmbH\tBerlin, Germany");
}

// The mark of an empty list item right above the items of its list (as AbiWord prints one before
// each list) is no line; a mark the library set apart from its own item's text, a mark before
// another list's items, and a line of one letter or number stay.
TEST(PrintedRuns, AnEmptyListItemsMarkIsDropped) {
  const struct {
    std::string page;
    std::optional<std::string> read;
  } cases[] = {
      {"Marketing Manager\nJun 2019 - Dec 2022\n   \u2022\n   \u2022 Managed a $3M budget\n   \u2022 Rebuilt the site\n",
       "Marketing Manager\nJun 2019 - Dec 2022\n   \u2022 Managed a $3M budget\n   \u2022 Rebuilt the site\n"},
      {"Analyst\n\u25E6\n\u25E6 Closed the books\n\u25AA\n\u25AA Led audits", "Analyst\n\u25E6 Closed the books\n\u25AA Led audits"},
      {"Analyst\n-\n- Closed the books\n*\n* Led audits\n\uF0B7\n\uF0B7 Cut costs",
       "Analyst\n- Closed the books\n* Led audits\n\uF0B7 Cut costs"},
      {"Analyst\n\u2022\nClosed the books\n\u2022\nLed audits\n", std::nullopt},
      {"Analyst\n\u2022\n\u25E6 Closed the books\n", std::nullopt},
      {"Analyst\n\u2022\n\n\u2022 Closed the books\n", std::nullopt},
      {"Appendix\nA\nA list of papers\n2021\n2021 in review\n", std::nullopt},
      {"Analyst\n\u2022\n\u2022Closed the books", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_empty_list_items(c.page), c.read) << c.page;
}

}  // namespace
}  // namespace tw::services::import
