// The discovery services against the plain work under them:
// - the source phase over 50 feeds of 200 items (about 150 KB each) from the loopback fake, read
//   one after another with a two-word focus, against one reused libcurl handle fetching the same
//   bodies and walking each once with xmlTextReaderRead, doing nothing per node;
// - qualifying and ranking 10,000 generated clusters against 12 Themes, 60 standing records,
//   6 Target Contexts, 30 Topics and 40 feedback examples, against only running discovery_tokens
//   over the same feature texts;
// - list_discovery_opportunities, limit 100, on 100,000 stored opportunities against 1,000;
// - one feed of 20,000 items, UTF-8 and declared windows-1252, against half a second.
#include <curl/curl.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "ratio_reporter.hpp"
#include "commands/discovery_commands.hpp"
#include "commands/vault_commands.hpp"
#include "core/clock.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/discovery/discovery_scan.hpp"
#include "services/discovery/discovery_sources.hpp"
#include "services/discovery/opportunity_qualification.hpp"
#include "services/discovery/opportunity_store.hpp"
#include "services/discovery/source_items.hpp"
#include "services/topics/topic_store.hpp"
#include "support/fake_provider_server.hpp"

namespace {
namespace fs = std::filesystem;
namespace records = tw::records;
namespace d = tw::services::discovery;
using tw::testing::FakeProviderServer;
using tw::testing::FakeReply;

// The timed loops call this too, so a failed fetch or listing ends the process instead of being
// counted as a quick iteration.
void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench setup failed: %s\n", what);
    std::exit(1);
  }
}

constexpr const char* kVocabulary[] = {
    "market",  "pricing", "remote",   "teams",    "leadership", "hiring",   "cloud",    "security", "budget",
    "startup", "growth",  "customer", "platform", "software",   "policy",   "energy",   "supply",   "chain",
    "retail",  "banking", "design",   "research", "product",    "managers", "workers",  "training", "quality",
    "latency", "outage",  "release",  "strategy", "analysis",   "forecast", "revenue",  "results",  "office"};
// Taken from the table, so words can be added freely; doing so changes all the generated texts,
// since each word is picked modulo this count.
constexpr std::size_t kVocabularySize = sizeof kVocabulary / sizeof *kVocabulary;

// A small repeatable generator: the same starting state gives the same words in each run, so
// timings of different runs are over the same vocabulary draws.
struct Rng {
  unsigned state;
  // The state wraps modulo 2^32 by unsigned arithmetic, and the comma returns the upper 16 bits of
  // the new state, as the low bits of such a generator repeat after short periods. State 1 becomes
  // 1103527590 and returns 16838; 16838 % 36 is 26, the word "quality".
  unsigned next() { return state = state * 1103515245u + 12345u, state >> 16; }
  const char* word() { return kVocabulary[next() % kVocabularySize]; }
  std::string words(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      if (i) out += ' ';
      out += word();
    }
    return out;
  }
};

// ---- the source phase

std::string rfc2822_hours_ago(int hours) {
  // Dates count back from the present, so the generated items stay inside a freshness window
  // however long after writing the benchmark is run.
  const auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(hours));
  std::tm tm{};
  // UTC, to agree with the fixed "+0000" in the format below.
  gmtime_r(&t, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buffer;
}

// The words depend only on the feed number, through the seed; the dates move with the clock. The
// encoding changes just the declaration: the text is plain ASCII, whose bytes are the same in
// UTF-8 and windows-1252.
std::string feed_body(int feed, int items = 200, const char* encoding = "UTF-8", int paragraph_words = 40) {
  Rng rng{static_cast<unsigned>(feed * 7919 + 1)};
  std::string out = "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) +
                    "\"?>\n<rss version=\"2.0\"><channel><title>Feed " +
                    std::to_string(feed) + "</title><link>https://feed" + std::to_string(feed) +
                    ".test/</link><description>Generated</description>\n";
  for (int i = 0; i < items; ++i) {
    // The title carries an entity and the description carries HTML inside CDATA, so a reader has
    // both to handle. Ages run from 1 to 100 hours and start over at item 100, all within a week's
    // 168 hours. The second paragraph has three quarters of the words of the first, rounded down:
    // 40 gives 30, and 2 gives 1.
    out += "<item><title>" + rng.words(9) + " &amp; " + rng.words(3) + "</title><link>https://feed" +
           std::to_string(feed) + ".test/story/" + std::to_string(i) + "</link><guid>https://feed" +
           std::to_string(feed) + ".test/story/" + std::to_string(i) + "</guid><pubDate>" +
           rfc2822_hours_ago(1 + (i % 100)) + "</pubDate><description><![CDATA[<p>" + rng.words(paragraph_words) +
           "</p> <p>" + rng.words(paragraph_words * 3 / 4) + "</p>]]></description></item>\n";
  }
  return out + "</channel></rss>\n";
}

