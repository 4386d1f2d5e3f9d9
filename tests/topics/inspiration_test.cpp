// Inspirations: the view, updates with their excerpt rules, and creation from a source.
#include <gtest/gtest.h>

#include "json/record.hpp"
#include "services/topics/inspiration_service.hpp"
#include "services/topics/record_links.hpp"
#include "services/topics/topic_service.hpp"
#include "support/topic_rows.hpp"
#include "support/vault_builder.hpp"

namespace tw::services::topics {
namespace {

using Strings = std::vector<std::string>;
using testing::SourceRow;
using testing::TopicRows;

// Runs the inspiration service against a vault built anew for each test, and checks the returned
// view as well as the rows and audit details stored behind it. Sources, and records that did not
// come from the service, are put in with the row helper; the service then creates, updates, links
// and lists on the same vault path. The tests pair an accepted input with the exact stored text,
// so key order in the JSON counts. The request helper copies identity, title, lifecycle, address
// and summary only, so an update built from it clears author, takeaways, excerpts and notes.
records::UpdateInspirationRequest update_of(const records::InspirationView& view) {
  records::UpdateInspirationRequest r;
  r.inspiration_id = view.inspiration_id;
  r.title = view.title;
  r.lifecycle = view.lifecycle;
  r.source_url = view.source_url;
  r.summary = view.summary;
  return r;
}

class InspirationTest : public ::testing::Test {
 protected:
  testing::VaultBuilder vault;
  // Has to stay below vault: members are initialised in declaration order, and this one needs the
  // vault's path.
  TopicRows rows{vault.path()};

