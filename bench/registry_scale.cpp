// The private-entity registry at the size one large import leaves, against what the work must
// at least cost:
// - one read and one write of that registry (500,000 occurrences) with the record engine,
//   against a plain read, write and fsync of the same bytes (target at most 3 times);
// - a 1 KB text import (both real scans, the whole pipeline) into a vault whose registry holds
//   500,000 occurrences, against that plain read, write and fsync plus the same import into an
//   empty vault (target at most 1.5 times);
// - the commands that only read names (redaction for export, the confidentiality transform,
//   the review queue, the role list) on that vault, against the same commands on a vault whose
//   registry holds the same 2,000 entities without occurrences (target at most 1.5 times): what
//   occurrences add must be next to nothing; so too for `open_vault` (the upgrades, the sync and
//   the summary it runs), which reads only the names;
// - both privacy scans of a 3 MB text holding 40,000 mentions (registered names in the
//   spellings a reader sees, e-mail addresses, project cues), run on the registry in memory,
//   against the raw pattern pass over the same text: the eight patterns compiled once with JIT,
//   one UTF-8 check and pcre2_jit_match collecting spans (target at most 2 times).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/clock.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/whole_file.hpp"
#include "ratio_reporter.hpp"
#include "raw_pattern_pass.hpp"
#include "records/privacy/entity_registry.hpp"
#include "services/import/source_import.hpp"
#include "services/privacy/confidentiality_transform.hpp"
#include "services/privacy/entity_review.hpp"
#include "services/privacy/redaction_service.hpp"
#include "services/stories/roles.hpp"
#include "services/privacy/contextual_entity_scan.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/vault/vault_lock.hpp"
#include "services/vault/vault_service.hpp"
#include "commands/vault_commands.hpp"
#include "support/vault_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace r = tw::records;
namespace p = tw::services::privacy;
using tw::testing::TempDir;

constexpr std::size_t kOccurrences = 500'000;
constexpr std::size_t kEntities = 2'000;
constexpr std::size_t kTextBytes = 3 * 1024 * 1024;
constexpr std::size_t kMentions = 40'000;

std::string entity_name(std::size_t i) { return "Qzhold" + std::to_string(i) + " Trading"; }

// Entities of every kind with their occurrences spread over many earlier records.
r::PrivateEntityRegistry make_registry(std::size_t entities, std::size_t occurrences) {
  auto reg = tw::services::new_entity_registry("vault_bench");
  const std::string now = tw::now_rfc3339();
  for (std::size_t i = 0; i < entities; ++i) {
    auto e = p::build_new_entity(reg, i % 3 == 0 ? r::EntityType::project : r::EntityType::client, now);
    e.canonical_name = entity_name(i);
    e.sensitivity = r::EntitySensitivity::private_;
    e.status = r::EntityStatus::confirmed;
    e.aliases.push_back({e.canonical_name, p::normalize_entity_name(e.canonical_name), "confirmed", "user"});
    const std::size_t per = occurrences / entities;
    for (std::size_t o = 0; o < per; ++o) {
      r::EntityOccurrence occ;
      occ.occurrence_id = "occurrence_" + std::to_string(i) + "_" + std::to_string(o);
      occ.record_type = "source";
      occ.record_id = "source_old" + std::to_string(o % 400);
      occ.locator = p::make_locator(o * 40, o * 40 + 18);
      occ.matched_text = e.canonical_name;
      occ.extraction_confidence = occ.type_confidence = occ.identity_match_confidence = 1.0f;
      occ.first_seen_at = occ.last_seen_at = now;
      e.occurrences.push_back(std::move(occ));
    }
    reg.entities.push_back(std::move(e));
  }
  return reg;
}

// --- 1 KB import into a vault with a large registry ------------------------------------------

