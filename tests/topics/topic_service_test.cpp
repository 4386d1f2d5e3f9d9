// Themes, topics, their links and the link-target lists, in process against a real vault.
#include <gtest/gtest.h>

#include <regex>

#include "json/record.hpp"
#include "services/topics/link_targets.hpp"
#include "services/topics/record_links.hpp"
#include "services/topics/topic_service.hpp"
#include "support/topic_rows.hpp"
#include "support/vault_builder.hpp"

namespace tw::services::topics {
namespace {

using records::TopicRelationKind;
using testing::TopicRows;

// Gives the full message with its lead-in, such as "The vault record is invalid: ", whereas text()
// on the error holds the bare sentence. Tests use one or the other depending on which they pin.
std::string message_of(const AppError& error) { return app_error_message(error); }

// Each test gets a vault of its own. The service calls and rows work on the same database, so a
// test can check stored columns directly and set up states by SQL that the service calls would
// refuse. rows takes its path from vault and must be declared after it.
class TopicsTest : public ::testing::Test {
 protected:
  testing::VaultBuilder vault;
  TopicRows rows{vault.path()};

  // ASSERT macros need a function that returns void, so the helper records a failure with EXPECT.
  // The theme starts with an empty description and the lifecycle emerging.
  records::ThemeView theme(std::string name) {
    auto made = create_theme(vault.path(), {std::move(name), ""});
    EXPECT_TRUE(made.has_value());
    return *made;
  }
  // Makes an evergreen topic without a date or note, so tests that need timing call create_topic
  // themselves.
  records::TopicView topic(std::string title) {
    auto made = create_topic(vault.path(), {std::move(title), "", records::TopicTimingClass::evergreen, {}, {}});
    EXPECT_TRUE(made.has_value());
    return *made;
  }
};

TEST_F(TopicsTest, ThemeCreateTrimsAndAnswersItsView) {
  // U+3000 is trimmed like an ASCII space. A blank description is allowed and stored as empty
  // text, unlike a blank name, which is refused below.
  auto made = create_theme(vault.path(), {"  Growth\u3000", " \t "});
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->name, "Growth");
  EXPECT_EQ(made->description, "");
  EXPECT_EQ(made->lifecycle, records::ThemeLifecycle::emerging);
  EXPECT_EQ(made->revision, 1u);
  // Both times must come from one clock reading, as two readings could differ by a fraction of a
  // second.
  EXPECT_EQ(made->created_at, made->updated_at);
  // The fraction may be missing or have 3, 6 or 9 digits, so a reader of these times must not
  // count on a fixed length. The offset is written as +00:00, not as Z.
  EXPECT_TRUE(std::regex_match(made->created_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")));
  // The first 11 characters are the opening brace, the quoted key and the colon, which is enough
  // to show that the id comes first and is written in camel case.
  EXPECT_EQ(json::write_compact(*made).substr(0, 11), R"({"themeId":)");
  EXPECT_EQ(rows.text("SELECT provenance_json FROM themes"), R"({"creationActor":"user"})");
  EXPECT_EQ(rows.last_details("theme_created"), "{}");

  auto blank = create_theme(vault.path(), {" \n ", "x"});
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(message_of(blank.error()), "The vault record is invalid: Theme name cannot be empty.");
  // The count is still 1 from the first call, so the refused one stored nothing.
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM themes"), 1);
}

// An update does not compare old and new values: even with nothing changed the revision goes from
// 1 to 2 and an event is written. The details hold the lifecycle on both sides, so equal values
// there mean it stayed the same.
TEST_F(TopicsTest, ThemeUpdateAlwaysBumpsAndRecordsBothLifecycles) {
  const auto made = theme("Growth");
  auto same = update_theme(vault.path(), {made.theme_id, "Growth", "", records::ThemeLifecycle::emerging});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->revision, 2u);
  EXPECT_EQ(rows.last_details("theme_updated"), R"({"afterLifecycle":"emerging","beforeLifecycle":"emerging"})");
  // A theme may go from emerging straight to retired without passing through active.
  auto retired = update_theme(vault.path(), {made.theme_id, " G ", " d ", records::ThemeLifecycle::retired});
  ASSERT_TRUE(retired.has_value());
  EXPECT_EQ(retired->revision, 3u);
  EXPECT_EQ(retired->name, "G");
  EXPECT_EQ(rows.last_details("theme_updated"), R"({"afterLifecycle":"retired","beforeLifecycle":"emerging"})");

  // Ids are not trimmed, unlike names, so a leading space makes the theme unknown. The message
  // repeats the id as given, which explains the two spaces after "Theme".
  auto spaced = update_theme(vault.path(), {" " + made.theme_id, "G", "", records::ThemeLifecycle::active});
  ASSERT_FALSE(spaced.has_value());
  EXPECT_EQ(spaced.error().text(), "Theme  " + made.theme_id + " was not found.");
  // Two updates succeeded before, and the failed one must not add a third event.
  EXPECT_EQ(rows.audit_count("theme_updated"), 2);
}

TEST_F(TopicsTest, ThemesListNewestUpdateFirstAndAnUnknownStatusFailsTheList) {
  // A new vault gives an empty list and not an error.
  EXPECT_TRUE(list_themes(vault.path())->empty());
  const auto first = theme("First");
  const auto second = theme("Second");
  auto listed = list_themes(vault.path());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->front().theme_id, second.theme_id);
  // The update gives the older theme the later time, so it moves ahead of the second one.
  ASSERT_TRUE(update_theme(vault.path(), {first.theme_id, "First", "", records::ThemeLifecycle::active}));
  EXPECT_EQ(list_themes(vault.path())->front().theme_id, first.theme_id);

