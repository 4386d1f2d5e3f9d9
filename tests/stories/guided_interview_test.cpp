// Candidate listing and status, and the guided interview through its four commands.
#include <gtest/gtest.h>

#include "support/vault_builder.hpp"

#include <filesystem>

#include "io_utils/json_file.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "stories/story_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace r = tw::records;
using tw::testing::StoryVault;
using tw::testing::VaultBuilder;
using nlohmann::json;

// Adds nothing to the base fixture. It gives these tests a suite name of their own, and no
// candidate is planted beforehand, so the first test can start from an empty list.
class Candidates : public StoryVault {};

TEST_F(Candidates, ListsNewestFirstAndIgnoresOtherFiles) {
  EXPECT_EQ(call("list_story_candidates", json::object()).value, json::array());
  auto older = VaultBuilder::sample_candidate(1);
  older.created_at = "2026-03-01T09:00:00Z";
  // With no source reference and no heading, the older candidate shows what the list puts in their
  // place further down: an empty string for sourceId and a JSON null for surroundingHeading.
  older.source_refs.clear();
  older.context.surrounding_heading.reset();
  auto newer = VaultBuilder::sample_candidate(2);
  newer.created_at = "2026-03-02T09:00:00Z";
  // The older one is added first, so a list in order of adding would come out the wrong way round
  // and fail.
  builder().add_candidate(older).add_candidate(newer);
  // Decoys for the file filter: another extension and the extension in capitals. The folder made
  // below, whose name ends in .json, is the third. The size of 2 holds only if none of them is
  // taken for a candidate.
  builder().write_file("candidates/notes.txt", "x").write_file("candidates/backup.JSON", "x");
  fs::create_directories(vault() / "candidates/sub.json");
  const auto list = call("list_story_candidates", json::object());
  ASSERT_TRUE(list.ok) << list.value.dump();
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value[0]["candidateId"], newer.candidate_id);
  EXPECT_EQ(list.value[1]["sourceId"], "");
  EXPECT_TRUE(list.value[1]["surroundingHeading"].is_null());
  // Pins the number of keys in a list entry, so adding a field to the summary or dropping one must
  // be matched here.
  EXPECT_EQ(list.value[0].size(), 8u);

  builder().write_file("candidates/broken.json", "{\"schemaVersion\": 1,\n  \"candidateId\": 3}");
  // A broken candidate is left out of the list and named, with the reader's position, in the journal.
  const auto broken = call("list_story_candidates", json::object());
  ASSERT_TRUE(broken.ok) << broken.value.dump();
  EXPECT_EQ(broken.value.size(), 2u);
  const auto notes = tw::testing::skipped_file_notes(vault());
  // One note and no more: the decoys above are passed over without a journal entry, unlike a .json
  // file that cannot be read.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("candidates/broken.json: ")) << notes[0];
  EXPECT_NE(notes[0].find(" at line 2 column "), std::string::npos) << notes[0];
  EXPECT_EQ(call("list_story_candidates", {{"vaultPath", builder().scratch().string()}}).code(),
            "not_a_vault");
}

