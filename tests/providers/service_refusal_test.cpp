// Refusals carry the service's own cause and the next step: the error bodies OpenAI, Gemini and
// Ollama really send, served by the fake on 127.0.0.1, read into the sentence of each kind.
#include "provider_test_support.hpp"
#include "services/providers/structured_call.hpp"
#include "support/privacy_vault.hpp"

namespace tw::testing {
namespace {

namespace p = services::providers;
using Json = nlohmann::json;

// Sent with status 429, as is the rate-limit body below, so only the body can tell an empty
// account from a short wait.
constexpr const char* kQuotaBody =
    R"({"error":{"message":"You exceeded your current quota, please check your plan and billing details. For more information on this error, read the docs: https://platform.openai.com/docs/guides/error-codes/api-errors.","type":"insufficient_quota","param":null,"code":"insufficient_quota"}})";
// The message names 20 seconds, but the case without a Retry-After header expects "Wait a minute":
// the time in the advice comes from the header, not from this text.
constexpr const char* kRateBody =
    R"({"error":{"message":"Rate limit reached for gpt-4o-mini in organization org-abc on requests per min (RPM): Limit 3, Used 3, Requested 1. Please try again in 20s.","type":"requests","param":null,"code":"rate_limit_exceeded"}})";
// A plain 400 gives provider_rejected_request; this one must become request_too_large, so the body
// has to be read to choose the kind.
constexpr const char* kContextBody =
    R"({"error":{"message":"This model's maximum context length is 128000 tokens. However, your messages resulted in 131072 tokens. Please reduce the length of the messages.","type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}})";
// The code is null here, so the sentence shows the type, server_error, in its place.
constexpr const char* kServerBody =
    R"({"error":{"message":"The server had an error while processing your request. Sorry about that!","type":"server_error","param":null,"code":null}})";
// The message repeats part of the key, so it must not be quoted. Only the code invalid_api_key
// reaches the sentence.
constexpr const char* kKeyBody =
    R"({"error":{"message":"Incorrect API key provided: sk-proj-****************************wxyz. You can find your API key at https://platform.openai.com/account/api-keys.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})";
// The error object sits inside an array, and its code is a number. The name shown to the user
// comes from status.
constexpr const char* kGeminiQuotaBody =
    R"([{"error":{"code":429,"message":"You exceeded your current quota, please check your plan and billing details.","status":"RESOURCE_EXHAUSTED"}}])";
// INVALID_ARGUMENT does not say that the input is too long; only the message does, and the
// expected code is still request_too_large.
constexpr const char* kGeminiTokensBody =
    R"([{"error":{"code":400,"message":"The input token count (1200000) exceeds the maximum number of tokens allowed (1048576).","status":"INVALID_ARGUMENT"}}])";

// One refusal and what must come of it: the reply goes to the chat request, code is the exact
// provider code, and says and never are pieces that must be present in or absent from the error
// text.
struct Case {
  const char* what;
  const char* provider;  // ollama, openai or gemini
  FakeReply reply;       // for the chat request
  const char* code;
  std::vector<std::string> says;  // pieces the sentence must hold
  // Defaults to empty, so a case with nothing to forbid can leave it out.
  std::vector<std::string> never = {};
};

class ServiceRefusal : public ProviderTest {
 protected:
  // The prompts and the schema are fixed, since the outcome here depends only on the provider, the
  // model and the scripted reply.
  std::expected<p::StructuredCallResult, AppError> call(const std::string& provider, const std::string& model) {
    return p::call_structured_provider(ctx, vault.path().string(), provider, model, "system text", "user text",
                                       Json{{"type", "object"}});
  }
  // The call takes a vault path. These tests put nothing in the vault, so no redaction or pending
  // review plays a part.
  PrivacyVault vault;
};

TEST_F(ServiceRefusal, EachKindSaysTheCauseAndWhatToDo) {
  // "quota " has 6 characters, so 100 repeats give the 600 needed. The word itself must not turn a
  // plain 400 into a quota refusal: the case expects provider_rejected_request.
  std::string long_text;
  while (long_text.size() < 600) long_text += "quota ";
  // The pieces to look for carry the cause and the advice. For the long message exactly 200
  // characters are kept, 33 whole repeats and "qu", followed by an ellipsis and the closing quote;
  // the first 201 characters must not appear. For the web page only the status is given, as its
  // markup would mean nothing to a user.
  const Case cases[] = {
      {"quota used up", "openai", FakeReply::json(kQuotaBody, 429), "rate_limited",
       {"no quota left", "OpenAI said: \u201CYou exceeded your current quota", "(insufficient_quota)",
        "Check the plan and billing details"},
       {"temporarily", "Wait"}},
      {"rate limit with Retry-After", "openai",
       [] {
         auto r = FakeReply::json(kRateBody, 429);
         // The number from this header appears in the advice: 20 becomes "Try again in 20
         // seconds."
         r.headers.push_back("Retry-After: 20");
         return r;
       }(),
       "rate_limited", {"temporarily refused", "Rate limit reached", "(rate_limit_exceeded)", "Try again in 20 seconds."}},
      {"rate limit without a time", "openai", FakeReply::json(kRateBody, 429), "rate_limited",
       {"temporarily refused", "Wait a minute, then try again."}},
      {"context length", "openai", FakeReply::json(kContextBody, 400), "request_too_large",
       {"too long for the selected OpenAI model", "maximum context length is 128000 tokens",
        "(context_length_exceeded)", "Shorten the material"},
       {"rejected the structured request"}},
      {"server error", "openai", FakeReply::json(kServerBody, 500), "provider_unavailable",
       {"OpenAI returned an unsuccessful HTTP response.", "The server had an error", "(server_error)",
        "try again later"}},
      {"overloaded, a web page", "openai", FakeReply::json("<html><body>503 Service Unavailable</body></html>", 503),
       "provider_unavailable", {"(HTTP 503); try again later."}, {"<html>", "said"}},
      {"wrong key: the code, never the echoed key", "openai", FakeReply::json(kKeyBody, 401), "authentication_failed",
       {"rejected the saved API key.", "invalid_api_key", "Check the key in Settings"}, {"wxyz", "sk-proj"}},
      {"a long message is cut", "openai", FakeReply::json(Json{{"error", {{"message", long_text}}}}.dump(), 400),
       "provider_rejected_request", {"rejected the structured request.", long_text.substr(0, 200) + "\u2026\u201D"},
       {long_text.substr(0, 201)}},
      {"Gemini's quota, as an array", "gemini", FakeReply::json(kGeminiQuotaBody, 429), "rate_limited",
       {"Gemini refused the request because the account has no quota left", "(RESOURCE_EXHAUSTED)",
        "Check the plan and billing details"}},
      {"Gemini's token limit", "gemini", FakeReply::json(kGeminiTokensBody, 400), "request_too_large",
       {"too long for the selected Gemini model", "exceeds the maximum number of tokens", "Shorten the material"}},
      {"Ollama out of memory", "ollama",
       FakeReply::json(R"~({"error":"model requires more system memory (9.6 GiB) than is available (3.2 GiB)"})~", 500),
       "provider_unavailable",
       {"not have enough memory", "Ollama said: \u201Cmodel requires more system memory (9.6 GiB) than is available (3.2 GiB)\u201D",
        "Choose a smaller model"},
       {"try again later"}},
      {"Ollama context length", "ollama",
       FakeReply::json(R"({"error":"the input length exceeds the context length"})", 400), "request_too_large",
       {"too long for the context of the Ollama model", "the input length exceeds the context length",
        "Shorten the material"}},
      {"Ollama server trouble", "ollama", FakeReply::json(R"({"error":"llama runner process has terminated: exit status 2"})", 500),
       "provider_unavailable", {"llama runner process has terminated", "try again later"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The listing has only the configured model, so no fallback model can answer and hide the
    // refusal under test. The cloud cases do not depend on it.
    fake.always("GET", "/api/tags", FakeReply::json(ollama_tags_body({"qwen3:8b"})));
    // Comparing through string_view compares the text; two plain char pointers would be compared
    // by address.
    if (std::string_view(c.provider) == "ollama") {
      select_ollama("qwen3:8b");
      fake.script("POST", "/api/chat", c.reply);
    } else {
      select_cloud(c.provider, "m-1", "sk-test");
      // Gemini is called through its OpenAI-compatible path, so both cloud providers take the same
      // form of request at different targets.
      fake.script("POST", std::string(c.provider) == "openai" ? "/v1/chat/completions" : "/v1beta/openai/chat/completions",
                  c.reply);
    }
    // The model must be the one just saved, or the call would be refused before anything is sent
    // and the scripted reply would never be read.
    const auto answer = call(c.provider, std::string_view(c.provider) == "ollama" ? "qwen3:8b" : "m-1");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().provider_code(), c.code);
    const std::string& text = answer.error().text();
    // Looking for pieces leaves the wording between them free to change, while the cause and the
    // advice stay fixed.
    for (const auto& piece : c.says) EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n in: " << text;
    for (const auto& piece : c.never) EXPECT_EQ(text.find(piece), std::string::npos) << piece << "\n in: " << text;
  }
}

// What the answer itself says: a refusal in the model's words, an answer cut at the output limit.
TEST_F(ServiceRefusal, AnAnswerThatDeclinesOrIsCutShortSaysSo) {
  // These replies carry no error status. What went wrong stands in the body, in the refusal text
  // or in the reason the answer ended.
  struct AnswerCase {
    const char* what;
    const char* provider;
    std::string body;
    std::vector<std::string> says;
  };
  // With null content, the refusal field is quoted instead of a report that content is missing.
  // The cut answers hold unfinished JSON, such as {"title":"Cut rep, and must be explained by the
  // output limit, not as a model that ignores the format. The cloud providers mark the limit with
  // finish_reason, Ollama with done_reason.
  const AnswerCase cases[] = {
      {"refusal without content", "openai",
       R"({"choices":[{"index":0,"message":{"role":"assistant","content":null,"refusal":"I'm sorry, I can't help with that request."},"finish_reason":"stop"}]})",
       {"The OpenAI model declined to answer: \u201CI'm sorry, I can't help with that request.\u201D",
        "choose another model"}},
      {"cut JSON at the output limit", "openai",
       R"({"choices":[{"index":0,"message":{"role":"assistant","content":"{\"title\":\"Cut rep"},"finish_reason":"length"}]})",
       {"output limit", "Try again, or choose a larger model"}},
      {"cut JSON from Gemini", "gemini",
       R"({"choices":[{"index":0,"message":{"role":"assistant","content":"{\"a\":[1,2"},"finish_reason":"length"}]})",
       {"Gemini stopped the answer at the model's output limit"}},
      {"Ollama cut at its output limit", "ollama",
       R"({"model":"qwen3:8b","message":{"role":"assistant","content":"{\"title\":"},"done":true,"done_reason":"length"})",
       {"Ollama stopped the answer of qwen3:8b at the model's output limit", "choose a larger model"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.always("GET", "/api/tags", FakeReply::json(ollama_tags_body({"qwen3:8b"})));
    const bool local = std::string_view(c.provider) == "ollama";
    if (local) {
      select_ollama("qwen3:8b");
      fake.script("POST", "/api/chat", FakeReply::json(c.body));
    } else {
      select_cloud(c.provider, "m-1", "sk-test");
      fake.script("POST", std::string(c.provider) == "openai" ? "/v1/chat/completions" : "/v1beta/openai/chat/completions",
                  FakeReply::json(c.body));
    }
    const auto answer = call(c.provider, local ? "qwen3:8b" : "m-1");
    ASSERT_FALSE(answer.has_value());
    // The code is the same for all the cases, so only the sentence tells a refusal from a cut
    // answer.
    EXPECT_EQ(answer.error().provider_code(), "invalid_structured_output");
    for (const auto& piece : c.says)
      EXPECT_NE(answer.error().text().find(piece), std::string::npos) << piece << "\n in: " << answer.error().text();
  }
}

