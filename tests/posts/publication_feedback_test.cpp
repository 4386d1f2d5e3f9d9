// Manual publications and performance snapshots as audit rows, and the feedback snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.hpp"
#include "services/posts/post_lineage_service.hpp"
#include "services/posts/publication_feedback_service.hpp"
#include "support/privacy_vault.hpp"
#include "support/topic_rows.hpp"

namespace tw::services::posts {
namespace {

namespace r = records;
// Refusals that reach the vault services' validation open with this text. The tests append the
// specific sentence and compare the full message, so a change in either half fails.
const std::string kInvalid = "The vault record is invalid: ";

// Reduces an outcome to one comparable string. A call that unexpectedly succeeds yields
// "<succeeded>", so the test fails with a readable mismatch.
template <class T>
std::string refusal(const std::expected<T, AppError>& outcome) {
  // The success branch must come first, because reading error() of an expected that holds a value
  // is undefined.
  return outcome ? "<succeeded>" : to_error_payload(outcome.error()).message;
}

// GoogleTest builds a new fixture object for each TEST_F, so rows counted in one test never
// include publications made through another test's fixture.
class PublicationTest : public ::testing::Test {
 protected:
  testing::PrivacyVault vault;
  // Opened on the vault's path, so it has to stay declared after vault: members are initialised in
  // declaration order and destroyed in reverse.
  testing::TopicRows rows{vault.path()};

  // A final-approved post; answers {post id, approved revision id}.
  std::pair<std::string, std::string> approved_post(const std::string& title) {
    // The request is filled by position, so a reordered or inserted field in the struct changes
    // what these values mean.
    r::CreatePostRequest request{title, "Clean public text.", r::PostRevisionOrigin::user,
                                 r::PostRevisionAuthorship::user_authored, {}, {}, {}};
    auto made = create_post(vault.path(), request);
    EXPECT_TRUE(made);
    // EXPECT_TRUE records a failure but carries on, and ASSERT macros cannot be used in a function
    // that returns a value. Without this return the next line would read a result that does not
    // exist.
    if (!made) return {};
    auto approved = approve_post_revision(vault.path(), {made->post.post_id, made->revisions[0].revision_id});
    // The streamed part is evaluated only when the expectation fails, so error() is never read on
    // a success.
    EXPECT_TRUE(approved) << approved.error().diagnostic();
    return {made->post.post_id, made->revisions[0].revision_id};
  }
  // Publishes without a URL and at a fixed time. On failure it records the error and answers an
  // empty view, so the calling test goes on with empty ids.
  r::PublicationView publish(const std::string& post, const std::string& revision, std::string platform = "LinkedIn") {
    auto done = mark_post_published(vault.path(), {post, revision, std::move(platform), "2026-03-01 09:00", {}});
    EXPECT_TRUE(done) << done.error().diagnostic();
    return done ? *done : r::PublicationView{};
  }
  // Appends one performance snapshot through the service. The metrics not set here keep the
  // request's defaults, and repeated calls for one publication add records instead of replacing
  // the earlier one.
  r::PerformanceRecordView measure(const std::string& publication, std::uint64_t impressions, std::uint64_t saves,
                                   std::uint64_t profile_views = 0) {
    r::RecordPostPerformanceRequest request;
    request.publication_id = publication;
    request.metrics.impressions = impressions;
    request.metrics.saves = saves;
    request.metrics.profile_views = profile_views;
    auto done = record_post_performance(vault.path(), request);
    EXPECT_TRUE(done) << done.error().diagnostic();
    return done ? *done : r::PerformanceRecordView{};
  }
  // Counts audit rows by record type, which is how the tests tell a new record from a refused or
  // repeated call. The type goes into the SQL literal as it stands, so pass a plain name without
  // quotes.
  std::int64_t rows_of(std::string_view type) {
    return rows.number("SELECT count(*) FROM audit_events WHERE record_type='" + std::string{type} + "'");
  }
};

TEST_F(PublicationTest, MarkingChecksInOrderAndIsIdempotentPerPlatform) {
  const auto [post, revision] = approved_post("Launch");
  r::CreatePostRequest draft{"Draft", "text", r::PostRevisionOrigin::user, r::PostRevisionAuthorship::user_authored,
                             {}, {}, {}};
  // Created but not approved, so its id passes the lookup and reaches the approval check.
  const auto working = create_post(vault.path(), draft);
  ASSERT_TRUE(working);
  // Several rows hold more than one bad field to pin the order of checks. The second row has an
  // empty revision, platform and time, yet must report the revision. The unapproved post comes
  // with a revision id of "whatever" and must still be refused for its approval state, which puts
  // that check ahead of the revision match.
  const std::vector<std::pair<r::MarkPostPublishedRequest, std::string>> refusals{
      {{" ", revision, "x", "t", {}}, "Post ID is required."},
      {{post, "", "", "", {}}, "Revision ID is required."},
      {{post, revision, "\t", "", {}}, "Publication platform is required."},
      {{post, revision, "x", " ", {}}, "Publication time is required."},
      {{"post_none", revision, "x", "t", {}}, "Post post_none was not found."},
      {{working->post.post_id, "whatever", "x", "t", {}}, "Only a final-approved Post can be marked published."},
      {{post, revision + "X", "x", "t", {}}, "Publication must reference the exact final-approved Revision."},
  };
  for (const auto& [request, text] : refusals)
    EXPECT_EQ(refusal(mark_post_published(vault.path(), request)), kInvalid + text);
  // A refused request must leave no audit row behind.
  EXPECT_EQ(rows_of("post_publication"), 0);

  // Every field is padded to prove trimming. The URL of three spaces becomes no URL at all, and
  // "today" is accepted because the publication time is kept as text, not parsed as a date.
  auto first = mark_post_published(vault.path(), {" " + post + " ", " " + revision, " LinkedIn ", " today ", "   "});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->post_title, "Launch");
  EXPECT_EQ(first->platform, "LinkedIn");
  EXPECT_EQ(first->published_at, "today");
  EXPECT_EQ(first->publication_url, std::nullopt);
  EXPECT_TRUE(first->publication_id.starts_with("publication_"));
  // The query joins the row into one string. Its last part is the SQL comparison of occurred_at
  // with the returned recorded_at, so the closing 1 means that both times are equal.
  EXPECT_EQ(rows.text("SELECT event_type||' '||record_id||' '||details_json||' '||(occurred_at='" + first->recorded_at +
                      "') FROM audit_events WHERE record_type='post_publication'"),
            "post_marked_published " + first->publication_id + R"( {"platform":"LinkedIn","postId":")" + post +
                R"(","publicationUrl":null,"publishedAt":"today","revisionId":")" + revision + R"("} 1)");
  // The same post, revision and platform, with case ignored, count as the same publication. The
  // first record comes back unchanged, so the later time and URL are not stored and the row count
  // stays at 1.
  auto again = mark_post_published(vault.path(), {post, revision, "linkedin", "tomorrow", "https://x.example/p"});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(rows_of("post_publication"), 1);
  // A different platform makes a separate publication of the same revision, with its own id and
  // row.
  const auto elsewhere = publish(post, revision, "Mastodon");
  EXPECT_NE(elsewhere.publication_id, first->publication_id);
  EXPECT_EQ(rows_of("post_publication"), 2);
}

