// list_stories over 10,000 stories (10 evidence items each, 50 roles) beside the pass that
// only reads and decodes those files (target: at most 1.3x), and write_story_pair beside two
// writes of the same files with the project's atomic writer (target: at most 1.2x).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "io_utils/json_file.hpp"
#include "json/record.hpp"
#include "records/story/story_markdown.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/stories/story_files.hpp"
#include "support/vault_builder.cpp"

namespace {

namespace fs = std::filesystem;
namespace r = tw::records;
namespace s = tw::services;
using tw::testing::VaultBuilder;

struct BankVault {
  VaultBuilder builder;
  BankVault() {
    auto registry = s::new_entity_registry("vault_bench");
    (void)s::privacy::save_entity_registry(builder.path(), registry);
    for (std::size_t i = 0; i < 50; ++i) builder.add_role(VaultBuilder::sample_role(i));
    for (std::size_t i = 0; i < 10'000; ++i) {
      r::StoryRecord story = VaultBuilder::sample_story(i, 10);
      // Story i gets role i % 50, so each role has 200 stories; story 123 goes to role 23.
      story.role_ids = {VaultBuilder::sample_role(i % 50).role_id};
      builder.add_story(story);
    }
  }
};

BankVault& bank() {
  // Built on the first call and shared by the listing and the plain read, so both measure the same
  // files. Callers fetch it before their loop, which keeps the build out of the timing.
  static BankVault vault;
  return vault;
}

void BM_ListStories(benchmark::State& state) {
  const fs::path vault = bank().builder.path();
  for (auto _ : state) {
    auto listed = s::list_stories(vault);
    // A short listing would look fast, so a wrong count turns the result into an error instead of
    // a time.
    if (!listed || listed->size() != 10'000) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_ListStories)->Unit(benchmark::kMillisecond);

void BM_ReadAndDecodeStories(benchmark::State& state) {
  const fs::path folder = bank().builder.path() / "stories";
  for (auto _ : state) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      // The folder can also hold a story's .md twin, which is no record to decode.
      if (entry.path().extension() != ".json") continue;
      auto story = tw::io::read_json<r::StoryRecord>(entry.path());
      // A file that fails to decode adds 0, so the total falls short of 10,000 and the check after
      // the loop reports it.
      count += story.has_value();
      benchmark::DoNotOptimize(story);
    }
    if (count != 10'000) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_ReadAndDecodeStories)->Unit(benchmark::kMillisecond);

void BM_WriteStoryPair(benchmark::State& state) {
  // A vault of its own, so the writes leave the stories of bank() alone.
  VaultBuilder vault;
  r::StoryRecord story = VaultBuilder::sample_story(1, 10);
  for (auto _ : state) {
    // A new revision each time makes every write carry different content from the one before.
    ++story.revision;
    if (!s::write_story_pair(vault.path(), story)) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WriteStoryPair)->Unit(benchmark::kMicrosecond);

void BM_TwoAtomicWrites(benchmark::State& state) {
  VaultBuilder vault;
  r::StoryRecord story = VaultBuilder::sample_story(1, 10);
  // Both paths are worked out before the loop, so the timing covers making the JSON and the
  // Markdown and writing them.
  const fs::path record = s::story_file_path(vault.path(), story.story_id);
  const fs::path twin = vault.path() / "stories" / (story.story_id + ".md");
  for (auto _ : state) {
    ++story.revision;
    // The twin is written only after the record succeeded.
    if (!tw::io::write_text_atomic(record, tw::json::write_pretty(story)) ||
        !tw::io::write_text_atomic(twin, r::render_story_markdown(story)))
      state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_TwoAtomicWrites)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
