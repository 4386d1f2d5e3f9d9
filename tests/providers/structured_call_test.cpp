// The structured-output call: the frame, the Ollama path with its model fallback, and the
// OpenAI-compatible path with redaction, keyword stripping and its one exchange.
#include "provider_test_support.hpp"
#include "services/providers/ollama_provider.hpp"
#include "services/providers/openai_compatible_provider.hpp"
#include "services/providers/structured_call.hpp"
#include "support/privacy_vault.hpp"

namespace tw::testing {
namespace {

namespace p = services::providers;
using Json = nlohmann::json;

// Adds to the provider fixture a vault, which the cloud path needs for redaction and its preflight
// check, and helpers to make a call and judge its outcome.
class StructuredCallTest : public ProviderTest {
 protected:
  // The defaults serve tests where the prompt and the schema do not matter; tests on the request
  // body pass their own.
  std::expected<p::StructuredCallResult, AppError> call(const std::string& provider, const std::string& model,
                                                         const std::string& user = "user text",
                                                         const Json& schema = Json{{"type", "object"}}) {
    return p::call_structured_provider(ctx, vault.path().string(), provider, model, "system text", user, schema);
  }
  // The ASSERT needs a void function and leaves only this helper, so the calling test goes on
  // after a failure.
  void expect_failure(const std::expected<p::StructuredCallResult, AppError>& r, const char* code, const std::string& message) {
    ASSERT_FALSE(r.has_value()) << r->model_id;
    EXPECT_EQ(r.error().provider_code(), code);
    // The sentence of the status comes first; what the service said and what to do may follow,
    // and each model's cause on a line of its own.
    const auto& text = r.error().text();
    // The separator is part of the check: a space or a newline must follow the expected sentence,
    // so a longer word or sentence that merely begins the same way does not pass.
    EXPECT_TRUE(text == message || text.starts_with(message + " ") || text.starts_with(message + "\n")) << text;
  }
  // Lists the models in the order they were asked, taken from the bodies the fake received and not
  // from the result of the call.
  std::vector<std::string> chat_models() {
    std::vector<std::string> out;
    for (const auto& r : fake.requests_to("POST", "/api/chat")) out.push_back(Json::parse(r.body).at("model"));
    return out;
  }
  PrivacyVault vault;
};

TEST(OllamaCandidates, ScoreOrderAndFilters) {
  struct Score {
    const char* id;
    unsigned score;
  };
  // Scores ignore case, as "Qwen3:14B" shows. The model family is judged before the signs of a
  // reasoning model: "deepseek-r1-qwen3" gets 100 for its qwen part, while "deepseek-r1:7b" gets
  // 40.
  for (const auto& s : {Score{"Qwen3:14B", 100}, Score{"qwen2.5-coder", 95}, Score{"llama3.2:3b", 90},
                        Score{"ministral-8b", 85}, Score{"gemma2:9b", 80}, Score{"phi4-mini", 75},
                        Score{"gpt-oss:20b", 50}, Score{"deepseek-r1:7b", 40}, Score{"deepseek-r1-qwen3", 100},
                        Score{"my-reasoning-model", 40}}) {
    EXPECT_EQ(p::structured_output_model_score(s.id), s.score) << s.id;
  }
  std::vector<records::ProviderModelView> installed;
  // The list mixes chat models with embedding and image models, which must not become candidates,
  // and holds gemma2:9b twice.
  for (const char* id : {"nomic-embed-text", "deepseek-r1:7b", "gemma3:4b", "all-minilm:latest", "gpt-oss:20b", "bge-m3",
                         "CLIP-ViT", "gemma2:9b", "llama3.1:8b", "qwen3:8b", "mxbai-embed-large", "gemma2:9b"})
    installed.push_back({id, id, std::nullopt, std::nullopt});
  // The configured model comes first after trimming, although qwen3 scores 100 against its 90, and
  // it is not repeated from the listing. The rest follow by score. gemma2:9b stands before
  // gemma3:4b although it was listed later, so listing order does not decide; its duplicate is
  // kept.
  EXPECT_EQ(p::ollama_candidate_models(" llama3.1:8b ", installed),
            (std::vector<std::string>{"llama3.1:8b", "qwen3:8b", "gemma2:9b", "gemma2:9b", "gemma3:4b", "gpt-oss:20b",
                                      "deepseek-r1:7b"}));
  // The configured model is a candidate even when nothing is installed, so there is always one to
  // ask.
  EXPECT_EQ(p::ollama_candidate_models("missing:1b", {}), std::vector<std::string>{"missing:1b"});
}

TEST_F(StructuredCallTest, ConfiguredModelAnswersInOneExchangeWithTheExactBody) {
  // A private name the cloud path would replace: the local path sends the text as it is.
  vault.add({make_entity("entity_1", "Acme", records::EntityType::client, "[CLIENT_1]")});
  // The configured model scores lower than the listed qwen3:8b and must still be the first one
  // asked.
  select_ollama("llama3.1:8b");
  fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body({"qwen3:8b", "llama3.1:8b"})));
  // Blanks and newlines around the JSON are allowed; other text around it is not, as later cases
  // show.
  fake.script("POST", "/api/chat", FakeReply::json(ollama_chat_body(" \n {\"a\": [1, 2]} \n")));
  const Json schema = Json::parse(R"({"type":"object","required":["a"],"properties":{"a":{"type":"array","minItems":1}}})");
  // The leading blank in the model id must be gone from both the request body and the result.
  auto r = call("ollama", " llama3.1:8b", "Private name Acme stays local", schema);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->model_id, "llama3.1:8b");
  EXPECT_EQ(r->value, Json::parse(R"({"a":[1,2]})"));
  const auto reqs = fake.requests();
  // One listing and one chat: a good first answer ends the search.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/api/tags");
  EXPECT_EQ(reqs[1].target, "/api/chat");
  EXPECT_EQ(reqs[1].header("content-type"), "application/json");
  EXPECT_EQ(reqs[1].header("expect"), std::nullopt);
  EXPECT_EQ(reqs[1].header("user-agent"), std::nullopt);
  // Compared as text, so key order counts: objects are written with sorted keys although the
  // schema above begins with "type". minItems is still there, and Acme is not replaced. With
  // "stream" false, the answer comes as one JSON document.
  EXPECT_EQ(reqs[1].body,
            R"({"format":{"properties":{"a":{"minItems":1,"type":"array"}},"required":["a"],"type":"object"},)"
            R"("messages":[{"content":"system text","role":"system"},{"content":"Private name Acme stays local","role":"user"}],)"
            R"("model":"llama3.1:8b","options":{"temperature":0},"stream":false})");
}

