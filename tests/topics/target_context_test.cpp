// Target contexts: the view, updates, creation from a source and signal extraction.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/record.hpp"
#include "services/topics/record_links.hpp"
#include "services/topics/signal_extraction.hpp"
#include "services/topics/target_context_service.hpp"
#include "services/topics/topic_service.hpp"
#include "support/topic_rows.hpp"
#include "support/vault_builder.hpp"

namespace tw::services::topics {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing::SourceRow;
using testing::TopicRows;

// Runs the target context service and its signal extraction against a vault built anew for each
// test, comparing returned views with stored rows, audit details and written JSON. Sources are
// inserted as rows, turned into target contexts by the service, then updated, linked or extracted
// from; damage and deletions are made with plain SQL to see how reading copes. The request helper
// copies the whole editable content of a view by position, so its order must match the request's
// fields. Sending the result back unchanged still counts as an update, whereas extraction writes
// only when it finds something new.
records::UpdateTargetContextRequest update_of(const records::TargetContextView& view) {
  return {view.target_id, view.title,    view.lifecycle, view.source_url, view.organization_name,
          view.role_title, view.location, view.summary,   view.responsibilities, view.skills,
          view.concepts,  view.language,  view.tensions,  view.notes};
}

// Two items under Responsibilities and one under Requirements: extraction puts the first two into
// responsibilities and the last into skills, without the dashes.
constexpr std::string_view job_text =
    "Responsibilities\n- Lead the platform team\n- Scale the data platform\nRequirements\n"
    "- Five years with distributed systems\n";

class TargetContextTest : public ::testing::Test {
 protected:
  testing::VaultBuilder vault;
  // Declared after vault because its initialiser uses the vault's path.
  TopicRows rows{vault.path()};

  // Inserts the source, then creates from it. The diagnostic is read only on failure, as a
  // successful result has no error to ask, and a failure returns an empty view so the test can go
  // on.
  records::TargetContextView from_source(const SourceRow& source) {
    rows.source(source);
    auto made = create_target_context_from_source(vault.path(), source.id);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().diagnostic());
    return made ? made->target_context : records::TargetContextView{};
  }
};

TEST_F(TargetContextTest, CreatedFromASourceOnceWithItsProvenance) {
  // The address stands on the third line between spaces; it is found there and trimmed, while the
  // display name keeps its spaces when it becomes the title.
  SourceRow source{.id = "source_1", .source_type = "job_description", .display_name = " Staff role ",
                   .captured_text = std::string{"Intro\nnotes\n   https://jobs.example/1  \n"}};
  rows.source(source);
  auto first = create_target_context_from_source(vault.path(), "source_1");
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->created);
  const auto& view = first->target_context;
  EXPECT_EQ(view.context_type, "job_description");
  EXPECT_EQ(view.title, " Staff role ");
  EXPECT_EQ(view.source_url, std::optional<std::string>{"https://jobs.example/1"});
  EXPECT_EQ(view.lifecycle, records::TargetContextLifecycle::active);
  EXPECT_EQ(rows.text("SELECT provenance_json FROM target_contexts"),
            R"({"creationActor":"user","creationPath":"target_context_from_source","sourceId":"source_1"})");
  EXPECT_EQ(rows.last_details("target_context_created"), R"({"contextType":"job_description","sourceId":"source_1"})");
  const std::string written = json::write_compact(*first);
  EXPECT_TRUE(written.starts_with(R"({"targetContext":{"targetId":")")) << written;
  // The source's own sourceUrl is null even though the context has an address, since that one came
  // from the captured text and is not written back to the source.
  EXPECT_TRUE(written.find(R"("source":{"sourceId":"source_1","sourceType":"job_description","displayName":" Staff role ",)"
                           R"("sourceOrigin":"captured_text","originalFileName":"a.txt","storedPath":"sources/other/a.txt",)"
                           R"("sourceUrl":null},"contextType":"job_description")") != std::string::npos)
      << written;
  EXPECT_TRUE(written.ends_with(R"("revision":1,"relationships":[]},"created":true})")) << written;

  // The second call finds the first record and returns it unchanged; neither a row nor an audit
  // event is added.
  auto second = create_target_context_from_source(vault.path(), "source_1");
  EXPECT_FALSE(second->created);
  EXPECT_EQ(second->target_context, view);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM target_contexts"), 1);
  EXPECT_EQ(rows.audit_count("target_context_created"), 1);

  // Source ids are matched exactly: the leading space is not trimmed, so this is an unknown
  // source.
  EXPECT_EQ(create_target_context_from_source(vault.path(), " source_1").error().kind(), ErrorKind::SourceNotFound);
}

