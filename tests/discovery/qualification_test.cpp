// Clustering, qualification texts, feedback similarity and ranking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/discovery/opportunity_qualification.hpp"

namespace tw::services::discovery {
namespace {

records::DiscoverySourceView item(std::string title, std::string url, std::string description = "",
                                  std::optional<std::string> age = std::nullopt) {
  return {std::move(title), std::move(url), std::move(description), std::move(age), "d"};
}

std::vector<std::size_t> sizes(const std::vector<std::vector<records::DiscoverySourceView>>& clusters) {
  std::vector<std::size_t> out;
  for (const auto& c : clusters) out.push_back(c.size());
  return out;
}

TEST(Clustering, JaccardOfTitleTokensDecidesAndTheOlderClusterWins) {
  EXPECT_EQ(sizes(cluster_discovery_items({item("Fed holds interest rates steady", "u1"),
                                           item("Fed holds rates steady again", "u2"),
                                           item("Fed holds rates steady again twice", "u2")})),
            (std::vector<std::size_t>{2}));
  // 2 shared of a union of 4 stay apart; of a union of 3 they join.
  EXPECT_EQ(sizes(cluster_discovery_items({item("alpha beta gamma", "1"), item("alpha beta delta", "2")})),
            (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(sizes(cluster_discovery_items({item("alpha beta gamma", "1"), item("alpha beta", "2")})),
            (std::vector<std::size_t>{2}));
  EXPECT_EQ(sizes(cluster_discovery_items({item("alpha beta", "1"), item("alpha beta gamma", "2"),
                                           item("alpha beta", "3")})),
            (std::vector<std::size_t>{3}));
}

DiscoveryQualificationContext context() {
  DiscoveryQualificationContext c;
  c.run_id = "discovery_run_x";
  c.created_at = "2026-12-15T00:00:00+00:00";
  return c;
}

TEST(Qualification, TextsWithoutAnyMatchOrFeedback) {
  UsedExamples used;
  const auto q = qualify_discovery_cluster(context(), 3, {item("Quantum widgets", "u", "  ", "2026-12-15T01:00:00+00:00"),
                                                          item("Quantum widgets again", "v", " second text ")},
                                           used);
  EXPECT_EQ(q.view.summary, "second text");
  EXPECT_EQ(q.view.why_now, "2 current sources in this scan are discussing substantially similar material.");
  EXPECT_EQ(q.view.possible_angle,
            "The external discussion is current, but Tellwick found no existing Theme or standing connection. Treat "
            "it as exploration, not a ready-made post.");
  EXPECT_EQ(q.view.concerns, (std::vector<std::string>{"No matching Story or Proof Point standing found.",
                                                       "No active or emerging Theme matched this opportunity.",
                                                       "No active Target Context matched this opportunity."}));
  EXPECT_FALSE(q.view.feedback_adjustment);
  EXPECT_EQ(q.cluster_index, 3u);
  EXPECT_TRUE(q.view.opportunity_id.starts_with("discovery_opportunity_"));
  EXPECT_EQ(q.view.run_id, "discovery_run_x");
  const auto single = qualify_discovery_cluster(context(), 0, {item("x", "u", "", "2026-12-15T01:00:00+00:00")}, used);
  EXPECT_EQ(single.view.why_now, "A current source surfaced this discussion (2026-12-15T01:00:00+00:00).");
}

TEST(Qualification, MatchesNameTheAngleAndTopicsAddTheirConcern) {
  auto c = context();
  c.theme_records = {discovery_context_record("theme", "theme_1", "Interest Rates", ""),
                     discovery_context_record("theme", "theme_2", "Rates outlook", "")};
  c.standing_records = {discovery_context_record("story", "story_1", "Bank rates migration", "")};
  c.topic_records = {discovery_context_record("topic", "topic_1", "Rates", "")};
  UsedExamples used;
  const auto q = qualify_discovery_cluster(c, 0, {item("Bank holds interest rates", "u")}, used);
  EXPECT_EQ(q.view.possible_angle, "Use Bank rates migration as concrete standing and Interest Rates as the framing "
                                   "lens. Add your own point of view before drafting.");
  EXPECT_TRUE(q.resembles_recent_topic);
  EXPECT_EQ(q.view.concerns, (std::vector<std::string>{"No active Target Context matched this opportunity.",
                                                       "This resembles a recent Topic: Rates."}));
}

TEST(Qualification, FeedbackLeaningAdjustmentAndUsedExamples) {
  const std::string similar = R"({"opportunityTokens":["bank","rates"],"noteTokens":["steady"]})";
  struct Row {
    std::vector<std::string> verdicts;
    int leaning;
    std::optional<std::string> adjustment;
    bool poor_fit;
  } rows[] = {
      {{"good_candidate"}, 1, "Similar to 1 prior opportunity you marked as a good candidate.", false},
      {{"not_for_me", "not_for_me"}, -1, "Similar to 2 prior opportunities you marked as not for you.", true},
      {{"good_candidate", "not_for_me", "not_now", "not_now", "not_now"}, 0,
       "Similar to 3 prior opportunities you marked as not timely then; Tellwick is not treating that as a topic "
       "rejection.",
       false},
      {{"maybe"}, 0, std::nullopt, false},
  };
  for (const auto& row : rows) {
    auto c = context();
    for (std::size_t i = 0; i < row.verdicts.size(); ++i)
      c.feedback_examples.push_back(discovery_feedback_example("f" + std::to_string(i), row.verdicts[i], similar));
    c.feedback_examples.push_back(discovery_feedback_example("broken", "good_candidate", "not json"));
    UsedExamples used;
    const auto q = qualify_discovery_cluster(c, 0, {item("Bank holds rates steady", "u")}, used);
    EXPECT_EQ(q.feedback_leaning, row.leaning) << row.verdicts.size();
    EXPECT_EQ(q.view.feedback_adjustment, row.adjustment);
    EXPECT_EQ(!q.view.concerns.empty() &&
                  q.view.concerns.back() == "Prior discovery feedback suggests this may be a poor personal fit.",
              row.poor_fit);
    EXPECT_EQ(used.size(), row.verdicts.size());
  }
  // 2 shared of a union of 10 is similar, of 11 is not.
  const auto tokens_json = [](int extra) {
    std::string s = R"({"opportunityTokens":["aaa","bbb")";
    for (int i = 0; i < extra; ++i) s += ",\"x" + std::to_string(100 + i) + "\"";
    return s + "]}";
  };
  for (auto [extra, similar_expected] : {std::pair{7, true}, std::pair{8, false}}) {
    auto c = context();
    c.feedback_examples.push_back(discovery_feedback_example("f", "good_candidate", tokens_json(extra)));
    UsedExamples used;
    const auto q = qualify_discovery_cluster(c, 0, {item("aaa bbb ccc", "u")}, used);
    EXPECT_EQ(used.size() == 1, similar_expected) << extra;
  }
}

// Qualifying a whole scan indexes the context once; every match list and every feedback count
// must stay what the record matcher and the token merge walk give for that cluster alone.
TEST(Qualification, ClustersOfAScanMatchAsTheRecordMatcherDoes) {
  const std::vector<std::string> words = {"rates", "bank", "cloud", "teams", "remote", "hiring", "pricing", "ai",
                                          "energy", "policy", "supply", "chain", "growth", "design"};
  unsigned seed = 7;
  const auto pick = [&](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      out += words[(seed >> 16) % words.size()] + " ";
    }
    return out;
  };
  auto c = context();
  for (int i = 0; i < 8; ++i) {
    c.theme_records.push_back(discovery_context_record("theme", "t" + std::to_string(i), pick(1 + i % 3), ""));
    c.standing_records.push_back(discovery_context_record("story", "s" + std::to_string(i), pick(2), pick(i)));
    c.audience_records.push_back(discovery_context_record("target_context", "a" + std::to_string(i), pick(3), ""));
    c.topic_records.push_back(discovery_context_record("topic", "p" + std::to_string(i), pick(1), pick(1)));
  }
  // A record whose tokens repeat counts each once, as the merge walk does.
  c.theme_records.push_back({"x", "Rates rates", "", "theme", {"rates", "rates"}});
  for (int i = 0; i < 6; ++i) {
    std::string signals = R"({"opportunityTokens":[)";
    for (const auto& w : discovery_tokens(pick(2 + i), kTokenLimit)) signals += "\"" + w + "\",";
    signals += R"("zzz"]})";
    c.feedback_examples.push_back(discovery_feedback_example("f" + std::to_string(i),
                                                             i % 2 ? "good_candidate" : "not_for_me", signals));
  }
  std::vector<std::vector<records::DiscoverySourceView>> clusters;
  for (int i = 0; i < 40; ++i) clusters.push_back({item(pick(1 + i % 5), "u" + std::to_string(i), pick(i % 4))});
  UsedExamples expected_used;
  std::vector<QualifiedOpportunity> each;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const auto q = qualify_discovery_cluster(c, i, clusters[i], expected_used);
    EXPECT_EQ(q.view.theme_matches, match_discovery_records(q.feature_tokens, c.theme_records, kMatchLimit)) << i;
    EXPECT_EQ(q.view.standing_matches, match_discovery_records(q.feature_tokens, c.standing_records, kMatchLimit));
    EXPECT_EQ(q.view.audience_matches, match_discovery_records(q.feature_tokens, c.audience_records, kMatchLimit));
    EXPECT_EQ(q.resembles_recent_topic, !match_discovery_records(q.feature_tokens, c.topic_records, 1).empty());
    UsedExamples similar;
    for (const auto& example : c.feedback_examples) {
      const std::size_t shared = shared_token_count(q.feature_tokens, example.tokens);
      if (shared >= 2 && 5 * shared >= q.feature_tokens.size() + example.tokens.size() - shared)
        similar.insert(example.feedback_id);
    }
    UsedExamples alone;
    (void)qualify_discovery_cluster(c, i, clusters[i], alone);
    EXPECT_EQ(alone, similar) << i;
    each.push_back(q);
  }
  rank_discovery_opportunities(each);
  // The whole scan at once: the same ten in the same order, the same examples used.
  UsedExamples used;
  const auto ranked = qualify_and_rank_discovery_clusters(c, clusters, used);
  EXPECT_EQ(used, expected_used);
  ASSERT_EQ(ranked.size(), each.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    EXPECT_EQ(ranked[i].cluster_index, each[i].cluster_index);
    auto a = ranked[i].view, b = each[i].view;
    a.opportunity_id = b.opportunity_id;
    EXPECT_EQ(a, b) << i;
    EXPECT_EQ(ranked[i].feature_tokens, each[i].feature_tokens);
  }
  std::size_t matched = 0, leaning = 0;
  for (const auto& q : each) matched += q.view.theme_matches.size() + q.view.standing_matches.size();
  for (const auto& q : each) leaning += q.feedback_leaning != 0;
  EXPECT_GT(matched, 0u);  // the table exercises matches and feedback, not only misses
  EXPECT_GT(leaning, 0u);
}

TEST(Ranking, KeysInOrderStableAndCutToTen) {
  std::vector<QualifiedOpportunity> list(12);
  for (std::size_t i = 0; i < list.size(); ++i) list[i].cluster_index = i;
  list[11].feedback_leaning = 1;
  list[10].view.standing_matches.resize(5);
  list[9].resembles_recent_topic = true;
  list[0].resembles_recent_topic = true;
  list[5].view.sources.resize(3);
  rank_discovery_opportunities(list);
  ASSERT_EQ(list.size(), 10u);
  std::vector<std::size_t> order;
  for (const auto& q : list) order.push_back(q.cluster_index);
  EXPECT_EQ(order, (std::vector<std::size_t>{11, 10, 5, 1, 2, 3, 4, 6, 7, 8}));

  // Equal in every key: the earlier stays first.
  std::vector<QualifiedOpportunity> ties(14);
  for (std::size_t i = 0; i < ties.size(); ++i) ties[i].view.title = std::to_string(i);
  ties[13].feedback_leaning = 1;
  rank_discovery_opportunities(ties);
  std::vector<std::string> titles;
  for (const auto& q : ties) titles.push_back(q.view.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"13", "0", "1", "2", "3", "4", "5", "6", "7", "8"}));
}

}  // namespace
}  // namespace tw::services::discovery