TEST_F(StructuredCallTest, FallsBackThroughInstalledModelsOnNewConnections) {
  select_ollama("llama3.1:8b");
  // nomic-embed-text is installed but must be passed over, which leaves qwen3:8b and then
  // gemma2:9b after the configured model.
  fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body({"nomic-embed-text", "gemma2:9b", "qwen3:8b"})));
  // Three replies for three attempts: a missing model and content that is not JSON both move on to
  // the next candidate, and the third answer is accepted.
  fake.script("POST", "/api/chat", FakeReply::status_only(404));
  fake.script("POST", "/api/chat", FakeReply::json(ollama_chat_body("not json at all")));
  fake.script("POST", "/api/chat", FakeReply::json(ollama_chat_body(R"({"ok":true})")));
  auto r = call("ollama", "llama3.1:8b");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  // The result names the model that answered, not the configured one, so a caller can see that a
  // fallback took place.
  EXPECT_EQ(r->model_id, "gemma2:9b");
  EXPECT_EQ(chat_models(), (std::vector<std::string>{"llama3.1:8b", "qwen3:8b", "gemma2:9b"}));
  // A set counts distinct connections: one listing and three chats make four.
  std::set<std::size_t> connections;
  for (const auto& req : fake.requests()) connections.insert(req.connection);
  EXPECT_EQ(connections.size(), 4u) << "the listing and every attempt have their own connection";
}

