// Posts and revisions: provenance rules, the chain, final approval, supporting material, the
// lineage view and the post list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "json/record.hpp"
#include "services/posts/post_catalog_service.hpp"
#include "services/posts/post_lineage_service.hpp"
#include "services/privacy/confidentiality_transform.hpp"
#include "support/privacy_vault.hpp"
#include "support/topic_rows.hpp"

namespace tw::services::posts {
namespace {

namespace r = records;
using r::PostRevisionAuthorship;
using r::PostRevisionOrigin;
using testing::PrivacyVault;
using testing::TopicRows;

// Goes before the rule's own text in refusals reported as an invalid record; the privacy refusals
// of final approval are expected without it.
const std::string kInvalid = "The vault record is invalid: ";

std::string message_of(const AppError& error) { return to_error_payload(error).message; }

// Turns an outcome into text that can be compared with the expected message. Success gives a
// marker that equals no message, so an unexpected success fails as a readable mismatch and error()
// is not called on an outcome that has no error.
template <class T>
std::string refusal(const Outcome<T>& outcome) {
  if (outcome) return "<succeeded>";
  return message_of(outcome.error());
}

// Gives a request that satisfies the rules for a first revision, so a test that changes one field
// knows which rule it breaks.
r::CreatePostRequest user_post(std::string text, std::string title = "A post") {
  r::CreatePostRequest request;
  request.title = std::move(title);
  request.text = std::move(text);
  request.origin = PostRevisionOrigin::user;
  request.authorship_state = PostRevisionAuthorship::user_authored;
  return request;
}

// The default authorship fits only a parent that is user_authored. After a model_generated or
// user_edited_model parent the caller must pass user_edited_model, or the append is refused.
r::AppendPostRevisionRequest append_of(const std::string& post_id, std::string text,
                                       PostRevisionAuthorship authorship = PostRevisionAuthorship::user_authored,
                                       PostRevisionOrigin origin = PostRevisionOrigin::user) {
  r::AppendPostRevisionRequest request;
  request.post_id = post_id;
  request.text = std::move(text);
  request.origin = origin;
  request.authorship_state = authorship;
  return request;
}

// Gives each test its own vault, a service path into it through make and append, and a direct SQL
// path through rows. The second serves to check what was stored and to plant states the service
// would not write.
class PostTest : public ::testing::Test {
 protected:
  // Declared before rows, whose initializer needs the path of a vault that already exists.
  PrivacyVault vault;
  TopicRows rows{vault.path()};

