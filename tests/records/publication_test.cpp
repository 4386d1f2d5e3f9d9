/*
 * Pins the JSON form of the feedback snapshot and of the two publication requests. The snapshot is
 * compared byte for byte with literals in compact and pretty form and then read back. The requests
 * are read from objects and arrays that must give equal records, and a refusal table fixes the
 * exact error strings. Requests go through the in-memory value reader, while stored metrics go
 * through the text reader, whose messages add a line and column. The sample record and its literal
 * have to be changed together.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "record_test_support.hpp"
#include "records/publication/performance_metrics.hpp"
#include "records/publication/publication_records.hpp"

namespace tw::records {
namespace {

using testing::Refusal;
using testing::text_refusal;
using testing::value_refusal;

// The largest unsigned 64-bit value. It catches a count that passes through a signed integer or a
// double on its way, since neither can hold it exactly.
constexpr std::uint64_t kMaxCount = 18446744073709551615ull;

// Covers the variations that matter for writing: one publication with an address and one without,
// two spellings of the platform that must both be kept, a fraction of a second in one timestamp,
// empty notes and the largest count. The braces fill the fields by position, so reordering a
// record's fields changes what these values mean.
FeedbackSnapshotView full_snapshot() {
  FeedbackSnapshotView s;
  s.publications.push_back({"publication_1", "post_1", "Shipping notes", "rev_2", "linkedin",
                            "2026-12-15T08:00:00.000Z", "https://example.test/p/1",
                            "2026-12-15T08:01:00+00:00"});
  s.publications.push_back({"publication_2", "post_2", "Unknown Post", "rev_5", "LinkedIn",
                            "2026-12-15T09:00:00.000Z", std::nullopt,
                            "2026-12-15T09:01:00.5+00:00"});
  // The six counts are impressions, reactions, comments, reposts, saves and profile views, so the
  // maximum lands in the last one.
  s.latest_performance.push_back({"performance_1", "publication_1", {100, 5, 2, 1, 3, kMaxCount},
                                  "", "2026-12-15T10:00:00+00:00"});
  s.insights.push_back({"sample_warning", "Only one measured publication so far.", 1});
  return s;
}

// The exact compact output for full_snapshot(). Adjacent literals are joined with nothing between
// them, so a space or comma added at a seam becomes part of the expected text.
constexpr const char* kFullSnapshotCompact =
    R"({"publications":[{"publicationId":"publication_1","postId":"post_1",)"
    R"("postTitle":"Shipping notes","revisionId":"rev_2","platform":"linkedin",)"
    R"("publishedAt":"2026-12-15T08:00:00.000Z","publicationUrl":"https://example.test/p/1",)"
    R"("recordedAt":"2026-12-15T08:01:00+00:00"},{"publicationId":"publication_2",)"
    R"("postId":"post_2","postTitle":"Unknown Post","revisionId":"rev_5","platform":"LinkedIn",)"
    R"("publishedAt":"2026-12-15T09:00:00.000Z","publicationUrl":null,)"
    R"("recordedAt":"2026-12-15T09:01:00.5+00:00"}],)"
    R"("latestPerformance":[{"performanceId":"performance_1","publicationId":"publication_1",)"
    R"("metrics":{"impressions":100,"reactions":5,"comments":2,"reposts":1,"saves":3,)"
    R"("profileViews":18446744073709551615},"notes":"","recordedAt":"2026-12-15T10:00:00+00:00"}],)"
    R"("insights":[{"kind":"sample_warning","statement":"Only one measured publication so far.",)"
    R"("sampleSize":1}]})";

// Pretty form uses two-space indents, keeps an empty list as [] on one line and ends without a
// newline. The indentation inside this literal is compared, so reformatting it breaks the test.
constexpr const char* kEmptySnapshotPretty = R"({
  "publications": [],
  "latestPerformance": [],
  "insights": [
    {
      "kind": "baseline",
      "statement": "No publication yet.",
      "sampleSize": 0
    }
  ]
})";

TEST(PublicationViews, SnapshotIsWrittenExactlyAndReadsBack) {
  const FeedbackSnapshotView full = full_snapshot();
  FeedbackSnapshotView empty;
  empty.insights.push_back({"baseline", "No publication yet.", 0});

  EXPECT_EQ(tw::json::write_compact(full), kFullSnapshotCompact);
  EXPECT_EQ(tw::json::write_pretty(empty), kEmptySnapshotPretty);
  EXPECT_EQ(tw::json::write_compact(empty),
            R"({"publications":[],"latestPerformance":[],"insights":[{"kind":"baseline",)"
            R"("statement":"No publication yet.","sampleSize":0}]})");

  // Reading back covers what the literal comparison cannot: that the reader accepts the null
  // address, the empty lists and the maximum count that the writer produced.
  for (const FeedbackSnapshotView& v : {full, empty}) {
    auto back = tw::json::read_text<FeedbackSnapshotView>(tw::json::write_pretty(v));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, v);
  }
  // Looks at one publication written alone: the absent address must appear as a null and not as a
  // missing key.
  EXPECT_EQ(tw::json::write_compact(full.publications[1]).find(R"("publicationUrl":null)") !=
                std::string::npos,
            true);
}

TEST(PublicationRequests, ObjectAndArrayFormsReadTheSameRecord) {
  const MarkPostPublishedRequest no_url{"post_1", "rev_2", "linkedin", "2026-12-15T08:00:00.000Z",
                                        std::nullopt};
  // Three spellings of a request without an address: the key left out, an explicit null among
  // reordered keys, and a null in fifth place. The extra "PostId" differs only in case and holds a
  // number, so it would be refused if names were matched loosely.
  for (const char* text : {
           R"({"postId":"post_1","revisionId":"rev_2","platform":"linkedin",
               "publishedAt":"2026-12-15T08:00:00.000Z"})",
           R"({"publicationUrl":null,"publishedAt":"2026-12-15T08:00:00.000Z","platform":"linkedin",
               "revisionId":"rev_2","postId":"post_1","PostId":7})",
           R"(["post_1","rev_2","linkedin","2026-12-15T08:00:00.000Z",null])",
       }) {
    auto r = tw::json::read_value<MarkPostPublishedRequest>(nlohmann::json::parse(text));
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, no_url) << text;
  }
  // Reading does not validate or tidy: the spaces in " p " stay, and an empty address is a present
  // empty string, distinct from the absent one above.
  auto blank_url = tw::json::read_value<MarkPostPublishedRequest>(
      nlohmann::json::parse(R"([" p ","r","","t",""])"));
  ASSERT_TRUE(blank_url) << blank_url.error();
  EXPECT_EQ(blank_url->publication_url, std::optional<std::string>{""});
  EXPECT_EQ(blank_url->post_id, " p ");

  const RecordPostPerformanceRequest perf{"publication_1", {100, 5, 2, 1, 3, 4}, ""};
  // The outer request and the nested metrics choose their form independently, so an object may
  // hold an array. The six counts differ, which exposes two swapped positions.
  for (const char* text : {
           R"({"publicationId":"publication_1","notes":"",
               "metrics":{"profileViews":4,"saves":3,"reposts":1,"comments":2,"reactions":5,
                          "impressions":100}})",
           R"({"publicationId":"publication_1","notes":"","metrics":[100,5,2,1,3,4]})",
           R"(["publication_1",[100,5,2,1,3,4],""])",
       }) {
    auto r = tw::json::read_value<RecordPostPerformanceRequest>(nlohmann::json::parse(text));
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, perf) << text;
  }
  // Zero and the largest count are both legal, and the maximum must arrive unchanged.
  auto extremes = tw::json::read_value<PerformanceMetrics>(
      nlohmann::json::parse(R"([0,18446744073709551615,0,0,0,0])"));
  ASSERT_TRUE(extremes) << extremes.error();
  EXPECT_EQ(extremes->reactions, kMaxCount);
}

// Stored audit bodies carry the metrics with their keys sorted and may hold extra keys.
TEST(PublicationRequests, MetricsReadFromStoredTextInAnyKeyOrder) {
  // The keys are sorted, not in declaration order, and the text has line breaks and a trailing
  // newline. The extra "later" key holds a nested object, so skipping it means passing over a
  // whole value and not just one token.
  auto m = tw::json::read_text<PerformanceMetrics>(
      "{ \"comments\": 2, \"impressions\": 100,\n \"profileViews\": 4, \"reactions\": 5, "
      "\"reposts\": 1, \"saves\": 3, \"later\": {\"x\": [1, 2]} }\n");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, (PerformanceMetrics{100, 5, 2, 1, 3, 4}));
}

TEST(PublicationRequests, RefusalsCarryTheExactMessage) {
  // An absent address is fine in an object, but an array needs its null: four elements are refused
  // with length 4. For counts, -1 is an invalid value because it is an integer out of range, while
  // 1.5 and 1e3 are an invalid type because the parser makes them floating point, hence 1000.0 in
  // the message. A repeated key is tested only through the text reader: an in-memory object holds
  // each key once. That error points at the end of the second key, column 18.
  const Refusal rows[] = {
      {"empty mark request", value_refusal<MarkPostPublishedRequest>, "{}",
       "missing field `postId`"},
      {"mark request with only the post", value_refusal<MarkPostPublishedRequest>,
       R"({"postId":"p"})", "missing field `revisionId`"},
      {"null platform", value_refusal<MarkPostPublishedRequest>,
       R"({"postId":"p","revisionId":"r","platform":null,"publishedAt":"t"})",
       "invalid type: null, expected a string"},
      {"numeric platform", value_refusal<MarkPostPublishedRequest>,
       R"({"postId":"p","revisionId":"r","platform":5,"publishedAt":"t"})",
       "invalid type: integer `5`, expected a string"},
      {"numeric address", value_refusal<MarkPostPublishedRequest>,
       R"({"postId":"p","revisionId":"r","platform":"x","publishedAt":"t","publicationUrl":1})",
       "invalid type: integer `1`, expected a string"},
      {"four elements", value_refusal<MarkPostPublishedRequest>, R"(["p","r","x","t"])",
       "invalid length 4, expected struct MarkPostPublishedRequest with 5 elements"},
      {"six elements", value_refusal<MarkPostPublishedRequest>, R"(["p","r","x","t",null,1])",
       "invalid length 6, expected fewer elements in array"},
      {"string request", value_refusal<MarkPostPublishedRequest>, R"("p")",
       "invalid type: string \"p\", expected struct MarkPostPublishedRequest"},
      {"empty performance request", value_refusal<RecordPostPerformanceRequest>, "{}",
       "missing field `publicationId`"},
      {"performance request without notes", value_refusal<RecordPostPerformanceRequest>,
       R"({"publicationId":"p","metrics":[1,2,3,4,5,6]})", "missing field `notes`"},
      {"performance array", value_refusal<RecordPostPerformanceRequest>, R"(["p",[1,2,3,4,5,6]])",
       "invalid length 2, expected struct RecordPostPerformanceRequest with 3 elements"},
      {"performance request as a number", value_refusal<RecordPostPerformanceRequest>, "1",
       "invalid type: integer `1`, expected struct RecordPostPerformanceRequest"},
      {"metrics as a string", value_refusal<RecordPostPerformanceRequest>,
       R"({"publicationId":"p","metrics":"10","notes":""})",
       "invalid type: string \"10\", expected struct PerformanceMetrics"},
      {"metrics with only impressions", value_refusal<PerformanceMetrics>, R"({"impressions":1})",
       "missing field `reactions`"},
      {"negative count", value_refusal<PerformanceMetrics>, R"({"impressions":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"fractional count", value_refusal<PerformanceMetrics>, R"({"impressions":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {"exponent count", value_refusal<PerformanceMetrics>, R"({"impressions":1e3})",
       "invalid type: floating point `1000.0`, expected u64"},
      {"count as text", value_refusal<PerformanceMetrics>, R"({"impressions":"10"})",
       "invalid type: string \"10\", expected u64"},
      {"five counts", value_refusal<PerformanceMetrics>, R"([1,2,3,4,5])",
       "invalid length 5, expected struct PerformanceMetrics with 6 elements"},
      {"stored metrics with a repeated key", text_refusal<PerformanceMetrics>,
       R"({"saves":1,"saves":1})", "duplicate field `saves` at line 1 column 18"},
      {"stored metrics with a negative count", text_refusal<PerformanceMetrics>,
       R"({"saves":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {"stored metrics followed by a second value", text_refusal<PerformanceMetrics>,
       R"([1,2,3,4,5,6] [])", "trailing characters at line 1 column 15"},
  };
  for (const Refusal& row : rows) {
    // The comparison is between a std::string and a C string, so it looks at the characters and
    // not at pointers.
    EXPECT_EQ(row.read(row.input), row.message) << row.label;
  }
}

}  // namespace
}  // namespace tw::records
