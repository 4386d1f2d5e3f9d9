// One guided-interview reply with its canonical sync, on a large vault (300 interviews of about
// 50 KB, 1,000 candidates, 300 stories, 2,000 sources) against the same reply on a vault holding
// only that interview and its candidate. The large vault's unchanged side files are only stat'ed
// against their fingerprints, so the reply should cost at most 1.2 times the small one; the floor
// line says how far that stat alone puts the target out of reach on this machine.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ratio_reporter.hpp"
#include "commands/story_commands.hpp"
#include "json/record.hpp"
#include "records/story_requests/story_requests.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/stories/candidate_service.hpp"
// The bench executables link the program's libraries only; the fixture builder is compiled in.
#include "support/vault_builder.cpp"

namespace {

using tw::testing::VaultBuilder;
namespace r = tw::records;

constexpr std::size_t source_count = 2000;
constexpr std::size_t role_count = 20;
constexpr std::size_t candidate_count = 1000;
constexpr std::size_t story_count = 300;
constexpr std::size_t evidence_per_story = 10;
constexpr std::size_t interview_count = 300;
constexpr std::size_t interview_bytes = 50 * 1024;
// The candidate of the interview that is answered; no other interview names it.
constexpr std::size_t answered_candidate = candidate_count - 1;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct ReplyVault {
  std::unique_ptr<VaultBuilder> builder;
  std::string interview_id;
  std::string interview_file;  // relative to the vault
  std::string interview_bytes;
};

// Starts the interview through the service, then gives it about 50 KB of earlier turns.
ReplyVault finish(std::unique_ptr<VaultBuilder> built) {
  const auto& path = built->path();
  const std::string candidate_id = VaultBuilder::sample_id("candidate", answered_candidate);
  auto started = tw::services::start_guided_interview(path, candidate_id);
  if (!started) die("start failed");
  ReplyVault vault;
  vault.interview_id = started->interview_id;
  vault.interview_file = "interviews/" + vault.interview_id + ".json";
  auto session = tw::json::read_text<r::InterviewSession>(
      [&] {
        std::ifstream in(path / vault.interview_file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      }());
  if (!session) die("interview unreadable");
  const r::InterviewSession padding = VaultBuilder::sample_interview(0, interview_bytes);
  session->turns.insert(session->turns.begin(), padding.turns.begin(), padding.turns.end());
  vault.interview_bytes = tw::json::write_pretty(*session);
  built->write_file(vault.interview_file, vault.interview_bytes);
  // Files written just now would be read again by every sync; let them settle, then sync once
  // so that every side file has its fingerprint.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!tw::services::sync_legacy_records(path)) die("first sync failed");
  vault.builder = std::move(built);
  return vault;
}

ReplyVault& large_vault() {
  static ReplyVault vault = [] {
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
    for (std::size_t i = 0; i < interview_count - 1; ++i) {
      built->add_interview(VaultBuilder::sample_interview(i, interview_bytes));
    }
    return finish(std::move(built));
  }();
  return vault;
}

ReplyVault& small_vault() {
  static ReplyVault vault = [] {
    auto built = std::make_unique<VaultBuilder>();
    setenv("LOCALAPPDATA", (built->scratch() / "appdata").c_str(), 1);
    built->add_candidate(VaultBuilder::sample_candidate(answered_candidate));
    return finish(std::move(built));
  }();
  return vault;
}

// Each reply answers the same open question of the same interview, put back between replies.
void reply(benchmark::State& state, ReplyVault& vault) {
  const std::string path = vault.builder->path().string();
  r::SubmitInterviewResponseRequest request;
  request.interview_id = vault.interview_id;
  request.action = r::InterviewResponseAction::answer;
  request.text = "We moved the nightly export to a queue so that retries no longer blocked it.";
  for (auto _ : state) {
    state.PauseTiming();
    vault.builder->write_file(vault.interview_file, vault.interview_bytes);
    state.ResumeTiming();
    auto answered = tw::commands::submit_guided_interview_response(path, request);
    if (!answered) state.SkipWithError("reply failed");
  }
}

void BM_ReplyOnSmallVault(benchmark::State& state) { reply(state, small_vault()); }
void BM_ReplyOnLargeVault(benchmark::State& state) { reply(state, large_vault()); }

// The least a sync of the large vault can do. An outside editor may rewrite a side file in place
// (same inode, same size, even its modification time put back), which changes nothing in its
// folder: only the file's own change time shows it, so a sync that misses no edit looks at every
// file's inode. Here that is done with nothing around it: one fstatat per side file, relative to
// its open folder, the names known beforehand. Listing the folders is timed apart.
struct SideFolder {
  int fd = -1;
  std::vector<std::string> names;
};

std::vector<SideFolder> open_side_folders(const std::filesystem::path& vault, bool list) {
  std::vector<SideFolder> folders;
  for (const auto& step : tw::services::canonical_sync_steps()) {
    SideFolder& folder = folders.emplace_back();
    const std::filesystem::path path = vault / std::filesystem::path{step.folder};
    folder.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder.fd < 0 || !list) continue;
    DIR* dir = ::fdopendir(::dup(folder.fd));
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name{entry->d_name};
      if (name.size() > 5 && name.ends_with(".json")) folder.names.emplace_back(name);
    }
    ::closedir(dir);
  }
  return folders;
}

void close_side_folders(std::vector<SideFolder>& folders) {
  for (SideFolder& folder : folders) {
    if (folder.fd >= 0) ::close(folder.fd);
  }
}

void BM_StatLargeVaultFiles(benchmark::State& state) {
  std::vector<SideFolder> folders = open_side_folders(large_vault().builder->path(), true);
  std::size_t files = 0;
  for (auto _ : state) {
    files = 0;
    for (const SideFolder& folder : folders) {
      for (const std::string& name : folder.names) {
        struct stat st{};
        if (::fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) state.SkipWithError("stat failed");
        ++files;
      }
    }
  }
  close_side_folders(folders);
  state.counters["files"] = static_cast<double>(files);
}

void BM_ListLargeVaultFolders(benchmark::State& state) {
  const auto& path = large_vault().builder->path();
  for (auto _ : state) {
    std::vector<SideFolder> folders = open_side_folders(path, true);
    benchmark::DoNotOptimize(folders);
    close_side_folders(folders);
  }
}

BENCHMARK(BM_ReplyOnSmallVault)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReplyOnLargeVault)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StatLargeVaultFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ListLargeVaultFolders)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Both vaults are built before anything is timed.
  (void)small_vault();
  (void)large_vault();
  tw::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto small = reporter.times.find("BM_ReplyOnSmallVault");
  const auto large = reporter.times.find("BM_ReplyOnLargeVault");
  if (small != reporter.times.end() && large != reporter.times.end() && small->second > 0) {
    const double ratio = large->second / small->second;
    std::printf("median: reply on small vault %.2f ms, on large vault %.2f ms, ratio %.2f "
                "(target <= 1.2): %s\n",
                small->second, large->second, ratio, ratio <= 1.2 ? "PASS" : "FAIL");
    const auto stats = reporter.times.find("BM_StatLargeVaultFiles");
    const auto listing = reporter.times.find("BM_ListLargeVaultFolders");
    if (stats != reporter.times.end() && listing != reporter.times.end()) {
      std::printf("floor: one stat per side file of the large vault %.2f ms (listing its folders another %.2f ms); "
                  "a sync that misses no in-place edit stats them all, so the reply's ratio cannot fall below "
                  "%.2f on this machine; the large reply spends %.2f ms over the small one\n",
                  stats->second, listing->second, (small->second + stats->second) / small->second,
                  large->second - small->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
