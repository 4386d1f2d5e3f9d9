// Generation of a first draft from a topic against the fake provider: the exact request, the
// post, revision, links and provider-run row it leaves, and the refusals that leave only the
// failed provider-run row.
#include <optional>
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "posts/generation_texts.hpp"
#include "providers/provider_test_support.hpp"
#include "records/topics/topic_requests.hpp"
#include "services/posts/post_generation_service.hpp"
#include "services/posts/post_lineage_service.hpp"
#include "services/topics/record_links.hpp"
#include "services/topics/topic_service.hpp"
#include "support/privacy_vault.hpp"
#include "support/topic_rows.hpp"

namespace tw::services::posts {
namespace {

using Json = nlohmann::json;
using records::PostSupportRole;

// 720 characters once the bold markers and the heading sign are gone.
std::string raw_draft() {
  // The opening line is 56 bytes in UTF-8 and each repeated sentence adds 52, so the loop runs 14
  // times and ends at 784 bytes. Cleaning then takes away only the heading sign, four asterisks,
  // two of the four newlines and two bytes of the long dash, which leaves the draft above the 700
  // minimum that the schema and the prompt ask for.
  std::string body = "## **Saying no** early \u2014 it keeps the work honest.\n\n\n\n";
  while (body.size() < 760) body += "Each clear boundary protects the work that matters. ";
  return body;
}

// Joins the fake provider of the base fixture to a vault that holds one topic with one linked
// story and one linked proof point. Tests choose the model with select_ollama and script the
// replies before they call the service, since generation reads both.
class PostGenerationTest : public testing::ProviderTest {
 protected:
  // Must stay declared before rows, because members are built in declaration order and rows opens
  // the path of this vault.
  testing::PrivacyVault vault;
  testing::TopicRows rows{vault.path()};
  std::string topic_id;

  // Runs before each test, so each one starts from a fresh topic id and the same two links. A
  // failed ASSERT here makes GoogleTest skip the test body, so no test goes on with an empty topic
  // id.
  void SetUp() override {
    records::CreateTopicRequest topic;
    // The quotes in the title prove the escaping: they must arrive as \" inside the input JSON
    // that the prompt carries.
    topic.title = "Say \"no\" early";
    topic.summary = "Why saying no helps.";
    topic.timing_class = records::TopicTimingClass::evergreen;
    auto created = topics::create_topic(vault.path(), topic);
    ASSERT_TRUE(created.has_value()) << created.error().text();
    topic_id = created->topic_id;
    rows.story("story_1", "Launch", "draft", "seed");
    rows.proof_point("proof_1", "Cut costs 10%");
    // The story is linked before the proof point, and both the prompt's standing list and the
    // stored support links are expected in that same order.
    ASSERT_TRUE(topics::add_topic_relationship(vault.path(), topic_id, records::TopicRelationKind::story, "story_1"));
    ASSERT_TRUE(
        topics::add_topic_relationship(vault.path(), topic_id, records::TopicRelationKind::proof_point, "proof_1"));
  }