  // The status is written by SQL because the typed call cannot express it. Matching is
  // case-sensitive, so "Active" is unknown, and one such row fails the whole list instead of being
  // left out. Reading another theme by its id still works.
  rows.run("UPDATE themes SET status='Active' WHERE theme_id=?1", {second.theme_id});
  auto broken = list_themes(vault.path());
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().text(), "Unknown Theme lifecycle Active.");
  EXPECT_TRUE(get_theme(vault.path(), first.theme_id).has_value());
}

TEST_F(TopicsTest, TimingIsNormalisedOnCreateAndUpdate) {
  // The blank date becomes nullopt, while the note is trimmed and kept.
  auto timely = create_topic(vault.path(), {" T ", " s ", records::TopicTimingClass::timely, "   ", "  note "});
  ASSERT_TRUE(timely.has_value());
  EXPECT_EQ(timely->title, "T");
  EXPECT_EQ(timely->relevant_until, std::nullopt);
  EXPECT_EQ(timely->timely_note, std::optional<std::string>{"note"});
  EXPECT_EQ(rows.last_details("topic_created"), R"({"timingClass":"timely"})");
  EXPECT_EQ(rows.text("SELECT provenance_json FROM topic_candidates"),
            R"({"creationActor":"user","creationPath":"topic_api"})");

  // An evergreen topic carries neither date nor note. Values passed for them are dropped without
  // an error, so the caller sees this only in the returned view.
  auto evergreen = create_topic(vault.path(), {"E", "", records::TopicTimingClass::evergreen, "soon", "n"});
  EXPECT_EQ(evergreen->relevant_until, std::nullopt);
  EXPECT_EQ(evergreen->timely_note, std::nullopt);

  // The switch to evergreen clears the stored note even though the call passes a new one.
  auto switched = update_topic(vault.path(), {timely->topic_id, "T", "s", records::TopicLifecycle::retired,
                                              records::TopicTimingClass::evergreen, "next week", "x"});
  ASSERT_TRUE(switched.has_value());
  EXPECT_EQ(switched->revision, 2u);
  EXPECT_EQ(switched->timely_note, std::nullopt);
  // The event keeps both states, so the note that was just cleared can still be found under
  // "before". Keys are in alphabetical order on both levels, and this exact text is compared, so a
  // change in the order breaks the test.
  EXPECT_EQ(rows.last_details("topic_updated"),
            R"({"after":{"lifecycle":"retired","relevantUntil":null,"timelyNote":null,"timingClass":"evergreen"},)"
            R"("before":{"lifecycle":"captured","relevantUntil":null,"timelyNote":"note","timingClass":"timely"}})");
  // relevantUntil is free text: it is trimmed but not read as a date. The lifecycle may also go
  // back from retired to captured.
  auto back = update_topic(vault.path(), {timely->topic_id, "T", "s", records::TopicLifecycle::captured,
                                          records::TopicTimingClass::timely, " not a date ", {}});
  EXPECT_EQ(back->relevant_until, std::optional<std::string>{"not a date"});
  EXPECT_EQ(back->lifecycle, records::TopicLifecycle::captured);

  // Both the id and the title are bad here, and the title is reported, so the input is checked
  // before the topic is looked up.
  auto blank = update_topic(vault.path(), {"topic_missing", "\t", "", records::TopicLifecycle::ready,
                                           records::TopicTimingClass::evergreen, {}, {}});
  EXPECT_EQ(blank.error().text(), "Topic title cannot be empty.");
}

