/*
 * Groups scanned items into clusters by title, compares each cluster with the user's context
 * records and past feedback, and keeps the ten best as written-out opportunities. Comparison works
 * on token sets through ContextIndex, whose counts belong to the last subject counted, so count
 * must run before any match or feedback question. Ranking many clusters takes two passes: a cheap
 * one gathers only the ranking keys, and a second writes titles, matches, angle and concerns for
 * the winners. Both passes must apply the same rules, or the order would no longer fit the
 * opportunities shown. Feedback examples found similar are collected in a set the caller passes
 * in, including those of clusters that do not make the ten.
 */
#include "services/discovery/opportunity_qualification.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::discovery {
namespace {

// Completes the stem "opportunit": 1 gives "opportunity", while 0 or 2 give "opportunities".
std::string plural(std::size_t n) { return n == 1 ? "y" : "ies"; }

// Size of the union without building it: sets of 4 and 5 tokens sharing 3 have 4 + 5 - 3 = 6. This
// holds only when neither set repeats a token.
std::size_t union_size(const TokenSet& a, const TokenSet& b, std::size_t shared) { return a.size() + b.size() - shared; }

}  // namespace

// Tokens of both stored lists are merged into one sorted set. Text that is not valid JSON or not
// an object yields an example without tokens, which can never reach the two shared tokens
// count_feedback asks for.
DiscoveryFeedbackExample discovery_feedback_example(std::string feedback_id, std::string verdict,
                                                    std::string_view normalized_signals_json) {
  DiscoveryFeedbackExample example{std::move(feedback_id), std::move(verdict), {}};
  // The last argument turns exceptions off; a parse failure comes back as a discarded value, which
  // is not an object.
  const nlohmann::json value = nlohmann::json::parse(normalized_signals_json, nullptr, false);
  if (!value.is_object()) return example;
  for (const char* key : {"opportunityTokens", "noteTokens"}) {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_array()) continue;
    for (const auto& element : *it)
      if (element.is_string()) example.tokens.push_back(element.get<std::string>());
  }
  // Sorting first is what lets unique drop every repeat, such as a token present in both lists.
  // Repeats left in would enlarge the union and make the example look less similar.
  std::sort(example.tokens.begin(), example.tokens.end());
  example.tokens.erase(std::unique(example.tokens.begin(), example.tokens.end()), example.tokens.end());
  return example;
}

