/*
 * Exercises the JSON reading and writing of the topic and theme records, comparing whole values
 * and whole texts. Input texts go through read_ok and are compared with hand-built requests, once
 * as objects keyed by name and once as arrays in declared order. Views go the other way, from
 * values to compact and pretty texts written out in full. Some of the values also go to the shared
 * round-trip helper, and a closing table pairs faulty inputs with the message each must give. The
 * tests share no mutable state, so they can run in whatever order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.hpp"
#include "records/topics/topic_enums.hpp"
#include "records/topics/topic_requests.hpp"
#include "records/topics/topic_views.hpp"
#include "record_test_support.hpp"

namespace tw::records {
namespace {

using testing::expect_refusals;
using testing::expect_round_trip;
using testing::read_ok;
using testing::Refusal;
using testing::value_refusal;

// Reading is lenient about form but not about content: key order, unknown keys and absent optional
// texts make no difference to the value, while the texts that are present must arrive unchanged.
TEST(TopicRecords, RequestsReadBothFormsAndLeaveOptionalTextsEmpty) {
  // The last two members are the optional relevantUntil and timelyNote. Leaving them as nullopt
  // gives one expected value for inputs that omit the keys, write null, or use an array.
  const CreateTopicRequest evergreen{"Title", "Summary", TopicTimingClass::evergreen, std::nullopt, std::nullopt};
  // The third input covers three things at once: its keys are out of declared order, the
  // enumeration is given as a map with one key and a null value, and "lifecycle" is not a key of
  // this record, so its nonsense value is skipped instead of refused. The array form has no names
  // to go by, so both optional places are filled with null.
  for (const char* input : {
           R"({"title":"Title","summary":"Summary","timingClass":"evergreen"})",
           R"({"title":"Title","summary":"Summary","timingClass":"evergreen","relevantUntil":null,"timelyNote":null})",
           R"({"timingClass":{"evergreen":null},"summary":"Summary","title":"Title","lifecycle":"nonsense"})",
           R"(["Title","Summary","evergreen",null,null])",
       }) {
    // The input is streamed into the failure message because the loop compares four texts with one
    // value, and the line number alone would not tell which one failed.
    EXPECT_EQ(read_ok<CreateTopicRequest>(input), evergreen) << input;
  }
  // Blanks survive on both sides of "  T " and " why ", and an empty summary is accepted. The
  // expected value stands in parentheses because the preprocessor does not treat braces as
  // grouping, so its commas would otherwise split the macro arguments.
  EXPECT_EQ(read_ok<CreateTopicRequest>(R"(["  T ","","timely","2027-01-01"," why "])"),
            (CreateTopicRequest{"  T ", "", TopicTimingClass::timely, "2027-01-01", " why "}));

  // A relevantUntil of "soon" is deliberately no date. Reading takes the text as it stands, so
  // code that needs a real date cannot rely on this step to have checked it.
  const UpdateTopicRequest update{"topic_1", "T", "S", TopicLifecycle::parked, TopicTimingClass::timely, "soon",
                                  std::nullopt};
  // The object leaves out timelyNote altogether, which must give the same nullopt as the null in
  // the array form below.
  EXPECT_EQ(read_ok<UpdateTopicRequest>(
                R"({"topicId":"topic_1","title":"T","summary":"S","lifecycle":"parked","timingClass":"timely",)"
                R"("relevantUntil":"soon"})"),
            update);
  // Seven places in declared order: id, title, summary, lifecycle, timing class, then the two
  // optional texts. Lifecycle comes before timing class, and swapping the two is refused in the
  // table at the end.
  EXPECT_EQ(read_ok<UpdateTopicRequest>(R"(["topic_1","T","S","parked","timely","soon",null])"), update);

  // A create request has no themeId, so the one supplied here is dropped as an unknown key and
  // cannot reach the value. The empty description is kept as an empty text and does not count as
  // missing.
  EXPECT_EQ(read_ok<CreateThemeRequest>(R"({"name":"Craft","description":"","themeId":"theme_9"})"),
            (CreateThemeRequest{"Craft", ""}));
  EXPECT_EQ(read_ok<CreateThemeRequest>(R"(["Craft",""])"), (CreateThemeRequest{"Craft", ""}));
  const UpdateThemeRequest theme{"theme_1", "Craft", "d", ThemeLifecycle::retired};
  // The lifecycle uses the map form of an enumeration, {"retired":null}, which must equal the
  // plain text "retired" in the array form that follows.
  EXPECT_EQ(read_ok<UpdateThemeRequest>(
                R"({"themeId":"theme_1","name":"Craft","description":"d","lifecycle":{"retired":null}})"),
            theme);
  EXPECT_EQ(read_ok<UpdateThemeRequest>(R"(["theme_1","Craft","d","retired"])"), theme);

  // Between them these values hold a set optional text, unset ones, and members of three different
  // enumerations.
  expect_round_trip(update);
  expect_round_trip(evergreen);
  expect_round_trip(theme);
}

// Pins the exact output, so renaming a key, moving a member or changing the spacing fails here
// even when the result would still be valid JSON with the same content.
TEST(TopicRecords, TopicViewGoldenTexts) {
  // The initialiser is positional and many neighbours are plain texts, so two swapped members
  // would still compile. The distinct values, such as different times for createdAt and updatedAt,
  // make such a swap visible in the expected text.
  const TopicView full{
      "topic_1",
      "Shipping small",
      "Why small releases win",
      TopicLifecycle::exploring,
      TopicTimingClass::timely,
      "2027-03-01",
      "Conference season",
      "2026-12-01T10:00:00+00:00",
      "2026-12-02T11:30:00.5+00:00",
      3,
      {{"rel_1", TopicRelationKind::proof_point, "proof_1", "Cut lead time", "", "active", "standing"}},
  };
  // The compact form has no blanks between tokens, and the adjacent raw literals join into one
  // line. The time with the fraction, 11:30:00.5, comes out as it was given, without padding or
  // rounding. An empty targetDetail is written as "", not as null.
  EXPECT_EQ(tw::json::write_compact(full),
            R"({"topicId":"topic_1","title":"Shipping small","summary":"Why small releases win",)"
            R"("lifecycle":"exploring","timingClass":"timely","relevantUntil":"2027-03-01",)"
            R"("timelyNote":"Conference season","createdAt":"2026-12-01T10:00:00+00:00",)"
            R"("updatedAt":"2026-12-02T11:30:00.5+00:00","revision":3,)"
            R"("relationships":[{"relationshipId":"rel_1","relationKind":"proof_point","targetId":"proof_1",)"
            R"("targetLabel":"Cut lead time","targetDetail":"","targetStatus":"active","category":"standing"}]})");
  // The pretty form indents by two spaces for each level, puts one space after the colon and ends
  // without a newline. The relationship object therefore opens at four spaces and its keys stand
  // at six.
  EXPECT_EQ(tw::json::write_pretty(full),
            "{\n"
            "  \"topicId\": \"topic_1\",\n"
            "  \"title\": \"Shipping small\",\n"
            "  \"summary\": \"Why small releases win\",\n"
            "  \"lifecycle\": \"exploring\",\n"
            "  \"timingClass\": \"timely\",\n"
            "  \"relevantUntil\": \"2027-03-01\",\n"
            "  \"timelyNote\": \"Conference season\",\n"
            "  \"createdAt\": \"2026-12-01T10:00:00+00:00\",\n"
            "  \"updatedAt\": \"2026-12-02T11:30:00.5+00:00\",\n"
            "  \"revision\": 3,\n"
            "  \"relationships\": [\n"
            "    {\n"
            "      \"relationshipId\": \"rel_1\",\n"
            "      \"relationKind\": \"proof_point\",\n"
            "      \"targetId\": \"proof_1\",\n"
            "      \"targetLabel\": \"Cut lead time\",\n"
            "      \"targetDetail\": \"\",\n"
            "      \"targetStatus\": \"active\",\n"
            "      \"category\": \"standing\"\n"
            "    }\n"
            "  ]\n"
            "}");

  // The counterpart of the full view: both optional texts unset, an empty summary and no
  // relationships. The times are just "c" and "u", which shows that writing does not look into
  // them.
  const TopicView sparse{"topic_2", "T", "", TopicLifecycle::captured, TopicTimingClass::evergreen,
                         std::nullopt, std::nullopt, "c", "u", 1, {}};
  // Unset optionals still write their keys, with null as the value, and an empty list is written
  // as []. A reader of these views can therefore count on finding the same keys in each of the two
  // cases.
  EXPECT_EQ(tw::json::write_compact(sparse),
            R"({"topicId":"topic_2","title":"T","summary":"","lifecycle":"captured","timingClass":"evergreen",)"
            R"("relevantUntil":null,"timelyNote":null,"createdAt":"c","updatedAt":"u","revision":1,"relationships":[]})");
  // An empty list stays on one line as [] in the pretty form, whereas the filled list above is
  // broken over several lines.
  EXPECT_EQ(tw::json::write_pretty(sparse),
            "{\n"
            "  \"topicId\": \"topic_2\",\n"
            "  \"title\": \"T\",\n"
            "  \"summary\": \"\",\n"
            "  \"lifecycle\": \"captured\",\n"
            "  \"timingClass\": \"evergreen\",\n"
            "  \"relevantUntil\": null,\n"
            "  \"timelyNote\": null,\n"
            "  \"createdAt\": \"c\",\n"
            "  \"updatedAt\": \"u\",\n"
            "  \"revision\": 1,\n"
            "  \"relationships\": []\n"
            "}");
  expect_round_trip(full);
  expect_round_trip(sparse);
}

// Covers the smaller answers: a theme, a list of link targets, and the result of changing a
// relationship, tried with five relation kinds.
TEST(TopicRecords, ThemeLinkAndRelationshipAnswers) {
  // 4294967295 is the largest unsigned 32-bit value. Written through a signed 32-bit type it would
  // come out as -1, so this also guards the width and sign of the revision. The description holds
  // quotes to exercise escaping.
  const ThemeView theme{"theme_1", "Craft", "Making \"good\" things", ThemeLifecycle::emerging, "c", "u", 4294967295u};
  EXPECT_EQ(tw::json::write_compact(theme),
            R"({"themeId":"theme_1","name":"Craft","description":"Making \"good\" things","lifecycle":"emerging",)"
            R"("createdAt":"c","updatedAt":"u","revision":4294967295})");
  expect_round_trip(theme);

  // The list is written as a bare array with no object around it. Its keys are label, detail and
  // status, unlike targetLabel, targetDetail and targetStatus in the relationships of a topic
  // view.
  EXPECT_EQ(tw::json::write_compact(std::vector<TopicLinkTargetView>{
                {TopicRelationKind::inspiration, "inspiration_1", "Talk", "notes", "saved"}}),
            R"([{"relationKind":"inspiration","targetId":"inspiration_1","label":"Talk","detail":"notes","status":"saved"}])");

  // Every relation kind is written with its own text, whether or not the call changed anything.
  const struct {
    TopicRelationKind kind;
    bool changed;
    const char* text;
  } rows[] = {
      {TopicRelationKind::story, true,
       R"({"topicId":"topic_1","relationKind":"story","targetId":"x_1","changed":true})"},
      {TopicRelationKind::proof_point, false,
       R"({"topicId":"topic_1","relationKind":"proof_point","targetId":"x_1","changed":false})"},
      {TopicRelationKind::theme, true,
       R"({"topicId":"topic_1","relationKind":"theme","targetId":"x_1","changed":true})"},
      {TopicRelationKind::inspiration, false,
       R"({"topicId":"topic_1","relationKind":"inspiration","targetId":"x_1","changed":false})"},
      {TopicRelationKind::target_context, true,
       R"({"topicId":"topic_1","relationKind":"target_context","targetId":"x_1","changed":true})"},
  };
  for (const auto& row : rows) {
    // Both ids stay the same for each row, so a difference in the text can only come from the kind
    // or the flag.
    const TopicRelationshipResult result{"topic_1", row.kind, "x_1", row.changed};
    EXPECT_EQ(tw::json::write_compact(result), row.text);
    expect_round_trip(result);
  }
}

// The messages are compared word for word, so they act as part of the contract. Two forms of the
// enumeration message appear: a list of two reads "`evergreen` or `timely`", while longer lists
// read "expected one of" followed by the names in declared order.
TEST(TopicRecords, RefusalsCarryTheExactMessage) {
  // Each row holds a label, the reader to run, the input and the message. Objects are visited in
  // byte order of their keys: with title 1 and summary 2, "summary" sorts first, so the message
  // names integer 2. Absent keys are reported only after the present values were read. Arrays go
  // by position: "timely" in fourth place is judged as a lifecycle. Length 6 gives two messages,
  // since it is too long for the five places of a create request and too short for the seven of an
  // update.
  const Refusal rows[] = {
      {"create topic empty", value_refusal<CreateTopicRequest>, "{}", "missing field `title`"},
      {"update topic empty", value_refusal<UpdateTopicRequest>, "{}", "missing field `topicId`"},
      {"create theme empty", value_refusal<CreateThemeRequest>, "{}", "missing field `name`"},
      {"update theme empty", value_refusal<UpdateThemeRequest>, "{}", "missing field `themeId`"},
      {"update theme without lifecycle", value_refusal<UpdateThemeRequest>,
       R"({"themeId":"t","name":"n","description":"d"})", "missing field `lifecycle`"},
      {"type fault wins over the missing lifecycle", value_refusal<UpdateThemeRequest>,
       R"({"themeId":"t","name":5,"description":"d"})", "invalid type: integer `5`, expected a string"},
      {"of two faults the first key in byte order", value_refusal<CreateTopicRequest>,
       R"({"title":1,"summary":2,"timingClass":"timely"})", "invalid type: integer `2`, expected a string"},
      {"timing class in the wrong case", value_refusal<CreateTopicRequest>,
       R"({"title":"t","summary":"s","timingClass":"Timely"})",
       "unknown variant `Timely`, expected `evergreen` or `timely`"},
      {"topic lifecycle outside the list", value_refusal<UpdateTopicRequest>,
       R"({"topicId":"i","title":"t","summary":"s","lifecycle":"archived","timingClass":"timely"})",
       "unknown variant `archived`, expected one of `captured`, `exploring`, `ready`, `drafted`, `parked`, `retired`"},
      {"theme lifecycle outside the list", value_refusal<UpdateThemeRequest>, R"(["t","n","d","dormant"])",
       "unknown variant `dormant`, expected one of `emerging`, `active`, `retired`"},
      {"timing class map with content", value_refusal<CreateTopicRequest>,
       R"({"title":"t","summary":"s","timingClass":{"timely":true}})", "invalid type: boolean `true`, expected unit"},
      {"timing class empty map", value_refusal<CreateTopicRequest>,
       R"({"title":"t","summary":"s","timingClass":{}})", "invalid value: map, expected map with a single key"},
      {"timing class null", value_refusal<CreateTopicRequest>, R"({"title":"t","summary":"s","timingClass":null})",
       "invalid type: null, expected string or map"},
      {"title null", value_refusal<CreateTopicRequest>, R"({"title":null,"summary":"s","timingClass":"timely"})",
       "invalid type: null, expected a string"},
      {"relevance date as a number", value_refusal<CreateTopicRequest>,
       R"({"title":"t","summary":"s","timingClass":"timely","relevantUntil":5})",
       "invalid type: integer `5`, expected a string"},
      {"request as a string", value_refusal<CreateTopicRequest>, R"("x")",
       "invalid type: string \"x\", expected struct CreateTopicRequest"},
      {"update topic request as a boolean", value_refusal<UpdateTopicRequest>, "false",
       "invalid type: boolean `false`, expected struct UpdateTopicRequest"},
      {"create topic array without the note", value_refusal<CreateTopicRequest>, R"(["t","s","timely",null])",
       "invalid length 4, expected struct CreateTopicRequest with 5 elements"},
      {"create topic array of six", value_refusal<CreateTopicRequest>, R"(["t","s","timely",null,null,null])",
       "invalid length 6, expected fewer elements in array"},
      {"update topic array of six", value_refusal<UpdateTopicRequest>, R"(["i","t","s","ready","timely",null])",
       "invalid length 6, expected struct UpdateTopicRequest with 7 elements"},
      {"update topic kinds in array order", value_refusal<UpdateTopicRequest>,
       R"(["i","t","s","timely","ready",null,null])",
       "unknown variant `timely`, expected one of `captured`, `exploring`, `ready`, `drafted`, `parked`, `retired`"},
      {"create theme array of one", value_refusal<CreateThemeRequest>, R"(["n"])",
       "invalid length 1, expected struct CreateThemeRequest with 2 elements"},
      {"update theme array of five", value_refusal<UpdateThemeRequest>, R"(["t","n","d","active","x"])",
       "invalid length 5, expected fewer elements in array"},
  };
  expect_refusals(rows);
}

}  // namespace
}  // namespace tw::records