  // Uses EXPECT because GoogleTest's fatal ASSERT cannot be used in a function that returns a
  // value. On failure it returns an empty view, so the test goes on to failed checks and does not
  // read a missing value.
  r::PostLineageView make(const r::CreatePostRequest& request) {
    auto made = create_post(vault.path(), request);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().diagnostic());
    return made ? *made : r::PostLineageView{};
  }
  // Returns the whole lineage after the append, oldest revision first, so callers reach the new
  // revision by its position.
  r::PostLineageView append(const r::AppendPostRevisionRequest& request) {
    auto appended = append_post_revision(vault.path(), request);
    EXPECT_TRUE(appended.has_value()) << (appended ? "" : appended.error().diagnostic());
    return appended ? *appended : r::PostLineageView{};
  }
  std::int64_t count(std::string_view table) { return rows.number("SELECT count(*) FROM " + std::string{table}); }
  // Picks the newest row by rowid and not by time, because two events may carry the same
  // timestamp.
  std::string details(std::string_view event) {
    return rows.text("SELECT details_json FROM audit_events WHERE event_type='" + std::string{event} +
                     "' ORDER BY rowid DESC LIMIT 1");
  }
};

// One row of the rule table. An empty parent stands for a first revision, and an empty refusal
// means the combination is accepted.
struct ProvenanceCase {
  PostRevisionOrigin origin;
  PostRevisionAuthorship authorship;
  std::optional<PostRevisionAuthorship> parent;
  std::optional<std::string> run, provider, model;
  std::optional<std::string> refusal;
};

// Calls the rule function directly, without a vault, so each refusal comes from the provenance
// rules and not from storage or text checks.
TEST(RevisionProvenance, RulesInTheirOrder) {
  using A = PostRevisionAuthorship;
  const auto model = PostRevisionOrigin::model;
  const auto user = PostRevisionOrigin::user;
  const std::string together = "Model provenance must provide provider and model IDs together.";
  // Blank ids count as absent: "  " with model "m" is refused as half a pair, while a user
  // revision with only blank ids passes. A user revision with a provider but no model gets the
  // user-origin message and not the one about pairs. For user revisions the parent decides: none
  // or user_authored calls for user_authored, and either of the model states calls for
  // user_edited_model, so text that began with a model does not become user_authored by editing.
  const std::vector<ProvenanceCase> cases{
      {model, A::user_authored, {}, "run", "ollama", "m", "Model-origin revisions must retain model_generated authorship."},
      {model, A::model_generated, {}, "run", "ollama", {}, together},
      {model, A::model_generated, {}, {}, {}, "m", together},
      {model, A::model_generated, {}, {}, "  ", "m", together},
      {model, A::model_generated, {}, "run", {}, {}, "A provider run ID requires provider and model IDs."},
      {model, A::model_generated, {}, {}, "ollama", "m", {}},
      {model, A::model_generated, {}, {}, {}, {}, {}},
      {model, A::model_generated, A::user_authored, "run", "ollama", "m", {}},
      {user, A::user_authored, {}, {}, "ollama", {}, "User-origin revisions cannot claim provider provenance."},
      {user, A::user_authored, {}, {}, "   ", "", {}},
      {user, A::user_edited_model, {}, {}, {}, {},
       "User-origin revision authorship must be user_authored for this lineage."},
      {user, A::model_generated, A::user_authored, {}, {}, {},
       "User-origin revision authorship must be user_authored for this lineage."},
      {user, A::user_authored, A::model_generated, {}, {}, {},
       "User-origin revision authorship must be user_edited_model for this lineage."},
      {user, A::user_authored, A::user_edited_model, {}, {}, {},
       "User-origin revision authorship must be user_edited_model for this lineage."},
      {user, A::user_edited_model, A::model_generated, {}, {}, {}, {}},
      {user, A::user_edited_model, A::user_edited_model, {}, {}, {}, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // The index counts from zero in table order, so a new row is best added at the end if case
    // numbers in failure output are to stay the same.
    EXPECT_EQ(validate_revision_provenance(c.origin, c.authorship, c.parent, {c.run, c.provider, c.model}), c.refusal)
        << "case " << i;
  }
}

TEST_F(PostTest, CreateStoresThePostItsFirstRevisionAndOneAuditRow) {
  // Both fields carry outer spaces to show the difference: the title is trimmed, while the text is
  // kept exactly, since a revision is a snapshot.
  auto request = user_post("  Text with spaces  ", "  Launch notes \t");
  request.origin = PostRevisionOrigin::model;
  request.authorship_state = PostRevisionAuthorship::model_generated;
  request.provider_id = "ollama";
  request.model_id = "llama3";
  const auto view = make(request);
  EXPECT_EQ(view.post.title, "Launch notes");
  EXPECT_EQ(view.post.status, r::PostStatus::working);
  // The post's own counter starts at 1 with the first revision. Appends and approval raise it;
  // linking material does not.
  EXPECT_EQ(view.post.revision, 1u);
  EXPECT_EQ(view.post.updated_at, view.post.created_at);
  ASSERT_EQ(view.revisions.size(), 1u);
  const auto& first = view.revisions[0];
  EXPECT_EQ(view.post.current_revision_id, first.revision_id);
  EXPECT_EQ(first.text, "  Text with spaces  ");
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_TRUE(first.revision_id.starts_with("post_revision_"));
  EXPECT_TRUE(view.post.post_id.starts_with("post_"));
  // Keeps apart who saved and who wrote: the creation actor is the user even though the first text
  // came from a model.
  EXPECT_EQ(rows.text("SELECT provenance_json FROM posts"),
            R"({"creationActor":"user","initialAuthorshipState":"model_generated","initialRevisionOrigin":"model"})");
  EXPECT_EQ(rows.text("SELECT provenance_json FROM post_revisions"),
            R"({"authorshipState":"model_generated","origin":"model","recordedBy":"user"})");
  // The absent provider run is written as null, so the audit details have the same keys whether or
  // not a run is known.
  EXPECT_EQ(details("post_created"),
            R"({"authorshipState":"model_generated","modelId":"llama3","origin":"model","providerId":"ollama",)"
            R"("providerRunId":null,"revisionId":")" + first.revision_id + R"(","sequence":1})");
  // The join has no condition and gives one row only because there is one post and one matching
  // event. The final 1 is SQLite's true: the event and the post carry the same timestamp, which
  // two separate clock readings would not assure.
  EXPECT_EQ(rows.text("SELECT record_type||'/'||record_id||'/'||actor||'/'||(occurred_at=created_at) "
                      "FROM audit_events, posts WHERE event_type='post_created'"),
            "post/" + view.post.post_id + "/user/1");
  // Nulls are written, never left out.
  const std::string written = json::write_compact(view);
  // Searches for both keys together, so the pair must be present as nulls and stand side by side.
  EXPECT_NE(written.find(R"("finalApprovedRevisionId":null,"approvedAt":null)"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("parentRevisionId":null)"), std::string::npos);
  EXPECT_NE(written.find(R"("providerRunId":null)"), std::string::npos);
  // U+3000 is the ideographic space, so trimming covers more than ASCII; a title that is empty
  // afterwards gets the default. This makes a second post and therefore has to follow the queries
  // above that count on one row.
  EXPECT_EQ(make(user_post("x", " \u3000 ")).post.title, "Untitled post");
}

TEST_F(PostTest, RefusedCreatesWriteNothing) {
  // Blank text is refused even when made of a newline and a no-break space, so the emptiness test
  // is wider than ASCII. Text with some content keeps its spaces.
  EXPECT_EQ(refusal(create_post(vault.path(), user_post(" \n\u00a0"))), kInvalid + "Post revision text cannot be empty.");
  auto claims = user_post("text");
  // A run id alone is enough to count as provider provenance.
  claims.provider_run_id = "run_1";
  EXPECT_EQ(refusal(create_post(vault.path(), claims)),
            kInvalid + "User-origin revisions cannot claim provider provenance.");
  auto edited = user_post("text");
  // There is no parent whose model text could have been edited, so a first user revision must be
  // user_authored.
  edited.authorship_state = PostRevisionAuthorship::user_edited_model;
  EXPECT_EQ(refusal(create_post(vault.path(), edited)),
            kInvalid + "User-origin revision authorship must be user_authored for this lineage.");
  // Counted after all three refusals, so neither a row nor an audit event may remain from any of
  // them.
  EXPECT_EQ(count("posts"), 0);
  EXPECT_EQ(count("post_revisions"), 0);
  EXPECT_EQ(count("audit_events"), 0);
  // Not a vault comes first, even with an invalid request.
  auto not_vault = create_post(vault.scratch() / "nowhere", user_post(""));
  // The request also has empty text, which would be refused by itself. Getting not_a_vault shows
  // that the location is checked before the request.
  ASSERT_FALSE(not_vault);
  EXPECT_EQ(to_error_payload(not_vault.error()).code, "not_a_vault");
}

TEST_F(PostTest, AppendsFormOneChainUnderTheRules) {
  // Starts from a model draft so that the default authorship of append_of is wrong for this post,
  // which lets the refusals below show which rule is checked first.
  auto model = user_post("drafted");
  model.origin = PostRevisionOrigin::model;
  model.authorship_state = PostRevisionAuthorship::model_generated;
  const auto created = make(model);
  const std::string id = created.post.post_id;
  // Breaks two rules, since the text is unchanged and the authorship does not fit; the unchanged
  // text is the one reported.
  EXPECT_EQ(refusal(append_post_revision(vault.path(), append_of(id, "drafted"))),
            kInvalid + "A new post revision must change the text snapshot.");
  // With the text really changed, the same authorship now draws the lineage rule.
  EXPECT_EQ(refusal(append_post_revision(vault.path(), append_of(id, "edited"))),
            kInvalid + "User-origin revision authorship must be user_edited_model for this lineage.");
  // Blank text is reported ahead of the wrong authorship.
  EXPECT_EQ(refusal(append_post_revision(vault.path(), append_of(id, "  "))),
            kInvalid + "Post revision text cannot be empty.");
  // The id is matched exactly: one trailing space makes it unknown, and the message repeats it
  // with that space. Linking support trims its ids instead.
  EXPECT_EQ(refusal(append_post_revision(vault.path(), append_of(id + " ", "x"))),
            kInvalid + "Post " + id + " " + " was not found.");
  // Still the one revision and the one event of the creation, so the four refusals stored nothing.
  EXPECT_EQ(count("post_revisions"), 1);
  EXPECT_EQ(count("audit_events"), 1);

  // One added space is a change, because the snapshots are compared exactly and without trimming.
  append(append_of(id, "drafted ", PostRevisionAuthorship::user_edited_model));
  // The parent is now user_edited_model and not model_generated, and the same authorship is still
  // required, so the mark of a model's draft passes down the chain.
  const auto third = append(append_of(id, "final words", PostRevisionAuthorship::user_edited_model));
  EXPECT_EQ(third.post.revision, 3u);
  ASSERT_EQ(third.revisions.size(), 3u);
  EXPECT_EQ(third.post.current_revision_id, third.revisions[2].revision_id);
  // Sequences run 1, 2, 3 without gaps and each revision names the one before it; only the first
  // has no parent.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(third.revisions[i].sequence, i + 1);
    EXPECT_EQ(third.revisions[i].parent_revision_id,
              i == 0 ? std::nullopt : std::optional<std::string>{third.revisions[i - 1].revision_id});
  }
  // The post's last change and the new revision's creation share one timestamp.
  EXPECT_EQ(third.post.updated_at, third.revisions[2].created_at);
  EXPECT_EQ(details("post_revision_created"),
            R"({"authorshipState":"user_edited_model","modelId":null,"origin":"user","parentRevisionId":")" +
                third.revisions[1].revision_id + R"(","providerId":null,"providerRunId":null,"revisionId":")" +
                third.revisions[2].revision_id + R"(","sequence":3})");
}

TEST_F(PostTest, SequenceOverflowIsRefused) {
  const auto view = make(user_post("one"));
  // 4294967295 is the largest unsigned 32-bit value, so adding 1 would wrap to 0 and break the
  // order of the chain. The value is planted by SQL because reaching it by appends is not
  // practical.
  rows.exec("UPDATE post_revisions SET sequence=4294967295");
  EXPECT_EQ(refusal(append_post_revision(vault.path(), append_of(view.post.post_id, "two"))),
            kInvalid + "Post revision sequence overflowed.");
  EXPECT_EQ(count("post_revisions"), 1);
}

TEST_F(PostTest, ListOrdersByLastChangeAndReaderErrorsFailTheRead) {
  // A vault without posts gives a successful, empty list and not an error.
  auto listed = list_posts(vault.path());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  const auto older = make(user_post("one", "older"));
  const auto newer = make(user_post("two", "newer"));
  // Changing the older post must bring it to the front, which tells an order by last change from
  // an order by creation.
  append(append_of(older.post.post_id, "one more"));
  listed = list_posts(vault.path());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].title, "older");
  EXPECT_EQ((*listed)[1].post_id, newer.post.post_id);
  // Equal times: the later id first.
  rows.exec("UPDATE posts SET updated_at='2026-01-01T00:00:00+00:00'");
  listed = list_posts(vault.path());
  ASSERT_TRUE(listed);
  // The post made second comes first on a tie, so the test relies on a later id sorting after an
  // earlier one.
  EXPECT_EQ((*listed)[0].post_id, newer.post.post_id);

  // SQLite applies this setting to the connection it runs on, so it has to come before the
  // updates; otherwise the table's checks would reject the unknown words.
  rows.exec("PRAGMA ignore_check_constraints=ON");  // a row written by a damaged or later store
  rows.exec("UPDATE posts SET status='draft' WHERE title='newer'");
  // One unreadable row fails the whole list. The caller gets an error that names the value, not a
  // shorter list.
  EXPECT_EQ(refusal(list_posts(vault.path())), kInvalid + "Unknown post status draft.");
  // Damages the other post's revisions, so this error comes from reading revisions, while its post
  // row still holds a known status.
  rows.exec("UPDATE post_revisions SET origin='robot' WHERE post_id='" + older.post.post_id + "'");
  EXPECT_EQ(refusal(load_post_lineage(vault.path(), older.post.post_id)), kInvalid + "Unknown post revision origin robot.");
}