struct LargeRegistryVault {
  TempDir dir;
  fs::path vault = dir / "vault";
  fs::path sources = dir / "incoming";
  explicit LargeRegistryVault(std::size_t occurrences = kOccurrences, std::size_t entities = kEntities) {
    if (!tw::services::create_vault_folder(vault, "Bench")) std::abort();
    auto reg = make_registry(entities, occurrences);
    reg.vault_id = tw::io::read_json<r::PrivateEntityRegistry>(tw::services::registry_path(vault))->vault_id;
    if (!p::save_entity_registry(vault, reg)) std::abort();
    fs::create_directories(sources);
  }
};
LargeRegistryVault& large_registry_vault() {
  static LargeRegistryVault v;
  return v;
}
// Another one for the imports, whose review items and provisional names would otherwise weigh
// on the commands compared below with a vault of the same names.
LargeRegistryVault& import_registry_vault() {
  static LargeRegistryVault v;
  return v;
}
// The same names, no occurrence.
LargeRegistryVault& names_only_vault() {
  static LargeRegistryVault v(0);
  return v;
}
LargeRegistryVault& empty_registry_vault() {
  static LargeRegistryVault v(0, 0);
  return v;
}

// The floor of one read and one write: the registry's bytes read into fresh memory with read(2)
// (through the reader the vault uses, huge pages included, so the floor is as fast as the
// engine's own read can be), written to a new file with write(2) and flushed with fsync(2).
void BM_PlainReadWriteFsync(benchmark::State& state) {
  auto& v = large_registry_vault();
  const fs::path from = tw::services::registry_path(v.vault);
  const fs::path to = v.dir / "plain-copy.json";
  for (auto _ : state) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const auto size = static_cast<std::size_t>(fs::file_size(from));
    auto bytes = tw::io::read_open_file(in);
    ::close(in);
    const std::size_t got = bytes ? bytes->size() : 0;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = bytes && tw::io::write_all(out, *bytes) && ::fsync(out) == 0;
    ::close(out);
    if (got != size || !written) {
      state.SkipWithError("plain read or write failed");
      break;
    }
  }
}
BENCHMARK(BM_PlainReadWriteFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

void BM_RegistryReadAndWrite(benchmark::State& state) {
  auto& v = large_registry_vault();
  for (auto _ : state) {
    auto reg = p::load_entity_registry(v.vault);
    if (!reg || !p::save_entity_registry(v.vault, *reg)) {
      state.SkipWithError("registry read or write failed");
      break;
    }
  }
  state.counters["registry_bytes"] = static_cast<double>(fs::file_size(tw::services::registry_path(v.vault)));
}
BENCHMARK(BM_RegistryReadAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

// The same as a command does it: under the vault's write lock with the registry kept in its
// journal first, so the write also hashes its bytes as they go and the journal records them.
void BM_RegistryReadAndWriteUnderLock(benchmark::State& state) {
  auto& v = large_registry_vault();
  const fs::path registry = tw::services::registry_path(v.vault);
  for (auto _ : state) {
    auto lock = tw::services::VaultWriteLock::acquire(v.vault);
    if (!lock || !lock->keep({registry})) {
      state.SkipWithError("the write lock could not keep the registry");
      break;
    }
    auto reg = p::load_entity_registry(v.vault);
    if (!reg || !p::save_entity_registry(v.vault, *reg)) {
      state.SkipWithError("registry read or write failed");
      break;
    }
    lock->commit();
  }
}
BENCHMARK(BM_RegistryReadAndWriteUnderLock)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

void one_kilobyte_imports(benchmark::State& state, LargeRegistryVault& v) {
  static int n = 0;  // across repetitions and vaults, so no note is a duplicate of an earlier one
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = v.sources / ("note-" + std::to_string(n) + ".txt");
    std::string text = "Note " + std::to_string(n++) + ": worked with " + entity_name(7) + " and " + entity_name(12) +
                       " on the rollout of Skyline; write to ops@example.org.\n";
    while (text.size() < 1024) text += "The team shipped the release on time and wrote it up for the others. ";
    tw::testing::write_file(file, text);
    state.ResumeTiming();
    auto imported = tw::services::import::run_source_import(v.vault, file, r::SourceType::other);
    if (!imported || !imported->created) {
      state.SkipWithError(imported ? "not created" : imported.error().diagnostic().c_str());
      break;
    }
  }
}
void BM_OneKilobyteImportIntoLargeRegistry(benchmark::State& state) { one_kilobyte_imports(state, import_registry_vault()); }
void BM_OneKilobyteImportIntoEmptyVault(benchmark::State& state) { one_kilobyte_imports(state, empty_registry_vault()); }
BENCHMARK(BM_OneKilobyteImportIntoLargeRegistry)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OneKilobyteImportIntoEmptyVault)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// --- the commands that only read names ---------------------------------------------------------

