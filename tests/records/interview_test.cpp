// The guided interview session of `interviews/<interviewId>.json` with its turns and
// completeness items.

#include <string>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "records/interview/interview_session.hpp"
#include "record_test_support.hpp"

namespace tw::records {
namespace {

using testing::expect_refusals;
using testing::expect_round_trip;
using testing::refusal;

// Sets both optionals of the session itself and leaves the absent cases to the turns. The values
// are repeated in kFullSessionPretty, so a change here needs the same change there.
InterviewSession full_session() {
  InterviewSession s;
  s.schema_version = 1;
  s.interview_id = "interview_1";
  s.candidate_ids = {"candidate_1"};
  s.story_id = "story_1";
  s.status = InterviewStatus::completed;
  s.question_round = 2;
  s.questions_in_current_round = 3;
  // 0.45f has no exact binary form and widens to about 0.449999988 as a double. The expected text
  // is 0.45, so the writer has to format the value as a float; 0.0f must likewise keep its decimal
  // point.
  s.completeness = {{"constraints", CompletenessStatus::partial, 0.45f, "Short."},
                    {"metrics_and_evidence", CompletenessStatus::missing, 0.0f, ""}};
  // The two turns separate absent from empty: turn_1 has no provider run id and must give null,
  // while turn_2 holds an empty one and must give "".
  s.turns = {{"turn_1", TurnActor::agent, TurnType::question, "What limited you?",
              {"constraints"}, std::nullopt, std::nullopt, "2026-03-01T10:00:00Z"},
             {"turn_2", TurnActor::user, TurnType::answer, "Budget.", {"constraints"},
              AnswerClassification::uncertain, "", "2026-03-01T10:01:00Z"}};
  s.active_question_turn_id = "turn_1";
  s.created_at = "2026-03-01T10:00:00Z";
  s.updated_at = "2026-03-01T10:01:00Z";
  s.revision = 4;
  return s;
}

// The comparison covers the whole text, so key order, two-space indentation and the lack of a
// final newline count as much as the values.
constexpr const char* kFullSessionPretty = R"({
  "schemaVersion": 1,
  "interviewId": "interview_1",
  "candidateIds": [
    "candidate_1"
  ],
  "storyId": "story_1",
  "status": "completed",
  "questionRound": 2,
  "questionsInCurrentRound": 3,
  "completeness": [
    {
      "field": "constraints",
      "status": "partial",
      "confidence": 0.45,
      "notes": "Short."
    },
    {
      "field": "metrics_and_evidence",
      "status": "missing",
      "confidence": 0.0,
      "notes": ""
    }
  ],
  "turns": [
    {
      "turnId": "turn_1",
      "actor": "agent",
      "turnType": "question",
      "text": "What limited you?",
      "targetFields": [
        "constraints"
      ],
      "answerClassification": null,
      "providerRunId": null,
      "createdAt": "2026-03-01T10:00:00Z"
    },
    {
      "turnId": "turn_2",
      "actor": "user",
      "turnType": "answer",
      "text": "Budget.",
      "targetFields": [
        "constraints"
      ],
      "answerClassification": "uncertain",
      "providerRunId": "",
      "createdAt": "2026-03-01T10:01:00Z"
    }
  ],
  "activeQuestionTurnId": "turn_1",
  "createdAt": "2026-03-01T10:00:00Z",
  "updatedAt": "2026-03-01T10:01:00Z",
  "revision": 4
})";

