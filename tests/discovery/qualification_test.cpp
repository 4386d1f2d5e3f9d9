// Clustering, qualification texts, feedback similarity and ranking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/discovery/opportunity_qualification.hpp"

namespace tw::services::discovery {
namespace {

// Fills the view in member order: title, url, description, age, then a fixed "d" that no test here
// varies. Leaving out the age gives nullopt, not an empty string.
records::DiscoverySourceView item(std::string title, std::string url, std::string description = "",
                                  std::optional<std::string> age = std::nullopt) {
  return {std::move(title), std::move(url), std::move(description), std::move(age), "d"};
}

// Keeps the clusters in the order returned, so an expected {1, 1} pins both the number of clusters
// and the size of each.
std::vector<std::size_t> sizes(const std::vector<std::vector<records::DiscoverySourceView>>& clusters) {
  std::vector<std::size_t> out;
  for (const auto& c : clusters) out.push_back(c.size());
  return out;
}

TEST(Clustering, JaccardOfTitleTokensDecidesAndTheOlderClusterWins) {
  // The first two titles share 4 words of a union of 6 and join. The third would fit by its title
  // as well, but it repeats the url u2 and is not counted, so the size stays 2.
  EXPECT_EQ(sizes(cluster_discovery_items({item("Fed holds interest rates steady", "u1"),
                                           item("Fed holds rates steady again", "u2"),
                                           item("Fed holds rates steady again twice", "u2")})),
            (std::vector<std::size_t>{2}));
  // 2 shared of a union of 4 stay apart; of a union of 3 they join.
  EXPECT_EQ(sizes(cluster_discovery_items({item("alpha beta gamma", "1"), item("alpha beta delta", "2")})),
            (std::vector<std::size_t>{1, 1}));
  // 2 of 3 joins where 2 of 4 did not, so the cut-off lies above 0.5 and no higher than two
  // thirds.
  EXPECT_EQ(sizes(cluster_discovery_items({item("alpha beta gamma", "1"), item("alpha beta", "2")})),
            (std::vector<std::size_t>{2}));
  // The longer title joins the first at 2 of 3, and the third, equal to the first, still lands in
  // that same cluster.
  EXPECT_EQ(sizes(cluster_discovery_items({item("alpha beta", "1"), item("alpha beta gamma", "2"),
                                           item("alpha beta", "3")})),
            (std::vector<std::size_t>{3}));
}

// Holds no themes, standing, targets, topics or feedback. Each test adds just the records it is
// about, and what stays empty shows up as a "No ..." concern.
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
  // The first description is only blanks and is passed over; the summary comes from the second
  // item, trimmed.
  EXPECT_EQ(q.view.summary, "second text");
  EXPECT_EQ(q.view.why_now, "2 current sources in this scan are discussing substantially similar material.");
  EXPECT_EQ(q.view.possible_angle,
            "The external discussion is current, but Tellwick found no existing Theme or standing connection. Treat "
            "it as exploration, not a ready-made post.");
  // The order is part of the check: standing, Theme, then Target Context. Topic and feedback
  // concerns come after these in the tests below.
  EXPECT_EQ(q.view.concerns, (std::vector<std::string>{"No matching Story or Proof Point standing found.",
                                                       "No active or emerging Theme matched this opportunity.",
                                                       "No active Target Context matched this opportunity."}));
  EXPECT_FALSE(q.view.feedback_adjustment);
  EXPECT_EQ(q.cluster_index, 3u);
  EXPECT_TRUE(q.view.opportunity_id.starts_with("discovery_opportunity_"));
  EXPECT_EQ(q.view.run_id, "discovery_run_x");
  // With one source the text quotes that item's age instead of a count.
  const auto single = qualify_discovery_cluster(context(), 0, {item("x", "u", "", "2026-12-15T01:00:00+00:00")}, used);
  EXPECT_EQ(single.view.why_now, "A current source surfaced this discussion (2026-12-15T01:00:00+00:00).");
}

TEST(Qualification, MatchesNameTheAngleAndTopicsAddTheirConcern) {
  auto c = context();
  // Both Themes share "rates" with the title, but only the first also shares "interest"; that is
  // the one the angle names.
  c.theme_records = {discovery_context_record("theme", "theme_1", "Interest Rates", ""),
                     discovery_context_record("theme", "theme_2", "Rates outlook", "")};
  c.standing_records = {discovery_context_record("story", "story_1", "Bank rates migration", "")};
  c.topic_records = {discovery_context_record("topic", "topic_1", "Rates", "")};
  UsedExamples used;
  const auto q = qualify_discovery_cluster(c, 0, {item("Bank holds interest rates", "u")}, used);
  EXPECT_EQ(q.view.possible_angle, "Use Bank rates migration as concrete standing and Interest Rates as the framing "
                                   "lens. Add your own point of view before drafting.");
  EXPECT_TRUE(q.resembles_recent_topic);
  // Standing and Theme matched, so their concerns are gone; the unmatched Target Context still
  // comes before the topic concern.
  EXPECT_EQ(q.view.concerns, (std::vector<std::string>{"No active Target Context matched this opportunity.",
                                                       "This resembles a recent Topic: Rates."}));
}

TEST(Qualification, FeedbackLeaningAdjustmentAndUsedExamples) {
  // All three tokens occur in the title used below, so each example carrying this JSON counts as
  // similar and only its verdict varies.
  const std::string similar = R"({"opportunityTokens":["bank","rates"],"noteTokens":["steady"]})";
  struct Row {
    std::vector<std::string> verdicts;
    int leaning;
    std::optional<std::string> adjustment;
    // In the third row one good and one bad verdict cancel to a leaning of 0, while the three
    // not_now verdicts supply the text. An unknown verdict such as "maybe" has no leaning and no
    // text, yet is still recorded as used.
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
    // Unreadable example JSON is skipped without failing the call: it adds nothing to the leaning,
    // the counts in the text or the used set checked below.
    c.feedback_examples.push_back(discovery_feedback_example("broken", "good_candidate", "not json"));
    UsedExamples used;
    const auto q = qualify_discovery_cluster(c, 0, {item("Bank holds rates steady", "u")}, used);
    EXPECT_EQ(q.feedback_leaning, row.leaning) << row.verdicts.size();
    EXPECT_EQ(q.view.feedback_adjustment, row.adjustment);
    // The emptiness test must come first, since back() on an empty vector is undefined. The
    // poor-fit concern is expected as the last one.
    EXPECT_EQ(!q.view.concerns.empty() &&
                  q.view.concerns.back() == "Prior discovery feedback suggests this may be a poor personal fit.",
              row.poor_fit);
    EXPECT_EQ(used.size(), row.verdicts.size());
  }
  // 2 shared of a union of 10 is similar, of 11 is not.
  const auto tokens_json = [](int extra) {
    // Builds 2 shared tokens plus distinct fillers. With 7 fillers the example has 9 tokens and
    // the title 3, so the union is 9 + 3 - 2 = 10; with 8 it is 11. The missing noteTokens key is
    // accepted.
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

TEST(Ranking, KeysInOrderStableAndCutToTen) {
  std::vector<QualifiedOpportunity> list(12);
  // The index doubles as a label for the starting position, so the final order can be read back
  // after sorting.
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
  // Leaning 1 beats five standing matches, and those beat three sources. The seven untouched
  // entries keep their input order. Entries 0 and 9 sink below them for resembling a recent topic
  // and fall to the cut, which shows that sorting happens before cutting: entry 0 started first.
  EXPECT_EQ(order, (std::vector<std::size_t>{11, 10, 5, 1, 2, 3, 4, 6, 7, 8}));
}

}  // namespace
}  // namespace tw::services::discovery
