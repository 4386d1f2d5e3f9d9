// The pure text rules: Unicode properties, the normalisers, the signal extractor's line and
// word rules, and the five lists it finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/topics/inspiration_service.hpp"
#include "services/topics/signal_extraction.hpp"
#include "services/topics/target_context_service.hpp"
#include "services/topics/text_normalizers.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::topics {
namespace {

using Strings = std::vector<std::string>;

// Both ends are trimmed and the inside is left alone: in the first case the control characters and
// U+00A0 go, while the space between a and b stays. Text made of spaces alone becomes an empty
// string.
TEST(UnicodeText, TrimRemovesTheWhiteSpaceSetOnly) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {" \t\r\n\v\f a b \u00a0", "a b"},
      {"\u3000\u2028\u2029\u202f\u205f\u1680\u0085x\u2000\u200a", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space has no White_Space property
      {"\ufeffx", "\ufeffx"},
      {"   ", ""},
      {"\xc3", "\xc3"},  // a cut sequence is no white space
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

// The test is wider than letters and decimal digits, since the categories Nd, Nl and No count as
// well. A combining mark passes if it has the Alphabetic property, which is why U+0345 is accepted
// and U+0301 is not.
TEST(UnicodeText, AlphanumericIsAlphabeticOrANumberCategory) {
  struct Case {
    char32_t cp;
    bool alnum;
  };
  const std::vector<Case> cases = {
      {U'a', true},      {U'Z', true},       {U'7', true},       {U'_', false},    {U'-', false},
      {U'\u00e9', true}, {U'\u0663', true},  // Arabic-Indic three (Nd)
      {U'\u216b', true},                     // Roman numeral twelve (Nl)
      {U'\u00b2', true},                     // superscript two (No)
      {U'\u0345', true},                     // a combining mark with the Alphabetic property
      {U'\u00b7', false}, {U'\u2019', false}, {U'\u0301', false}, {U'\U0001F600', false}, {U'\U00020000', true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_alphanumeric(c.cp), c.alnum) << std::hex << static_cast<unsigned>(c.cp);
}

TEST(UnicodeText, LowerCasingTouchesAsciiOnlyAndCountsAreCodePoints) {
  // B and S are lowered, but À and Ç keep their case because they lie outside A to Z.
  EXPECT_EQ(ascii_lower("ÀBÇ Straße"), "ÀbÇ straße");
  // The four characters take 1, 2, 3 and 4 bytes in UTF-8, so a byte count would give 10 instead
  // of 4.
  EXPECT_EQ(code_point_count("a\u00e9\u4e2d\U0001F600"), 4u);
}

TEST(TextNormalizers, OptionalTextAndLists) {
  EXPECT_EQ(normalize_optional_text(std::nullopt), std::nullopt);
  // Text that trims to nothing is treated like absent text, so callers need to handle one empty
  // form, nullopt. Spaces inside the text survive, as the double space in the next case shows.
  EXPECT_EQ(normalize_optional_text(std::string{" \u00a0 "}), std::nullopt);
  EXPECT_EQ(normalize_optional_text(std::string{"  Acme  Inc "}), std::optional<std::string>{"Acme  Inc"});
  // Entries are trimmed before they are compared, so " SQL " and "SQL" are one entry, while "sql"
  // is another because case counts. Blank entries are dropped and the first occurrence sets the
  // order.
  EXPECT_EQ(normalize_text_list({" SQL ", "SQL", "", "sql", "Go"}), (Strings{"SQL", "sql", "Go"}));
  EXPECT_EQ(normalize_text_list({"x", " x ", " ", "y"}), (Strings{"x", "y"}));
}

TEST(TextNormalizers, StoredListsMustBeArraysOfStrings) {
  // Parsing does not normalise: entries come back untrimmed and repeated, just as they were
  // stored.
  EXPECT_EQ(parse_text_list_json(R"([" a ","a","a"])").value(), (Strings{" a ", "a", "a"}));
  // One bad element, such as 1 or null, fails the whole parse instead of giving a shorter list.
  // Text after the closing bracket and an unclosed array fail in the same way.
  for (const char* bad : {"", "{}", "[1]", R"(["a",null])", R"(["a"] x)", "\"a\"", "[\"a\""}) {
    auto parsed = parse_text_list_json(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error().kind(), ErrorKind::Json) << bad;
  }
}

TEST(SourceAddresses, TargetContextTakesTheFirstAddressLine) {
  const std::optional<std::string> none;
  // A given address wins over one in the text and is returned unchanged, with its spaces.
  EXPECT_EQ(derive_target_source_url(std::string{" p "}, "https://x"), std::optional<std::string>{" p "});
  EXPECT_EQ(derive_target_source_url(none, "Title\nnotes\n   https://a.example/x  \r\nhttp://b"),
            std::optional<std::string>{"https://a.example/x"});
  // An address in the middle of a line does not count, and the scheme must be in lower case, so
  // neither line qualifies.
  EXPECT_EQ(derive_target_source_url(none, "see https://a.example\nHTTPS://b.example"), std::nullopt);
  EXPECT_EQ(derive_target_source_url(none, "x\nhttp://"), std::optional<std::string>{"http://"});
  EXPECT_EQ(derive_target_source_url(none, ""), std::nullopt);
}

TEST(SourceAddresses, InspirationTakesAnAddressOnlyAtTheStart) {
  const std::optional<std::string> none;
  // Leading spaces are skipped, then everything up to the line break is taken, so " y" stays part
  // of the result.
  EXPECT_EQ(derive_inspiration_source_url(none, "  https://a.example/x y\r\nmore"),
            std::optional<std::string>{"https://a.example/x y"});
  // The same text would give an address under the target-context rule, which looks at later lines
  // too. Keep the two functions apart for this reason.
  EXPECT_EQ(derive_inspiration_source_url(none, "Title\nhttps://a.example"), std::nullopt);
  EXPECT_EQ(derive_inspiration_source_url(none, "HTTP://a.example"), std::nullopt);
  EXPECT_EQ(derive_inspiration_source_url(none, ""), std::nullopt);
  EXPECT_EQ(derive_inspiration_source_url(std::string{"kept"}, "https://other"), std::optional<std::string>{"kept"});
}

// Leading marks and spaces are stripped first, in any mix, and then one leading number with its
// punctuation. "- 3. Build tools" becomes "3. Build tools" and then "Build tools". The number goes
// only if a space follows it, so "12" stays, and a plain year such as 2024 is removed like a list
// number.
TEST(SignalRules, CleanSignalLine) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"  - Lead the team ", "Lead the team"},
      {"\u2022 \u2013 * Own delivery", "Own delivery"},
      {"2) Partner with sales", "Partner with sales"},
      {"10.) Ship it", "Ship it"},
      {"2024 was a record year", "was a record year"},
      {"Q3 planning", "Q3 planning"},
      {"- 3. Build tools", "Build tools"},
      {"12", "12"},
      {"- -", ""},
      {"1.\u00a0Tab", "1.\u00a0Tab"},  // only U+0020 separates the number
  };
  for (const auto& c : cases) EXPECT_EQ(clean_signal_line(c.in), c.out) << c.in;
}