TEST_F(TopicsTest, CaptureMadeTopicsReadAsEvergreen) {
  // This row is put in by the test helper and not by create_topic, and no timing is passed. It
  // must still read as a complete topic.
  rows.capture_topic("topic_capture", "Captured idea", "2026-02-01T00:00:00+00:00");
  auto read = get_topic(vault.path(), "topic_capture");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->timing_class, records::TopicTimingClass::evergreen);
  // The whole text is compared, which pins the field order and shows that an absent date or note
  // is written as null and not left out.
  EXPECT_EQ(json::write_compact(*read),
            R"({"topicId":"topic_capture","title":"Captured idea","summary":"","lifecycle":"captured",)"
            R"("timingClass":"evergreen","relevantUntil":null,"timelyNote":null,)"
            R"("createdAt":"2026-02-01T00:00:00+00:00","updatedAt":"2026-02-01T00:00:00+00:00","revision":1,)"
            R"("relationships":[]})");
}

TEST_F(TopicsTest, TopicLinksResolveInOrderAndADanglingLinkIsNamed) {
  const auto t = topic("Topic");
  const auto th = theme("Theme");
  rows.story("story_1", "Story one", "draft", "seed");
  rows.proof_point("proof_1", "Cut costs 20%");
  // The links are added as story, proof point and theme, and are expected back in that order, so
  // the indexes below depend on these three lines.
  ASSERT_TRUE(add_topic_relationship(vault.path(), t.topic_id, TopicRelationKind::story, "story_1"));
  ASSERT_TRUE(add_topic_relationship(vault.path(), t.topic_id, TopicRelationKind::proof_point, "proof_1"));
  ASSERT_TRUE(add_topic_relationship(vault.path(), t.topic_id, TopicRelationKind::theme, th.theme_id));
  // A type outside the five is skipped.
  rows.run("INSERT INTO record_relationships VALUES ('relationship_x','topic_candidate',?1,'topic_other','other',"
           "'o','{}','2000-01-01T00:00:00+00:00')",
           {t.topic_id});
  auto read = get_topic(vault.path(), t.topic_id);
  ASSERT_TRUE(read.has_value());
  // The extra row is dated long before the three links and would come first if it were taken in.
  // The size must be asserted before the elements are indexed.
  ASSERT_EQ(read->relationships.size(), 3u);
  EXPECT_EQ(read->relationships[0].target_status, "draft");
  // The category follows from the kind of link: "standing" for a story, "organizing_context" for a
  // theme.
  EXPECT_EQ(read->relationships[0].category, "standing");
  EXPECT_EQ(read->relationships[1].target_detail, "");
  EXPECT_EQ(read->relationships[2].category, "organizing_context");

  // Deleting the story leaves its link row behind, which makes the link dangle.
  rows.exec("DELETE FROM stories");
  const std::string link = rows.text("SELECT relationship_id FROM record_relationships WHERE to_id='story_1'");
  const std::string expected = "Topic relationship " + link + " points to missing story story_1.";
  // The message gives both the link id and the missing story, so the user knows what to clear. One
  // dangling link fails the single read, the whole list and the update alike.
  EXPECT_EQ(get_topic(vault.path(), t.topic_id).error().text(), expected);
  EXPECT_EQ(list_topics(vault.path()).error().text(), expected);
  auto blocked = update_topic(vault.path(), {t.topic_id, "New", "", records::TopicLifecycle::ready,
                                             records::TopicTimingClass::evergreen, {}, {}});
  EXPECT_EQ(blocked.error().text(), expected);
  // The revision is still 1, so the blocked update left no half-written change.
  EXPECT_EQ(rows.number("SELECT revision FROM topic_candidates"), 1);
  // The named link can be cleared, which repairs the topic.
  auto removed = remove_topic_relationship(vault.path(), t.topic_id, TopicRelationKind::story, "story_1");
  // Removal checks the topic but not the target. If it also looked for the story, a dangling link
  // could never be cleared.
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(removed->changed);
  EXPECT_TRUE(get_topic(vault.path(), t.topic_id).has_value());
}

