// Runs of type a printer set over one another read one after the other, in the order they were
// drawn; a run drawn over itself reads once; a run over a rule or a box reads as it stands.
#include <gtest/gtest.h>

#include <cstdio>

#include "services/import/overprinted_runs.hpp"
#include "services/import/text_extraction.hpp"
#include "support/document_fixtures.hpp"
#include "support/vault_fixture.hpp"

namespace tw::services::import {
namespace {

namespace fs = std::filesystem;
using tw::testing::TempDir;
using Lines = std::vector<std::string>;

// The text's lines, each ended by a line break, blank ones left out.
std::string without_blank_lines(std::string text) {
  for (std::size_t at; (at = text.find("\n\n")) != std::string::npos;) text.erase(at, 1);
  return text + "\n";
}
std::string as_lines(const Lines& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Text drawn with its left end at `x` and its baseline `y` points from the page's top.
std::string printed(const char* form, double a, double b, double c, double d) {
  char out[160];
  std::snprintf(out, sizeof out, form, a, b, c, d);
  return out;
}
std::string text_at(double x, double y, std::string_view text, double size = 11) {
  return tw::testing::drawn_text(x, y, text, size);
}
std::string rule_under(double x0, double x1, double y) {
  return printed("0.6 w %.2f %.2f m %.2f %.2f l S\n", x0, 842 - y, x1, 842 - y);
}
std::string shaded_box(double x, double y, double w, double h) {
  return printed("0.85 g %.2f %.2f %.2f %.2f re f 0 g\n", x, 842 - y, w, h);
}

// An entry as a layout draws it: its employer, its title under it, its statement, then its
// dates floated right of its first line.
std::string entry(double top, std::string_view employer, std::string_view title, std::string_view statement,
                  std::string_view dates) {
  return text_at(72, top, employer, 13) + text_at(72, top + 16, title) + text_at(84, top + 32, statement) +
         text_at(440, top, dates);
}

TEST(OverprintedRuns, RunsSetOverOneAnotherReadOneAfterTheOther) {
  TempDir dir;
  const std::string heading = text_at(72, 60, "Work Experience", 14);
  const struct {
    const char* what;
    std::string content;
    Lines read;
  } cases[] = {
      {"two entries floated into one place",
       heading + entry(100, "Bellbird Logistics", "Depot Manager", "Cut forklift incidents by half", "2012 - 2016") +
           entry(100, "Tallowood Freight Lines", "Head of Operations", "Run nine depots across the state",
                 "2019 - Present"),
       {"Work Experience", "Bellbird Logistics", "2012 - 2016", "Depot Manager", "Cut forklift incidents by half",
        "Tallowood Freight Lines", "2019 - Present", "Head of Operations", "Run nine depots across the state"}},
      {"a section title drawn over its first entry's first line",
       entry(100, "Bellbird Logistics", "Depot Manager", "Cut forklift incidents by half", "2012 - 2016") +
           text_at(72, 100, "Work", 13) + text_at(72, 150, "Tallowood Freight Lines", 13),
       {"Bellbird Logistics", "2012 - 2016", "Depot Manager", "Cut forklift incidents by half", "Work",
        "Tallowood Freight Lines"}},
      {"a run that begins inside another on its baseline",
       heading + text_at(72, 100, "Senior Software Engineer") + text_at(120, 100, "Search Platform Team") +
           text_at(72, 116, "Shipped the retry service"),
       {"Work Experience", "Senior Software Engineer", "Search Platform Team", "Shipped the retry service"}},
      {"a list's marks drawn after their items",
       heading + text_at(72, 100, "Globex Corporation", 13) + text_at(84, 116, "Built the revenue dashboards") +
           text_at(84, 132, "Led the billing review") + text_at(72, 100, "Initech", 13) + text_at(76, 116, "-") +
           text_at(76, 132, "-"),
       {"Work Experience", "Globex Corporation", "- Built the revenue dashboards", "- Led the billing review",
        "Initech"}},
  };
  for (const auto& c : cases) {
    const fs::path pdf = dir / "overprinted.pdf";
    tw::testing::write_drawn_pdf(pdf, c.content);
    auto result = extract_source_text(pdf, "pdf");
    ASSERT_TRUE(result) << c.what << ": " << result.error().diagnostic();
    EXPECT_EQ(without_blank_lines(result->text), as_lines(c.read)) << c.what << ":\n" << result->text;
  }
}

TEST(OverprintedRuns, ARunDrawnOverItselfOrOverARuleReadsOnce) {
  TempDir dir;
  const std::string rest = text_at(72, 120, "Globex Corporation") + text_at(72, 136, "Built the revenue dashboards");
  const Lines read = {"Work Experience", "Globex Corporation", "Built the revenue dashboards"};
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"as drawn once", text_at(72, 100, "Work Experience", 14) + rest},
      {"fake bold: twice in one place", text_at(72, 100, "Work Experience", 14) + text_at(72, 100, "Work Experience", 14) + rest},
      {"fake bold: a hair apart", text_at(72, 100, "Work Experience", 14) + text_at(72.3, 100, "Work Experience", 14) + rest},
      {"a shadow a point and a half off",
       text_at(73.5, 101.5, "Work Experience", 14) + text_at(72, 100, "Work Experience", 14) + rest},
      {"a shadow drawn over its run", text_at(72, 100, "Work Experience", 14) +
                                          text_at(73.5, 101.5, "Work Experience", 14) + rest},
      {"fake bold word by word", text_at(72, 100, "Work", 14) + text_at(72.2, 100, "Work", 14) +
                                     text_at(108, 100, "Experience", 14) + text_at(108.2, 100, "Experience", 14) + rest},
      {"over a rule", text_at(72, 100, "Work Experience", 14) + rule_under(60, 520, 97) + rest},
      {"on a shaded box", shaded_box(60, 104, 460, 18) + text_at(72, 100, "Work Experience", 14) + rest},
      {"a rule struck through its text", text_at(72, 100, "Work Experience", 14) + rule_under(70, 180, 96) + rest},
  };
  for (const auto& c : cases) {
    const fs::path pdf = dir / "drawn.pdf";
    tw::testing::write_drawn_pdf(pdf, c.content);
    auto result = extract_source_text(pdf, "pdf");
    ASSERT_TRUE(result) << c.what << ": " << result.error().diagnostic();
    EXPECT_EQ(without_blank_lines(result->text), as_lines(read)) << c.what << ":\n" << result->text;
  }
}

// The text's lines, in order, hold every one of `lines` whole (others may stand between them).
bool reads_in_order(const std::string& text, const Lines& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::string whole = "\n" + line + "\n";
    const std::size_t found = ("\n" + text + "\n").find(whole, at);
    if (found == std::string::npos) return false;
    at = found + whole.size() - 1;
  }
  return true;
}

