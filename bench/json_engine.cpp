// Record engine against nlohmann::json on the same bytes: reading a realistic
// stored record from text, and writing it pretty and compact.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace bench {

// Each enumerator is paired with its JSON spelling in the EnumDecl table below, so a new state
// needs a row there as well.
enum class Status { draft, needs_review, approved, archived };

// Member order matters: make_record fills this aggregate by position, so swapping start and end
// would compile and silently exchange the offsets.
struct Excerpt {
  std::string id;
  std::string text;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  float confidence = 0;
};

// Mixes the shapes a stored record can hold: strings, integers, a bool, an enum, a list of
// strings, a list of nested records and an optional. The JSON key of each member comes from the
// RecordDecl table, not from the member name.
struct Record {
  std::uint32_t schema_version = 1;
  std::string id;
  std::string title;
  std::string body;
  Status status = Status::draft;
  std::vector<std::string> tags;
  std::vector<Excerpt> excerpts;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;
  std::uint64_t revision = 0;
  bool pinned = false;
};

}  // namespace bench

namespace tw::json {
// This specialization has to sit in tw::json and be declared before the first read or write of a
// Record instantiates the template, which is why it comes ahead of the benchmarks.
template <>
struct EnumDecl<bench::Status> {
  // Class template argument deduction takes the array length from the entries, four here, so
  // adding a row needs no size change.
  static constexpr std::array values{std::pair{bench::Status::draft, std::string_view{"draft"}},
                                     std::pair{bench::Status::needs_review, std::string_view{"needs_review"}},
                                     std::pair{bench::Status::approved, std::string_view{"approved"}},
                                     std::pair{bench::Status::archived, std::string_view{"archived"}}};
};
template <>
struct RecordDecl<bench::Excerpt> {
  static constexpr std::string_view name = "Excerpt";
  // Each field carries a pointer to a member of a different type, so the list is a tuple that is
  // resolved at compile time and not an array.
  static constexpr auto fields =
      std::make_tuple(field("id", &bench::Excerpt::id), field("text", &bench::Excerpt::text),
                      field("start", &bench::Excerpt::start), field("end", &bench::Excerpt::end),
                      field("confidence", &bench::Excerpt::confidence));
};
template <>
struct RecordDecl<bench::Record> {
  static constexpr std::string_view name = "Record";
  // Maps snake_case members to camelCase keys, as in schema_version to "schemaVersion". The lists
  // are declared with defaulted and notes with optional, but make_record fills all three, so the
  // benchmarks run with those keys populated.
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &bench::Record::schema_version), field("id", &bench::Record::id),
      field("title", &bench::Record::title), field("body", &bench::Record::body),
      field("status", &bench::Record::status), defaulted("tags", &bench::Record::tags),
      defaulted("excerpts", &bench::Record::excerpts), optional("notes", &bench::Record::notes),
      field("createdAt", &bench::Record::created_at), field("updatedAt", &bench::Record::updated_at),
      field("revision", &bench::Record::revision), field("pinned", &bench::Record::pinned));
};
}  // namespace tw::json

