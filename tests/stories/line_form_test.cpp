// The document's own form of its lines (bold, size, heading level, kept by the import) as
// evidence beside the words: where a work section sets its headings apart in type and prints its
// statements in the body's, a line's form tells which it is; where the words alone are clear, or
// the form says nothing, the reading is the words'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/stories/candidate_text.hpp"

namespace {

namespace s = tw::services;
using tw::services::import::LineMark;

// A line of a fixture: its text and its form ("B" bold, "L" larger, "" the body's).
struct FormedLine {
  std::string text;
  std::string form;
};

struct Fixture {
  std::string text;
  std::vector<LineMark> marks;
};

Fixture fixture(const std::vector<FormedLine>& lines) {
  Fixture f;
  for (const FormedLine& l : lines) {
    f.text += l.text + "\n";
    LineMark m;
    m.bold = l.form.find('B') != std::string::npos;
    if (l.form.find('L') != std::string::npos) m.size = 1.4f;
    f.marks.push_back(m);
  }
  f.text.pop_back();
  return f;
}

// Each statement with the heading it reads under.
std::vector<std::string> reading(const s::WorkHistoryScan& scan) {
  std::vector<std::string> out;
  for (const auto& f : scan.fragments) out.push_back(f.heading.value_or("-") + " :: " + f.text);
  return out;
}

TEST(LineForm, WhereTheSectionWeighsItsLinesTheFormTellsHeadingsFromStatements) {
  struct Case {
    std::string name;
    std::vector<FormedLine> lines;
    std::vector<std::string> with_form;
    std::vector<std::string> words_alone;
  };
  const std::vector<Case> cases = {
      {"a statement's first line cut short where it wraps",
       {{"Work Experience", "BL"},
        {"Kestrel Dynamics", "B"},
        {"Staff Engineer", ""},
        {"2019 - 2022", ""},
        {"Wrote the weekly member", ""},
        {"newsletter for 18,000 subscribers", ""},
        {"Cut p99 search latency from 800 ms to 210 ms", ""}},
       {"Kestrel Dynamics | Staff Engineer | 2019 - 2022 :: Wrote the weekly member newsletter for 18,000 subscribers",
        "Kestrel Dynamics | Staff Engineer | 2019 - 2022 :: Cut p99 search latency from 800 ms to 210 ms"},
       {"Kestrel Dynamics | Staff Engineer | 2019 - 2022 :: Cut p99 search latency from 800 ms to 210 ms"}},
      // Titles that begin with a word in the past, which the words alone read as statements.
      {"job titles in bold that begin as statements do",
       {{"Experience", "BL"},
        {"Supported Living Coordinator, Harbor Homes", "B"},
        {"2019 - 2022", ""},
        {"Planned daily care for twelve residents with their families", ""},
        {"Published Author in Residence, Eastside Library", "B"},
        {"2016 - 2019", ""},
        {"Taught weekly writing workshops for forty adult learners", ""}},
       {"Supported Living Coordinator, Harbor Homes | 2019 - 2022 :: Planned daily care for twelve residents with "
        "their families",
        "Published Author in Residence, Eastside Library | 2016 - 2019 :: Taught weekly writing workshops for forty "
        "adult learners"},
       {"2019 - 2022 :: Supported Living Coordinator, Harbor Homes",
        "2016 - 2019 :: Planned daily care for twelve residents with their families",
        "2016 - 2019 :: Published Author in Residence, Eastside Library",
        "- :: Taught weekly writing workshops for forty adult learners"}},
      // A word processor's paragraphs without bullets, a bulleted line elsewhere in the section:
      // a capitalised verb in the body's type begins a statement below an unfinished one, and a
      // description in a heading's type is the role's, no piece of its heading.
      {"paragraphs of statements below a described role",
       {{"Experience", "BL"},
        {"March 2021", "B"},
        {"Joined Tidewater Freight, Inc.", "B"},
        {"Senior Operations Analyst", "BL"},
        {"Network Planning team, Linehaul Operations.", "L"},
        {"Automated carrier scorecards in Python and SQL for 40 regional terminals", ""},
        {"Partnered with dispatch leads to redesign the exception process for late loads", ""},
        {"January 2016", "B"},
        {"Finished 1 degree at Virginia Commonwealth University", "B"},
        {"- B.S. \u00b7 Supply Chain Management", ""}},
       {"March 2021 | Joined Tidewater Freight, Inc. | Senior Operations Analyst :: Automated carrier scorecards in "
        "Python and SQL for 40 regional terminals",
        "March 2021 | Joined Tidewater Freight, Inc. | Senior Operations Analyst :: Partnered with dispatch leads to "
        "redesign the exception process for late loads"},
       {"March 2021 | Joined Tidewater Freight, Inc. | Senior Operations Analyst :: Automated carrier scorecards in "
        "Python and SQL for 40 regional terminals Partnered with dispatch leads to redesign the exception process for "
        "late loads"}},
  };
  for (const Case& c : cases) {
    const Fixture f = fixture(c.lines);
    EXPECT_EQ(reading(s::scan_work_history(f.text, f.marks)), c.with_form) << c.name << " (with its form)";
    EXPECT_EQ(reading(s::scan_work_history(f.text)), c.words_alone) << c.name << " (words alone)";
  }
}

// Where the form says nothing the words decide: a document set wholly in bold, one in the body's
// type throughout, and marks made for another text read as the words read.
TEST(LineForm, AFormThatSaysNothingLeavesTheWordsReading) {
  const std::vector<FormedLine> resume = {{"Experience", ""},
                                          {"Staff Engineer, Kestrel Dynamics", ""},
                                          {"2019 - 2022", ""},
                                          {"Wrote the weekly member", ""},
                                          {"newsletter for 18,000 subscribers", ""},
                                          {"Led the migration of the billing platform to event sourcing", ""},
                                          {"Lindqvist Borg AB", ""},
                                          {"Software Engineer | 2016 - 2019", ""},
                                          {"Built the payment reconciliation service for thirty Nordic banks", ""}};
  const Fixture plain = fixture(resume);
  const auto words = reading(s::scan_work_history(plain.text));
  ASSERT_FALSE(words.empty());
  std::vector<FormedLine> bold = resume;
  for (FormedLine& l : bold) l.form = "B";
  const Fixture all_bold = fixture(bold);
  EXPECT_EQ(reading(s::scan_work_history(all_bold.text, all_bold.marks)), words) << "all in bold";
  EXPECT_EQ(reading(s::scan_work_history(plain.text, plain.marks)), words) << "all in the body's type";
  std::vector<FormedLine> weighed = resume;
  weighed[1].form = weighed[6].form = "B";
  Fixture other = fixture(weighed);
  other.marks.pop_back();
  EXPECT_EQ(reading(s::scan_work_history(other.text, other.marks)), words) << "marks of another text";
}

}  // namespace
