// The import and the source list against what the work must at least cost:
// - a 200-page text PDF imported into a fresh vault (pipeline and sync) against
//   `pdftotext FILE OUT` plus `sha256sum FILE` on the same file;
// - list_sources over 10,000 metadata documents against one SELECT of the same 10,000 rows;
// - a small text import (pipeline and sync) into that vault against the same import into an
//   empty vault.
// Where a target lies under what any checking path must do on this machine (listing and
// stat'ing every document), the floor is timed in the same run and printed beside the ratio.
// Besides the command's whole task, the pipeline runs with scans that find nothing, so the
// figures also show the pipeline's own cost.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ratio_reporter.hpp"
#include "commands/import_commands.hpp"
#include "io_utils/file_stamp.hpp"
#include "core/clock.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/import/import_task.hpp"
#include "services/import/source_import.hpp"
#include "services/import/stored_sources.hpp"
#include "services/vault/vault_service.hpp"
#include "support/document_fixtures.cpp"
#include "support/vault_builder.cpp"

namespace {
namespace fs = std::filesystem;
using tw::testing::TempDir;
using tw::testing::VaultBuilder;

tw::services::import::SourceScanners quiet_scans() {
  auto none = [](const tw::services::VaultWriteLock&, const fs::path&, std::string_view, std::string_view,
                 std::string_view) -> std::expected<tw::records::PrivacyScanState, tw::AppError> {
    return tw::records::PrivacyScanState{tw::records::PrivacyScanStatus::complete, "none-v1", tw::now_rfc3339(), {}};
  };
  return {none, none};
}

struct PdfFixture {
  TempDir dir;
  fs::path pdf = dir / "report.pdf";
  PdfFixture() {
    std::vector<std::vector<std::string>> pages(200);
    for (std::size_t p = 0; p < pages.size(); ++p) {
      for (int line = 0; line < 40; ++line) {
        pages[p].push_back("Page " + std::to_string(p + 1) + " line " + std::to_string(line + 1) +
                           ": shipped the billing rewrite with the platform team on time and under budget.");
      }
    }
    tw::testing::write_pdf(pdf, pages);
  }
};
PdfFixture& pdf_fixture() {
  static PdfFixture fixture;
  return fixture;
}

fs::path fresh_vault(const TempDir& dir, int n) {
  const fs::path vault = dir / ("vault" + std::to_string(n));
  if (!tw::services::create_vault_folder(vault, "Bench")) std::abort();
  return vault;
}

// The three PDF runs, each round all three in a turning order: the host's speed drifts over
// seconds, and timed apart (the floor first, the imports after) the drift tilts the ratio.
// Each run's time is the wall time; its CPU time is this thread's plus that of the processes
// it waited for (the floor's shell, pdftotext and sha256sum; the import's extraction helper).
struct RunTimes {
  std::vector<double> wall_ms, cpu_ms, own_cpu_ms;  // own: this thread's alone
};
struct PdfRounds {
  RunTimes floor, task, no_scans;
  std::vector<double> task_ratio, no_scans_ratio;  // each against the floor of its own round
};
PdfRounds& pdf_rounds() {
  static PdfRounds rounds;
  return rounds;
}

double own_cpu_ms() {
  timespec own{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
  return static_cast<double>(own.tv_sec) * 1e3 + static_cast<double>(own.tv_nsec) / 1e6;
}
double children_cpu_ms() {
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(children.ru_utime) + ms(children.ru_stime);
}

template <typename Run>
bool timed(RunTimes& into, double& wall_ms, Run&& run) {
  const double own_before = own_cpu_ms(), children_before = children_cpu_ms();
  const auto before = std::chrono::steady_clock::now();
  const bool ok = run();
  wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
  const double own = own_cpu_ms() - own_before;
  into.wall_ms.push_back(wall_ms);
  into.cpu_ms.push_back(own + children_cpu_ms() - children_before);
  into.own_cpu_ms.push_back(own);
  return ok;
}

void BM_ImportPdf200PagesInterleaved(benchmark::State& state) {
  auto& f = pdf_fixture();
  auto& rounds = pdf_rounds();
  TempDir vaults;
  int n = 0;
  const auto scans = quiet_scans();
  const std::string floor_command = "pdftotext '" + f.pdf.string() + "' '" + (f.dir / "out.txt").string() +
                                    "' && sha256sum '" + f.pdf.string() + "' > /dev/null";
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path task_vault = fresh_vault(vaults, n++);
    const fs::path no_scans_vault = fresh_vault(vaults, n++);
    state.ResumeTiming();
    double floor_ms = 0, task_ms = 0, no_scans_ms = 0;
    const auto floor = [&] { return std::system(floor_command.c_str()) == 0; };
    // The command's whole blocking task: the pipeline with both real privacy scans, then the sync.
    const auto task = [&] {
      auto imported = tw::services::import::run_import_source_task({task_vault.string(), f.pdf.string(), tw::records::SourceType::resume});
      return imported && imported->source.extraction_status == tw::records::ExtractionStatus::complete;
    };
    const auto no_scans = [&] {
      auto imported = tw::services::import::run_source_import(no_scans_vault, f.pdf, tw::records::SourceType::resume, scans);
      return imported && imported->source.extraction_status == tw::records::ExtractionStatus::complete &&
             tw::services::sync_legacy_records(no_scans_vault).has_value();
    };
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
      switch ((round + k) % 3) {
        case 0: ok = timed(rounds.floor, floor_ms, floor) && ok; break;
        case 1: ok = timed(rounds.task, task_ms, task) && ok; break;
        default: ok = timed(rounds.no_scans, no_scans_ms, no_scans) && ok; break;
      }
    }
    ++round;
    if (!ok) {
      state.SkipWithError("a PDF run failed");
      break;
    }
    rounds.task_ratio.push_back(task_ms / floor_ms);
    rounds.no_scans_ratio.push_back(no_scans_ms / floor_ms);
  }
}
BENCHMARK(BM_ImportPdf200PagesInterleaved)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void print_pdf_ratio(const char* what, const RunTimes& measured, const std::vector<double>& ratios, double target) {
  const auto& floor = pdf_rounds().floor;
  if (ratios.empty()) return;
  const double ratio = median_of(ratios);
  std::printf("median: %s %.2f ms against %.2f ms, ratio %.2f (median of %zu rounds' ratios, target <= %.2f): %s; CPU "
              "with the waited-for processes %.2f ms against %.2f ms, ratio %.2f\n",
              what, median_of(measured.wall_ms), median_of(floor.wall_ms), ratio, ratios.size(), target,
              ratio <= target ? "PASS" : "FAIL", median_of(measured.cpu_ms), median_of(floor.cpu_ms),
              median_of(measured.cpu_ms) / std::max(median_of(floor.cpu_ms), 1e-9));
}

