#include "services/discovery/opportunity_qualification.hpp"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "services/topics/unicode_text.hpp"

namespace tw::services::discovery {
namespace {

std::string plural(std::size_t n) { return n == 1 ? "y" : "ies"; }

std::size_t union_size(const TokenSet& a, const TokenSet& b, std::size_t shared) { return a.size() + b.size() - shared; }

}  // namespace

DiscoveryFeedbackExample discovery_feedback_example(std::string feedback_id, std::string verdict,
                                                    std::string_view normalized_signals_json) {
  DiscoveryFeedbackExample example{std::move(feedback_id), std::move(verdict), {}};
  const nlohmann::json value = nlohmann::json::parse(normalized_signals_json, nullptr, false);
  if (!value.is_object()) return example;
  for (const char* key : {"opportunityTokens", "noteTokens"}) {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_array()) continue;
    for (const auto& element : *it)
      if (element.is_string()) example.tokens.push_back(element.get<std::string>());
  }
  std::sort(example.tokens.begin(), example.tokens.end());
  example.tokens.erase(std::unique(example.tokens.begin(), example.tokens.end()), example.tokens.end());
  return example;
}

std::vector<std::vector<records::DiscoverySourceView>> cluster_discovery_items(
    const std::vector<records::DiscoverySourceView>& items) {
  struct Cluster {
    TokenSet tokens;
    std::vector<records::DiscoverySourceView> sources;
  };
  std::vector<Cluster> clusters;
  std::unordered_set<std::string> seen;
  for (const auto& item : items) {
    if (!seen.insert(item.url).second) continue;
    TokenSet title_tokens = discovery_tokens(item.title, kTokenLimit);
    Cluster* joined = nullptr;
    for (auto& cluster : clusters) {
      const std::size_t shared = shared_token_count(cluster.tokens, title_tokens);
      const std::size_t all = union_size(cluster.tokens, title_tokens, shared);
      if (shared >= 2 && 100 * shared >= 55 * all) {
        joined = &cluster;
        break;
      }
    }
    if (joined) {
      joined->sources.push_back(item);
      add_tokens(joined->tokens, title_tokens);
    } else {
      clusters.push_back({std::move(title_tokens), {item}});
    }
  }
  std::vector<std::vector<records::DiscoverySourceView>> out;
  out.reserve(clusters.size());
  for (auto& cluster : clusters) out.push_back(std::move(cluster.sources));
  return out;
}

