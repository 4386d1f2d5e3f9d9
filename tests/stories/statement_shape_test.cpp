// Statements by their shape as well as their verb: a line that begins with a past form no list
// holds ("Moved", "Kept", "Brought") is a statement where it goes on as a sentence under a role,
// bulleted or not, in any layout; a name that begins so ("Red Hat", "Ted Baker Ltd") stays a
// heading's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/stories/candidate_text.hpp"
#include "services/stories/statement_shape.hpp"

namespace {

namespace s = tw::services;
using tw::services::import::LineMark;

// Each statement with the heading it reads under.
std::vector<std::string> reading(const std::vector<s::WorkHistoryFragment>& fragments) {
  std::vector<std::string> out;
  for (const auto& f : fragments) out.push_back(f.heading.value_or("-") + " :: " + f.text);
  return out;
}

// Pasts of every kind, each opening a line that reads on as a sentence.
const char* const short_and_irregular[] = {
    "Added CSV and Excel export to the client dashboard, used by 300 accounts",
    "Moved video transcoding to spot instances, cutting its cost by 45%",
    "Kept 200 Linux servers patched with Ansible across five data rooms",
    "Brought on-time delivery from 87% to 96% in two years",
    "Set up the on-call rota and the paging rules for the payments team",
    "Sped up the nightly build from two hours to twenty minutes",
    "Took over the vendor contracts after the merger and renewed all of them",
    "Found duplicate supplier payments in a review of three years of invoices",
    "Opened the store's trade counter, which grew to a third of its sales",
    "Closed the books in five working days instead of twelve",
    "Sold the new service plan to forty regional dealers",
    "Held weekly reviews with the plant managers on scrap and downtime",
    "Undertook the migration of the archive to the new document store",
    "Co-wrote the style guide used by every writer on the desk",
    "Oversaw the fit-out of two new clinics on time and on budget",
    "Fixed the flaky checkout tests that blocked every release",
};

TEST(StatementShape, PastsOfAnyFormBeginStatementsUnderARole) {
  for (const char* statement : short_and_irregular) {
    SCOPED_TRACE(statement);
    // A role whose one bullet is such a line, its heading over three lines.
    const std::string heading_lines = "JVX Labs\nSite Reliability Engineer\nMay 2022 - Jan 2023\n";
    for (const char* bullet : {"- ", "\u2022 ", ""}) {
      const auto fragments = s::scan_work_history_fragments("Experience\n" + heading_lines + bullet + statement +
                                                            "\nEducation\nBSc Computer Engineering\n");
      EXPECT_EQ(reading(fragments),
                std::vector<std::string>{"JVX Labs | Site Reliability Engineer | May 2022 - Jan 2023 :: " +
                                         std::string(statement)})
          << "bullet '" << bullet << "'";
    }
    // Below a statement a known verb begins, the second of a role's bullets.
    const auto fragments = s::scan_work_history_fragments(
        std::string("Experience\nSenior Engineer | Acme | 2019 \u2013 2021\n- Led the rollout of the rota system\n- ") +
        statement + "\n");
    ASSERT_EQ(fragments.size(), 2u);
    EXPECT_EQ(fragments[1].text, statement);
    EXPECT_EQ(fragments[1].heading, "Senior Engineer | Acme | 2019 \u2013 2021");
  }
}

TEST(StatementShape, WhereTheFormSetsHeadingsApartAPastInTheBodysTypeIsAStatement) {
  for (const char* statement : short_and_irregular) {
    SCOPED_TRACE(statement);
    const std::vector<std::pair<std::string, bool>> lines = {
        {"Experience", true}, {"JVX Labs", true}, {"Site Reliability Engineer", false},
        {"May 2022 - Jan 2023", false}, {statement, false}};
    std::string text;
    std::vector<LineMark> marks;
    for (const auto& [line, bold] : lines) {
      text += line + "\n";
      LineMark m;
      m.bold = bold;
      marks.push_back(m);
    }
    const s::WorkHistoryScan scan = s::scan_work_history(text, marks);
    ASSERT_EQ(scan.fragments.size(), 1u);
    EXPECT_EQ(scan.fragments[0].text, statement);
  }
  // The rest of a wrapped statement that begins with a word in "-ed" goes on with it: no
  // statement begins in small letters.
  for (const char* rest : {"sharded index serving 9,000 requests per second", "shared governance council for the wards",
                           "red team exercises across the four regions"}) {
    SCOPED_TRACE(rest);
    const std::string text = std::string("Experience\nKestrel Dynamics\nStaff Engineer\n2019 - 2022\n") +
                             "Led the migration of the query service to a\n" + rest +
                             "\nCut p99 search latency from 800 ms to 210 ms\n";
    std::vector<LineMark> marks(7);
    marks[0].bold = marks[1].bold = true;
    const s::WorkHistoryScan scan = s::scan_work_history(text, marks);
    ASSERT_EQ(scan.fragments.size(), 2u);
    EXPECT_EQ(scan.fragments[0].text, std::string("Led the migration of the query service to a ") + rest);
  }
}

TEST(StatementShape, NamesThatBeginAsPastsStayHeadings) {
  // Organisations whose first word ends in "-ed" or is a past form: the line is a heading's,
  // and the statement below reads under it.
  const char* const headings[] = {
      "Red Hat | Software Engineer | 2019 \u2013 2021",
      "Ted Baker Ltd, London | Merchandiser | 2016 \u2013 2019",
      "Fred Meyer, Portland, OR | Store Manager | 2012 \u2013 2016",
      "United Airlines \u2014 Operations Analyst \u2014 2010 \u2013 2012",
      "Allied Universal Security Services | Site Supervisor | 2008 \u2013 2010",
      "Applied Materials, Santa Clara, CA | Process Engineer | 2005 \u2013 2008",
      "Kindred Healthcare | Charge Nurse | 2003 \u2013 2005",
      "Found Studio | Designer | 2001 \u2013 2003",
      "Set Square Architects | Drafter | 1999 \u2013 2001",
  };
  for (const char* heading : headings) {
    SCOPED_TRACE(heading);
    const auto fragments = s::scan_work_history_fragments(std::string("Experience\n") + heading +
                                                          "\n- Managed the quarterly planning for the whole region\n");
    EXPECT_EQ(reading(fragments),
              std::vector<std::string>{std::string(heading) + " :: Managed the quarterly planning for the whole region"});
  }
  // A dated line that runs a role's heading into its statement: the name is the heading's.
  for (const char* organisation : {"Red Hat", "Ted Baker", "Fred Meyer", "Set Square"}) {
    SCOPED_TRACE(organisation);
    const auto fragments = s::scan_work_history_fragments(std::string("Experience\n2019 \u2013 2022 ") + organisation +
                                                          ": Managed the crew rota for 40 flights a day\n");
    EXPECT_EQ(reading(fragments), std::vector<std::string>{"2019 \u2013 2022 " + std::string(organisation) +
                                                           " :: Managed the crew rota for 40 flights a day"});
  }
  // The same names over a heading's lines, organisation first, and alone on a line.
  for (const char* organisation : {"Red Hat", "Ted Baker Ltd", "Fred Meyer Inc.", "United Parcel Service",
                                   "Kindred Healthcare", "Set Square Architects LLP"}) {
    SCOPED_TRACE(organisation);
    const auto fragments = s::scan_work_history_fragments(std::string("Experience\n") + organisation +
                                                          "\nOperations Analyst\n2016 - 2019\n"
                                                          "- Moved the depot's rota onto the shared planner\n");
    EXPECT_EQ(reading(fragments),
              std::vector<std::string>{std::string(organisation) +
                                       " | Operations Analyst | 2016 - 2019 :: Moved the depot's rota onto the shared planner"});
  }
}

TEST(StatementShape, WordsAndLines) {
  struct WordCase {
    const char* word;
    bool past;
  };
  const WordCase words[] = {
      {"Added", true},  {"moved", true},    {"Kept", true},     {"Brought", true}, {"Set", true},
      {"Sped", true},   {"Took", true},     {"Won", true},      {"Rebuilt", true}, {"Co-wrote", true},
      {"Oversaw", true}, {"Undertook", true}, {"Withdrew", true}, {"\u2022Ran,", true}, {"Red", true},
      {"Run", false},   {"Own", false},     {"Lead", false},    {"Head", false},   {"Engineer", false},
      {"Director", false}, {"2019", false}, {"Ltd", false},     {"GmbH", false},   {"S.A.", false},
  };
  for (const WordCase& c : words) EXPECT_EQ(s::is_past_verb_form(c.word), c.past) << c.word;
  struct LineCase {
    const char* line;
    bool sentence;
  };
  const LineCase lines[] = {
      {"Kept 200 Linux servers patched with Ansible across five data rooms", true},
      {"Added CSV and Excel export to the client dashboard", true},
      {"Set up the on-call rota", true},
      {"Red Hat", false},
      {"Ted Baker Ltd, London", false},
      {"United States Department of the Interior", false},
      {"Red Hat Enterprise Linux Migration Project", false},
      {"Red Hat: Managed the crew rota for 40 flights", false},
      {"Ted Baker and the retail buying team", false},
      {"Moved to Berlin", false},  // too short to say
      {"Fred Meyer, Portland, OR 2012 \u2013 2016", false},
  };
  for (const LineCase& c : lines) EXPECT_EQ(s::goes_on_as_sentence(c.line), c.sentence) << c.line;
  // Whatever word opens it, a capitalised word and a sentence after it; names and titles are none.
  const LineCase openings[] = {
      {"Precept new graduate nurses on the cardiac ward", true},
      {"Lead a three-year survey of falls on the night shift", true},
      {"Manage the ward budget with the unit director", true},
      {"Rostered twelve nurses across the three shifts", true},
      {"Extended the pilot to two wards at the managers' request", true},
      {"Lead Engineer", false},
      {"Manager, Operations", false},
      {"United Airlines", false},
      {"Ted Baker Ltd", false},
      {"IBM Global Services", false},
      {"Lead Engineer at Red Hat in Raleigh", false},
      {"loopwise is a booking app for clinics", false},  // no capital: the rest of a wrapped line
      {"CSV export for the client dashboard", false},
      {"Quarterly planning for the whole region", false},
      {"Across many programs we implemented a shared intake form", false},
      {"The weekly newsletter for all the members", false},
  };
  for (const LineCase& c : openings) EXPECT_EQ(s::opens_as_sentence(c.line), c.sentence) << c.line;
}


TEST(StatementShape, AnAmountCutOffAStatementGoesOnWithIt) {
  for (const char* amount : {"\u00a3400M", "\u20ac310M", "$1.4M", "\u00a52B", "\u20b950 crore a year"}) {
    SCOPED_TRACE(amount);
    for (const char* bullet : {"- ", ""}) {
      const auto fragments = s::scan_work_history_fragments(
          std::string("Experience\nPemberton Vale Ltd | Audit Associate | 2011 \u2013 2013\n") + bullet +
          "Audited manufacturing and retail clients with turnover up to\n" + amount + "\n" + bullet +
          "Prepared monthly cost reports for 14 water treatment plants\n");
      EXPECT_EQ(reading(fragments),
                (std::vector<std::string>{
                    "Pemberton Vale Ltd | Audit Associate | 2011 \u2013 2013 :: Audited manufacturing and retail "
                    "clients with turnover up to " + std::string(amount),
                    "Pemberton Vale Ltd | Audit Associate | 2011 \u2013 2013 :: Prepared monthly cost reports for 14 "
                    "water treatment plants"}))
          << "bullet '" << bullet << "'";
    }
  }
}


// A role's description written as a sentence between its dates and its statements, where the
// statements are phrases: the role's prose, no statement, also where it is all the role shows.
TEST(StatementShape, ARolesDescriptionAmongPhrasesIsNoStatement) {
  const std::string above =
      "Experience\nTallowood Freight Lines Pty Ltd\nHead of Operations\nJul 2019 - Present\n"
      "- Run nine depots and 420 staff across Victoria and New South Wales\n"
      "- Brought on-time delivery from 87% to 96% in two years\n";
  const std::string below =
      "Quandong Retail Group\nInventory Controller\n2007 - 2009\n- Reduced stock write-offs by 30% with weekly cycle counts\n";
  const std::string tallowood = "Tallowood Freight Lines Pty Ltd | Head of Operations | Jul 2019 - Present :: ";
  const std::string quandong = "Quandong Retail Group | Inventory Controller | 2007 - 2009 :: ";
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> reading;
  };
  const std::vector<Case> cases = {
      {"a role with a description only",
       above + "Kookaburra Cold Storage\nWarehouse Supervisor\n2009 - 2012\n"
               "Supervised the night shift of a frozen goods warehouse supplying supermarkets in the south-east.\n" +
           below,
       {tallowood + "Run nine depots and 420 staff across Victoria and New South Wales",
        tallowood + "Brought on-time delivery from 87% to 96% in two years",
        quandong + "Reduced stock write-offs by 30% with weekly cycle counts"}},
      {"a description above the role's statements",
       above + "Kookaburra Cold Storage\nWarehouse Supervisor\n2009 - 2012\n"
               "- Supervised the night shift of a frozen goods warehouse supplying supermarkets.\n"
               "- Cut forklift incidents by half with a new traffic plan for the yard\n" +
           below,
       {tallowood + "Run nine depots and 420 staff across Victoria and New South Wales",
        tallowood + "Brought on-time delivery from 87% to 96% in two years",
        "Kookaburra Cold Storage | Warehouse Supervisor | 2009 - 2012 :: Cut forklift incidents by half with a new "
        "traffic plan for the yard",
        quandong + "Reduced stock write-offs by 30% with weekly cycle counts"}},
      // A sentence later in a role's statements is one of them: the writer closes some and not others.
      {"a closed sentence after a phrase",
       above + "Kookaburra Cold Storage\nWarehouse Supervisor\n2009 - 2012\n"
               "- Cut forklift incidents by half with a new traffic plan for the yard\n"
               "- Supervised the night shift of a frozen goods warehouse supplying supermarkets.\n" +
           below,
       {tallowood + "Run nine depots and 420 staff across Victoria and New South Wales",
        tallowood + "Brought on-time delivery from 87% to 96% in two years",
        "Kookaburra Cold Storage | Warehouse Supervisor | 2009 - 2012 :: Cut forklift incidents by half with a new "
        "traffic plan for the yard",
        "Kookaburra Cold Storage | Warehouse Supervisor | 2009 - 2012 :: Supervised the night shift of a frozen goods "
        "warehouse supplying supermarkets.",
        quandong + "Reduced stock write-offs by 30% with weekly cycle counts"}},
      // Where every statement is a closed sentence, the first of a role is a statement too.
      {"sentences throughout",
       "Experience\nTallowood Freight Lines Pty Ltd\nHead of Operations\nJul 2019 - Present\n"
       "- Run nine depots and 420 staff across Victoria.\n- Brought on-time delivery from 87% to 96%.\n"
       "Kookaburra Cold Storage\nWarehouse Supervisor\n2009 - 2012\n"
       "- Supervised the night shift of a frozen goods warehouse.\n"
       "Quandong Retail Group\nInventory Controller\n2007 - 2009\n- Reduced stock write-offs by 30%.\n",
       {tallowood + "Run nine depots and 420 staff across Victoria.",
        tallowood + "Brought on-time delivery from 87% to 96%.",
        "Kookaburra Cold Storage | Warehouse Supervisor | 2009 - 2012 :: Supervised the night shift of a frozen goods "
        "warehouse.",
        quandong + "Reduced stock write-offs by 30%."}},
      // Too few phrases to say how the section writes its statements.
      {"one phrase beside the sentence",
       "Experience\nKookaburra Cold Storage\nWarehouse Supervisor\n2009 - 2012\n"
       "- Supervised the night shift of a frozen goods warehouse supplying supermarkets.\n" +
           below,
       {"Kookaburra Cold Storage | Warehouse Supervisor | 2009 - 2012 :: Supervised the night shift of a frozen goods "
        "warehouse supplying supermarkets.",
        quandong + "Reduced stock write-offs by 30% with weekly cycle counts"}},
  };
  for (const Case& c : cases) EXPECT_EQ(reading(s::scan_work_history_fragments(c.text)), c.reading) << c.name;
}