// A page that overprints only in a corner (drawn after the rest, as a printer sets a header, a
// badge or a label last) reads as laid out, top to bottom: its history never moves behind it.
TEST(OverprintedRuns, ACornerSetOverALineLeavesThePageAsLaidOut) {
  TempDir dir;
  std::string history = text_at(72, 170, "Experience", 14);
  Lines history_read = {"Graham Whitcombe", "Summary", "Twenty years in warehousing and freight, forklift to depots",
                        "Experience"};
  const struct {
    const char* employer;
    const char* title;
    const char* statement;
    const char* dates;
  } entries[] = {
      {"Tallowood Freight Lines", "Head of Operations", "Ran nine depots across the state", "2019 - Present"},
      {"Bellbird Logistics", "Regional Operations Manager", "Merged three depots into one cross-dock", "2016 - 2019"},
      {"Bellbird Logistics", "Depot Manager", "Cut forklift incidents by half", "2012 - 2016"},
      {"Kookaburra Cold Storage", "Warehouse Supervisor", "Ran the night shift of a frozen goods store", "2009 - 2012"},
      {"Quandong Retail Group", "Inventory Controller", "Brought stock write-offs down by a third", "2007 - 2009"},
      {"Wattle Street Hardware", "Store Supervisor", "Opened a trade counter for builders", "2004 - 2007"},
  };
  double top = 200;
  for (const auto& e : entries) {
    history += entry(top, e.employer, e.title, e.statement, e.dates);
    history_read.insert(history_read.end(), {e.employer, e.title, e.statement});
    top += 60;
  }
  const std::string name = text_at(72, 60, "Graham Whitcombe", 20);
  const std::string summary =
      text_at(72, 100, "Summary", 13) + text_at(72, 120, "Twenty years in warehousing and freight, forklift to depots");
  const std::string head = name + summary;
  // Each corner covers one line (read as the library sets it, whatever it holds); every other line
  // stands whole, in the page's order, though the corner is drawn first and the header last.
  const struct {
    const char* what;
    std::string content;
    std::string_view covered;
  } cases[] = {
      {"a header's contact line drawn over its summary, after the history",
       summary + history + name + text_at(300, 120, "g.whitcombe@example.com") + text_at(420, 80, "Melbourne, VIC"),
       "Twenty years in warehousing and freight, forklift to depots"},
      {"a badge drawn over a title", text_at(150, 216, "NEW", 8) + history + head, "Head of Operations"},
      {"a shaded label over a statement's end",
       shaded_box(208, 236, 60, 14) + text_at(212, 232, "Remote", 9) + history + head,
       "Ran nine depots across the state"},
      {"a sidebar's corner over a section's title", text_at(20, 170, "Contact details", 12) + history + head,
       "Experience"},
  };
  for (const auto& c : cases) {
    const fs::path pdf = dir / "corner.pdf";
    tw::testing::write_drawn_pdf(pdf, c.content);
    auto result = extract_source_text(pdf, "pdf");
    ASSERT_TRUE(result) << c.what << ": " << result.error().diagnostic();
    Lines read;
    for (const std::string& line : history_read)
      if (line != c.covered) read.push_back(line);
    EXPECT_TRUE(reads_in_order(without_blank_lines(result->text), read)) << c.what << ":\n" << result->text;
  }
}

