// The story candidate of `candidates/<candidateId>.json` with its source references and context.

#include <string>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "records/candidate/story_candidate.hpp"
#include "record_test_support.hpp"

namespace tw::records {
namespace {

using testing::expect_refusals;
using testing::expect_round_trip;
using testing::refusal;

// Sets each of the fourteen written fields. The same values stand character for character in
// kFullCandidatePretty, so a change here has to be made there too or the exact comparison fails.
StoryCandidate full_candidate() {
  StoryCandidate c;
  c.schema_version = 1;
  c.candidate_id = "candidate_1";
  c.source_refs = {{"source_1", "line:12:a1b2c3d4e5f6", "Led the rollout of SQL reporting"}};
  c.candidate_type = CandidateType::resume_claim;
  // The enumerator ends in an underscore because `new` is a C++ keyword; the written text is plain
  // `new`.
  c.status = CandidateStatus::new_;
  c.claim = "Led the rollout of SQL reporting";
  // By position: roleIds, entityIds, skills, tools, metrics, surroundingHeading. The first five
  // are all lists, so reordering them in the struct would move these values to other keys without
  // a compile error.
  c.context = {{"role_1"}, {"entity_1"}, {"product leadership", "data analytics"}, {"SQL"},
               {"40%"}, "Senior Engineer, Acme 2019 - Present"};
  c.missing_fields = {"constraints", "lessons_learned"};
  c.possible_existing_story_ids = {"story_1"};
  c.merged_into_id = "candidate_0";
  c.split_into_ids = {"candidate_2"};
  c.created_at = "2026-03-01T10:00:00Z";
  c.updated_at = "2026-03-01T10:00:00Z";
  c.revision = 1;
  return c;
}

// Compared as a whole string, so it fixes key order, two-space indentation, one list element per
// line and no newline after the closing brace.
constexpr const char* kFullCandidatePretty = R"({
  "schemaVersion": 1,
  "candidateId": "candidate_1",
  "sourceRefs": [
    {
      "sourceId": "source_1",
      "fragmentId": "line:12:a1b2c3d4e5f6",
      "capturedText": "Led the rollout of SQL reporting"
    }
  ],
  "candidateType": "resume_claim",
  "status": "new",
  "claim": "Led the rollout of SQL reporting",
  "context": {
    "roleIds": [
      "role_1"
    ],
    "entityIds": [
      "entity_1"
    ],
    "skills": [
      "product leadership",
      "data analytics"
    ],
    "tools": [
      "SQL"
    ],
    "metrics": [
      "40%"
    ],
    "surroundingHeading": "Senior Engineer, Acme 2019 - Present"
  },
  "missingFields": [
    "constraints",
    "lessons_learned"
  ],
  "possibleExistingStoryIds": [
    "story_1"
  ],
  "mergedIntoId": "candidate_0",
  "splitIntoIds": [
    "candidate_2"
  ],
  "createdAt": "2026-03-01T10:00:00Z",
  "updatedAt": "2026-03-01T10:00:00Z",
  "revision": 1
})";

TEST(StoryCandidateForm, FullAndSparseCandidatesAreWrittenExactlyAndReadBack) {
  EXPECT_EQ(json::write_pretty(full_candidate()), kFullCandidatePretty);
  expect_round_trip(full_candidate());

  // The eleven required keys, the context empty, an unknown key anywhere: kept after the declared
  // ones, its last value.
  auto sparse = json::read_bytes<StoryCandidate>(
      R"({"notes":{"deep":[1,2,{"x":null}]},"schemaVersion":1,"candidateId":"candidate_2",)"
      R"("sourceRefs":[],"candidateType":{"job_gap":null},"status":{"merged":null},"claim":"c",)"
      R"("context":{},"missingFields":[],"createdAt":"c","updatedAt":"u","revision":3,"notes":0})");
  ASSERT_TRUE(sparse.has_value()) << sparse.error();
  // What was left out comes back filled in: absent lists as `[]`, mergedIntoId and
  // surroundingHeading as null. The forms `{"job_gap":null}` and `{"merged":null}` are read as
  // enum values and written as plain text. `notes` was given first as an object and again as 0, so
  // 0 is what gets written.
  EXPECT_EQ(json::write_compact(*sparse),
            R"({"schemaVersion":1,"candidateId":"candidate_2","sourceRefs":[],)"
            R"("candidateType":"job_gap","status":"merged","claim":"c","context":{"roleIds":[],)"
            R"("entityIds":[],"skills":[],"tools":[],"metrics":[],"surroundingHeading":null},)"
            R"("missingFields":[],"possibleExistingStoryIds":[],"mergedIntoId":null,)"
            R"("splitIntoIds":[],"createdAt":"c","updatedAt":"u","revision":3,"notes":0})");
  expect_round_trip(*sparse);

  // Fourteen values, the tenth null, with nested array forms.
  auto positional = json::read_text<StoryCandidate>(
      R"([1,"candidate_2",[],"job_gap","merged","c",[[],[],[],[],[],null],[],[],null,[],)"
      R"("c","u",3])");
  ASSERT_TRUE(positional.has_value()) << positional.error();
  // The array has no place for `notes`, which `sparse` still carries, so this equality holds only
  // if kept unknown keys take no part in comparing.
  EXPECT_EQ(*positional, *sparse);

  auto ref = json::read_text<CandidateSourceRef>(R"(["s","line:1:00","t"])");
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(*ref, (CandidateSourceRef{"s", "line:1:00", "t"}));
}