TEST(InterviewSessionForm, FullAndSparseSessionsAreWrittenExactlyAndReadBack) {
  EXPECT_EQ(json::write_pretty(full_session()), kFullSessionPretty);
  expect_round_trip(full_session());

  // Packs the tolerated input variants into one session: optional keys and targetFields left out,
  // enumerations given as one-member objects with a null value, a completeness item given as an
  // array, a whole number for the float confidence, and 255, the largest u8. The turn also carries
  // the undeclared key "speaker".
  auto sparse = json::read_bytes<InterviewSession>(
      R"({"schemaVersion":1,"interviewId":"interview_2","candidateIds":[],)"
      R"("status":{"paused":null},"questionRound":1,"questionsInCurrentRound":255,)"
      R"("completeness":[["f","not_applicable",1,""]],)"
      R"("turns":[{"turnId":"t","actor":{"agent":null},"turnType":{"note":null},"text":"x",)"
      R"("createdAt":"c","speaker":"me"}],"createdAt":"","updatedAt":"","revision":1})");
  ASSERT_TRUE(sparse.has_value()) << sparse.error();
  // Writing brings each variant back to one form: left-out optionals become null, targetFields
  // becomes [], {"paused":null} becomes "paused" and confidence 1 becomes 1.0. The undeclared
  // "speaker" is kept and comes after the declared keys of its turn.
  EXPECT_EQ(json::write_compact(*sparse),
            R"({"schemaVersion":1,"interviewId":"interview_2","candidateIds":[],"storyId":null,)"
            R"("status":"paused","questionRound":1,"questionsInCurrentRound":255,)"
            R"("completeness":[{"field":"f","status":"not_applicable","confidence":1.0,"notes":""}],)"
            R"("turns":[{"turnId":"t","actor":"agent","turnType":"note","text":"x",)"
            R"("targetFields":[],"answerClassification":null,"providerRunId":null,"createdAt":"c","speaker":"me"}],)"
            R"("activeQuestionTurnId":null,"createdAt":"","updatedAt":"","revision":1})");
  expect_round_trip(*sparse);

  // The array form has no keys, so each value is matched by its place in declared order; absent
  // optionals have to be spelled out as null to keep later values in place.
  auto positional = json::read_text<InterviewSession>(
      R"([1,"interview_2",[],null,"paused",1,255,[["f","not_applicable",1.0,""]],)"
      R"([["t","agent","note","x",[],null,null,"c"]],null,"","",1])");
  ASSERT_TRUE(positional.has_value()) << positional.error();
  // The positional turn has no place for "speaker", yet the two sessions must be equal, so
  // equality has to disregard undeclared keys that a record carries.
  EXPECT_EQ(*positional, *sparse);
}

// These wrappers fix the record type and give the table short reader names. A turn or item is read
// as the whole input, so its error columns count from its own first character.
std::string session(std::string_view t) { return refusal<InterviewSession>(t); }
std::string turn(std::string_view t) { return refusal<InterviewTurn>(t); }
std::string item(std::string_view t) { return refusal<CompletenessItem>(t); }

