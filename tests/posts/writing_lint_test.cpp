// The writing lint: built-in checks, enforceable writing-rule forms, spans in UTF-16 units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.hpp"
#include "services/posts/writing_lint_service.hpp"

namespace tw::services::posts {
namespace {

namespace r = records;

// Builds a rule view with only the fields these tests set; the others keep their defaults. Rules
// are active unless a status is given.
r::WritingRuleView rule(std::string id, std::string instruction, r::WritingRuleStatus status = r::WritingRuleStatus::active,
                        std::string name = "Rule") {
  r::WritingRuleView view;
  view.rule_id = std::move(id);
  view.name = std::move(name);
  view.instruction = std::move(instruction);
  view.status = status;
  return view;
}

// "ruleId matchedText start end" of every finding, in order.
std::vector<std::string> spans(std::string_view text, const std::vector<r::WritingRuleView>& rules = {}) {
  std::vector<std::string> out;
  for (const auto& f : lint_draft_text(text, rules).findings)
    out.push_back(f.rule_id + " " + f.matched_text.value_or("<none>") + " " + std::to_string(*f.start_offset) + " " +
                  std::to_string(*f.end_offset));
  return out;
}

using Spans = std::vector<std::string>;

struct BuiltInCase {
  std::string text;
  // Empty means that the text must produce no finding at all.
  Spans expected;
};

TEST(WritingLint, BuiltInChecks) {
  // Each short tag takes three units with its space, so the sixth starts at 15 and "#f6" ends at
  // 18. The finding points at the first tag over the limit of five, not at the whole run.
  const std::string six = "#a #b #c #d #e #f6";
  // Spans are half-open: "Why now?" after two spaces is 2 to 10. A question counts as an opening
  // only if nothing ends before it, neither a sentence nor a line. A hash after a letter or
  // underscore is no tag, which leaves exactly five in that row. Four list lines out of seven are
  // 57%, under the 60% threshold. The indented item starts at 5 and keeps its trailing spaces, but
  // not the carriage return. In the last row the emoji takes two units, the accented letter one
  // and the space one, so the phrase starts at 4.
  const std::vector<BuiltInCase> cases{
      {"", {}},
      {" \n\t ", {}},
      {"  Why now? Because.", {"builtin.question_opening Why now? 2 10"}},
      {"We shipped. Why?", {}},
      {"Heading\nWhy?", {}},
      {"Great launch. What do you think?   ",
       {"builtin.engagement_bait_closing What do you think? 14 32"}},
      {"WHAT DO YOU THINK?",
       {"builtin.question_opening WHAT DO YOU THINK? 0 18", "builtin.engagement_bait_closing WHAT DO YOU THINK? 0 18"}},
      {"Done. What do you think.", {}},
      {"Done. What\u2019s your take?", {}},
      {"Done. So, what's your take?", {"builtin.engagement_bait_closing So, what's your take? 6 27"}},
      {"Comment below! Or let me know in the comments.", {"builtin.engagement_bait_phrase Comment below 0 13"}},
      {"x comment belowground", {"builtin.engagement_bait_phrase comment below 2 15"}},
      {"#a #b #c #d #e", {}},
      {six, {"builtin.excessive_hashtags #f6 15 18"}},
      {"#1 #2 #3 #4 #5 ##6x", {"builtin.excessive_hashtags #6x 16 19"}},
      {"x#a _#b #c #d #e #f #g", {}},
      {"# a #b #c #d #e #f", {}},
      {"intro\n- a\n- b\n- c\n- d", {"builtin.list_dominance - a 6 9"}},
      {"one\ntwo\nthree\n  1. a  \r\n2) b\n\u2022 c\n* d", {}},
      {"- a\n- b\n- c\n- d", {}},
      {"x\r\n  1. a  \r\n2) b\n\u2022 c\n* d\r", {"builtin.list_dominance 1. a   5 11"}},
      {"x\n1.a\n1.\n12\n- a\n- b", {}},
      // A character outside the BMP moves offsets by two, an accented letter by one.
      {"\U0001F600\u00e9 comment below", {"builtin.engagement_bait_phrase comment below 4 17"}},
  };
  // The text is printed on failure, as it is the only thing that identifies a row.
  for (const auto& c : cases) EXPECT_EQ(spans(c.text), c.expected) << c.text;
}

// The reason must give the total found, although the finding itself marks a single place: seven
// tags here, but one finding.
TEST(WritingLint, MessagesOfTheCountingChecks) {
  auto hashtags = lint_draft_text("#a #b #c #d #e #f #g", {});
  ASSERT_EQ(hashtags.findings.size(), 1u);
  EXPECT_EQ(hashtags.findings[0].reason, "The draft contains 7 hashtags; the deterministic review threshold is more than 5.");
  EXPECT_EQ(hashtags.findings[0].remediation,
            "Consider keeping at most 5 hashtags unless the extra tags have a specific purpose.");
  // Four of five lines is 80%, which passes both the minimum count of 4 and the 60% share. The
  // first item follows "a" and a newline, so its span is 2 to 5.
  auto list = lint_draft_text("a\n- 1\n- 2\n- 3\n- 4", {});
  ASSERT_EQ(list.findings.size(), 1u);
  EXPECT_EQ(list.findings[0].reason, "4 of 5 non-empty lines are list items. The deterministic review threshold is "
                                     "at least 4 list lines and 60% of non-empty lines.");
  // Fixes the serialised form, including the key order and the explicit null for sourceId, which a
  // built-in check does not have.
  EXPECT_EQ(json::write_compact(list.findings[0]),
            R"({"ruleId":"builtin.list_dominance","category":"structure","severity":"advisory","reason":"4 of 5 )"
            R"(non-empty lines are list items. The deterministic review threshold is at least 4 list lines and 60% )"
            R"(of non-empty lines.","remediation":"Check whether the list is genuinely the clearest structure or )"
            R"(whether the draft has collapsed into a default list template.","matchedText":"- 1","startOffset":2,)"
            R"("endOffset":5,"sourceKind":"built_in","sourceId":null})");
}