std::string outbound_text() {
  std::string text;
  for (int i = 0; i < 20; ++i) {
    text += "In week " + std::to_string(i) + " we shipped the rollout for " + entity_name(7 + i) +
            " with the platform team and wrote to ops@example.org about " + entity_name(300 + i) + ".\n";
  }
  return text;
}

template <class Command>
void names_command(benchmark::State& state, LargeRegistryVault& v, Command&& command) {
  for (auto _ : state) {
    if (!command(v.vault)) {
      state.SkipWithError("command failed");
      break;
    }
  }
}
auto redact = [](const fs::path& vault) { return p::redact_for_export(vault, outbound_text()).has_value(); };
auto transform = [](const fs::path& vault) {
  return p::transform_confidentiality_for_public_use(vault, r::ConfidentialityTransformRequest{outbound_text()}).has_value();
};
auto reviews = [](const fs::path& vault) { return p::list_entity_reviews(vault, true).has_value(); };
auto roles = [](const fs::path& vault) { return tw::services::list_roles(vault).has_value(); };

// The command's own opening, with the upgrades it runs on every vault.
auto open = [](const fs::path& vault) { return tw::commands::open_vault(vault.string()).has_value(); };

void BM_RedactForExportLarge(benchmark::State& s) { names_command(s, large_registry_vault(), redact); }
void BM_RedactForExportNamesOnly(benchmark::State& s) { names_command(s, names_only_vault(), redact); }
void BM_TransformLarge(benchmark::State& s) { names_command(s, large_registry_vault(), transform); }
void BM_TransformNamesOnly(benchmark::State& s) { names_command(s, names_only_vault(), transform); }
void BM_ListEntityReviewsLarge(benchmark::State& s) { names_command(s, large_registry_vault(), reviews); }
void BM_ListEntityReviewsNamesOnly(benchmark::State& s) { names_command(s, names_only_vault(), reviews); }
void BM_ListRolesLarge(benchmark::State& s) { names_command(s, large_registry_vault(), roles); }
void BM_ListRolesNamesOnly(benchmark::State& s) { names_command(s, names_only_vault(), roles); }
void BM_OpenVaultLarge(benchmark::State& s) { names_command(s, large_registry_vault(), open); }
void BM_OpenVaultNamesOnly(benchmark::State& s) { names_command(s, names_only_vault(), open); }
BENCHMARK(BM_RedactForExportLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RedactForExportNamesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TransformLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TransformNamesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ListEntityReviewsLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ListEntityReviewsNamesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ListRolesLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ListRolesNamesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenVaultLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenVaultNamesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// --- both scans of a 3 MB text with 40,000 mentions ------------------------------------------

struct ScanFixture {
  std::string text;
  r::PrivateEntityRegistry registry = make_registry(200, 0);
  ScanFixture() {
    static const char* const words[] = {"the", "team", "shipped", "a", "faster", "release", "process", "for", "our",
                                        "customers", "and", "reduced", "errors", "by", "half", "while", "working",
                                        "closely", "with", "design", "on", "new", "ideas", "every", "week"};
    // Registered names in the spellings a reader sees, addresses and cues, in turn.
    auto mention = [](std::size_t k) -> std::string {
      const std::size_t i = k % 200;
      switch (k % 8) {
        case 0: return entity_name(i);
        case 1: return "QZHOLD" + std::to_string(i) + "  TRADING";
        case 2: return "qzhold" + std::to_string(i) + "-trading";
        case 3: return "Qzhold" + std::to_string(i) + "\xC2\xA0Trading";
        case 4: return "person" + std::to_string(i % 50) + "@example" + std::to_string(i % 7) + ".com";
        case 5: return "the rollout of Skyline" + std::to_string(i % 30);
        case 6: return "Qzhold" + std::to_string(i) + "\nTrading";
        default: return "Z\xC3\xBCrich " + entity_name(i);
      }
    };
    std::mt19937 rng(7);
    const std::size_t gap = kTextBytes / kMentions;
    text.reserve(kTextBytes + 4096);
    std::size_t next = gap, mentions = 0, line = 0;
    while (text.size() < kTextBytes) {
      text += words[rng() % std::size(words)];
      if (text.size() >= next && mentions < kMentions) {
        text += ' ';
        text += mention(mentions++);
        next += gap;
      }
      if (text.size() - line > 90) {
        text += ".\n";
        line = text.size();
      } else {
        text += ' ';
      }
    }
  }
};
ScanFixture& scan_fixture() {
  static ScanFixture f;
  return f;
}

void BM_RawPatternPass(benchmark::State& state) {
  const auto& text = scan_fixture().text;
  tw::bench::RawPatternPass pass;
  std::size_t spans = 0;
  for (auto _ : state) spans = pass.run(text);
  state.counters["spans"] = static_cast<double>(spans);
}
BENCHMARK(BM_RawPatternPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BothScansInMemory(benchmark::State& state) {
  auto& f = scan_fixture();
  const std::string now = tw::now_rfc3339();
  std::size_t occurrences = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto registry = f.registry;
    state.ResumeTiming();
    std::vector<r::EntityReviewItem> items;
    auto keep = [&](const r::EntityReviewItem& item) -> std::expected<void, tw::AppError> {
      items.push_back(item);
      return {};
    };
    auto first = p::scan_entities_in_registry(registry, "source", "source_bench", f.text, now, keep);
    std::unordered_set<std::string> pending;
    for (const auto& item : items) pending.insert(item.locator);
    auto second = p::scan_projects_in_registry(registry, pending, "source", "source_bench", f.text, now, keep);
    if (!first || !second) {
      state.SkipWithError("scan failed");
      break;
    }
    state.PauseTiming();
    occurrences = 0;
    for (const auto& e : registry.entities) occurrences += e.occurrences.size();
    state.ResumeTiming();
  }
  state.counters["occurrences"] = static_cast<double>(occurrences);
}
BENCHMARK(BM_BothScansInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tw::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("one registry read and write (500,000 occurrences) / plain read, write and fsync of its bytes",
                       "BM_RegistryReadAndWrite", "BM_PlainReadWriteFsync", 3.0);
  reporter.print_ratio(
      "the same under the write lock, kept and hashed as written / plain read, write and fsync of its bytes",
      "BM_RegistryReadAndWriteUnderLock", "BM_PlainReadWriteFsync", 3.0);
  reporter.print_ratio(
      "1 KB import into a 500,000-occurrence registry / plain read, write and fsync of the registry + the import into "
      "an empty vault",
      "BM_OneKilobyteImportIntoLargeRegistry",
      std::vector<std::string>{"BM_PlainReadWriteFsync", "BM_OneKilobyteImportIntoEmptyVault"}, 1.5);
  reporter.print_ratio("redact_for_export, 500,000 occurrences / the same names without occurrences",
                       "BM_RedactForExportLarge", "BM_RedactForExportNamesOnly", 1.5);
  reporter.print_ratio("transform_confidentiality_for_public_use, 500,000 occurrences / the same names without occurrences",
                       "BM_TransformLarge", "BM_TransformNamesOnly", 1.5);
  reporter.print_ratio("list_entity_reviews, 500,000 occurrences / the same names without occurrences",
                       "BM_ListEntityReviewsLarge", "BM_ListEntityReviewsNamesOnly", 1.5);
  reporter.print_ratio("list_roles, 500,000 occurrences / the same names without occurrences", "BM_ListRolesLarge",
                       "BM_ListRolesNamesOnly", 1.5);
  reporter.print_ratio("open_vault, 500,000 occurrences / the same names without occurrences", "BM_OpenVaultLarge",
                       "BM_OpenVaultNamesOnly", 1.5);
  reporter.print_ratio("both scans of 3 MB with 40,000 mentions / raw pattern pass", "BM_BothScansInMemory",
                       "BM_RawPatternPass", 2.0);
  benchmark::Shutdown();
  return 0;
}