QualifiedOpportunity qualify_discovery_cluster(const DiscoveryQualificationContext& context, std::size_t cluster_index,
                                               const std::vector<records::DiscoverySourceView>& sources,
                                               UsedExamples& used) {
  QualifiedOpportunity q;
  auto& v = q.view;
  v.title = sources.empty() ? std::string{"Untitled current discussion"} : sources.front().title;
  for (const auto& s : sources) {
    const std::string_view trimmed = topics::trim_white_space(s.description);
    if (!trimmed.empty()) {
      v.summary = std::string(trimmed);
      break;
    }
  }
  std::string feature_text;
  for (const auto& s : sources) {
    if (!feature_text.empty()) feature_text.push_back(' ');
    feature_text += s.title;
    feature_text.push_back(' ');
    feature_text += s.description;
  }
  q.feature_tokens = discovery_tokens(feature_text, kTokenLimit);

  v.theme_matches = match_discovery_records(q.feature_tokens, context.theme_records, kMatchLimit);
  v.standing_matches = match_discovery_records(q.feature_tokens, context.standing_records, kMatchLimit);
  v.audience_matches = match_discovery_records(q.feature_tokens, context.audience_records, kMatchLimit);
  const auto topic_matches = match_discovery_records(q.feature_tokens, context.topic_records, kMatchLimit);
  q.resembles_recent_topic = !topic_matches.empty();

  std::size_t good = 0, not_for_me = 0, not_now = 0;
  for (const auto& example : context.feedback_examples) {
    const std::size_t shared = shared_token_count(q.feature_tokens, example.tokens);
    const std::size_t all = union_size(q.feature_tokens, example.tokens, shared);
    if (shared < 2 || 5 * shared < all) continue;
    used.insert(example.feedback_id);
    if (example.verdict == "good_candidate") ++good;
    else if (example.verdict == "not_for_me") ++not_for_me;
    else if (example.verdict == "not_now") ++not_now;
  }
  if (good > not_for_me) {
    v.feedback_adjustment = "Similar to " + std::to_string(good) + " prior opportunit" + plural(good) +
                            " you marked as a good candidate.";
    q.feedback_leaning = 1;
  } else if (not_for_me > good) {
    v.feedback_adjustment = "Similar to " + std::to_string(not_for_me) + " prior opportunit" + plural(not_for_me) +
                            " you marked as not for you.";
    q.feedback_leaning = -1;
  } else if (not_now >= 1) {
    v.feedback_adjustment = "Similar to " + std::to_string(not_now) + " prior opportunit" + plural(not_now) +
                            " you marked as not timely then; Tellwick is not treating that as a topic rejection.";
  }

  if (sources.size() > 1) {
    v.why_now = std::to_string(sources.size()) +
                " current sources in this scan are discussing substantially similar material.";
  } else if (sources.size() == 1 && sources.front().age) {
    v.why_now = "A current source surfaced this discussion (" + *sources.front().age + ").";
  } else {
    v.why_now = "A current source surfaced this discussion within the selected freshness window.";
  }

  const bool has_s = !v.standing_matches.empty();
  const bool has_t = !v.theme_matches.empty();
  if (has_s && has_t) {
    v.possible_angle = "Use " + v.standing_matches.front().label + " as concrete standing and " +
                       v.theme_matches.front().label +
                       " as the framing lens. Add your own point of view before drafting.";
  } else if (has_s) {
    v.possible_angle = "Use " + v.standing_matches.front().label +
                       " as concrete standing. Add the specific lesson or point of view you want the post to make.";
  } else if (has_t) {
    v.possible_angle = "This intersects " + v.theme_matches.front().label +
                       ". Tellwick found no matching Story or Proof Point, so establish your own angle before "
                       "treating it as a post candidate.";
  } else {
    v.possible_angle =
        "The external discussion is current, but Tellwick found no existing Theme or standing connection. Treat it "
        "as exploration, not a ready-made post.";
  }

  if (!has_s) v.concerns.emplace_back("No matching Story or Proof Point standing found.");
  if (!has_t) v.concerns.emplace_back("No active or emerging Theme matched this opportunity.");
  if (v.audience_matches.empty()) v.concerns.emplace_back("No active Target Context matched this opportunity.");
  if (!topic_matches.empty()) v.concerns.push_back("This resembles a recent Topic: " + topic_matches.front().label + ".");
  if (not_for_me > good) v.concerns.emplace_back("Prior discovery feedback suggests this may be a poor personal fit.");

  v.opportunity_id = new_id("discovery_opportunity_");
  v.run_id = context.run_id;
  v.created_at = context.created_at;
  v.status = records::DiscoveryOpportunityStatus::candidate;
  v.sources = sources;
  q.cluster_index = cluster_index;
  return q;
}

void rank_discovery_opportunities(std::vector<QualifiedOpportunity>& list) {
  std::stable_sort(list.begin(), list.end(), [](const QualifiedOpportunity& a, const QualifiedOpportunity& b) {
    if (a.feedback_leaning != b.feedback_leaning) return a.feedback_leaning > b.feedback_leaning;
    if (a.view.standing_matches.size() != b.view.standing_matches.size())
      return a.view.standing_matches.size() > b.view.standing_matches.size();
    if (a.view.theme_matches.size() != b.view.theme_matches.size())
      return a.view.theme_matches.size() > b.view.theme_matches.size();
    if (a.view.audience_matches.size() != b.view.audience_matches.size())
      return a.view.audience_matches.size() > b.view.audience_matches.size();
    if (a.resembles_recent_topic != b.resembles_recent_topic) return !a.resembles_recent_topic;
    if (a.view.sources.size() != b.view.sources.size()) return a.view.sources.size() > b.view.sources.size();
    return a.cluster_index < b.cluster_index;
  });
  if (list.size() > 10) list.resize(10);
}

}  // namespace tw::services::discovery
