// redact_for_export of a 1 MB ASCII text against 1,000 entities of three names, 20 of which
// occur, beside the same call against only those 20 entities. The large registry should cost
// at most twice the small one, and both must give the sequential passes' result. And a draft of
// 100 KB against the 1,000 entities beside the same draft against an empty registry, with its
// names and without any: at most twice too.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "io_utils/json_file.hpp"
#include "ratio_reporter.hpp"
#include "records/vault/vault_document.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/redaction_service.hpp"
#include "support/vault_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace r = tw::records;

// Writes n in base 26 as exactly three letters, lowest digit first: 0 gives "aaa", 1 "baa", 26
// "aba" and 999 "lmb". Results are distinct below 17,576, and their equal length keeps one stem
// from being the start of another.
std::string letters(std::size_t n) {
  std::string s;
  for (int k = 0; k < 3; ++k) {
    s += static_cast<char>('a' + n % 26);
    n /= 26;
  }
  return s;
}

// Entity i depends on its index for its names, so entity 7 has "Qzhaa Holdings", "Qzhaa" and
// "Qzhaa Labs Ltd". A count of 0 gives a registry without entities.
r::PrivateEntityRegistry make_registry(std::size_t count) {
  auto reg = tw::services::new_entity_registry("vault_bench");
  for (std::size_t i = 0; i < count; ++i) {
    auto e = tw::services::privacy::build_new_entity(reg, i % 2 ? r::EntityType::client : r::EntityType::employer,
                                                     reg.created_at);
    const std::string stem = "Qz" + letters(i);
    e.canonical_name = stem + " Holdings";
    e.sensitivity = r::EntitySensitivity::private_;
    e.status = r::EntityStatus::confirmed;
    e.aliases.push_back({stem, "", "confirmed", "user"});
    e.aliases.push_back({stem + " Labs Ltd", "", "confirmed", "user"});
    reg.entities.push_back(std::move(e));
  }
  return reg;
}

// The fixed seed gives the same text on every run. Without names the last rng() call is skipped,
// so the plain text takes a different course of words and is not the named text with its names cut
// out. The size is checked before each word, so the result can run a few bytes over 1 MB.
std::string make_text(bool names = true) {
  static const char* const words[] = {"we", "moved", "the", "billing", "service", "to", "a", "new", "queue", "and",
                                      "cut", "latency", "in", "half", "for", "every", "region", "over", "two", "months"};
  std::mt19937 rng(9);
  std::string text;
  while (text.size() < 1024 * 1024) {
    text += words[rng() % std::size(words)];
    text += rng() % 12 == 0 ? ". " : " ";
    if (names && rng() % 300 == 0) {
      // Only stems 0 to 19 are drawn, which are the first 20 entities of make_registry; the small
      // registry in Fixture depends on this.
      const std::string stem = "Qz" + letters(rng() % 20);
      const int form = static_cast<int>(rng() % 3);
      text += form == 0 ? stem : form == 1 ? stem + " Holdings" : stem + " Labs Ltd";
      text += ", ";
    }
  }
  return text;
}

// The passes one name at a time, as described, for the check of the results.
std::string sequential(std::string text, const r::PrivateEntityRegistry& reg) {
  struct Name {
    std::string name;
    std::string token;
  };
  std::vector<Name> names;
  for (const auto& e : reg.entities) {
    names.push_back({e.canonical_name, e.public_token});
    for (const auto& a : e.aliases) names.push_back({a.value, e.public_token});
  }
  // Longest first, or the stem "Qzaaa" would be replaced inside "Qzaaa Holdings" and leave "
  // Holdings" behind. Names of equal length keep their registry order.
  std::stable_sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.name.size() > b.name.size(); });
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (const auto& n : names) {
    // Lowered again for each name because the previous pass changed the text. Lowering goes byte
    // by byte and keeps the length, so offsets found in lt also hold in text.
    const std::string lt = lower(text), ln = lower(n.name);
    std::string out;
    std::size_t cursor = 0;
    for (;;) {
      const auto at = lt.find(ln, cursor);
      if (at == std::string::npos) break;
      const auto end = at + ln.size();
      out += text.substr(cursor, at - cursor);
      // A match becomes the token only when no letter or digit touches it, and the ends of the
      // text count as boundaries. "Qzaaa," is replaced, while "Qzaaab" is copied with its own
      // spelling.
      out += (at == 0 || !word(lt[at - 1])) && (end == lt.size() || !word(lt[end])) ? n.token : text.substr(at, ln.size());
      // The cursor passes the match whether or not it was replaced. Names must not be empty, since
      // an empty one would match at the cursor without moving it.
      cursor = end;
    }
    out += text.substr(cursor);
    text = out;
  }
  return text;
}

