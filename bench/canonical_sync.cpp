// The canonical sync over a vault whose side files have not changed, against the pass that only
// reads and decodes those files. The second sync should cost little more than that pass. The
// vault holds every kind: sources, candidates, stories with evidence and large interviews. The
// sync after one interview answer (one interview file changed) is measured against it too.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "services/vault/canonical_store.hpp"
// The bench executables link the program's libraries only; the fixture builder is compiled in.
#include "support/vault_builder.cpp"

namespace {

using tw::testing::VaultBuilder;

constexpr std::size_t source_count = 2000;
constexpr std::size_t role_count = 20;
constexpr std::size_t candidate_count = 500;
constexpr std::size_t story_count = 300;
constexpr std::size_t evidence_per_story = 10;
constexpr std::size_t interview_count = 300;
constexpr std::size_t interview_bytes = 50 * 1024;

VaultBuilder& synced_vault() {
  static std::unique_ptr<VaultBuilder> vault = [] {
    auto built = std::make_unique<VaultBuilder>();
    setenv("LOCALAPPDATA", (built->scratch() / "appdata").c_str(), 1);
    built->add_sources(source_count);
    for (std::size_t i = 0; i < role_count; ++i) built->add_role(VaultBuilder::sample_role(i));
    for (std::size_t i = 0; i < candidate_count; ++i) {
      built->add_candidate(VaultBuilder::sample_candidate(i));
    }
    for (std::size_t i = 0; i < story_count; ++i) {
      built->add_story(VaultBuilder::sample_story(i, evidence_per_story));
    }
    for (std::size_t i = 0; i < interview_count; ++i) {
      built->add_interview(VaultBuilder::sample_interview(i, interview_bytes));
    }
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

// One answer recorded in one interview: a user turn appended, the file rewritten, then the sync.
void BM_SyncAfterOneInterviewAnswer(benchmark::State& state) {
  auto& vault = synced_vault();
  tw::records::InterviewSession session = VaultBuilder::sample_interview(0, interview_bytes);
  std::size_t answer = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tw::records::InterviewTurn turn;
    turn.turn_id = VaultBuilder::sample_id("turn", 900000 + answer++);
    turn.actor = tw::records::TurnActor::user;
    turn.turn_type = tw::records::TurnType::answer;
    turn.text = "One more answer.";
    turn.target_fields = {"constraints"};
    turn.created_at = "2026-03-02T10:00:00Z";
    session.turns.push_back(std::move(turn));
    ++session.revision;
    vault.add_interview(session);
    state.ResumeTiming();
    auto synced = tw::services::sync_legacy_records(vault.path());
    if (!synced) state.SkipWithError("sync failed");
  }
}
BENCHMARK(BM_SyncAfterOneInterviewAnswer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tw::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto read = reporter.times.find("BM_ReadAndDecodeSideRecords");
  const auto sync = reporter.times.find("BM_SecondSyncUnchangedFiles");
  if (read != reporter.times.end() && sync != reporter.times.end() && read->second > 0) {
    std::printf("median: read+decode %.2f ms, second sync %.2f ms, ratio %.2f (target <= 1.5)\n",
                read->second, sync->second, sync->second / read->second);
  }
  const auto answer = reporter.times.find("BM_SyncAfterOneInterviewAnswer");
  if (read != reporter.times.end() && answer != reporter.times.end() && read->second > 0) {
    std::printf("median: sync after one interview answer %.2f ms, ratio to read+decode %.2f\n",
                answer->second, answer->second / read->second);
  }
  benchmark::Shutdown();
  return 0;
}
