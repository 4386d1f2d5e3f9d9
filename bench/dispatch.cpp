// Command dispatch costs: name matching (which must not allocate) and one synchronous command
// with a small request record through invoke_handler.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "lib/command_table.hpp"
#include "lib/ipc.hpp"
#include "platform/task_runtime.hpp"

namespace {
// Atomic because operator new can run on any thread, and constant-initialised, so allocations made
// before main are counted correctly too.
std::atomic<std::size_t> allocations{0};
}

// Every allocation of the process is counted, so a benchmark can show it makes none.
void* operator new(std::size_t n) {
  // Relaxed order is enough: only the total matters, and no other data is published through it.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, so a zero-byte request asks
  // for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the counted form, so an array allocation adds exactly one.
void* operator new[](std::size_t n) { return operator new(n); }
// Memory from the replaced operator new comes from malloc, so every delete form must hand it back
// to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

const std::vector<std::string>& probe_names() {
  // Built on the first call only, and building it allocates, so a caller that counts allocations
  // must call this before taking its first reading.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& e : tw::lib::command_table()) v.emplace_back(e.name);
    // Misses of every sort: wrong case, one byte short or long, unused lengths, too long.
    v.insert(v.end(), {"Get_topic", "get_topics", "get_topi", "list_sources ", "transform_confidentiality_for_public_us",
                       "x", std::string(64, 'a')});
    return v;
  }();
  return names;
}

void BM_MatchName(benchmark::State& state) {
  const auto& names = probe_names();
  std::size_t found = 0;
  // Read after probe_names() has returned, so building the list is not charged to the matching.
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    for (const auto& n : names) {
      const auto* e = tw::lib::find_command(n);
      benchmark::DoNotOptimize(e);
      found += e != nullptr;
    }
  }
  // Taken before the counters are filled in, because inserting into that map allocates.
  const std::size_t made = allocations.load() - before;
  state.counters["allocations"] = static_cast<double>(made);
  // Names tried, not iterations: 1,000 iterations over 50 names count as 50,000, divided by the
  // elapsed time.
  state.counters["names/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * names.size()), benchmark::Counter::kIsRate);
  // The count is process-wide, so an allocation on another thread during the loop fails the run
  // too.
  if (made != 0) state.SkipWithError("name matching allocated");
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_MatchName);

void BM_SyncCommandWithRecord(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "tw-bench-dispatch";
  std::filesystem::create_directories(dir);
  ::setenv("LOCALAPPDATA", dir.c_str(), 1);
  tw::ipc::Runtime runtime{1, 1};
  const nlohmann::json args = {{"vaultPath", (dir / "vault").string()},
                               {"request",
                                {{"title", "Launch notes"},
                                 {"text", "Shipped the importer today."},
                                 {"origin", "user"},
                                 {"authorshipState", "user_authored"}}}};
  std::size_t answered = 0;
  for (auto _ : state) {
    tw::ipc::invoke_handler(
        tw::ipc::Request{"create_post", args, [&](tw::ipc::Answer a) { answered += a.json.size() > 0; }}, runtime);
  }
  benchmark::DoNotOptimize(answered);
  // With an error_code, a failed cleanup is ignored instead of throwing out of the benchmark.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_SyncCommandWithRecord);

}  // namespace

BENCHMARK_MAIN();
