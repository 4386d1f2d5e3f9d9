// List, dismiss, open source, feedback, saving as an Inspiration and developing a Topic, in
// process against a real vault whose opportunities are inserted through the store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "json/record.hpp"
#include "services/discovery/discovery_feedback.hpp"
#include "services/discovery/opportunity_development.hpp"
#include "services/discovery/opportunity_store.hpp"
#include "services/topics/inspiration_service.hpp"
#include "services/topics/topic_service.hpp"
#include "support/topic_rows.hpp"
#include "support/vault_builder.hpp"

namespace tw::services::discovery {
namespace {

// Each test writes a run and then opportunities that name it, calls the discovery functions by
// vault path, and checks both the returned view or error and the stored rows, which TopicRows
// reads by SQL. The same helper sets up states directly, such as an unknown status, malformed JSON
// or a lost link. Many tests repeat a call, because the operations differ there: dismissing and
// giving feedback record something each time, while saving and developing hand back their first
// result. Refused calls are mostly followed by a count that must not have moved.
std::string message_of(const AppError& e) { return app_error_message(e); }

// GoogleTest builds a new fixture object for each test, so each starts with its own VaultBuilder
// and sees no rows from another test.
class StoreTest : public ::testing::Test {
 protected:
  testing::VaultBuilder vault;
  // Must stay below vault: members are initialised in the order they are declared, and this one
  // needs the vault's path.
  testing::TopicRows rows{vault.path()};

