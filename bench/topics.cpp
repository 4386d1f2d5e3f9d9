// The topic services against the plain query that answers the same rows:
// - list_topic_link_targets over 10,000 stories (with its store check) against stepping its SELECT,
//   on an open connection and on one opened for the call (every command opens its own; on a cold
//   connection reading the table's pages is most of the cost);
// - list_topics with 1,000 topics of 5 links each against one JOIN returning the same rows;
// - the signal extractor on 50 KB and on 5 MB of generated job text (the cost must grow linearly).
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench_vault.hpp"
#include "commands/vault_commands.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/topics/link_targets.hpp"
#include "services/topics/signal_extraction.hpp"
#include "services/topics/topic_service.hpp"

namespace {
namespace fs = std::filesystem;

using tw::bench::BenchVault;
using tw::bench::must;


BenchVault& story_vault() {
  // The lambda runs once, on the first call, so the rows are inserted a single time however many
  // benchmarks use the vault.
  static auto v = [] {
    auto b = std::make_unique<BenchVault>("stories");
    // The recursive query counts i from 0 to 9999 and inserts one story for each. No columns are
    // named, so the values must match the table's own column order and number. updated_at takes i
    // % 60 as seconds and i as microseconds: story 61 gets 00:00:01.000061. The times are all
    // different and do not follow the insertion order, since story 60 sorts before story 59.
    b->exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<9999) "
        "INSERT INTO stories SELECT 'story_'||i,'Story title '||i,'A summary of story '||i||' with some words',"
        "'draft','seed','impact','{}','{}','{}','[]','{}','2026-01-01T00:00:00+00:00',"
        "printf('2026-01-01T00:00:%02d.%06d+00:00',i%60,i),1 FROM n");
    return b;
  }();
  return *v;
}

BenchVault& topic_vault() {
  static auto v = [] {
    auto b = std::make_unique<BenchVault>("topics");
    // The zero-padded number in updated_at makes text order follow i: 000009 sorts before 000010,
    // where a bare 9 would sort after 10.
    b->exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<999) "
        "INSERT INTO themes SELECT 'theme_'||i,'Theme '||i,'About '||i,'active','{}','t',"
        "printf('2026-01-01T%06d',i),1 FROM n");
    b->exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<999) "
        "INSERT INTO topic_candidates(topic_id,title,summary,status,provenance_json,created_at,updated_at,revision) "
        "SELECT 'topic_'||i,'Topic '||i,'Summary '||i,'exploring','{}','t',printf('2026-01-01T%06d',i),1 FROM n");
    // Link i goes from topic i / 5, in whole numbers, to theme i * 7 % 1000: link 12 joins topic_2
    // and theme_84. Since 7 shares no factor with 1000, a topic's five links reach five different
    // themes, and each theme ends up with five links.
    b->exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<4999) "
        "INSERT INTO record_relationships SELECT printf('relationship_%06d',i),'topic_candidate','topic_'||(i/5),"
        "'topic_theme','theme','theme_'||((i*7)%1000),'{}',printf('2026-%06d',i) FROM n");
    return b;
  }();
  return *v;
}

