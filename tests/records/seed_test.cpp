// The story-seed development session kept in `interview_sessions.payload_json`.

#include <string>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "records/seed/seed_development_session.hpp"
#include "record_test_support.hpp"

namespace tw::records {
namespace {

using testing::expect_refusals;
using testing::expect_round_trip;
using testing::refusal;

// The session `s` built in the next test, as one line of text; the adjacent literals are joined
// with nothing between them. Optional values that are unset still appear as null, and a zero
// confidence is written `0.0`, not `0`.
constexpr const char* kSparseSessionCompact =
    R"({"schemaVersion":1,"interviewId":"interview_1","targetSeedId":"seed_1",)"
    R"("targetStoryId":null,"status":"active","questionRound":1,"questionsInCurrentRound":1,)"
    R"("completeness":[{"field":"actions_and_decisions","status":"missing","confidence":0.0,)"
    R"("notes":""}],"turns":[{"turnId":"turn_1","actor":"agent","turnType":"question",)"
    R"("text":"What did you do?","targetFields":["actions_and_decisions"],)"
    R"("answerClassification":null,"providerRunId":null,"createdAt":"c"}],)"
    R"("activeQuestionTurnId":"turn_1","createdAt":"c","updatedAt":"c","revision":1})";

// `s` is the shared base: it is written and compared with the constant above, copied into `done`
// for the pretty form, and finally compared with a record read from a mixed text. `schema_version`
// and `target_story_id` are not set here, so the expected text also depends on their defaults, 1
// and null.
TEST(SeedDevelopmentSessionForm, CompactPayloadIsExactAndReadsBackInBothForms) {
  SeedDevelopmentSession s;
  s.interview_id = "interview_1";
  s.target_seed_id = "seed_1";
  s.status = InterviewStatus::active;
  s.question_round = 1;
  s.questions_in_current_round = 1;
  s.completeness = {{"actions_and_decisions", CompletenessStatus::missing, 0.0f, ""}};
  s.turns = {{"turn_1", TurnActor::agent, TurnType::question, "What did you do?",
              {"actions_and_decisions"}, std::nullopt, std::nullopt, "c"}};
  s.active_question_turn_id = "turn_1";
  s.created_at = "c";
  s.updated_at = "c";
  s.revision = 1;
  EXPECT_EQ(json::write_compact(s), kSparseSessionCompact);
  expect_round_trip(s);

  SeedDevelopmentSession done = s;
  done.target_story_id = "story_1";
  done.status = InterviewStatus::completed;
  done.active_question_turn_id.reset();
  // Each piece searched for below runs from one line break to the next with exactly two spaces of
  // indent, so it matches only a whole top-level line. The turn id that was reset has to show up
  // as null, not disappear.
  const std::string pretty = json::write_pretty(done);
  EXPECT_NE(pretty.find("\n  \"targetStoryId\": \"story_1\",\n"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\n  \"activeQuestionTurnId\": null,\n"), std::string::npos) << pretty;
  expect_round_trip(done);

  // Must equal `s` although it is spelled differently: `targetStoryId` is left out instead of
  // null, the completeness entry and the turn are positional arrays, the confidence is the integer
  // 0, and two undeclared keys are present. Inside the positional turn the two nulls have to stay,
  // since they hold the places before `createdAt`.
  auto absent = json::read_text<SeedDevelopmentSession>(
      R"({"schemaVersion":1,"interviewId":"interview_1","targetSeedId":"seed_1",)"
      R"("status":"active","questionRound":1,"questionsInCurrentRound":1,)"
      R"("completeness":[["actions_and_decisions","missing",0,""]],)"
      R"("turns":[["turn_1","agent","question","What did you do?",["actions_and_decisions"],)"
      R"(null,null,"c"]],"activeQuestionTurnId":"turn_1","createdAt":"c","updatedAt":"c",)"
      R"("revision":1,"candidateIds":["x"],"storyId":"y"})");
  ASSERT_TRUE(absent.has_value()) << absent.error();
  EXPECT_EQ(*absent, s);
}

std::string seed(std::string_view t) { return refusal<SeedDevelopmentSession>(t); }

TEST(SeedDevelopmentSessionForm, RefusalsGiveTheirExactMessages) {
  // In `{"targetSeedId":null}` the null is consumed up to column 20, while a list is refused
  // before its bracket is consumed, at 16. A repeated key is refused as soon as its second name
  // ends, a missing one only at the closing brace. Absent optional keys are not reported: the row
  // lacking `turns` also lacks `targetStoryId` and `activeQuestionTurnId`.
  expect_refusals({
      {"guided interview payload", seed,
       R"({"schemaVersion":1,"interviewId":"i","candidateIds":["c"],"storyId":null,)"
       R"("status":"active","questionRound":1,"questionsInCurrentRound":0,"completeness":[],)"
       R"("turns":[],"activeQuestionTurnId":null,"createdAt":"c","updatedAt":"u","revision":1})",
       "missing field `targetSeedId` at line 1 column 239"},
      {"seed id null", seed, R"({"targetSeedId":null})",
       "invalid type: null, expected a string at line 1 column 20"},
      {"seed id list", seed, R"({"targetSeedId":["c"]})",
       "invalid type: sequence, expected a string at line 1 column 16"},
      {"story id twice", seed, R"({"targetStoryId":null,"targetStoryId":"s"})",
       "duplicate field `targetStoryId` at line 1 column 37"},
      {"only turns missing", seed,
       R"({"schemaVersion":1,"interviewId":"i","targetSeedId":"s","status":"active",)"
       R"("questionRound":1,"questionsInCurrentRound":0,"completeness":[],"createdAt":"c",)"
       R"("updatedAt":"u","revision":1})",
       "missing field `turns` at line 1 column 183"},
      {"three values", seed, R"([1,"i","s"])",
       "invalid length 3, expected struct SeedDevelopmentSession with 13 elements at line 1 "
       "column 11"},
      {"undefined status", seed, R"({"status":"archived"})",
       "unknown variant `archived`, expected one of `not_started`, `active`, `paused`, "
       "`ready_for_synthesis`, `completed`, `abandoned` at line 1 column 20"},
      {"a number", seed, "7",
       "invalid type: integer `7`, expected struct SeedDevelopmentSession at line 1 column 1"},
  });
}

}  // namespace
}  // namespace tw::records