TEST_F(StructuredCallTest, FallbackEndsAsTheFailuresSay) {
  // One server's behaviour and the expected end: chats are the replies in order, sent is how many
  // chat requests may arrive, and an empty code means that the call succeeds.
  struct Case {
    const char* what;
    std::vector<std::string> installed;
    std::vector<FakeReply> chats;
    std::size_t sent;
    const char* code;
    std::string message;
  };
  const std::string not_json = "Ollama did not return JSON matching the requested structured-output contract.";
  // A 404 or content that is not JSON says something about one model, so the next is tried. A 401,
  // 429, 500, time-out or foreign envelope would meet the next model too, so the search stops. At
  // most six are asked: m and x1 to x7 make eight, and x6 and x7 are never reached. JSON wrapped
  // in prose, such as Sure! {"a":1}, is not dug out.
  const std::vector<Case> cases = {
      {"only the configured model, answering prose", {"m"}, {FakeReply::json(ollama_chat_body("Sure! {\"a\":1}"))}, 1,
       "invalid_structured_output", not_json},
      {"only the configured model, not installed", {}, {FakeReply::status_only(404)}, 1, "model_unavailable",
       "The selected Ollama model is not available."},
      {"two tried", {"m", "x1"}, {FakeReply::status_only(404), FakeReply::json(ollama_chat_body("{} trailing"))}, 2,
       "invalid_structured_output",
       "No installed local Ollama model tried by Tellwick could satisfy the structured-output contract. Tried: m, x1. "
       "The configured model m is not installed: install it with `ollama pull m`, or choose an installed model in "
       "Settings.\nm: not installed (Ollama knows no model of this name).\nx1: Ollama did not return JSON matching the "
       "requested structured-output contract."},
      {"eight candidates, six tried", {"x1", "x2", "x3", "x4", "x5", "x6", "x7"},
       std::vector<FakeReply>(8, FakeReply::json(ollama_chat_body("nope"))), 6, "invalid_structured_output",
       "No installed local Ollama model tried by Tellwick could satisfy the structured-output contract. Tried: m, x1, x2, "
       "x3, x4, x5."},
      {"unauthorized ends at once", {"x1", "x2"}, {FakeReply::status_only(401)}, 1, "authentication_failed",
       "Ollama rejected the request as unauthorized."},
      {"rate limited ends at once", {"x1"}, {FakeReply::status_only(429)}, 1, "rate_limited",
       "Ollama temporarily refused the request because it is rate limited."},
      {"a time-out ends at once", {"x1"}, {FakeReply::silent()}, 1, "timeout", "The Ollama request timed out."},
      {"a server error after a fallback ends at once", {"x1", "x2"},
       {FakeReply::status_only(404), FakeReply::status_only(500)}, 2, "provider_unavailable",
       "The configured model m is not installed, so Tellwick tried the installed model x1 in its place. Ollama "
       "returned an unsuccessful HTTP response."},
      // The envelope is the server's: an answer that is not Ollama's blames no model.
      {"an answer that is not Ollama's ends at once", {"x1"}, {FakeReply::json(R"({"done":true})")}, 1,
       "invalid_structured_output",
       "The server at the Ollama base URL answered, but not as Ollama does, so no model was at fault. Its answer is "
       "JSON, but not in the form of the reply Tellwick asked for. Check that the base URL points at Ollama itself, "
       "not at a proxy or another server."},
      {"content that is not JSON goes on", {"x1"},
       {FakeReply::json(ollama_chat_body("not json")), FakeReply::json(ollama_chat_body("[]"))}, 2, "", ""},
  };
  // The silent server makes the call wait out its limit, so a shorter one than the fixture's keeps
  // the test quick.
  ctx.ollama_limits.whole = std::chrono::milliseconds(800);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each case starts the request count at zero and drops replies that were
    // never used; the case with eight replies leaves two.
    FakeProviderServer server;
    // Points the settings at this case's server instead of the fixture's fake.
    save({{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", server.base_url()}, {"ollamaModelId", "m"}});
    server.script("GET", "/api/tags", FakeReply::json(ollama_tags_body(c.installed)));
    for (const auto& reply : c.chats) server.script("POST", "/api/chat", reply);
    auto r = call("ollama", "m");
    // The count shows where the search stopped, which the message alone would not prove.
    EXPECT_EQ(server.requests_to("POST", "/api/chat").size(), c.sent);
    if (std::string_view(c.code).empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      // The configured m gave text that is not JSON, so success must come from x1, whose "[]"
      // parses.
      EXPECT_EQ(r->model_id, "x1");
    } else {
      expect_failure(r, c.code, c.message);
    }
  }
}

TEST_F(StructuredCallTest, FrameRefusesBeforeAnyChat) {
  select_ollama("m");
  // The provider id must match exactly here: the leading blank is not trimmed, and the call is
  // refused as not registered.
  expect_failure(call(" ollama", "m"), "not_configured", "The selected provider is not registered.");
  expect_failure(call("ollama", "M"), "not_configured",
                 "The requested model is not the explicitly configured model for this provider.");
  expect_failure(call("openai", "m"), "not_configured",
                 "The requested provider is not the explicitly selected Tellwick provider.");
  // Not even the model listing may be requested before these checks pass.
  EXPECT_TRUE(fake.requests().empty());
  // The address is allowed but nobody listens on the port, so this refusal comes from a failed
  // connection and not from the check of the URL.
  save({{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", "http://127.0.0.1:" + std::to_string(unused_loopback_port())},
        {"ollamaModelId", "m"}});
  expect_failure(call("ollama", "m"), "provider_unavailable", "Ollama is not reachable at the configured local address.");
  // A base URL edited by hand to a remote host is refused before any request.
  auto doc = Json::parse(read_file(preferences_folder() / "preferences.json"));
  // The file is changed directly because an update with Ollama selected would refuse this address.
  // It shows that the URL is checked again on use, not only when it is saved.
  doc["ollamaBaseUrl"] = "http://192.168.1.5:11434";
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // the next call reads it.
  std::ofstream(preferences_folder() / "preferences.json") << doc.dump();
  expect_failure(call("ollama", "m"), "not_configured",
                 "Tellwick only connects to an Ollama server on this computer. Use localhost, 127.0.0.1, or ::1.");
  // So is one stored before invisible characters were refused: the fake is never asked.
  doc["ollamaBaseUrl"] = "http://127.0.0.1\u200b:" + std::to_string(fake.port());
  std::ofstream(preferences_folder() / "preferences.json") << doc.dump();
  expect_failure(call("ollama", "m"), "not_configured",
                 "The Ollama base URL contains an invisible character (a zero-width space, a direction mark, a soft "
                 "hyphen or the like). Type the address again without it.");
  // The altered address carries the fake's own port, so a request sent after quietly dropping the
  // invisible character would be seen here.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(StructuredCallTest, CloudCallSendsOneStrictRequestWithRedactedUserText) {
  // Gives the redaction something to find: the name and the placeholder that must stand in its
  // place.
  vault.add({make_entity("entity_1", "Acme Corp", records::EntityType::client, "[CLIENT_1]")});
  // The blank and the newline around the key must be removed when it is saved; the Authorization
  // header below shows the trimmed value.
  select_cloud("openai", "gpt-4o-mini", " sk-cloud-key\n");
  fake.script("POST", "/v1/chat/completions", FakeReply::json(openai_chat_body("\n{\"title\":\"x\"}\n")));
  const Json schema = Json::parse(
      R"({"$schema":"https://json-schema.org/draft/2020-12/schema","type":"object","properties":{"title":{"type":"string","maxLength":10}}})");
  auto r = call("openai", "gpt-4o-mini", "Worked with Acme Corp on the rollout", schema);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->model_id, "gpt-4o-mini");
  EXPECT_EQ(r->value, Json::parse(R"({"title":"x"})"));
  const auto reqs = fake.requests();
  // The cloud path asks for no model listing, so the single request is the chat itself.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer sk-cloud-key");
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  const Json body = Json::parse(reqs[0].body);
  // The user message is second, after the system text. It is taken from the sent body because the
  // checks fix only the placeholder and the missing name, not the full redacted wording.
  const std::string sent_user = body["messages"][1]["content"];
  EXPECT_EQ(sent_user.find("Acme"), std::string::npos) << sent_user;
  EXPECT_NE(sent_user.find("[CLIENT_1]"), std::string::npos) << sent_user;
  // Keys in byte order, compact; OpenAI keeps every keyword.
  Json expected_body = {{"messages", Json::array({{{"content", "system text"}, {"role", "system"}},
                                                  {{"content", sent_user}, {"role", "user"}}})},
                        {"model", "gpt-4o-mini"},
                        {"response_format",
                         {{"json_schema", {{"name", "tellwick_structured_output"}, {"schema", schema}, {"strict", true}}},
                          {"type", "json_schema"}}}};
  // Comparing the dumped text instead of parsed values also fixes the key order and the lack of
  // blanks. The schema goes out with $schema and maxLength still in it.
  EXPECT_EQ(reqs[0].body, expected_body.dump());
}

TEST_F(StructuredCallTest, GeminiLosesTheUnsupportedKeywordsAtEveryDepth) {
  select_cloud("gemini", "gemini-2.0-flash", "g-key");
  fake.script("POST", "/v1beta/openai/chat/completions", FakeReply::json(openai_chat_body("{}")));
  // The keywords sit at several depths: $schema at the top, length limits inside a property,
  // uniqueItems on an array and minLength in its items. A removal that looked only at the top
  // level would leave some behind.
  const Json schema = Json::parse(R"({"$schema":"x","type":"object","properties":{
      "name":{"type":"string","minLength":1,"maxLength":80},
      "maxLength":{"type":"integer"},
      "tags":{"type":"array","uniqueItems":true,"items":{"type":"string","minLength":2}}}})");
  ASSERT_TRUE(call("gemini", "gemini-2.0-flash", "u", schema).has_value());
  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // Both sides are parsed, so only the content of the schema counts here, not the order of its
  // keys.
  EXPECT_EQ(Json::parse(reqs[0].body)["response_format"]["json_schema"]["schema"],
            Json::parse(R"({"type":"object","properties":{"name":{"type":"string"},
                "tags":{"type":"array","items":{"type":"string"}}}})"));
}