TEST_F(PublicationTest, PerformanceSnapshotsAccumulate) {
  const auto [post, revision] = approved_post("Launch");
  const auto publication = publish(post, revision);
  EXPECT_EQ(refusal(record_post_performance(vault.path(), {" ", {}, ""})), kInvalid + "Publication ID is required.");
  const auto first = measure(publication.publication_id, 10, 1);
  // A performance id does exist in the audit table, but under another record type. The lookup must
  // therefore match the type as well as the id.
  EXPECT_EQ(refusal(record_post_performance(vault.path(), {first.performance_id, {}, ""})),
            kInvalid + "Publication " + first.performance_id + " was not found.");
  // Six different values make swapped metrics visible. Matched against the JSON below, the
  // positions are impressions, reactions, comments, reposts, saves and profile views, while the
  // stored keys are sorted by name.
  r::RecordPostPerformanceRequest request{" " + publication.publication_id + " ", {1, 2, 3, 4, 5, 6}, "  week one "};
  auto second = record_post_performance(vault.path(), request);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->notes, "week one");
  EXPECT_EQ(rows.text("SELECT details_json FROM audit_events WHERE record_id='" + second->performance_id + "'"),
            R"({"metrics":{"comments":3,"impressions":1,"profileViews":6,"reactions":2,"reposts":4,"saves":5},)"
            R"("notes":"week one","publicationId":")" + publication.publication_id + R"("})");
  // One row from measure() and one from the direct call; the two refused requests added none.
  EXPECT_EQ(rows_of("performance_record"), 2);
}

