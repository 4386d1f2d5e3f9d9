// Provider client costs against the fake provider on loopback:
// - the Ollama listing through our client (settings read, URL check, request, reading 50
//   models) beside a raw libcurl GET of the same URL on the same fake;
// - reading a 1 MB Ollama chat answer (reader with duplicate checks, then the content as one
//   JSON value) beside the engine's pull reader over the same bytes (the body as a free value,
//   then its content).
// Compare the medians of each pair.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "records/providers/ollama_wire.hpp"
#include "records/providers/provider_requests.hpp"
#include "records/vault/app_preferences.hpp"
#include "services/providers/http_client.hpp"
#include "services/providers/provider_registry.hpp"
#include "services/providers/provider_settings.hpp"
#include "support/fake_provider_server.hpp"

namespace {

namespace p = tw::services::providers;

struct ListingSetup {
  ListingSetup() {
    dir = std::filesystem::temp_directory_path() / ("tw-bench-providers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("LOCALAPPDATA", dir.c_str(), 1);
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) names.push_back("model-" + std::to_string(49 - i) + ":latest");
    fake.always("GET", "/api/tags", tw::testing::FakeReply::json(tw::testing::ollama_tags_body(names)));
    tw::records::UpdateProviderSettingsRequest req;
    req.selected_provider_id = "ollama";
    req.ollama_base_url = fake.base_url();
    req.ollama_model_id = "model-1:latest";
    if (!p::update_provider_settings(req)) std::abort();
  }
  ~ListingSetup() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  tw::testing::FakeProviderServer fake;
};

ListingSetup& listing() {
  static ListingSetup setup;
  return setup;
}

void BM_OllamaListingOurClient(benchmark::State& state) {
  auto& s = listing();
  p::ProviderContext ctx;
  for (auto _ : state) {
    auto models = p::list_models_for_provider(ctx, "ollama");
    if (!models || models->size() != 50) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(models);
  }
  (void)s;
}
BENCHMARK(BM_OllamaListingOurClient)->Unit(benchmark::kMicrosecond)->Repetitions(9)->DisplayAggregatesOnly(true);

std::size_t append(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

void BM_OllamaListingRawCurl(benchmark::State& state) {
  auto& s = listing();
  const std::string url = s.fake.base_url() + "/api/tags";
  for (auto _ : state) {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("raw GET failed");
    curl_easy_cleanup(curl);
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_OllamaListingRawCurl)->Unit(benchmark::kMicrosecond)->Repetitions(9)->DisplayAggregatesOnly(true);

// About 1 MB: the kind of answer a voice analysis gets, proposals with texts and ids.
const std::string& chat_answer() {
  static const std::string body = [] {
    nlohmann::json proposals = nlohmann::json::array();
    for (int i = 0; proposals.dump().size() < 1'000'000; ++i) {
      proposals.push_back({{"name", "Trait number " + std::to_string(i)},
                           {"value", "Writes short, direct sentences and prefers concrete numbers \u2014 \"quoted\"."},
                           {"evidenceIds", {"voice_evidence_01890000-0000-7000-8000-00000000000" + std::to_string(i % 10)}},
                           {"rationale", "Seen across several samples, with a line break\nand a tab\t."}});
    }
    const nlohmann::json content = {{"proposals", proposals}, {"ruleProposals", nlohmann::json::array()}};
    return tw::testing::ollama_chat_body(content.dump());
  }();
  return body;
}

void BM_ReadChatAnswer(benchmark::State& state) {
  const auto& body = chat_answer();
  for (auto _ : state) {
    if (!p::nesting_within_budget(body)) state.SkipWithError("depth");
    auto chat = tw::json::read_bytes<tw::records::ollama::ChatResponse>(body);
    if (!chat) state.SkipWithError("read");
    auto value = tw::json::parse_text(chat->message.content);
    if (!value) state.SkipWithError("content");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadChatAnswer)->Unit(benchmark::kMicrosecond)->Repetitions(9)->DisplayAggregatesOnly(true);

// The baseline: the engine's pull reader over the same bytes as a free value, then over the
// content it holds, with no record rules and no depth scan.
void BM_PullReaderSameBytes(benchmark::State& state) {
  const auto& body = chat_answer();
  for (auto _ : state) {
    auto outer = tw::json::parse_bytes(body);
    if (!outer) state.SkipWithError("parse");
    auto value = tw::json::parse_text((*outer)["message"]["content"].get_ref<const std::string&>());
    if (!value) state.SkipWithError("content");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_PullReaderSameBytes)->Unit(benchmark::kMicrosecond)->Repetitions(9)->DisplayAggregatesOnly(true);

void BM_DepthScanAlone(benchmark::State& state) {
  const auto& body = chat_answer();
  for (auto _ : state) benchmark::DoNotOptimize(p::nesting_within_budget(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DepthScanAlone)->Unit(benchmark::kMicrosecond)->Repetitions(9)->DisplayAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