TEST_F(StructuredCallTest, CloudAnswersAndStatusesMapToTheirMessages) {
  select_cloud("gemini", "g", "g-key");
  struct Case {
    FakeReply reply;
    const char* code;
    const char* message;
  };
  // Only the first choice is read: null there is missing content even though the second choice
  // holds "{}". Missing or blank content gets the same answer, while a choice without a message is
  // unreadable. A connection closed without an answer counts as failed, not as unreachable,
  // because the server was there.
  const Case cases[] = {
      {FakeReply::json(R"({"choices":[]})"), "invalid_structured_output", "Gemini returned no structured response content."},
      {FakeReply::json(R"({"id":"x"})"), "invalid_structured_output", "Gemini returned no structured response content."},
      {FakeReply::json(R"({"choices":[{"message":{"content":null}},{"message":{"content":"{}"}}]})"),
       "invalid_structured_output", "Gemini returned no structured response content."},
      {FakeReply::json(R"({"choices":[{"message":{"role":"assistant"}}]})"), "invalid_structured_output",
       "Gemini returned no structured response content."},
      {FakeReply::json(openai_chat_body(" \n\t ")), "invalid_structured_output", "Gemini returned no structured response content."},
      {FakeReply::json(R"({"choices":[{"index":0}]})"), "invalid_structured_output",
       "Gemini returned an unreadable structured response."},
      {FakeReply::json(openai_chat_body("Here it is: {\"a\":1}")), "invalid_structured_output",
       "Gemini did not return JSON matching the requested structured-output contract."},
      {FakeReply::status_only(400), "provider_rejected_request", "Gemini rejected the structured request."},
      {FakeReply::status_only(404), "model_unavailable", "The selected Gemini model is not available."},
      {FakeReply::status_only(403), "authentication_failed", "Gemini rejected the saved API key."},
      {FakeReply::status_only(413), "request_too_large", "The request is too large for Gemini."},
      {FakeReply::close_without_answer(), "unknown", "The Gemini request failed before completion."},
  };
  for (const auto& c : cases) {
    fake.script("POST", "/v1beta/openai/chat/completions", c.reply);
    auto r = call("gemini", "g");
    // The messages repeat between cases, so the trace shows the expected text and not which of
    // those cases ran.
    SCOPED_TRACE(c.message);
    expect_failure(r, c.code, c.message);
  }
  // The fake is shared by the whole loop, so twelve cases must leave twelve requests; a retry
  // would raise the count.
  EXPECT_EQ(fake.requests().size(), std::size(cases)) << "one exchange per call, never retried";
  // Changing the root in the context moves the next call to a port where nobody listens, which
  // gives the unreachable message.
  ctx.gemini_api_root = "http://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/v1beta/openai";
  expect_failure(call("gemini", "g"), "provider_unavailable", "Gemini is not reachable.");
}