// A configured local model that is not installed: the pull hint, and a stand-in that fails
// names both models.
TEST_F(ServiceRefusal, AMissingLocalModelIsNamedWithHowToGetIt) {
  // Builds the 404 answer for a model that Ollama does not have. Going through Json escapes the
  // quotes round the name.
  const auto not_found = [](const char* name) {
    return FakeReply::json(Json{{"error", std::string("model \"") + name + "\" not found, try pulling it first"}}.dump(), 404);
  };
  {
    SCOPED_TRACE("only the configured model");
    // This selection also holds for the two blocks below, which change only the listing and the
    // chat replies.
    select_ollama("llama3:8b");
    // With an empty listing the configured model is the only candidate, so its own error is the
    // final answer.
    fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body({})));
    fake.script("POST", "/api/chat", not_found("llama3:8b"));
    const auto answer = call("ollama", "llama3:8b");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().provider_code(), "model_unavailable");
    // The whole text is compared, to fix the order: the cause, Ollama's own words, then the
    // command with the model's name filled in.
    EXPECT_EQ(answer.error().text(),
              "The selected Ollama model is not available. Ollama said: \u201Cmodel \"llama3:8b\" not found, try pulling "
              "it first\u201D. Install it with `ollama pull llama3:8b`, or choose an installed model in Settings.");
  }
  {
    SCOPED_TRACE("a stand-in that cannot load");
    fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body({"qwen3:14b"})));
    // Replies are used in the order they are scripted: the configured model gets the 404, then
    // qwen3:14b gets the memory error.
    fake.script("POST", "/api/chat", not_found("llama3:8b"));
    fake.script("POST", "/api/chat",
                FakeReply::json(R"~({"error":"model requires more system memory (9.6 GiB) than is available (3.2 GiB)"})~", 500));
    const auto answer = call("ollama", "llama3:8b");
    ASSERT_FALSE(answer.has_value());
    // The user never chose qwen3:14b, so the sentence has to explain why it was asked before it
    // gives that model's failure.
    EXPECT_TRUE(answer.error().text().starts_with(
        "The configured model llama3:8b is not installed, so Tellwick tried the installed model qwen3:14b in its place. "
        "Ollama could not load the model"))
        << answer.error().text();
  }
  {
    SCOPED_TRACE("stand-ins that all fail the contract");
    fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body({"qwen3:14b"})));
    fake.script("POST", "/api/chat", not_found("llama3:8b"));
    // The content is not JSON, so the second and last candidate fails too and the call ends with
    // the summary of every attempt.
    fake.script("POST", "/api/chat", FakeReply::json(ollama_chat_body("not json")));
    const auto answer = call("ollama", "llama3:8b");
    ASSERT_FALSE(answer.has_value());
    // Only the end is compared here: the list of tried models, the install hint, and one line for
    // each model with its own cause, in the order they were asked.
    EXPECT_TRUE(answer.error().text().ends_with(
        "Tried: llama3:8b, qwen3:14b. The configured model llama3:8b is not installed: install it with `ollama pull "
        "llama3:8b`, or choose an installed model in Settings.\nllama3:8b: not installed (Ollama knows no model of this "
        "name).\nqwen3:14b: Ollama did not return JSON matching the requested structured-output contract."))
        << answer.error().text();
  }
}

