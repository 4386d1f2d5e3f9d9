// get_performance_snapshot over journals of very different lengths: the cost
// must follow the answer's limit, not the length of operations.jsonl.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "commands/vault_commands.hpp"
#include "json/record.hpp"
#include "records/vault/journal.hpp"
#include "services/vault/operation_journal.hpp"

namespace {
namespace fs = std::filesystem;

// One vault per journal length, made once and removed at exit.
struct JournalVault {
  fs::path root;
  explicit JournalVault(std::int64_t lines) {
    // The process id keeps two bench runs at the same time apart, and the line count keeps this
    // run's own vaults apart.
    root = fs::temp_directory_path() / ("tw-bench-snapshot-" + std::to_string(::getpid()) + "-" + std::to_string(lines));
    fs::create_directories(tw::services::active_operations_dir(root));
    std::ofstream out(tw::services::operations_log_path(root), std::ios::binary);
    // One metric is reused for every line, so the fields that differ between steps and runs are
    // set on both branches; a step's parent would otherwise stay on the next run line.
    tw::records::OperationMetric m;
    m.operation = "import_source";
    m.started_at = "2026-01-01T00:00:00.123+00:00";
    m.completed_at = "2026-01-01T00:00:01.456+00:00";
    for (std::int64_t i = 0; i < lines; ++i) {
      // Eight step lines, then one run line: i = 8, 17 and 26 are runs, so 1,000 lines hold 111 of
      // them.
      const bool step = i % 9 != 8;
      m.run_id = (step ? "step_0190a0a0-0000-7000-8000-" : "run_0190a0a0-0000-7000-8000-") + std::to_string(100000000000 + i);
      m.parent_run_id = step ? std::optional<std::string>("run_0190a0a0-0000-7000-8000-000000000000") : std::nullopt;
      m.phase = step ? "extract_text" : "complete";
      m.duration_ms = static_cast<std::uint64_t>(i % 5000);
      m.metadata = step ? std::map<std::string, nlohmann::json>{}
                        : std::map<std::string, nlohmann::json>{{"byteSize", 48213}, {"extension", "pdf"}, {"sourceType", "resume"}};
      out << tw::json::write_compact(m) << '\n';
    }
  }
  ~JournalVault() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_PerformanceSnapshot(benchmark::State& state) {
  // The library may call this function several times for one Arg while it settles the iteration
  // count. The static map keeps the vault between those calls, and it is filled before the timed
  // loop.
  static std::map<std::int64_t, std::unique_ptr<JournalVault>> vaults;
  auto& vault = vaults[state.range(0)];
  if (!vault) vault = std::make_unique<JournalVault>(state.range(0));
  const std::string path = vault->root.string();
  for (auto _ : state) {
    auto snapshot = tw::commands::get_performance_snapshot(path, 40);
    // Both journals are longer than the limit, so a full answer has exactly 40 metrics.
    if (!snapshot || snapshot->recent_metrics.size() != 40) state.SkipWithError("snapshot failed");
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetLabel(std::to_string(state.range(0)) + " journal lines");
}

BENCHMARK(BM_PerformanceSnapshot)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
