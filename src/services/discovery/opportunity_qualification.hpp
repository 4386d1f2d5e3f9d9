#pragma once
// From merged public items to ranked opportunities, without any language model: clustering by
// shared headline words, qualification against the user's records and earlier feedback, and
// ranking. Pure: ids and times are handed in through the context.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/discovery/discovery_records.hpp"
#include "services/discovery/discovery_tokens.hpp"

namespace tw::services::discovery {

struct DiscoveryFeedbackExample {
  std::string feedback_id;
  std::string verdict;
  TokenSet tokens;
};

// Unreadable signals give an example without tokens, never an error.
DiscoveryFeedbackExample discovery_feedback_example(std::string feedback_id, std::string verdict,
                                                    std::string_view normalized_signals_json);

struct DiscoveryQualificationContext {
  std::string run_id;
  std::vector<DiscoveryContextRecord> theme_records;
  std::vector<DiscoveryContextRecord> standing_records;
  std::vector<DiscoveryContextRecord> audience_records;
  std::vector<DiscoveryContextRecord> topic_records;
  std::vector<DiscoveryFeedbackExample> feedback_examples;
  std::string created_at;
};

struct QualifiedOpportunity {
  records::DiscoveryOpportunityView view;
  TokenSet feature_tokens;
  std::size_t cluster_index = 0;
  bool resembles_recent_topic = false;
  int feedback_leaning = 0;
};

using UsedExamples = std::set<std::string>;

// Clusters in creation order, each its sources in joining order.
std::vector<std::vector<records::DiscoverySourceView>> cluster_discovery_items(
    const std::vector<records::DiscoverySourceView>& items);

QualifiedOpportunity qualify_discovery_cluster(const DiscoveryQualificationContext& context, std::size_t cluster_index,
                                               const std::vector<records::DiscoverySourceView>& sources,
                                               UsedExamples& used);

// Stable sort by the ranking keys, cut to the first 10.
void rank_discovery_opportunities(std::vector<QualifiedOpportunity>& opportunities);

}  // namespace tw::services::discovery
