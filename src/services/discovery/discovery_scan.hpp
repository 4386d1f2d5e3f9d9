#pragma once
// The discovery scan: query texts through the privacy preflight, the fixed public sources read
// one after another with no database connection held, clustering, qualification and ranking,
// then the run and its best ten opportunities stored together.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/discovery/discovery_records.hpp"
#include "services/discovery/discovery_sources.hpp"
#include "services/discovery/opportunity_store.hpp"
#include "services/discovery/source_items.hpp"

namespace tw::services::discovery {

// `maxResults` raised to 5 and lowered to 20; 12 when absent.
std::uint64_t requested_discovery_count(std::optional<std::uint64_t> max_results);

// None when the source failed (no answer, another status, an unreadable body).
std::optional<std::vector<SourceItem>> fetch_hacker_news(DiscoveryHttpClient& client, const DiscoverySources& sources,
                                                         records::DiscoveryFreshness freshness,
                                                         const SourceTokenSet& focus);
std::optional<std::vector<SourceItem>> fetch_feed(DiscoveryHttpClient& client, const FeedSource& feed,
                                                  records::DiscoveryFreshness freshness, const SourceTokenSet& focus);

Outcome<records::DiscoveryScanResult> scan_discovery(const std::filesystem::path& vault_path,
                                                     const records::ScanDiscoveryRequest& request,
                                                     const DiscoverySources& sources);

}  // namespace tw::services::discovery
