// Model listing and the connection test for the three providers, and hostile answer bodies.
#include "provider_test_support.hpp"
#include "platform/secret_store.hpp"
#include "services/providers/provider_registry.hpp"
#include "services/providers/structured_call.hpp"
#include "support/privacy_vault.hpp"

namespace tw::testing {
namespace {

namespace p = services::providers;
using Json = nlohmann::json;

// Each test saves a provider choice, queues canned HTTP replies on a fake server by method and
// path, runs the real listing, connection test or structured call, and compares the result, the
// error text and the recorded requests. Replies queued for one path are used up in the order they
// were queued, so every call that reaches the network needs its own reply beforehand. The
// structured call for Ollama fetches the model list before it sends a chat, which is why some
// tests queue two replies for one call. This helper puts each id in brackets so that empty ids,
// repeats and order show in a single string comparison.
std::string ids(const std::vector<records::ProviderModelView>& models) {
  std::string out;
  for (const auto& m : models) out += "[" + m.model_id + "]";
  return out;
}

class ModelListingTest : public ProviderTest {};

TEST_F(ModelListingTest, OllamaListsInstalledModelsByteSorted) {
  // The configured name is absent from the reply below and the listing still succeeds, so listing
  // does not depend on the configured model.
  select_ollama("unused");
  // One body mixes the shapes a row may take: full details, empty details, no details, a repeated
  // name and an empty name. The extra members "family" and "extra" must be ignored rather than
  // refused.
  fake.script("GET", "/api/tags",
              FakeReply::json(R"({"models":[{"name":"qwen3:8b","details":{"parameter_size":"8.2B","quantization_level":"Q4_K_M","family":"qwen3"}},)"
                              R"({"name":"Zeta"},{"name":"llama3"},{"name":"llama3.1:8b","details":{}},{"name":"llama3"},{"name":""}],"extra":1})"));
  auto models = p::list_models_for_provider(ctx, "ollama");
  ASSERT_TRUE(models.has_value()) << models.error().text();
  // Bytes: "" < "Zeta" < "llama3" (twice, both kept) < "llama3.1:8b" < "qwen3:8b".
  EXPECT_EQ(ids(*models), "[][Zeta][llama3][llama3][llama3.1:8b][qwen3:8b]");
  // Sorting puts qwen3:8b last although the server sent it first. The exact text also pins the
  // member order and shows that "family" is not passed on.
  EXPECT_EQ(tw::json::write_compact(models->back()),
            R"({"modelId":"qwen3:8b","displayName":"qwen3:8b","parameterSize":"8.2B","quantizationLevel":"Q4_K_M"})");
  // Index 1 is Zeta because the empty name sorts ahead of it. Absent details come out as explicit
  // nulls, not as left-out members.
  EXPECT_EQ(tw::json::write_compact((*models)[1]),
            R"({"modelId":"Zeta","displayName":"Zeta","parameterSize":null,"quantizationLevel":null})");
  const auto reqs = fake.requests();
  // The count is asserted before the elements are read, since indexing an empty list would be
  // undefined behaviour. It also proves that one listing costs one request.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/api/tags");
}

TEST_F(ModelListingTest, ConnectionTestCountsAndWordsTheOutcome) {
  select_ollama("a");
  // The repeated "a" counts twice, so three rows give modelCount 3. The configured model "a" is
  // among them, so the message ends after the count.
  fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body({"a", "b", "a"})));
  fake.script("GET", "/api/tags", FakeReply::json(R"({"models":[]})"));
  auto s = p::test_provider_connection(ctx, "ollama");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(tw::json::write_compact(*s),
            R"({"providerId":"ollama","available":true,"modelCount":3,"message":"Ollama is reachable with 3 installed model(s)."})");
  // This call takes the second queued reply. An empty list is still a successful test with count
  // 0; the missing model is reported in the message, not as an error.
  s = p::test_provider_connection(ctx, "ollama");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->model_count, 0u);
  EXPECT_EQ(s->message,
            "Ollama is reachable, but it reports no installed local models. The configured model a is not installed. No "
            "installed model has its name: install it with `ollama pull a`, or choose an installed model in Settings.");

  select_cloud("gemini", "g", "g-key");
  // Trimming turns " b " into "b", which then meets the other "b"; the blank id is dropped and "B"
  // stays apart because case counts. That leaves B, a and b, hence 3.
  fake.script("GET", "/v1beta/openai/models", FakeReply::json(openai_models_body({" b ", "a", "b", "  ", "B"})));
  // A cloud answer without "data" is taken as an empty list, unlike an Ollama answer without
  // "models", which is an error.
  fake.script("GET", "/v1beta/openai/models", FakeReply::json(R"({"object":"list"})"));
  s = p::test_provider_connection(ctx, "gemini");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->model_count, 3u) << "trimmed, blanks dropped, repeats counted once";
  EXPECT_EQ(s->message, "Gemini accepted the saved API key and listed 3 model(s).");
  s = p::test_provider_connection(ctx, "gemini");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->message, "Gemini accepted the saved API key, but no models were listed.");
}