TEST_F(TopicsTest, TopicLinkAddIsOnceAndAuditedOnce) {
  const auto t = topic("Topic");
  const auto th = theme("Theme");
  auto first = add_topic_relationship(vault.path(), t.topic_id, TopicRelationKind::theme, th.theme_id);
  auto second = add_topic_relationship(vault.path(), t.topic_id, TopicRelationKind::theme, th.theme_id);
  // Both calls succeed; the changed flag is the one way for a caller to tell a new link from a
  // repeated one.
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->changed);
  EXPECT_FALSE(second->changed);
  EXPECT_EQ(json::write_compact(*second), R"({"topicId":")" + t.topic_id + R"(","relationKind":"theme","targetId":")" +
                                              th.theme_id + R"(","changed":false})");
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM record_relationships"), 1);
  EXPECT_EQ(rows.audit_count("topic_relationship_added"), 1);
  // The event uses the stored name "topic_theme", whereas the answer to the caller says "theme".
  // Code that matches the two must translate between them.
  EXPECT_EQ(rows.last_details("topic_relationship_added"),
            R"({"category":"organizing_context","relationKind":"topic_theme","targetId":")" + th.theme_id +
                R"(","targetType":"theme"})");
  EXPECT_EQ(rows.text("SELECT provenance_json FROM record_relationships"), R"({"creationActor":"user"})");

  auto gone = remove_topic_relationship(vault.path(), t.topic_id, TopicRelationKind::theme, th.theme_id);
  EXPECT_TRUE(gone->changed);
  const std::string details = rows.last_details("topic_relationship_removed");
  // removedAt changes from run to run, so the details are matched by pattern. The removal event
  // keeps this time because the row itself is gone.
  EXPECT_TRUE(std::regex_match(details, std::regex(R"(\{"relationKind":"topic_theme","removedAt":"[^"]+\+00:00",)"
                                                   R"("targetId":"theme_[^"]+","targetType":"theme"\})")))
      << details;
  // Removing a link that does not exist, here with an id that no theme has, succeeds with changed
  // set to false and writes no event.
  auto again = remove_topic_relationship(vault.path(), t.topic_id, TopicRelationKind::theme, "never");
  EXPECT_FALSE(again->changed);
  EXPECT_EQ(rows.audit_count("topic_relationship_removed"), 1);
}

TEST_F(TopicsTest, LinkChecksOwnerBeforeTargetAndUseTheKindsTable) {
  const auto t = topic("Topic");
  const auto th = theme("Theme");
  struct Case {
    std::string owner;
    TopicRelationKind kind;
    std::string target;
    std::string text;
  };
  // In the first case both ids are unknown and the topic is the one named, which fixes the order
  // of the checks. The third passes the id of an existing theme as a story: the lookup goes to the
  // table of the given kind, so it is not found. Quotes, "%" and "_" are compared as plain
  // characters and match nothing.
  const std::vector<Case> cases = {
      {"topic_none", TopicRelationKind::story, "none", "Topic topic_none was not found."},
      {" " + t.topic_id, TopicRelationKind::theme, th.theme_id, "Topic  " + t.topic_id + " was not found."},
      {t.topic_id, TopicRelationKind::story, th.theme_id, "story target " + th.theme_id + " was not found."},
      {t.topic_id, TopicRelationKind::proof_point, "x' OR '1'='1", "proof_point target x' OR '1'='1 was not found."},
      {t.topic_id, TopicRelationKind::target_context, "%", "target_context target % was not found."},
      {t.topic_id, TopicRelationKind::inspiration, "_", "inspiration target _ was not found."},
  };
  for (const auto& c : cases) {
    auto added = add_topic_relationship(vault.path(), c.owner, c.kind, c.target);
    ASSERT_FALSE(added.has_value()) << c.text;
    EXPECT_EQ(added.error().kind(), ErrorKind::InvalidVault);
    EXPECT_EQ(added.error().text(), c.text);
  }
  EXPECT_EQ(remove_topic_relationship(vault.path(), "topic_none", TopicRelationKind::story, "x").error().text(),
            "Topic topic_none was not found.");
  // None of the refused calls may leave a row or an event behind.
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM record_relationships"), 0);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM audit_events WHERE event_type LIKE 'topic_relationship%'"), 0);
}