TEST_F(TargetContextTest, ContextTypeAndAddressRules) {
  // A resume source gives the general type captured_context, unlike a job_description, which keeps
  // its own name. The provenance address is passed on with its spaces, both to the context and to
  // the source shown in it.
  const auto resume = from_source({.id = "source_r", .source_type = "resume", .source_origin = "imported_file",
                                   .provenance_json = R"({"sourceUrl":"  https://kept.example  "})"});
  EXPECT_EQ(resume.context_type, "captured_context");
  EXPECT_EQ(resume.source_url, std::optional<std::string>{"  https://kept.example  "});
  EXPECT_EQ(resume.source->source_url, std::optional<std::string>{"  https://kept.example  "});
  // A blank address, a number in its place and broken JSON all count as no address; none of them
  // makes the creation fail.
  for (const auto& [id, provenance] : std::vector<std::pair<std::string, std::string>>{
           {"source_blank", R"({"sourceUrl":"  "})"}, {"source_num", R"({"sourceUrl":5})"}, {"source_bad", "{"}}) {
    // Neither line of the text offers an address: in the first it comes after "See ", and in the
    // second the scheme is in capitals.
    const auto view = from_source({.id = id, .captured_text = std::string{"See https://x.example\nHTTPS://y"},
                                   .provenance_json = provenance});
    EXPECT_EQ(view.source_url, std::nullopt) << id;
    EXPECT_EQ(view.source->source_url, std::nullopt) << id;
  }
}

TEST_F(TargetContextTest, AnExistingRecordOfAnyPathIsReturnedOldestFirst) {
  rows.source({.id = "source_c"});
  // The newer record is inserted first, so returning target_old proves that the oldest creation
  // time decides and not the order of the rows.
  rows.capture_target_context("target_new", "source_c", "Newer", "2026-03-02T00:00:00+00:00");
  rows.capture_target_context("target_old", "source_c", "Older", "2026-03-01T00:00:00+00:00");
  auto found = create_target_context_from_source(vault.path(), "source_c");
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->created);
  EXPECT_EQ(found->target_context.target_id, "target_old");
  EXPECT_EQ(found->target_context.summary, "");
  EXPECT_TRUE(found->target_context.skills.empty());
}

TEST_F(TargetContextTest, UpdateNormalisesAndReplacesEverything) {
  const auto made = from_source({.id = "source_1"});
  auto request = update_of(made);
  request.title = "  New title\t";
  // A blank optional field is stored as absent, while the blank summary below becomes an empty
  // string.
  request.organization_name = "   ";
  request.role_title = " Staff ";
  request.summary = " \n ";
  // Trimmed, blanks dropped, exact repeats dropped, first appearance kept: " SQL " and "SQL"
  // merge, but "sql" differs in case and stays, which leaves three.
  request.skills = {" SQL ", "SQL", "", "sql", "Go"};
  request.lifecycle = records::TargetContextLifecycle::stale;
  auto updated = update_target_context(vault.path(), request);
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(updated->title, "New title");
  EXPECT_EQ(updated->organization_name, std::nullopt);
  EXPECT_EQ(updated->role_title, std::optional<std::string>{"Staff"});
  EXPECT_EQ(updated->summary, "");
  EXPECT_EQ(updated->skills, (Strings{"SQL", "sql", "Go"}));
  EXPECT_EQ(updated->revision, 2u);
  EXPECT_EQ(rows.text("SELECT skills_json FROM target_contexts"), R"(["SQL","sql","Go"])");
  // The audit holds list sizes, not their contents, and counts after normalising: five skills were
  // sent and skillCount is 3.
  EXPECT_EQ(rows.last_details("target_context_updated"),
            R"({"conceptCount":0,"languageCount":0,"lifecycle":"stale","previousLifecycle":"active",)"
            R"("responsibilityCount":0,"skillCount":3,"tensionCount":0})");

  // An update does not compare with what is stored. The same content again raises the revision to
  // 3 and adds a second audit event.
  auto same = update_target_context(vault.path(), update_of(*updated));
  EXPECT_EQ(same->revision, 3u);
  EXPECT_EQ(rows.audit_count("target_context_updated"), 2);

  // A missing id together with a title made only of an ideographic space: the title is refused
  // first, and the missing record is reported only once the title is valid.
  auto blank = update_of(*updated);
  blank.target_id = "target_missing";
  blank.title = "\u3000";
  EXPECT_EQ(update_target_context(vault.path(), blank).error().text(), "Target Context title cannot be empty.");
  blank.title = "x";
  EXPECT_EQ(update_target_context(vault.path(), blank).error().text(), "Target Context target_missing was not found.");
}

TEST_F(TargetContextTest, ViewResolvesLinksTopicsThenThemesThenStories) {
  const auto made = from_source({.id = "source_1"});
  rows.story("story_1", "Story", "ready", "developed");
  rows.story("story_gone", "Gone", "ready", "seed");
  const auto th = create_theme(vault.path(), {"Theme", "about"});
  const auto t = create_topic(vault.path(), {"Topic", "s", records::TopicTimingClass::evergreen, {}, {}});
  using K = records::TargetContextRelationKind;
  // The links are made in the order story, theme, topic, the reverse of what the view must show.
  ASSERT_TRUE(add_target_context_relationship(vault.path(), made.target_id, K::story, "story_1"));
  ASSERT_TRUE(add_target_context_relationship(vault.path(), made.target_id, K::story, "story_gone"));
  ASSERT_TRUE(add_target_context_relationship(vault.path(), made.target_id, K::theme, th->theme_id));
  // This link is made from the topic's side, yet it has to appear in the target context's view
  // like the others.
  ASSERT_TRUE(add_topic_relationship(vault.path(), t->topic_id, records::TopicRelationKind::target_context,
                                     made.target_id));
  // With this story gone, four links leave three visible ones. The source is removed too, and the
  // view must still load without it.
  rows.exec("DELETE FROM stories WHERE story_id='story_gone'");
  rows.exec("DELETE FROM sources");
  auto view = get_target_context(vault.path(), made.target_id);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->source, std::nullopt);
  ASSERT_EQ(view->relationships.size(), 3u);
  EXPECT_EQ(view->relationships[0].relation_kind, K::topic);
  EXPECT_EQ(view->relationships[1].target_detail, "about");
  // A story's status is put together from two of its values with a middle dot between them.
  EXPECT_EQ(view->relationships[2].target_status, "ready \u00b7 developed");
  // The removal family answers the same row from the other side.
  auto removed = remove_target_context_relationship(vault.path(), made.target_id, K::topic, t->topic_id);
  EXPECT_TRUE(removed->changed);
  // Both sides read one shared link row, so removing it from the target context empties the
  // topic's list as well.
  EXPECT_TRUE(get_topic(vault.path(), t->topic_id)->relationships.empty());
}