  // A failed ASSERT here leaves only this helper, not the test that called it. The connection is
  // local, so it is gone before the test calls the function under test.
  void run(const std::string& run_id, const std::string& at) {
    auto db = open_discovery_connection(vault.path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(insert_seeded_discovery_run(*db, {run_id, "", "q", "day", 12, 0, at}));
  }
  // Returns the new id, so the checks use EXPECT: ASSERT works only in functions that return void.
  // Without a sources argument the opportunity gets one source with a two-byte "é" in its title.
  // The rank is passed beside the record, since the view does not get it here.
  std::string opportunity(const std::string& run_id, const std::string& at, std::int64_t rank,
                          std::vector<records::DiscoverySourceView> sources = {
                              {"T\xc3\xa9", "https://a.test/x", "D", std::nullopt, "a.test"}}) {
    QualifiedOpportunity q;
    q.view.opportunity_id = new_id("discovery_opportunity_");
    q.view.run_id = run_id;
    q.view.title = "Fed holds rates";
    q.view.summary = "Central bank keeps rates";
    q.view.sources = std::move(sources);
    q.view.why_now = "Why now.";
    q.view.possible_angle = "Angle.";
    // The repeated concern is deliberate input for the saving test, which expects it once among
    // the counterpoints.
    q.view.concerns = {"Concern one.", "Concern one.", "Concern two."};
    q.view.created_at = at;
    q.feature_tokens = {"bank", "fed"};
    auto db = open_discovery_connection(vault.path());
    EXPECT_TRUE(db);
    EXPECT_TRUE(insert_discovery_opportunity(*db, q, rank));
    return q.view.opportunity_id;
  }
};

TEST_F(StoreTest, ListOrdersByRunThenRankAndClampsTheLimit) {
  run("discovery_run_a", "2026-12-01T00:00:00+00:00");
  run("discovery_run_b", "2026-12-02T00:00:00+00:00");
  std::vector<std::string> early, late;
  for (int i = 0; i < 3; ++i) early.push_back(opportunity("discovery_run_a", "2026-12-01T00:00:00+00:00", i));
  // Ranks go in as 2, 1, 0, so insertion order contradicts rank order and cannot produce the
  // expected list by chance. Inserting at the front keeps late[i] the id of rank i.
  for (int i = 2; i >= 0; --i) late.insert(late.begin(), opportunity("discovery_run_b", "2026-12-02T00:00:00+00:00", i));
  auto all = list_discovery_opportunities(vault.path(), std::nullopt);
  ASSERT_TRUE(all);
  std::vector<std::string> ids;
  for (const auto& v : *all) ids.push_back(v.opportunity_id);
  // The newer run comes first although it was written second, and within a run rank 0 leads.
  EXPECT_EQ(ids, (std::vector<std::string>{late[0], late[1], late[2], early[0], early[1], early[2]}));
  // A limit of 0 is raised to 1, so the list is neither empty nor unlimited.
  EXPECT_EQ(list_discovery_opportunities(vault.path(), 0)->size(), 1u);
  // Absent optionals are written as null and not left out, and the keys keep this order. The
  // search covers one stretch of the JSON because the ids and other fields around it vary.
  EXPECT_EQ(json::write_compact(all->front()).find(R"("feedbackAdjustment":null,"status":"candidate","topicId":null,)"
                                                   R"("inspirationId":null,"createdAt":)") != std::string::npos,
            true);
}

TEST_F(StoreTest, BrokenRowsFailListAndLoadWithTheirMessages) {
  run("discovery_run_a", "2026-12-01T00:00:00+00:00");
  const auto id = opportunity("discovery_run_a", "2026-12-01T00:00:00+00:00", 0);
  rows.exec("PRAGMA ignore_check_constraints=ON; UPDATE discovery_opportunities SET status='archived'");
  auto listed = list_discovery_opportunities(vault.path(), std::nullopt);
  ASSERT_FALSE(listed);
  EXPECT_EQ(message_of(listed.error()), "The vault record is invalid: Unknown discovery opportunity status archived.");
  // The status is made valid again so that the failure can come only from concerns_json, whose "{"
  // is an unclosed object.
  rows.exec("UPDATE discovery_opportunities SET status='candidate', concerns_json='{'");
  listed = list_discovery_opportunities(vault.path(), std::nullopt);
  ASSERT_FALSE(listed);
  // Malformed JSON has its own error code, unlike the unknown status, which is reported as an
  // invalid vault record.
  EXPECT_EQ(to_error_payload(listed.error()).code, "json_error");
  auto missing = dismiss_discovery_opportunity(vault.path(), "discovery_opportunity_nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(message_of(missing.error()),
            "The vault record is invalid: Discovery opportunity discovery_opportunity_nope was not found.");
  // The dismissal that found no opportunity must not leave an audit row.
  EXPECT_EQ(rows.audit_count("discovery_opportunity_dismissed"), 0);
  (void)id;
}

TEST_F(StoreTest, DismissKeepsLinksAndWritesOneAuditRowEachTime) {
  run("discovery_run_a", "2026-12-01T00:00:00+00:00");
  const auto id = opportunity("discovery_run_a", "2026-12-01T00:00:00+00:00", 0);
  // The two ids name no stored records. Dismissing must carry them through without needing them to
  // exist.
  rows.exec("UPDATE discovery_opportunities SET status='topic_created', topic_id='topic_x', inspiration_id='inspiration_y'");
  // The second round dismisses an opportunity that is already dismissed. It succeeds as well and
  // adds a second audit row.
  for (int i = 0; i < 2; ++i) {
    auto view = dismiss_discovery_opportunity(vault.path(), id);
    ASSERT_TRUE(view) << view.error().diagnostic();
    EXPECT_EQ(view->status, records::DiscoveryOpportunityStatus::dismissed);
    EXPECT_EQ(view->topic_id, "topic_x");
    EXPECT_EQ(view->inspiration_id, "inspiration_y");
  }
  EXPECT_EQ(rows.audit_count("discovery_opportunity_dismissed"), 2);
  EXPECT_EQ(rows.last_details("discovery_opportunity_dismissed"), "{}");
}

TEST_F(StoreTest, OpenSourceOpensOnlyAStoredHttpUrl) {
  run("discovery_run_a", "2026-12-01T00:00:00+00:00");
  const auto id = opportunity("discovery_run_a", "2026-12-01T00:00:00+00:00", 0);
  std::vector<std::string> opened;
  // Takes the place of the system browser. It notes the URL before it decides on failure, so
  // opened lists every attempt, and an empty list proves that no call got this far.
  const UrlOpener opener = [&](std::string_view url) -> std::expected<void, std::string> {
    opened.emplace_back(url);
    if (url.ends_with("fail")) return std::unexpected(std::string{"Tellwick could not open that link in the system browser."});
    return {};
  };
  struct Row {
    std::string id;
    std::string url;
    std::string code;
    std::string message;
  } rows_[] = {
      {id, "ftp://a.test/x", "invalid_external_url", "Tellwick only opens HTTP or HTTPS discovery sources."},
      {id, "HTTPS://a.test/x", "invalid_external_url", "Tellwick only opens HTTP or HTTPS discovery sources."},
      {id, "https://a.test/x/", "invalid_external_url",
       "That URL is not one of the persisted sources for this discovery opportunity."},
      {id, "https://A.test/x", "invalid_external_url",
       "That URL is not one of the persisted sources for this discovery opportunity."},
      {"discovery_opportunity_nope", "ftp://x", "invalid_vault",
       "The vault record is invalid: Discovery opportunity discovery_opportunity_nope was not found."},
  };
  for (const auto& row : rows_) {
    auto done = open_discovery_source(vault.path(), row.id, row.url, opener);
    ASSERT_FALSE(done) << row.url;
    const auto payload = to_error_payload(done.error());
    EXPECT_EQ(payload.code, row.code) << row.url;
    EXPECT_EQ(payload.message, row.message) << row.url;
  }
  // No refused row reached the opener, so both checks come before the link is handed over.
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(open_discovery_source(vault.path(), id, "https://a.test/x", opener));
  EXPECT_EQ(opened, std::vector<std::string>{"https://a.test/x"});

  // This opportunity's only source ends in "fail", which makes the opener report an error after
  // the URL has passed the checks.
  const auto failing = opportunity("discovery_run_a", "2026-12-01T00:00:00+00:00", 1,
                                   {{"t", "https://b.test/fail", "", std::nullopt, "b.test"}});
  auto failed = open_discovery_source(vault.path(), failing, "https://b.test/fail", opener);
  ASSERT_FALSE(failed);
  // The opener's own text becomes the message, under a code that differs from the one for refused
  // URLs.
  EXPECT_EQ(to_error_payload(failed.error()),
            (ErrorPayload{"external_link_failed", "Tellwick could not open that link in the system browser.", std::nullopt}));
}

TEST_F(StoreTest, FeedbackStoresRawAndNormalisedForms) {
  run("discovery_run_a", "2026-12-01T00:00:00+00:00");
  const auto id = opportunity("discovery_run_a", "2026-12-01T00:00:00+00:00", 0);
  // Sets a status other than the default, so the later check can show that feedback leaves it
  // alone, even with a good_candidate verdict.
  rows.exec("UPDATE discovery_opportunities SET status='dismissed'");
  records::RecordDiscoveryFeedbackRequest request{
      id, records::DiscoveryFeedbackVerdict::good_candidate, {"too_generic", "bad_timing", " Too_Generic ", "made_up"},
      "  Relevant, but only with a concrete lesson  "};
  auto view = record_discovery_feedback(vault.path(), request);
  ASSERT_TRUE(view) << view.error().diagnostic();
  // Four reasons become two: " Too_Generic " is trimmed and lowercased into a duplicate, "made_up"
  // is dropped without an error, and the rest is sorted.
  EXPECT_EQ(view->reasons, (std::vector<std::string>{"bad_timing", "too_generic"}));
  EXPECT_EQ(view->note, "Relevant, but only with a concrete lesson");
  // Tokens are lowercase, sorted and unique: "rates" is in both the title and the summary but is
  // listed once. From the note "but", "with" and "a" are left out. Length alone does not decide
  // this, since "only" is as long as "with" and stays.
  const std::string signals = R"({"noteTokens":["concrete","lesson","only","relevant"],)"
                              R"("opportunityTokens":["bank","central","fed","holds","keeps","rates"],)"
                              R"("reasons":["bad_timing","too_generic"],"verdict":"good_candidate"})";
  EXPECT_EQ(rows.text("SELECT normalized_signals_json FROM discovery_feedback"), signals);
  // The returned signals must serialise to the same bytes as the stored column, key order
  // included.
  EXPECT_EQ(json::write_value_compact(view->normalized_signals), signals);
  EXPECT_EQ(rows.text("SELECT reasons_json||'|'||user_note FROM discovery_feedback"),
            R"(["bad_timing","too_generic"]|Relevant, but only with a concrete lesson)");
  // The audit details hold the verdict and the cleaned reasons but not the user's note.
  EXPECT_EQ(rows.last_details("discovery_feedback_recorded"),
            R"({"feedbackId":")" + view->feedback_id + R"(","reasons":["bad_timing","too_generic"],"verdict":"good_candidate"})");
  EXPECT_EQ(rows.text("SELECT status FROM discovery_opportunities"), "dismissed");
  // The same request again is a new piece of feedback with its own id; nothing is merged or
  // replaced.
  ASSERT_TRUE(record_discovery_feedback(vault.path(), request));
  EXPECT_EQ(rows.number("SELECT COUNT(DISTINCT feedback_id) FROM discovery_feedback"), 2);

  request.opportunity_id = "discovery_opportunity_nope";
  EXPECT_FALSE(record_discovery_feedback(vault.path(), request));
  // Still the two rows from before: feedback for an unknown opportunity stores nothing, and the
  // audit count agrees.
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM discovery_feedback"), 2);
  EXPECT_EQ(rows.audit_count("discovery_feedback_recorded"), 2);
}

TEST_F(StoreTest, SavingWritesTheExternalSourceAndInspirationOnce) {
  run("discovery_run_a", "2026-12-01T00:00:00+00:00");
  const auto id = opportunity("discovery_run_a", "2026-12-01T00:00:00+00:00", 0,
                              {{"T\xc3\xa9", "https://a.test/x", "D", "2026-12-01T00:00:00+00:00", "a.test"},
                               {"Second", "https://b.test/y", "E", std::nullopt, "b.test"}});
  // Saving is allowed from the dismissed state and moves the status on. The theme match supplies
  // the label that should appear among the Inspiration's concepts.
  rows.exec("UPDATE discovery_opportunities SET status='dismissed', theme_matches_json="
            "'[{\"kind\":\"theme\",\"recordId\":\"theme_1\",\"label\":\"Rates\",\"detail\":\"\"}]'");
  auto saved = save_opportunity_as_inspiration(vault.path(), id);
  ASSERT_TRUE(saved) << saved.error().diagnostic();
  // Only the first source is captured, as title, description and URL with blank lines between. The
  // second source appears nowhere in the text.
  const std::string text = "T\xc3\xa9\n\nD\n\nhttps://a.test/x";
  EXPECT_EQ(rows.text("SELECT captured_text FROM sources"), text);
  // The size counts bytes, while characterCount below counts characters. "Té" is 2 characters but
  // 3 bytes, so with two breaks of 2, "D" and a URL of 16 the text has 23 characters and 24 bytes.
  EXPECT_EQ(rows.number("SELECT byte_size FROM sources"), static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(rows.text("SELECT extraction_json FROM sources"),
            R"({"characterCount":23,"error":null,"extractorVersion":"discovery-search-v1","status":"complete",)"
            R"("textPath":null,"warnings":[]})");
  // The record says openly that no privacy scan took place: the status is "unavailable" and the
  // scan fields are null.
  EXPECT_EQ(rows.text("SELECT privacy_json FROM sources"),
            R"({"reviewItemIds":[],"scanVersion":null,"scannedAt":null,"status":"unavailable"})");
  EXPECT_EQ(rows.text("SELECT provenance_json FROM sources"),
            R"({"creationActor":"system","discoveryOpportunityId":")" + id +
                R"(","importMethod":"discovery_search","sourceUrl":"https://a.test/x"})");
  // Five columns run together without a separator: type, origin, media type, an empty tag list and
  // the display name. That name is the opportunity's title, not the title of the source.
  EXPECT_EQ(rows.text("SELECT source_type||source_origin||media_type||tags_json||display_name FROM sources"),
            "otherdiscovery_externaltext/plain[]Fed holds rates");
  EXPECT_EQ(rows.text("SELECT length(content_hash) FROM sources"), "64");