namespace {

bench::Record make_record() {
  bench::Record r;
  r.id = "story_01890f3e-7a4b-7c3d-9e2f-0123456789ab";
  r.title = "Shipping the migration without downtime";
  // Forty copies make the body the largest string, and each copy holds two quotes and a tab, so
  // writers have to escape and readers have to unescape throughout it.
  for (int i = 0; i < 40; ++i)
    r.body += "We moved the ledger to the new store in small steps, each one reversible. \"Quoted\" and\ttabbed. ";
  r.status = bench::Status::needs_review;
  r.tags = {"infrastructure", "migration", "leadership", "databases", "incident-free"};
  // The unsigned counter matters: start and end are filled inside braces, where a signed int would
  // be a narrowing error. The last pass, i = 23, gives "excerpt_23" with start 2300 and end 2357.
  for (std::uint32_t i = 0; i < 24; ++i)
    r.excerpts.push_back({"excerpt_" + std::to_string(i), "An excerpt with some text in it, number " + std::to_string(i),
                          i * 100, i * 100 + 57, 0.95f});
  r.notes = "Reviewed by the team lead.";
  r.created_at = "2026-03-01T10:00:00Z";
  r.updated_at = "2026-03-02T11:30:00Z";
  r.revision = 17;
  r.pinned = true;
  return r;
}

const std::string& pretty_text() {
  // Built on the first call and then shared by reference. Callers fetch it before their timed
  // loop, so the cost of writing the text stays out of the read figures.
  static const std::string text = tw::json::write_pretty(make_record());
  return text;
}

void BM_EngineReadText(benchmark::State& state) {
  const std::string& text = pretty_text();
  for (auto _ : state) {
    // The record is built and destroyed within one iteration, so the time includes freeing its
    // strings and vectors.
    auto r = tw::json::read_text<bench::Record>(text);
    benchmark::DoNotOptimize(r);
  }
  // Set after the loop, when the iteration count is final. Total bytes are iterations times the
  // text length, which the library reports as a rate comparable between the read benchmarks.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_EngineReadBytes(benchmark::State& state) {
  const std::string& text = pretty_text();
  for (auto _ : state) {
    auto r = tw::json::read_bytes<bench::Record>(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = pretty_text();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_EngineReadValue(benchmark::State& state) {
  // Parsing happens once, before timing, so the loop measures just the step from an existing JSON
  // value to a Record. No byte rate is set because no text is read there.
  const auto value = nlohmann::json::parse(pretty_text());
  for (auto _ : state) {
    auto r = tw::json::read_value<bench::Record>(value);
    benchmark::DoNotOptimize(r);
  }
}

void BM_EngineWritePretty(benchmark::State& state) {
  const auto record = make_record();
  for (auto _ : state) {
    auto s = tw::json::write_pretty(record);
    benchmark::DoNotOptimize(s);
  }
}

void BM_NlohmannDumpPretty(benchmark::State& state) {
  // The value comes from the engine's own text, so it carries the same content that
  // BM_EngineWritePretty writes. Indent 2 selects the multi-line form; the compact twin below
  // calls dump() without an indent.
  const auto value = nlohmann::json::parse(pretty_text());
  for (auto _ : state) {
    auto s = value.dump(2);
    benchmark::DoNotOptimize(s);
  }
}

void BM_EngineWriteCompact(benchmark::State& state) {
  const auto record = make_record();
  for (auto _ : state) {
    auto s = tw::json::write_compact(record);
    benchmark::DoNotOptimize(s);
  }
}

void BM_NlohmannDumpCompact(benchmark::State& state) {
  const auto value = nlohmann::json::parse(pretty_text());
  for (auto _ : state) {
    auto s = value.dump();
    benchmark::DoNotOptimize(s);
  }
}

void BM_EngineParseFreeValue(benchmark::State& state) {
  const std::string& text = pretty_text();
  for (auto _ : state) {
    // No record type is given, so the result is a free JSON value. That makes BM_NlohmannParse its
    // direct counterpart, while BM_EngineReadText adds the mapping to a Record.
    auto v = tw::json::parse_text(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

// Benchmarks run in registration order, so the engine and nlohmann versions of the same job are
// listed together to appear side by side in the output.
BENCHMARK(BM_EngineReadText);
BENCHMARK(BM_EngineReadBytes);
BENCHMARK(BM_NlohmannParse);
BENCHMARK(BM_EngineParseFreeValue);
BENCHMARK(BM_EngineReadValue);
BENCHMARK(BM_EngineWritePretty);
BENCHMARK(BM_NlohmannDumpPretty);
BENCHMARK(BM_EngineWriteCompact);
BENCHMARK(BM_NlohmannDumpCompact);

BENCHMARK_MAIN();
