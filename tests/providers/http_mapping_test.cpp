// Status and transport mapping, the client's limits and request form, against the fake server.
#include "provider_test_support.hpp"
#include "services/providers/base_url.hpp"
#include "services/providers/ollama_provider.hpp"
#include "services/providers/provider_registry.hpp"
#include "services/providers/structured_call.hpp"
#include "support/fake_tls_server.hpp"
#include "support/privacy_vault.hpp"

namespace tw::testing {
namespace {

namespace p = services::providers;
using namespace std::chrono_literals;

// Each row feeds the same status to both mappers, because Ollama and the cloud providers word
// their errors differently and sometimes use other codes.
struct StatusCase {
  std::uint16_t status;
  // Tells a request that names a model from a model listing. It matters for 404: with a model the
  // answer means that the model is missing, without one it is just an unsuccessful response.
  bool model_request;
  const char* ollama_code;
  const char* ollama_message;
  const char* byok_code;
  const char* byok_message;  // for the label "Gemini"
};

TEST(StatusMapping, EveryStatusGetsItsCodeAndSentence) {
  // Only 400 gives the two sides different codes: Ollama reports `provider_unavailable`, a cloud
  // provider `provider_rejected_request`. The 300 row shows that a status below 400 is an error as
  // well, not a success.
  const StatusCase cases[] = {
      {400, true, "provider_unavailable", "Ollama returned an unsuccessful HTTP response.", "provider_rejected_request",
       "Gemini rejected the structured request."},
      {400, false, "provider_unavailable", "Ollama returned an unsuccessful HTTP response.", "provider_rejected_request",
       "Gemini rejected the structured request."},
      {401, false, "authentication_failed", "Ollama rejected the request as unauthorized.", "authentication_failed",
       "Gemini rejected the saved API key."},
      {403, true, "authentication_failed", "Ollama rejected the request as unauthorized.", "authentication_failed",
       "Gemini rejected the saved API key."},
      {404, true, "model_unavailable", "The selected Ollama model is not available.", "model_unavailable",
       "The selected Gemini model is not available."},
      {404, false, "provider_unavailable", "Ollama returned an unsuccessful HTTP response.", "provider_unavailable",
       "Gemini returned an unsuccessful HTTP response."},
      {408, true, "timeout", "The Ollama request timed out.", "timeout", "The Gemini request timed out."},
      {413, false, "request_too_large", "The selected Voice Evidence is too large for the provider request.",
       "request_too_large", "The request is too large for Gemini."},
      {429, true, "rate_limited", "Ollama temporarily refused the request because it is rate limited.", "rate_limited",
       "Gemini temporarily refused the request because it is rate limited."},
      {300, true, "provider_unavailable", "Ollama returned an unsuccessful HTTP response.", "provider_unavailable",
       "Gemini returned an unsuccessful HTTP response."},
      {500, true, "provider_unavailable", "Ollama returned an unsuccessful HTTP response.", "provider_unavailable",
       "Gemini returned an unsuccessful HTTP response."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.model_request ? " model" : " listing"));
    const AppError o = p::ollama_status_error(c.status, c.model_request);
    EXPECT_EQ(o.provider_code(), c.ollama_code);
    EXPECT_EQ(o.text(), c.ollama_message);
    // The mapper takes the provider's id and puts its label into the sentence, so `gemini` becomes
    // "Gemini".
    const AppError b = p::byok_status_error(c.status, "gemini", c.model_request);
    EXPECT_EQ(b.provider_code(), c.byok_code);
    EXPECT_EQ(b.text(), c.byok_message);
    const auto payload = to_error_payload(b);
    EXPECT_EQ(payload.detail, std::nullopt) << "provider errors keep code and message, detail null";
  }
  // `ollama` has no label among the cloud providers, so the sentence falls back to "BYOK provider"
  // and does not fail.
  EXPECT_EQ(p::byok_status_error(500, "ollama", true).text(), "BYOK provider returned an unsuccessful HTTP response.");
  EXPECT_EQ(p::byok_status_error(400, "openai", false).text(), "OpenAI rejected the structured request.");
  // Success is 200 to 299. Both ends and their outer neighbours, 199 and 300, are checked, so an
  // off-by-one at either end shows.
  EXPECT_TRUE(p::is_success_status(200) && p::is_success_status(299));
  EXPECT_FALSE(p::is_success_status(199) || p::is_success_status(300));
}

// Other tests here shorten these limits to run quickly, so a wrong production value would pass
// them unnoticed. It is caught here.
TEST(ClientLimits, TheRealLimitsAreTheOnesGiven) {
  EXPECT_EQ(p::kOllamaLimits.connect, 3s);
  EXPECT_EQ(p::kOllamaLimits.whole, 120s);
  EXPECT_EQ(p::kByokLimits.connect, 5s);
  EXPECT_EQ(p::kByokLimits.whole, 120s);
  // A context built without arguments must already hold the real limits, since code that sets none
  // relies on them.
  const p::ProviderContext defaults;
  EXPECT_EQ(defaults.ollama_limits.connect, 3s);
  EXPECT_EQ(defaults.ollama_limits.whole, 120s);
  EXPECT_EQ(defaults.byok_limits.connect, 5s);
  EXPECT_EQ(defaults.byok_limits.whole, 120s);
  // Only the scheme and the end of each root are checked. The end matters because request paths
  // such as `/models` are appended to it.
  EXPECT_TRUE(defaults.openai_api_root.starts_with("https://") && defaults.openai_api_root.ends_with("/v1"));
  EXPECT_TRUE(defaults.gemini_api_root.starts_with("https://") && defaults.gemini_api_root.ends_with("/v1beta/openai"));
  // 33,554,432 bytes, which the message about an oversized answer gives as 32 MiB.
  EXPECT_EQ(p::kAnswerCapBytes, 32u * 1024 * 1024);
}

class TransportTest : public ProviderTest {
 protected:
  void SetUp() override {
    select_ollama("qwen3:8b");
    // 1000 ms to connect and 700 ms for the whole exchange, short enough to let a time-out happen
    // in a test. In messages both read as "1 second", since 700 ms is rounded up.
    ctx.ollama_limits = {1000ms, 700ms};
  }
  std::expected<std::vector<records::ProviderModelView>, AppError> list() {
    return p::list_models_for_provider(ctx, "ollama");
  }
  // `ASSERT_FALSE` in a helper leaves only the helper, not the test that called it. A loop over
  // cases therefore goes on with its next row after a listing that wrongly succeeded.
  void expect_error(const std::expected<std::vector<records::ProviderModelView>, AppError>& r, const char* code,
                    const char* message) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().provider_code(), code);
    EXPECT_EQ(r.error().text(), message);
  }
};