TEST_F(TopicsTest, TopicAndTargetContextShareOneRowFromTheTopicSide) {
  const auto t = topic("Topic");
  rows.capture_target_context("target_1", std::nullopt, "Job", "2026-01-01T00:00:00+00:00");
  rows.capture_inspiration("inspiration_1", std::nullopt, "Idea", "2026-01-01T00:00:00+00:00");
  // The link is made from the target context, yet the row below has the topic on its "from" side.
  // Storing one direction for both callers is what lets either side find the link again.
  auto from_target = add_target_context_relationship(vault.path(), "target_1",
                                                     records::TargetContextRelationKind::topic, t.topic_id);
  ASSERT_TRUE(from_target.has_value());
  EXPECT_TRUE(from_target->changed);
  EXPECT_EQ(rows.text("SELECT from_type||'/'||from_id||'/'||relationship_type||'/'||to_type||'/'||to_id "
                      "FROM record_relationships"),
            "topic_candidate/" + t.topic_id + "/topic_target_context/target_context/target_1");
  // The event belongs to the record the call was made on, so here it is filed under target_1. Its
  // details use the short kind "topic" and have no target type, unlike the other two families.
  EXPECT_EQ(rows.text("SELECT record_type||' '||record_id||' '||details_json FROM audit_events WHERE "
                      "event_type='target_context_relationship_added'"),
            R"(target_context target_1 {"relationKind":"topic","targetId":")" + t.topic_id + R"("})");
  // The topic side finds the row made from the other side, so nothing changes. Two rows stored in
  // opposite directions would make this call report a change.
  auto from_topic = add_topic_relationship(vault.path(), t.topic_id, TopicRelationKind::target_context, "target_1");
  EXPECT_FALSE(from_topic->changed);

  ASSERT_TRUE(add_inspiration_relationship(vault.path(), "inspiration_1", records::InspirationRelationKind::topic,
                                           t.topic_id));
  // The inspiration family records the stored name of the link and the target type, so its details
  // differ from those of the target-context family.
  EXPECT_EQ(rows.last_details("inspiration_relationship_added"),
            R"({"relationKind":"topic_inspiration","targetId":")" + t.topic_id + R"(","targetType":"topic_candidate"})");
  EXPECT_FALSE(add_topic_relationship(vault.path(), t.topic_id, TopicRelationKind::inspiration, "inspiration_1")->changed);
  // A link made from the inspiration can be removed from the topic. The removal is filed under the
  // topic, and the inspiration gets no event of its own.
  ASSERT_TRUE(remove_topic_relationship(vault.path(), t.topic_id, TopicRelationKind::inspiration, "inspiration_1")
                  ->changed);
  EXPECT_EQ(rows.text("SELECT record_id FROM audit_events WHERE event_type='topic_relationship_removed'"), t.topic_id);
  EXPECT_EQ(rows.audit_count("inspiration_relationship_removed"), 0);

  auto topic_view = get_topic(vault.path(), t.topic_id);
  ASSERT_EQ(topic_view->relationships.size(), 1u);
  EXPECT_EQ(topic_view->relationships[0].category, "target_context");

  // The other families' words for a missing target.
  const auto th = theme("Theme");
  // The message uses the record type "topic_candidate", not the kind "topic". The id passed is
  // that of a theme, so it exists but in the wrong table.
  EXPECT_EQ(add_target_context_relationship(vault.path(), "target_1", records::TargetContextRelationKind::topic,
                                            th.theme_id)
                .error()
                .text(),
            "topic_candidate target " + th.theme_id + " was not found.");
  // The inspiration and the target are both unknown, and the inspiration is named: the owner is
  // checked first in this family too.
  EXPECT_EQ(add_inspiration_relationship(vault.path(), "inspiration_x", records::InspirationRelationKind::theme, "y")
                .error()
                .text(),
            "Inspiration inspiration_x was not found.");
  // An archived inspiration and a retired theme can still be linked, since the check asks whether
  // the records exist and not what state they are in.
  rows.run("UPDATE inspirations SET status='archived'", {});
  rows.run("UPDATE themes SET status='retired'", {});
  EXPECT_TRUE(add_inspiration_relationship(vault.path(), "inspiration_1", records::InspirationRelationKind::theme,
                                           th.theme_id)
                  ->changed);
  EXPECT_TRUE(add_target_context_relationship(vault.path(), "target_1", records::TargetContextRelationKind::story,
                                              "story_none")
                  .error()
                  .text() == "story target story_none was not found.");
}