// Reachable is not usable: the test says when the configured model is not among the installed
// ones, and which installed ones carry its name. Without a tag Ollama means ":latest".
TEST_F(ModelListingTest, ConnectionTestSaysWhenTheConfiguredModelIsNotInstalled) {
  // The 8b tag stands before 70b here, while the expected messages name 70b first: suggestions are
  // sorted by bytes, and "7" comes before "8".
  const std::vector<std::string> installed = {"llama3.1:8b", "llama3.1:70b", "qwen3:8b", "mistral:latest"};
  const std::string reachable = "Ollama is reachable with 4 installed model(s).";
  // The first three rows count as installed: an exact name, one that differs only in letter case,
  // and "mistral", which matches mistral:latest. The other three are not installed. "llama3.1"
  // stands for llama3.1:latest, which is absent, so its two tagged relatives are offered; "gemma3"
  // has no relatives and gets the other wording.
  struct Case {
    const char* configured;
    std::string message;
  } cases[] = {
      {"qwen3:8b", reachable},
      {"Qwen3:8B", reachable},
      {"mistral", reachable},
      {"llama3.1", reachable + " The configured model llama3.1 is not installed. Installed models of that name: "
                               "llama3.1:70b, llama3.1:8b. Choose one of them in Settings, or install it with `ollama "
                               "pull llama3.1`."},
      {"llama3.1:405b", reachable + " The configured model llama3.1:405b is not installed. Installed models of that "
                                    "name: llama3.1:70b, llama3.1:8b. Choose one of them in Settings, or install it "
                                    "with `ollama pull llama3.1:405b`."},
      {"gemma3", reachable + " The configured model gemma3 is not installed. No installed model has its name: install "
                             "it with `ollama pull gemma3`, or choose an installed model in Settings."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    select_ollama(c.configured);
    // Each round makes one connection test and so needs one reply; the installed list stays the
    // same and only the configured name changes.
    fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body(installed)));
    auto s = p::test_provider_connection(ctx, "ollama");
    ASSERT_TRUE(s.has_value()) << s.error().text();
    EXPECT_EQ(s->message, c.message);
  }
}

