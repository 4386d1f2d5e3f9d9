// The list normalisation of a story-response import (trim, drop empty items, drop later items
// whose normalised text repeats an earlier one), and the metrics folded into claims, at 10,000
// and 100,000 items of a long answer (one item in ten repeats an earlier one). Linear work
// makes the large run cost ten small ones: target at most 3x of 10 x the small run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "records/story/story_synthesis_response.hpp"
#include "services/stories/story_evidence.hpp"
#include "services/stories/story_import.hpp"

namespace {

namespace r = tw::records;

std::vector<std::string> outcome_items(std::size_t count) {
  std::vector<std::string> items;
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t n = i % 10 == 9 ? i / 2 : i;  // every tenth repeats an earlier item
    items.push_back("  Outcome " + std::to_string(n) + ": reports ready in hours. ");
  }
  return items;
}

void BM_NormalizeStoryList(benchmark::State& state) {
  const std::vector<std::string> items = outcome_items(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto kept = tw::services::normalize_story_list(items);
    benchmark::DoNotOptimize(kept);
  }
}
BENCHMARK(BM_NormalizeStoryList)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MetricClaims(benchmark::State& state) {
  r::StorySynthesisResponse answer;
  for (std::string& item : outcome_items(static_cast<std::size_t>(state.range(0)))) {
    answer.metrics.push_back(r::SynthesisMetric{std::move(item), r::EvidenceLevel::user_estimate});
  }
  const tw::services::EvidenceIndex index;
  for (auto _ : state) {
    auto claims = tw::services::build_story_claims(answer, index);
    benchmark::DoNotOptimize(claims);
  }
}
BENCHMARK(BM_MetricClaims)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void print_linear(const tw::bench::RatioReporter& r, const char* what, const std::string& name) {
  const auto small = r.times.find(name + "/10000");
  const auto large = r.times.find(name + "/100000");
  if (small == r.times.end() || large == r.times.end() || small->second <= 0) return;
  const double ratio = large->second / (10 * small->second);
  std::printf("median: %s 100,000 items %.2f ms against 10 x 10,000 items %.2f ms, ratio %.2f (target <= 3.0): %s\n",
              what, large->second, 10 * small->second, ratio, ratio <= 3.0 ? "PASS" : "FAIL");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tw::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_linear(reporter, "story list normalisation", "BM_NormalizeStoryList");
  print_linear(reporter, "metrics folded into claims", "BM_MetricClaims");
  benchmark::Shutdown();
  return 0;
}