// Length is measured in bytes, so "é" with 2 fails and "éé" passes with two characters. Stop words
// match in their exact form: "team" is refused but "teams" passes. A term of digits alone is
// refused, while one letter among them, as in "12a4", is enough.
TEST(SignalRules, SignalWordsByBytesStopWordsAndDigits) {
  struct Case {
    std::string term;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"data", true},   {"sql", false},    {"2024", false},     {"with", false},  {"while", false},
      {"between", false}, {"without", false}, {"platform", true}, {"é", false},   {"éé", true},  // 4 bytes
      {"12a4", true},   {"", false},       {"roles", true},     {"team", false},  {"teams", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_signal_word(c.term), c.accepted) << c.term;
}

TEST(SignalRules, PushAndMerge) {
  Strings list;
  // In order: " a " is stored as "a", the next "a" is a repeat, "" is dropped, "A" is new because
  // case counts, and "b" fills the limit of 3.
  for (const char* t : {" a ", "a", "", "A", "b"}) push_signal(list, t, 3);
  EXPECT_EQ(list, (Strings{"a", "A", "b"}));
  // The list is full, so the new term is dropped and nothing already stored gives way to it.
  push_signal(list, "c", 3);
  EXPECT_EQ(list.size(), 3u);
  // The first list keeps its place at the front and the second adds what is new: "y" is a repeat
  // there, so "z" alone is appended.
  EXPECT_EQ(merge_signal_list({" x ", "x", "", "y"}, {"y", " z", "x", ""}), (Strings{"x", "y", "z"}));
  Strings twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back("skill " + std::to_string(i));
  // Merging does not cut the result to the 12 entries that extraction allows for responsibilities:
  // 20 and 2 new ones give 22.
  EXPECT_EQ(merge_signal_list(twenty, {"new one", "new two"}).size(), 22u);
}

// A known heading directs the lines below it to a list until the next known heading. "Benefits" is
// not one, so it becomes content itself, and the mentoring line after it still counts as a
// responsibility.
TEST(SignalExtraction, SectionsFillTheirListsWithoutBulletMarks) {
  const std::string text =
      "Staff Engineer\r\n"
      "Responsibilities:\n"
      "- Lead the platform team\n"
      "* Scale the data platform\n"
      "Benefits\n"
      "- Mentor engineers across squads\n"
      "Requirements\n"
      "- Five years with distributed systems\n"
      "Skills :\n"
      "Challenges\n"
      "- Legacy billing code\n"
      "ab\n";
  const SignalLists lists = extract_target_context_signal_lists(text);
  EXPECT_EQ(lists.responsibilities,
            (Strings{"Lead the platform team", "Scale the data platform", "Benefits",
                     "Mentor engineers across squads"}));
  // "Skills :" is no heading (a space before the colon): it is content of the skill section.
  EXPECT_EQ(lists.skills, (Strings{"Five years with distributed systems", "Skills :"}));
  // The first entry comes from the Responsibilities section, so one line can land in two lists.
  EXPECT_EQ(lists.tensions, (Strings{"Scale the data platform", "Legacy billing code"}));
}