// A paragraph that runs a role's statements together without a mark between them: each
// capitalised verb that begins a statement after another parts them, in plain text and where the
// form sets the heading apart; a capitalised word that begins none, or a part too short to be a
// statement, parts nothing.
TEST(StatementShape, StatementsRunTogetherInOneParagraphArePartedAtTheirVerbs) {
  const std::string heading = "Head of Operations Tallowood Freight Lines Pty Ltd | Jul 2019 - Present";
  struct Case {
    const char* paragraph;
    std::vector<std::string> statements;
  };
  const Case cases[] = {
      {"Run nine depots and 420 staff across Victoria and New South Wales Brought on-time delivery from 87% to 96% in "
       "two years Negotiated a fleet lease that saved $1.4M over five years",
       {"Run nine depots and 420 staff across Victoria and New South Wales",
        "Brought on-time delivery from 87% to 96% in two years", "Negotiated a fleet lease that saved $1.4M over five years"}},
      {"Merged three regional depots into one cross-dock without a lost day of trading Introduced a fatigue management "
       "plan adopted across the company",
       {"Merged three regional depots into one cross-dock without a lost day of trading",
        "Introduced a fatigue management plan adopted across the company"}},
      {"Cut forklift incidents by half with a new traffic plan for the yard Grew the depot from 35 to 80 staff as two "
       "new clients came on",
       {"Cut forklift incidents by half with a new traffic plan for the yard",
        "Grew the depot from 35 to 80 staff as two new clients came on"}},
      {"Reduced returns by 12% across the region Kept the weekly stock counts within tolerance for three years",
       {"Reduced returns by 12% across the region", "Kept the weekly stock counts within tolerance for three years"}},
      // A name inside a statement begins none.
      {"Managed the rollout of Red Hat Enterprise Linux across all of the depots",
       {"Managed the rollout of Red Hat Enterprise Linux across all of the depots"}},
      {"Led the migration to the Applied Materials supplier portal for every site",
       {"Led the migration to the Applied Materials supplier portal for every site"}},
      // Too short a part before the verb to be a statement of its own.
      {"Worked with Finance Led the quarterly review of depot budgets with the board",
       {"Worked with Finance Led the quarterly review of depot budgets with the board"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paragraph);
    const auto fragments = s::scan_work_history_fragments("Experience\n" + heading + "\n" + c.paragraph + "\n");
    std::vector<std::string> texts;
    for (const auto& f : fragments) {
      texts.push_back(f.text);
      EXPECT_EQ(f.heading, heading);
    }
    EXPECT_EQ(texts, c.statements);
    // So where the form sets the heading apart from the paragraph (a word processor's heading style).
    std::vector<LineMark> marks(3);
    marks[0].heading = 2, marks[1].heading = 3;
    const s::WorkHistoryScan scan = s::scan_work_history("Experience\n" + heading + "\n" + c.paragraph + "\n", marks);
    texts.clear();
    for (const auto& f : scan.fragments) {
      texts.push_back(f.text);
      EXPECT_EQ(f.heading, heading) << "with its form";
    }
    EXPECT_EQ(texts, c.statements) << "with its form";
    // And wrapped as a page's width breaks it: its last words on a line of their own.
    const std::string paragraph = c.paragraph;
    const std::size_t cut = paragraph.rfind(' ', paragraph.size() - 12);
    marks.push_back({});
    const s::WorkHistoryScan wrapped = s::scan_work_history(
        "Experience\n" + heading + "\n" + paragraph.substr(0, cut) + "\n" + paragraph.substr(cut + 1) + "\n", marks);
    texts.clear();
    for (const auto& f : wrapped.fragments) texts.push_back(f.text);
    EXPECT_EQ(texts, c.statements) << "wrapped";
  }
}


// A tool that breaks the page inside a role's statements: the last words of a statement wrapped
// at a page's foot ("years") end several pages alike, and are the statement's, where a running
// footer with a number or a name stays furniture.
TEST(StatementShape, AStatementsWrapAtPagesEndsIsNoRunningFooter) {
  struct Case {
    std::string name;
    std::string footer;  // at each page's foot, after the statements
    std::vector<std::string> statements;
  };
  const std::vector<Case> cases = {
      {"no footer", "",
       {"Brought on-time delivery from 87% to 96% in two years", "Negotiated a fleet lease that saved $1.4M over five years",
        "Earned forklift and dangerous goods licences in the first year",
        "Trained six new staff on opening and closing the first year"}},
      {"a footer with its page number", "Graham Whitlock page 1",
       {"Brought on-time delivery from 87% to 96% in two years", "Negotiated a fleet lease that saved $1.4M over five years",
        "Earned forklift and dangerous goods licences in the first year",
        "Trained six new staff on opening and closing the first year"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string foot = c.footer.empty() ? "" : c.footer + "\n";
    const std::string text = "Graham Whitlock\nExperience\nTallowood Freight Lines Pty Ltd | Head of Operations | 2019 - 2024\n"
                             "\u2022 Brought on-time delivery from 87% to 96% in two\n   years\n" + foot +
                             "\f\u2022 Negotiated a fleet lease that saved $1.4M over five\n   years\n" + foot +
                             "\fIronbark Timber Yards | Storeperson | 2002 - 2004\n"
                             "\u2022 Earned forklift and dangerous goods licences in\n   the first year\n" + foot +
                             "\f\u2022 Trained six new staff on opening and closing\n   the first year\n" + foot +
                             "\fEducation\nDiploma of Logistics\n";
    std::vector<std::string> texts;
    for (const auto& f : s::scan_work_history_fragments(text)) texts.push_back(f.text);
    EXPECT_EQ(texts, c.statements);
  }
}

}  // namespace