// The server and the URLs that point at it are kept together, so the feeds can be fetched for as
// long as the fixture exists.
struct FeedFixture {
  FakeProviderServer fake;
  d::DiscoverySources sources;
  std::vector<std::string> urls;
  std::size_t bytes = 0;
};

FeedFixture& feed_fixture() {
  static auto f = [] {
    auto ff = std::make_unique<FeedFixture>();
    ff->sources = d::discovery_sources_at_origin(ff->fake.base_url());
    // The feeds that come with the sources are dropped, so that only the 50 generated ones are
    // read.
    ff->sources.feeds.clear();
    for (int i = 0; i < 50; ++i) {
      const std::string path = "/feeds/" + std::to_string(i) + ".xml";
      std::string body = feed_body(i);
      // Counted before the body is moved into the reply on the next line.
      ff->bytes += body.size();
      ff->fake.always("GET", path, FakeReply::json(std::move(body)));
      ff->sources.feeds.push_back({"Feed " + std::to_string(i), ff->fake.base_url() + path});
      // The baseline fetches these same URLs, in the same order as the source phase.
      ff->urls.push_back(ff->fake.base_url() + path);
    }
    return ff;
  }();
  return *f;
}

// Each iteration builds a client, reads and filters the feeds in turn, and merges the lists, so
// the client's set-up is part of the measured time.
void BM_SourcePhase(benchmark::State& state) {
  auto& f = feed_fixture();
  std::size_t items = 0;
  for (auto _ : state) {
    auto client = d::DiscoveryHttpClient::build(f.sources);
    must(client.has_value(), "client");
    const d::SourceTokenSet focus = d::source_tokens("remote teams");
    std::vector<std::vector<d::SourceItem>> lists;
    // Reset each time, so that the counter reports the items of one iteration and not a sum over
    // all of them.
    items = 0;
    for (const auto& feed : f.sources.feeds) {
      auto got = d::fetch_feed(*client, feed, records::DiscoveryFreshness::week, focus);
      must(got.has_value(), "every feed answers");
      // The size has to be read before the list is moved away on the next line.
      items += got->size();
      lists.push_back(std::move(*got));
    }
    auto merged = d::merge_source_items(lists, 20);
    benchmark::DoNotOptimize(merged);
  }
  must(items > 0, "items kept");
  state.counters["feed_bytes"] = static_cast<double>(f.bytes);
  state.counters["kept_items"] = static_cast<double>(items);
}
BENCHMARK(BM_SourcePhase)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// One feed of 20,000 short items (within the scan's body cap), in UTF-8 (0) and declared
// windows-1252 (1, decoded whole), read as a scan reads a source.
void BM_OneLargeFeed(benchmark::State& state) {
  // The library calls this function again for each argument and repetition; the static server is
  // shared by all those calls, and the two encodings have separate paths.
  static FakeProviderServer fake;
  const bool legacy = state.range(0) == 1;
  const std::string path = legacy ? "/large-1252.xml" : "/large.xml";
  // Two words per paragraph leave descriptions of two words and one word, so the cost lies in the
  // number of items rather than in long texts.
  fake.always("GET", path, FakeReply::feed(feed_body(1, 20000, legacy ? "windows-1252" : "UTF-8", 2), "application/rss+xml"));
  const auto sources = d::discovery_sources_at_origin(fake.base_url());
  const d::FeedSource feed{"Large", fake.base_url() + path};
  std::size_t items = 0;
  for (auto _ : state) {
    auto client = d::DiscoveryHttpClient::build(sources);
    must(client.has_value(), "client");
    auto got = d::fetch_feed(*client, feed, records::DiscoveryFreshness::week, {});
    must(got.has_value(), "the feed answers");
    items = got->size();
    benchmark::DoNotOptimize(got);
  }
  // Nothing may be filtered out: the oldest item is 100 hours old, within the week asked for, and
  // no focus words are given.
  must(items == 20000, "every item kept");
}
BENCHMARK(BM_OneLargeFeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// libcurl hands over a chunk without a terminating zero and expects the number of bytes taken in
// return; any other number makes it abort the transfer. A body may arrive in several chunks, so
// each is appended.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_SourceBaselineCurlXmlReader(benchmark::State& state) {
  auto& f = feed_fixture();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::size_t nodes = 0;
  for (auto _ : state) {
    // One handle serves the 50 URLs of an iteration, which lets libcurl keep its connection open
    // between them where the server allows it.
    CURL* curl = curl_easy_init();
    must(curl != nullptr, "curl handle");
    nodes = 0;
    for (const auto& url : f.urls) {
      std::string body;
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append_body);
      // Options stay set on a reused handle, and body is a new string for each URL, so the target
      // must be set again before each transfer.
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      must(curl_easy_perform(curl) == CURLE_OK, "baseline fetch");
      // The reader works over the memory of body, which therefore has to live until the reader is
      // freed. XML_PARSE_NONET keeps the parser from fetching anything over the network.
      xmlTextReaderPtr reader =
          xmlReaderForMemory(body.data(), static_cast<int>(body.size()), url.c_str(), nullptr, XML_PARSE_NONET);
      must(reader != nullptr, "reader");
      while (xmlTextReaderRead(reader) == 1) ++nodes;
      xmlFreeTextReader(reader);
    }
    curl_easy_cleanup(curl);
  }
  // Each item gives at least 17 nodes: its own start and end, and a start, content and end for
  // each of five children. That makes 170,000 or more, so the bound of 100,000 fails only if
  // bodies were not walked through.
  must(nodes > 50 * 200 * 10, "the walk saw the items");
}
BENCHMARK(BM_SourceBaselineCurlXmlReader)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// ---- qualifying and ranking