TEST_F(StructuredCallTest, CloudRefusalsSendNothing) {
  // Pending high-risk review with the vault blocking cloud use: the key was read, nothing sent.
  vault.put(make_item("review_1", "Project Falcon", "project", "pending", "high"));
  select_cloud("openai", "gpt", "k");
  auto r = call("openai", "gpt");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::ProviderPreflightBlocked);
  // The block has an error kind of its own, and the payload must carry the matching code for the
  // caller to act on.
  EXPECT_EQ(to_error_payload(r.error()).code, "provider_preflight_blocked");

  // The review is still pending, yet the missing key is what gets reported: the key is checked
  // before the vault.
  save({{"selectedProviderId", "openai"}, {"ollamaBaseUrl", ""}, {"openaiModelId", "gpt"}, {"clearOpenaiApiKey", true}});
  expect_failure(call("openai", "gpt"), "not_configured", "Save an API key for the selected BYOK provider before using it.");
  // Covers both refusals above, since the fake keeps its requests for the whole test.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(StructuredCallTest, SavedKeysAppearNowhereButTheAuthorizationHeader) {
  const std::string key = "sk-very-secret-4242";
  ::testing::internal::CaptureStderr();
  // Collects the text that callers receive, so one search covers the settings views, the error
  // payloads and the diagnostics.
  std::string answers;
  auto saved = services::providers::update_provider_settings(*tw::json::read_value<records::UpdateProviderSettingsRequest>(
      Json{{"selectedProviderId", "openai"}, {"ollamaBaseUrl", ""}, {"openaiModelId", "gpt"}, {"openaiApiKey", key}}));
  ASSERT_TRUE(saved.has_value());
  answers += tw::json::write_compact(*saved);
  fake.script("GET", "/v1/models", FakeReply::status_only(401));
  fake.script("POST", "/v1/chat/completions", FakeReply::status_only(500));
  auto listed = services::providers::get_provider_settings();
  answers += tw::json::write_compact(*listed);
  // One error comes from a real call that the fake answers with 500, the other is built directly
  // for a 401. The diagnostic is searched as well, because it may hold detail that the payload
  // leaves out.
  for (auto error : {call("openai", "gpt").error(), p::byok_status_error(401, "openai", false)}) {
    answers += serialize_error_payload(to_error_payload(error)).dump();
    answers += error.diagnostic();
  }
  // Ends the capture started above, so everything written to stderr by the update and the calls is
  // in this string.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answers.find(key), std::string::npos);
  EXPECT_EQ(err.find(key), std::string::npos);
  // Walks every file, not only preferences.json, so a copy of the key left under another name
  // would be found too.
  for (const auto& e : std::filesystem::recursive_directory_iterator(preferences_folder()))
    if (e.is_regular_file()) EXPECT_EQ(read_file(e.path()).find(key), std::string::npos) << e.path();
  for (const auto& e : std::filesystem::recursive_directory_iterator(vault.path()))
    if (e.is_regular_file()) EXPECT_EQ(read_file(e.path()).find(key), std::string::npos) << e.path();
  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // Shows that the key was really loaded and used. Without this, the searches above would also
  // pass if it had never been stored.
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer " + key);
}

}  // namespace
}  // namespace tw::testing