TEST_F(PostTest, SupportingMaterialLinks) {
  // Exists as a story only, which lets the topic role below fail on an id that is real but of
  // another kind.
  rows.story("story_1", "A story", "active", "draft");
  rows.capture_topic("topic_1", "A topic", "2026-01-01T00:00:00+00:00");
  const auto view = make(user_post("text"));
  const std::string id = view.post.post_id;
  // Ids are checked for blanks before any lookup, so both blank cases give the same message
  // whichever id is empty.
  EXPECT_EQ(refusal(link_post_support(vault.path(), "   ", r::PostSupportRole::story, "story_1")),
            kInvalid + "Post and supporting-material IDs are required.");
  EXPECT_EQ(refusal(link_post_support(vault.path(), id, r::PostSupportRole::story, "")),
            kInvalid + "Post and supporting-material IDs are required.");
  // The role decides where the target is looked up: story_1 is there, but not as a topic. The
  // message uses the stored name of the role, post_topic.
  EXPECT_EQ(refusal(link_post_support(vault.path(), id, r::PostSupportRole::topic, "story_1")),
            kInvalid + "Supporting material story_1 does not exist for role post_topic.");
  EXPECT_EQ(refusal(link_post_support(vault.path(), "post_missing", r::PostSupportRole::story, "story_1")),
            kInvalid + "Post post_missing was not found.");
  // Counted after the refusals, so none of them may leave a link behind.
  EXPECT_EQ(count("record_relationships"), 0);

  // Both ids carry outer whitespace and must be trimmed before lookup and storage; the stored row
  // below holds the bare values.
  auto linked = link_post_support(vault.path(), " " + id + "\n", r::PostSupportRole::story, "\tstory_1 ");
  ASSERT_TRUE(linked) << linked.error().diagnostic();
  // Linking the same target in the same role again succeeds and returns an equal view, so a caller
  // may repeat the request. The single audit event checked below shows that the repeat writes
  // nothing.
  auto again = link_post_support(vault.path(), id, r::PostSupportRole::story, "story_1");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *linked);
  ASSERT_EQ(linked->supporting_material.size(), 1u);
  const auto& link = linked->supporting_material[0];
  EXPECT_EQ(link.role, r::PostSupportRole::story);
  EXPECT_EQ(link.target_id, "story_1");
  EXPECT_EQ(rows.text("SELECT from_type||'/'||from_id||'/'||relationship_type||'/'||to_type||'/'||to_id||' '||"
                      "provenance_json FROM record_relationships"),
            "post/" + id + R"(/post_story/story/story_1 {"creationActor":"user","semanticRole":"post_story"})");
  EXPECT_EQ(rows.number("SELECT count(*) FROM audit_events WHERE event_type='post_support_linked'"), 1);
  EXPECT_EQ(details("post_support_linked"), R"({"relationshipId":")" + link.relationship_id +
                                                R"(","role":"post_story","targetId":"story_1","targetType":"story"})");
  // Adding a link changes neither the post's counter nor its updated_at, so it does not move the
  // post in the list.
  EXPECT_EQ(linked->post, view.post);  // the post row is untouched

  // Rows of other types are left out; equal times order by id.
  rows.exec("INSERT INTO record_relationships(relationship_id,from_type,from_id,relationship_type,to_type,to_id,"
            "provenance_json,created_at) VALUES ('relationship_0','post','" + id +
            "','post_mentions','story','story_1','{}','2000-01-01T00:00:00+00:00'),"
            "('relationship_2','post','" + id + "','post_topic','topic','topic_1','{}','" + link.created_at + "'),"
            "('relationship_1','post','" + id + "','post_topic','topic','topic_1x','{}','" + link.created_at + "')");
  // The vault now holds four links from this post. The post_mentions one has the oldest date and
  // would come first if it were not filtered out. The other three share one timestamp, and
  // relationship_2 was inserted before relationship_1, so insertion order cannot pass for order by
  // id.
  const auto read = load_post_lineage(vault.path(), id);
  ASSERT_TRUE(read);
  // Three, and one of them points at topic_1x, which was not created: the target is checked when a
  // link is made, not when it is read.
  ASSERT_EQ(read->supporting_material.size(), 3u);
  std::vector<std::string> ids;
  for (const auto& l : read->supporting_material) ids.push_back(l.relationship_id);
  std::vector<std::string> expected{"relationship_1", "relationship_2", link.relationship_id};
  // The id of the real link is generated, so its place among the planted ids is worked out by
  // sorting and not written down.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
}