TEST_F(TopicsTest, LinkTargetListsInTheirFixedOrders) {
  rows.story("story_a", "Alpha", "ready", "developed", "2026-01-02T00:00:00+00:00");
  rows.story("story_b", "Beta", "draft", "seed", "2026-01-03T00:00:00+00:00");
  rows.proof_point("proof_1", "Statement");
  EXPECT_TRUE(list_topic_link_targets(vault.path(), TopicRelationKind::theme)->empty());

  // The newest update comes first: Beta is dated one day after Alpha and leads, although Alpha was
  // added first and is ahead by name.
  auto topic_stories = list_topic_link_targets(vault.path(), TopicRelationKind::story);
  ASSERT_EQ(topic_stories->size(), 2u);
  EXPECT_EQ((*topic_stories)[0].target_id, "story_b");
  EXPECT_EQ((*topic_stories)[0].status, "draft");
  auto target_stories = list_target_context_link_targets(vault.path(), records::TargetContextRelationKind::story);
  // The target-context list joins the status and the story's second state with a middle dot, while
  // the topic list above gives the status alone. The same story therefore reads differently in the
  // two families.
  EXPECT_EQ((*target_stories)[0].status, "draft \u00b7 seed");
  EXPECT_EQ(json::write_compact((*target_stories)[1]),
            R"({"relationKind":"story","targetId":"story_a","label":"Alpha","detail":"Alpha summary",)"
            R"("status":"ready · developed"})");
  auto proofs = list_topic_link_targets(vault.path(), TopicRelationKind::proof_point);
  EXPECT_EQ((*proofs)[0].detail, "");

  // Equal update times: by name in the target-context family.
  rows.run("INSERT INTO themes VALUES ('theme_b','Bravo','','retired','{}','t','2026-05-05',1)", {});
  // Alpha is inserted after Bravo with the same time, so it can lead the list only through the tie
  // rule and not by insertion order. Retired themes are listed too, which fits the rule that they
  // can be linked.
  rows.run("INSERT INTO themes VALUES ('theme_a','Alpha','','emerging','{}','t','2026-05-05',1)", {});
  auto themes = list_target_context_link_targets(vault.path(), records::TargetContextRelationKind::theme);
  ASSERT_EQ(themes->size(), 2u);
  EXPECT_EQ((*themes)[0].label, "Alpha");
  EXPECT_EQ((*themes)[1].status, "retired");
  EXPECT_EQ(list_inspiration_link_targets(vault.path(), records::InspirationRelationKind::theme)->size(), 2u);
}

TEST_F(TopicsTest, DamagedRowsGiveTheirErrors) {
  const auto t = topic("Topic");
  // 4294967296 is 2^32, one more than an unsigned 32-bit revision can hold. The read must fail
  // instead of wrapping the value to 0.
  rows.run("UPDATE topic_candidates SET revision=4294967296", {});
  EXPECT_EQ(get_topic(vault.path(), t.topic_id).error().kind(), ErrorKind::Sqlite);
  // 4294967295 is the largest value that fits, so the revision is accepted and the read goes on to
  // the timing class, which is matched with its case.
  rows.run("UPDATE topic_candidates SET revision=4294967295, timing_class='Timely'", {});
  EXPECT_EQ(get_topic(vault.path(), t.topic_id).error().text(), "Unknown Topic timing class Timely.");
  // The timing class is made valid again, so the unknown lifecycle is what fails now.
  rows.run("UPDATE topic_candidates SET timing_class='timely', status='idea'", {});
  EXPECT_EQ(get_topic(vault.path(), t.topic_id).error().text(), "Unknown Topic lifecycle idea.");
  // The id is compared as plain text, so the quote and the condition in it match no topic and
  // appear unchanged in the message.
  EXPECT_EQ(get_topic(vault.path(), "' OR 1=1 --").error().text(), "Topic ' OR 1=1 -- was not found.");
  EXPECT_EQ(get_topic(vault.path(), std::string(10000, '%')).error().kind(), ErrorKind::InvalidVault);
}

// The title is blank as well, but the missing vault is reported: the vault is checked before the
// input. The next two calls show the same for the lookup of owner and target and for the lists, so
// callers get one error for a wrong folder whatever else they passed.
TEST_F(TopicsTest, NotAVaultComesFirst) {
  testing::TempDir plain;
  EXPECT_EQ(create_topic(plain.path(), {"", "", records::TopicTimingClass::evergreen, {}, {}}).error().kind(),
            ErrorKind::NotAVault);
  EXPECT_EQ(add_topic_relationship(plain.path(), "t", TopicRelationKind::story, "s").error().kind(),
            ErrorKind::NotAVault);
  EXPECT_EQ(list_target_context_link_targets(plain.path(), records::TargetContextRelationKind::story).error().kind(),
            ErrorKind::NotAVault);
}

}  // namespace
}  // namespace tw::services::topics