struct RuleCase {
  std::string instruction;
  std::string text;
  Spans expected;  // empty with `enforceable` false: listed as unsupported
  // Tells a rule the linter understood but did not match from one it cannot enforce; both leave
  // the expected spans empty.
  bool enforceable = true;
};

TEST(WritingLint, WritingRuleForms) {
  // Only ASCII letters match across case, so CAFÉ is passed over and café is found at 5.
  // Underscores and letters continue a word, so in the synergy row two candidates of 13 and 11
  // units with their spaces are skipped and the match starts at 24. An ellipsis rule accepts three
  // dots or the single character and reports the first one in the text. Punctuation may be given
  // by name or as the mark itself, but a list joined with bars is not a name.
  const std::vector<RuleCase> cases{
      {"Ban Phrase: Circle Back", "We should CIRCLE BACK later", {"writing_rule:r C" "IRCLE BACK 10 21"}},
      {"ban phrase:", "text", {}, false},
      {"ban word: synergy", "synergy_plan synergyish Synergy, yes", {"writing_rule:r Synergy 24 31"}},
      {"ban word: synergy", "synergy_plan", {}},
      {"ban word: two words", "two words", {}, false},
      {"ban word:caf\u00e9", "CAF\u00c9 caf\u00e9", {"writing_rule:r caf\u00e9 5 9"}},
      {"Avoid jargon", "jargon", {}, false},
      {"  forbid punctuation: ...  ", "Wait... no\u2026", {"writing_rule:r ... 4 7"}},
      {"forbid punctuation: Ellipsis", "No\u2026 wait...", {"writing_rule:r \u2026 2 3"}},
      {"forbid punctuation: em dash|en dash", "a\u2014b", {}, false},
      {"FORBID PUNCTUATION: \u2014", "a\u2014b", {"writing_rule:r \u2014 1 2"}},
      {"forbid punctuation: semicolon", "a; b", {"writing_rule:r ; 1 2"}},
      {"forbid punctuation: exclamation mark", "no", {}},
  };
  for (const auto& c : cases) {
    const auto result = lint_draft_text(c.text, {rule("r", c.instruction)});
    // A rule counts as active even when it has no enforceable form; it is then listed as
    // unsupported.
    EXPECT_EQ(result.active_writing_rule_count, 1u);
    EXPECT_EQ(result.enforceable_writing_rule_count, c.enforceable ? 1u : 0u) << c.instruction;
    EXPECT_EQ(result.unsupported_writing_rules.size(), c.enforceable ? 0u : 1u) << c.instruction;
    Spans got;
    // Built-in checks run on the same text, so the comparison is limited to findings that come
    // from the writing rule.
    for (const auto& f : result.findings)
      if (f.source_kind == r::LintSourceKind::writing_rule)
        got.push_back(f.rule_id + " " + *f.matched_text + " " + std::to_string(*f.start_offset) + " " +
                      std::to_string(*f.end_offset));
    EXPECT_EQ(got, c.expected) << c.instruction;
  }
}