// Each row makes the fake server fail in its own way and expects the code and the full sentence. A
// time limit that has passed is reported as a time-out even if part of the body has arrived, and
// not as a broken answer.
TEST_F(TransportTest, FailuresAreClassifiedTimeOutFirst) {
  struct Case {
    const char* what;
    FakeReply reply;
    const char* code;
    std::string message;
  };
  const std::string tags = ollama_tags_body({"a", "b", "c", "d"});
  // Built from the fake server's own address, because its port is known only at run time.
  const std::string timed_out =
      "The Ollama request timed out. No answer came from " + fake.base_url() +
      " within the time limit (1 second to connect, 1 second for the whole answer). A large model may still be "
      "loading, or this computer may be busy: try again in a minute, or choose a smaller model in Settings.";
  // The trickling row shows that the limit covers the whole answer and not the pause between two
  // pieces. The oversized row goes one byte past the cap, the smallest answer that must be refused
  // for its size. The cut-off row expects the count of bytes that did arrive, here the full length
  // of `tags`.
  const Case cases[] = {
      {"no head before the limit", FakeReply::json(tags).after(2000ms), "timeout", timed_out},
      {"body still trickling at the limit", FakeReply::trickled(tags, 4, 100ms), "timeout", timed_out},
      {"accepted, never answered", FakeReply::silent(), "timeout", timed_out},
      {"closed without an answer", FakeReply::close_without_answer(), "unknown",
       "The Ollama request failed before completion."},
      {"cut off after the head", FakeReply::cut_off(tags), "invalid_structured_output",
       "Ollama returned an unreadable model-list response. Its answer broke off after " + std::to_string(tags.size()) +
           " bytes, before its end: the connection was cut. Try again."},
      {"above the answer cap", FakeReply::huge(p::kAnswerCapBytes + 1), "invalid_structured_output",
       "Ollama returned an unreadable model-list response. Its answer ran past 32 MiB, more than any answer Tellwick "
       "asks for. Check that the base URL points at Ollama itself, not at a proxy or another server."},
      {"a redirect is not followed", FakeReply::json("{}", 302), "provider_unavailable",
       "The server at the Ollama base URL answered with a redirect (HTTP 302), which Tellwick does not follow. Check "
       "that the address points at Ollama itself."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // More than 32 MiB has to arrive before the cap is hit. With 700 ms the time limit could pass
    // first and the row would see a time-out. The other branch puts the short limit back for the
    // redirect row that follows. The comparison goes through `string_view` because `==` on two
    // `const char*` compares addresses.
    if (std::string_view(c.what) == "above the answer cap") ctx.ollama_limits.whole = 20s;
    else ctx.ollama_limits.whole = 700ms;
    // A copy, since the table is const and the reply still needs its header.
    auto reply = c.reply;
    // Every reply gets the header, though it only means something for the 302. It points back at
    // the fake server, so a followed redirect would show up among its requests.
    reply.headers.push_back("Location: " + fake.base_url() + "/elsewhere");
    fake.script("GET", "/api/tags", reply);
    const auto start = std::chrono::steady_clock::now();
    expect_error(list(), c.code, c.message.c_str());
    // For the oversized answer the limit is 20 s, so finishing within 15 s shows that the cap
    // ended the exchange and not the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  }
  // The error text alone would not prove that the redirect was left alone; the absence of a
  // request to its target does.
  EXPECT_TRUE(fake.requests_to("GET", "/elsewhere").empty());
}

// Where nothing answers the sentence names the address and what to check: Ollama running, the
// port, and http for a server that speaks no TLS; a cloud provider the network.
TEST_F(TransportTest, AnAddressThatDoesNotAnswerIsNamedWithWhatToCheck) {
  // The port is free when it is picked, so a connection to it finds no listener.
  const std::string nothing = "http://127.0.0.1:" + std::to_string(unused_loopback_port());
  // The same fake server, addressed with https although it speaks plain HTTP. The TCP connection
  // succeeds and the TLS handshake then fails, which must read differently from a port where
  // nothing answers.
  const std::string plain_as_https = "https://127.0.0.1:" + std::to_string(fake.port());
  struct Case {
    const char* what;
    std::string base;
    std::string message;
  } cases[] = {
      {"nothing listening on the port", nothing,
       "Ollama is not reachable at the configured local address. Nothing answered at " + nothing +
           ". Check that Ollama is running on this computer (start it, or run `ollama serve`) and that the port in "
           "the base URL is the one it listens on (11434 unless changed)."},
      {"https to a plain HTTP server", plain_as_https,
       "Ollama is not reachable at the configured local address. A server answered at " + plain_as_https +
           ", but no secure connection could be made with it. Ollama speaks plain HTTP unless a proxy adds "
           "encryption: write the base URL with http:// instead of https://."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Saves the address of the row over the one chosen in `SetUp`. No reply is scripted, because
    // neither case gets as far as a request.
    save({{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", c.base}, {"ollamaModelId", "qwen3:8b"}});
    expect_error(list(), "provider_unavailable", c.message.c_str());
  }
  // Must stay ahead of the OpenAI part below, which does send a request to this server.
  EXPECT_TRUE(fake.requests().empty()) << "the handshake is no request";

  // The root is quoted in full in the message, including `/v1`, so the user sees the address that
  // was really tried.
  ctx.openai_api_root = nothing + "/v1";
  select_cloud("openai", "gpt", "sk-test");
  auto listed = p::list_models_for_provider(ctx, "openai");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().provider_code(), "provider_unavailable");
  EXPECT_EQ(listed.error().text(), "OpenAI is not reachable. Nothing answered at " + nothing +
                                       "/v1. Check that this computer is connected to the internet and that no "
                                       "firewall or proxy blocks the address, then try again.");
  ctx.openai_api_root = fake.base_url() + "/v1";
  // `SetUp` shortens only the Ollama limits. Cloud providers have their own, and without this line
  // the silent server would hold the test for the full 120 s.
  ctx.byok_limits = {1000ms, 700ms};
  fake.script("GET", "/v1/models", FakeReply::silent());
  listed = p::list_models_for_provider(ctx, "openai");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().provider_code(), "timeout");
  // The same rounding as for Ollama, 700 ms to 1 second, but the advice differs: a busy provider
  // or slow network in place of a model that is still loading.
  EXPECT_EQ(listed.error().text(), "The OpenAI request timed out. No answer came from " + fake.base_url() +
                                       "/v1 within the time limit (1 second to connect, 1 second for the whole "
                                       "answer). OpenAI may be busy, or the network slow: try again in a minute, or "
                                       "with less material.");
}

// A silent server and the real limits leave cancellation as the only thing that can end this
// exchange early.
TEST_F(TransportTest, StoppingAbortsAPendingExchangeAtOnce) {
  ctx.ollama_limits = p::kOllamaLimits;  // 120 s would pass otherwise
  const auto start = std::chrono::steady_clock::now();
  // A callback that turns true 300 ms after the start, so the request is already waiting by then.
  // `start` is captured by value because the callback is stored in `ctx`, which outlives this
  // function's locals.
  ctx.cancelled = [start] { return std::chrono::steady_clock::now() - start > 300ms; };
  fake.script("GET", "/api/tags", FakeReply::silent());
  // A stopped request gets the same code and sentence as a connection closed without an answer.
  // Callers cannot tell the two apart from the error.
  expect_error(list(), "unknown", "The Ollama request failed before completion.");
  // Leaves 2.7 s after the callback turns true for the client to notice it, far below the 120 s
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(TransportTest, LocalhostIsPinnedToLoopbackAndSentPlainly) {
  // The trailing slash is deliberate: the request further down must go to `/api/tags` and not
  // `//api/tags`. No model id is saved either, as a listing does not need one.
  save({{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", "http://localhost:" + std::to_string(fake.port()) + "/"}});
  fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body({"m"})));
  auto r = list();
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const auto reqs = fake.requests();
  // An assertion and not an expectation, because `reqs[0]` would be out of bounds if nothing had
  // arrived.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/api/tags");
  // The request names neither the client nor a key. `nullopt` means that the header is absent,
  // which is stricter than an empty value.
  EXPECT_EQ(reqs[0].header("user-agent"), std::nullopt);
  EXPECT_EQ(reqs[0].header("authorization"), std::nullopt);
  EXPECT_TRUE(reqs[0].body.empty());
}

TEST(RetryAfter, DelaySecondsAndHttpDatesReadAsTheWait) {
  // 1994-11-06T08:49:37Z
  constexpr std::int64_t kNow = 784'111'777;
  // `seconds` without a value means that the header could not be read. That differs from 0, which
  // means the wait is already over. Dates are measured against `kNow`: 08:50:07 is 30 s after
  // 08:49:37, while 08:49:00 lies 37 s before it and gives 0, not a negative wait.
  struct Case {
    const char* value;
    std::optional<std::uint64_t> seconds;
  } cases[] = {
      {"30", 30},
      {"0", 0},
      {"Sun, 06 Nov 1994 08:50:07 GMT", 30},
      {"Sun, 06 Nov 1994 08:49:00 GMT", 0},  // already past
      {"Mon, 07 Nov 1994 08:49:37 GMT", 86'400},
      {"-5", std::nullopt},
      {"30s", std::nullopt},
      {"", std::nullopt},
      {"12345678901", std::nullopt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
  };
  // Text that merely starts well is refused: `30s` has a trailing letter, and 31 February has the
  // right form but is no real date. `12345678901` would fit into 64 bits, so it is refused for its
  // size and not because it overflows. The older date form with a full weekday name is not read
  // either.
  for (const auto& c : cases) EXPECT_EQ(p::retry_after_seconds(c.value, kNow), c.seconds) << c.value;
  // The unit changes at 120 s: 119 is still given in seconds and 120 becomes 2 minutes. Minutes
  // are rounded up, so 121 s becomes 3 minutes and the user is never told to come back too early.
  struct Wait {
    std::uint64_t seconds;
    const char* sentence;
  } waits[] = {{0, "Try again now."},         {1, "Try again in 1 second."},    {30, "Try again in 30 seconds."},
               {119, "Try again in 119 seconds."}, {120, "Try again in 2 minutes."}, {121, "Try again in 3 minutes."},
               {7200, "Try again in 2 hours."}};
  for (const auto& w : waits) EXPECT_EQ(p::retry_wait_sentence(w.seconds), w.sentence) << w.seconds;
}

// What a user reads when the answer is a refusal with a wait, a redirect, a server that is not
// Ollama, or a certificate that cannot be verified.
class CauseTest : public ProviderTest {
 protected:
  PrivacyVault vault;
  // The least a schema can ask for, any JSON object, so a failure in these tests comes from the
  // answer's form and not from a missing field.
  const nlohmann::json schema = {{"type", "object"}};
  // Runs a whole structured call, from the saved settings to the parsed answer, with fixed
  // prompts. Only the provider, the model and the scripted reply vary between tests.
  std::expected<p::StructuredCallResult, AppError> call(const std::string& provider, const std::string& model) {
    return p::call_structured_provider(ctx, vault.path().string(), provider, model, "s", "u", schema);
  }
  // Takes the reply by value and hands it back, so a header can be added to a temporary right
  // inside a table row.
  static FakeReply with(FakeReply reply, std::string header) {
    reply.headers.push_back(std::move(header));
    return reply;
  }
};

TEST_F(CauseTest, ARateLimitSaysHowLongToWaitAndARedirectThatItWasNotFollowed) {
  select_cloud("openai", "gpt", "k");
  // The wait in the header ends up in the sentence, after the general reason and the server's own
  // words, which are quoted.
  fake.script("GET", "/v1/models", with(FakeReply::status_only(429), "Retry-After: 30"));
  auto listed = p::list_models_for_provider(ctx, "openai");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().provider_code(), "rate_limited");
  EXPECT_EQ(listed.error().text(),
            "OpenAI temporarily refused the request because it is rate limited. OpenAI said: \u201Cstatus 429\u201D. "
            "Try again in 30 seconds.");
  // A wait the answer does not give, or gives unreadably, is not invented.
  fake.script("POST", "/v1/chat/completions", with(FakeReply::status_only(429), "Retry-After: soon"));
  // `soon` is neither a number nor a date, so the sentence falls back to general advice. The code
  // path is now a chat and not a listing, and both must word the refusal alike.
  auto chat = call("openai", "gpt");
  ASSERT_FALSE(chat);
  EXPECT_EQ(chat.error().text(),
            "OpenAI temporarily refused the request because it is rate limited. OpenAI said: \u201Cstatus 429\u201D. "
            "Wait a minute, then try again.");

  fake.script("POST", "/v1/chat/completions", with(FakeReply::status_only(301), "Location: " + fake.base_url() + "/moved"));
  // 301 is one of the statuses after which many HTTP clients repeat the request elsewhere by
  // themselves. Here that would send the prompt and the key to another address.
  chat = call("openai", "gpt");
  ASSERT_FALSE(chat);
  EXPECT_EQ(chat.error().provider_code(), "provider_unavailable");
  EXPECT_EQ(chat.error().text(),
            "OpenAI answered with a redirect (HTTP 301), which Tellwick does not follow. A proxy or a changed address "
            "may be the reason.");
  // Looks for a POST to the target, the method the chat request used.
  EXPECT_TRUE(fake.requests_to("POST", "/moved").empty());

  select_ollama("qwen3:8b");
  // The listing has to contain the selected model, so that the call gets as far as the chat
  // request that is refused.
  fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body({"qwen3:8b"})));
  // 600 s is above the 120 s mark, so the sentence gives it as 10 minutes.
  fake.script("POST", "/api/chat", with(FakeReply::status_only(429), "Retry-After: 600"));
  chat = call("ollama", "qwen3:8b");
  ASSERT_FALSE(chat);
  EXPECT_EQ(chat.error().text(),
            "Ollama temporarily refused the request because it is rate limited. Ollama said: \u201Cstatus 429\u201D. "
            "Try again in 10 minutes.");
}

// Two kinds of failure are kept apart. If the reply is not in Ollama's form, the server is at
// fault and trying another model would not help. If the form is right but the content is not the
// JSON asked for, the model is at fault and the next installed one is tried.
TEST_F(CauseTest, AServerThatIsNotOllamaIsToldApartFromModelsThatFailTheContract) {
  const std::string not_ollama = "The server at the Ollama base URL answered, but not as Ollama does, so no model was at fault. ";
  const std::string check = " Check that the base URL points at Ollama itself, not at a proxy or another server.";
  select_ollama("qwen3:8b");
  // Three models, so that a fallback would have somewhere to go. With one model the request count
  // below would prove nothing.
  const std::string tags = ollama_tags_body({"qwen3:8b", "llama3.1:8b", "mistral:7b"});
  // Stops inside the key `content`. The HTTP body is complete and only its JSON is not, unlike the
  // cut-off row, where the connection itself ends early.
  const std::string truncated = R"({"model":"qwen3:8b","message":{"role":"assistant","cont)";
  // A proper Ollama reply, used where the fault must lie in the delivery alone: broken off in one
  // row, sent twice in another.
  const std::string whole = ollama_chat_body("{}");
  struct Case {
    const char* what;
    FakeReply reply;
    std::string cause;
  } cases[] = {
      {"an HTML page with 200", FakeReply::json("<!DOCTYPE html><html><body>Sign in to the proxy</body></html>"),
       "It sent a web page (HTML) instead of JSON, such as a sign-in page." + check},
      {"truncated JSON with 200", FakeReply::json(truncated),
       "Its answer stops after " + std::to_string(truncated.size()) +
           " bytes, before its JSON is complete: it was cut off on the way. Try again."},
      {"cut off mid-body", FakeReply::cut_off(whole),
       "Its answer broke off after " + std::to_string(whole.size()) + " bytes, before its end: the connection was cut. Try again."},
      {"a stream where one answer was asked",
       with(FakeReply::json("{\"model\":\"qwen3:8b\",\"message\":{\"role\":\"assistant\",\"content\":\"{\"},\"done\":false}\n"
                            "{\"model\":\"qwen3:8b\",\"message\":{\"role\":\"assistant\",\"content\":\"}\"},\"done\":true}\n"),
            "Content-Type: application/x-ndjson"),
       "It sent a stream of answers, one per line (application/x-ndjson), where Tellwick asked for one whole answer." +
           check},
      {"two answers where one was asked", FakeReply::json(whole + "\n" + whole), "Its answer is not JSON." + check},
      {"another server's JSON", FakeReply::json(R"({"object":"list","data":[]})"),
       "Its answer is JSON, but not in the form of the reply Tellwick asked for." + check},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.script("GET", "/api/tags", FakeReply::json(tags));
    fake.script("POST", "/api/chat", c.reply);
    // The fake server keeps its requests from all earlier rows, so the count is taken as a
    // difference and not as a total.
    const auto before = fake.requests_to("POST", "/api/chat").size();
    auto chat = call("ollama", "qwen3:8b");
    ASSERT_FALSE(chat);
    EXPECT_EQ(chat.error().text(), not_ollama + c.cause);
    // No other model was tried and blamed.
    EXPECT_EQ(fake.requests_to("POST", "/api/chat").size(), before + 1);
  }
  // Ollama's own answers whose content is not JSON: the models are at fault, and each is tried;
  // each one's cause has its line.
  fake.script("GET", "/api/tags", FakeReply::json(tags));
  // Scripted replies are used up in order, one per request, so the three below belong to the
  // models in the order of the listing. The selected model comes first there too.
  fake.script("POST", "/api/chat", FakeReply::json(ollama_chat_body("not json at all")));
  // The content breaks off inside a string and `done_reason` is `length`. That pair gives the
  // special sentence about the output limit. The third reply is incomplete JSON as well, but
  // without that reason it gets the general sentence.
  fake.script("POST", "/api/chat",
              FakeReply::json(R"({"model":"llama3.1:8b","message":{"role":"assistant","content":"{\"title\": \"Rel"},"done":true,"done_reason":"length"})"));
  fake.script("POST", "/api/chat", FakeReply::json(ollama_chat_body("[1, 2")));
  auto chat = call("ollama", "qwen3:8b");
  ASSERT_FALSE(chat);
  // One summary line with the models in the order tried, then one line for each. The order is part
  // of the comparison, so a change in the fallback order fails here.
  EXPECT_EQ(chat.error().text(),
            "No installed local Ollama model tried by Tellwick could satisfy the structured-output contract. Tried: "
            "qwen3:8b, llama3.1:8b, mistral:7b.\n"
            "qwen3:8b: Ollama did not return JSON matching the requested structured-output contract.\n"
            "llama3.1:8b: Ollama stopped the answer of llama3.1:8b at the model's output limit, before its JSON was "
            "complete. Try again, or choose a larger model in Settings.\n"
            "mistral:7b: Ollama did not return JSON matching the requested structured-output contract.");
}

// What a cloud provider's address sent instead of a chat completion is named, with what to do.
TEST_F(CauseTest, ACloudAnswerThatIsNoCompletionNamesWhatCameBack) {
  // A cloud provider has no other installed model to fall back on, so each row expects one
  // sentence about the one answer that came.
  select_cloud("openai", "gpt-4o-mini", "sk-test");
  const std::string lead = "OpenAI returned an unreadable structured response. ";
  const std::string check =
      " A proxy, a network sign-in or a security filter between this computer and the provider may be answering in "
      "its place; check the network, then try again.";
  // A valid completion that is only needed for its first half. Cutting a real answer keeps the
  // start plausible, so the client must notice the missing end and cannot go by the first
  // characters.
  const std::string whole = openai_chat_body(R"({"title":"Weekly releases"})");
  // Used in two rows. Sent as a complete body it "stops after" its length; sent over a connection
  // that is cut it "broke off after" the same number of bytes. The cause differs though the bytes
  // are identical.
  const std::string half = whole.substr(0, whole.size() / 2);
  // Well-formed server-sent events, so the row fails because a stream came at all and not because
  // the stream is damaged.
  const std::string stream =
      "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":"
      "{\"role\":\"assistant\",\"content\":\"\"},\"finish_reason\":null}]}\n\ndata: [DONE]\n\n";
  struct Case {
    const char* what;
    FakeReply reply;
    std::string cause;
  } cases[] = {
      {"a body cut in half", FakeReply::json(half),
       "Its answer stops after " + std::to_string(half.size()) +
           " bytes, before its JSON is complete: it was cut off on the way. Try again."},
      {"a connection cut before the end", FakeReply::cut_off(half),
       "Its answer broke off after " + std::to_string(half.size()) + " bytes, before its end: the connection was cut. Try again."},
      {"a stream", with(FakeReply::json(stream), "Content-Type: text/event-stream"),
       "It sent a stream of events (text/event-stream) where Tellwick asked for one whole answer." + check},
      {"a sign-in page with 200",
       with(FakeReply::json("\n<!doctype html>\n<html><head><title>Sign in to continue</title></head><body><form "
                            "method=\"post\" action=\"/login\"></form></body></html>"),
            "Content-Type: text/html; charset=utf-8"),
       "It sent a web page (HTML) instead of JSON, such as a sign-in page." + check},
      {"an empty body", FakeReply::json(""), "Its answer was empty." + check},
  };
  // One reply and one call per row. The page in the sign-in row begins with a line break and a
  // lower-case doctype, so recognising HTML must not depend on its exact first characters.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.script("POST", "/v1/chat/completions", c.reply);
    auto chat = call("openai", "gpt-4o-mini");
    ASSERT_FALSE(chat);
    // The code is the same for all rows, even the cut connection. Only the text separates them, so
    // both are compared.
    EXPECT_EQ(chat.error().provider_code(), "invalid_structured_output");
    EXPECT_EQ(chat.error().text(), lead + c.cause);
  }
  // The model list says the same of a web page.
  fake.script("GET", "/v1/models", with(FakeReply::json("<html><body>Blocked by policy</body></html>"), "Content-Type: text/html"));
  auto listed = p::list_models_for_provider(ctx, "openai");
  ASSERT_FALSE(listed);
  // The opening names the model list in place of the structured response, while the cause and the
  // advice are the same as for a chat.
  EXPECT_EQ(listed.error().text(), "OpenAI returned an unreadable model-list response. It sent a web page (HTML) instead "
                                   "of JSON, such as a sign-in page." + check);
}

// A server whose certificate fails verification must be told apart from one that is not there,
// because the advice is different: look at a proxy or the clock, not at the network.
TEST_F(CauseTest, ACertificateThatCannotBeVerifiedSaysSoAndWhy) {
  FakeTlsServer tls;
  ctx.openai_api_root = tls.base_url() + "/v1";
  select_cloud("openai", "gpt", "k");
  auto listed = p::list_models_for_provider(ctx, "openai");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().provider_code(), "provider_unavailable");
  EXPECT_EQ(listed.error().text(),
            "OpenAI could not be reached securely: its certificate could not be verified. A proxy that inspects secure "
            "connections, or a wrong date and time on this computer, may be the reason.");
  // Shows that the client really reached the server and began TLS. Without it, a connection that
  // failed earlier could be worded as a certificate problem and still pass.
  EXPECT_GE(tls.handshakes_started(), 1u);

  // The same server as an Ollama base URL. Its https address on loopback is accepted by the URL
  // rule, so the failure comes from the certificate. The sentence speaks of the server at the base
  // URL and does not claim that it is Ollama.
  save({{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", tls.base_url()}, {"ollamaModelId", "m"}});
  listed = p::list_models_for_provider(ctx, "ollama");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().text(),
            "The certificate of the server at the Ollama base URL could not be verified. A proxy that inspects secure "
            "connections, or a wrong date and time on this computer, may be the reason.");
  // A port with nothing on it is still "not reachable", not a certificate failure.
  ctx.openai_api_root = "https://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/v1";
  // Needed again because the settings saved above made Ollama the selected provider.
  select_cloud("openai", "gpt", "k");
  listed = p::list_models_for_provider(ctx, "openai");
  ASSERT_FALSE(listed);
  // Only the beginning is compared, since the port was picked inline and is not kept for building
  // the full sentence.
  EXPECT_TRUE(listed.error().text().starts_with("OpenAI is not reachable. Nothing answered at https://127.0.0.1:"))
      << listed.error().text();
}

}  // namespace
}  // namespace tw::testing