// Adds only a short form of the approval call; the order is post id, then revision id, and since
// both are strings the compiler will not notice a swap.
class ApprovalTest : public PostTest {
 protected:
  Outcome<r::PostLineageView> approve(const std::string& post_id, const std::string& revision_id) {
    return approve_post_revision(vault.path(), {post_id, revision_id});
  }
};

// Approves the oldest of three revisions, to show that approval is not tied to the current one and
// that it closes the post to later edits.
TEST_F(ApprovalTest, AnyRevisionOfTheLineageMayBeApprovedOnce) {
  rows.story("story_1", "A story", "active", "draft");
  const auto created = make(user_post("First public text."));
  const std::string id = created.post.post_id;
  append(append_of(id, "Second public text."));
  const auto third = append(append_of(id, "Third public text."));
  const std::string first_id = third.revisions[0].revision_id;

  auto approved = approve(id, first_id);
  ASSERT_TRUE(approved) << approved.error().diagnostic();
  EXPECT_EQ(approved->post.status, r::PostStatus::final_approved);
  // Approval moves the current pointer back from the third revision to the first, so current and
  // approved text agree. The later revisions are not what the post now shows.
  EXPECT_EQ(approved->post.current_revision_id, first_id);
  EXPECT_EQ(approved->post.final_approved_revision_id, std::optional<std::string>{first_id});
  // One timestamp serves both fields, so the approval is also the post's last change.
  EXPECT_EQ(approved->post.approved_at, std::optional<std::string>{approved->post.updated_at});
  // Three revisions brought the counter to 3 and approval makes it 4, so after approval the
  // counter no longer equals the number of revisions.
  EXPECT_EQ(approved->post.revision, third.post.revision + 1);
  EXPECT_EQ(details("post_final_approved"), R"({"approvedRevisionId":")" + first_id +
                                                R"(","authorshipState":"user_authored","origin":"user","sequence":1})");

  // Repeating the approval is refused even for the same revision, unlike a repeated link, which is
  // accepted.
  EXPECT_EQ(refusal(approve(id, first_id)), kInvalid + "This post already has an explicitly approved final revision.");
  EXPECT_EQ(refusal(append_post_revision(vault.path(), append_of(id, "changed"))),
            kInvalid + "Final-approved posts cannot be edited without an explicit future reopen workflow.");
  // Approved posts still take links.
  EXPECT_TRUE(link_post_support(vault.path(), id, r::PostSupportRole::story, "story_1"));
  // The refused second approval must not add an event, so the count stays at one.
  EXPECT_EQ(rows.number("SELECT count(*) FROM audit_events WHERE event_type='post_final_approved'"), 1);
}

