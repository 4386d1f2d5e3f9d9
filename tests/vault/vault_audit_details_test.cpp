/*
 * Pins the JSON text audit_details_json gives for publication, performance and decision details,
 * and the rules read_text follows when reading such text. One test compares exact strings, one
 * writes records and reads them back to equal ones, and one feeds hand-written text to the reader
 * alone. The tests share no state, so their order does not matter.
 */
#include "records/vault/audit_details.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using tw::records::DecisionAuditDetails;
using tw::records::EditLearningDecisionKind;
using tw::records::PerformanceDetails;
using tw::records::PublicationDetails;

TEST(AuditDetails, StoredTextsListKeysInByteOrder) {
  PublicationDetails pub{"post_1", "post_revision_1", "LinkedIn", "2026-02-01", std::nullopt};
  // An unset optional is written as null, not dropped. Byte order puts publicationUrl before
  // publishedAt because they first differ at 'c' and 's'.
  EXPECT_EQ(tw::records::audit_details_json(pub),
            R"({"platform":"LinkedIn","postId":"post_1","publicationUrl":null,"publishedAt":"2026-02-01","revisionId":"post_revision_1"})");

  PerformanceDetails perf{"publication_1", {1, 2, 3, 4, 5, 6}, ""};
  // Sorting reaches nested objects too: the metrics are filled by position, impressions first, yet
  // comments with its 3 is written first.
  EXPECT_EQ(tw::records::audit_details_json(perf),
            R"({"metrics":{"comments":3,"impressions":1,"profileViews":6,"reactions":2,"reposts":4,"saves":5},)"
            R"("notes":"","publicationId":"publication_1"})");
  // Views write the figures in their declared order.
  EXPECT_EQ(tw::json::write_compact(perf.metrics),
            R"({"impressions":1,"reactions":2,"comments":3,"reposts":4,"saves":5,"profileViews":6})");

  // The pair is filled as post, parent, child, so r1 is the parent although childRevisionId comes
  // first in the sorted text.
  DecisionAuditDetails rejected{EditLearningDecisionKind::rejected, "aa", "bb", {{"post_1", "r1", "r2"}},
                                std::nullopt, std::nullopt};
  EXPECT_EQ(tw::records::audit_details_json(rejected),
            R"({"decision":"rejected","proposalFingerprint":"aa","resultingArtifactId":null,)"
            R"("resultingArtifactType":null,"supportFingerprint":"bb",)"
            R"("supportingPairs":[{"childRevisionId":"r2","parentRevisionId":"r1","postId":"post_1"}]})");
}

TEST(AuditDetails, StoredTextsReadBack) {
  DecisionAuditDetails accepted{EditLearningDecisionKind::accepted, "aa", "bb", {}, "writing_rule", "rule_1"};
  auto back = tw::json::read_text<DecisionAuditDetails>(tw::records::audit_details_json(accepted));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, accepted);
  // UINT64_MAX fits neither a signed 64-bit integer nor a double exactly, so a detour through
  // either would break the equality below.
  PerformanceDetails perf{"publication_1", {UINT64_MAX, 0, 0, 0, 0, 0}, "n"};
  auto perf_back = tw::json::read_text<PerformanceDetails>(tw::records::audit_details_json(perf));
  ASSERT_TRUE(perf_back);
  EXPECT_EQ(*perf_back, perf);
}

TEST(AuditDetails, ReadingRules) {
  const std::string metrics = R"({"impressions":1,"reactions":2,"comments":3,"reposts":4,"saves":5,"profileViews":6})";
  struct Case {
    const char* label;
    std::string text;
    // Empty means the text must be read; otherwise the error must contain this part, leaving the
    // rest of the message free.
    std::optional<std::string> error_part;
  };
  // Unknown keys are skipped with their nested values. -1 is refused for its value, but 2.0 for
  // its type, even though it is whole. A record may also be an array holding publicationId,
  // metrics and notes by position, with none left out.
  const std::vector<Case> perf_cases = {
      {"keys in any order with extras", R"( {"notes":"n", "x":{"y":[1]}, "metrics":)" + metrics +
                                            R"(, "publicationId":"p"} )",
       std::nullopt},
      {"notes missing", R"({"publicationId":"p","metrics":)" + metrics + "}", "missing field `notes`"},
      {"negative saves", R"({"publicationId":"p","notes":"","metrics":{"impressions":1,"reactions":2,"comments":3,"reposts":4,"saves":-1,"profileViews":6}})",
       "invalid value"},
      {"fractional saves", R"({"publicationId":"p","notes":"","metrics":{"impressions":1,"reactions":2,"comments":3,"reposts":4,"saves":2.0,"profileViews":6}})",
       "invalid type"},
      {"second value", R"({"publicationId":"p","notes":"","metrics":)" + metrics + "} {}", "trailing characters"},
      {"array of three", R"(["p",)" + metrics + R"(,"n"])", std::nullopt},
      {"array of two", R"(["p",)" + metrics + "]", "struct PerformanceDetails with 3 elements"},
  };
  for (const auto& c : perf_cases) {
    auto r = tw::json::read_text<PerformanceDetails>(c.text);
    if (!c.error_part) {
      EXPECT_TRUE(r) << c.label << ": " << r.error();
    } else {
      // The assertion ends the whole test on an unexpected success, since the next line needs an
      // error to search.
      ASSERT_FALSE(r) << c.label;
      EXPECT_NE(r.error().find(*c.error_part), std::string::npos) << c.label << ": " << r.error();
    }
  }
  // Unlike notes above, a missing publicationUrl is accepted and reads as unset.
  auto no_url = tw::json::read_text<PublicationDetails>(R"({"postId":"p","revisionId":"r","platform":"x","publishedAt":"t"})");
  ASSERT_TRUE(no_url);
  EXPECT_FALSE(no_url->publication_url);
  EXPECT_FALSE(tw::json::read_text<DecisionAuditDetails>(
      R"({"decision":"maybe","proposalFingerprint":"a","supportFingerprint":"b","supportingPairs":[]})"));
  // An empty object is not taken for an empty list of pairs; the error has to name the expected
  // sequence.
  auto pairs_object = tw::json::read_text<DecisionAuditDetails>(
      R"({"decision":"accepted","proposalFingerprint":"a","supportFingerprint":"b","supportingPairs":{}})");
  ASSERT_FALSE(pairs_object);
  EXPECT_NE(pairs_object.error().find("a sequence"), std::string::npos) << pairs_object.error();
}

}  // namespace