// Tests the reader on its own, without a call, so that odd bodies can be given to it directly.
TEST(ServiceErrorReading, EveryServicesShapeAndNothingUnfit) {
  struct ReadCase {
    std::string body;
    std::string code;
    std::string message;
  };
  // An Ollama error is a bare string, in which runs of blanks and newlines become one space. A
  // status name is preferred to the number 400. Plain text is taken as the message, but HTML is
  // not. A code with blanks and punctuation is dropped while its message stays. Brackets nested
  // 300 deep and an empty body give nothing.
  const ReadCase cases[] = {
      {kQuotaBody, "insufficient_quota", ""},
      {kServerBody, "server_error", "The server had an error while processing your request. Sorry about that!"},
      {R"({"error":{"code":400,"message":"Bad","status":"INVALID_ARGUMENT"}})", "INVALID_ARGUMENT", "Bad"},
      {R"({"error":"line one\nline\t two  "})", "", "line one line two"},
      {"404 page not found\n", "", "404 page not found"},
      {"<html><h1>Bad Gateway</h1></html>", "", ""},
      {std::string(R"({"error":"bad )") + "\xff" + R"("})", "", ""},  // not UTF-8: not quoted
      {R"({"error":{"message":"m","code":"not a code!"}})", "", "m"},
      {std::string(300, '[') + std::string(300, ']'), "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Cutting the body keeps the trace readable; the nested one is 600 characters long.
    SCOPED_TRACE(c.body.substr(0, 60));
    const auto read = p::read_service_error(c.body);
    EXPECT_EQ(read.code, c.code);
    // An empty expected message beside a code means that the message is not compared, as for
    // kQuotaBody. When both are empty, as for the HTML page, the message must really be empty.
    if (!c.message.empty() || c.code.empty()) EXPECT_EQ(read.message, c.message);
  }
}

}  // namespace
}  // namespace tw::testing