TEST_F(ApprovalTest, OnlyPublicSafeTextPasses) {
  // Registers the name that the first post uses; the second post does not contain it and serves as
  // the control.
  vault.add({testing::make_entity("entity_1", "Acme", r::EntityType::employer, "[EMPLOYER_1]")});
  const auto named = make(user_post("We helped Acme ship."));
  const auto other = make(user_post("Another post."));
  const std::string id = named.post.post_id;
  // Joins the counter and the status into one value, here "1working", so that a single comparison
  // after the refusals shows whether either moved.
  const auto before = rows.text("SELECT revision||status FROM posts WHERE post_id='" + id + "'");

  // The revision exists but belongs to the other post, so a revision id counts only together with
  // its own post.
  EXPECT_EQ(refusal(approve(id, other.revisions[0].revision_id)),
            kInvalid + "Post Revision " + other.revisions[0].revision_id + " was not found for final approval.");
  // A refusal for what the text holds says what to mend under a privacy code, never that the vault is invalid.
  const auto unsafe = approve(id, named.revisions[0].revision_id);
  // Asserted because the next lines read the error, which a successful outcome does not have.
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(to_error_payload(unsafe.error()).code, "privacy_approval_blocked");
  EXPECT_EQ(message_of(unsafe.error()),
            "Final approval requires the exact saved Revision to match Tellwick's public-safe text. Load the "
            "public-safe text, save a new Revision, and challenge it again.");
  // As with appends, the post id is not trimmed; the two spaces in the message are the one from
  // the id and the one from the sentence.
  EXPECT_EQ(refusal(approve(id + " ", named.revisions[0].revision_id)), kInvalid + "Post " + id + "  was not found.");
  EXPECT_EQ(rows.text("SELECT revision||status FROM posts WHERE post_id='" + id + "'"), before);
  EXPECT_EQ(rows.number("SELECT count(*) FROM audit_events WHERE event_type='post_final_approved'"), 0);

  // Saving the public-safe text as a new revision makes it approvable.
  auto safe = privacy::transform_confidentiality_for_public_use(vault.path(), {"We helped Acme ship."});
  ASSERT_TRUE(safe);
  // Index 1 is the revision just appended. Index 0 still holds the private name, since saving
  // public-safe text adds a revision and leaves the old one as it was.
  const auto saved = append(append_of(id, safe->public_safe_text));
  EXPECT_TRUE(approve(id, saved.revisions[1].revision_id));

  // The other post names nothing registered, so the item put into the vault here is what blocks
  // it. The message differs from the one above, because the remedy is to settle the review and not
  // to save another text.
  vault.put(testing::make_item("review_1", "x"));
  EXPECT_EQ(refusal(approve(other.post.post_id, other.revisions[0].revision_id)),
            "Final approval is blocked until confidentiality review is resolved: register or remove the private "
            "details the draft holds and resolve its open privacy reviews, then challenge it again.");
}

