// Story-seed development and the developing story made from it: rows, audit events, repeats.
#include <gtest/gtest.h>

#include <thread>

#include "json/record.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/seed/seed_development_session.hpp"
#include "records/story/story_record.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/vault/sync_story_records.hpp"
#include "stories/story_fixture.hpp"

namespace {

namespace r = tw::records;
using tw::testing::query_int;
using tw::testing::query_rows;
using tw::testing::StoryVault;
using nlohmann::json;
using Rows = std::vector<std::string>;

// Fixture for the development of a seed into a story. The tests drive the vault through named
// calls, then read the result back from the database rows and from the files under the vault, so a
// reply that looks right but was stored wrongly still fails.
class SeedDevelopment : public StoryVault {
 protected:
  // Puts one seed in place as a bare row with no candidate file behind it. Its status is
  // "captured" and its last column, the revision, is 1, which is why the tests later expect
  // "converted|2".
  void SetUp() override {
    // The local variable hides the method of the same name from its own initializer onwards, so
    // the call needs this-> to compile. The handle goes out of scope with the function, as it does
    // in the helpers below.
    auto db = this->db();
    tw::testing::exec_ok(db,
                         "INSERT INTO story_seeds VALUES ('seed_1','Billing rebuild','Rebuilt "
                         "billing.','captured','{}','2026-01-01T00:00:00Z','2026-01-01T00:00:00Z',1)");
  }
  std::int64_t count(const std::string& sql) {
    auto db = this->db();
    return query_int(db, sql);
  }
  // Gives one string per row, with the columns joined by '|' and SQL NULL written as <null>. A row
  // can therefore be compared with a single literal such as "converted|2".
  Rows rows(const std::string& sql) {
    auto db = this->db();
    return query_rows(db, sql);
  }
  // Reads the stored session instead of a reply, which gives access to the turns and to the
  // revision inside the JSON. An unknown id makes at(0) throw, so the calling test fails at once.
  r::SeedDevelopmentSession payload(const std::string& id) {
    auto db = this->db();
    auto s = tw::json::read_text<r::SeedDevelopmentSession>(
        query_rows(db, "SELECT payload_json FROM interview_sessions WHERE interview_id='" + id + "'")
            .at(0));
    EXPECT_TRUE(s.has_value());
    return *s;
  }
  // Sends one reply to a development. The request is taken by value so that the id can be added to
  // the caller's literal, and only the reply's value comes back; tests that need the error code or
  // message use call directly.
  json answer(const std::string& id, json request) {
    request["interviewId"] = id;
    return call("submit_story_seed_development_response", {{"request", request}}).value;
  }
};

// Follows one seed through start, seven replies and creation, with refused and repeated calls in
// between. The revision shows which calls wrote: 1 after the start, 8 after seven accepted replies
// and 9 after the creation. Refusals and repeats leave it alone.
TEST_F(SeedDevelopment, DevelopsASeedIntoOneStory) {
  const auto start = call("start_story_seed_development", {{"seedId", "seed_1"}});
  ASSERT_TRUE(start.ok) << start.value.dump();
  const std::string id = start.value["interviewId"];
  EXPECT_EQ(start.value["seedTitle"], "Billing rebuild");
  EXPECT_EQ(start.value["status"], "active");
  EXPECT_EQ(start.value["currentTargetField"], "actions_and_decisions");
  // The question quotes the seed's summary, not its title, and without the final full stop:
  // "Rebuilt billing." becomes "Rebuilt billing".
  EXPECT_EQ(start.value["currentQuestion"],
            "For \"Rebuilt billing\", what did you personally change or decide? Include the "
            "important sequence, not just the team result.");
  EXPECT_TRUE(start.value["storyId"].is_null());
  EXPECT_EQ(start.value["totalFieldCount"], 7);
  // The story column stays NULL until the creation fills it in; the same column is checked again
  // at the end of the test.
  EXPECT_EQ(rows("SELECT target_seed_id,target_story_id,status,revision FROM interview_sessions"),
            Rows{"seed_1|<null>|active|1"});
  EXPECT_EQ(rows("SELECT event_type,record_type,record_id,actor,details_json FROM audit_events"),
            Rows{"story_seed_development_started|interview|" + id + "|user|{\"seedId\":\"seed_1\"}"});

  // A repeated start answers the same development and writes nothing.
  EXPECT_EQ(call("start_story_seed_development", {{"seedId", "seed_1"}}).value, start.value);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_events"), 1);

  // Not finished yet: no story.
  const auto early = call("create_story_from_seed_development", {{"interviewId", id}});
  EXPECT_EQ(early.message(),
            "This interview action is not valid: Finish the guided Story Seed interview before "
            "creating the developing Story.");

  // Whitespace alone counts as empty for an answer. The refusal must leave the session as it was,
  // so the revision checked next is still 1.
  const auto blank = call("submit_story_seed_development_response",
                          {{"request", {{"interviewId", id}, {"action", "answer"}, {"text", "  "}}}});
  EXPECT_EQ(blank.message(), "This interview action is not valid: Answer text cannot be empty.");
  EXPECT_EQ(payload(id).revision, 1u);

  // Seven replies for the seven fields counted above. Skipping and not remembering move the
  // interview on but do not complete a field, so five of seven are completed and the session is
  // still ready for synthesis.
  json last;
  last = answer(id, {{"action", "skip"}, {"text", "x"}});
  // Empty text is accepted here, though an answer with blank text was refused above: the rule
  // depends on the action.
  last = answer(id, {{"action", "do_not_remember"}, {"text", ""}});
  for (int i = 0; i < 5; ++i)
    last = answer(id, {{"action", "answer"}, {"text", "A long enough answer " + std::to_string(i)}});
  EXPECT_EQ(last["status"], "ready_for_synthesis");
  EXPECT_TRUE(last["currentQuestion"].is_null());
  EXPECT_EQ(last["completedFieldCount"], 5);
  const auto ready = payload(id);
  EXPECT_EQ(ready.revision, 8u);
  EXPECT_EQ(ready.question_round, 3u);
  // The session has left "active" with its seventh reply, so even a skip is refused now.
  const auto refused = call("submit_story_seed_development_response",
                            {{"request", {{"interviewId", id}, {"action", "skip"}, {"text", ""}}}});
  EXPECT_EQ(refused.message(),
            "This interview action is not valid: Only an active Story Seed development interview "
            "can accept a response.");

  const auto created = call("create_story_from_seed_development", {{"interviewId", id}});
  ASSERT_TRUE(created.ok) << created.value.dump();
  const std::string story_id = created.value["storyId"];
  EXPECT_EQ(created.value["created"], true);
  EXPECT_EQ(created.value["development"]["status"], "completed");
  EXPECT_EQ(created.value["development"]["storyId"], story_id);
  // The provenance is compared as exact text, so its keys must stay in this order and without
  // spaces. It ties the story to both the interview and the seed.
  EXPECT_EQ(rows("SELECT title,summary,lifecycle_status,maturity,story_type,tags_json,"
                 "provenance_json,revision FROM stories"),
            Rows{"Billing rebuild|Rebuilt billing.|active|developing|other|[]|"
                 "{\"creationActor\":\"user\",\"interviewId\":\"" + id +
                 "\",\"storySeedId\":\"seed_1\"}|1"});
  // The story is a story file as every reader expects, with its twin; the row is what the sync
  // derives from the file, so a sync changes none of it.
  const auto story = tw::json::read_text<r::StoryRecord>(file("stories/" + story_id + ".json"));
  ASSERT_TRUE(story.has_value()) << story.error();
  EXPECT_EQ(story->title, "Billing rebuild");
  EXPECT_EQ(story->content.summary, "Rebuilt billing.");
  // File and row describe the state differently: the file says draft, while the row checked above
  // says active with maturity developing.
  EXPECT_EQ(story->status, r::StoryStatus::draft);
  EXPECT_EQ(story->revision, 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(vault() / "stories" / (story_id + ".md")));
  // The list takes in both timestamps and the revision, so a sync that rewrote the row with equal
  // content but a new updated_at would fail the comparison.
  const std::string story_columns =
      "SELECT title,summary,lifecycle_status,maturity,story_type,content_json,disclosure_json,"
      "privacy_json,tags_json,provenance_json,created_at,updated_at,revision FROM stories";
  const Rows before_sync = rows(story_columns);
  ASSERT_TRUE(tw::services::sync_legacy_records(vault()));
  EXPECT_EQ(rows(story_columns), before_sync);
  ASSERT_TRUE(tw::services::privacy::save_entity_registry(
      vault(), tw::services::new_entity_registry("vault_1")));
  const auto listed = call("list_stories", {});
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["storyId"], story_id);
  EXPECT_EQ(listed.value[0]["title"], "Billing rebuild");
  EXPECT_EQ(listed.value[0]["summary"], "Rebuilt billing.");
  // The replies the story came from stay in the development.
  const auto replies = payload(id).turns;
  std::vector<std::string> kinds;
  // The turns also hold the interviewer's questions, so they are filtered by actor before the
  // seven replies are compared in order.
  for (const auto& turn : replies)
    if (turn.actor == r::TurnActor::user) kinds.emplace_back(tw::json::enum_text(turn.turn_type));
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(kinds, (std::vector<std::string>{"skip", "do_not_remember", "answer", "answer", "answer",
                                             "answer", "answer"}));
  EXPECT_EQ(rows("SELECT from_type,relationship_type,to_id FROM record_relationships ORDER BY from_type"),
            (Rows{"interview|interview_story|" + story_id, "story_seed|seed_story_lineage|" + story_id}));
  EXPECT_EQ(rows("SELECT status,revision FROM story_seeds"), Rows{"converted|2"});
  // Revision 9 is the start (1), seven replies (8) and the creation. The session now names its
  // story, which lets a repeated creation answer with the same id.
  EXPECT_EQ(rows("SELECT status,target_story_id,revision FROM interview_sessions"),
            Rows{"completed|" + story_id + "|9"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_events WHERE event_type='story_created_from_seed' "
                  "AND details_json='{\"interviewId\":\"" + id + "\",\"seedId\":\"seed_1\"}'"),
            1);