struct QualifyFixture {
  // The two vectors run in parallel: feature_texts[i] is the text of clusters[i].
  d::DiscoveryQualificationContext context;
  std::vector<std::vector<records::DiscoverySourceView>> clusters;
  std::vector<std::string> feature_texts;
};

QualifyFixture& qualify_fixture() {
  static auto q = [] {
    auto f = std::make_unique<QualifyFixture>();
    // All the records below draw from this one generator in turn, so adding a record or changing a
    // word count alters everything generated after it.
    Rng rng{424242};
    auto& c = f->context;
    c.run_id = "discovery_run_bench";
    c.created_at = "2026-03-01T08:00:00+00:00";
    // label and detail are numbers of words, and the ids are the kind with a running number:
    // "theme_0" to "theme_11".
    auto records_of = [&](std::vector<d::DiscoveryContextRecord>& into, const char* kind, int n, int label, int detail) {
      for (int i = 0; i < n; ++i)
        into.push_back(d::discovery_context_record(kind, std::string(kind) + "_" + std::to_string(i),
                                                   rng.words(label), rng.words(detail)));
    };
    records_of(c.theme_records, "theme", 12, 2, 12);
    for (int i = 0; i < 60; ++i)
      c.standing_records.push_back(d::discovery_context_record(i % 2 ? "story" : "proof_point",
                                                               "standing_" + std::to_string(i), rng.words(5),
                                                               rng.words(25)));
    records_of(c.audience_records, "target_context", 6, 3, 20);
    records_of(c.topic_records, "topic", 30, 4, 15);
    static constexpr const char* verdicts[] = {"good_candidate", "not_for_me", "not_now"};
    for (int i = 0; i < 40; ++i) {
      // The JSON is put together by hand, which works because the vocabulary is lowercase letters
      // only and needs no escaping.
      std::string signals = "{\"opportunityTokens\":[";
      for (int k = 0; k < 12; ++k) signals += std::string(k ? "," : "") + "\"" + rng.word() + "\"";
      signals += "],\"noteTokens\":[\"" + std::string(rng.word()) + "\"]}";
      // The verdicts take turns over 40 examples: 14 "good_candidate", 13 "not_for_me" and 13
      // "not_now".
      c.feedback_examples.push_back(
          d::discovery_feedback_example("discovery_feedback_" + std::to_string(i), verdicts[i % 3], signals));
    }
    for (int i = 0; i < 10000; ++i) {
      std::vector<records::DiscoverySourceView> sources;
      // One to three sources per cluster, each with 45 words of title and description, so a
      // feature text has 45, 90 or 135 words.
      const int n = 1 + static_cast<int>(rng.next() % 3);
      for (int s = 0; s < n; ++s) {
        records::DiscoverySourceView v;
        v.title = rng.words(10);
        v.url = "https://news" + std::to_string(s) + ".test/" + std::to_string(i);
        v.description = rng.words(35);
        v.domain = "news" + std::to_string(s) + ".test";
        v.age = "3 hours ago";
        sources.push_back(std::move(v));
      }
      // Titles and descriptions joined by single spaces, so that no two words run together into
      // one token. This is what the baseline tokenizes.
      std::string feature;
      for (const auto& s : sources) {
        if (!feature.empty()) feature.push_back(' ');
        feature += s.title;
        feature.push_back(' ');
        feature += s.description;
      }
      // The text is complete by now, so the sources it was read from can be moved into the
      // fixture.
      f->feature_texts.push_back(std::move(feature));
      f->clusters.push_back(std::move(sources));
    }
    return f;
  }();
  return *q;
}