// Required keys are checked once the closing brace is reached, which is why {"candidateIds":null}
// is refused for its null and not for the missing schemaVersion. A repeated key is refused at the
// end of its second name, column 25 in the storyId row, before its value is read.
TEST(InterviewSessionForm, RefusalsGiveTheirExactMessages) {
  // For short arrays the reported length is the index of the first place that could not be filled.
  // Four turn values give 5, not 4: the fifth place, targetFields, falls back to its empty
  // default, and the sixth, answerClassification, has no such fallback in array form. Surplus
  // values are reported where they start, as with the ninth turn value at column 43.
  expect_refusals({
      {"empty object", session, "{}", "missing field `schemaVersion` at line 1 column 2"},
      {"candidate ids null", session, R"({"candidateIds":null})",
       "invalid type: null, expected a sequence at line 1 column 20"},
      {"candidate id null", session, R"({"candidateIds":[null]})",
       "invalid type: null, expected a string at line 1 column 21"},
      {"story id twice", session, R"({"storyId":null,"storyId":"s"})",
       "duplicate field `storyId` at line 1 column 25"},
      {"round count beyond u8", session, R"({"questionsInCurrentRound":256})",
       "invalid value: integer `256`, expected u8 at line 1 column 30"},
      {"round count negative", session, R"({"questionsInCurrentRound":-1})",
       "invalid value: integer `-1`, expected u8 at line 1 column 29"},
      {"round count float", session, R"({"questionsInCurrentRound":2.0})",
       "invalid type: floating point `2.0`, expected u8 at line 1 column 30"},
      {"status case", session, R"({"status":"Active"})",
       "unknown variant `Active`, expected one of `not_started`, `active`, `paused`, "
       "`ready_for_synthesis`, `completed`, `abandoned` at line 1 column 18"},
      {"status null", session, R"({"status":null})", "expected value at line 1 column 11"},
      {"twelve values", session, R"([1,"i",[],null,"active",1,0,[],[],null,"c","u"])",
       "invalid length 12, expected struct InterviewSession with 13 elements at line 1 column 47"},
      {"trailing comma", session, R"([1,"i",[],null,"active",1,0,[],[],null,"c","u",1,])",
       "trailing comma at line 1 column 50"},
      {"seed session read as interview", session,
       R"({"schemaVersion":1,"interviewId":"i","targetSeedId":"s","targetStoryId":null,)"
       R"("status":"active","questionRound":1,"questionsInCurrentRound":0,"completeness":[],)"
       R"("turns":[],"activeQuestionTurnId":null,"createdAt":"c","updatedAt":"u","revision":1})",
       "missing field `candidateIds` at line 1 column 243"},
      {"turn missing text", turn, R"({"turnId":"t","actor":"user","turnType":"answer"})",
       "missing field `text` at line 1 column 49"},
      {"turn fields null", turn, R"({"targetFields":null})",
       "invalid type: null, expected a sequence at line 1 column 20"},
      {"turn actor", turn, R"({"actor":"assistant"})",
       "unknown variant `assistant`, expected one of `agent`, `user`, `system` at line 1 "
       "column 20"},
      {"turn type", turn, R"({"turnType":"Skip"})",
       "unknown variant `Skip`, expected one of `question`, `answer`, `skip`, "
       "`do_not_remember`, `memory_prompt`, `why_it_matters`, `state_update`, `note` at line 1 "
       "column 18"},
      {"turn classification", turn, R"({"answerClassification":"model_inference"})",
       "unknown variant `model_inference`, expected one of `confirmed_fact`, `user_estimate`, "
       "`uncertain`, `not_applicable` at line 1 column 41"},
      {"turn of three", turn, R"(["t","user","answer"])",
       "invalid length 3, expected struct InterviewTurn with 8 elements at line 1 column 21"},
      {"turn of four", turn, R"(["t","user","answer","x"])",
       "invalid length 5, expected struct InterviewTurn with 8 elements at line 1 column 25"},
      {"turn of seven", turn, R"(["t","user","answer","x",[],null,null])",
       "invalid length 7, expected struct InterviewTurn with 8 elements at line 1 column 38"},
      {"turn of nine", turn, R"(["t","user","answer","x",[],null,null,"c",1])",
       "trailing characters at line 1 column 43"},
      {"item without status and notes", item, R"({"field":"f","confidence":0})",
       "missing field `status` at line 1 column 28"},
      {"item confidence null", item, R"({"confidence":null})",
       "invalid type: null, expected f32 at line 1 column 18"},
      {"item confidence text", item, R"({"confidence":"1"})",
       "invalid type: string \"1\", expected f32 at line 1 column 17"},
      {"item status", item, R"({"status":"done"})",
       "unknown variant `done`, expected one of `missing`, `partial`, `sufficient`, "
       "`not_applicable` at line 1 column 16"},
      {"item of three", item, R"(["metrics_and_evidence","partial",0.45])",
       "invalid length 3, expected struct CompletenessItem with 4 elements at line 1 column 39"},
      {"item of five", item, R"(["f","partial",0.45,"",1])",
       "trailing characters at line 1 column 24"},
  });
}

}  // namespace
}  // namespace tw::records
