// open_vault on a vault of 5,000 stories and 5,000 posts against a vault of one of each. Both
// were opened before, so the sync finds every side file as its fingerprint left it: opening
// should cost at most 1.5 times the small vault's. The floor line says what listing and
// stat'ing the large vault's side files alone costs, which no opening that misses no change can
// go below; a last line says what the check of the whole database costs alone, which an opening
// pays only when the file changed since an opening last found it whole.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "ratio_reporter.hpp"
#include "commands/vault_commands.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/sqlite_db.hpp"
#include "json/record.hpp"
// The bench executables link the program's libraries only; the fixture builder is compiled in.
#include "support/vault_builder.cpp"

namespace {

using tw::testing::VaultBuilder;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "bench setup failed: %s\n", what);
  std::abort();
}

// A vault as the application makes it, in a builder's temporary folder.
struct OpenVault {
  std::unique_ptr<VaultBuilder> scratch = std::make_unique<VaultBuilder>();
  std::filesystem::path path = scratch->scratch() / "made";
};

std::unique_ptr<OpenVault> build(std::size_t count) {
  auto vault = std::make_unique<OpenVault>();
  if (!tw::commands::create_vault(vault->path.string(), "Bench")) die("create_vault");
  for (std::size_t i = 0; i < count; ++i) {
    const auto story = VaultBuilder::sample_story(i, 4);
    VaultBuilder::write_file_at(vault->path / "stories" / (story.story_id + ".json"), tw::json::write_pretty(story));
  }
  if (auto opened = tw::commands::open_vault(vault->path.string()); !opened)
    die(tw::app_error_message(opened.error()).c_str());
  auto db = tw::services::open_canonical_connection(vault->path);
  if (!db) die("connection");
  const std::string posts =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(count - 1) +
      ") INSERT INTO posts(post_id,title,status,current_revision_id,final_approved_revision_id,approved_at,"
      "provenance_json,created_at,updated_at,revision) SELECT 'post_'||i,'Post title '||i,'final_approved',"
      "'rev_'||i,'rev_'||i,'2026-01-01T00:00:00+00:00','{}','2026-01-01T00:00:00+00:00',"
      "'2026-01-01T00:00:00+00:00',2 FROM n";
  if (!db->exec(posts)) die("posts");
  db->close();
  // The opening whose fingerprints the timed ones find.
  if (!tw::commands::open_vault(vault->path.string())) die("second open_vault");
  return vault;
}

OpenVault& small_vault() {
  static auto vault = build(1);
  return *vault;
}
OpenVault& large_vault() {
  static auto vault = build(5000);
  return *vault;
}

void open(benchmark::State& state, OpenVault& vault) {
  for (auto _ : state)
    if (!tw::commands::open_vault(vault.path.string())) state.SkipWithError("open_vault failed");
}
void BM_OpenSmallVault(benchmark::State& state) { open(state, small_vault()); }
void BM_OpenLargeVault(benchmark::State& state) { open(state, large_vault()); }

// Listing every side folder of the large vault and stat'ing each file in it.
void BM_ListAndStatLargeVault(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& step : tw::services::canonical_sync_steps()) {
      const std::filesystem::path path = large_vault().path / std::filesystem::path{step.folder};
      const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      DIR* dir = ::fdopendir(fd);
      if (!dir) {
        ::close(fd);
        continue;
      }
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name{entry->d_name};
        struct stat st {};
        if (name.size() > 5 && name.ends_with(".json")) benchmark::DoNotOptimize(::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW));
      }
      ::closedir(dir);
    }
  }
}

// What the check of the database costs alone on the large vault: it reads every page.
void BM_QuickCheckLargeVault(benchmark::State& state) {
  for (auto _ : state) {
    auto db = tw::services::open_canonical_connection(large_vault().path);
    if (!db) state.SkipWithError("connection");
    auto check = db->prepare("PRAGMA quick_check");
    if (!check || !check->step()) state.SkipWithError("quick_check");
  }
}

BENCHMARK(BM_OpenSmallVault)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenLargeVault)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ListAndStatLargeVault)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_QuickCheckLargeVault)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)small_vault();
  (void)large_vault();
  tw::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("open_vault, 5,000 stories and 5,000 posts / one of each", "BM_OpenLargeVault",
                       "BM_OpenSmallVault", 1.5);
  const auto small = reporter.times.find("BM_OpenSmallVault");
  const auto floor = reporter.times.find("BM_ListAndStatLargeVault");
  if (small != reporter.times.end() && floor != reporter.times.end() && small->second > 0)
    std::printf("floor: listing and stat'ing the large vault's side files %.2f ms, so no opening that misses no change "
                "can be under %.2f times the small vault's here\n",
                floor->second, (small->second + floor->second) / small->second);
  const auto check = reporter.times.find("BM_QuickCheckLargeVault");
  if (check != reporter.times.end())
    std::printf("the database's quick_check on the large vault %.2f ms, paid by an opening only when the file changed "
                "since an opening last found it whole\n",
                check->second);
  benchmark::Shutdown();
  return 0;
}
