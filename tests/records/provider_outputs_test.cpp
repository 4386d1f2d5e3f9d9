/*
 * Checks how JSON answers are read into the raw post and raw voice analysis records, and what
 * message a bad answer gives. The accepting tests go through read_ok and compare whole records, so
 * a text that was trimmed, deduplicated or reordered would show up as a difference. The refusal
 * test walks a table whose rows pair a reader with an input and the exact error string. Both paths
 * parse the text into an in-memory JSON value first, so the messages carry no line or column.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "record_test_support.hpp"
#include "records/provider_outputs/raw_generated_post.hpp"
#include "records/provider_outputs/raw_voice_analysis.hpp"

namespace tw::records {
namespace {

using testing::Refusal;
using testing::value_refusal;

// A refused read is recorded as a failure, and the test goes on with a default record.
template <class T>
T read_ok(const char* text) {
  auto r = tw::json::read_value<T>(nlohmann::json::parse(text));
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  // The fallback T{} equals the expected value in the "{}" and "[]" checks below, so there only
  // the EXPECT_TRUE above reveals a refused read.
  return r ? *r : T{};
}

TEST(RawProviderOutputs, GeneratedPostKeepsTextsUnchanged) {
  // The undeclared hashtags key is skipped, and the outer spaces and the trailing newline must
  // survive. The expected record is in parentheses because the macro would otherwise split its
  // braces at the comma.
  EXPECT_EQ(read_ok<RawGeneratedPost>(
                R"({"hashtags":["#a"],"title":"  A title ","draftText":"Body\n"})"),
            (RawGeneratedPost{"  A title ", "Body\n"}));
  EXPECT_EQ(read_ok<RawGeneratedPost>(R"({"title":"t","draftText":""})"),
            (RawGeneratedPost{"t", ""}));
  EXPECT_EQ(read_ok<RawGeneratedPost>(R"(["t","d"])"), (RawGeneratedPost{"t", "d"}));
}

TEST(RawProviderOutputs, VoiceAnalysisReadsBothFormsAndDefaultsItsLists) {
  // The repeated ve_1 and the empty id are deliberate input: reading must neither deduplicate nor
  // filter evidence ids.
  const RawVoiceTraitProposal trait{"Cadence", "Short sentences", {"ve_1", "ve_1", ""}, "Seen twice"};
  const RawWritingRuleProposal rule{"No hype", "Avoid superlatives", {}, "Evidence shows restraint"};

  EXPECT_EQ(read_ok<RawVoiceAnalysis>("{}"), RawVoiceAnalysis{});
  EXPECT_EQ(read_ok<RawVoiceAnalysis>("[]"), RawVoiceAnalysis{});
  EXPECT_EQ(read_ok<RawVoiceAnalysis>(R"({"ruleProposals":[]})"), RawVoiceAnalysis{});

  const RawVoiceAnalysis both{{trait}, {rule}};
  // An object outside, with the proposal as an object and the rule as an array. The proposal's
  // keys are out of order and confidence is undeclared, yet the result must equal the record built
  // by position.
  EXPECT_EQ(read_ok<RawVoiceAnalysis>(R"({
      "proposals":[{"confidence":0.9,"rationale":"Seen twice","evidenceIds":["ve_1","ve_1",""],
                    "value":"Short sentences","name":"Cadence"}],
      "ruleProposals":[["No hype","Avoid superlatives",[],"Evidence shows restraint"]]})"),
            both);
  // The opposite mix: outer array, proposal as an array, rule as an object.
  EXPECT_EQ(read_ok<RawVoiceAnalysis>(
                R"([[["Cadence","Short sentences",["ve_1","ve_1",""],"Seen twice"]],
                    [{"name":"No hype","instruction":"Avoid superlatives","evidenceIds":[],
                      "rationale":"Evidence shows restraint"}]])"),
            both);
  // The outer array has one element, the proposals, so the second position falls back to an empty
  // rule list.
  EXPECT_EQ(read_ok<RawVoiceAnalysis>(
                R"([[["Cadence","Short sentences",["ve_1","ve_1",""],"Seen twice"]]])"),
            (RawVoiceAnalysis{{trait}, {}}));
}

TEST(RawProviderOutputs, RefusalsCarryTheExactMessage) {
  // Wrong types surface in sorted key order, because nlohmann::json keeps object keys sorted: with
  // title 1 and draftText 2 the message names 2. Missing fields follow declaration order instead,
  // so "{}" names title. For a short array the length is the first position that could not be
  // filled: ["n","v"] inside the proposals gives 2, and the 5 after it is not reached.
  const Refusal rows[] = {
      {"empty post answer names the first field", value_refusal<RawGeneratedPost>, "{}",
       "missing field `title`"},
      {"draftText sorts before title", value_refusal<RawGeneratedPost>,
       R"({"title":1,"draftText":2})", "invalid type: integer `2`, expected a string"},
      {"null text", value_refusal<RawGeneratedPost>, R"({"title":null,"draftText":"d"})",
       "invalid type: null, expected a string"},
      {"quoted JSON text as the answer", value_refusal<RawGeneratedPost>,
       R"("{\"title\":\"t\"}")",
       "invalid type: string \"{\\\"title\\\":\\\"t\\\"}\", expected struct RawGeneratedPost"},
      {"post array too long", value_refusal<RawGeneratedPost>, R"(["a","b","c"])",
       "invalid length 3, expected fewer elements in array"},
      {"post array too short", value_refusal<RawGeneratedPost>, R"(["a"])",
       "invalid length 1, expected struct RawGeneratedPost with 2 elements"},
      {"null list", value_refusal<RawVoiceAnalysis>, R"({"proposals":null})",
       "invalid type: null, expected a sequence"},
      {"analysis as a string", value_refusal<RawVoiceAnalysis>, R"("x")",
       "invalid type: string \"x\", expected struct RawVoiceAnalysis"},
      {"analysis array too long", value_refusal<RawVoiceAnalysis>, R"([[],[],[]])",
       "invalid length 3, expected fewer elements in array"},
      {"analysis array element not a list", value_refusal<RawVoiceAnalysis>, R"([{}])",
       "invalid type: map, expected a sequence"},
      {"proposal element of the wrong type", value_refusal<RawVoiceAnalysis>,
       R"({"proposals":[3]})", "invalid type: integer `3`, expected struct RawVoiceTraitProposal"},
      {"rule element of the wrong type", value_refusal<RawVoiceAnalysis>,
       R"({"ruleProposals":["r"]})",
       "invalid type: string \"r\", expected struct RawWritingRuleProposal"},
      {"proposal without rationale", value_refusal<RawVoiceAnalysis>,
       R"({"proposals":[{"name":"n","value":"v","evidenceIds":[]}]})",
       "missing field `rationale`"},
      {"evidence ids as a string", value_refusal<RawVoiceTraitProposal>,
       R"({"name":"n","value":"v","evidenceIds":"ve_1","rationale":"r"})",
       "invalid type: string \"ve_1\", expected a sequence"},
      {"evidence id that is a number", value_refusal<RawWritingRuleProposal>,
       R"({"name":"n","instruction":"i","evidenceIds":["ve_1",7],"rationale":"r"})",
       "invalid type: integer `7`, expected a string"},
      {"first failing proposal ends the reading", value_refusal<RawVoiceAnalysis>,
       R"({"proposals":[["n","v",[],"r"],["n","v"],5]})",
       "invalid length 2, expected struct RawVoiceTraitProposal with 4 elements"},
      {"rule proposal array too short", value_refusal<RawWritingRuleProposal>, R"(["n","i",[]])",
       "invalid length 3, expected struct RawWritingRuleProposal with 4 elements"},
      {"trait proposal array too long", value_refusal<RawVoiceTraitProposal>,
       R"(["n","v",[],"r","x"])", "invalid length 5, expected fewer elements in array"},
  };
  for (const Refusal& row : rows) {
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the label tells which row
    // failed.
    EXPECT_EQ(row.read(row.input), row.message) << row.label;
  }
}

}  // namespace
}  // namespace tw::records