// What counts as overprinting, from the boxes alone: neighbours kerned tight, a raised mark and
// lines one under another do not.
TEST(OverprintedRuns, OnlyWordsStandingOverEachOtherOverprint) {
  const auto line = [](std::vector<PageWord> words) {
    PageLine l{1e9, 1e9, -1e9, -1e9, {}, true, 0, {}};
    for (const PageWord& w : words) {
      l.x_min = std::min(l.x_min, w.x_min), l.x_max = std::max(l.x_max, w.x_max);
      l.y_min = std::min(l.y_min, w.y_min), l.y_max = std::max(l.y_max, w.y_max);
    }
    l.words = std::move(words);
    return l;
  };
  const struct {
    const char* what;
    std::vector<PageLine> lines;
    bool overprint;
  } cases[] = {
      {"two runs crossing", {line({{72, 118, 0, 0, 100, 110}, {117, 126, 0, 0, 100, 110}, {121, 158, 0, 0, 100, 110}})}, true},
      {"two lines of one place", {line({{72, 150, 0, 0, 100, 110}}), line({{72, 140, 0, 0, 100, 110}})}, true},
      {"neighbours kerned tight", {line({{72, 118.1, 0, 0, 100, 110}, {117.2, 126, 0, 0, 100, 110}})}, false},
      {"a raised mark after a word", {line({{72, 118, 0, 0, 100, 110}, {117.7, 121, 0, 0, 96, 102}})}, false},
      {"lines one under another", {line({{72, 150, 0, 0, 100, 110}}), line({{72, 150, 0, 0, 112, 122}})}, false},
      {"a line under a line of tall boxes",
       {line({{143, 184, 0, 0, 202.7, 216.8}}), line({{153, 198, 0, 0, 209.1, 234.3}})}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(runs_overprint(c.lines), c.overprint) << c.what;

  // Whether the page then reads as drawn: a run set at another's start does, however long the
  // page; one begun in its own place on a line or two of many does not.
  const auto page = [&](std::vector<PageLine> corner, int clean_lines) {
    for (int i = 0; i < clean_lines; ++i) corner.push_back(line({{72, 300, 0, 0, 130.0 + 14 * i, 140.0 + 14 * i}}));
    return corner;
  };
  const PageLine first = line({{72, 150, 0, 0, 100, 110}});
  const struct {
    const char* what;
    std::vector<PageLine> lines;
    bool as_drawn;
  } pages[] = {
      {"a title set at an entry's start, on a long page", page({first, line({{72, 110, 0, 0, 100, 110}})}, 40), true},
      {"a line set into another's middle, on a long page", page({first, line({{120, 200, 0, 0, 100, 110}})}, 40), false},
      {"a line set into another's middle, on a short page", page({first, line({{120, 200, 0, 0, 100, 110}})}, 4), true},
      {"nothing over anything", page({first}, 40), false},
  };
  for (const auto& c : pages) EXPECT_EQ(overprint_scrambles_page(c.lines), c.as_drawn) << c.what;
}

}  // namespace
}  // namespace tw::services::import