// Every generated cluster qualified once, unranked: the rows the listing benchmark stores.
const std::vector<d::QualifiedOpportunity>& qualified_fixture() {
  // Filled on first use, which is while a StoreVault is being built and so before any listing is
  // timed.
  static const auto all = [] {
    auto& f = qualify_fixture();
    // One record of used examples goes through the whole pass, cluster by cluster in index order.
    d::UsedExamples used;
    std::vector<d::QualifiedOpportunity> out;
    for (std::size_t i = 0; i < f.clusters.size(); ++i)
      out.push_back(d::qualify_discovery_cluster(f.context, i, f.clusters[i], used));
    return out;
  }();
  return all;
}

void BM_QualifyAndRank(benchmark::State& state) {
  auto& f = qualify_fixture();
  for (auto _ : state) {
    // A new one for each iteration, so that no iteration starts with what an earlier one recorded.
    d::UsedExamples used;
    auto opportunities = d::qualify_and_rank_discovery_clusters(f.context, f.clusters, used);
    benchmark::DoNotOptimize(opportunities);
  }
}
BENCHMARK(BM_QualifyAndRank)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Tokenizes the same 10,000 texts and does nothing with the tokens but count them, which leaves
// out the comparing, scoring and ranking.
void BM_QualifyBaselineTokensOnly(benchmark::State& state) {
  auto& f = qualify_fixture();
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& text : f.feature_texts) total += d::discovery_tokens(text, d::kTokenLimit).size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_QualifyBaselineTokensOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- listing