// 10,000 metadata documents, mirrored into the vault database; the source list's cache settled.
struct LargeVault {
  VaultBuilder builder;
  LargeVault() {
    builder.add_sources(10000);
    fs::create_directories(builder.path() / ".tellwick/extraction-cache");
    fs::create_directories(builder.path() / ".tellwick/operation-metrics/active");
    // Settled first, so that the sync keeps a fingerprint of every document.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!tw::services::sync_legacy_records(builder.path())) std::abort();
    if (!tw::commands::list_sources(builder.path().string())) std::abort();
  }
};
LargeVault& large_vault() {
  static LargeVault vault;
  return vault;
}

void BM_SelectTenThousandSourceRows(benchmark::State& state) {
  auto& v = large_vault();
  const std::string db_path = tw::services::canonical_database_path(v.builder.path()).string();
  for (auto _ : state) {
    auto db = tw::sqlite::Connection::open(db_path);
    auto statement = db->prepare("SELECT * FROM sources");
    std::size_t rows = 0;
    std::size_t bytes = 0;
    while (*statement->step()) {
      for (int c = 0; c < statement->column_count(); ++c) bytes += statement->column_text(c).size();
      ++rows;
    }
    if (rows != 10000) state.SkipWithError("unexpected row count");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_SelectTenThousandSourceRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

void BM_ListSourcesTenThousand(benchmark::State& state) {
  auto& v = large_vault();
  const std::string path = v.builder.path().string();
  for (auto _ : state) {
    auto listed = tw::commands::list_sources(path);
    if (!listed || listed->size() != 10000) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_ListSourcesTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

// Lists `folder` and stats every name in it, as the source index and the sync's fingerprints
// do (on as many threads as they would), and nothing else: no path is built, nothing is read.
std::size_t list_and_stat(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  std::vector<const char*> c_names(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) c_names[i] = names[i].c_str();
  std::vector<struct stat> stats(names.size());
  std::vector<int> errors(names.size());
  tw::io::stat_names(::dirfd(dir), c_names, stats, errors);
  ::closedir(dir);
  return names.size();
}

// The least a source list that checks every document can do.
void BM_ListAndStatTenThousandSources(benchmark::State& state) {
  auto& v = large_vault();
  const fs::path folder = tw::services::import::source_metadata_dir(v.builder.path());
  for (auto _ : state) {
    if (list_and_stat(folder) < 10000) state.SkipWithError("listing failed");
  }
}
BENCHMARK(BM_ListAndStatTenThousandSources)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

// The same for every side folder the sync fingerprints: the one pass over the large vault that
// an import's duplicate check and its sync cannot both do without.
void BM_ListAndStatLargeVault(benchmark::State& state) {
  auto& v = large_vault();
  for (auto _ : state) {
    std::size_t files = 0;
    for (const auto& step : tw::services::canonical_sync_steps()) files += list_and_stat(v.builder.path() / fs::path{step.folder});
    if (files < 10000) state.SkipWithError("listing failed");
  }
}
BENCHMARK(BM_ListAndStatLargeVault)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

void small_imports(benchmark::State& state, const fs::path& vault, const std::string& tag) {
  TempDir sources;
  const auto scans = quiet_scans();
  // Counted across repetitions, so no note is ever a duplicate of an earlier one.
  static int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = sources / ("note-" + std::to_string(n) + ".txt");
    tw::testing::write_file(file, "A small note " + tag + " " + std::to_string(n++) + " about the release.\n");
    state.ResumeTiming();
    tw::services::KnownSideStats seen;
    auto imported = tw::services::import::run_source_import(vault, file, tw::records::SourceType::other, scans, {}, &seen);
    if (!imported || !imported->created) {
      state.SkipWithError(imported ? "not created" : imported.error().diagnostic().c_str());
      break;
    }
    // As the import task does: the sync takes the 10,000 documents' stats from the duplicate
    // check and reads only the new one.
    if (!tw::services::sync_legacy_records(vault, seen.folder.empty() ? nullptr : &seen)) {
      state.SkipWithError("sync failed");
      break;
    }
  }
}

void BM_SmallImportIntoEmptyVault(benchmark::State& state) {
  TempDir dir;
  small_imports(state, fresh_vault(dir, 0), "empty");
}
BENCHMARK(BM_SmallImportIntoEmptyVault)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

void BM_SmallImportIntoTenThousandVault(benchmark::State& state) {
  small_imports(state, large_vault().builder.path(), "large");
}
BENCHMARK(BM_SmallImportIntoTenThousandVault)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tw::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_pdf_ratio("200-page PDF import task (real scans, sync) / pdftotext + sha256sum", pdf_rounds().task,
                  pdf_rounds().task_ratio, 1.2);
  print_pdf_ratio("200-page PDF import without scans, with sync / pdftotext + sha256sum", pdf_rounds().no_scans,
                  pdf_rounds().no_scans_ratio, 1.2);
  if (!pdf_rounds().floor.wall_ms.empty()) {
    std::printf("parts: the import task's own CPU %.2f ms (without scans %.2f ms), the rest in its extraction helper; "
                "pdftotext + sha256sum %.2f ms of CPU, %.2f ms in the benchmark's own thread (its fork)\n",
                median_of(pdf_rounds().task.own_cpu_ms), median_of(pdf_rounds().no_scans.own_cpu_ms),
                median_of(pdf_rounds().floor.cpu_ms), median_of(pdf_rounds().floor.own_cpu_ms));
  }
  reporter.print_ratio("list_sources of 10,000 / SELECT of 10,000 rows", "BM_ListSourcesTenThousand",
                       "BM_SelectTenThousandSourceRows", 2.0);
  reporter.print_ratio("small import into 10,000 / into an empty vault", "BM_SmallImportIntoTenThousandVault",
                       "BM_SmallImportIntoEmptyVault", 1.5);
  // Floors: every document of the list and of the duplicate check is stat'ed (a document changed
  // in place shows only in its own times), and so is every file the sync fingerprints.
  const auto median = [&](const char* name) {
    const auto found = reporter.times.find(name);
    return found == reporter.times.end() ? 0.0 : found->second;
  };
  const double select = median("BM_SelectTenThousandSourceRows");
  const double list_floor = median("BM_ListAndStatTenThousandSources");
  if (select > 0 && list_floor > 0) {
    std::printf("floor: listing and stat'ing the 10,000 metadata documents alone: %.2f ms, so no source list that "
                "checks every document can be under %.2f times the SELECT here\n",
                list_floor, list_floor / select);
  }
  const double empty = median("BM_SmallImportIntoEmptyVault");
  const double vault_floor = median("BM_ListAndStatLargeVault");
  if (empty > 0 && vault_floor > 0) {
    std::printf("floor: listing and stat'ing the large vault's side files once: %.2f ms, so no import whose duplicate "
                "check and sync see every document can be under %.2f times the empty vault's import here (the sync "
                "takes the check's stats of the metadata documents)\n",
                vault_floor, (empty + vault_floor) / empty);
  }
  benchmark::Shutdown();
  return 0;
}