TEST_F(TargetContextTest, DamagedRecordsFailAloneOrFailTheList) {
  const auto a = from_source({.id = "source_a"});
  const auto b = from_source({.id = "source_b"});
  // Lifecycle names are case-sensitive. The damaged row fails the list, but the other record can
  // still be read by its id.
  rows.run("UPDATE target_contexts SET status='Active' WHERE target_id=?1", {a.target_id});
  EXPECT_EQ(list_target_contexts(vault.path()).error().text(), "Unknown Target Context lifecycle Active.");
  EXPECT_TRUE(get_target_context(vault.path(), b.target_id).has_value());
  // The list must hold strings; a number in it is a JSON error, not an item to skip.
  rows.run("UPDATE target_contexts SET status='active', tensions_json='[1]' WHERE target_id=?1", {a.target_id});
  EXPECT_EQ(get_target_context(vault.path(), a.target_id).error().kind(), ErrorKind::Json);
  // Valid content aimed at the damaged record: the update would replace the bad list, yet it fails
  // on the stored row and leaves no audit event.
  auto request = update_of(b);
  request.target_id = a.target_id;
  EXPECT_EQ(update_target_context(vault.path(), request).error().kind(), ErrorKind::Json);
  EXPECT_EQ(rows.audit_count("target_context_updated"), 0);
  // Repairs the list first, so that only the revision is wrong. 4294967296 is 2^32, one more than
  // an unsigned 32-bit number can hold, and must be refused instead of wrapping to 0.
  rows.run("UPDATE target_contexts SET tensions_json='[]', revision=4294967296 WHERE target_id=?1", {a.target_id});
  EXPECT_EQ(get_target_context(vault.path(), a.target_id).error().kind(), ErrorKind::Sqlite);
}