  // Repeats answer the same story and write nothing.
  const auto again = call("create_story_from_seed_development", {{"interviewId", id}});
  EXPECT_EQ(again.value["storyId"], story_id);
  EXPECT_EQ(again.value["created"], false);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stories"), 1);
  EXPECT_EQ(payload(id).revision, 9u);
  // The seed is already converted, but its session row still exists, so a new start answers with
  // the completed development. Without that row the start is refused, as the rebuild test at the
  // end shows.
  EXPECT_EQ(call("start_story_seed_development", {{"seedId", "seed_1"}}).value["status"], "completed");

  {
    auto db = this->db();
    // Removes just the row; the session still points at the story and this test leaves the story's
    // file in place. The repeated creation must report the loss and not make a second story.
    tw::testing::exec_ok(db, "DELETE FROM stories");
  }
  EXPECT_EQ(call("create_story_from_seed_development", {{"interviewId", id}}).code(), "story_not_found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM stories"), 0);
}

TEST_F(SeedDevelopment, TheStoryIsScannedWhenItIsMade) {
  const std::string id = call("start_story_seed_development", {{"seedId", "seed_1"}}).value["interviewId"];
  // The address in this reply is what the scan has to find. The other six replies only bring the
  // interview to the point where a story can be made.
  answer(id, {{"action", "answer"}, {"text", "Renegotiated scope with jordan@example.com in one week."}});
  for (int i = 0; i < 6; ++i) answer(id, {{"action", "answer"}, {"text", "A long enough answer " + std::to_string(i)}});
  const auto created = call("create_story_from_seed_development", {{"interviewId", id}});
  ASSERT_TRUE(created.ok) << created.value.dump();
  const std::string story_id = created.value["storyId"];
  const auto story = tw::json::read_text<r::StoryRecord>(file("stories/" + story_id + ".json"));
  ASSERT_TRUE(story.has_value()) << story.error();
  EXPECT_NE(story->privacy_scan.status, r::PrivacyScanStatus::pending);
  EXPECT_TRUE(story->privacy_scan.scanned_at.has_value());
  auto registry = tw::services::privacy::load_entity_registry(vault());
  ASSERT_TRUE(registry.has_value());
  bool registered = false;
  // Name, record type and record id must match together on one entity and one of its occurrences.
  // Checked separately, an address registered for some other record could pass.
  for (const auto& entity : registry->entities)
    for (const auto& occurrence : entity.occurrences)
      registered = registered || (entity.canonical_name == "jordan@example.com" && occurrence.record_type == "story" &&
                                  occurrence.record_id == story_id);
  EXPECT_TRUE(registered);
  // The row holds the same scan state as the file.
  const auto privacy = json::parse(rows("SELECT privacy_json FROM stories").at(0));
  EXPECT_EQ(privacy["status"], std::string(tw::json::enum_text(story->privacy_scan.status)));
}

