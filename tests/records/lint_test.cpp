#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "posts_test_support.hpp"
#include "records/lint/lint_records.hpp"

namespace tw::records {
namespace {

using testing::Refusal;
using testing::value_refusal;

LintResultView full_lint() {
  LintResultView r;
  r.findings.push_back({"builtin.question_opening", LintCategory::opening_pattern,
                        LintSeverity::advisory, "The draft opens with a question.",
                        "Open with the observation.", "Ever wondered?", 0, 14,
                        LintSourceKind::built_in, std::nullopt});
  r.findings.push_back({"writing_rule:rule_1", LintCategory::writing_rule, LintSeverity::warning,
                        "Active Writing Rule 'Calm' bans the word 'amazing'.",
                        "Replace the banned word required by 'Calm'.", std::nullopt, std::nullopt,
                        std::nullopt, LintSourceKind::writing_rule, "rule_1"});
  r.active_writing_rule_count = 2;
  r.enforceable_writing_rule_count = 1;
  r.unsupported_writing_rules.push_back(
      {"rule_2", "Tone", "  Be warm ", "This active rule is advisory only."});
  return r;
}

constexpr const char* kFullLintCompact =
    R"({"findings":[{"ruleId":"builtin.question_opening","category":"opening_pattern",)"
    R"("severity":"advisory","reason":"The draft opens with a question.",)"
    R"("remediation":"Open with the observation.","matchedText":"Ever wondered?",)"
    R"("startOffset":0,"endOffset":14,"sourceKind":"built_in","sourceId":null},)"
    R"({"ruleId":"writing_rule:rule_1","category":"writing_rule","severity":"warning",)"
    R"("reason":"Active Writing Rule 'Calm' bans the word 'amazing'.",)"
    R"("remediation":"Replace the banned word required by 'Calm'.","matchedText":null,)"
    R"("startOffset":null,"endOffset":null,"sourceKind":"writing_rule","sourceId":"rule_1"}],)"
    R"("activeWritingRuleCount":2,"enforceableWritingRuleCount":1,)"
    R"("unsupportedWritingRules":[{"ruleId":"rule_2","name":"Tone","instruction":"  Be warm ",)"
    R"("reason":"This active rule is advisory only."}]})";

constexpr const char* kEmptyLintPretty = R"({
  "findings": [],
  "activeWritingRuleCount": 0,
  "enforceableWritingRuleCount": 0,
  "unsupportedWritingRules": []
})";

TEST(LintViews, ResultIsWrittenExactlyAndReadsBack) {
  const LintResultView full = full_lint();
  EXPECT_EQ(tw::json::write_compact(full), kFullLintCompact);
  EXPECT_EQ(tw::json::write_pretty(LintResultView{}), kEmptyLintPretty);
  EXPECT_EQ(tw::json::write_compact(LintResultView{}),
            R"({"findings":[],"activeWritingRuleCount":0,"enforceableWritingRuleCount":0,)"
            R"("unsupportedWritingRules":[]})");
  for (const LintResultView& v : {full, LintResultView{}}) {
    auto back = tw::json::read_text<LintResultView>(tw::json::write_pretty(v));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, v);
  }
}

TEST(LintRequests, TextIsTakenUnchangedFromEitherForm) {
  for (const auto& [text, expected] : std::initializer_list<std::pair<const char*, const char*>>{
           {R"({"text":""})", ""},
           {R"({"text":"  two\nlines  ","Text":5})", "  two\nlines  "},
           {R"(["only"])", "only"}}) {
    auto r = tw::json::read_value<LintDraftRequest>(nlohmann::json::parse(text));
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(r->text, expected);
  }
}

TEST(LintRequests, RefusalsCarryTheExactMessage) {
  const Refusal rows[] = {
      {"missing text", value_refusal<LintDraftRequest>, "{}", "missing field `text`"},
      {"numeric text", value_refusal<LintDraftRequest>, R"({"text":5})",
       "invalid type: integer `5`, expected a string"},
      {"empty array", value_refusal<LintDraftRequest>, "[]",
       "invalid length 0, expected struct LintDraftRequest with 1 element"},
      {"two strings", value_refusal<LintDraftRequest>, R"(["a","b"])",
       "invalid length 2, expected fewer elements in array"},
      {"string request", value_refusal<LintDraftRequest>, R"("a")",
       "invalid type: string \"a\", expected struct LintDraftRequest"},
  };
  for (const Refusal& row : rows) {
    EXPECT_EQ(row.read(row.input), row.message) << row.label;
  }
}

}  // namespace
}  // namespace tw::records
