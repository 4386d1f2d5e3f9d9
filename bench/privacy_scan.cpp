// Both entity scans of an 8 MB ASCII text (an entity every ~4 KB from a pool of 40, five project
// cues) against a registry of 100 live entities with two names each, measured beside a raw pass
// over the same text: the eight patterns compiled once with JIT, one UTF-8 check and
// pcre2_jit_match collecting spans. The scans should cost at most 1.5 times the raw pass.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "io_utils/json_file.hpp"
#include "raw_pattern_pass.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/vault/vault_document.hpp"
#include "services/privacy/contextual_entity_scan.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/entity_scan.hpp"
#include "support/vault_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace r = tw::records;

// 8,388,608 bytes. The spacing of the project cues derives from this value, and the number of
// entities grows with it.
constexpr std::size_t kTextBytes = 8 * 1024 * 1024;

// Adds filler words until the target size is reached, dropping in entities and cues when the
// running length passes their next mark. A fixed seed and plain modulo on the mt19937 output,
// which the standard defines exactly, give the same text with any standard library.
std::string make_text() {
  static const char* const words[] = {"the", "team", "shipped", "a", "faster", "release", "process", "for", "our",
                                      "customers", "and", "reduced", "errors", "by", "half", "while", "working",
                                      "closely", "with", "design", "on", "new", "ideas", "every", "week", "Then",
                                      "We", "It", "Later", "In", "our", "reports", "showed", "steady", "growth"};
  // Five kinds of entity with eight variants each make the pool of 40: mail addresses, links,
  // phone numbers, organisation names and capitalised names. For i = 0 the phone entry is "call
  // 555-010-1230".
  std::vector<std::string> pool;
  for (int i = 0; i < 8; ++i) pool.push_back("contact person" + std::to_string(i) + "@example" + std::to_string(i) + ".com");
  for (int i = 0; i < 8; ++i) pool.push_back("see https://docs" + std::to_string(i) + ".example.org/page");
  for (int i = 0; i < 8; ++i) pool.push_back("call 555-01" + std::to_string(i) + "-12" + std::to_string(30 + i));
  for (int i = 0; i < 8; ++i) pool.push_back("at Northwind" + std::to_string(i) + " Trading Group");
  for (int i = 0; i < 8; ++i) pool.push_back("engineer at ZANTRO" + std::to_string(i));
  std::mt19937 rng(42);
  std::string text;
  // The loop can pass the target by one round of additions, so the spare 4,096 bytes keep the
  // string from reallocating at the end.
  text.reserve(kTextBytes + 4096);
  std::size_t next_entity = 2048, cues = 0, line = 0;
  while (text.size() < kTextBytes) {
    text += words[rng() % std::size(words)];
    // Marks lie at 2048, 6144 and so on, 4,096 bytes apart, which gives 2,048 entities in the full
    // text. Advancing the mark by a fixed step, not from the current length, keeps the lengths of
    // inserted text from adding up as drift.
    if (text.size() >= next_entity) {
      text += ' ';
      text += pool[rng() % pool.size()];
      next_entity += 4096;
    }
    // Cue k goes in once the text reaches (k + 1) sixths of the target, the first near byte
    // 1,398,101, so the five are spread out and none sits at either end.
    if (cues < 5 && text.size() >= (cues + 1) * (kTextBytes / 6)) {
      text += " during the rollout of Skyline" + std::to_string(cues);
      ++cues;
    }
    // Breaks come after a whole word, entity or cue has been added, so no entity is split across
    // two lines.
    if (text.size() - line > 90) {
      text += ".\n";
      line = text.size();
    } else {
      text += ' ';
    }
  }
  return text;
}

// The first ten entities take names that the text contains, wrapping at eight because the pool
// holds just Northwind0 to Northwind7. The other 90 names do not occur there, so the scans mostly
// look for names they will not find.
r::PrivateEntityRegistry make_registry() {
  auto reg = tw::services::new_entity_registry("vault_bench");
  for (int i = 0; i < 100; ++i) {
    auto e = tw::services::privacy::build_new_entity(reg, r::EntityType::client, reg.created_at);
    // Ten of them occur in the text ("customers" and the like are not names, "Northwind3" is).
    e.canonical_name = i < 10 ? "Northwind" + std::to_string(i % 8) : "Qzvendor" + std::to_string(i);
    e.sensitivity = r::EntitySensitivity::private_;
    e.status = r::EntityStatus::confirmed;
    // The second value is the first in lower case without spaces, "Qz Alias 3" and "qzalias3".
    // Neither form occurs in the generated text.
    e.aliases.push_back({"Qz Alias " + std::to_string(i), "qzalias" + std::to_string(i), "confirmed", "user"});
    reg.entities.push_back(std::move(e));
  }
  return reg;
}

// Members initialise in declaration order: vault needs dir, and the constructor body calls reset,
// which needs registry. The in-memory registry is the unchanged master copy from which the file on
// disk is restored.
struct Fixture {
  tw::testing::TempDir dir;
  fs::path vault = dir.path() / "vault";
  std::string text = make_text();
  r::PrivateEntityRegistry registry = make_registry();

  Fixture() {
    r::VaultDocument document;
    document.vault_id = "vault_bench";
    if (!tw::io::write_json_atomic(vault / "vault.json", document)) std::abort();
    reset();
  }
  // Returns the vault to its starting state by emptying the review items and writing the registry
  // again. The vault document is left alone, as the constructor writes it once.
  void reset() {
    std::error_code ec;
    fs::remove_all(vault / "privacy" / "review-items", ec);
    fs::create_directories(vault / "privacy" / "review-items");
    if (!tw::io::write_json_atomic(vault / "privacy" / "entity-registry.json", registry)) std::abort();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_RawPatternPass(benchmark::State& state) {
  const auto& text = fixture().text;
  // Constructed ahead of the loop, so the setup of its patterns is not timed.
  tw::bench::RawPatternPass pass;
  std::size_t spans = 0;
  for (auto _ : state) spans = pass.run(text);
  state.counters["spans"] = static_cast<double>(spans);
}

void BM_BothEntityScans(benchmark::State& state) {
  auto& f = fixture();
  std::size_t items = 0;
  for (auto _ : state) {
    // Without a reset each iteration would start from the registry and review items left by the
    // one before. Pausing the timer keeps those file operations out of the result.
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
    auto first = tw::services::privacy::run_entity_scan(f.vault, "source", "source_bench", f.text);
    // There is no reset between the two scans, so this one starts from whatever the first has left
    // in the vault, and the timing covers them as a sequence.
    auto second = tw::services::privacy::run_contextual_project_scan(f.vault, "source", "source_bench", f.text);
    if (!first || !second) {
      std::fprintf(stderr, "scan failed: %s\n", (!first ? first.error() : second.error()).diagnostic().c_str());
      std::abort();
    }
    items = first->review_item_ids.size() + second->review_item_ids.size();
  }
  state.counters["review_items"] = static_cast<double>(items);
  // Read after the loop. Since reset runs at the start of an iteration, the file still shows the
  // state after the last pair of scans.
  state.counters["registry_bytes"] = static_cast<double>(fs::file_size(f.vault / "privacy" / "entity-registry.json"));
}

}  // namespace

// One iteration takes milliseconds, so a minimum of two seconds per benchmark gathers enough of
// them for a steady average.
BENCHMARK(BM_RawPatternPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BothEntityScans)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