  // Stores the source row first, since creation looks the source up by id. A failed creation is
  // recorded with EXPECT and gives an empty view, so the caller never reads a value that is not
  // there.
  records::InspirationView from_source(const SourceRow& source) {
    rows.source(source);
    auto made = create_inspiration_from_source(vault.path(), source.id);
    EXPECT_TRUE(made.has_value());
    return made ? made->inspiration : records::InspirationView{};
  }
};

TEST_F(InspirationTest, CreatedFromASourceWithItsLinkAndAudit) {
  rows.source({.id = "source_1", .display_name = "An article",
               .captured_text = std::string{"  https://news.example/a\r\nmore text"}});
  auto made = create_inspiration_from_source(vault.path(), "source_1");
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(made->created);
  const auto& view = made->inspiration;
  EXPECT_EQ(view.title, "An article");
  EXPECT_EQ(view.source_title, std::optional<std::string>{"An article"});
  EXPECT_EQ(view.source_url, std::optional<std::string>{"https://news.example/a"});
  EXPECT_EQ(view.lifecycle, records::InspirationLifecycle::saved);
  EXPECT_EQ(view.source->captured_text, "  https://news.example/a\r\nmore text");
  EXPECT_TRUE(view.relationships.empty());
  EXPECT_EQ(rows.text("SELECT provenance_json FROM inspirations"),
            R"({"creationActor":"user","creationPath":"inspiration_from_source","sourceId":"source_1"})");
  // Joins the one link row into a single string, so both ends, the relationship type and the
  // provenance are checked together.
  EXPECT_EQ(rows.text("SELECT from_type||'/'||from_id||'/'||relationship_type||'/'||to_type||'/'||to_id||' '||"
                      "provenance_json FROM record_relationships"),
            "source/source_1/source_inspiration/inspiration/" + view.inspiration_id + R"( {"creationActor":"user"})");
  EXPECT_EQ(rows.last_details("inspiration_created"), R"({"sourceId":"source_1"})");
  const std::string written = json::write_compact(view);
  // In the raw literal \r\n is the JSON escape, not real line ends. The fragment also shows that
  // the source's own sourceUrl stays null although the inspiration took an address from its text.
  EXPECT_TRUE(written.find(R"("sourceUrl":null,"capturedText":"  https://news.example/a\r\nmore text"},"title":)") !=
              std::string::npos)
      << written;
  // Absent optional values are written as null and empty lists as [], not left out.
  EXPECT_TRUE(written.find(R"("sourceAuthor":null,"sourcePublishedAt":null,"summary":"","takeaways":[],"excerpts":[],)") !=
              std::string::npos)
      << written;

  // Creating again from the same source returns the stored record, with no second row and no
  // second audit event.
  auto again = create_inspiration_from_source(vault.path(), "source_1");
  EXPECT_FALSE(again->created);
  EXPECT_EQ(again->inspiration, view);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM inspirations"), 1);
  EXPECT_EQ(rows.audit_count("inspiration_created"), 1);

  // The inspiration outlives its source. Creation needs the source even when a record made from it
  // exists, so it fails, while reading still works and shows no source.
  rows.exec("DELETE FROM sources");
  EXPECT_EQ(create_inspiration_from_source(vault.path(), "source_1").error().kind(), ErrorKind::SourceNotFound);
  EXPECT_EQ(get_inspiration(vault.path(), view.inspiration_id)->source, std::nullopt);
}

TEST_F(InspirationTest, AddressRulesAndCaptureMadeRecords) {
  // An address on the second line is not taken; here the first line is "Title". Target contexts
  // differ and do accept a later line.
  EXPECT_EQ(from_source({.id = "source_a", .captured_text = std::string{"Title\nhttps://x.example"}}).source_url,
            std::nullopt);
  EXPECT_EQ(from_source({.id = "source_b", .source_origin = "imported_file"}).source_url, std::nullopt);
  // An address from the provenance is kept exactly, spaces included, unlike one found in the text,
  // which is trimmed.
  EXPECT_EQ(from_source({.id = "source_c", .source_type = "resume", .display_name = "",
                         .provenance_json = R"({"sourceUrl":" https://p.example "})"})
                .source_url,
            std::optional<std::string>{" https://p.example "});
  rows.source({.id = "source_d"});
  // This row is not made by the creation service, yet creation must find it through its source and
  // return it instead of adding another.
  rows.capture_inspiration("inspiration_capture", "source_d", "Captured", "2026-01-01T00:00:00+00:00");
  auto found = create_inspiration_from_source(vault.path(), "source_d");
  EXPECT_FALSE(found->created);
  EXPECT_EQ(found->inspiration.inspiration_id, "inspiration_capture");
}

TEST_F(InspirationTest, UpdateNormalisesListsExcerptsAndSourceTexts) {
  const auto made = from_source({.id = "source_1"});
  auto r = update_of(made);
  r.title = "  Better title ";
  r.lifecycle = records::InspirationLifecycle::processed;
  r.source_url = "   ";
  r.source_author = " Ada ";
  // Trimmed, blanks dropped, then repeats dropped: "x", " x ", "", "y" becomes x, y.
  r.takeaways = {"x", " x ", "", "y"};
  // Text and locator are trimmed and compared as a pair. The second repeats (A, p1) and goes, (A,
  // p2) stays, the fourth has blank text and goes, and B stays with an empty locator: five become
  // three.
  r.excerpts = {{" A ", "p1"}, {"A", "p1 "}, {"A", "p2"}, {"  ", "p3"}, {"B", "  "}};
  r.notes = " n ";
  auto updated = update_inspiration(vault.path(), r);
  ASSERT_TRUE(updated.has_value()) << updated.error().diagnostic();
  EXPECT_EQ(updated->title, "Better title");
  EXPECT_EQ(updated->source_url, std::nullopt);
  EXPECT_EQ(updated->source_author, std::optional<std::string>{"Ada"});
  EXPECT_EQ(updated->takeaways, (Strings{"x", "y"}));
  EXPECT_EQ(updated->notes, "n");
  EXPECT_EQ(updated->revision, 2u);
  // The request carries no source id for an excerpt; the service adds the inspiration's own to
  // each one.
  EXPECT_EQ(rows.text("SELECT excerpts_json FROM inspirations"),
            R"([{"text":"A","locator":"p1","sourceId":"source_1"},{"text":"A","locator":"p2","sourceId":"source_1"},)"
            R"({"text":"B","locator":"","sourceId":"source_1"}])");
  EXPECT_EQ(rows.last_details("inspiration_updated"),
            R"({"afterLifecycle":"processed","beforeLifecycle":"saved","sourceId":"source_1"})");

  // An update replaces the lists instead of merging them, so this request, which has no excerpts,
  // removes the three stored above. The revision still rises from 2 to 3.
  auto same = update_inspiration(vault.path(), update_of(*updated));
  EXPECT_EQ(same->revision, 3u);
  EXPECT_TRUE(same->excerpts.empty());
  EXPECT_EQ(rows.last_details("inspiration_updated"),
            R"({"afterLifecycle":"processed","beforeLifecycle":"processed","sourceId":"source_1"})");
}

TEST_F(InspirationTest, ExcerptsNeedASourceAndTheTitleIsCheckedFirst) {
  rows.capture_inspiration("inspiration_free", std::nullopt, "Free", "2026-01-01T00:00:00+00:00");
  records::UpdateInspirationRequest r;
  r.inspiration_id = "inspiration_free";
  r.title = "Free";
  // Normalising would drop this blank excerpt, but the source check looks at the list as sent, so
  // one blank entry is enough for the refusal.
  r.excerpts = {{" ", " "}};
  const std::string needs = "An Inspiration needs Source provenance before excerpts can be stored.";
  EXPECT_EQ(update_inspiration(vault.path(), r).error().text(), needs);
  r.excerpts.clear();
  auto ok = update_inspiration(vault.path(), r);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(rows.last_details("inspiration_updated"),
            R"({"afterLifecycle":"saved","beforeLifecycle":"saved","sourceId":null})");

  // Both the id and the title are wrong here, and the title's error wins: it is checked before the
  // record is looked up. The em space shows that trimming covers Unicode white space.
  r.inspiration_id = "inspiration_missing";
  r.title = " \u2003";
  EXPECT_EQ(update_inspiration(vault.path(), r).error().text(), "Inspiration title cannot be empty.");
  r.title = "x";
  EXPECT_EQ(update_inspiration(vault.path(), r).error().text(), "Inspiration inspiration_missing was not found.");
}

TEST_F(InspirationTest, ViewListsTopicLinksThenThemesAndHidesDanglingOnes) {
  const auto made = from_source({.id = "source_1"});
  const auto th = create_theme(vault.path(), {"Theme", "d"});
  const auto t = create_topic(vault.path(), {"Topic", "s", records::TopicTimingClass::evergreen, {}, {}});
  const auto gone = create_topic(vault.path(), {"Gone", "", records::TopicTimingClass::evergreen, {}, {}});
  using K = records::InspirationRelationKind;
  // Linked theme first, then topics, so the topic in front below comes from the view's ordering by
  // kind and not from insertion order.
  ASSERT_TRUE(add_inspiration_relationship(vault.path(), made.inspiration_id, K::theme, th->theme_id));
  ASSERT_TRUE(add_inspiration_relationship(vault.path(), made.inspiration_id, K::topic, t->topic_id));
  ASSERT_TRUE(add_inspiration_relationship(vault.path(), made.inspiration_id, K::topic, gone->topic_id));
  // Removes the topic row directly instead of through a service; of the three links made, the view
  // may show only the two whose targets exist.
  rows.run("DELETE FROM topic_candidates WHERE topic_id=?1", {gone->topic_id});
  auto view = get_inspiration(vault.path(), made.inspiration_id);
  ASSERT_EQ(view->relationships.size(), 2u);
  EXPECT_EQ(view->relationships[0].relation_kind, K::topic);
  EXPECT_EQ(view->relationships[0].target_detail, "s");
  EXPECT_EQ(view->relationships[1].target_status, "emerging");
  auto removed = remove_inspiration_relationship(vault.path(), made.inspiration_id, K::theme, th->theme_id);
  EXPECT_TRUE(removed->changed);
  EXPECT_EQ(rows.last_details("inspiration_relationship_removed"),
            R"({"relationKind":"inspiration_theme","targetId":")" + th->theme_id + R"(","targetType":"theme"})");
}

TEST_F(InspirationTest, DamagedRowsAndListOrder) {
  EXPECT_TRUE(list_inspirations(vault.path())->empty());
  rows.capture_inspiration("inspiration_1", std::nullopt, "One", "2026-01-01T00:00:00+00:00");
  rows.capture_inspiration("inspiration_2", std::nullopt, "Two", "2026-01-02T00:00:00+00:00");
  // Equal update times force the tie rule: the record with the later creation time comes first.
  rows.exec("UPDATE inspirations SET updated_at='2026-06-01T00:00:00+00:00'");
  EXPECT_EQ(list_inspirations(vault.path())->front().inspiration_id, "inspiration_2");
  // Lifecycle names are case-sensitive, and one unreadable row fails the whole list instead of
  // being skipped.
  rows.exec("UPDATE inspirations SET status='Saved' WHERE inspiration_id='inspiration_1'");
  EXPECT_EQ(list_inspirations(vault.path()).error().text(), "Unknown Inspiration lifecycle Saved.");
  // A stored excerpt without its sourceId is a JSON error, but only for that record; the other one
  // can still be read.
  rows.exec("UPDATE inspirations SET status='saved', excerpts_json='[{\"text\":\"a\",\"locator\":\"b\"}]' "
            "WHERE inspiration_id='inspiration_1'");
  EXPECT_EQ(get_inspiration(vault.path(), "inspiration_1").error().kind(), ErrorKind::Json);
  EXPECT_TRUE(get_inspiration(vault.path(), "inspiration_2").has_value());
}

}  // namespace
}  // namespace tw::services::topics