TEST_F(TargetContextTest, ListsNewestFirstTiesByCreation) {
  EXPECT_TRUE(list_target_contexts(vault.path())->empty());
  rows.capture_target_context("target_1", std::nullopt, "One", "2026-01-01T00:00:00+00:00");
  rows.capture_target_context("target_2", std::nullopt, "Two", "2026-01-02T00:00:00+00:00");
  // Gives both rows the same update time, so the order depends on creation time alone and the
  // later target_2 leads.
  rows.exec("UPDATE target_contexts SET updated_at='2026-06-01T00:00:00+00:00'");
  auto listed = list_target_contexts(vault.path());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].target_id, "target_2");
}

TEST_F(TargetContextTest, ExtractionMergesAfterStoredItemsAndWritesOnlyOnChange) {
  const auto made = from_source({.id = "source_1", .captured_text = std::string{job_text}});
  auto request = update_of(made);
  // A stored item that is not in the source text shows that extraction adds to the user's list and
  // does not replace it. This update takes the revision to 2, so the extraction makes it 3.
  request.responsibilities = {"Kept by the user"};
  ASSERT_TRUE(update_target_context(vault.path(), request));
  auto first = extract_target_context_signals(vault.path(), made.target_id);
  ASSERT_TRUE(first.has_value()) << first.error().diagnostic();
  EXPECT_TRUE(first->changed);
  // Stored items come first, then the new ones in the order of the text.
  EXPECT_EQ(first->target_context.responsibilities,
            (Strings{"Kept by the user", "Lead the platform team", "Scale the data platform"}));
  EXPECT_EQ(first->target_context.revision, 3u);
  const std::string details = rows.last_details("target_context_signals_extracted");
  EXPECT_TRUE(details.starts_with(R"({"conceptCount":)")) << details;
  EXPECT_NE(details.find(R"("extractor":"deterministic-target-context-v1",)"), std::string::npos);
  // The counts describe the merged lists: responsibilityCount is 3, the user's item plus two found
  // ones, not just the two that were added.
  EXPECT_NE(details.find(R"("responsibilityCount":3,"skillCount":1,"sourceId":"source_1","tensionCount":1})"),
            std::string::npos)
      << details;

  // All items of the text are stored by now, so nothing changes: the same revision comes back and
  // no audit event is written.
  auto second = extract_target_context_signals(vault.path(), made.target_id);
  EXPECT_FALSE(second->changed);
  EXPECT_EQ(second->target_context, first->target_context);
  EXPECT_EQ(rows.audit_count("target_context_signals_extracted"), 1);
  EXPECT_TRUE(json::write_compact(*second).ends_with(R"(]},"changed":false})"));
}