TEST_F(SeedDevelopment, StartRules) {
  EXPECT_EQ(call("start_story_seed_development", {{"seedId", "seed_none"}}).message(),
            "The vault record is invalid: Story Seed seed_none was not found.");
  // A guided interview's mirrored row for this seed is passed over; a paused development with
  // its question open becomes active again without a new question.
  const auto first = call("start_story_seed_development", {{"seedId", "seed_1"}});
  const std::string id = first.value["interviewId"];
  {
    auto db = this->db();
    // This row belongs to the same seed and is active, so a lookup by seed and status alone could
    // pick it. Its payload lacks the fields of a seed development, which must rule it out.
    tw::testing::exec_ok(db,
                         "INSERT INTO interview_sessions VALUES ('interview_guided','seed_1',NULL,"
                         "'active','{\"candidateIds\":[]}','x','9999','1')");
    auto paused = payload(id);
    // The status is stored twice, in the column and inside the payload, so both are set to keep
    // the row consistent. The payload's revision is left at 1.
    paused.status = r::InterviewStatus::paused;
    tw::testing::exec_ok(db, "UPDATE interview_sessions SET status='paused',payload_json='" +
                                 tw::json::write_compact(paused) + "' WHERE interview_id='" + id + "'");
  }
  const auto resumed = call("start_story_seed_development", {{"seedId", "seed_1"}});
  ASSERT_TRUE(resumed.ok) << resumed.value.dump();
  EXPECT_EQ(resumed.value["interviewId"], id);
  EXPECT_EQ(resumed.value["status"], "active");
  EXPECT_EQ(resumed.value["currentQuestion"], first.value["currentQuestion"]);
  // Resuming is one write, from 1 to 2. The single turn is the opening question, so no second
  // question was added.
  EXPECT_EQ(payload(id).revision, 2u);
  EXPECT_EQ(payload(id).turns.size(), 1u);

  // A reply to the guided row: its payload is no seed development.
  const auto guided = call("submit_story_seed_development_response",
                           {{"request", {{"interviewId", "interview_guided"}, {"action", "skip"}, {"text", ""}}}});
  EXPECT_EQ(guided.code(), "json_error");
  // Column 19 is the closing brace of {"candidateIds":[]}, which is 19 characters long: the
  // missing field is noticed when the object ends.
  EXPECT_EQ(guided.message(), "JSON operation failed: missing field `schemaVersion` at line 1 column 19");
  EXPECT_EQ(call("submit_story_seed_development_response",
                 {{"request", {{"interviewId", "interview_none"}, {"action", "skip"}, {"text", ""}}}})
                .code(),
            "interview_not_found");
}