  // Pads the topic id with a space on each side. The tests compare stored links and audit rows
  // with the bare id, so they pass only if the service trims it first.
  records::GeneratePostFromTopicRequest request(std::string model = "llama3.1:8b") {
    return {" " + topic_id + " ", "ollama", std::move(model)};
  }
  // Scripts the two calls of one successful generation: the list of installed models, then the
  // chat. The answer is dumped to text first because the model's JSON travels as a string inside
  // the chat reply and is parsed a second time by the service.
  void answer_with(const Json& answer) {
    fake.script("GET", "/api/tags", testing::FakeReply::json(testing::ollama_tags_body({"llama3.1:8b"})));
    fake.script("POST", "/api/chat", testing::FakeReply::json(testing::ollama_chat_body(answer.dump())));
  }
  // Has no ORDER BY or LIMIT, so it is meaningful only while a single provider_run row exists; the
  // refusal test deletes the old rows before each case for that reason.
  Json provider_run() {
    return Json::parse(rows.text("SELECT details_json FROM audit_events WHERE record_type='provider_run'"));
  }
};

TEST_F(PostGenerationTest, SendsTheExactRequestAndStoresTheDraftWithItsLinks) {
  select_ollama("llama3.1:8b");
  // The title carries a heading sign that must be stripped, and "extra" is a key the schema does
  // not allow. The draft is still accepted, so an unknown key alone is no ground for refusal.
  answer_with({{"title", "### Say no early"}, {"draftText", raw_draft()}, {"extra", 1}});
  auto result = generate_post_from_topic(ctx, vault.path(), request());
  ASSERT_TRUE(result.has_value()) << result.error().text();

  const auto chats = fake.requests_to("POST", "/api/chat");
  // Asserted rather than expected, because the next line indexes the first request and would read
  // past an empty list.
  ASSERT_EQ(chats.size(), 1u);
  const Json body = Json::parse(chats[0].body);
  EXPECT_EQ(body["model"], "llama3.1:8b");
  EXPECT_EQ(body["messages"][0]["content"], std::string{testing::kExpectedSystemText});
  // The whole input is compared as text, so indentation, key order and the explicit nulls and
  // empty lists are all part of the contract. Leaving out an empty field instead of writing it
  // would fail here.
  const std::string input =
      "{\n"
      "  \"activeVoice\": null,\n"
      "  \"activeWritingRules\": [],\n"
      "  \"context\": [],\n"
      "  \"standing\": [\n"
      "    {\n"
      "      \"detail\": \"Launch summary\",\n"
      "      \"kind\": \"story\",\n"
      "      \"label\": \"Launch\",\n"
      "      \"status\": \"draft\"\n"
      "    },\n"
      "    {\n"
      "      \"detail\": \"\",\n"
      "      \"kind\": \"proof_point\",\n"
      "      \"label\": \"Cut costs 10%\",\n"
      "      \"status\": \"active\"\n"
      "    }\n"
      "  ],\n"
      "  \"topic\": {\n"
      "    \"relevantUntil\": null,\n"
      "    \"summary\": \"Why saying no helps.\",\n"
      "    \"timelyNote\": null,\n"
      "    \"timingClass\": \"evergreen\",\n"
      "    \"title\": \"Say \\\"no\\\" early\"\n"
      "  }\n"
      "}";
  // The minimum length stands in the prompt as the literal 700, the same number as minLength in
  // the schema below; a change to one needs a change to the other.
  const std::string user = std::string{testing::kExpectedUserOpening} + std::string{testing::kExpectedStandingText} +
                           "\n\n" + std::string{testing::kExpectedUserBrief} + "700" +
                           std::string{testing::kExpectedUserRules} + "\n\nTellwick input JSON:\n" + input +
                           "\n\nReturn only JSON matching the supplied schema.";
  EXPECT_EQ(body["messages"][1]["content"], user);
  // Pins the schema to a literal first. The request check that follows uses the same builder on
  // both sides, so by itself it would not notice a change in the schema.
  EXPECT_EQ(tw::json::write_value_compact(build_generated_post_schema()),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","additionalProperties":false,)"
            R"("properties":{"draftText":{"maxLength":8000,"minLength":700,"type":"string"},)"
            R"("title":{"maxLength":160,"minLength":1,"type":"string"}},"required":["title","draftText"],)"
            R"("type":"object"})");
  EXPECT_EQ(body["format"], build_generated_post_schema());

  EXPECT_TRUE(result->privacy_warnings.empty());
  // The id is generated for each run, so only its prefix can be fixed here; later checks reuse the
  // value to tie the revision and the audit row to this run.
  EXPECT_TRUE(result->provider_run_id.starts_with("provider_run_"));
  EXPECT_EQ(result->provider_id, "ollama");
  EXPECT_EQ(result->model_id, "llama3.1:8b");
  const auto& lineage = result->lineage;
  EXPECT_EQ(lineage.post.title, "Say no early");
  ASSERT_EQ(lineage.revisions.size(), 1u);
  const auto& revision = lineage.revisions[0];
  // Shows the cleaning on one line: "## **Saying no** early", a long dash and four newlines become
  // plain words, a hyphen and one blank line.
  EXPECT_TRUE(revision.text.starts_with("Saying no early - it keeps the work honest.\n\nEach clear")) << revision.text;
  EXPECT_EQ(revision.origin, records::PostRevisionOrigin::model);
  EXPECT_EQ(revision.authorship_state, records::PostRevisionAuthorship::model_generated);
  EXPECT_EQ(revision.provider_run_id, result->provider_run_id);
  EXPECT_EQ(revision.provider_id, "ollama");
  EXPECT_EQ(revision.model_id, "llama3.1:8b");
  // Three links although SetUp made two relationships: the topic the draft came from is linked as
  // well, and comes first.
  ASSERT_EQ(lineage.supporting_material.size(), 3u);
  const std::vector<std::pair<PostSupportRole, std::string>> expected = {
      {PostSupportRole::topic, topic_id}, {PostSupportRole::story, "story_1"}, {PostSupportRole::proof_point, "proof_1"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lineage.supporting_material[i].role, expected[i].first) << i;
    EXPECT_EQ(lineage.supporting_material[i].target_id, expected[i].second) << i;
  }
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM posts"), 1);
  // The audit row is filed under the run id with "system" as its actor, so the run can be found
  // from the revision's provider_run_id.
  EXPECT_EQ(rows.text("SELECT record_id||' '||actor||' '||event_type FROM audit_events WHERE record_type='provider_run'"),
            result->provider_run_id + " system provider_operation");
  // Compared as raw text, which also holds the key order and the explicit null errorCode. The row
  // names both post and topic, so a successful run leads to what it produced.
  EXPECT_EQ(rows.text("SELECT details_json FROM audit_events WHERE record_type='provider_run'"),
            R"({"errorCode":null,"modelId":"llama3.1:8b","operationId":"generate_post_from_topic",)"
            R"("operationVersion":3,"outcome":"succeeded","postId":")" +
                lineage.post.post_id + R"(","providerId":"ollama","topicId":")" + topic_id + R"("})");
}