// Four threads append to one post at the same time. If reading the last sequence and writing the
// next one were not a single step, two of them could take the same number or the same parent.
TEST_F(PostTest, RacingAppendsNeverShareASequence) {
  const auto view = make(user_post("start"));
  const std::string id = view.post.post_id;
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the thread
    // runs; the rest is shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The texts run from "t0-0" to "t3-9" and are all different, so an append cannot be
        // refused for unchanged text, whatever the order.
        auto done = append_post_revision(vault.path(), append_of(id, "t" + std::to_string(t) + "-" + std::to_string(i)));
        if (!done) {
          // A database error is the one accepted failure, as writers may lose the race for the
          // lock. Any other code would mean that a race had broken a rule of the chain.
          EXPECT_EQ(to_error_payload(done.error()).code, "sqlite_error") << done.error().diagnostic();
          // Counted with an atomic because several threads may fail at once.
          ++failures;
        }
      }
    });
  }
  // All threads must end before the count of failures and the lineage are read, or the totals
  // could still change.
  for (auto& thread : threads) thread.join();
  const auto lineage = load_post_lineage(vault.path(), id);
  ASSERT_TRUE(lineage);
  // Of 40 attempts, 3 failures, for instance, would leave 37 appends and 38 revisions with the
  // first. The test thus holds for any number of lost races.
  const std::size_t appended = static_cast<std::size_t>(kThreads * kEach - failures.load());
  ASSERT_EQ(lineage->revisions.size(), appended + 1);
  for (std::size_t i = 0; i < lineage->revisions.size(); ++i) {
    // Sequences without gaps show that a failed append uses up no number, and the parent check
    // shows one line without branches.
    EXPECT_EQ(lineage->revisions[i].sequence, i + 1);
    if (i > 0) EXPECT_EQ(lineage->revisions[i].parent_revision_id, lineage->revisions[i - 1].revision_id);
  }
  EXPECT_EQ(lineage->post.current_revision_id, lineage->revisions.back().revision_id);
  // Only appends followed the creation, so the post's counter must equal the number of revisions;
  // a lost update would leave it lower.
  EXPECT_EQ(lineage->post.revision, lineage->revisions.size());
  // One event for the creation and one for each append that succeeded. More rows would mean that a
  // failed append had kept its event.
  EXPECT_EQ(static_cast<std::size_t>(count("audit_events")), lineage->revisions.size());
}

}  // namespace
}  // namespace tw::services::posts
