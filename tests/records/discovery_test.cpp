/*
 * Checks the JSON forms of the discovery views, requests and Hacker News answers in both
 * directions. Views are built in C++, compared with literal compact or pretty text, then read back
 * and compared as records. Requests pass through `read_value` from an already parsed nlohmann
 * value, so their refusals name no position; stored columns pass through `read_text` and feed
 * answers through `read_bytes`, whose refusals add line and column. full_opportunity feeds both
 * the view test and the stored column test, so changing it affects expected text in both.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "record_test_support.hpp"
#include "records/discovery/discovery_records.hpp"
#include "records/discovery/hacker_news.hpp"

namespace tw::records {
namespace {

using testing::Refusal;
using testing::bytes_refusal;
using testing::text_refusal;
using testing::value_refusal;

// Mixes filled and empty values: the second source has an empty description and no age, the
// standing match has an empty detail, and audience_matches has no entries. The expected text can
// therefore tell `""`, null and `[]` apart.
DiscoveryOpportunityView full_opportunity() {
  DiscoveryOpportunityView o;
  o.opportunity_id = "discovery_opportunity_1";
  o.run_id = "discovery_run_1";
  o.title = "Postgres 18 ships async I/O";
  o.summary = "A release worth a take.";
  // By position: title, url, description, age, domain. Age may be absent, but `std::nullopt` has
  // to hold its place so that `mirror.test` lands in domain.
  o.sources = {{"Release notes", "https://example.test/a", "Hacker News discussion.",
                "2026-12-14T08:00:00+00:00", "example.test"},
               {"Mirror", "https://mirror.test/b", "", std::nullopt, "mirror.test"}};
  o.theme_matches = {{"theme", "theme_1", "Databases", "Storage engines"}};
  o.standing_matches = {{"proof_point", "proof_1", "Cut p99 by 40%", ""}};
  o.audience_matches = {};
  o.why_now = "Released this week.";
  o.possible_angle = "What the change means for OLTP.";
  o.concerns = {"Benchmarks are vendor-run"};
  o.feedback_adjustment = "Similar to earlier good candidates.";
  o.status = DiscoveryOpportunityStatus::topic_created;
  o.topic_id = "topic_1";
  o.inspiration_id = "inspiration_1";
  o.created_at = "2026-12-15T07:00:00+00:00";
  return o;
}

// Adjacent raw strings join into one line with no added spaces, as compact output requires. The
// scan test embeds this text unchanged, so it has to stay a complete object of its own.
constexpr const char* kFullOpportunityCompact =
    R"({"opportunityId":"discovery_opportunity_1","runId":"discovery_run_1",)"
    R"("title":"Postgres 18 ships async I/O","summary":"A release worth a take.",)"
    R"("sources":[{"title":"Release notes","url":"https://example.test/a",)"
    R"("description":"Hacker News discussion.","age":"2026-12-14T08:00:00+00:00",)"
    R"("domain":"example.test"},{"title":"Mirror","url":"https://mirror.test/b",)"
    R"("description":"","age":null,"domain":"mirror.test"}],)"
    R"("themeMatches":[{"kind":"theme","recordId":"theme_1","label":"Databases",)"
    R"("detail":"Storage engines"}],"standingMatches":[{"kind":"proof_point",)"
    R"("recordId":"proof_1","label":"Cut p99 by 40%","detail":""}],"audienceMatches":[],)"
    R"("whyNow":"Released this week.","possibleAngle":"What the change means for OLTP.",)"
    R"("concerns":["Benchmarks are vendor-run"],)"
    R"("feedbackAdjustment":"Similar to earlier good candidates.","status":"topic_created",)"
    R"("topicId":"topic_1","inspirationId":"inspiration_1","createdAt":"2026-12-15T07:00:00+00:00"})";

// Expected for a view with only opportunity_id, run_id and created_at set. Unset optionals are
// written as null instead of being dropped, and status shows the default of a fresh view,
// `candidate`.
constexpr const char* kSparseOpportunityCompact =
    R"({"opportunityId":"o","runId":"r","title":"","summary":"","sources":[],"themeMatches":[],)"
    R"("standingMatches":[],"audienceMatches":[],"whyNow":"","possibleAngle":"","concerns":[],)"
    R"("feedbackAdjustment":null,"status":"candidate","topicId":null,"inspirationId":null,)"
    R"("createdAt":"t"})";

// Pretty output breaks a filled list over several lines but keeps an empty one as `[]`, as
// externalQueries and opportunities show.
constexpr const char* kEmptyScanPretty = R"({
  "runId": "discovery_run_2",
  "externalQuery": "postgres || storage",
  "externalQueries": [
    "postgres",
    "storage"
  ],
  "freshness": "week",
  "feedbackExamplesUsed": 0,
  "opportunities": []
})";

TEST(DiscoveryViews, OpportunitiesAndAnswersAreWrittenExactlyAndReadBack) {
  const DiscoveryOpportunityView full = full_opportunity();
  DiscoveryOpportunityView sparse;
  sparse.opportunity_id = "o";
  sparse.run_id = "r";
  sparse.created_at = "t";
  EXPECT_EQ(tw::json::write_compact(full), kFullOpportunityCompact);
  EXPECT_EQ(tw::json::write_compact(sparse), kSparseOpportunityCompact);

  const DiscoveryScanResult empty_scan{"discovery_run_2", "postgres || storage",
                                       {"postgres", "storage"}, DiscoveryFreshness::week, 0, {}};
  EXPECT_EQ(tw::json::write_pretty(empty_scan), kEmptyScanPretty);
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. Passing it through a
  // double would round it to 18446744073709551616, which both the exact text and the later
  // `scan_back` comparison would catch.
  const DiscoveryScanResult scan{"discovery_run_3", "q", {"q"}, DiscoveryFreshness::month,
                                 18446744073709551615ull, {full, sparse}};
  // The sum starts with a `std::string` because C strings cannot be joined with `+`. Inside the
  // list the opportunities must look exactly as they do alone.
  EXPECT_EQ(tw::json::write_compact(scan),
            std::string{R"({"runId":"discovery_run_3","externalQuery":"q","externalQueries":["q"],)"
                        R"("freshness":"month","feedbackExamplesUsed":18446744073709551615,)"
                        R"("opportunities":[)"} +
                kFullOpportunityCompact + "," + kSparseOpportunityCompact + "]}");

  // The reasons hold a repeat and an empty text, and neither may be merged or removed.
  // normalizedSignals is free-form JSON, and nlohmann objects keep their keys sorted by default,
  // so `noteTokens` is written before `opportunityTokens` although it was parsed after it.
  const DiscoveryFeedbackView feedback{
      "discovery_feedback_1", "discovery_opportunity_1", DiscoveryFeedbackVerdict::not_now,
      {"timing", "timing", ""}, "",
      nlohmann::json::parse(R"({"opportunityTokens":["postgres"],"noteTokens":[]})"),
      "2026-12-15T07:30:00+00:00"};
  EXPECT_EQ(tw::json::write_compact(feedback),
            R"({"feedbackId":"discovery_feedback_1","opportunityId":"discovery_opportunity_1",)"
            R"("verdict":"not_now","reasons":["timing","timing",""],"note":"",)"
            R"("normalizedSignals":{"noteTokens":[],"opportunityTokens":["postgres"]},)"
            R"("createdAt":"2026-12-15T07:30:00+00:00"})");
  EXPECT_EQ(tw::json::write_compact(DevelopDiscoveryTopicResult{"topic_1", "inspiration_1"}),
            R"({"topicId":"topic_1","inspirationId":"inspiration_1"})");
  EXPECT_EQ(tw::json::write_compact(SaveDiscoveryInspirationResult{"inspiration_2"}),
            R"({"inspirationId":"inspiration_2"})");

  // The two read-backs take different paths: the scan goes through indented text and the text
  // reader, the feedback through compact text and the byte reader. Layout must make no difference
  // to the record.
  auto scan_back = tw::json::read_text<DiscoveryScanResult>(tw::json::write_pretty(scan));
  ASSERT_TRUE(scan_back) << scan_back.error();
  EXPECT_EQ(*scan_back, scan);
  auto feedback_back = tw::json::read_bytes<DiscoveryFeedbackView>(tw::json::write_compact(feedback));
  ASSERT_TRUE(feedback_back) << feedback_back.error();
  EXPECT_EQ(*feedback_back, feedback);
}

TEST(DiscoveryRequests, ObjectAndArrayFormsReadTheSameRecord) {
  const ScanDiscoveryRequest week{"", DiscoveryFreshness::week, std::nullopt};
  // Three spellings of one request. The object may leave maxResults out or give it as null, order
  // its keys freely, write the enum as `{"week":null}` and carry an unknown `x`. The array has
  // only positions to go by, so its null must be written out; an array of two is refused in
  // RefusalsCarryTheExactMessage.
  for (const char* text : {R"({"focus":"","freshness":"week"})",
                           R"({"maxResults":null,"freshness":{"week":null},"focus":"","x":{}})",
                           R"(["","week",null])"}) {
    // `parse` throws on malformed JSON, so the inputs must be well formed; what is tested is the
    // step from value to record.
    auto r = tw::json::read_value<ScanDiscoveryRequest>(nlohmann::json::parse(text));
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, week) << text;
  }
  // Reading puts no narrower limit on maxResults: 0, 1000 and the largest 64-bit value arrive as
  // given. A caller that needs a smaller range has to check it after reading.
  for (const auto& [text, count] : std::initializer_list<std::pair<const char*, std::uint64_t>>{
           {R"({"focus":"f","freshness":"day","maxResults":0})", 0},
           {R"({"focus":"f","freshness":"day","maxResults":1000})", 1000},
           {R"(["f","day",12])", 12},
           {R"(["f","day",18446744073709551615])", 18446744073709551615ull}}) {
    auto r = tw::json::read_value<ScanDiscoveryRequest>(nlohmann::json::parse(text));
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(r->max_results, std::optional<std::uint64_t>{count}) << text;
  }

  const RecordDiscoveryFeedbackRequest feedback{"o", DiscoveryFeedbackVerdict::not_now,
                                                {"b", "", "b"}, ""};
  for (const char* text : {R"({"opportunityId":"o","verdict":"not_now","reasons":["b","","b"],"note":""})",
                           R"(["o",{"not_now":null},["b","","b"],""])"}) {
    auto r = tw::json::read_value<RecordDiscoveryFeedbackRequest>(nlohmann::json::parse(text));
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, feedback) << text;
  }
  auto no_reasons = tw::json::read_value<RecordDiscoveryFeedbackRequest>(
      nlohmann::json::parse(R"({"opportunityId":"o","verdict":"good_candidate","reasons":[],"note":"n"})"));
  ASSERT_TRUE(no_reasons) << no_reasons.error();
  EXPECT_TRUE(no_reasons->reasons.empty());

  // Empty title and summary are accepted. The fields must be present, as the row for a missing
  // `summary` shows, but they may hold nothing.
  auto develop = tw::json::read_value<DevelopDiscoveryTopicRequest>(
      nlohmann::json::parse(R"(["o","",""])"));
  ASSERT_TRUE(develop) << develop.error();
  EXPECT_EQ(*develop, (DevelopDiscoveryTopicRequest{"o", "", ""}));
}

TEST(DiscoveryRequests, RefusalsCarryTheExactMessage) {
  // `-1` is an integer outside u64 and so an invalid value, while `2.5` is an invalid type. An
  // enum given as `{"month":1}` gets past the name and fails on its member value, which must be
  // null. Array length goes wrong in two ways: two elements for a scan give `expected struct
  // ScanDiscoveryRequest with 3 elements`, four give `expected fewer elements in array`.
  const Refusal rows[] = {
      {"scan with only freshness", value_refusal<ScanDiscoveryRequest>, R"({"freshness":"week"})",
       "missing field `focus`"},
      {"empty scan", value_refusal<ScanDiscoveryRequest>, "{}", "missing field `focus`"},
      {"numeric focus is reported although freshness is fine", value_refusal<ScanDiscoveryRequest>,
       R"({"focus":1,"freshness":"week"})", "invalid type: integer `1`, expected a string"},
      {"null focus", value_refusal<ScanDiscoveryRequest>, R"({"focus":null,"freshness":"week"})",
       "invalid type: null, expected a string"},
      {"freshness with a capital", value_refusal<ScanDiscoveryRequest>,
       R"({"focus":"","freshness":"Week"})",
       "unknown variant `Week`, expected one of `day`, `week`, `month`"},
      {"freshness member value not null", value_refusal<ScanDiscoveryRequest>,
       R"({"focus":"","freshness":{"month":1}})", "invalid type: integer `1`, expected unit"},
      {"negative limit", value_refusal<ScanDiscoveryRequest>,
       R"({"focus":"","freshness":"day","maxResults":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"fractional limit", value_refusal<ScanDiscoveryRequest>,
       R"({"focus":"","freshness":"day","maxResults":2.5})",
       "invalid type: floating point `2.5`, expected u64"},
      {"scan array of two", value_refusal<ScanDiscoveryRequest>, R"(["","week"])",
       "invalid length 2, expected struct ScanDiscoveryRequest with 3 elements"},
      {"scan array of four", value_refusal<ScanDiscoveryRequest>, R"(["","week",null,1])",
       "invalid length 4, expected fewer elements in array"},
      {"scan request as text", value_refusal<ScanDiscoveryRequest>, R"("week")",
       "invalid type: string \"week\", expected struct ScanDiscoveryRequest"},
      {"feedback without note", value_refusal<RecordDiscoveryFeedbackRequest>,
       R"({"opportunityId":"o","verdict":"not_now","reasons":[]})", "missing field `note`"},
      {"feedback with null note", value_refusal<RecordDiscoveryFeedbackRequest>,
       R"({"opportunityId":"o","verdict":"not_now","reasons":[],"note":null})",
       "invalid type: null, expected a string"},
      {"null reasons", value_refusal<RecordDiscoveryFeedbackRequest>,
       R"({"opportunityId":"o","verdict":"not_now","reasons":null,"note":""})",
       "invalid type: null, expected a sequence"},
      {"number among reasons", value_refusal<RecordDiscoveryFeedbackRequest>,
       R"({"opportunityId":"o","verdict":"not_now","reasons":["a",2],"note":""})",
       "invalid type: integer `2`, expected a string"},
      {"camel-case verdict", value_refusal<RecordDiscoveryFeedbackRequest>,
       R"({"opportunityId":"o","verdict":"notNow","reasons":[],"note":""})",
       "unknown variant `notNow`, expected one of `good_candidate`, `not_for_me`, `not_now`"},
      {"feedback array of three", value_refusal<RecordDiscoveryFeedbackRequest>,
       R"(["o","not_now",[]])",
       "invalid length 3, expected struct RecordDiscoveryFeedbackRequest with 4 elements"},
      {"feedback request as null", value_refusal<RecordDiscoveryFeedbackRequest>, "null",
       "invalid type: null, expected struct RecordDiscoveryFeedbackRequest"},
      {"develop without summary", value_refusal<DevelopDiscoveryTopicRequest>,
       R"({"opportunityId":"o","title":"t"})", "missing field `summary`"},
      {"develop array of one", value_refusal<DevelopDiscoveryTopicRequest>, R"(["o"])",
       "invalid length 1, expected struct DevelopDiscoveryTopicRequest with 3 elements"},
      {"develop request as a boolean", value_refusal<DevelopDiscoveryTopicRequest>, "true",
       "invalid type: boolean `true`, expected struct DevelopDiscoveryTopicRequest"},
  };
  for (const Refusal& row : rows) {
    // An expectation rather than an assertion lets the remaining rows run after a mismatch, and
    // the label tells which row failed.
    EXPECT_EQ(row.read(row.input), row.message) << row.label;
  }
}

// The opportunity columns hold compact arrays of the stored views and are read back from text.
TEST(DiscoveryStoredViews, ColumnTextsRoundTripAndReadLeniently) {
  const DiscoveryOpportunityView o = full_opportunity();
  const std::string sources_json = tw::json::write_compact(o.sources);
  EXPECT_EQ(sources_json,
            R"([{"title":"Release notes","url":"https://example.test/a",)"
            R"("description":"Hacker News discussion.","age":"2026-12-14T08:00:00+00:00",)"
            R"("domain":"example.test"},{"title":"Mirror","url":"https://mirror.test/b",)"
            R"("description":"","age":null,"domain":"mirror.test"}])");
  auto sources = tw::json::read_text<std::vector<DiscoverySourceView>>(sources_json);
  ASSERT_TRUE(sources) << sources.error();
  EXPECT_EQ(*sources, o.sources);
  // An empty list is stored as `[]`. That matters on the way back, since a null column and an
  // empty text are both refused in StoredAndFeedTextRefusalsCarryTheExactMessage.
  EXPECT_EQ(tw::json::write_compact(std::vector<DiscoveryMatchView>{}), "[]");

  // Spaces around the array, keys in another order, an unknown `extra` and a left-out age are all
  // accepted for the object. The second element is an array, where null has to stand in for age;
  // `["t","u","d"]` without it is refused.
  auto lenient = tw::json::read_text<std::vector<DiscoverySourceView>>(
      R"( [{"domain":"d","title":"t","url":"u","description":"","extra":[[{}]]},)"
      R"(["t2","u2","",null,"d2"]] )");
  ASSERT_TRUE(lenient) << lenient.error();
  EXPECT_EQ(*lenient, (std::vector<DiscoverySourceView>{{"t", "u", "", std::nullopt, "d"},
                                                        {"t2", "u2", "", std::nullopt, "d2"}}));
  auto matches = tw::json::read_text<std::vector<DiscoveryMatchView>>(
      R"([{"kind":"proof_point","recordId":"p","label":"l","detail":""}])");
  ASSERT_TRUE(matches) << matches.error();
  // `at` throws when the list is empty, where `[0]` would be undefined; the assertion above proves
  // only that the read succeeded.
  EXPECT_EQ(matches->at(0).detail, "");
}

TEST(HackerNewsRecords, AnswersReadWithAbsentAndNullFieldsAsNone) {
  auto empty = tw::json::read_bytes<HackerNewsResponse>(R"({"hits":[]})");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->hits.empty());

  // A hit given as an object needs only objectID. In the third hit `objectId` differs in case and
  // is skipped like other unknown keys, so the identifier stays `3`. In array form the three
  // places after objectID may be left out, so `["T4","u4","4"]` has no date, points or comments.
  // Title and url still need their places, with null for none, as in the fifth hit.
  auto r = tw::json::read_bytes<HackerNewsResponse>(R"({"nbHits":3,"hits":[
      {"objectID":"1"},
      {"title":"T","url":"https://a.test/x","objectID":"2","created_at":"2026-12-15T07:00:00Z",
       "points":-3,"num_comments":0,"_tags":["story"],"author":"x"},
      {"objectID":"3","points":null,"num_comments":7,"objectId":"ignored"},
      ["T4","u4","4"],
      ["T5",null,"5","2026-12-15",9,10]
    ],"page":0})");
  ASSERT_TRUE(r) << r.error();
  // By position: title, url, objectID, created_at, points, num_comments. The second hit's 0
  // comments and the first hit's `std::nullopt` are different results, and points may be negative,
  // as -3 shows.
  const std::vector<HackerNewsHit> expected{
      {std::nullopt, std::nullopt, "1", std::nullopt, std::nullopt, std::nullopt},
      {"T", "https://a.test/x", "2", "2026-12-15T07:00:00Z", -3, 0},
      {std::nullopt, std::nullopt, "3", std::nullopt, std::nullopt, 7},
      {"T4", "u4", "4", std::nullopt, std::nullopt, std::nullopt},
      {"T5", std::nullopt, "5", "2026-12-15", 9, 10},
  };
  EXPECT_EQ(r->hits, expected);
}

TEST(DiscoveryStoredViews, StoredAndFeedTextRefusalsCarryTheExactMessage) {
  using Sources = std::vector<DiscoverySourceView>;
  using Matches = std::vector<DiscoveryMatchView>;
  // Empty text gives column 0 because nothing was read. After a finished value the first extra
  // character is named: in `[] x` that is the `x` at column 4. A seventh element in a hit array is
  // also reported as `trailing characters`, unlike the length message that `read_value` gives for
  // a surplus element. For points `12.0` is refused although it is whole, because it is written as
  // a floating point number.
  const Refusal rows[] = {
      {"null column", text_refusal<Sources>, "null", "invalid type: null, expected a sequence at line 1 column 4"},
      {"empty column", text_refusal<Matches>, "", "EOF while parsing a value at line 1 column 0"},
      {"null detail", text_refusal<Matches>,
       R"([{"kind":"proof_point","recordId":"p","label":"l","detail":null}])",
       "invalid type: null, expected a string at line 1 column 63"},
      {"element that is no record", text_refusal<Matches>, "[5]",
       "invalid type: integer `5`, expected struct DiscoveryMatchView at line 1 column 2"},
      {"source without domain", text_refusal<Sources>,
       R"([{"title":"t","url":"u","description":"d"}])", "missing field `domain` at line 1 column 42"},
      {"source array without age", text_refusal<Sources>, R"([["t","u","d"]])",
       "invalid length 3, expected struct DiscoverySourceView with 5 elements at line 1 column 14"},
      {"text after the array", text_refusal<Matches>, "[] x",
       "trailing characters at line 1 column 4"},
      {"answer without hits", bytes_refusal<HackerNewsResponse>, "{}", "missing field `hits` at line 1 column 2"},
      {"empty answer array", bytes_refusal<HackerNewsResponse>, "[]",
       "invalid length 0, expected struct HackerNewsResponse with 1 element at line 1 column 2"},
      {"null hits", bytes_refusal<HackerNewsResponse>, R"({"hits":null})",
       "invalid type: null, expected a sequence at line 1 column 12"},
      {"hit without identifier", bytes_refusal<HackerNewsResponse>,
       R"({"hits":[{"title":"t","objectId":"1"}]})",
       "missing field `objectID` at line 1 column 37"},
      {"numeric identifier", bytes_refusal<HackerNewsResponse>, R"({"hits":[{"objectID":1}]})",
       "invalid type: integer `1`, expected a string at line 1 column 22"},
      {"whole-number points", bytes_refusal<HackerNewsResponse>,
       R"({"hits":[{"objectID":"1","points":12.0}]})",
       "invalid type: floating point `12.0`, expected i64 at line 1 column 38"},
      {"points as text", bytes_refusal<HackerNewsResponse>,
       R"({"hits":[{"objectID":"1","points":"12"}]})",
       "invalid type: string \"12\", expected i64 at line 1 column 38"},
      {"hit array of two", bytes_refusal<HackerNewsResponse>, R"({"hits":[["t","u"]]})",
       "invalid length 2, expected struct HackerNewsHit with 6 elements at line 1 column 18"},
      {"hit array of seven", bytes_refusal<HackerNewsResponse>,
       R"({"hits":[["t","u","1",null,1,2,3]]})", "trailing characters at line 1 column 32"},
      {"answer followed by more", bytes_refusal<HackerNewsResponse>, R"({"hits":[]} {})",
       "trailing characters at line 1 column 13"},
  };
  for (const Refusal& row : rows) {
    EXPECT_EQ(row.read(row.input), row.message) << row.label;
  }
}

}  // namespace
}  // namespace tw::records