TEST(WritingLint, RuleOrderCountsAndMessages) {
  // One rule for each outcome: two enforceable, one active but advisory, and three whose status
  // keeps them out. The three inactive ones have valid forms, so only their status can exclude
  // them.
  const std::vector<r::WritingRuleView> rules{
      rule("r1", "forbid punctuation: ellipsis", r::WritingRuleStatus::active, "No trailing off"),
      rule("r2", "Avoid jargon", r::WritingRuleStatus::active, "Plain words"),
      rule("r3", "ban word: synergy", r::WritingRuleStatus::proposed),
      rule("r4", "ban phrase: leverage", r::WritingRuleStatus::active, "No leverage"),
      rule("r5", "ban phrase: leverage", r::WritingRuleStatus::disabled),
      rule("r6", "ban phrase: leverage", r::WritingRuleStatus::retired),
  };
  // The ellipsis starts at 33 and the first "leverage" at 22, yet r1 is reported before r4:
  // built-in findings come first, then rules in the order given, not by position. The second
  // "leverage" adds no finding. The question is not the closing sentence, so only the opening
  // check fires.
  const auto result = lint_draft_text("What do you think? We leverage it... leverage!", rules);
  EXPECT_EQ(result.active_writing_rule_count, 3u);
  EXPECT_EQ(result.enforceable_writing_rule_count, 2u);
  ASSERT_EQ(result.unsupported_writing_rules.size(), 1u);
  EXPECT_EQ(json::write_compact(result.unsupported_writing_rules[0]),
            R"({"ruleId":"r2","name":"Plain words","instruction":"Avoid jargon","reason":"This active rule is )"
            R"(advisory only in the deterministic linter. Machine-enforceable forms are 'ban phrase: ...', 'ban )"
            R"(word: ...', or 'forbid punctuation: em dash|en dash|semicolon|exclamation mark|ellipsis'."})");
  ASSERT_EQ(result.findings.size(), 3u);
  EXPECT_EQ(result.findings[0].rule_id, "builtin.question_opening");
  EXPECT_EQ(result.findings[1].rule_id, "writing_rule:r1");
  EXPECT_EQ(result.findings[1].reason, "Active Writing Rule 'No trailing off' forbids ellipsis punctuation.");
  EXPECT_EQ(result.findings[1].remediation, "Remove or replace the ellipsis required by 'No trailing off'.");
  EXPECT_EQ(result.findings[2].rule_id, "writing_rule:r4");
  EXPECT_EQ(result.findings[2].source_id, std::optional<std::string>{"r4"});
  EXPECT_EQ(result.findings[2].reason, "Active Writing Rule 'No leverage' bans the phrase 'leverage'.");
  EXPECT_EQ(result.findings[2].start_offset, std::optional<std::uint64_t>{22});
}

// The result is an offset into the searched text, or no value when nothing matches. A needle
// longer than the text must give no match and not read past the end.
TEST(WritingLint, FindIgnoringAsciiCase) {
  EXPECT_EQ(find_ignoring_ascii_case("Hello WORLD", "world"), std::optional<std::size_t>{6});
  EXPECT_EQ(find_ignoring_ascii_case("\u00c9t\u00e9", "\u00e9t\u00e9"), std::nullopt);  // non-ASCII needle: exact
  EXPECT_EQ(find_ignoring_ascii_case("abc", "abcd"), std::nullopt);
}

TEST(WritingLint, LargePasteStaysLinear) {
  // Grown past 1 MiB from a line that holds a tag, a dash, a semicolon and an ellipsis, so that
  // many candidates for the checks recur throughout.
  std::string text;
  while (text.size() < (1u << 20)) text += "a word with #tags and some - list; text\u2026 ";
  std::vector<r::WritingRuleView> rules;
  // None of these words occurs in the text, so no rule can stop early and each one searches to the
  // end.
  for (int i = 0; i < 20; ++i) rules.push_back(rule("r" + std::to_string(i), "ban word: zz" + std::to_string(i)));
  const auto result = lint_draft_text(text, rules);
  EXPECT_EQ(result.enforceable_writing_rule_count, 20u);
  EXPECT_EQ(result.findings.size(), 1u);  // the hashtags
}

}  // namespace
}  // namespace tw::services::posts