TEST(StoryCandidateForm, EveryStatusTextReadsBackInDeclaredOrder) {
  // Position is the enumerator's value: entry 0 is `new`, entry 4 is `merged`. Statuses must
  // therefore run from zero without gaps in this order, and a newly added one is covered only once
  // its text stands here.
  const char* texts[] = {"new",     "saved_for_later", "ready_to_interview",
                         "interviewing", "merged",   "split",
                         "ignored", "unsupported",     "converted_to_story"};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const auto status = static_cast<CandidateStatus>(i);
    EXPECT_EQ(json::enum_text(status), texts[i]);
  }
}

// These wrappers fix the record type and share one signature, text in and message out, so they can
// stand in the reader column of the table below.
std::string candidate(std::string_view t) { return refusal<StoryCandidate>(t); }
std::string context(std::string_view t) { return refusal<CandidateContext>(t); }
std::string source_ref(std::string_view t) { return refusal<CandidateSourceRef>(t); }
// Text has been checked as UTF-8 before it reaches the text reader; only bytes can hold this.
std::string candidate_bytes(std::string_view t) {
  auto read = json::read_bytes<StoryCandidate>(t);
  // An accepted input yields `<read>`, which equals none of the expected messages, so a row cannot
  // pass by being read.
  return read ? std::string{"<read>"} : read.error();
}

// When several required keys are missing, the first in declared order is named, as the empty
// object shows with schemaVersion. `-1` is an invalid value because it is an integer out of range,
// while `2.5` is an invalid type.
TEST(StoryCandidateForm, RefusalsGiveTheirExactMessages) {
  // Columns count from 1: in `{"splitIntoIds":null}` the null ends at column 20. A repeated key is
  // refused at the end of its second name, before its value, even if the first value was null. In
  // arrays, places with a fallback still count: after eight values possibleExistingStoryIds falls
  // back to an empty list, but mergedIntoId has no fallback there, so the length reported is 9.
  expect_refusals({
      {"empty object", candidate, "{}", "missing field `schemaVersion` at line 1 column 2"},
      {"split list null", candidate, R"({"splitIntoIds":null})",
       "invalid type: null, expected a sequence at line 1 column 20"},
      {"claim twice", candidate, R"({"claim":"a","claim":"a"})",
       "duplicate field `claim` at line 1 column 20"},
      {"merge target null then text", candidate, R"({"mergedIntoId":null,"mergedIntoId":"x"})",
       "duplicate field `mergedIntoId` at line 1 column 35"},
      {"undefined status", candidate, R"({"status":"archived"})",
       "unknown variant `archived`, expected one of `new`, `saved_for_later`, "
       "`ready_to_interview`, `interviewing`, `merged`, `split`, `ignored`, `unsupported`, "
       "`converted_to_story` at line 1 column 20"},
      {"undefined type", candidate, R"({"candidateType":"note"})",
       "unknown variant `note`, expected one of `resume_claim`, `job_gap`, `git_cluster`, "
       "`manual_note`, `interview_followup`, `other` at line 1 column 23"},
      {"schema version true", candidate, R"({"schemaVersion":true})",
       "invalid type: boolean `true`, expected u32 at line 1 column 21"},
      {"revision negative", candidate, R"({"revision":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 14"},
      {"revision fraction", candidate, R"({"revision":2.5})",
       "invalid type: floating point `2.5`, expected u32 at line 1 column 15"},
      {"eight values", candidate, R"([1,"c",[],"other","new","c",{},[]])",
       "invalid length 9, expected struct StoryCandidate with 14 elements at line 1 column 34"},
      {"ten values", candidate, R"([1,"c",[],"other","new","c",{},[],[],null])",
       "invalid length 11, expected struct StoryCandidate with 14 elements at line 1 column 42"},
      {"context null", candidate, R"({"context":null})",
       "invalid type: null, expected struct CandidateContext at line 1 column 15"},
      {"claim not UTF-8", candidate_bytes, "{\"claim\":\"\xff\"}",
       "invalid unicode code point at line 1 column 12"},
      {"context of five", context, R"([[],[],[],[],[]])",
       "invalid length 5, expected struct CandidateContext with 6 elements at line 1 column 16"},
      {"empty context array", context, "[]",
       "invalid length 5, expected struct CandidateContext with 6 elements at line 1 column 2"},
      {"tools null", context, R"({"tools":null})",
       "invalid type: null, expected a sequence at line 1 column 13"},
      {"ref without text", source_ref, R"({"sourceId":"s","fragmentId":"f"})",
       "missing field `capturedText` at line 1 column 33"},
      {"ref text null", source_ref, R"({"capturedText":null})",
       "invalid type: null, expected a string at line 1 column 20"},
      {"ref of two", source_ref, R"(["s","f"])",
       "invalid length 2, expected struct CandidateSourceRef with 3 elements at line 1 column 9"},
  });
}

TEST(StoryCandidateForm, BytesInsideASkippedValueAreNotChecked) {
  // Escaped rather than a raw string because `\xff` has to become the byte itself. All required
  // keys are present, so the byte under the unknown key `x` is the one thing left to object to;
  // inside `claim` the same byte is refused.
  const std::string text =
      "{\"x\":\"\xff\",\"schemaVersion\":1,\"candidateId\":\"c\",\"sourceRefs\":[],"
      "\"candidateType\":\"other\",\"status\":\"new\",\"claim\":\"c\",\"context\":{},"
      "\"missingFields\":[],\"createdAt\":\"c\",\"updatedAt\":\"u\",\"revision\":1}";
  EXPECT_TRUE(json::read_bytes<StoryCandidate>(text).has_value());
}

}  // namespace
}  // namespace tw::records
