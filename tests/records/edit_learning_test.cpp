/*
 * Pins the JSON form of the edit-learning records in both directions: the text written for a known
 * record, the record read back, and the message returned for input that does not fit. Two shared
 * pairs and one sample analysis feed the view tests, which compare against literal texts and then
 * read the output again. The request tests start from parsed JSON values and expect several
 * spellings to give one record. The last test walks a table that joins a bad input to its reader
 * and message. Key order, null handling and message wording are all compared exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "record_test_support.hpp"
#include "records/edit_learning/edit_learning_records.hpp"

namespace tw::records {
namespace {

using testing::Refusal;
using testing::text_refusal;
using testing::value_refusal;

// Members are set by position: post, parent revision, child revision. The array form of a pair in
// the request test relies on the same order, so moving a member changes what those arrays mean.
const EditPairProvenanceView kPairA{"post_1", "rev_1", "rev_2"};
const EditPairProvenanceView kPairB{"post_2", "rev_7", "rev_8"};

// The single observation holds an addition without removed text and a replacement with both texts,
// so removedText is written once as null and once as a string. The proposal also names kPairB
// although no observation covers post_2: its counts and pairs are set by hand and are not derived
// from the observations.
EditLearningAnalysisView full_analysis() {
  EditLearningAnalysisView a;
  a.observations.push_back(
      {"post_1", "rev_1", "rev_2", PostRevisionOrigin::model, PostRevisionAuthorship::model_generated,
       PostRevisionOrigin::user, PostRevisionAuthorship::user_edited_model,
       {{EditChangeKind::addition, std::nullopt, "Plainly,"},
        {EditChangeKind::replacement, "utilize", "use"}}});
  // The key repeats the second change above as kind, removed text and added text joined by bars.
  // With no removed text the middle part is empty, as in addition||Plainly, in the request test.
  a.proposals.push_back({"replacement|utilize|use", EditChangeKind::replacement,
                         "Consider preferring \"use\" over \"utilize\" when this pattern recurs.",
                         2, 2, {kPairA, kPairB}});
  return a;
}

// Adjacent raw literals join into one text with nothing between them. In a raw literal \" is two
// characters, the JSON escape, while the same spelling in full_analysis stands for one quote
// character.
constexpr const char* kFullAnalysisCompact =
    R"({"observations":[{"postId":"post_1","parentRevisionId":"rev_1","childRevisionId":"rev_2",)"
    R"("parentOrigin":"model","parentAuthorshipState":"model_generated","childOrigin":"user",)"
    R"("childAuthorshipState":"user_edited_model","changes":[{"kind":"addition","removedText":null,)"
    R"("addedText":"Plainly,"},{"kind":"replacement","removedText":"utilize","addedText":"use"}]}],)"
    R"("proposals":[{"proposalKey":"replacement|utilize|use","kind":"replacement",)"
    R"("statement":"Consider preferring \"use\" over \"utilize\" when this pattern recurs.",)"
    R"("supportCount":2,"distinctPostCount":2,"supportingPairs":[)"
    R"({"postId":"post_1","parentRevisionId":"rev_1","childRevisionId":"rev_2"},)"
    R"({"postId":"post_2","parentRevisionId":"rev_7","childRevisionId":"rev_8"}]}]})";

// Line breaks and leading spaces inside this raw literal belong to the expected text, so
// reindenting it to suit the code breaks the comparison. Nesting adds two spaces per level, and no
// newline follows the last brace.
constexpr const char* kRejectedDecisionPretty = R"({
  "decisionId": "edit_learning_decision_1",
  "proposalFingerprint": "00ff",
  "decision": "rejected",
  "supportingPairs": [
    {
      "postId": "post_1",
      "parentRevisionId": "rev_1",
      "childRevisionId": "rev_2"
    }
  ],
  "resultingArtifactType": null,
  "resultingArtifactId": null,
  "decidedAt": "2026-12-15T10:00:00+00:00"
})";

TEST(EditLearningViews, AnalysisAndDecisionsAreWrittenExactlyAndReadBack) {
  const EditLearningAnalysisView full = full_analysis();
  EXPECT_EQ(tw::json::write_compact(full), kFullAnalysisCompact);
  // Empty lists must still appear as [], not vanish or turn into null.
  EXPECT_EQ(tw::json::write_compact(EditLearningAnalysisView{}),
            R"({"observations":[],"proposals":[]})");

  // A rejected decision leaves both artifact fields unset, and they must come out as null rather
  // than as missing keys. The accepted one below fills both, so the two states are covered.
  const EditLearningDecisionView rejected{"edit_learning_decision_1", "00ff",
                                          EditLearningDecisionKind::rejected, {kPairA},
                                          std::nullopt, std::nullopt, "2026-12-15T10:00:00+00:00"};
  const EditLearningDecisionView accepted{"edit_learning_decision_2", "ab12",
                                          EditLearningDecisionKind::accepted, {kPairA, kPairB},
                                          "writing_rule", "rule_1", "2026-12-15T11:00:00+00:00"};
  EXPECT_EQ(tw::json::write_pretty(rejected), kRejectedDecisionPretty);
  EXPECT_EQ(tw::json::write_compact(accepted),
            R"({"decisionId":"edit_learning_decision_2","proposalFingerprint":"ab12",)"
            R"("decision":"accepted","supportingPairs":[)"
            R"({"postId":"post_1","parentRevisionId":"rev_1","childRevisionId":"rev_2"},)"
            R"({"postId":"post_2","parentRevisionId":"rev_7","childRevisionId":"rev_8"}],)"
            R"("resultingArtifactType":"writing_rule","resultingArtifactId":"rule_1",)"
            R"("decidedAt":"2026-12-15T11:00:00+00:00"})");

  // Reading the indented form shows that layout does not affect the result. ASSERT_TRUE ends the
  // test on a failed read, before *a is dereferenced.
  auto a = tw::json::read_text<EditLearningAnalysisView>(tw::json::write_pretty(full));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, full);
  for (const EditLearningDecisionView& d : {rejected, accepted}) {
    auto back = tw::json::read_bytes<EditLearningDecisionView>(tw::json::write_compact(d));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, d);
  }
}

// A pair travels as an in-memory value (whose keys end up byte-sorted when written out) and
// comes back from the stored text in that order.
TEST(EditLearningViews, PairValueWritesSortedAndReadsBackFromEitherOrder) {
  // nlohmann::json keeps object keys in a sorted map, so the declared order is lost once the value
  // is built: c sorts before p, and parentRevisionId before postId because a precedes o.
  const nlohmann::json value = tw::json::to_value(kPairA);
  EXPECT_EQ(tw::json::write_value_compact(value),
            R"({"childRevisionId":"rev_2","parentRevisionId":"rev_1","postId":"post_1"})");
  auto sorted = tw::json::read_text<EditPairProvenanceView>(tw::json::write_value_compact(value));
  ASSERT_TRUE(sorted) << sorted.error();
  EXPECT_EQ(*sorted, kPairA);
  // Writing the record directly starts with postId, the reverse of the sorted text above, and must
  // read back to the same pair.
  auto declared = tw::json::read_text<EditPairProvenanceView>(tw::json::write_compact(kPairA));
  ASSERT_TRUE(declared) << declared.error();
  EXPECT_EQ(*declared, kPairA);
}

TEST(EditLearningRequests, ObjectAndArrayFormsReadTheSameRecord) {
  // The three inputs differ in key order, in pairs given as objects or arrays, in an undeclared
  // key x that is skipped, and in the decision given as a string or as a map from its name to
  // null. In the last input the request itself is an array, so its elements must follow the member
  // order: key, pairs, decision.
  const DecideEditLearningProposalRequest expected{"addition||Plainly,", {kPairA, kPairB},
                                                   EditLearningDecisionKind::rejected};
  for (const char* text : {
           R"({"proposalKey":"addition||Plainly,","decision":"rejected","supportingPairs":[
                {"postId":"post_1","parentRevisionId":"rev_1","childRevisionId":"rev_2","x":[1]},
                ["post_2","rev_7","rev_8"]]})",
           R"({"proposalKey":"addition||Plainly,","decision":{"rejected":null},"supportingPairs":[
                ["post_1","rev_1","rev_2"],
                {"childRevisionId":"rev_8","parentRevisionId":"rev_7","postId":"post_2"}]})",
           R"(["addition||Plainly,",[["post_1","rev_1","rev_2"],["post_2","rev_7","rev_8"]],
               "rejected"])",
       }) {
    // json::parse throws on malformed text, so a typo in a literal surfaces as an exception and
    // not as a refusal from the reader.
    auto r = tw::json::read_value<DecideEditLearningProposalRequest>(nlohmann::json::parse(text));
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, expected) << text;
  }
  // An empty pair list is valid to the reader, even for an accepted decision. Code that needs
  // supporting pairs has to check for them itself.
  auto empty = tw::json::read_value<DecideEditLearningProposalRequest>(
      nlohmann::json::parse(R"({"proposalKey":"k","supportingPairs":[],"decision":"accepted"})"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->supporting_pairs.empty());
}

TEST(EditLearningRequests, RefusalsCarryTheExactMessage) {
  using Request = DecideEditLearningProposalRequest;
  // Rows that read a value expect a bare message, while rows that read text expect a position
  // after it. In the repeated-key row the second postId ends at column 22, so the refusal comes at
  // the key, before its value. A missing key is known only at the closing brace, which is column
  // 46 in the last row. A repeated key needs the text reader, because a parsed JSON object holds
  // one entry per key.
  const Refusal rows[] = {
      {"no decision", value_refusal<Request>, R"({"proposalKey":"k","supportingPairs":[]})",
       "missing field `decision`"},
      {"decision with a capital", value_refusal<Request>,
       R"({"proposalKey":"k","supportingPairs":[],"decision":"Accepted"})",
       "unknown variant `Accepted`, expected `accepted` or `rejected`"},
      {"decision as a number", value_refusal<Request>,
       R"({"proposalKey":"k","supportingPairs":[],"decision":1})",
       "invalid type: integer `1`, expected string or map"},
      {"decision as null", value_refusal<Request>,
       R"({"proposalKey":"k","supportingPairs":[],"decision":null})",
       "invalid type: null, expected string or map"},
      {"null pairs", value_refusal<Request>,
       R"({"proposalKey":"k","supportingPairs":null,"decision":"accepted"})",
       "invalid type: null, expected a sequence"},
      {"pair without child", value_refusal<Request>,
       R"({"proposalKey":"k","supportingPairs":[{"postId":"p","parentRevisionId":"a"}],
           "decision":"accepted"})",
       "missing field `childRevisionId`"},
      {"pair as a string", value_refusal<Request>,
       R"({"proposalKey":"k","supportingPairs":["p"],"decision":"accepted"})",
       "invalid type: string \"p\", expected struct EditPairProvenanceView"},
      {"pair array too short", value_refusal<Request>,
       R"({"proposalKey":"k","supportingPairs":[["p","a"]],"decision":"accepted"})",
       "invalid length 2, expected struct EditPairProvenanceView with 3 elements"},
      {"pair array too long", value_refusal<Request>,
       R"({"proposalKey":"k","supportingPairs":[["p","a","b","c"]],"decision":"accepted"})",
       "invalid length 4, expected fewer elements in array"},
      {"null proposal key", value_refusal<Request>,
       R"({"proposalKey":null,"supportingPairs":[],"decision":"accepted"})",
       "invalid type: null, expected a string"},
      {"request as a number", value_refusal<Request>, "3",
       "invalid type: integer `3`, expected struct DecideEditLearningProposalRequest"},
      {"request array too short", value_refusal<Request>, R"(["k",[]])",
       "invalid length 2, expected struct DecideEditLearningProposalRequest with 3 elements"},
      {"stored pair with a repeated key", text_refusal<EditPairProvenanceView>,
       R"({"postId":"p","postId":"p"})", "duplicate field `postId` at line 1 column 22"},
      {"stored pair missing its post", text_refusal<EditPairProvenanceView>,
       R"({"parentRevisionId":"a","childRevisionId":"b"})",
       "missing field `postId` at line 1 column 46"},
  };
  // The label is printed on a mismatch, which tells apart rows that share a reader or a message.
  for (const Refusal& row : rows) {
    EXPECT_EQ(row.read(row.input), row.message) << row.label;
  }
}

}  // namespace
}  // namespace tw::records
