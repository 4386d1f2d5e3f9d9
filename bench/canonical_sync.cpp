// The canonical sync over a vault whose side files have not changed, against the pass that only
// reads and decodes those files. The second sync should cost little more than that pass.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/canonical_store.hpp"
// The bench executables link the program's libraries only; the fixture builder is compiled in.
#include "support/vault_builder.cpp"

namespace {

using tw::testing::VaultBuilder;

constexpr std::size_t source_count = 2000;

VaultBuilder& synced_vault() {
  static std::unique_ptr<VaultBuilder> vault = [] {
    auto built = std::make_unique<VaultBuilder>();
    setenv("LOCALAPPDATA", (built->scratch() / "appdata").c_str(), 1);
    built->add_sources(source_count);
    if (!tw::services::sync_legacy_records(built->path())) {
      std::fprintf(stderr, "first sync failed\n");
      std::abort();
    }
    return built;
  }();
  return *vault;
}

void BM_ReadAndDecodeSideRecords(benchmark::State& state) {
  const auto& path = synced_vault().path();
  for (auto _ : state) {
    auto batches = tw::services::read_side_records(path);
    if (!batches) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(batches);
  }
  state.SetItemsProcessed(state.iterations() * source_count);
}
BENCHMARK(BM_ReadAndDecodeSideRecords)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

void BM_SecondSyncUnchangedFiles(benchmark::State& state) {
  const auto& path = synced_vault().path();
  for (auto _ : state) {
    auto synced = tw::services::sync_legacy_records(path);
    if (!synced) state.SkipWithError("sync failed");
  }
  state.SetItemsProcessed(state.iterations() * source_count);
}
BENCHMARK(BM_SecondSyncUnchangedFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// Keeps each benchmark's median real time (the machine may be busy) to print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
          !run.error_occurred) {
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto read = reporter.times.find("BM_ReadAndDecodeSideRecords");
  const auto sync = reporter.times.find("BM_SecondSyncUnchangedFiles");
  if (read != reporter.times.end() && sync != reporter.times.end() && read->second > 0) {
    std::printf("median: read+decode %.2f ms, second sync %.2f ms, ratio %.2f (target <= 1.5)\n",
                read->second, sync->second, sync->second / read->second);
  }
  benchmark::Shutdown();
  return 0;
}