// Ollama names its list even when it is empty; an answer without `models` is another server at
// the address (an OpenAI-compatible one, a stub), not an Ollama without models, and the listing,
// the connection test and the chat path all say so in the chat path's words.
TEST_F(ModelListingTest, AModelListWithoutModelsIsNotOllama) {
  // The three calls must give this same sentence for each body, so a change of wording in one of
  // them alone fails here.
  constexpr const char* kNotOllama =
      "The server at the Ollama base URL answered, but not as Ollama does, so no model was at fault. Its answer is "
      "JSON, but not in the form of the reply Tellwick asked for. Check that the base URL points at Ollama itself, "
      "not at a proxy or another server.";
  PrivacyVault vault;
  const Json schema = {{"type", "object"}};
  // The last body shows that the member name is matched with its case: "Models" does not stand in
  // for "models".
  for (const std::string body : {R"({})", R"({"object":"list","data":[{"id":"llama3","object":"model"}]})",
                                 R"({"data":[]})", R"({"Models":[]})"}) {
    SCOPED_TRACE(body);
    select_ollama("m");
    fake.script("GET", "/api/tags", FakeReply::json(body));
    auto listed = p::list_models_for_provider(ctx, "ollama");
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().provider_code(), "invalid_structured_output");
    EXPECT_EQ(listed.error().text(), kNotOllama);

    // The listing above used up its reply, so the same body is queued again for the connection
    // test, and once more for the chat call.
    fake.script("GET", "/api/tags", FakeReply::json(body));
    auto tested = p::test_provider_connection(ctx, "ollama");
    ASSERT_FALSE(tested.has_value()) << "not \"reachable, no models\"";
    EXPECT_EQ(tested.error().text(), kNotOllama);

    // The chat path lists first, and stops there without sending a chat request.
    fake.script("GET", "/api/tags", FakeReply::json(body));
    auto chat = p::call_structured_provider(ctx, vault.path().string(), "ollama", "m", "s", "u", schema);
    ASSERT_FALSE(chat.has_value());
    EXPECT_EQ(chat.error().text(), kNotOllama);
    // The fake keeps its requests from round to round, so this also covers the bodies tried
    // earlier in the loop.
    EXPECT_TRUE(fake.requests_to("POST", "/api/chat").empty());
  }
}

TEST_F(ModelListingTest, CloudListingSendsTheTrimmedKeyToItsRoot) {
  // The blanks and the line break around the key must be gone by the time it is sent; the header
  // check below expects the bare key.
  select_cloud("openai", "gpt", "  sk-listing \n");
  // Four entries become three: " gpt-a" loses its blank and the second "gpt-b" is merged. "GPT"
  // comes first because capital letters sort before small ones in byte order.
  fake.script("GET", "/v1/models", FakeReply::json(openai_models_body({"gpt-b", " gpt-a", "gpt-b", "GPT"})));
  auto models = p::list_models_for_provider(ctx, "openai");
  ASSERT_TRUE(models.has_value()) << models.error().text();
  EXPECT_EQ(ids(*models), "[GPT][gpt-a][gpt-b]");
  EXPECT_EQ(models->front().parameter_size, std::nullopt);
  const auto reqs = fake.requests_to("GET", "/v1/models");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer sk-listing");
  // The request must carry no user-agent header at all; nullopt means absent, not empty.
  EXPECT_EQ(reqs[0].header("user-agent"), std::nullopt);
}