// A single greedy pass: each item joins the first cluster that is close enough, else starts its
// own. The result depends on the order of the items, and clusters come out in the order of their
// first items.
std::vector<std::vector<records::DiscoverySourceView>> cluster_discovery_items(
    const std::vector<records::DiscoverySourceView>& items) {
  struct Cluster {
    TokenSet tokens;
    std::vector<records::DiscoverySourceView> sources;
  };
  std::vector<Cluster> clusters;
  std::unordered_set<std::string> seen;
  for (const auto& item : items) {
    // Only the first item with a given URL is kept, so one page listed twice cannot count as two
    // sources.
    if (!seen.insert(item.url).second) continue;
    TokenSet title_tokens = discovery_tokens(item.title, kTokenLimit);
    Cluster* joined = nullptr;
    for (auto& cluster : clusters) {
      const std::size_t shared = shared_token_count(cluster.tokens, title_tokens);
      const std::size_t all = union_size(cluster.tokens, title_tokens, shared);
      // At least two shared tokens and 55 percent of the union, in whole numbers. Sets of 6 and 5
      // sharing 4 have a union of 7, and 400 >= 385 joins; sharing 3 gives a union of 8, and 300 <
      // 440 does not. Two identical one-token titles stay apart.
      if (shared >= 2 && 100 * shared >= 55 * all) {
        joined = &cluster;
        break;
      }
    }
    if (joined) {
      joined->sources.push_back(item);
      // The cluster takes on the new title's tokens, so later items are compared with all its
      // titles together. The pointer is still valid because nothing was added to the vector since
      // it was taken.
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

namespace {

// Which context records and feedback examples hold each token, so that a cluster meets all of
// them in one pass over its own tokens instead of one merge walk per record. Counts are the
// same as the merge walk's: tokens of a set are distinct, and a record holding a token twice
// counts it once.
class ContextIndex {
 public:
  // Every record and example gets one running target number, and list_start_ notes where each list
  // begins. With 3 themes, 2 standing, 0 audience and 4 topic records the starts are 0, 3, 5, 5
  // and 9, the last being the feedback examples. The order of the lists here fixes the meaning of
  // `which` in the calls below.
  explicit ContextIndex(const DiscoveryQualificationContext& c) {
    for (const auto* list : {&c.theme_records, &c.standing_records, &c.audience_records, &c.topic_records}) {
      list_start_.push_back(sizes_.size());
      for (const auto& record : *list) add(record.tokens);
    }
    list_start_.push_back(sizes_.size());
    for (const auto& example : c.feedback_examples) add(example.tokens);
    shared_.resize(sizes_.size());
    last_length_.resize(sizes_.size());
  }

  // Shared counts of every target with the subject; kept until the next call.
  void count(const TokenSet& subject) {
    // Only the counts are reset. An old last_length_ does no harm, since it is read only when the
    // shared count is 1, and then this call has just written it.
    std::fill(shared_.begin(), shared_.end(), 0u);
    for (const auto& token : subject) {
      const auto it = postings_.find(token);
      if (it == postings_.end()) continue;
      for (const std::uint32_t target : it->second) {
        ++shared_[target];
        last_length_[target] = static_cast<std::uint32_t>(token.size());
      }
    }
  }

  // The records of list `which` (themes, standing, audience, topics) the subject matches, in list
  // order, at most `limit`: the rule of match_discovery_records.
  std::vector<records::DiscoveryMatchView> matches(std::size_t which, const std::vector<DiscoveryContextRecord>& list,
                                                   std::size_t limit) const {
    std::vector<records::DiscoveryMatchView> out;
    std::vector<std::string_view> keys;
    const std::size_t first = list_start_[which];
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (out.size() >= limit) break;
      const std::uint32_t shared = shared_[first + i];
      const auto& record = list[i];
      // Two shared tokens always match. A single one is enough only for a record of at most 3
      // tokens and a shared token of at least 5 bytes: a record of "kubernetes" and "cost" matches
      // on the first word alone, but not on the second. With one shared token, last_length_ is the
      // length of that very token.
      const bool match = shared >= 2 || (shared == 1 && record.tokens.size() <= 3 && last_length_[first + i] >= 5);
      // Records with an equal match key are shown once, the first in list order, and a skipped one
      // does not use up the limit.
      if (!match || std::ranges::find(keys, match_key(record)) != keys.end()) continue;
      keys.push_back(match_key(record));
      out.push_back({record.kind, record.record_id, record.label, record.detail});
    }
    return out;
  }

  // How many of those the subject matches, at most `limit`.
  std::size_t match_count(std::size_t which, const std::vector<DiscoveryContextRecord>& list, std::size_t limit) const {
    std::vector<std::string_view> keys;
    const std::size_t first = list_start_[which];
    for (std::size_t i = 0; i < list.size() && keys.size() < limit; ++i) {
      const std::uint32_t shared = shared_[first + i];
      if (!(shared >= 2 || (shared == 1 && list[i].tokens.size() <= 3 && last_length_[first + i] >= 5))) continue;
      if (std::ranges::find(keys, match_key(list[i])) == keys.end()) keys.push_back(match_key(list[i]));
    }
    return keys.size();
  }

  // Feedback examples follow the four record lists, hence start number 4.
  std::size_t shared_with_example(std::size_t i) const { return shared_[list_start_[4] + i]; }

 private:
  void add(const TokenSet& tokens) {
    const auto target = static_cast<std::uint32_t>(sizes_.size());
    for (const auto& token : tokens) {
      auto& list = postings_[token];
      // Targets are added in rising order, so a token repeated within one record can only find its
      // own number at the back of the list. That one check keeps each target at most once per
      // token.
      if (list.empty() || list.back() != target) list.push_back(target);
    }
    sizes_.push_back(tokens.size());
  }

  // The keys are views into the tokens of the context given to the constructor, so that context
  // must outlive the index and its tokens must not change meanwhile.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> postings_;
  std::vector<std::size_t> sizes_;
  std::vector<std::size_t> list_start_;
  std::vector<std::uint32_t> shared_;
  std::vector<std::uint32_t> last_length_;
};

// Spaces between the parts keep the last word of one text from running into the first word of the
// next.
std::string feature_text_of(const std::vector<records::DiscoverySourceView>& sources) {
  std::string feature_text;
  for (const auto& s : sources) {
    if (!feature_text.empty()) feature_text.push_back(' ');
    feature_text += s.title;
    feature_text.push_back(' ');
    feature_text += s.description;
  }
  return feature_text;
}

struct FeedbackCounts {
  std::size_t good = 0, not_for_me = 0, not_now = 0;
  // Two good against one not_for_me lean +1, the reverse -1, a tie 0. not_now never takes part,
  // since it speaks about timing and not about the subject.
  int leaning() const { return good > not_for_me ? 1 : not_for_me > good ? -1 : 0; }
};

// After index.count(tokens): the similar examples, each marked used.
FeedbackCounts count_feedback(const DiscoveryQualificationContext& context, const ContextIndex& index,
                              const TokenSet& tokens, UsedExamples& used) {
  FeedbackCounts n;
  for (std::size_t i = 0; i < context.feedback_examples.size(); ++i) {
    const auto& example = context.feedback_examples[i];
    const std::size_t shared = index.shared_with_example(i);
    const std::size_t all = union_size(tokens, example.tokens, shared);
    // Similar means at least two shared tokens and a fifth of the union. For 12 and 8 tokens
    // sharing 3 the union is 17, and 15 < 17 fails; sharing 4 it is 16, and 20 passes. This is
    // much looser than the rule for joining clusters.
    if (shared < 2 || 5 * shared < all) continue;
    used.insert(example.feedback_id);
    if (example.verdict == "good_candidate") ++n.good;
    else if (example.verdict == "not_for_me") ++n.not_for_me;
    else if (example.verdict == "not_now") ++n.not_now;
  }
  return n;
}

// The ranking keys of one opportunity, in order.
struct RankKeys {
  int leaning = 0;
  std::size_t standing = 0, themes = 0, audience = 0;
  bool recent_topic = false;
  std::size_t sources = 0;
  std::size_t cluster_index = 0;
};

// The values are assigned by position, so their order must follow the fields of RankKeys.
RankKeys keys_of(const QualifiedOpportunity& q) {
  return {q.feedback_leaning,           q.view.standing_matches.size(), q.view.theme_matches.size(),
          q.view.audience_matches.size(), q.resembles_recent_topic,     q.view.sources.size(),
          q.cluster_index};
}

// The first key that differs decides alone: an opportunity leaning +1 without any standing goes
// before one leaning 0 with several standing matches. Resembling a recent Topic counts against,
// and the earlier cluster wins when all else is equal.
bool ranks_before(const RankKeys& a, const RankKeys& b) {
  if (a.leaning != b.leaning) return a.leaning > b.leaning;
  if (a.standing != b.standing) return a.standing > b.standing;
  if (a.themes != b.themes) return a.themes > b.themes;
  if (a.audience != b.audience) return a.audience > b.audience;
  if (a.recent_topic != b.recent_topic) return !a.recent_topic;
  if (a.sources != b.sources) return a.sources > b.sources;
  return a.cluster_index < b.cluster_index;
}

constexpr std::size_t kRankedCount = 10;

// Positions of the first `kRankedCount` of a stable sort by the keys.
std::vector<std::size_t> best_positions(const std::vector<RankKeys>& keys) {
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::size_t kept = std::min(kRankedCount, keys.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                    [&](std::size_t x, std::size_t y) {
                      if (ranks_before(keys[x], keys[y])) return true;
                      if (ranks_before(keys[y], keys[x])) return false;
                      // partial_sort does not keep the order of equal elements, so equal keys are
                      // settled by position to make the result repeatable.
                      return x < y;
                    });
  order.resize(kept);
  return order;
}

// Writes out one opportunity in full. It replaces the counts held by the index, so results for an
// earlier subject cannot be asked for afterwards.
QualifiedOpportunity qualify_with(const DiscoveryQualificationContext& context, ContextIndex& index,
                                  std::size_t cluster_index, const std::vector<records::DiscoverySourceView>& sources,
                                  UsedExamples& used) {
  QualifiedOpportunity q;
  auto& v = q.view;
  v.title = sources.empty() ? std::string{"Untitled current discussion"} : sources.front().title;
  for (const auto& s : sources) {
    const std::string_view trimmed = ::tw::trim_white_space(s.description);
    if (!trimmed.empty()) {
      v.summary = std::string(trimmed);
      break;
    }
  }
  // Built from the same text and with the same token limit as in the ranking pass, so the matches
  // written here agree with the keys the cluster was chosen by.
  q.feature_tokens = discovery_tokens(feature_text_of(sources), kTokenLimit);

  index.count(q.feature_tokens);
  v.theme_matches = index.matches(0, context.theme_records, kMatchLimit);
  v.standing_matches = index.matches(1, context.standing_records, kMatchLimit);
  v.audience_matches = index.matches(2, context.audience_records, kMatchLimit);
  const auto topic_matches = index.matches(3, context.topic_records, kMatchLimit);
  q.resembles_recent_topic = !topic_matches.empty();

  const auto [good, not_for_me, not_now] = count_feedback(context, index, q.feature_tokens, used);
  // These branches must agree with FeedbackCounts::leaning. The not_now message appears only on a
  // tie of the other two: 1 good, 1 not_for_me and 2 not_now give "Similar to 2 prior
  // opportunities", and no leaning is set.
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
    // The age is optional, so it is tested before use. A single source without one, or an empty
    // source list, falls through to the general sentence.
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
  // Topic matches themselves are not stored in the view; the first one survives only as this
  // concern, and the flag set above carries the fact into the ranking.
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

}  // namespace

// Builds a fresh index over the whole context for a single cluster. For many clusters the function
// below shares one index among them.
QualifiedOpportunity qualify_discovery_cluster(const DiscoveryQualificationContext& context, std::size_t cluster_index,
                                               const std::vector<records::DiscoverySourceView>& sources,
                                               UsedExamples& used) {
  ContextIndex index(context);
  return qualify_with(context, index, cluster_index, sources, used);
}

std::vector<QualifiedOpportunity> qualify_and_rank_discovery_clusters(
    const DiscoveryQualificationContext& context,
    const std::vector<std::vector<records::DiscoverySourceView>>& clusters, UsedExamples& used) {
  ContextIndex index(context);
  // Every cluster gives its keys and its similar examples; only the best are written out.
  std::vector<RankKeys> keys;
  keys.reserve(clusters.size());
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const TokenSet tokens = discovery_tokens(feature_text_of(clusters[i]), kTokenLimit);
    index.count(tokens);
    RankKeys k;
    k.leaning = count_feedback(context, index, tokens, used).leaning();
    k.standing = index.match_count(1, context.standing_records, kMatchLimit);
    k.themes = index.match_count(0, context.theme_records, kMatchLimit);
    k.audience = index.match_count(2, context.audience_records, kMatchLimit);
    // Only whether a recent Topic matches matters, so the search stops at the first.
    k.recent_topic = index.match_count(3, context.topic_records, 1) > 0;
    k.sources = clusters[i].size();
    k.cluster_index = i;
    keys.push_back(k);
  }
  std::vector<QualifiedOpportunity> out;
  // The index is counted again for each winner, because it still holds the counts of another
  // cluster. The feedback ids marked a second time are already in the set.
  for (const std::size_t i : best_positions(keys)) out.push_back(qualify_with(context, index, i, clusters[i], used));
  return out;
}

// Sorts and cuts the list to at most ten in place. All keys are copied out before anything is
// moved, and each position occurs once, so no entry is read after its move.
void rank_discovery_opportunities(std::vector<QualifiedOpportunity>& list) {
  std::vector<RankKeys> keys;
  keys.reserve(list.size());
  for (const auto& q : list) keys.push_back(keys_of(q));
  std::vector<QualifiedOpportunity> best;
  for (const std::size_t i : best_positions(keys)) best.push_back(std::move(list[i]));
  list = std::move(best);
}

}  // namespace tw::services::discovery