TEST_F(TargetContextTest, ExtractionTextComesFromTheCacheFileInsideTheVault) {
  vault.write_file(".tellwick/extraction-cache/source_f.txt", job_text);
  // The captured text is only a space and counts as empty, so the text is read from textPath. That
  // path is relative to the vault, and a "." part in it is accepted.
  const auto cached = from_source({.id = "source_f", .source_origin = "imported_file", .captured_text = std::string{" "},
                                   .extraction_json = R"({"textPath":".tellwick/./extraction-cache/source_f.txt"})"});
  auto done = extract_target_context_signals(vault.path(), cached.target_id);
  ASSERT_TRUE(done.has_value()) << done.error().diagnostic();
  EXPECT_EQ(done->target_context.skills, (Strings{"Five years with distributed systems"}));

  // The link points to a real file with usable text, so the refusal below can only come from the
  // link itself and not from a missing or empty target.
  testing::VaultBuilder::write_file_at(vault.scratch() / "outside.txt", job_text);
  fs::create_symlink(vault.scratch() / "outside.txt", vault.path() / "link.txt");
  // The byte E9 followed by a space is not valid UTF-8, so this file exists but cannot be taken as
  // text. The space also ends the hex escape.
  vault.write_file("latin1.txt", "caf\xe9 role text");
  struct Case {
    std::string id, extraction;
    ErrorKind kind;
    std::string text;
  };
  // Three groups: a path that is absolute or climbs out of the vault is InvalidPath, a file that
  // cannot be used is Io, and extraction data without a textPath string is InvalidVault. In
  // "data/../../outside.txt" the first ".." returns to the vault's root and the second leaves it.
  // An empty text means that only the kind is compared.
  const std::vector<Case> cases = {
      {"source_abs", R"({"textPath":"/etc/hostname"})", ErrorKind::InvalidPath, ""},
      {"source_up", R"({"textPath":"data/../../outside.txt"})", ErrorKind::InvalidPath, ""},
      // A link below the vault is refused by name, never followed.
      {"source_link", R"({"textPath":"link.txt"})", ErrorKind::Io,
       "link.txt: is a symbolic link; links inside a vault are not followed"},
      {"source_missing", R"({"textPath":"nothing\\here.txt"})", ErrorKind::Io, ""},
      {"source_latin", R"({"textPath":"latin1.txt"})", ErrorKind::Io, ""},
      {"source_none", R"({"status":"complete"})", ErrorKind::InvalidVault,
       "The attached Source does not contain extractable text."},
      {"source_notjson", "not json", ErrorKind::InvalidVault, "The attached Source does not contain extractable text."},
      {"source_number", R"({"textPath":7})", ErrorKind::InvalidVault,
       "The attached Source does not contain extractable text."},
  };
  for (const auto& c : cases) {
    // The captured text is white space only, so each case has to go on to its extraction data.
    // Creating the context still succeeds; the bad path matters only when signals are extracted.
    const auto view = from_source({.id = c.id, .captured_text = std::string{"\n\t"}, .extraction_json = c.extraction});
    auto failed = extract_target_context_signals(vault.path(), view.target_id);
    ASSERT_FALSE(failed.has_value()) << c.id;
    EXPECT_EQ(failed.error().kind(), c.kind) << c.id;
    if (!c.text.empty()) {
      EXPECT_EQ(failed.error().text(), c.text) << c.id;
    }
  }
  // The one event belongs to the successful extraction at the start; the eight failures add none.
  EXPECT_EQ(rows.audit_count("target_context_signals_extracted"), 1);
}

TEST_F(TargetContextTest, ExtractionNeedsASource) {
  // This context never had a source, and the next one loses its source by deletion. Both must give
  // the same message.
  rows.capture_target_context("target_free", std::nullopt, "Free", "2026-01-01T00:00:00+00:00");
  const std::string needs = "Target Context needs Source provenance before source signals can be extracted.";
  EXPECT_EQ(extract_target_context_signals(vault.path(), "target_free").error().text(), needs);
  const auto made = from_source({.id = "source_gone", .captured_text = std::string{job_text}});
  rows.exec("DELETE FROM sources");
  EXPECT_EQ(extract_target_context_signals(vault.path(), made.target_id).error().text(), needs);
  // An unknown target is reported as not found, before its source comes into question.
  EXPECT_EQ(extract_target_context_signals(vault.path(), "target_x").error().text(),
            "Target Context target_x was not found.");
}

}  // namespace
}  // namespace tw::services::topics