// A damaged payload gets its reader's message; the row stays as it was.
TEST_F(SeedDevelopment, DamagedPayloadIsRefusedUnchanged) {
  const std::string id = call("start_story_seed_development", {{"seedId", "seed_1"}}).value["interviewId"];
  const std::string good = rows("SELECT payload_json FROM interview_sessions").at(0);
  std::string oversized = good;
  // The 17 characters replaced are "questionRound":1 with its quotes. The new value is 2^32, one
  // more than an unsigned 32-bit field can hold, so the JSON stays well formed and just the range
  // is wrong.
  oversized.replace(oversized.find("\"questionRound\":1"), 17, "\"questionRound\":4294967296");
  // One payload that is no longer complete JSON, with its last three characters cut off, and one
  // that parses but does not fit its field. The messages are compared as prefixes.
  const std::pair<std::string, std::string> cases[] = {
      {good.substr(0, good.size() - 3), "JSON operation failed: EOF while parsing"},
      {oversized, "JSON operation failed: invalid value: integer `4294967296`, expected u32"},
  };
  for (const auto& [payload, message] : cases) {
    {
      auto db = this->db();
      // Binding carries the damaged text in unchanged, with no SQL quoting to consider. No WHERE
      // is needed because this test has one session, and each round overwrites the whole column.
      auto statement = db.prepare("UPDATE interview_sessions SET payload_json=?1");
      ASSERT_TRUE(statement && statement->bind_text(1, payload) && statement->run());
    }
    const auto reply = call("submit_story_seed_development_response",
                            {{"request", {{"interviewId", id}, {"action", "skip"}, {"text", ""}}}});
    EXPECT_EQ(reply.code(), "json_error");
    // rfind with position 0 tests whether the reply starts with the expected message, so a
    // position added after it does not matter.
    EXPECT_EQ(reply.message().rfind(message, 0), 0u) << reply.message();
    EXPECT_EQ(rows("SELECT payload_json FROM interview_sessions").at(0), payload);
    EXPECT_EQ(call("create_story_from_seed_development", {{"interviewId", id}}).code(), "json_error");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM stories"), 0);
}

// Racing starts make one development; racing creations one story.
TEST_F(SeedDevelopment, RacingCallsMakeOneRecord) {
  // The vector has its full size before the threads start, so no element moves while they run.
  // Each thread writes to its own element, and the strings are read after the joins.
  std::vector<std::string> ids(4);
  {
    std::vector<std::thread> threads;
    for (auto& out : ids)
      threads.emplace_back([&] { out = call("start_story_seed_development", {{"seedId", "seed_1"}}).value.value("interviewId", ""); });
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM interview_sessions"), 1);
  // A reply without an interviewId leaves an empty string, which would differ from the id another
  // thread received. Together with the row count this shows that the racing calls answered with
  // the same record.
  for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
  // Seven skips are enough to make the development ready: a story can be created without a single
  // completed field.
  for (int i = 0; i < 7; ++i) answer(ids[0], {{"action", "skip"}, {"text", ""}});
  std::vector<std::string> stories(4);
  {
    std::vector<std::thread> threads;
    for (auto& out : stories)
      threads.emplace_back([&] {
        out = call("create_story_from_seed_development", {{"interviewId", ids[0]}}).value.value("storyId", "");
      });
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM stories"), 1);
  for (const auto& s : stories) EXPECT_EQ(s, stories[0]);
  std::size_t files = 0;
  // Each story also has a Markdown twin, so just the .json files are counted. A losing call that
  // left a file behind without a row would show up here.
  for (const auto& entry : std::filesystem::directory_iterator(vault() / "stories"))
    files += entry.path().extension() == ".json";
  EXPECT_EQ(files, 1u);
}

// A seed mirrored from a candidate keeps "converted" through later syncs.
TEST_F(SeedDevelopment, SyncKeepsAConvertedSeed) {
  auto candidate = tw::testing::VaultBuilder::sample_candidate(0);
  builder().add_candidate(candidate);
  ASSERT_TRUE(tw::services::sync_legacy_records(vault()));
  // The sync picks the id of the mirrored seed, so it is looked up as the one that is not the
  // fixture's seed_1.
  const std::string seed = rows("SELECT seed_id FROM story_seeds WHERE seed_id<>'seed_1'").at(0);
  const std::string id = call("start_story_seed_development", {{"seedId", seed}}).value["interviewId"];
  for (int i = 0; i < 7; ++i) answer(id, {{"action", "skip"}, {"text", ""}});
  ASSERT_TRUE(call("create_story_from_seed_development", {{"interviewId", id}}).ok);
  // This local copy was made before the conversion and does not carry it. Writing it back tests
  // that the sync takes the new claim and revision from the candidate but keeps the status already
  // in the seed's row.
  candidate.claim = "Led the rollout, edited later";
  candidate.revision = 5;
  builder().add_candidate(candidate);
  ASSERT_TRUE(tw::services::sync_legacy_records(vault()));
  EXPECT_EQ(rows("SELECT status,summary,revision FROM story_seeds WHERE seed_id='" + seed + "'"),
            Rows{"converted|Led the rollout, edited later|5"});
}

// Deleting the database loses nothing the user said: the story file holds the replies, the
// candidate's file the conversion, so the rebuilt seed cannot be developed a second time.
TEST_F(SeedDevelopment, RebuiltDatabaseKeepsTheRepliesAndTheConversion) {
  auto candidate = tw::testing::VaultBuilder::sample_candidate(0);
  builder().add_candidate(candidate);
  ASSERT_TRUE(tw::services::sync_legacy_records(vault()));
  const std::string seed = rows("SELECT seed_id FROM story_seeds WHERE seed_id<>'seed_1'").at(0);
  const std::string id = call("start_story_seed_development", {{"seedId", seed}}).value["interviewId"];
  answer(id, {{"action", "skip"}, {"text", ""}});
  answer(id, {{"action", "do_not_remember"}, {"text", ""}});
  // The classification is optional in a request. Here it is given, and it must reach the story
  // file unchanged.
  answer(id, {{"action", "answer"}, {"text", "Cut the invoice run from hours to minutes"}, {"classification", "user_estimate"}});
  for (int i = 0; i < 4; ++i) answer(id, {{"action", "answer"}, {"text", "A long enough answer " + std::to_string(i)}});
  const auto created = call("create_story_from_seed_development", {{"interviewId", id}});
  ASSERT_TRUE(created.ok) << created.value.dump();
  const std::string story_id = created.value["storyId"];

  const auto development = payload(id);
  const auto story = tw::json::read_text<r::StoryRecord>(file("stories/" + story_id + ".json"));
  ASSERT_TRUE(story.has_value()) << story.error();
  EXPECT_EQ(story->content.development_interview_id, id);
  EXPECT_EQ(story->content.seed_id, seed);
  ASSERT_TRUE(story->content.development_answers.has_value());
  const auto& replies = *story->content.development_answers;
  ASSERT_EQ(replies.size(), 7u);
  struct Expected {
    r::TurnType type;
    std::optional<r::AnswerClassification> classification;
    std::string text;
  };
  // Expected values for the first three replies, in the order they were sent. Skip and
  // do_not_remember were sent with empty text and are stored with a fixed sentence; not
  // remembering is also classified as uncertain, while a skip has no classification.
  const Expected expected[] = {
      {r::TurnType::skip, std::nullopt, "Skipped for now."},
      {r::TurnType::do_not_remember, r::AnswerClassification::uncertain, "User does not remember."},
      {r::TurnType::answer, r::AnswerClassification::user_estimate, "Cut the invoice run from hours to minutes"},
  };
  // Counts user turns alone, because the story keeps the replies without the questions between
  // them. The final comparison with the size catches replies in the story that have no turn behind
  // them; at() catches the reverse.
  std::size_t user_turn = 0;
  for (const auto& turn : development.turns) {
    if (turn.actor != r::TurnActor::user) continue;
    const auto& reply = replies.at(user_turn);
    SCOPED_TRACE(user_turn);
    EXPECT_EQ(reply.turn_id, turn.turn_id);
    EXPECT_EQ(reply.created_at, turn.created_at);
    EXPECT_EQ(reply.target_fields, turn.target_fields);
    EXPECT_EQ(reply.interview_id, id);
    EXPECT_EQ(reply.seed_id, seed);
    if (user_turn < std::size(expected)) {
      EXPECT_EQ(reply.turn_type, expected[user_turn].type);
      EXPECT_EQ(reply.answer_classification, expected[user_turn].classification);
      EXPECT_EQ(reply.text, expected[user_turn].text);
    }
    ++user_turn;
  }
  EXPECT_EQ(user_turn, replies.size());
  // The conversion is written to the candidate's file as well as the seed's row. The rebuild below
  // depends on it, since the row is about to be deleted.
  const auto converted = tw::json::read_text<r::StoryCandidate>(file("candidates/" + candidate.candidate_id + ".json"));
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(converted->status, r::CandidateStatus::converted_to_story);

  // The database deleted, then built again from the files the way opening the vault does.
  for (const char* name : {"tellwick.sqlite", "tellwick.sqlite-wal", "tellwick.sqlite-shm"})
    std::filesystem::remove(vault() / "data" / name);
  // The store has to exist before the sync can fill it with rows from the files.
  ASSERT_TRUE(tw::services::ensure_canonical_store(vault()));
  ASSERT_TRUE(tw::services::sync_legacy_records(vault()));
  const Rows rebuilt = rows("SELECT seed_id,status FROM story_seeds");
  // seed_1 was inserted as a row with no file, so it does not come back; the one seed left is the
  // candidate's. Its id is read from the new row and not assumed to equal the old one.
  ASSERT_EQ(rebuilt.size(), 1u);
  const std::string new_seed = rebuilt[0].substr(0, rebuilt[0].find('|'));
  EXPECT_EQ(rebuilt[0], new_seed + "|converted");
  const auto content = json::parse(rows("SELECT content_json FROM stories WHERE story_id='" + story_id + "'").at(0));
  EXPECT_EQ(content["developmentAnswers"].size(), 7u);
  EXPECT_EQ(content["developmentAnswers"][2]["text"], "Cut the invoice run from hours to minutes");
  EXPECT_EQ(content["developmentInterviewId"], id);
  // The session rows are gone, so there is no completed development to return as in the first
  // test. The seed's converted status alone must refuse the start, and the count below shows that
  // no session was written.
  const auto again = call("start_story_seed_development", {{"seedId", new_seed}});
  EXPECT_EQ(again.code(), "invalid_interview_action");
  EXPECT_EQ(again.message(),
            "This interview action is not valid: This Story Seed has already been developed into a Story.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM interview_sessions"), 0);
}

}  // namespace