// A draft written by another local model than the configured one says which, and why, beside
// the model id; one written by the configured model says nothing.
TEST_F(PostGenerationTest, ADraftOfAStandInModelNamesItAndTheConfiguredOne) {
  const Json answer = {{"title", "Say no early"}, {"draftText", raw_draft()}};
  // A 404 whose body names the model, the reply that marks a model as not installed; the second
  // case expects it to lead to another attempt and not to a failure.
  const auto not_found = testing::FakeReply::json(R"({"error":"model \"llama3.1\" not found, try pulling it first"})", 404);
  // The replies in chats are given out in order, one for each attempt, so a case with two replies
  // expects a second model to be asked. An empty note means the configured model wrote the draft
  // itself.
  struct Case {
    const char* what;
    std::vector<testing::FakeReply> chats;
    std::optional<std::string> note;
  } cases[] = {
      {"the configured model answers", {testing::FakeReply::json(testing::ollama_chat_body(answer.dump()))}, std::nullopt},
      {"the configured model is not installed",
       {not_found, testing::FakeReply::json(testing::ollama_chat_body(answer.dump()))},
       "llama3.1 is not installed; qwen3:8b wrote this draft."},
      {"the configured model answers prose",
       {testing::FakeReply::json(testing::ollama_chat_body("Sure! Here is a post.")),
        testing::FakeReply::json(testing::ollama_chat_body(answer.dump()))},
       "llama3.1 did not answer in the requested form; qwen3:8b wrote this draft."},
  };
  select_ollama("llama3.1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.script("GET", "/api/tags", testing::FakeReply::json(testing::ollama_tags_body({"llama3.1:8b", "qwen3:8b"})));
    for (const auto& reply : c.chats) fake.script("POST", "/api/chat", reply);
    auto result = generate_post_from_topic(ctx, vault.path(), request("llama3.1"));
    ASSERT_TRUE(result.has_value()) << result.error().text();
    // The result carries the model that really wrote the draft, not the requested one; the
    // presence of a note decides which of the two to expect.
    EXPECT_EQ(result->model_id, c.note ? "qwen3:8b" : "llama3.1");
    EXPECT_EQ(result->model_note, c.note);
    const Json written = Json::parse(tw::json::write_compact(*result));
    // Without a note the key is left out of the written JSON altogether, not written as null, so a
    // reader must test for its presence.
    EXPECT_EQ(written.contains("modelNote"), c.note.has_value());
  }
}

