// Voice analysis: the contract's checks on hostile answers, and whole runs against the fake
// provider on the local and the cloud path, with their exact texts, limits and audit rows.
#include <nlohmann/json.hpp>

#include "providers/provider_test_support.hpp"
#include "services/voice/voice_analysis_contract.hpp"
#include "services/voice/voice_analysis_run.hpp"
#include "support/privacy_vault.hpp"
#include "voice/voice_rows.hpp"

namespace tw::services::voice {
namespace {

using Json = nlohmann::json;

// Builds a proposal that passes every check when "e1" is selected, so a case can spoil one member
// and be sure which check answers. The list of name and value pairs becomes a JSON object.
Json trait(std::string name, Json ids = Json::array({"e1"})) {
  return {{"name", std::move(name)}, {"value", "v"}, {"evidenceIds", std::move(ids)}, {"rationale", "r"}};
}
Json rule(std::string name, Json ids = Json::array({"e1"})) {
  return {{"name", std::move(name)}, {"instruction", "i"}, {"evidenceIds", std::move(ids)}, {"rationale", "r"}};
}

TEST(VoiceAnalysisContract, HostileAnswersGetTheirContractErrors) {
  // The ids an answer may cite. They are matched with their letter case, so "E1" counts as
  // unknown.
  const std::set<std::string> selected{"e1", "e2"};
  // One more than the limit of twelve per list. The lists of twelve below sit on the limit and
  // must pass, even with both full.
  Json thirteen = Json::array();
  for (int i = 0; i < 13; ++i) thirteen.push_back(rule("r" + std::to_string(i)));
  Json twelve = Json::array();
  Json twelve_rules = Json::array();
  for (int i = 0; i < 12; ++i) {
    twelve.push_back(trait("t" + std::to_string(i)));
    twelve_rules.push_back(rule("r" + std::to_string(i)));
  }
  Json no_rationale = trait("a");
  no_rationale.erase("rationale");
  Json number_rationale = trait("a");
  number_rationale["rationale"] = 3;
  // Value and rationale are both blank, and the expected message names the value, so the value is
  // checked first. A single space counts as empty.
  Json blank_value = trait("a");
  blank_value["value"] = " ";
  blank_value["rationale"] = "";
  struct Case {
    Json answer;
    std::string message;  // empty: accepted
  };
  // Several cases hold two mistakes and so fix the order of the checks. Thirteen rules win over a
  // blank trait name, so counts come first; an unknown citation in a trait wins over a blank rule
  // name, so traits come before rules. "zeta" and "alpha" are reported as alpha because ids are
  // sorted. Names are compared per list after trimming and lower-casing ASCII letters alone:
  // "Warmth" equals " warmth ", while the accented pair stays distinct. A missing list counts as
  // empty, and an array of two is read as the two lists in order.
  const std::vector<Case> cases = {
      {Json::object(), ""},
      {Json::parse(R"({"proposals":[],"ruleProposals":[]})"), ""},
      {Json::array({Json::array(), Json::array()}), ""},
      {Json::array({Json::array(), Json::array(), Json::array()}),
       "The provider response does not match the Tellwick voice-analysis contract."},
      {Json("text"), "The provider response does not match the Tellwick voice-analysis contract."},
      {Json{{"proposals", Json::array({no_rationale})}},
       "The provider response does not match the Tellwick voice-analysis contract."},
      {Json{{"proposals", Json::array({number_rationale})}},
       "The provider response does not match the Tellwick voice-analysis contract."},
      {Json{{"proposals", twelve}, {"ruleProposals", twelve_rules}}, ""},
      {Json{{"proposals", Json::array({trait(" ")})}, {"ruleProposals", thirteen}},
       "The provider returned more voice-analysis proposals than the operation contract allows."},
      {Json{{"proposals", Json::array({trait("  ")})}}, "The provider returned an empty proposal name."},
      {Json{{"proposals", Json::array({blank_value})}}, "The provider returned an empty proposal value."},
      {Json{{"proposals", Json::array({trait("Warmth"), trait(" warmth ")})}},
       "The provider returned duplicate voice-trait proposals."},
      {Json{{"proposals", Json::array({trait("\u00c9lan"), trait("\u00e9lan")})}}, ""},
      {Json{{"proposals", Json::array({trait("Same")})}, {"ruleProposals", Json::array({rule("Same")})}}, ""},
      {Json{{"proposals", Json::array({trait("a", Json::array({"", " "}))})}},
       "Every voice-analysis proposal must cite at least one eligible Voice Evidence record."},
      {Json{{"proposals", Json::array({trait("a", Json::array({"zeta", "alpha"}))})}},
       "The provider cited unknown or unselected Voice Evidence alpha."},
      {Json{{"proposals", Json::array({trait("a", Json::array({"E1"}))})}},
       "The provider cited unknown or unselected Voice Evidence E1."},
      {Json{{"proposals", Json::array({trait("a", Json::array({"zeta"}))})}, {"ruleProposals", Json::array({rule(" ")})}},
       "The provider cited unknown or unselected Voice Evidence zeta."},
      {Json{{"ruleProposals", Json::array({rule(" ")})}}, "The provider returned an empty writing-rule proposal name."},
      {Json{{"ruleProposals", Json::array({rule("x"), rule("X")})}},
       "The provider returned duplicate writing-rule proposals."},
  };
  for (const auto& c : cases) {
    auto parsed = parse_voice_analysis(selected, c.answer);
    if (c.message.empty()) {
      EXPECT_TRUE(parsed.has_value()) << c.answer.dump() << " " << (parsed ? "" : parsed.error().text());
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.answer.dump();
      // Every refusal has the same provider code; the text alone tells the cases apart.
      EXPECT_EQ(parsed.error().provider_code(), "invalid_structured_output");
      EXPECT_EQ(parsed.error().text(), c.message) << c.answer.dump();
    }
  }
}

TEST(VoiceAnalysisContract, AcceptedProposalsAreTrimmedNormalisedAndFreshlyNamed) {
  const std::set<std::string> selected{"e1", "e2"};
  // The four citations come down to two: " e2 " is trimmed and meets the other "e2", the empty one
  // is dropped, and the rest is sorted to e1, e2.
  Json answer{{"proposals", Json::array({trait(" Warmth ", Json::array({" e2 ", "e1", "e2", ""}))})},
              {"ruleProposals", Json::array({rule(std::string(200, 'n'))})}};
  // An unknown member is ignored, although the schema sent to the provider does not allow extra
  // ones.
  answer["proposals"][0]["extra"] = true;
  auto first = parse_voice_analysis(selected, answer);
  // The same answer is parsed twice to show that proposal ids are made on each call and do not
  // come from the content.
  auto second = parse_voice_analysis(selected, answer);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->proposals[0].name, "Warmth");
  EXPECT_EQ(first->proposals[0].evidence_ids, (std::vector<std::string>{"e1", "e2"}));
  EXPECT_TRUE(first->proposals[0].proposal_id.starts_with("voice_proposal_"));
  EXPECT_TRUE(first->rule_proposals[0].proposal_id.starts_with("writing_rule_proposal_"));
  // The long name comes through whole, so the parser neither cuts nor refuses it.
  EXPECT_EQ(first->rule_proposals[0].name.size(), 200u);
  EXPECT_NE(first->proposals[0].proposal_id, second->proposals[0].proposal_id);
}

TEST(VoiceAnalysisContract, SchemaIsCompactWithSortedKeys) {
  // The text is pinned at its start and end because the schema is sent to the provider as part of
  // the request. Sorted keys keep it the same from run to run.
  const std::string schema = json::write_value_compact(build_voice_analysis_schema());
  EXPECT_TRUE(schema.starts_with(
      R"({"$schema":"https://json-schema.org/draft/2020-12/schema","additionalProperties":false,"properties":{"proposals":{"items":{"additionalProperties":false,"properties":{"evidenceIds":{"items":{"minLength":1,"type":"string"},"minItems":1,"type":"array","uniqueItems":true},"name":{"maxLength":80,"minLength":1,"type":"string"},"rationale":{"maxLength":800,"minLength":1,"type":"string"},"value":{"maxLength":500,"minLength":1,"type":"string"}},"required":["name","value","evidenceIds","rationale"],"type":"object"},"maxItems":12,"type":"array"})"))
      << schema;
  // The schema requires both lists, while the parser also takes an answer that lacks one.
  EXPECT_TRUE(schema.ends_with(R"("required":["proposals","ruleProposals"],"type":"object"})")) << schema;
}

class VoiceAnalysisRunTest : public testing::ProviderTest {
 protected:
  testing::PrivacyVault vault;
  // Opened on the vault's path, so it has to be declared after the vault.
  testing::TopicRows rows{vault.path()};

  void evidence(const std::string& id, const std::string& status, const std::string& text) {
    testing::insert_voice_evidence(rows, id, status, text);
  }
  // The defaults match the provider and model that the local tests select. User guidance stays
  // unset unless a test fills it in.
  records::AnalyzeVoiceEvidenceRequest request(std::vector<std::string> ids, std::string provider = "ollama",
                                               std::string model = "llama3.1:8b") {
    records::AnalyzeVoiceEvidenceRequest r;
    r.provider_id = std::move(provider);
    r.model_id = std::move(model);
    r.voice_evidence_ids = std::move(ids);
    return r;
  }
  Json last_run() {
    // The highest rowid is the newest row, so this gives the run that has just ended, even when
    // earlier runs are stored.
    return Json::parse(rows.text(
        "SELECT details_json FROM audit_events WHERE event_type='provider_operation' ORDER BY rowid DESC LIMIT 1"));
  }
  // Counts by record type, so successful and failed runs are both included.
  std::int64_t runs() { return rows.number("SELECT COUNT(*) FROM audit_events WHERE record_type='provider_run'"); }
};

TEST_F(VoiceAnalysisRunTest, OllamaRunSendsTheExactTextsAndAuditsTheRun) {
  select_ollama("llama3.1:8b");
  evidence("voice_evidence_b", "eligible", "Second \"quoted\" sample.");
  // Stored after the other sample, yet expected first in the request, because evidence goes out in
  // order of id and not of insertion or selection.
  evidence("voice_evidence_a", "eligible", "First sample\nwith a line.");
  fake.script("GET", "/api/tags", testing::FakeReply::json(testing::ollama_tags_body({"llama3.1:8b"})));
  const Json answer{{"proposals", Json::array({trait("Plain", Json::array({"voice_evidence_a"}))})},
                    {"ruleProposals", Json::array({rule("Quotes", Json::array({"voice_evidence_b"})),
                                                   rule("Lines", Json::array({"voice_evidence_a"}))})}};
  // The answer is placed in the chat reply as a string, so the run has to parse JSON twice: the
  // reply, then the message inside it.
  fake.script("POST", "/api/chat", testing::FakeReply::json(testing::ollama_chat_body(answer.dump())));
  // Four entries name two records: one has a leading space, one is a repeat and one is empty.
  // After trimming and removing repeats two are left, which is also the evidenceCount in the audit
  // row.
  auto r = request({" voice_evidence_b", "voice_evidence_a", "voice_evidence_b", ""});
  r.user_guidance = "  Keep it short ";
  auto result = analyze_voice_evidence(ctx, vault.path(), r);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->operation_id, "analyze_voice_evidence");
  EXPECT_EQ(result->operation_version, 4u);
  EXPECT_EQ(result->provider_id, "ollama");
  EXPECT_EQ(result->model_id, "llama3.1:8b");
  EXPECT_EQ(result->rule_proposals.size(), 2u);
  const auto chats = fake.requests_to("POST", "/api/chat");
  ASSERT_EQ(chats.size(), 1u);
  const Json body = Json::parse(chats[0].body);
  EXPECT_EQ(body["messages"][0]["content"], std::string{voice_analysis_system_text});
  // The check above compares the sent text with the constant itself and would pass after any edit
  // to it. The length makes such an edit show up here.
  EXPECT_EQ(std::string{voice_analysis_system_text}.size(), 315u);
  // Evidence is written with an indent of two spaces and sorted keys, and holds the source id, the
  // text and the evidence id. Quotes and line breaks inside a sample are escaped, so a sample
  // cannot end its own string.
  const std::string evidence_json =
      "[\n  {\n    \"sourceId\": \"source_x\",\n    \"text\": \"First sample\\nwith a line.\",\n"
      "    \"voiceEvidenceId\": \"voice_evidence_a\"\n  },\n  {\n    \"sourceId\": \"source_x\",\n"
      "    \"text\": \"Second \\\"quoted\\\" sample.\",\n    \"voiceEvidenceId\": \"voice_evidence_b\"\n  }\n]";
  // The guidance is expected without its outer spaces. Both sides use the same builder, so the two
  // checks below pin parts of the wording as literals.
  EXPECT_EQ(body["messages"][1]["content"], build_voice_analysis_user_text("Keep it short", evidence_json));
  const std::string user = body["messages"][1]["content"];
  EXPECT_TRUE(user.ends_with("\n\nReturn only JSON matching the supplied schema."));
  EXPECT_NE(user.find("Explicit user guidance (context only, not evidence):\nKeep it short\n\nVoice Evidence JSON:\n["),
            std::string::npos);
  EXPECT_EQ(body["format"], build_voice_analysis_schema());
  EXPECT_EQ(rows.text("SELECT record_id||' '||actor FROM audit_events WHERE record_type='provider_run'"),
            result->run_id + " system");
  // The row records counts, ids and the outcome, with neither the samples nor the answer. The
  // proposalCount of 3 is one trait plus two rules.
  EXPECT_EQ(rows.text("SELECT details_json FROM audit_events WHERE record_type='provider_run'"),
            R"({"errorCode":null,"evidenceCount":2,"modelId":"llama3.1:8b","operationId":"analyze_voice_evidence",)"
            R"("operationVersion":4,"outcome":"succeeded","proposalCount":3,"providerId":"ollama"})");
}

TEST_F(VoiceAnalysisRunTest, CloudRunSendsTheRedactedUserText) {
  // Registers "Acme" as a client with the placeholder that has to stand for it in text sent to a
  // cloud provider.
  vault.add({testing::make_entity("entity_1", "Acme", records::EntityType::client, "[CLIENT_1]")});
  select_cloud("openai", "gpt-4o-mini", "sk-test");
  evidence("voice_evidence_a", "eligible", "I worked with Acme on it.");
  fake.script("POST", "/v1/chat/completions",
              testing::FakeReply::json(testing::openai_chat_body(R"({"proposals":[],"ruleProposals":[]})")));
  auto result = analyze_voice_evidence(ctx, vault.path(), request({"voice_evidence_a"}, "openai", "gpt-4o-mini"));
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const auto sent = fake.requests();
  // The cloud path makes one request, without the list of models that the local path asks for
  // first.
  ASSERT_EQ(sent.size(), 1u);
  const std::string user = Json::parse(sent[0].body)["messages"][1]["content"];
  // Both checks are needed: the name must be gone, and its placeholder must be there, since
  // dropping the whole sample would also remove the name.
  EXPECT_EQ(user.find("Acme"), std::string::npos);
  EXPECT_NE(user.find("[CLIENT_1]"), std::string::npos) << user;
  // An answer with two empty lists is a success with no proposals, not a failure.
  EXPECT_EQ(last_run()["proposalCount"], 0);
}

TEST_F(VoiceAnalysisRunTest, FailedRunsAreAuditedWithTheirCodes) {
  select_ollama("llama3.1:8b");
  evidence("voice_evidence_p", "pending", "text");
  // One character past the limit of 80,000.
  evidence("voice_evidence_big", "eligible", std::string(80001, 'x'));
  std::vector<std::string> many;
  // None of these ids exists. The expected error is the one about size, so the number of records
  // is checked before any is looked up.
  for (int i = 0; i < 25; ++i) many.push_back("voice_evidence_missing_" + std::to_string(i));
  struct Case {
    records::AnalyzeVoiceEvidenceRequest request;
    ErrorKind kind;
    std::string code;  // audit errorCode
    std::string text;
    std::uint64_t evidence_count;
  };
  // The first case selects no evidence and names a provider that is not set up; its code shows
  // that the provider is checked first. In the fourth, "voice_evidence_p" is reported and not the
  // missing "voice_evidence_zz", because ids are handled in sorted order. The counts are the
  // distinct ids asked for, whether or not they were found. An empty text means that the message
  // is not compared.
  const std::vector<Case> cases = {
      {request({}, "openai"), ErrorKind::ProviderOperation, "not_configured", "", 0},
      {request({" ", ""}), ErrorKind::SourceNotReady, "input_validation_failed",
       "Select at least one eligible Voice Evidence record for analysis.", 0},
      {request(many), ErrorKind::ProviderOperation, "request_too_large",
       "Voice analysis is limited to 24 evidence records per run.", 25},
      {request({"voice_evidence_zz", "voice_evidence_p"}), ErrorKind::SourceNotReady, "input_validation_failed",
       "Voice Evidence voice_evidence_p is pending and cannot be sent as canonical voice evidence.", 2},
      {request({"voice_evidence_q"}), ErrorKind::InvalidVault, "input_validation_failed",
       "Voice Evidence voice_evidence_q was not found.", 1},
      {request({"voice_evidence_big"}), ErrorKind::ProviderOperation, "request_too_large",
       "The selected Voice Evidence exceeds the 80,000-character analysis limit. Use a smaller evidence set.", 1},
  };
  for (const auto& c : cases) {
    const auto before = runs();
    auto result = analyze_voice_evidence(ctx, vault.path(), c.request);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), c.kind) << c.code;
    if (!c.text.empty()) {
      EXPECT_EQ(result.error().text(), c.text);
    }
    // A failed run adds exactly one row, also when it stops before any evidence is read.
    EXPECT_EQ(runs(), before + 1);
    const Json details = last_run();
    EXPECT_EQ(details["outcome"], "failed");
    EXPECT_EQ(details["errorCode"], c.code) << c.text;
    EXPECT_EQ(details["evidenceCount"], c.evidence_count) << c.text;
    EXPECT_EQ(details["proposalCount"], 0);
  }
  // None of the cases above got as far as the provider, not even to ask for its models.
  EXPECT_TRUE(fake.requests().empty());
  // A contract failure keeps its code in the row.
  evidence("voice_evidence_ok", "eligible", std::string(40000, 'y') + std::string(40000, 'z'));
  // The evidence added just above has 40,000 + 40,000 characters, exactly the limit. It has to
  // pass the size check for the run to reach the provider and fail on the answer instead.
  fake.script("GET", "/api/tags", testing::FakeReply::json(testing::ollama_tags_body({"llama3.1:8b"})));
  fake.script("POST", "/api/chat",
              testing::FakeReply::json(testing::ollama_chat_body(R"({"proposals":[{"name":"a","value":"b","evidenceIds":["other"],"rationale":"c"}]})")));
  auto contract = analyze_voice_evidence(ctx, vault.path(), request({"voice_evidence_ok"}));
  ASSERT_FALSE(contract.has_value());
  EXPECT_EQ(contract.error().text(), "The provider cited unknown or unselected Voice Evidence other.");
  // The row keeps the code of the contract error, so a bad answer can be told from a bad
  // selection, which is stored as input_validation_failed.
  EXPECT_EQ(last_run()["errorCode"], "invalid_structured_output");
  // No vault: no row.
  testing::TempDir plain;
  auto refused = analyze_voice_evidence(ctx, plain.path(), request({"x"}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::NotAVault);
}

}  // namespace
}  // namespace tw::services::voice
