#pragma once
// What a scan reads from the vault: the seeds and query texts before the sources are read (with
// the privacy preflight), and the records and feedback every opportunity is qualified against.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "services/discovery/opportunity_qualification.hpp"
#include "services/discovery/opportunity_store.hpp"

namespace tw::services::discovery {

struct DiscoverySeeds {
  std::vector<std::string> theme_names;
  std::vector<std::string> target_context_titles;
  std::vector<std::string> good_candidate_titles;
};

struct DiscoveryQuerySet {
  std::vector<std::string> queries;
  bool from_focus = false;
};

inline constexpr std::string_view kDefaultDiscoveryQueries[] = {
    "workplace leadership management trends",
    "technology digital work trends",
    "business operations customer experience trends",
    "professional practice skills career trends",
};

Outcome<DiscoverySeeds> load_discovery_seeds(sqlite::Connection& connection);
// White space runs collapsed to one space, none at the ends.
std::string normalize_discovery_query(std::string_view text);
// Equal when byte-equal after folding A-Z.
bool same_discovery_query(std::string_view a, std::string_view b);
DiscoveryQuerySet build_discovery_queries(std::string_view focus, const DiscoverySeeds& seeds);
// Each text through the egress gate, trimmed, empty ones dropped (refused when the focus
// gave the only text), repeats after redaction dropped.
Outcome<std::vector<std::string>> preflight_discovery_queries(const std::filesystem::path& vault_path,
                                                              const DiscoveryQuerySet& set);

Outcome<std::vector<DiscoveryContextRecord>> load_discovery_context_records(sqlite::Connection& connection,
                                                                            std::string_view sql,
                                                                            std::string_view kind);
Outcome<std::vector<DiscoveryContextRecord>> load_discovery_themes(sqlite::Connection& connection);
Outcome<std::vector<DiscoveryContextRecord>> load_discovery_standing(sqlite::Connection& connection);
Outcome<std::vector<DiscoveryContextRecord>> load_discovery_audience(sqlite::Connection& connection);
Outcome<std::vector<DiscoveryContextRecord>> load_recent_topics(sqlite::Connection& connection);
Outcome<std::vector<DiscoveryFeedbackExample>> load_discovery_feedback_examples(sqlite::Connection& connection);

}  // namespace tw::services::discovery