// A vault on disk with just the document and the given registry, written once on construction; the
// registry itself is not kept. dir must stay declared before path, which is built from it.
struct Vault {
  tw::testing::TempDir dir;
  fs::path path = dir.path() / "vault";
  explicit Vault(const r::PrivateEntityRegistry& reg) {
    r::VaultDocument document;
    document.vault_id = "vault_bench";
    if (!tw::io::write_json_atomic(path / "vault.json", document)) std::abort();
    if (!tw::io::write_json_atomic(path / "privacy" / "entity-registry.json", reg)) std::abort();
  }
};

// Members are initialized in the order declared, and later ones read earlier ones: small copies
// large, the vaults write the registries, and draft is cut from text. Reordering them would read
// members not yet built.
struct Fixture {
  std::string text = make_text();
  r::PrivateEntityRegistry large = make_registry(1000);
  // Cut from a copy of large instead of built anew, so the 20 entities carry the same public
  // tokens in both and the outputs can be compared byte for byte.
  r::PrivateEntityRegistry small = [this] {
    auto reg = large;
    reg.entities.resize(20);
    return reg;
  }();
  Vault large_vault{large};
  Vault small_vault{small};
  std::string draft = text.substr(0, 100 * 1024);
  std::string plain_draft = make_text(false).substr(0, 100 * 1024);
  Vault empty_vault{make_registry(0)};

  // Runs after all the members are ready and stops the program before any timing if the results
  // disagree. Only the full text is checked, not the two drafts.
  Fixture() {
    const auto a = tw::services::privacy::redact_for_export(large_vault.path, text);
    const auto b = tw::services::privacy::redact_for_export(small_vault.path, text);
    // The sequential passes need only the small registry, because the text holds no name of the
    // other 980 entities.
    if (!a || !b || a->text != b->text || a->result != b->result || a->text != sequential(text, small)) {
      std::fprintf(stderr, "redaction results differ from the sequential passes\n");
      std::abort();
    }
  }
};

// Built on first use and then shared. The benchmarks call it while forming the arguments of run,
// so its cost falls before the timed loop.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void run(benchmark::State& state, const fs::path& vault, const std::string& text = fixture().text) {
  std::uint64_t replaced = 0;
  for (auto _ : state) {
    // The call gets the vault's path, not a registry in memory, so any reading of the registry
    // counts in the time.
    auto out = tw::services::privacy::redact_for_export(vault, text);
    if (!out) std::abort();
    replaced = out->result.replacement_count;
    benchmark::DoNotOptimize(out->text.data());
  }
  // The count of the last iteration; the input is the same in each one.
  state.counters["replacements"] = static_cast<double>(replaced);
}

void BM_RedactAgainst1000Entities(benchmark::State& state) { run(state, fixture().large_vault.path); }
void BM_RedactAgainstThe20ThatOccur(benchmark::State& state) { run(state, fixture().small_vault.path); }
void BM_Redact100KBAgainst1000Entities(benchmark::State& state) {
  run(state, fixture().large_vault.path, fixture().draft);
}
void BM_Redact100KBAgainstAnEmptyRegistry(benchmark::State& state) {
  run(state, fixture().empty_vault.path, fixture().draft);
}
void BM_Redact100KBNamingNoOneAgainst1000Entities(benchmark::State& state) {
  run(state, fixture().large_vault.path, fixture().plain_draft);
}
void BM_Redact100KBNamingNoOneAgainstAnEmptyRegistry(benchmark::State& state) {
  run(state, fixture().empty_vault.path, fixture().plain_draft);
}

}  // namespace

// The repetitions are needed for the median that RatioReporter stores. It keys on the function
// name and arguments alone, so the time and repetition settings here do not alter the name that
// main looks up.
BENCHMARK(BM_RedactAgainst1000Entities)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RedactAgainstThe20ThatOccur)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Redact100KBAgainst1000Entities)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Redact100KBAgainstAnEmptyRegistry)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Redact100KBNamingNoOneAgainst1000Entities)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Redact100KBNamingNoOneAgainstAnEmptyRegistry)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

// The ratios can be printed only after the run has filled the reporter. A FAIL verdict is only
// printed and leaves the exit status at 0; unrecognized arguments give 1.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tw::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The measured benchmark comes first, then the baseline: 30 ms against 20 ms is ratio 1.50 and
  // passes, 45 ms is 2.25 and fails. The strings must match the function names exactly, or no line
  // is printed.
  reporter.print_ratio("1 MB against 1,000 entities / against the 20 that occur", "BM_RedactAgainst1000Entities",
                       "BM_RedactAgainstThe20ThatOccur", 2.0);
  reporter.print_ratio("100 KB against 1,000 entities / against an empty registry", "BM_Redact100KBAgainst1000Entities",
                       "BM_Redact100KBAgainstAnEmptyRegistry", 2.0);
  reporter.print_ratio("100 KB naming no one against 1,000 entities / against an empty registry",
                       "BM_Redact100KBNamingNoOneAgainst1000Entities", "BM_Redact100KBNamingNoOneAgainstAnEmptyRegistry", 2.0);
  return 0;
}