TEST_F(Candidates, StatusChangeRaisesRevisionAndSyncs) {
  const auto candidate = VaultBuilder::sample_candidate(0);
  builder().add_candidate(candidate);
  // The status is set to the same value twice on purpose. Setting a status the candidate already
  // has still counts as a write, so three calls raise the revision by 3, not by 2.
  for (const char* status : {"converted_to_story", "converted_to_story", "new"}) {
    const auto answer =
        call("set_story_candidate_status", {{"candidateId", candidate.candidate_id}, {"status", status}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["status"], status);
  }
  auto stored = tw::io::read_json<r::StoryCandidate>(vault() / "candidates" /
                                                      (candidate.candidate_id + ".json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->revision, candidate.revision + 3);
  // The new time comes from the run itself, so the test can ask only that it changed. The creation
  // time must survive the rewrite unchanged.
  EXPECT_NE(stored->updated_at, candidate.updated_at);
  EXPECT_EQ(stored->created_at, candidate.created_at);
  auto db = this->db();
  // The database row carries the revision of the last write, which shows that the sync ran after
  // the third call. The query needs no WHERE because this vault has a single candidate at this
  // point.
  EXPECT_EQ(tw::testing::query_int(db, "SELECT revision FROM story_seeds"), candidate.revision + 3);

  // Ids that are no plain file names, and a file whose own id names another, write nothing.
  builder().write_file_at(builder().scratch() / "candidates/outside.json",
                          tw::json::write_pretty(candidate));
  // The file has a plain name but the id inside it is a path. Code that took its write target from
  // the stored id would write to another file than the one it had read.
  auto renamed = candidate;
  renamed.candidate_id = "../candidates/elsewhere";
  builder().write_file("candidates/candidate_copy.json", tw::json::write_pretty(renamed));
  const std::string before = file("candidates/candidate_copy.json");
  // The first id climbs two levels from the candidates folder and so leaves the vault. The empty
  // id, ".." and the one with a colon are no file names either, "candidate_missing" has no file,
  // and "candidate_copy" has one whose own id differs. All six get the same code, so the answer
  // does not tell a malformed id from an absent candidate.
  for (const char* id : {"../../candidates/outside", "", "..", "a:b", "candidate_missing",
                         "candidate_copy"}) {
    EXPECT_EQ(call("set_story_candidate_status", {{"candidateId", id}, {"status", "ignored"}}).code(),
              "candidate_not_found")
        << id;
  }
  EXPECT_EQ(file("candidates/candidate_copy.json"), before);
  EXPECT_EQ(tw::testing::read_file(builder().scratch() / "candidates/outside.json"),
            tw::json::write_pretty(candidate));
  EXPECT_EQ(call("set_story_candidate_status", {{"candidateId", "x"}, {"status", "done"}}).ok, false);

  // A truncated or mistyped candidate gets its reader's message and stays as it is.
  const std::string good = tw::json::write_pretty(candidate);
  std::string mistyped = good;
  // The ten characters replaced are the key, the colon, the space and the opening quote of the
  // claim. The old claim text becomes the value of an extra key "x", so the file stays well-formed
  // JSON and the claim's type is what is wrong.
  mistyped.replace(mistyped.find("\"claim\": \""), 10, "\"claim\": 7, \"x\": \"");
  // Two kinds of damage: the first 40 bytes leave the object unclosed, a syntax error, while the
  // second parses but does not fit the record. Both must end in json_error with a position.
  for (const std::string& damaged : {good.substr(0, 40), mistyped}) {
    builder().write_file("candidates/" + candidate.candidate_id + ".json", damaged);
    const auto refused = call("set_story_candidate_status",
                              {{"candidateId", candidate.candidate_id}, {"status", "ignored"}});
    EXPECT_EQ(refused.code(), "json_error");
    EXPECT_NE(refused.message().find(" at line "), std::string::npos) << refused.message();
    EXPECT_EQ(file("candidates/" + candidate.candidate_id + ".json"), damaged);
  }
}

class Interview : public StoryVault {
 protected:
  // With no missing fields of its own, the candidate is asked about the seven standard fields
  // alone. The total of 7 and the order of the steps below rest on this; ListAndReuseRules shows
  // how an extra name changes the count.
  r::StoryCandidate candidate = [] {
    auto c = VaultBuilder::sample_candidate(0);
    c.missing_fields = {};
    return c;
  }();
  void SetUp() override { builder().add_candidate(candidate); }

  // Takes the request by value so that the id can be added without touching the caller's table. A
  // refusal is recorded as a failure but does not stop the test, since the fatal ASSERT macros
  // cannot be used in a function that returns a value.
  json reply(const std::string& id, json request) {
    request["interviewId"] = id;
    const auto a = call("submit_guided_interview_response", {{"request", request}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // Reads the session from disk, so the tests check what was stored and not merely what the
  // command answered. If reading fails, the failure is recorded and an empty session is returned.
  r::InterviewSession session(const std::string& id) {
    auto s = tw::io::read_json<r::InterviewSession>(vault() / "interviews" / (id + ".json"));
    EXPECT_TRUE(s.has_value());
    return s ? *s : r::InterviewSession{};
  }
  r::StoryCandidate stored_candidate() {
    return *tw::io::read_json<r::StoryCandidate>(vault() / "candidates" /
                                                  (candidate.candidate_id + ".json"));
  }
};

TEST_F(Interview, SevenRepliesInRoundsOfThree) {
  const auto start = call("start_guided_interview", {{"candidateId", candidate.candidate_id}});
  ASSERT_TRUE(start.ok) << start.value.dump();
  const std::string id = start.value["interviewId"];
  EXPECT_EQ(start.value["status"], "active");
  EXPECT_EQ(start.value["currentTargetField"], "actions_and_decisions");
  EXPECT_EQ(start.value["currentQuestion"],
            "For \"Led the rollout of reporting number 0 for 12 teams, cutting report time by "
            "40%\", what did you personally change or decide? Include the important sequence, "
            "not just the team result.");
  EXPECT_EQ(start.value["completedFieldCount"], 0);
  EXPECT_EQ(start.value["totalFieldCount"], 7);
  EXPECT_EQ(stored_candidate().status, r::CandidateStatus::interviewing);
  // Starting an interview also rewrites the candidate: its status changes and its revision goes up
  // by one.
  EXPECT_EQ(stored_candidate().revision, candidate.revision + 1);

  // A second start reuses the session and writes nothing.
  const std::string session_file = file("interviews/" + id + ".json");
  const std::string candidate_file = file("candidates/" + candidate.candidate_id + ".json");
  EXPECT_EQ(call("start_guided_interview", {{"candidateId", candidate.candidate_id}}).value, start.value);
  EXPECT_EQ(file("interviews/" + id + ".json"), session_file);
  EXPECT_EQ(file("candidates/" + candidate.candidate_id + ".json"), candidate_file);

  struct Step {
    json request;
    const char* field;
    const char* status;
    float confidence;
    std::uint32_t round_after;  // of the question asked next
  };
  // An answer needs 20 bytes after trimming to be sufficient. The first is 22 bytes as sent but 18
  // trimmed, so partial; the second is exactly 20; ten "é" are 20 bytes in UTF-8 though only ten
  // characters. Confidence follows the classification: 1.0 when absent or null, 0.75 for an
  // estimate, 0.45 for uncertain. A skip or a lapse of memory gives 0.0, whatever classification
  // was sent, and not_applicable settles a field however short the text.
  const Step steps[] = {
      {{{"action", "answer"}, {"text", "  nineteen bytes ok.  "}}, "actions_and_decisions", "partial", 1.0f, 1},
      {{{"action", "answer"}, {"text", "twenty bytes exactly"}, {"classification", {{"user_estimate", nullptr}}}},
       "constraints", "sufficient", 0.75f, 1},
      {{{"action", "skip"}, {"text", "ignored text"}, {"classification", "confirmed_fact"}},
       "lessons_learned", "partial", 0.0f, 2},
      {{{"action", "do_not_remember"}, {"text", ""}}, "metrics_and_evidence", "partial", 0.0f, 2},
      {{{"action", "answer"}, {"text", "n/a"}, {"classification", "not_applicable"}},
       "problem_or_opportunity", "not_applicable", 1.0f, 2},
      {{{"action", "answer"}, {"text", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
        {"classification", "uncertain"}},
       "stakeholders", "sufficient", 0.45f, 3},
      {{{"action", "answer"}, {"text", "Python, SQL and the warehouse"}, {"classification", nullptr}},
       "tools_and_systems", "sufficient", 1.0f, 3},
  };
  json last;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    last = reply(id, steps[i].request);
    const auto s = session(id);
    const auto& item = *std::find_if(s.completeness.begin(), s.completeness.end(),
                                     [&](const auto& c) { return c.field == steps[i].field; });
    EXPECT_EQ(tw::json::enum_text(item.status), steps[i].status) << i;
    EXPECT_FLOAT_EQ(item.confidence, steps[i].confidence) << i;
    // The round is that of the question now open. Questions 1 to 3 are round 1, 4 to 6 round 2 and
    // 7 round 3, so the third reply already shows round 2. After the seventh nothing is asked and
    // the round stays 3.
    EXPECT_EQ(s.question_round, steps[i].round_after) << i;
    // The new session has revision 1 and each reply adds one: 2 after the first reply (i = 0), 8
    // after the seventh (i = 6).
    EXPECT_EQ(s.revision, i + 2) << i;
  }
  const auto done = session(id);
  EXPECT_EQ(last["status"], "ready_for_synthesis");
  EXPECT_TRUE(last["currentQuestion"].is_null());
  EXPECT_TRUE(last["currentTargetField"].is_null());
  // Three sufficient fields and the one not applicable make 4. The three partial ones do not count
  // as completed, yet the interview is ready because every field has been asked about once.
  EXPECT_EQ(last["completedFieldCount"], 4);
  // Seven questions and seven replies, in turn: questions stand at even indexes and replies at odd
  // ones. So turn 5 is the third reply, the skip, whose own text was replaced, and turn 7 is the
  // fourth, which is stored as uncertain.
  EXPECT_EQ(done.turns.size(), 14u);
  EXPECT_EQ(done.revision, 8u);
  EXPECT_EQ(done.question_round, 3u);
  EXPECT_EQ(done.questions_in_current_round, 1u);
  EXPECT_EQ(done.turns[5].text, "Skipped for now.");
  EXPECT_EQ(done.turns[7].answer_classification, r::AnswerClassification::uncertain);
  EXPECT_EQ(done.turns[1].text, "nineteen bytes ok.");
  // One step up came from the start, so the seven replies together raised the candidate's revision
  // just once.
  EXPECT_EQ(stored_candidate().revision, candidate.revision + 2);
  auto db = this->db();
  EXPECT_EQ(tw::testing::query_rows(db, "SELECT status,revision FROM interview_sessions"),
            std::vector<std::string>{"ready_for_synthesis|8"});

  const auto refused = call("submit_guided_interview_response",
                            {{"request", {{"interviewId", id}, {"action", "skip"}, {"text", ""}}}});
  EXPECT_EQ(refused.code(), "invalid_interview_action");
  EXPECT_EQ(refused.message(),
            "This interview action is not valid: Only an active interview can accept a response.");

  // Nothing is left to ask: the resumed session stays ready for synthesis.
  const auto resumed = call("resume_guided_interview", {{"interviewId", id}});
  ASSERT_TRUE(resumed.ok);
  EXPECT_EQ(resumed.value["status"], "ready_for_synthesis");
  // Resuming is a write even when the status stays the same: 8 becomes 9.
  EXPECT_EQ(session(id).revision, 9u);
  // A session that is ready for synthesis is still reused by a new start.
  EXPECT_EQ(call("start_guided_interview", {{"candidateId", candidate.candidate_id}}).value["interviewId"], id);
}

TEST_F(Interview, RefusalsWriteNothing) {
  const auto start = call("start_guided_interview", {{"candidateId", candidate.candidate_id}});
  const std::string id = start.value["interviewId"];
  const std::string before = file("interviews/" + id + ".json");
  struct Case {
    json request;
    const char* code;
    const char* message;
  };
  // U+3000 is the ideographic space, so the blank check must know more than ASCII white space. The
  // id with "../interviews/" leads back to the real session file; it is refused for its form, not
  // because there is nothing to find.
  const Case cases[] = {
      {{{"interviewId", id}, {"action", "answer"}, {"text", " \u3000 "}}, "invalid_interview_action",
       "This interview action is not valid: Answer text cannot be empty."},
      {{{"interviewId", "../interviews/" + id}, {"action", "skip"}, {"text", ""}},
       "interview_not_found", "The requested interview session was not found."},
      {{{"interviewId", "interview_missing"}, {"action", "skip"}, {"text", ""}},
       "interview_not_found", "The requested interview session was not found."},
  };
  for (const Case& c : cases) {
    const auto a = call("submit_guided_interview_response", {{"request", c.request}});
    EXPECT_EQ(a.code(), c.code) << c.request.dump();
    EXPECT_EQ(a.message(), c.message);
  }
  // Action names are matched with their case. This refusal comes while the arguments are read,
  // before the command runs, so the answer is a bare string without code and message, and the test
  // compares the whole value.
  EXPECT_EQ(call("submit_guided_interview_response",
                 {{"request", {{"interviewId", id}, {"action", "Skip"}, {"text", ""}}}})
                .value,
            "invalid args `request` for command `submit_guided_interview_response`: unknown "
            "variant `Skip`, expected one of `answer`, `skip`, `do_not_remember`");
  EXPECT_EQ(file("interviews/" + id + ".json"), before);

  // Resuming keeps the open question, raising the revision only.
  const auto resumed = call("resume_guided_interview", {{"interviewId", id}});
  EXPECT_EQ(resumed.value["currentQuestion"], start.value["currentQuestion"]);
  // The start left revision 1 and one turn, the open question. Asking it anew would have added a
  // second turn.
  EXPECT_EQ(session(id).revision, 2u);
  EXPECT_EQ(session(id).turns.size(), 1u);

  // A crafted file whose own id or first candidate is no plain name is never written.
  auto crafted = session(id);
  // Saved under its own id from the interviews folder, this session would land two levels up as
  // escape.json, the file whose absence is checked at the end.
  crafted.interview_id = "../../escape";
  builder().write_file("interviews/interview_crafted.json", tw::json::write_pretty(crafted));
  auto climbing = session(id);
  // Here the session's id agrees with its file name, so the session is accepted and the refusal
  // comes from its candidate id. That is why the code below is candidate_not_found and not
  // interview_not_found.
  climbing.interview_id = "interview_climbing";
  climbing.candidate_ids = {"../../" + candidate.candidate_id};
  builder().write_file("interviews/interview_climbing.json", tw::json::write_pretty(climbing));
  const std::string climbing_before = file("interviews/interview_climbing.json");
  EXPECT_EQ(call("resume_guided_interview", {{"interviewId", "interview_crafted"}}).code(),
            "interview_not_found");
  EXPECT_EQ(call("resume_guided_interview", {{"interviewId", "interview_climbing"}}).code(),
            "candidate_not_found");
  EXPECT_EQ(file("interviews/interview_climbing.json"), climbing_before);
  EXPECT_FALSE(fs::exists(builder().scratch() / "escape.json"));

  auto finished = session(id);
  // The id must match the new file name, or the session would be refused as not found before its
  // status is looked at.
  finished.interview_id = "interview_done";
  finished.status = r::InterviewStatus::completed;
  builder().write_file("interviews/interview_done.json", tw::json::write_pretty(finished));
  const auto completed = call("resume_guided_interview", {{"interviewId", "interview_done"}});
  EXPECT_EQ(completed.message(), "This interview action is not valid: This interview cannot be resumed.");
}

TEST_F(Interview, ListAndReuseRules) {
  EXPECT_EQ(call("list_guided_interviews", json::object()).value, json::array());
  auto abandoned = VaultBuilder::sample_interview(0);
  // The session belongs to the very candidate that is started below, so its status alone keeps it
  // from being reused. Its early update time is what lets the test expect it last in the list.
  abandoned.candidate_ids = {candidate.candidate_id};
  abandoned.status = r::InterviewStatus::abandoned;
  abandoned.updated_at = "2026-01-01T00:00:00Z";
  auto orphan = VaultBuilder::sample_interview(1);
  // A session without a candidate has no claim to show and is left out of the list: of the three
  // session files, two are listed.
  orphan.candidate_ids = {};
  builder().add_interview(abandoned).add_interview(orphan);
  builder().write_file("interviews/readme.txt", "x");

  // The abandoned session is passed over; a new one is made beside it.
  const auto start = call("start_guided_interview", {{"candidateId", candidate.candidate_id}});
  ASSERT_TRUE(start.ok) << start.value.dump();
  EXPECT_NE(start.value["interviewId"], abandoned.interview_id);
  const auto list = call("list_guided_interviews", json::object());
  ASSERT_TRUE(list.ok) << list.value.dump();
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value[0]["interviewId"], start.value["interviewId"]);
  EXPECT_EQ(list.value[1]["interviewId"], abandoned.interview_id);
  EXPECT_EQ(list.value[1]["candidateClaim"], candidate.claim);

  // Extra missing fields: blank names dropped, "budget" sorted in bytewise (second), asked
  // with the generic question.
  auto extra = VaultBuilder::sample_candidate(3);
  // Of four names only "budget" adds a field: the two blank ones are dropped and "stakeholders" is
  // already among the standard seven. So 7 + 1 = 8.
  extra.missing_fields = {"budget", "", "   ", "stakeholders"};
  builder().add_candidate(extra);
  const auto eight = call("start_guided_interview", {{"candidateId", extra.candidate_id}});
  EXPECT_EQ(eight.value["totalFieldCount"], 8);
  const auto fields = session(eight.value["interviewId"]).completeness;
  EXPECT_EQ(fields[1].field, "budget");
  EXPECT_EQ(eight.value["currentTargetField"], "actions_and_decisions");

  // The extra candidate's session stays behind and names a file that is gone. The list needs each
  // session's candidate for its claim, so the whole command fails, unlike the session with no
  // candidate at all, which is merely left out.
  fs::remove(vault() / "candidates" / (extra.candidate_id + ".json"));
  EXPECT_EQ(call("list_guided_interviews", json::object()).code(), "candidate_not_found");
  builder().write_file("interviews/bad.json", "[1, 2");
  // Starting looks through the stored sessions for one to reuse. Neither the unreadable file nor
  // the session whose candidate is gone may stop it for another candidate.
  EXPECT_TRUE(call("start_guided_interview", {{"candidateId", candidate.candidate_id}}).ok);
  EXPECT_TRUE(tw::testing::reported_skipped(vault(), "interviews/bad.json"));
}

// A broken, unrelated story file is skipped by the sync after the command and named in the
// journal; the interview and candidate files are written and the command answers them.
TEST_F(Interview, BrokenUnrelatedRecordIsSkippedAndReported) {
  builder().write_file("stories/story_broken.json", "{\"storyId\": true}");
  const auto start = call("start_guided_interview", {{"candidateId", candidate.candidate_id}});
  EXPECT_TRUE(start.ok) << start.value.dump();
  EXPECT_TRUE(tw::testing::reported_skipped(vault(), "stories/story_broken.json"));
  // Fatal on purpose: the directory iterator below throws if the folder does not exist.
  ASSERT_TRUE(fs::exists(vault() / "interviews"));
  // Exactly one entry, the new session: no second file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(vault() / "interviews"), fs::directory_iterator()), 1);
  EXPECT_EQ(stored_candidate().status, r::CandidateStatus::interviewing);
}

}  // namespace