// The draft's answer warns of what final approval would refuse, by kind and public token only,
// and the two agree.
TEST_F(PostGenerationTest, ADraftHoldingPrivateDetailsSaysSoBeforeApproval) {
  vault.add({testing::make_entity("entity_1", "Acme Robotics", records::EntityType::employer, "[EMPLOYER_1]")});
  select_ollama("llama3.1:8b");
  // The private details go after the full draft, so the length rule is met and generation
  // succeeds. One detail is registered in the vault and two are not, which gives both kinds of
  // warning.
  std::string draft = raw_draft() + " At Acme Robotics we learned it. Write to jane.doe@example.org or call (555) 123-4567.";
  answer_with({{"title", "Say no early"}, {"draftText", draft}});
  auto result = generate_post_from_topic(ctx, vault.path(), request());
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const auto& warnings = result->privacy_warnings;
  ASSERT_EQ(warnings.size(), 3u) << Json(warnings).dump();
  // A registered entity is reported with its public token, while the unregistered details below
  // have no token and are reported by kind alone.
  EXPECT_EQ(warnings[0],
            "The draft names a registered employer (once), shown publicly as [EMPLOYER_1]; final approval needs the "
            "public-safe text in its place.");
  EXPECT_EQ(warnings[1], "The draft holds an unregistered e-mail address (once); register or remove it before final approval.");
  EXPECT_EQ(warnings[2], "The draft holds an unregistered phone number (once); register or remove it before final approval.");
  const std::string answer = tw::json::write_compact(*result);
  for (const char* secret : {"Acme", "jane.doe", "123-4567"})
    EXPECT_EQ(Json::parse(answer)["privacyWarnings"].dump().find(secret), std::string::npos) << secret;
  EXPECT_NE(answer.find(R"("privacyWarnings":["The draft names)"), std::string::npos);

  // Final approval refuses the same draft.
  const auto& post = result->lineage.post;
  // Approves the very revision that drew the warnings, so a warning that final approval would not
  // back up fails the test.
  auto approved = approve_post_revision(vault.path(), {post.post_id, post.current_revision_id});
  EXPECT_FALSE(approved.has_value());
  // A check that cannot run says so instead of staying silent.
  std::filesystem::remove(vault.registry_file());
  std::filesystem::create_directory(vault.registry_file());
  // A directory now stands where the registry file was, so the path exists but cannot be read as a
  // file. The text holds nothing private, so the one warning can come only from the failed check.
  const auto unchecked = approval_privacy_warnings(vault.path(), "text");
  ASSERT_EQ(unchecked.size(), 1u);
  EXPECT_TRUE(unchecked[0].starts_with("Tellwick could not check this draft for private details (")) << unchecked[0];
}

// Runs the cases against one vault without clearing posts between them, so the zero counts also
// prove that no earlier case left anything behind.
TEST_F(PostGenerationTest, RefusalsLeaveOnlyTheFailedProviderRun) {
  struct Case {
    std::string name;
    bool select = true;
    std::string model = "llama3.1:8b";
    // With neither an answer nor a status, nothing is scripted and the case must be refused before
    // the chat is called.
    std::optional<Json> answer;          // scripted chat answer
    std::optional<std::uint16_t> status;  // or a failed chat
    bool blank_topic = false;
    // Empty when the payload code is not fixed by the case; then only the error kind is checked.
    std::string code;
    std::string message;  // checked when not empty
    // Empty means the audit row must repeat the payload's code. The blank topic needs its own
    // value, because the caller sees invalid_vault while the row records input_validation_failed.
    std::string audit_code;
  };
  const std::string contract = "The provider response does not match the Tellwick Post generation contract.";
  // The blank title " ## " meets a minimum length of 1 as sent but is empty once cleaned, so it
  // draws its own message and not the contract one. The missing draft and the array are valid JSON
  // of the wrong shape.
  const std::vector<Case> cases = {
      {"no provider", false, "llama3.1:8b", {}, {}, false, "not_configured", "", "not_configured"},
      {"wrong model", true, "other:1b", {}, {}, false, "not_configured", "", "not_configured"},
      {"blank topic", true, "llama3.1:8b", {}, {}, true, "invalid_vault",
       "The vault record is invalid: Choose a Topic before generating a Post.", "input_validation_failed"},
      {"missing draft", true, "llama3.1:8b", Json{{"title", "T"}}, {}, false, "invalid_structured_output", contract,
       "invalid_structured_output"},
      {"array answer", true, "llama3.1:8b", Json::array({"T", "D"}), {}, false, "invalid_structured_output", contract,
       "invalid_structured_output"},
      {"blank title", true, "llama3.1:8b", Json{{"title", " ## "}, {"draftText", raw_draft()}}, {}, false,
       "invalid_structured_output", "The provider returned an invalid Post title.", "invalid_structured_output"},
      {"short draft", true, "llama3.1:8b", Json{{"title", "T"}, {"draftText", "Too short."}}, {}, false,
       "invalid_structured_output", "The provider returned a Post draft that is too short to develop the Topic.",
       "invalid_structured_output"},
      {"provider error", true, "llama3.1:8b", {}, 500, false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's run, so the count of one and the row read by provider_run belong
    // to this case.
    rows.exec("DELETE FROM audit_events WHERE record_type='provider_run'");
    if (c.select) {
      select_ollama("llama3.1:8b");
    } else {
      // Gives the server address but selects no model, so a refusal here is about the missing
      // choice and not about an unreachable server.
      save({{"ollamaBaseUrl", fake.base_url()}});
    }
    if (c.answer) answer_with(*c.answer);
    if (c.status) {
      fake.script("GET", "/api/tags", testing::FakeReply::json(testing::ollama_tags_body({"llama3.1:8b"})));
      fake.script("POST", "/api/chat", testing::FakeReply::status_only(*c.status));
    }
    auto r = request(c.model);
    if (c.blank_topic) r.topic_id = "   ";
    // The fake keeps its request log across cases, so only the difference before and after the
    // call tells whether this case reached the chat.
    const auto before = fake.requests_to("POST", "/api/chat").size();
    auto result = generate_post_from_topic(ctx, vault.path(), r);
    ASSERT_FALSE(result.has_value());
    const auto payload = to_error_payload(result.error());
    const std::string code = payload.code;
    if (c.code.empty()) {
      EXPECT_EQ(result.error().kind(), ErrorKind::ProviderOperation);
    } else {
      EXPECT_EQ(code, c.code);
    }
    if (!c.message.empty()) EXPECT_EQ(payload.message, c.message);
    // Cases refused on their input add 0 chats and those refused on the reply add exactly 1. The
    // tag list names only the configured model, so there is no second model to ask.
    EXPECT_EQ(fake.requests_to("POST", "/api/chat").size() - before, (c.answer || c.status) ? 1u : 0u);
    EXPECT_EQ(rows.number("SELECT COUNT(*) FROM posts"), 0);
    EXPECT_EQ(rows.number("SELECT COUNT(*) FROM post_revisions"), 0);
    EXPECT_EQ(rows.number("SELECT COUNT(*) FROM audit_events WHERE record_type IN ('post','post_revision')"), 0);
    EXPECT_EQ(rows.number("SELECT COUNT(*) FROM audit_events WHERE record_type='provider_run'"), 1);
    const Json run = provider_run();
    EXPECT_EQ(run["outcome"], "failed");
    EXPECT_EQ(run["errorCode"], c.audit_code.empty() ? code : c.audit_code);
    EXPECT_TRUE(run["postId"].is_null());
    // The requested model is recorded even when it is refused, as with "other:1b".
    EXPECT_EQ(run["modelId"], c.model);
    // The three spaces are stored as an empty string, so the id is trimmed before the row is
    // written.
    EXPECT_EQ(run["topicId"], c.blank_topic ? "" : topic_id);
  }
}

}  // namespace
}  // namespace tw::services::posts