TEST_F(ModelListingTest, RefusalsBeforeAnyRequest) {
  select_cloud("gemini", "g", "g-key");
  struct Case {
    const char* provider;
    const char* code;
    const char* message;
  };
  // Gemini stays selected throughout. A known provider that is not the selected one, an unknown
  // name and an empty name each get their own message under the same code. The id is not trimmed,
  // so " gemini" counts as unknown.
  for (const auto& c : {Case{"openai", "not_configured", "The requested provider is not the explicitly selected Tellwick provider."},
                        Case{" gemini", "not_configured", "The selected provider is not registered."},
                        Case{"", "not_configured", "Select a provider before running this operation."}}) {
    SCOPED_TRACE(c.provider);
    auto r = p::list_models_for_provider(ctx, c.provider);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().provider_code(), c.code);
    EXPECT_EQ(r.error().text(), c.message);
  }
  // A stored key of spaces only, and one with a control character inside.
  const auto prefs = preferences_folder() / "preferences.json";
  // Seals a key and writes it straight into the preferences file, past the checks made on saving,
  // so that the reading side meets a key the settings command would not store. The temporary
  // stream closes at the end of its statement, so the file is complete before the next call reads
  // it.
  auto rewrite_key = [&](std::string_view plain) {
    auto sealed = platform::protect_api_key(plain);
    ASSERT_TRUE(sealed.has_value());
    auto doc = Json::parse(read_file(prefs));
    doc["geminiApiKeyCiphertext"] = *sealed;
    std::ofstream(prefs) << doc.dump();
  };
  rewrite_key("   ");
  auto r = p::list_models_for_provider(ctx, "gemini");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Save an API key for the selected BYOK provider before using it.");
  // A line break inside a header value would end that header and begin another. The stored key is
  // therefore reported as unreadable, under a different code from a missing key.
  rewrite_key("g-key\r\nX-Injected: 1");
  r = p::list_models_for_provider(ctx, "gemini");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().provider_code(), "secret_storage_failed");
  EXPECT_EQ(r.error().text(), "The saved API key is unreadable. Clear it and enter the key again.");
  // No reply was queued anywhere in this test, and the empty record shows that every refusal came
  // before the network was used.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ModelListingTest, ListingStatusesAreNotModelRequests) {
  select_ollama("m");
  // A 404 on a model list cannot mean a missing model, so the expected text blames the address and
  // port instead.
  fake.script("GET", "/api/tags", FakeReply::status_only(404));
  auto r = p::list_models_for_provider(ctx, "ollama");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().provider_code(), "provider_unavailable");
  EXPECT_EQ(r.error().text(),
            "Ollama returned an unsuccessful HTTP response. Ollama said: \u201Cstatus 404\u201D. The server at the base "
            "URL has no Ollama model list (/api/tags), so it is not Ollama: check that the port in the base URL is the "
            "one Ollama listens on (11434 unless changed).");

  select_cloud("openai", "gpt", "k");
  // The three statuses are queued in the order of the table below, and each pass of the loop takes
  // the next one: 400, then 404, then 401. Reordering one side alone breaks the pairing.
  fake.script("GET", "/v1/models", FakeReply::status_only(400));
  fake.script("GET", "/v1/models", FakeReply::status_only(404));
  fake.script("GET", "/v1/models", FakeReply::status_only(401));
  for (const auto& [code, message] :
       {std::pair{"provider_rejected_request", "OpenAI rejected the structured request. OpenAI said: \u201Cstatus 400\u201D."},
        std::pair{"provider_unavailable", "OpenAI returned an unsuccessful HTTP response. OpenAI said: \u201Cstatus 404\u201D."},
        std::pair{"authentication_failed", "OpenAI rejected the saved API key. Check the key in Settings, or save a new one."}}) {
    r = p::list_models_for_provider(ctx, "openai");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().provider_code(), code);
    EXPECT_EQ(r.error().text(), message);
  }
}

