/*
 * Pins the JSON form of the target context records: which inputs an update request accepts, the
 * exact text each view and result is written as, and the exact message each bad input is refused
 * with. The update tests build their input from one shared body of required keys, extended through
 * update_with, and compare what is read with the record required_only builds from the same values.
 * The view tests go the other way, from hand-built records to golden text, then send the same
 * records through a round trip. Because records are built by position and texts are compared
 * whole, adding, moving or renaming a field means changing the builders and the golden strings
 * together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.hpp"
#include "records/target_context/target_context_enums.hpp"
#include "records/target_context/target_context_requests.hpp"
#include "records/target_context/target_context_views.hpp"
#include "record_test_support.hpp"

namespace tw::records {
namespace {

using testing::expect_refusals;
using testing::expect_round_trip;
using testing::read_ok;
using testing::Refusal;
using testing::value_refusal;

// The ten required keys of an update, in an order other than the declared one.
constexpr const char* kRequiredKeys =
    R"("notes":"","tensions":[],"language":["we ship"],"concepts":[],"skills":["C++","","C++"],)"
    R"("responsibilities":["Lead"],"summary":"s","lifecycle":"active","title":"Staff engineer","targetId":"target_1")";

// Holds the same values as kRequiredKeys, so the two must be edited together. The initializer is
// positional: the four nullopt values are source_url, organization_name, role_title and location,
// and the lists follow as responsibilities, skills, concepts, language and tensions. The repeated
// "C++" and the empty skill between them are there to show that reading neither drops duplicates
// nor blanks.
UpdateTargetContextRequest required_only() {
  return {"target_1", "Staff engineer", TargetContextLifecycle::active, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt, "s", {"Lead"}, {"C++", "", "C++"}, {}, {"we ship"}, {}, ""};
}

// Appends extra after the required keys, so a key given again in extra is the later of two in the
// text. The extra part must hold at least one member, since an empty one would leave a comma
// before the closing brace; callers with nothing to add build the object themselves.
std::string update_with(std::string_view extra) {
  return std::string{"{"} + kRequiredKeys + "," + std::string{extra} + "}";
}

// Every required key is already present and valid, so the fault in extra is the only one and a
// missing field cannot be what gets reported.
std::string update_refusal(std::string_view extra) { return value_refusal<UpdateTargetContextRequest>(update_with(extra)); }

// Four spellings of one request must read as equal records: optional keys left out, optional keys
// given as null, unknown keys added (even with a nested value), and a bare array of all fourteen
// values in declared order. The array has no key names, so its nulls in places four to seven are
// what keep the later values in position.
TEST(TargetContextRecords, UpdateRequestReadsBothForms) {
  for (const std::string& input : {
           std::string{"{"} + kRequiredKeys + "}",
           update_with(R"("sourceUrl":null,"organizationName":null,"roleTitle":null,"location":null)"),
           update_with(R"("targetContextId":"other","contextType":{"x":[1]})"),
           std::string{R"(["target_1","Staff engineer","active",null,null,null,null,"s",["Lead"],["C++","","C++"],)"
                       R"([],["we ship"],[],""])"},
       }) {
    EXPECT_EQ(read_ok<UpdateTargetContextRequest>(input), required_only()) << input;
  }

  // Starts from the required values and changes only what the extra keys below set, so the
  // comparison also shows that the other fields are left as they were.
  UpdateTargetContextRequest full = required_only();
  full.lifecycle = TargetContextLifecycle::archived;
  full.source_url = "https://jobs.example.com/1";
  // The outer spaces must survive reading and writing; the reader does not trim.
  full.organization_name = " Acme ";
  // An empty string is a present value, distinct from the null or absent key that reads as
  // nullopt.
  full.role_title = "";
  full.location = "Remote";
  // Here lifecycle occurs twice, first as "active" from the required keys and then as a map with
  // the variant as its single key. The expected record is archived, so the later key wins and the
  // map form counts the same as a plain string.
  EXPECT_EQ(read_ok<UpdateTargetContextRequest>(update_with(
                R"("lifecycle":{"archived":null},"sourceUrl":"https://jobs.example.com/1","organizationName":" Acme ",)"
                R"("roleTitle":"","location":"Remote")")),
            full);
  // Keys come out in declared order, whatever order the input had, and lifecycle is written as a
  // plain string although it was read from a map.
  EXPECT_EQ(tw::json::write_compact(full),
            R"({"targetId":"target_1","title":"Staff engineer","lifecycle":"archived",)"
            R"("sourceUrl":"https://jobs.example.com/1","organizationName":" Acme ","roleTitle":"","location":"Remote",)"
            R"("summary":"s","responsibilities":["Lead"],"skills":["C++","","C++"],"concepts":[],"language":["we ship"],)"
            R"("tensions":[],"notes":""})");
  // The pair covers both states of the four optional fields, set and nullopt.
  expect_round_trip(full);
  expect_round_trip(required_only());
}

TEST(TargetContextRecords, ViewGoldenTexts) {
  // Each optional is nullopt and each list is empty, to fix how absence is written.
  const TargetContextView sparse{
      "target_2", std::nullopt, "manual", "T", TargetContextLifecycle::stale, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, "", {}, {}, {}, {}, {}, "", "c", "u", 1, {}};
  // An absent optional is written as null and an empty list as []; no key is left out, so a
  // consumer finds the same keys in every view.
  EXPECT_EQ(tw::json::write_compact(sparse),
            R"({"targetId":"target_2","source":null,"contextType":"manual","title":"T","lifecycle":"stale",)"
            R"("sourceUrl":null,"organizationName":null,"roleTitle":null,"location":null,"summary":"",)"
            R"("responsibilities":[],"skills":[],"concepts":[],"language":[],"tensions":[],"notes":"",)"
            R"("createdAt":"c","updatedAt":"u","revision":1,"relationships":[]})");
  // The pretty form indents by two spaces, keeps an empty list on one line as [] and ends at the
  // closing brace with no newline.
  EXPECT_EQ(tw::json::write_pretty(sparse),
            "{\n"
            "  \"targetId\": \"target_2\",\n"
            "  \"source\": null,\n"
            "  \"contextType\": \"manual\",\n"
            "  \"title\": \"T\",\n"
            "  \"lifecycle\": \"stale\",\n"
            "  \"sourceUrl\": null,\n"
            "  \"organizationName\": null,\n"
            "  \"roleTitle\": null,\n"
            "  \"location\": null,\n"
            "  \"summary\": \"\",\n"
            "  \"responsibilities\": [],\n"
            "  \"skills\": [],\n"
            "  \"concepts\": [],\n"
            "  \"language\": [],\n"
            "  \"tensions\": [],\n"
            "  \"notes\": \"\",\n"
            "  \"createdAt\": \"c\",\n"
            "  \"updatedAt\": \"u\",\n"
            "  \"revision\": 1,\n"
            "  \"relationships\": []\n"
            "}");

  // The opposite case: every optional is set and every list has an element. The source URL stands
  // both inside the nested source and on the view itself, and the two are separate fields.
  const TargetContextView full{
      "target_1",
      TargetContextSourceView{"source_1", "job_description", "Posting.pdf", "imported_file", "Posting.pdf",
                              "sources/originals/source_1.pdf", "https://jobs.example.com/1"},
      "job_description",
      "Staff engineer",
      TargetContextLifecycle::active,
      "https://jobs.example.com/1",
      "Acme",
      "Staff Engineer",
      "Remote",
      "Build things",
      {"Lead"},
      {"C++"},
      {"latency"},
      {"we ship"},
      {"speed vs care"},
      "n",
      "c",
      "u",
      2,
      {{"rel_1", TargetContextRelationKind::story, "story_1", "Outage", "Fixed it", "validated \u00b7 developing"}},
  };
  EXPECT_EQ(tw::json::write_compact(full),
            "{\"targetId\":\"target_1\",\"source\":{\"sourceId\":\"source_1\",\"sourceType\":\"job_description\","
            "\"displayName\":\"Posting.pdf\",\"sourceOrigin\":\"imported_file\",\"originalFileName\":\"Posting.pdf\","
            "\"storedPath\":\"sources/originals/source_1.pdf\",\"sourceUrl\":\"https://jobs.example.com/1\"},"
            "\"contextType\":\"job_description\",\"title\":\"Staff engineer\",\"lifecycle\":\"active\","
            "\"sourceUrl\":\"https://jobs.example.com/1\",\"organizationName\":\"Acme\",\"roleTitle\":\"Staff Engineer\","
            "\"location\":\"Remote\",\"summary\":\"Build things\",\"responsibilities\":[\"Lead\"],\"skills\":[\"C++\"],"
            "\"concepts\":[\"latency\"],\"language\":[\"we ship\"],\"tensions\":[\"speed vs care\"],\"notes\":\"n\","
            "\"createdAt\":\"c\",\"updatedAt\":\"u\",\"revision\":2,\"relationships\":[{\"relationshipId\":\"rel_1\","
            "\"relationKind\":\"story\",\"targetId\":\"story_1\",\"targetLabel\":\"Outage\",\"targetDetail\":\"Fixed it\","
            "\"targetStatus\":\"validated \u00b7 developing\"}]}");
  // Unlike the sparse view, a list with elements is spread out with one element per line, and each
  // nested object goes two spaces deeper.
  EXPECT_EQ(tw::json::write_pretty(full),
            "{\n"
            "  \"targetId\": \"target_1\",\n"
            "  \"source\": {\n"
            "    \"sourceId\": \"source_1\",\n"
            "    \"sourceType\": \"job_description\",\n"
            "    \"displayName\": \"Posting.pdf\",\n"
            "    \"sourceOrigin\": \"imported_file\",\n"
            "    \"originalFileName\": \"Posting.pdf\",\n"
            "    \"storedPath\": \"sources/originals/source_1.pdf\",\n"
            "    \"sourceUrl\": \"https://jobs.example.com/1\"\n"
            "  },\n"
            "  \"contextType\": \"job_description\",\n"
            "  \"title\": \"Staff engineer\",\n"
            "  \"lifecycle\": \"active\",\n"
            "  \"sourceUrl\": \"https://jobs.example.com/1\",\n"
            "  \"organizationName\": \"Acme\",\n"
            "  \"roleTitle\": \"Staff Engineer\",\n"
            "  \"location\": \"Remote\",\n"
            "  \"summary\": \"Build things\",\n"
            "  \"responsibilities\": [\n"
            "    \"Lead\"\n"
            "  ],\n"
            "  \"skills\": [\n"
            "    \"C++\"\n"
            "  ],\n"
            "  \"concepts\": [\n"
            "    \"latency\"\n"
            "  ],\n"
            "  \"language\": [\n"
            "    \"we ship\"\n"
            "  ],\n"
            "  \"tensions\": [\n"
            "    \"speed vs care\"\n"
            "  ],\n"
            "  \"notes\": \"n\",\n"
            "  \"createdAt\": \"c\",\n"
            "  \"updatedAt\": \"u\",\n"
            "  \"revision\": 2,\n"
            "  \"relationships\": [\n"
            "    {\n"
            "      \"relationshipId\": \"rel_1\",\n"
            "      \"relationKind\": \"story\",\n"
            "      \"targetId\": \"story_1\",\n"
            "      \"targetLabel\": \"Outage\",\n"
            "      \"targetDetail\": \"Fixed it\",\n"
            "      \"targetStatus\": \"validated \u00b7 developing\"\n"
            "    }\n"
            "  ]\n"
            "}");
  expect_round_trip(full);
  expect_round_trip(sparse);

  // The view's own text is already pinned above, so it is reused here and only the wrapper is new:
  // the view under targetContext, followed by one flag.
  const std::string view_text = tw::json::write_compact(sparse);
  EXPECT_EQ(tw::json::write_compact(TargetContextCreatedResult{sparse, true}),
            "{\"targetContext\":" + view_text + ",\"created\":true}");
  // Same shape as the created result, but the flag's key is changed; both values of the flag are
  // covered across these checks.
  EXPECT_EQ(tw::json::write_compact(TargetContextChangedResult{sparse, false}),
            "{\"targetContext\":" + view_text + ",\"changed\":false}");
  expect_round_trip(TargetContextCreatedResult{full, false});
  expect_round_trip(TargetContextChangedResult{full, true});
}

// The struct pairs each relation kind with its full written answer, so a new kind needs a row here
// as well as a place in the refusal message further down.
TEST(TargetContextRecords, LinkAnswersWriteEachRelationKind) {
  const struct {
    TargetContextRelationKind kind;
    const char* text;
  } rows[] = {
      {TargetContextRelationKind::topic,
       R"({"targetContextId":"target_1","relationKind":"topic","targetId":"x","changed":true})"},
      {TargetContextRelationKind::theme,
       R"({"targetContextId":"target_1","relationKind":"theme","targetId":"x","changed":true})"},
      {TargetContextRelationKind::story,
       R"({"targetContextId":"target_1","relationKind":"story","targetId":"x","changed":true})"},
  };
  for (const auto& row : rows) {
    // The other fields stay fixed, so a failing row points at the kind's name.
    const TargetContextRelationshipChange change{"target_1", row.kind, "x", true};
    EXPECT_EQ(tw::json::write_compact(change), row.text);
    expect_round_trip(change);
  }
  // Link targets use the short keys label, detail and status, whereas a relationship inside a view
  // writes the same kind of data as targetLabel, targetDetail and targetStatus.
  EXPECT_EQ(tw::json::write_compact(std::vector<TargetContextLinkTargetView>{
                {TargetContextRelationKind::story, "story_1", "Outage", "Fixed it", "draft \u00b7 raw"}}),
            "[{\"relationKind\":\"story\",\"targetId\":\"story_1\",\"label\":\"Outage\",\"detail\":\"Fixed it\","
            "\"status\":\"draft \u00b7 raw\"}]");
  EXPECT_EQ(tw::json::write_compact(std::vector<TargetContextLinkTargetView>{}), "[]");
  // The relation-kind argument of the link commands.
  EXPECT_EQ(tw::json::read_enum_value<TargetContextRelationKind>(nlohmann::json("story")),
            TargetContextRelationKind::story);
  // A near miss is refused, as the whole word must match, and the message lists the variants in
  // the order topic, theme, story.
  EXPECT_EQ(tw::json::read_enum_value<TargetContextRelationKind>(nlohmann::json("stories")).error(),
            "unknown variant `stories`, expected one of `topic`, `theme`, `story`");
}

TEST(TargetContextRecords, RefusalsCarryTheExactMessage) {
  // The second column decides what the third means: value_refusal takes a whole document,
  // update_refusal only the keys to add to a valid one. A wrong type is reported ahead of missing
  // fields, as {"notes":1} shows. With {"skills":1,"location":2} the message names 2, since
  // location sorts before skills though it is written later. Null is refused for required fields
  // such as summary, although optional ones accept it. Arrays need exactly 14 elements: 13 and 15
  // fail with different messages.
  const Refusal rows[] = {
      {"empty object", value_refusal<UpdateTargetContextRequest>, "{}", "missing field `targetId`"},
      {"identifier under the relationship key", value_refusal<UpdateTargetContextRequest>,
       R"({"targetContextId":"target_1","title":"t"})", "missing field `targetId`"},
      {"notes alone as a number", value_refusal<UpdateTargetContextRequest>, R"({"notes":1})",
       "invalid type: integer `1`, expected a string"},
      {"of two faults the first key in byte order", value_refusal<UpdateTargetContextRequest>,
       R"({"skills":1,"location":2})", "invalid type: integer `2`, expected a string"},
      {"organisation as a number", update_refusal, R"("organizationName":3)",
       "invalid type: integer `3`, expected a string"},
      {"summary null", update_refusal, R"("summary":null)", "invalid type: null, expected a string"},
      {"tensions as a string", update_refusal, R"("tensions":"x")", "invalid type: string \"x\", expected a sequence"},
      {"language holding a number", update_refusal, R"("language":["a",2.5])",
       "invalid type: floating point `2.5`, expected a string"},
      {"skills null", update_refusal, R"("skills":null)", "invalid type: null, expected a sequence"},
      {"lifecycle in the wrong case", update_refusal, R"("lifecycle":"Active")",
       "unknown variant `Active`, expected one of `active`, `stale`, `archived`"},
      {"lifecycle null", update_refusal, R"("lifecycle":null)", "invalid type: null, expected string or map"},
      {"lifecycle map of two", update_refusal, R"("lifecycle":{"active":null,"stale":null})",
       "invalid value: map, expected map with a single key"},
      {"lifecycle as a list", update_refusal, R"("lifecycle":["active"])", "invalid type: sequence, expected string or map"},
      {"request as null", value_refusal<UpdateTargetContextRequest>, "null",
       "invalid type: null, expected struct UpdateTargetContextRequest"},
      {"array of thirteen", value_refusal<UpdateTargetContextRequest>,
       R"(["t","T","active",null,null,null,null,"s",[],[],[],[],[]])",
       "invalid length 13, expected struct UpdateTargetContextRequest with 14 elements"},
      {"array of fifteen", value_refusal<UpdateTargetContextRequest>,
       R"(["t","T","active",null,null,null,null,"s",[],[],[],[],[],"n",null])",
       "invalid length 15, expected fewer elements in array"},
      {"array with a null list", value_refusal<UpdateTargetContextRequest>,
       R"(["t","T","active",null,null,null,null,"s",[],null,[],[],[],"n"])", "invalid type: null, expected a sequence"},
  };
  expect_refusals(rows);
}

}  // namespace
}  // namespace tw::records