TEST_F(PublicationTest, SnapshotKeepsTheLatestAndBuildsInsights) {
  // An empty vault still answers one insight with a sample size of 0, so a caller need not treat
  // it as an error.
  auto snapshot = get_feedback_snapshot(vault.path());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(json::write_compact(*snapshot),
            R"({"publications":[],"latestPerformance":[],"insights":[{"kind":"baseline","statement":"No manually )"
            R"(published Posts are recorded yet.","sampleSize":0}]})");

  std::vector<r::PublicationView> pubs;
  for (const char* title : {"One", "Two", "Three"}) {
    const auto [post, revision] = approved_post(title);
    pubs.push_back(publish(post, revision));
  }
  snapshot = get_feedback_snapshot(vault.path());
  ASSERT_TRUE(snapshot);
  // Publications without measurements are counted in the statement, but they lead to no rate
  // insights.
  ASSERT_EQ(snapshot->insights.size(), 1u);
  EXPECT_EQ(snapshot->insights[0].statement, "3 published Post(s) are recorded, but none has a performance snapshot yet.");

  // Two snapshots of one publication: only the later one, with 1000 impressions, may survive in
  // the result. The sample size below counts measured publications, so it is 1 and not 2.
  measure(pubs[0].publication_id, 5, 5);
  measure(pubs[0].publication_id, 1000, 12, 1);
  snapshot = get_feedback_snapshot(vault.path());
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->latest_performance.size(), 1u);
  EXPECT_EQ(snapshot->latest_performance[0].metrics.impressions, 1000u);
  EXPECT_EQ(snapshot->insights[0].kind, "sample_warning");
  EXPECT_EQ(snapshot->insights[0].statement,
            "Only 1 published Post(s) have measurements. Treat this as baseline data, not a reusable content rule.");
  EXPECT_EQ(snapshot->insights[0].sample_size, 1u);

  // The latest figures per 1,000 impressions are now 12, 30 and 30 saves and 1, 7 and 2 profile
  // views. The save rate is a tie between Two and Three, while Two alone leads on profile views.
  measure(pubs[1].publication_id, 1000, 30, 7);
  measure(pubs[2].publication_id, 1000, 30, 2);
  snapshot = get_feedback_snapshot(vault.path());
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->insights.size(), 3u);
  // Equal save ratios: the last in publication-id order wins.
  const std::string last_title = pubs[1].publication_id > pubs[2].publication_id ? "Two" : "Three";
  EXPECT_EQ(snapshot->insights[0].statement,
            last_title + " currently has the highest observed save rate at 30.0 per 1,000 impressions.");
  EXPECT_EQ(snapshot->insights[1].statement,
            "Two currently has the highest observed profile view rate at 7.0 per 1,000 impressions.");
  EXPECT_EQ(snapshot->insights[2].kind, "interpretation_boundary");
  EXPECT_EQ(snapshot->insights[2].sample_size, 3u);
  // Strictly ascending ids prove both the sort order and that no publication appears twice.
  for (std::size_t i = 1; i < snapshot->latest_performance.size(); ++i)
    EXPECT_LT(snapshot->latest_performance[i - 1].publication_id, snapshot->latest_performance[i].publication_id);

  // Snapshots of unknown publications count too; all zero impressions leave only the boundary.
  rows.exec("UPDATE audit_events SET details_json=replace(details_json,'\"impressions\":1000','\"impressions\":0') "
            "WHERE record_type='performance_record'");
  // The replacement reaches the three latest snapshots. The older one with 5 impressions keeps its
  // value but is superseded, so no usable divisor is left and both rate insights drop out.
  snapshot = get_feedback_snapshot(vault.path());
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->insights.size(), 1u);
  EXPECT_EQ(snapshot->insights[0].kind, "interpretation_boundary");

  // One unreadable row fails the whole snapshot with json_error; it is not skipped.
  rows.exec("UPDATE audit_events SET details_json='{' WHERE record_type='performance_record'");
  auto broken = get_feedback_snapshot(vault.path());
  ASSERT_FALSE(broken);
  EXPECT_EQ(to_error_payload(broken.error()).code, "json_error");
}

TEST(FeedbackRate, OneDecimalCorrectlyRounded) {
  struct Case {
    std::uint64_t metric, impressions;
    std::string rate;
  };
  // The rate is metric * 1000 / impressions. The 4000 cases are exact ties: 1 gives 0.25 and 3
  // gives 0.75, and they round to the even digit, 0.2 and 0.8. Rounding halves up would give 0.3
  // for the first.
  for (const auto& c : std::vector<Case>{{7, 3, "2333.3"}, {1, 8, "125.0"}, {1, 4000, "0.2"}, {3, 4000, "0.8"},
                                         {0, 5, "0.0"}, {30, 1000, "30.0"}}) {
    EXPECT_EQ(format_rate_insight_statement("P", "save", c.metric, c.impressions),
              "P currently has the highest observed save rate at " + c.rate + " per 1,000 impressions.");
  }
}

}  // namespace
}  // namespace tw::services::posts
