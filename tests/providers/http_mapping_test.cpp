// Status and transport mapping, the client's limits and request form, against the fake server.
#include "provider_test_support.hpp"
#include "services/providers/base_url.hpp"
#include "services/providers/ollama_provider.hpp"
#include "services/providers/provider_registry.hpp"

namespace tw::testing {
namespace {

namespace p = services::providers;
using namespace std::chrono_literals;

struct StatusCase {
  std::uint16_t status;
  bool model_request;
  const char* ollama_code;
  const char* ollama_message;
  const char* byok_code;
  const char* byok_message;  // for the label "Gemini"
};

TEST(StatusMapping, EveryStatusGetsItsCodeAndSentence) {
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
    const AppError b = p::byok_status_error(c.status, "gemini", c.model_request);
    EXPECT_EQ(b.provider_code(), c.byok_code);
    EXPECT_EQ(b.text(), c.byok_message);
    const auto payload = to_error_payload(b);
    EXPECT_EQ(payload.detail, std::nullopt) << "provider errors keep code and message, detail null";
  }
  EXPECT_EQ(p::byok_status_error(500, "ollama", true).text(), "BYOK provider returned an unsuccessful HTTP response.");
  EXPECT_EQ(p::byok_status_error(400, "openai", false).text(), "OpenAI rejected the structured request.");
  EXPECT_TRUE(p::is_success_status(200) && p::is_success_status(299));
  EXPECT_FALSE(p::is_success_status(199) || p::is_success_status(300));
}

TEST(ClientLimits, TheRealLimitsAreTheOnesGiven) {
  EXPECT_EQ(p::kOllamaLimits.connect, 3s);
  EXPECT_EQ(p::kOllamaLimits.whole, 120s);
  EXPECT_EQ(p::kByokLimits.connect, 5s);
  EXPECT_EQ(p::kByokLimits.whole, 120s);
  const p::ProviderContext defaults;
  EXPECT_EQ(defaults.ollama_limits.connect, 3s);
  EXPECT_EQ(defaults.ollama_limits.whole, 120s);
  EXPECT_EQ(defaults.byok_limits.connect, 5s);
  EXPECT_EQ(defaults.byok_limits.whole, 120s);
  EXPECT_TRUE(defaults.openai_api_root.starts_with("https://") && defaults.openai_api_root.ends_with("/v1"));
  EXPECT_TRUE(defaults.gemini_api_root.starts_with("https://") && defaults.gemini_api_root.ends_with("/v1beta/openai"));
  EXPECT_EQ(p::kAnswerCapBytes, 32u * 1024 * 1024);
}

class TransportTest : public ProviderTest {
 protected:
  void SetUp() override {
    select_ollama("qwen3:8b");
    ctx.ollama_limits = {1000ms, 700ms};
  }
  std::expected<std::vector<records::ProviderModelView>, AppError> list() {
    return p::list_models_for_provider(ctx, "ollama");
  }
  void expect_error(const std::expected<std::vector<records::ProviderModelView>, AppError>& r, const char* code,
                    const char* message) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().provider_code(), code);
    EXPECT_EQ(r.error().text(), message);
  }
};

TEST_F(TransportTest, FailuresAreClassifiedTimeOutFirst) {
  struct Case {
    const char* what;
    FakeReply reply;
    const char* code;
    const char* message;
  };
  const std::string tags = ollama_tags_body({"a", "b", "c", "d"});
  const Case cases[] = {
      {"no head before the limit", FakeReply::json(tags).after(2000ms), "timeout", "The Ollama request timed out."},
      {"body still trickling at the limit", FakeReply::trickled(tags, 4, 100ms), "timeout",
       "The Ollama request timed out."},
      {"accepted, never answered", FakeReply::silent(), "timeout", "The Ollama request timed out."},
      {"closed without an answer", FakeReply::close_without_answer(), "unknown",
       "The Ollama request failed before completion."},
      {"cut off after the head", FakeReply::cut_off(tags), "invalid_structured_output",
       "Ollama returned an unreadable model-list response."},
      {"above the answer cap", FakeReply::huge(p::kAnswerCapBytes + 1), "invalid_structured_output",
       "Ollama returned an unreadable model-list response."},
      {"a redirect is not followed", FakeReply::json("{}", 302), "provider_unavailable",
       "Ollama returned an unsuccessful HTTP response."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string_view(c.what) == "above the answer cap") ctx.ollama_limits.whole = 20s;
    else ctx.ollama_limits.whole = 700ms;
    auto reply = c.reply;
    reply.headers.push_back("Location: " + fake.base_url() + "/elsewhere");
    fake.script("GET", "/api/tags", reply);
    const auto start = std::chrono::steady_clock::now();
    expect_error(list(), c.code, c.message);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  }
  EXPECT_TRUE(fake.requests_to("GET", "/elsewhere").empty());
}

TEST_F(TransportTest, NothingListeningIsUnreachable) {
  const std::uint16_t port = unused_loopback_port();
  save({{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", "http://127.0.0.1:" + std::to_string(port)}});
  expect_error(list(), "provider_unavailable", "Ollama is not reachable at the configured local address.");
}

TEST_F(TransportTest, StoppingAbortsAPendingExchangeAtOnce) {
  ctx.ollama_limits = p::kOllamaLimits;  // 120 s would pass otherwise
  const auto start = std::chrono::steady_clock::now();
  ctx.cancelled = [start] { return std::chrono::steady_clock::now() - start > 300ms; };
  fake.script("GET", "/api/tags", FakeReply::silent());
  expect_error(list(), "unknown", "The Ollama request failed before completion.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(TransportTest, LocalhostIsPinnedToLoopbackAndSentPlainly) {
  save({{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", "http://localhost:" + std::to_string(fake.port()) + "/"}});
  fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body({"m"})));
  auto r = list();
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/api/tags");
  EXPECT_EQ(reqs[0].header("user-agent"), std::nullopt);
  EXPECT_EQ(reqs[0].header("authorization"), std::nullopt);
  EXPECT_TRUE(reqs[0].body.empty());
}

}  // namespace
}  // namespace tw::testing