void BM_TopicLinkTargetsStories(benchmark::State& state) {
  auto& v = story_vault();
  for (auto _ : state) {
    auto items = tw::services::topics::list_topic_link_targets(v.vault, tw::records::TopicRelationKind::story);
    if (!items || items->size() != 10000) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_TopicLinkTargetsStories)->Unit(benchmark::kMillisecond);

void BM_StepStorySelect(benchmark::State& state) {
  auto& v = story_vault();
  for (auto _ : state) {
    // Prepared inside the loop, so compiling the statement is part of the measured cost, while the
    // connection stays open from pass to pass.
    auto s = v.db.prepare("SELECT story_id,title,summary,lifecycle_status FROM stories ORDER BY updated_at DESC");
    std::size_t bytes = 0;
    while (s && *s->step()) {
      // Copying each column into a string makes the pass read the text, and the sum gives
      // DoNotOptimize a value that depends on it.
      for (int c = 0; c < 4; ++c) bytes += std::string{s->column_text(c)}.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_StepStorySelect)->Unit(benchmark::kMillisecond);

// The same on a connection opened for each call, as every command opens its own.
void BM_StepStorySelectFreshConnection(benchmark::State& state) {
  auto& v = story_vault();
  for (auto _ : state) {
    // s is declared after db and so is destroyed first: at the end of each pass the statement goes
    // before its connection.
    auto db = tw::services::open_canonical_connection(v.vault);
    auto s = db->prepare("SELECT story_id,title,summary,lifecycle_status FROM stories ORDER BY updated_at DESC");
    std::size_t bytes = 0;
    while (s && *s->step()) {
      for (int c = 0; c < 4; ++c) bytes += std::string{s->column_text(c)}.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_StepStorySelectFreshConnection)->Unit(benchmark::kMillisecond);

void BM_ListTopics(benchmark::State& state) {
  auto& v = topic_vault();
  for (auto _ : state) {
    auto topics = tw::services::topics::list_topics(v.vault);
    if (!topics || topics->size() != 1000) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(topics);
  }
}
BENCHMARK(BM_ListTopics)->Unit(benchmark::kMillisecond);

// On a connection opened for the call, as the command opens its own.
void BM_TopicJoinQuery(benchmark::State& state) {
  auto& v = topic_vault();
  for (auto _ : state) {
    auto db = tw::services::open_canonical_connection(v.vault);
    // One row per link, so 5,000 rows with each topic's ten columns repeated five times. The LEFT
    // JOINs would keep a topic without links as one row, with NULL in the link and theme columns.
    // The last sort key orders the links within a topic.
    auto s = db->prepare(
        "SELECT t.topic_id,t.title,t.summary,t.status,t.timing_class,t.relevant_until,t.timely_note,t.created_at,"
        "t.updated_at,t.revision,r.relationship_id,r.to_id,h.name,h.description,h.status FROM topic_candidates t "
        "LEFT JOIN record_relationships r ON r.from_type='topic_candidate' AND r.from_id=t.topic_id "
        "LEFT JOIN themes h ON h.theme_id=r.to_id ORDER BY t.updated_at DESC, t.created_at DESC, r.created_at");
    std::size_t bytes = 0;
    while (s && *s->step()) {
      for (int c = 0; c < 15; ++c) bytes += std::string{s->column_text(c)}.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_TopicJoinQuery)->Unit(benchmark::kMillisecond);

void BM_StoreCheck(benchmark::State& state) {
  auto& v = story_vault();
  for (auto _ : state) {
    // Times the opening of the store alone on the story vault, to set beside the total of
    // BM_TopicLinkTargetsStories.
    auto done = tw::services::open_canonical_store(v.vault);
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_StoreCheck)->Unit(benchmark::kMillisecond);

std::string job_text(std::size_t bytes) {
  static const char* const lines[] = {
      "Responsibilities:\n", "- Lead the platform team through a period of rapid growth\n",
      "- Scale the data platform while keeping costs under control\n", "Requirements\n",
      "- Experience with distributed systems and event streaming\n",
      "We balance delivery speed with quality and reliability across regions\n",
      "Our customers depend on accurate billing, resilient payments and clear reporting.\n",
      "1. Partner with product managers on roadmap decisions and trade-offs\n"};
  std::string text;
  std::size_t i = 0;
  // Whole lines are added until the size is reached, so the text ends at or just past it.
  while (text.size() < bytes) {
    text += lines[i % 8];
    // The three moduli are different primes, so this sentence first repeats after 977 * 313 * 131
    // rounds, far more than 5 MB needs. Round 1000 gives Team 23, service-61 and dataset83.
    text += "Team " + std::to_string(i % 977) + " owns service-" + std::to_string(i % 313) + " and dataset" +
            std::to_string(i % 131) + ".\n";
    ++i;
  }
  return text;
}

void BM_SignalExtraction(benchmark::State& state) {
  static std::map<std::int64_t, std::string> texts;
  auto& text = texts[state.range(0)];
  // An empty string marks a size whose text is not made yet; later calls with the same size reuse
  // it.
  if (text.empty()) text = job_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto lists = tw::services::topics::extract_target_context_signal_lists(text);
    benchmark::DoNotOptimize(lists);
  }
  // Shown as bytes per second, linear work gives about the same rate at both sizes, although the
  // larger text is 102.4 times the smaller.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SignalExtraction)->Arg(50 * 1024)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