// A typographic apostrophe, capitals and repeated closing colons do not stop a heading from being
// recognised.
TEST(SignalExtraction, HeadingsAreNormalisedBeforeLookup) {
  const SignalLists typographic = extract_target_context_signal_lists("What You\u2019ll Do\n- Ship things weekly\n");
  EXPECT_EQ(typographic.responsibilities, (Strings{"Ship things weekly"}));
  const SignalLists capitals = extract_target_context_signal_lists("KEY RESPONSIBILITIES::\nShip things weekly\n");
  EXPECT_EQ(capitals.responsibilities, (Strings{"Ship things weekly"}));
  // This line has 16 + 80 + 2 = 98 characters and opens no section, so the bullet below it is not
  // collected as section content.
  const std::string long_heading = "Responsibilities" + std::string(80, ' ') + std::string(2, 'x');
  EXPECT_TRUE(extract_target_context_signal_lists(long_heading + "\n- Ship things weekly\n").responsibilities ==
              (Strings{}));
}

TEST(SignalExtraction, LineLengthsBoundTheSectionPass) {
  const std::string long_line(281, 'x');
  const SignalLists lists =
      extract_target_context_signal_lists("Responsibilities\nabc\nabcd\n" + long_line + "\n" + std::string(280, 'y'));
  // Section lines of 4 to 280 characters are kept: "abc" with 3 and the line of 281 are dropped.
  // The last line has no line break, so the end of the text must close it too.
  EXPECT_EQ(lists.responsibilities, (Strings{"abcd", std::string(280, 'y')}));
}

// Without headings, the wording of single lines decides. "Lead" is taken but "Leading" is not, and
// the parentheses around "Deliver" do not hide the word.
TEST(SignalExtraction, FallbacksWithoutHeadings) {
  const std::string text =
      "- Lead the platform team\n"
      "- Leading the growth team\n"
      "3. Build internal tools\n"
      "Own the roadmap\n"
      "\u2014 (Deliver) results\n"
      "Experience with Rust is required\n"
      "We balance speed and quality\n"
      "Work-life balance.\n"
      "While we grow fast\n";
  const SignalLists lists = extract_target_context_signal_lists(text);
  EXPECT_EQ(lists.responsibilities, (Strings{"Lead the platform team", "Build internal tools", "(Deliver) results"}));
  EXPECT_EQ(lists.skills, (Strings{"Experience with Rust is required"}));
  EXPECT_EQ(lists.tensions, (Strings{"We balance speed and quality"}));
}

TEST(SignalExtraction, ListsKeepTheirMaximaAndExactRepeatsOnce) {
  std::string text = "Responsibilities\n";
  for (int i = 1; i <= 13; ++i) text += "- Duty number " + std::to_string(i) + "\n";
  text += "- Duty number 1\n- duty number 1\n";
  const SignalLists lists = extract_target_context_signal_lists(text);
  // This must be an ASSERT, because front() and back() below are undefined on an empty list. Of
  // the 13 duties the first 12 stay, so the limit drops the latest lines.
  ASSERT_EQ(lists.responsibilities.size(), 12u);
  EXPECT_EQ(lists.responsibilities.front(), "Duty number 1");
  EXPECT_EQ(lists.responsibilities.back(), "Duty number 12");
}

TEST(SignalExtraction, WordsAndPairsAreRankedByCountThenFirstSeen) {
  const std::string text =
      "Roadmap data platform.\n"
      "roadmap data/platform and data, platform\n"
      "delivery delivery 2024 sql with\n"
      "zeta alpha\n";
  const SignalLists lists = extract_target_context_signal_lists(text);
  // "data" and "platform" occur three times, "roadmap" and "delivery" twice, "zeta" and "alpha"
  // once. Ties go to the word seen first, after lowering "Roadmap" to the same term as "roadmap".
  EXPECT_EQ(lists.language, (Strings{"data", "platform", "roadmap", "delivery", "zeta", "alpha"}));
  // Both pairs count twice; "roadmap data" was seen first. "data, platform" is no pair.
  EXPECT_EQ(lists.concepts, (Strings{"roadmap data", "data platform", "zeta alpha"}));
}

// The outer dashes are cut off but the inner one stays, so "cross-team" is one word. Accented
// letters do not split a word either.
TEST(SignalExtraction, DashesAreTrimmedFromWordsButJoinThem) {
  const SignalLists lists = extract_target_context_signal_lists("--cross-team-- work\n\u00e9t\u00e9s caf\u00e9");
  EXPECT_EQ(lists.language, (Strings{"cross-team", "\u00e9t\u00e9s", "caf\u00e9"}));
}

}  // namespace
}  // namespace tw::services::topics