  // Reading back through the topics service shows that the saved record is one the service itself
  // accepts.
  auto inspiration = topics::get_inspiration(vault.path(), *saved);
  ASSERT_TRUE(inspiration) << inspiration.error().diagnostic();
  EXPECT_EQ(inspiration->title, "Fed holds rates");
  EXPECT_EQ(inspiration->concepts, std::vector<std::string>{"Rates"});
  // The fixture's three concerns become two, in their first order.
  EXPECT_EQ(inspiration->counterpoints, (std::vector<std::string>{"Concern one.", "Concern two."}));
  EXPECT_EQ(inspiration->source_url, "https://a.test/x");
  EXPECT_EQ(inspiration->source_published_at, "2026-12-01T00:00:00+00:00");
  EXPECT_EQ(inspiration->notes, "Saved from discovery opportunity " + id +
                                    ". External material remains context, not evidence.");
  EXPECT_EQ(rows.text("SELECT status||'|'||inspiration_id FROM discovery_opportunities"), "inspiration_saved|" + *saved);
  // Saving returns only the Inspiration's id, so the source id for the audit check has to be read
  // from the table.
  const std::string source_id = rows.text("SELECT source_id FROM sources");
  EXPECT_EQ(rows.last_details("discovery_inspiration_saved"),
            R"({"inspirationId":")" + *saved + R"(","sourceId":")" + source_id + R"("})");

