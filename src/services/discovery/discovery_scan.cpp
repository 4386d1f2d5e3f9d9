/*
 * Runs one discovery scan from request to stored result. It reads seeds and settles the query
 * texts, fetches the public sources, merges the items, then opens a second connection to load the
 * vault context, qualify the clusters and store the run. The fetch helpers report a failed source
 * as nullopt, so one source can fail without ending the scan. The view returned is built from the
 * same values that were stored.
 */
#include "services/discovery/discovery_scan.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/discovery/discovery_context.hpp"
#include "core/outcome.hpp"
#include "services/topics/topic_store.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::discovery {

// Out-of-range requests are adjusted, not refused: no value gives 12, 3 gives 5 and 50 gives 20.
std::uint64_t requested_discovery_count(std::optional<std::uint64_t> max_results) {
  return std::clamp<std::uint64_t>(max_results.value_or(12), 5, 20);
}

// nullopt means the request failed or the answer could not be read. An empty vector means the
// source answered but no hit survived conversion, and the caller treats the two differently.
std::optional<std::vector<SourceItem>> fetch_hacker_news(DiscoveryHttpClient& client, const DiscoverySources& sources,
                                                         records::DiscoveryFreshness freshness,
                                                         const SourceTokenSet& focus) {
  auto body = client.get(sources.hacker_news_url);
  if (!body) return std::nullopt;
  auto response = read_hacker_news_response(*body);
  if (!response) return std::nullopt;
  std::vector<SourceItem> items;
  for (const auto& hit : response->hits) {
    auto item = convert_hacker_news_hit(hit, freshness, focus, sources.hacker_news_item_site,
                                        std::chrono::system_clock::now());
    if (item) items.push_back(std::move(*item));
  }
  sort_source_items(items);
  return items;
}

// Here only a failed fetch gives nullopt; a document that yields no entries gives an empty list
// and still counts as a source reached.
std::optional<std::vector<SourceItem>> fetch_feed(DiscoveryHttpClient& client, const FeedSource& feed,
                                                  records::DiscoveryFreshness freshness, const SourceTokenSet& focus) {
  auto answer = client.fetch(feed.url);
  if (!answer) return std::nullopt;
  const auto entries = parse_feed_document(decode_feed_body(std::move(answer->body), answer->content_type));
  std::vector<SourceItem> items;
  for (const auto& entry : entries) {
    auto item = convert_feed_entry(entry, freshness, focus, std::chrono::system_clock::now());
    if (item) items.push_back(std::move(*item));
  }
  sort_source_items(items);
  return items;
}

Outcome<records::DiscoveryScanResult> scan_discovery(const std::filesystem::path& vault_path,
                                                     const records::ScanDiscoveryRequest& request,
                                                     const DiscoverySources& sources) {
  TW_CHECK(open_canonical_store(vault_path));
  DiscoveryQuerySet queries;
  {
    // The block closes this connection as soon as the seeds are read, well before the slow
    // fetches.
    auto connection = TW_TRY(open_discovery_connection(vault_path));
    const auto seeds = TW_TRY(load_discovery_seeds(connection));
    queries = build_discovery_queries(request.focus, seeds);
  }
  const auto safe_queries = TW_TRY(preflight_discovery_queries(vault_path, queries));
  // Stops before any source is contacted when redaction has emptied every seed and default text.
  if (safe_queries.empty()) {
    return std::unexpected(
        AppError::provider("invalid_request", "No public-safe discovery queries remained after privacy preflight."));
  }
  const std::uint64_t requested = requested_discovery_count(request.max_results);

  // The network phase: no database connection is open.
  std::vector<records::DiscoverySourceView> merged;
  {
    auto client = DiscoveryHttpClient::build(sources);
    if (!client) {
      return std::unexpected(AppError::provider("provider_unavailable", "Tellwick could not initialize public discovery."));
    }
    // The focus reaches the fetch helpers only as tokens for converting items; the addresses they
    // request come from sources.
    const SourceTokenSet focus = source_tokens(request.focus);
    std::vector<std::vector<SourceItem>> lists;
    if (auto items = fetch_hacker_news(*client, sources, request.freshness, focus)) lists.push_back(std::move(*items));
    for (const auto& feed : sources.feeds) {
      if (auto items = fetch_feed(*client, feed, request.freshness, focus)) lists.push_back(std::move(*items));
    }
    // Tests for lists, not items: if one feed answers with nothing usable, the scan goes on and
    // can store a run with no items merged.
    if (lists.empty()) {
      return std::unexpected(AppError::provider(
          "provider_unavailable",
          "Tellwick could not reach any seeded public discovery sources. Check the network connection and try again."));
    }
    merged = merge_source_items(lists, requested);
  }

  // A fresh connection, so the records below reflect the vault after the fetches, including
  // changes made meanwhile.
  auto connection = TW_TRY(open_discovery_connection(vault_path));
  DiscoveryQualificationContext context;
  context.theme_records = TW_TRY(load_discovery_themes(connection));
  context.standing_records = TW_TRY(load_discovery_standing(connection));
  context.audience_records = TW_TRY(load_discovery_audience(connection));
  context.topic_records = TW_TRY(load_recent_topics(connection));
  context.feedback_examples = TW_TRY(load_discovery_feedback_examples(connection));

  const auto clusters = cluster_discovery_items(merged);
  // The id and time are set before qualification because it receives them through the context; the
  // run row reuses both.
  context.run_id = new_id("discovery_run_");
  context.created_at = now_rfc3339();
  // Passed to the qualification and counted afterwards, so its size may be read only once that
  // call has returned.
  UsedExamples used;
  auto opportunities = qualify_and_rank_discovery_clusters(context, clusters, used);

  std::string external_query;
  for (const auto& q : safe_queries) {
    // The separator goes between texts only: "a" and "b" become "a || b", and a single query stays
    // as it is.
    if (!external_query.empty()) external_query += " || ";
    external_query += q;
  }
  // Stores the count after clamping, not the number the caller sent, and the trimmed focus beside
  // the redacted query texts.
  const DiscoveryRunRow run{context.run_id,
                            std::string(::tw::trim_white_space(request.focus)),
                            external_query,
                            std::string(json::enum_text(request.freshness)),
                            static_cast<std::int64_t>(requested),
                            static_cast<std::int64_t>(used.size()),
                            context.created_at};
  // The run and its opportunities commit together.
  auto scope = TW_TRY(topics::WriteScope::begin(connection));
  TW_CHECK(insert_seeded_discovery_run(connection, run));
  // The position in the ranked list is stored as the rank, starting at 0 for the first, so the
  // list must not be reordered before this loop.
  for (std::size_t rank = 0; rank < opportunities.size(); ++rank)
    TW_CHECK(insert_discovery_opportunity(connection, opportunities[rank], static_cast<std::int64_t>(rank)));
  TW_CHECK(scope.commit());

  records::DiscoveryScanResult result;
  result.run_id = context.run_id;
  // Moved only now that the run row, which was built from it, has been written.
  result.external_query = std::move(external_query);
  result.external_queries = safe_queries;
  result.freshness = request.freshness;
  result.feedback_examples_used = used.size();
  // Empties the views, so it has to follow the inserts that read these opportunities.
  for (auto& o : opportunities) result.opportunities.push_back(std::move(o.view));
  return result;
}

}  // namespace tw::services::discovery
