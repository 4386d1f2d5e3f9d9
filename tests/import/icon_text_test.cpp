// What an icon font prints is no text of the document: its private-use glyphs, and the ligature
// names it draws as icons where the font is missing or the text maps each glyph to its name.
#include <gtest/gtest.h>

#include "services/import/icon_text.hpp"
#include "services/import/text_extraction.hpp"
#include "support/document_fixtures.hpp"

namespace tw::services::import {
namespace {

// The rows before "What stays" lose their icons and the space left behind: the five spaces after
// check_circle_outlined shrink to the one after the bullet. "account_balanceEducation" is cut
// where the name meets the capital, and "workWork Experience" loses "work" because the title
// repeats it. The later rows guard against cutting too much: max_connections has an underscore too
// but stands inside a statement, and the "e" of eBay is no icon name.
TEST(IconText, IconNamesAndGlyphsAreNoText) {
  const struct {
    const char* what;
    const char* text;
    const char* read;
  } cases[] = {
      {"a name joined by underscores before a statement", "\u2022 check_circle_outlined     Grew online sales by 38%",
       "\u2022 Grew online sales by 38%"},
      {"before a heading, no mark", "location_on Chicago, IL", "Chicago, IL"},
      {"run onto a section title", "account_balanceEducation", "Education"},
      {"a lower-case name run onto the title it names", "workWork Experience", "Work Experience"},
      {"the same, in another case", "languageLANGUAGES", "LANGUAGES"},
      {"two names before the text", "date_range event_note Jan 2019 - Present", "Jan 2019 - Present"},
      {"names run onto the titles of a menu", "workWork Experience account_balanceEducation",
       "Work Experience Education"},
      {"a private-use glyph before a place", "\uF3C5 Berlin, Germany", "Berlin, Germany"},
      {"private-use glyphs between fields", "jane@example.com \uF095 (512) 555-0142", "jane@example.com (512) 555-0142"},
      {"a glyph of a supplementary private plane", "\U000F0219 Analyst", "Analyst"},
      // What stays.
      {"a line of icon names alone", "check_circle_outlined", "check_circle_outlined"},
      {"a menu of names and words apart", "work account_balance call", "work account_balance call"},
      {"a lower-case brand before its word", "eBay Marketplace", "eBay Marketplace"},
      {"a word that names no title after it", "iOS Developer", "iOS Developer"},
      {"a name joined by underscores inside a statement", "Tuned max_connections for the pool",
       "Tuned max_connections for the pool"},
      {"a file name run onto nothing", "Wrote config_loader in Go", "Wrote config_loader in Go"},
      {"an ordinary statement", "\u2022 Led the billing review", "\u2022 Led the billing review"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run lists every row that changed.
  for (const auto& c : cases) EXPECT_EQ(drop_icon_text(c.text), c.read) << c.what;
  // Lines keep their places, one that is icons alone included.
  EXPECT_EQ(drop_icon_text("work_history\nwork_historyWork History\n\n\uE8F9\nAcme"),
            "work_history\nWork History\n\n\uE8F9\nAcme");
}

// A PDF may put six capitals and a plus sign before the name of an embedded subset, so names are
// tried with and without that prefix, and with spaces or run together. OpenSymbol is the near
// miss: a symbol font by name that must not count as an icon font.
TEST(IconText, FontsOfIconsAreKnownByName) {
  const struct {
    const char* name;
    bool icons;
  } cases[] = {
      {"ABCDEF+FontAwesome", true},           {"Font Awesome 6 Free Solid", true}, {"MaterialIcons-Regular", true},
      {"Material Symbols Outlined", true},    {"BCDEFG+Ionicons", true},           {"icomoon", true},
      {"ABCDEF+DejaVuSans-Bold", false},      {"Roboto", false},                   {"OpenSymbol", false},
      {"Helvetica", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_icon_font_name(c.name), c.icons) << c.name;
}

// LibreOffice saves a theme's icons as italic runs of their names, run onto the title they mark.
TEST(IconText, AWordDocumentsIconRunsReadAsNoText) {
  // In the first paragraph the icon name and the title are separate runs with nothing between
  // them, so they meet as "workWork Experience" once joined. In the last two the text run begins
  // with spaces, which xml:space="preserve" keeps. The second paragraph has no icon and must come
  // through unchanged.
  const std::string body =
      "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>work</w:t></w:r><w:r><w:t>Work Experience</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>Verity Mutual Insurance Company</w:t></w:r></w:p>"
      "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>location_on</w:t></w:r><w:r><w:t xml:space=\"preserve\"> Chicago, IL</w:t></w:r></w:p>"
      "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>check_circle_outlined</w:t></w:r>"
      "<w:r><w:t xml:space=\"preserve\">      Grew online policy sales by 38%</w:t></w:r></w:p>";
  auto read = extract_docx_document_xml(tw::testing::wordml_document(body), "");
  ASSERT_TRUE(read) << read.error().diagnostic();
  // One line for each paragraph: the icon names are gone together with the spaces that followed
  // them, and no paragraph is lost or merged.
  EXPECT_EQ(read->text, "Work Experience\nVerity Mutual Insurance Company\nChicago, IL\nGrew online policy sales by 38%");
}

}  // namespace
}  // namespace tw::services::import