// One table of hostile bodies, served to each answer reader; each gets its reader's unreadable
// message and nothing crashes.
TEST_F(ModelListingTest, HostileBodiesAreUnreadableForEveryReader) {
  // Builds 200 nested empty arrays. The brackets balance, so only the depth is wrong with this
  // value.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "[";
  for (int i = 0; i < 200; ++i) deep += "]";
  // One row holds a body for each of the four readers. The flags change how the reply is
  // delivered, not its text: above_cap replaces the body with an oversized one, and cut breaks the
  // transfer off.
  struct Hostile {
    const char* what;
    std::string tags, models, ollama_chat, openai_chat;
    bool above_cap = false, cut = false;
  };
  // The flags are positional: a lone true sets above_cap, while "false, true" sets cut. The
  // cut-off row uses well-formed bodies, so the broken transfer alone must cause the failure. In
  // the deep row, substr(1) removes the opening brace of a good chat body so that the nested
  // member can be placed in front of the rest.
  const std::vector<Hostile> table = {
      {"malformed", "{\"models\":[", "{\"data\":[}", "{\"message\":", "{\"choices\":[{]}"},
      {"repeated member", R"({"models":[],"models":[]})", R"({"data":[{"id":"a","id":"b"}]})",
       R"({"message":{"content":"{}"},"message":{"content":"{}"}})", R"({"choices":[{"message":{"content":"{}","content":"{}"}}]})"},
      {"wrong type", R"({"models":[{"name":5}]})", R"({"data":{"id":"a"}})", R"({"message":{"content":{}}})",
       R"({"choices":[{"message":{"content":7}}]})"},
      {"trailing text", R"({"models":[]} x)", R"({"data":[]}{})", ollama_chat_body("{}") + "\n]", openai_chat_body("{}") + " true"},
      {"invalid UTF-8", "{\"models\":[{\"name\":\"\xC3\x28\"}]}", "{\"data\":[{\"id\":\"\xFF\"}]}",
       "{\"message\":{\"content\":\"\xED\xA0\x80\"}}", "{\"choices\":[{\"message\":{\"content\":\"\xC0\xAF\"}}]}"},
      // Deeper than the reader's budget, in a member the readers otherwise skip.
      {"too deep", "{\"x\":" + deep + ",\"models\":[]}", "{\"x\":" + deep + ",\"data\":[]}",
       "{\"x\":" + deep + "," + ollama_chat_body("{}").substr(1), "{\"x\":" + deep + "," + openai_chat_body("{}").substr(1)},
      {"empty", "", "", "", ""},
      {"missing required member", R"({"models":[{"details":{}}]})", R"({"data":[{"object":"model"}]})", R"({"message":{}})",
       R"({"choices":[{"index":0}]})"},
      {"cut off", ollama_tags_body({"a"}), openai_models_body({"a"}), ollama_chat_body("{}"), openai_chat_body("{}"), false, true},
      {"above the cap", "", "", "", "", true},
  };
  // Both providers get 30 seconds for the whole exchange, leaving time for the oversized body to
  // be refused for its size rather than for lateness.
  ctx.ollama_limits.whole = std::chrono::seconds(30);
  ctx.byok_limits.whole = std::chrono::seconds(30);
  // above_cap is tested first and ignores the body. The reply is only 10 bytes over the cap, so it
  // checks the limit closely.
  auto reply = [](const Hostile& h, const std::string& body) {
    if (h.above_cap) return FakeReply::huge(p::kAnswerCapBytes + 10);
    if (h.cut) return FakeReply::cut_off(body);
    return FakeReply::json(body);
  };
  PrivacyVault vault;
  const Json schema = {{"type", "object"}};
  // The reader's sentence, then what came back (each kind is named in the cause tests).
  const auto expect_lead = [](const std::string& text, const std::string& lead) {
    EXPECT_TRUE(text.starts_with(lead + " ") && text.size() > lead.size() + 20) << text;
  };
  for (const auto& h : table) {
    SCOPED_TRACE(h.what);
    select_ollama("m");
    fake.script("GET", "/api/tags", reply(h, h.tags));
    auto listed = p::list_models_for_provider(ctx, "ollama");
    ASSERT_FALSE(listed.has_value());
    expect_lead(listed.error().text(), "Ollama returned an unreadable model-list response.");

    // The chat path reads the model list first, so a well-formed list is needed here for the bad
    // chat body to be reached at all. The list is empty, and the chat request is still expected to
    // go out.
    fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body({})));
    fake.script("POST", "/api/chat", reply(h, h.ollama_chat));
    auto chat = p::call_structured_provider(ctx, vault.path().string(), "ollama", "m", "s", "u", schema);
    ASSERT_FALSE(chat.has_value());
    expect_lead(chat.error().text(), "The server at the Ollama base URL answered, but not as Ollama does, so no model was at fault.");

    select_cloud("openai", "gpt", "k");
    fake.script("GET", "/v1/models", reply(h, h.models));
    listed = p::list_models_for_provider(ctx, "openai");
    ASSERT_FALSE(listed.has_value());
    expect_lead(listed.error().text(), "OpenAI returned an unreadable model-list response.");

    // Only the chat reply is queued, because the cloud path sends its chat request without listing
    // models first.
    fake.script("POST", "/v1/chat/completions", reply(h, h.openai_chat));
    chat = p::call_structured_provider(ctx, vault.path().string(), "openai", "gpt", "s", "u", schema);
    ASSERT_FALSE(chat.has_value());
    expect_lead(chat.error().text(), "OpenAI returned an unreadable structured response.");
  }
}

}  // namespace
}  // namespace tw::testing
