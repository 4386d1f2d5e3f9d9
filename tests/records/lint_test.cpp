/*
 * Pins the JSON form of the lint result and the confidentiality transform result, and the way the
 * two single-text requests read or refuse input. For each view, a builder supplies a filled value
 * and default construction supplies the empty one; both are compared with literal text, then
 * written, read back and compared as values. The builders and the literals repeat the same data,
 * so they have to change together. The requests are read from already parsed JSON values, so their
 * error messages carry no line or column.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "record_test_support.hpp"
#include "records/lint/confidentiality_views.hpp"
#include "records/lint/lint_records.hpp"

namespace tw::records {
namespace {

using testing::Refusal;
using testing::value_refusal;

// The two findings cover opposite halves of the optional fields: the first has matched text and
// offsets but no source id, the second has a source id and nothing else optional. Between them,
// each optional is written once as a value and once as null.
LintResultView full_lint() {
  LintResultView r;
  // The offsets form a half-open range: "Ever wondered?" has 14 characters and opens the draft, so
  // it runs from 0 to 14. The start of 0 also shows that a zero offset is written as a number and
  // not taken for an absent one.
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
  // The blanks around "Be warm" are deliberate data: the instruction must come out with its
  // leading and trailing spaces, untrimmed.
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

// Empty lists stay on one line as [] even in the indented layout, and they are written out, not
// dropped.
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
  // Reading goes through the indented text, while the filled value was compared above in compact
  // form, so the filled view passes through both layouts.
  for (const LintResultView& v : {full, LintResultView{}}) {
    auto back = tw::json::read_text<LintResultView>(tw::json::write_pretty(v));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, v);
  }
}

ConfidentialityTransformView blocked_transform() {
  ConfidentialityTransformView v;
  v.original_text = "At Acme I led Falcon.";
  v.token_redacted_text = "At [EMPLOYER_1] I led [PROJECT_2].";
  v.public_safe_text = "At a logistics firm I led [PROJECT_2].";
  v.state = ConfidentialityTransformState::blocked;
  // The second count is 18446744073709551615, the largest unsigned 64-bit value. It would be
  // damaged by a signed 64-bit integer or by a double, which is exact only up to 2^53, so both
  // writing and reading must keep it unsigned.
  v.replacements = {{"entity_1", EntityType::employer, EntitySensitivity::private_,
                     RepresentationKind::public_description, "a logistics firm", 1},
                    {"entity_2", EntityType::project, EntitySensitivity::never_send_to_cloud,
                     RepresentationKind::stable_token, "[PROJECT_2]", 18446744073709551615ull}};
  // The two risks are complementary: the first names a review item and leaves entity type and
  // locator null, the second does the reverse.
  v.unresolved_risks = {
      {RiskSource::pending_registry_review, "high", "review_1", std::nullopt, std::nullopt, 1,
       "A pending Private Entity Registry review remains unresolved."},
      {RiskSource::unregistered_sensitive_text, "critical", std::nullopt, EntityType::email,
       "chars:3-7", 2, "Sensitive-looking text was detected."},
  };
  // 4294967295 is the largest unsigned 32-bit value. The member behind providerUsed is not set in
  // this builder, so the expected false comes from its default.
  v.registry_revision = 4294967295u;
  return v;
}

// Enumeration texts are separate from the C++ names: private_ needs its underscore because private
// is a keyword, but the JSON text is "private".
constexpr const char* kBlockedTransformCompact =
    R"({"originalText":"At Acme I led Falcon.","tokenRedactedText":"At [EMPLOYER_1] I led [PROJECT_2].",)"
    R"("publicSafeText":"At a logistics firm I led [PROJECT_2].","state":"blocked",)"
    R"("replacements":[{"entityId":"entity_1","entityType":"employer","sensitivity":"private",)"
    R"("representationKind":"public_description","replacement":"a logistics firm","occurrenceCount":1},)"
    R"({"entityId":"entity_2","entityType":"project","sensitivity":"never_send_to_cloud",)"
    R"("representationKind":"stable_token","replacement":"[PROJECT_2]",)"
    R"("occurrenceCount":18446744073709551615}],)"
    R"("unresolvedRisks":[{"source":"pending_registry_review","risk":"high","reviewItemId":"review_1",)"
    R"("entityType":null,"locator":null,"occurrenceCount":1,)"
    R"("reason":"A pending Private Entity Registry review remains unresolved."},)"
    R"({"source":"unregistered_sensitive_text","risk":"critical","reviewItemId":null,)"
    R"("entityType":"email","locator":"chars:3-7","occurrenceCount":2,)"
    R"("reason":"Sensitive-looking text was detected."}],)"
    R"("registryRevision":4294967295,"providerUsed":false})";

// Fixes the defaults of a new view: its state is ready, its texts are empty strings and not null,
// and its registry revision is 0.
constexpr const char* kReadyTransformPretty = R"({
  "originalText": "",
  "tokenRedactedText": "",
  "publicSafeText": "",
  "state": "ready",
  "replacements": [],
  "unresolvedRisks": [],
  "registryRevision": 0,
  "providerUsed": false
})";

TEST(ConfidentialityTransformViews, ResultIsWrittenExactlyAndReadsBack) {
  const ConfidentialityTransformView blocked = blocked_transform();
  EXPECT_EQ(tw::json::write_compact(blocked), kBlockedTransformCompact);
  EXPECT_EQ(tw::json::write_pretty(ConfidentialityTransformView{}), kReadyTransformPretty);
  for (const ConfidentialityTransformView& v : {blocked, ConfidentialityTransformView{}}) {
    auto back = tw::json::read_text<ConfidentialityTransformView>(tw::json::write_pretty(v));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, v);
  }
  // The views above use only ready and blocked, so needs_review gets its text checked here.
  const std::pair<ConfidentialityTransformState, const char*> states[] = {
      {ConfidentialityTransformState::ready, "ready"},
      {ConfidentialityTransformState::needs_review, "needs_review"},
      {ConfidentialityTransformState::blocked, "blocked"}};
  for (const auto& [state, text] : states) {
    EXPECT_EQ(tw::json::enum_text(state), text);
  }
}

// Both text requests take the text unchanged; they differ only in the name their messages carry.
TEST(LintRequests, TextIsTakenUnchangedFromEitherForm) {
  // The second input shows that keys are matched by exact case: "Text":5 counts as an extra key
  // and is ignored, although a number under "text" would be refused. Its blanks and line break
  // must survive. The third input is the array form with the single field in first place.
  for (const auto& [text, expected] : std::initializer_list<std::pair<const char*, const char*>>{
           {R"({"text":""})", ""},
           {R"({"text":"  two\nlines  ","Text":5})", "  two\nlines  "},
           {R"(["only"])", "only"}}) {
    auto r = tw::json::read_value<LintDraftRequest>(nlohmann::json::parse(text));
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(r->text, expected);
    auto t = tw::json::read_value<ConfidentialityTransformRequest>(nlohmann::json::parse(text));
    ASSERT_TRUE(t) << text << ": " << t.error();
    EXPECT_EQ(t->text, expected);
  }
}

// Array length errors come in two wordings: too few values name the struct and its element count,
// with "element" in the singular for 1, while too many say "expected fewer elements in array". The
// transform rows repeat several of the lint inputs because the struct name in the message is what
// sets the two requests apart.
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
      {"transform with a number", value_refusal<ConfidentialityTransformRequest>, R"({"text":5})",
       "invalid type: integer `5`, expected a string"},
      {"transform without text", value_refusal<ConfidentialityTransformRequest>, "{}",
       "missing field `text`"},
      {"transform empty array", value_refusal<ConfidentialityTransformRequest>, "[]",
       "invalid length 0, expected struct ConfidentialityTransformRequest with 1 element"},
      {"transform two strings", value_refusal<ConfidentialityTransformRequest>, R"(["a","b"])",
       "invalid length 2, expected fewer elements in array"},
      {"transform request as null", value_refusal<ConfidentialityTransformRequest>, "null",
       "invalid type: null, expected struct ConfidentialityTransformRequest"},
  };
  for (const Refusal& row : rows) {
    // The row's label is printed on failure, since the loop reports the same source position for
    // each row.
    EXPECT_EQ(row.read(row.input), row.message) << row.label;
  }
}

}  // namespace
}  // namespace tw::records