  // Taken before the repeat, so that an unchanged value afterwards shows the second save did not
  // touch the opportunity.
  const std::string updated = rows.text("SELECT updated_at FROM discovery_opportunities");
  auto again = save_opportunity_as_inspiration(vault.path(), id);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *saved);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM sources"), 1);
  EXPECT_EQ(rows.audit_count("discovery_inspiration_saved"), 1);
  EXPECT_EQ(rows.text("SELECT updated_at FROM discovery_opportunities"), updated);

  const auto empty = opportunity("discovery_run_a", "2026-12-01T00:00:00+00:00", 1, {});
  auto refused = save_opportunity_as_inspiration(vault.path(), empty);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message_of(refused.error()),
            "The vault record is invalid: A discovery opportunity needs at least one external source.");
  // The refusal must come before anything is written, so the one source row is still the one from
  // the first save.
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM sources"), 1);
}

TEST_F(StoreTest, DevelopingLinksTheInspirationAndMatchedRecordsOnce) {
  rows.story("story_1", "Migration story", "draft", "seed");
  auto theme = topics::create_theme(vault.path(), {"Rates", ""});
  ASSERT_TRUE(theme);
  run("discovery_run_a", "2026-12-01T00:00:00+00:00");
  const auto id = opportunity("discovery_run_a", "2026-12-01T00:00:00+00:00", 0);
  // Both standing matches name story_1, one with the kind "story" and one with "Story". The Topic
  // may still get just one story link. The theme's id is generated, so it is spliced into the
  // JSON.
  rows.run("UPDATE discovery_opportunities SET standing_matches_json=?1, theme_matches_json=?2",
           {R"([{"kind":"story","recordId":"story_1","label":"l","detail":""},)"
            R"({"kind":"Story","recordId":"story_1","label":"l","detail":""}])",
            R"([{"kind":"theme","recordId":")" + theme->theme_id + R"(","label":"Rates","detail":""}])"});

  // Each blank text is paired with an unknown opportunity id, and the text is what gets reported.
  // Validation therefore comes before the lookup, and whitespace alone, a tab included, counts as
  // empty.
  for (auto [title, summary, expected] : {std::tuple{" \t", "s", "Topic title cannot be empty."},
                                          std::tuple{"t", "  ", "Topic summary cannot be empty."}}) {
    auto refused = develop_discovery_topic(vault.path(), {"discovery_opportunity_nope", title, summary});
    ASSERT_FALSE(refused);
    EXPECT_EQ(message_of(refused.error()), std::string{"The vault record is invalid: "} + expected);
  }

  // Nothing was saved beforehand, so developing also has to create the Inspiration whose id it
  // returns.
  auto made = develop_discovery_topic(vault.path(), {id, "  Rates hold  ", " My angle "});
  ASSERT_TRUE(made) << made.error().diagnostic();
  auto topic = topics::get_topic(vault.path(), made->topic_id);
  ASSERT_TRUE(topic) << topic.error().diagnostic();
  EXPECT_EQ(topic->title, "Rates hold");
  EXPECT_EQ(topic->timely_note, "Current external discussion captured through Tellwick discovery.");
  // The inner query fixes the order before the names are joined; rowid settles links with the same
  // created_at. The Inspiration link is written first, then the story, then the theme.
  EXPECT_EQ(rows.text("SELECT group_concat(relationship_type) FROM (SELECT relationship_type FROM record_relationships "
                      "WHERE from_id='" + made->topic_id + "' ORDER BY created_at, rowid)"),
            "topic_inspiration,topic_story,topic_theme");
  EXPECT_EQ(rows.text("SELECT status||'|'||topic_id||'|'||inspiration_id FROM discovery_opportunities"),
            "topic_created|" + made->topic_id + "|" + made->inspiration_id);
  EXPECT_EQ(rows.last_details("discovery_topic_created"),
            R"({"inspirationId":")" + made->inspiration_id + R"(","summaryWasExplicitlyConfirmed":true,"topicId":")" +
                made->topic_id + R"("})");

  // The new title and summary are ignored: the stored ids come back, and neither a second Topic
  // nor a second audit row is written.
  auto again = develop_discovery_topic(vault.path(), {id, "Other", "Other"});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *made);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM topic_candidates"), 1);
  EXPECT_EQ(rows.audit_count("discovery_topic_created"), 1);

  // Leaves topic_id set with no Inspiration beside it. The call must then fail; returning half a
  // result or creating a new Inspiration would hide the broken link.
  rows.exec("UPDATE discovery_opportunities SET inspiration_id=NULL");
  auto broken = develop_discovery_topic(vault.path(), {id, "t", "s"});
  ASSERT_FALSE(broken);
  EXPECT_EQ(message_of(broken.error()),
            "The vault record is invalid: A discovery-created Topic is missing its Inspiration lineage.");
}

}  // namespace
}  // namespace tw::services::discovery