struct StoreVault {
  fs::path root;
  fs::path vault;
  // Fills a new vault with runs times ten opportunities. The vault and its store must exist before
  // the discovery connection is opened.
  StoreVault(const std::string& name, int runs) {
    root = fs::temp_directory_path() / ("tw-bench-discovery-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(root);
    vault = root / "v";
    must(tw::commands::create_vault(vault.string(), "Bench").has_value(), "create_vault");
    must(tw::services::open_canonical_store(vault).has_value(), "store");
    auto db = d::open_discovery_connection(vault);
    must(db.has_value(), "connection");
    const auto& base = qualified_fixture();
    // All rows go into one transaction. Committing each insert by itself would make filling the
    // large vault, with 10,000 runs and 100,000 opportunities, far slower.
    must(db->exec("BEGIN IMMEDIATE").has_value(), "begin");
    // Ten ranked opportunities per run, as a scan stores them, one second apart per run.
    std::size_t cluster = 0;
    for (int r = 0; r < runs; ++r) {
      char run_id[64];
      // Padding to six digits makes the ids sort as text in the same order as the runs.
      std::snprintf(run_id, sizeof run_id, "discovery_run_%06d", r);
      // A fixed start, so the stored times do not depend on the day of the run: 20,440 days after
      // 1970 is 2025-12-18, as the 14 leap days are not counted. Run 9,999 comes 2 hours, 46
      // minutes and 39 seconds later.
      const auto t = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 56) + std::chrono::seconds(r);
      const std::string created = tw::format_rfc3339(t);
      d::DiscoveryRunRow run{run_id, "remote teams", "remote teams", "week", 12, 0, created};
      must(d::insert_seeded_discovery_run(*db, run).has_value(), "run");
      for (int rank = 0; rank < 10; ++rank, ++cluster) {
        // The 10,000 qualified clusters are reused in a circle, ten times over for 100,000 rows.
        // Each copy gets its own id, run and time below; cluster keeps counting across runs, so
        // the ids do not repeat.
        d::QualifiedOpportunity o = base[cluster % base.size()];
        o.view.opportunity_id = "discovery_opportunity_" + std::to_string(cluster);
        o.view.run_id = run_id;
        o.view.created_at = created;
        must(d::insert_discovery_opportunity(*db, o, rank).has_value(), "opportunity");
      }
    }
    must(db->exec("COMMIT").has_value(), "commit");
  }
  ~StoreVault() {
    // Keeps a failed delete from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Builds each vault on first use and keeps it for later calls. There are two slots only: 1000 has
// its own, and any other size gets whatever the large slot was first built with. The size should
// be a multiple of ten, as stored / 10 runs hold ten rows each.
StoreVault& store_vault(int stored) {
  static std::unique_ptr<StoreVault> small, large;
  auto& v = stored == 1000 ? small : large;
  if (!v) v = std::make_unique<StoreVault>(std::to_string(stored), stored / 10);
  return *v;
}

void BM_ListDiscoveryOpportunities(benchmark::State& state) {
  // Fetched before the loop, so that filling the vault is never part of the time.
  auto& v = store_vault(static_cast<int>(state.range(0)));
  std::size_t listed = 0;
  for (auto _ : state) {
    auto list = tw::commands::list_discovery_opportunities(v.vault.string(), 100);
    must(list.has_value(), "list_discovery_opportunities");
    listed = list->size();
    benchmark::DoNotOptimize(list);
  }
  must(listed == 100, "a full page");
}
BENCHMARK(BM_ListDiscoveryOpportunities)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The two listings taken in turns, call by call, so that the machine's changes of pace (this one
// swings between runs by half) fall on both alike; the medians of each.
std::pair<double, double> interleaved_list_medians(int rounds) {
  const std::string small = store_vault(1000).vault.string();
  const std::string large = store_vault(100000).vault.string();
  std::vector<double> small_ms, large_ms;
  const auto timed = [](const std::string& vault) {
    const auto start = std::chrono::steady_clock::now();
    auto list = tw::commands::list_discovery_opportunities(vault, 100);
    must(list.has_value() && list->size() == 100, "a full page");
    // The time is taken before the list is destroyed, so freeing it is not counted.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  for (int i = 0; i < rounds; ++i) {
    small_ms.push_back(timed(small));
    large_ms.push_back(timed(large));
  }
  const auto median = [](std::vector<double>& v) {
    // Puts only the middle element in its place, which is cheaper than a full sort, and reorders
    // the list. With 300 values it is index 150, the upper of the two middle ones.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  return {median(small_ms), median(large_ms)};
}

// Medians of wall time, the verdict's measure; the benchmark thread's CPU time beside it. The
// source phase parses each body while it arrives, the baseline only once it is whole, so on wall
// time the fetching overlaps the parsing there and not in the baseline.

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tw::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names must match the registered ones, including the "/argument" ending where there is one,
  // because the results are looked up by name.
  reporter.print_ratio("source phase, 50 feeds of 200 items / one reused handle and xmlTextReaderRead",
                       "BM_SourcePhase", "BM_SourceBaselineCurlXmlReader", 1.3);
  for (const char* name : {"BM_OneLargeFeed/0", "BM_OneLargeFeed/1"}) {
    // A benchmark left out by a command-line filter has no entry, and at() would throw for it.
    if (!reporter.times.contains(name)) continue;
    const double ms = reporter.times.at(name);
    std::printf("one feed of 20,000 items (%s): %.1f ms (target < 500 ms): %s\n",
                std::string_view(name).ends_with("1") ? "windows-1252" : "UTF-8", ms, ms < 500 ? "PASS" : "FAIL");
  }
  reporter.print_ratio("qualifying and ranking 10,000 clusters / discovery_tokens only", "BM_QualifyAndRank",
                       "BM_QualifyBaselineTokensOnly", 2.0);
  reporter.print_ratio("list_discovery_opportunities, limit 100, 100,000 stored / 1,000 stored",
                       "BM_ListDiscoveryOpportunities/100000", "BM_ListDiscoveryOpportunities/1000", 1.25);
  // Done only if the listing benchmark ran, so that a filtered run does not have to build the two
  // vaults just for this comparison.
  if (reporter.times.contains("BM_ListDiscoveryOpportunities/1000")) {
    const auto [small, large] = interleaved_list_medians(300);
    std::printf("median of 300 calls in turns: list_discovery_opportunities on 100,000 %.2f ms against %.2f ms on "
                "1,000, ratio %.2f (target <= 1.25): %s\n",
                large, small, large / small, large / small <= 1.25 ? "PASS" : "FAIL");
  }
  benchmark::Shutdown();
  return 0;
}
