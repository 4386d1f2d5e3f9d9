// The review queue and the resolution of one review item.
#include <gtest/gtest.h>

#include "support/vault_builder.hpp"

#include <string>
#include <vector>

#include "services/privacy/entity_review.hpp"
#include "support/privacy_vault.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
namespace p = services::privacy;
namespace r = records;
using testing::make_alias;
using testing::make_entity;
using testing::make_item;
using testing::make_occurrence;
using testing::PrivacyVault;

// Checks how open review items are listed and what each kind of decision changes, using a vault
// made anew for each test. The queue tests write entities and items into it and compare the views
// that come back. The resolution tests start from two entities and two pending items, send
// requests through the service, then load the registry, item or source again to see what was
// stored. Changes stay in the vault between calls, so revisions, pending counts and tokens depend
// on the order of the requests within a test.
r::ReviewCandidateMatch candidate(std::string id, float score = 0.75f) { return {std::move(id), score, {"why"}}; }

// Sets only the id and the action; target, name, type and label keep their defaults. The refusal
// test relies on this to send same_entity without a target.
r::ResolveEntityReviewRequest request(std::string id, r::ReviewResolutionAction action) {
  r::ResolveEntityReviewRequest req;
  req.review_item_id = std::move(id);
  req.action = action;
  return req;
}

// The question follows from the candidates that remain once the item's own provisional entity and
// ids missing from the registry are set aside. With one left it asks about that one, with none it
// asks how to classify the term.
TEST(ReviewQueue, ViewsAskTheRightQuestionNewestFirst) {
  PrivacyVault vault;
  auto provisional = make_entity("entity_p", "Atlas", r::EntityType::project, "[PROJECT_1]",
                                 r::EntitySensitivity::private_, r::EntityStatus::provisional);
  provisional.occurrences.push_back(make_occurrence("source_a", "chars:0-4"));
  auto later_twin = provisional;  // a second provisional entity at the same place: the first wins
  later_twin.entity_id = "entity_p2";
  auto mail = make_entity("entity_m", "ops@example.com", r::EntityType::email, "[EMAIL_1]",
                          r::EntitySensitivity::ask_before_cloud);
  auto mine = make_entity("entity_u", "Thing", r::EntityType::user_defined, "[ENTITY_1]");
  vault.add({provisional, later_twin, mail, mine});

  auto only_own = make_item("review_1", "Atlas");
  // The sole candidate is the provisional entity made for this very item, so there is nothing to
  // compare with and the question is the open "How should" form.
  only_own.candidate_matches = {candidate("entity_p")};
  auto asks_second = make_item("review_2", "Atlas");
  // entity_p is listed first but is the item's own entity, so the question is about entity_m. Its
  // e-mail type also changes the wording to "the same email address as".
  asks_second.candidate_matches = {candidate("entity_p"), candidate("entity_m", 0.82f)};
  auto deleted = make_item("review_3", "Orion");
  deleted.locator = "chars:9-14";
  // entity_gone is in no registry entry and drops out of the view, which leaves "Thing" as the one
  // candidate and the subject of the question.
  deleted.candidate_matches = {candidate("entity_gone"), candidate("entity_u")};
  deleted.created_at = "2026-03-01T11:00:00+00:00";
  // Another record and locator than the occurrence of entity_p, so this item gets no provisional
  // entity. The source stored below under this id supplies the display name.
  deleted.record_id = "source_b";
  // Already closed: missing from the pending list of three, counted in the full list of four.
  auto closed = make_item("review_4", "Gone", "project", "dismissed");
  // Each item names its document: a source's display name, none for a record that reads nowhere.
  r::SourceDocument source;
  source.source_id = "source_b";
  source.display_name = "Jordan resume.docx";
  source.imported_at = source.updated_at = "2026-03-01T09:00:00+00:00";
  vault.put_source(source);
  vault.put(only_own);
  vault.put(asks_second);
  vault.put(deleted);
  vault.put(closed);
  // Three entries that must not count as items: an upper-case extension, no extension, and a
  // folder with an item-like name. Both files hold broken JSON, so reading them could not yield an
  // item.
  testing::write_file(vault.items_folder() / "x.JSON", "{");
  testing::write_file(vault.items_folder() / "noext", "{");
  fs::create_directories(vault.items_folder() / "a.json");

  auto views = p::list_entity_reviews(vault.path(), true);
  ASSERT_TRUE(views) << views.error().diagnostic();
  ASSERT_EQ(views->size(), 3u);
  EXPECT_EQ((*views)[0].review_item_id, "review_3");  // the newest first
  EXPECT_EQ((*views)[0].question, "Is \"Orion\" the same entity as \"Thing\"?");
  ASSERT_EQ((*views)[0].candidates.size(), 1u);
  EXPECT_EQ((*views)[0].provisional_entity_id, std::nullopt);
  EXPECT_EQ((*views)[0].record_display_name, "Jordan resume.docx");
  // The two remaining views are told apart by id, because the test does not fix their order
  // relative to each other.
  for (const auto& view : std::vector<r::EntityReviewView>((*views).begin() + 1, (*views).end())) {
    EXPECT_EQ(view.provisional_entity_id, "entity_p");
    EXPECT_EQ(view.record_display_name, std::nullopt);
    if (view.review_item_id == "review_1") {
      EXPECT_EQ(view.question, "How should Tellwick classify \"Atlas\"?");
      ASSERT_EQ(view.candidates.size(), 1u);
      EXPECT_TRUE(view.candidates[0].provisional);
    } else {
      EXPECT_EQ(view.question, "Is \"Atlas\" the same email address as \"ops@example.com\"?");
      ASSERT_EQ(view.candidates.size(), 2u);
      // The view spells this sensitivity without separators, unlike the entity type "user_defined"
      // in the JSON below, which keeps its underscore.
      EXPECT_EQ(view.candidates[1].sensitivity, "askbeforecloud");
    }
  }
  // The comparison starts at extractionConfidence, so the fields before it are not pinned. From
  // there on key order, number format and the explicit null for a missing provisional entity are
  // all fixed.
  const auto text = json::write_compact((*views)[0]);
  EXPECT_EQ(text.substr(text.find("\"extractionConfidence\"")),
            "\"extractionConfidence\":0.92,\"typeConfidence\":0.84,\"identityMatchConfidence\":0.0,\"risk\":\"medium\","
            "\"status\":\"pending\",\"question\":\"Is \\\"Orion\\\" the same entity as \\\"Thing\\\"?\","
            "\"provisionalEntityId\":null,\"candidates\":[{\"entityId\":\"entity_u\",\"canonicalName\":\"Thing\","
            "\"publicToken\":\"[ENTITY_1]\",\"entityType\":\"user_defined\",\"sensitivity\":\"private\",\"score\":0.75,"
            "\"reasons\":[\"why\"],\"provisional\":false}],\"createdAt\":\"2026-03-01T11:00:00+00:00\","
            "\"recordDisplayName\":\"Jordan resume.docx\"}");

  auto all = p::list_entity_reviews(vault.path(), false);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 4u);
}

TEST(ReviewQueue, FailuresAndEmptyQueue) {
  PrivacyVault vault;
  // A vault without an items folder has an empty queue; this is not an error.
  fs::remove_all(vault.items_folder());
  EXPECT_TRUE(p::list_entity_reviews(vault.path(), true)->empty());
  // Without a registry the queue is still served, and the missing file is named.
  fs::remove(vault.registry_file());
  EXPECT_TRUE(p::list_entity_reviews(vault.path(), true)->empty());
  EXPECT_TRUE(testing::reported_skipped(vault.path(), "privacy/entity-registry.json"));
  EXPECT_EQ(p::list_entity_reviews(vault.scratch() / "nowhere", true).error().kind(), ErrorKind::NotAVault);
}

// Common start for the resolution tests. review_p belongs to the provisional entity_p, while
// review_n has no entity of its own, so one action can be tried on both paths.
class Resolution : public ::testing::Test {
 protected:
  void SetUp() override {
    auto target = make_entity("entity_t", "Acme", r::EntityType::employer, "[EMPLOYER_1]");
    // Has the same normalised value as the name in review_n but is rejected, so linking that item
    // cannot simply count the alias as present.
    target.aliases.push_back(make_alias("ACME CORP", "acmecorp", "rejected"));
    auto provisional = make_entity("entity_p", "Zephyr", r::EntityType::project, "[PROJECT_1]",
                                   r::EntitySensitivity::private_, r::EntityStatus::provisional);
    provisional.aliases.push_back(make_alias("Zephyr", "zephyr", "inferred"));
    // This place is what ties entity_p to review_p; the service finds an item's provisional entity
    // by record and locator.
    provisional.occurrences.push_back(make_occurrence("source_a", "chars:0-4"));
    vault.add({target, provisional});
    auto reg = vault.registry();
    // Tokens numbered 1 are already taken for these two prefixes. CLIENT and ENTITY have no
    // counter yet, so the first token made for either ends in 1.
    reg.token_counters = {{"EMPLOYER", 1}, {"PROJECT", 1}};
    vault.save(reg);
    with_provisional = make_item("review_p", "Zephyr");
    plain = make_item("review_n", "Acme Corp");
    // Moved away from chars:0-4 so that this item does not pick up entity_p as its provisional
    // entity.
    plain.locator = "chars:20-29";
    vault.put(with_provisional);
    vault.put(plain);
  }

  // On failure this records the diagnostic and returns an empty result, so the caller's later
  // checks still run without reading a value that is not there.
  r::ReviewResolutionResult resolve(const r::ResolveEntityReviewRequest& req) {
    auto result = p::resolve_entity_review(vault.path(), req);
    EXPECT_TRUE(result) << result.error().diagnostic();
    return result ? *result : r::ReviewResolutionResult{};
  }

  // Returns a reference into `reg`, so the registry passed in must outlive it and must not be
  // reassigned while it is in use. An unknown id fails the test and yields an empty entity.
  const r::PrivateEntity& entity(const r::PrivateEntityRegistry& reg, std::string_view id) {
    for (const auto& e : reg.entities)
      if (e.entity_id == id) return e;
    // Static because the function returns a reference, which would dangle if this were an ordinary
    // local.
    static r::PrivateEntity none;
    ADD_FAILURE() << "no entity " << id;
    return none;
  }

  PrivacyVault vault;
  r::EntityReviewItem with_provisional;
  r::EntityReviewItem plain;
};

TEST_F(Resolution, SameEntityAddsAnAliasOrMergesTheProvisionalEntity) {
  auto req = request("review_n", r::ReviewResolutionAction::same_entity);
  req.target_entity_id = "entity_t";
  const auto result = resolve(req);
  EXPECT_EQ(result.status, "resolved_same_entity");
  EXPECT_EQ(result.affected_entity_id, "entity_t");
  // Two items were pending and review_n is now closed, which leaves review_p.
  EXPECT_EQ(result.pending_review_count, 1u);
  EXPECT_EQ(result.message, "Entity linked and its durable alias mapping was updated.");
  auto reg = vault.registry();
  EXPECT_EQ(reg.revision, 2u);
  const auto& target = entity(reg, "entity_t");
  // Only a rejected alias held the name: a new confirmed one is appended beside it.
  ASSERT_EQ(target.aliases.size(), 2u);
  EXPECT_EQ(target.aliases[0].status, "rejected");
  EXPECT_EQ(target.aliases[1], (r::EntityAlias{"Acme Corp", "acmecorp", "confirmed", "user"}));
  // Linking an item that has no provisional entity adds the alias only; the item's place is not
  // recorded as an occurrence.
  EXPECT_TRUE(target.occurrences.empty());
  EXPECT_EQ(target.revision, 2u);

  auto merge = request("review_p", r::ReviewResolutionAction::same_entity);
  merge.target_entity_id = "entity_t";
  // The outer spaces show two treatments: the entity gets the trimmed name, while the resolution
  // record further down keeps the text as it was sent.
  merge.canonical_name = "  Acme Group ";
  EXPECT_EQ(resolve(merge).pending_review_count, 0u);
  // Reassigning the registry ends the life of what `target` refers to, so the checks from here on
  // use new references.
  reg = vault.registry();
  const auto& survivor = entity(reg, "entity_t");
  const auto& merged = entity(reg, "entity_p");
  EXPECT_EQ(survivor.canonical_name, "Acme Group");
  // A merged entity stays in the registry and points to the survivor. Its token is retired there
  // and gets a redirect, so [PROJECT_1] can still be traced to entity_t.
  EXPECT_EQ(merged.status, r::EntityStatus::merged);
  EXPECT_EQ(merged.redirect_to_entity_id, "entity_t");
  EXPECT_EQ(survivor.retired_tokens, std::vector<std::string>{"[PROJECT_1]"});
  ASSERT_EQ(reg.token_redirects.size(), 1u);
  EXPECT_EQ(reg.token_redirects[0].reason, "merge");
  ASSERT_EQ(survivor.occurrences.size(), 1u);
  // The occurrence is copied to the survivor, not moved: the merged entity still has it.
  EXPECT_EQ(survivor.occurrences[0], merged.occurrences[0]);
  // The user alias from the item, then nothing from the merge (same normalised value).
  EXPECT_EQ(survivor.aliases.back(), (r::EntityAlias{"Zephyr", "zephyr", "confirmed", "user"}));

  const auto item_text = testing::read_file(vault.items_folder() / "review_p.json");
  const auto item = vault.item("review_p");
  EXPECT_EQ(item.status, "resolved_same_entity");
  // The stored keys come out in alphabetical order, and resolvedAt must equal the item's
  // updated_at, so both have to carry the same time.
  const auto record = json::write_value_compact(*item.resolution);
  EXPECT_EQ(record, "{\"action\":\"same_entity\",\"canonicalName\":\"  Acme Group \",\"entityId\":\"entity_t\","
                    "\"notes\":\"\",\"resolvedAt\":\"" +
                        item.updated_at + "\",\"resolvedBy\":\"user\",\"targetEntityId\":\"entity_t\"}");
}

TEST_F(Resolution, RelatedAndNewEntities) {
  auto related = request("review_n", r::ReviewResolutionAction::related_entity);
  related.target_entity_id = "entity_t";
  // A label of spaces is trimmed to an empty one and does not stop the relationship from being
  // made.
  related.relationship_label = "   ";
  const auto r1 = resolve(related);
  EXPECT_EQ(r1.status, "resolved_related_entity");
  auto reg = vault.registry();
  // review_n has no provisional entity, so a third one is created from its text to have something
  // to relate.
  ASSERT_EQ(reg.entities.size(), 3u);
  const auto& made = reg.entities.back();
  EXPECT_EQ(r1.affected_entity_id, made.entity_id);
  // The request names no type, so the new entity is user_defined and takes the ENTITY prefix.
  EXPECT_EQ(made.entity_type, r::EntityType::user_defined);
  EXPECT_EQ(made.public_token, "[ENTITY_1]");
  // One decision already brings the new entity to 3, so an entity's revision cannot be read as a
  // count of decisions.
  EXPECT_EQ(made.revision, 3u);
  EXPECT_EQ(made.canonical_name, "Acme Corp");
  ASSERT_EQ(made.relationships.size(), 1u);
  EXPECT_EQ(made.relationships[0].label, "");
  EXPECT_EQ(made.relationships[0].target_entity_id, "entity_t");
  // The relationship is stored on both ends, not just on the new entity.
  ASSERT_EQ(entity(reg, "entity_t").relationships.size(), 1u);

  auto fresh = request("review_p", r::ReviewResolutionAction::new_entity);
  // With a provisional entity at hand, new_entity confirms and corrects that one under its old id.
  // The other type is what forces a new token, since the prefix depends on it.
  fresh.entity_type = r::EntityType::client;
  const auto r2 = resolve(fresh);
  EXPECT_EQ(r2.affected_entity_id, "entity_p");
  reg = vault.registry();
  const auto& corrected = entity(reg, "entity_p");
  EXPECT_EQ(corrected.entity_type, r::EntityType::client);
  EXPECT_EQ(corrected.public_token, "[CLIENT_1]");
  EXPECT_EQ(corrected.status, r::EntityStatus::confirmed);
  // The old token is kept as retired and redirects to the same entity. The reason sets it apart
  // from a merge, where the redirect leads to another entity.
  EXPECT_EQ(corrected.retired_tokens, std::vector<std::string>{"[PROJECT_1]"});
  ASSERT_EQ(reg.token_redirects.size(), 1u);
  EXPECT_EQ(reg.token_redirects[0].surviving_entity_id, "entity_p");
  EXPECT_EQ(reg.token_redirects[0].reason, "manual_correction");
}

TEST_F(Resolution, IgnoreAndDismiss) {
  const auto ignored = resolve(request("review_p", r::ReviewResolutionAction::ignore_term));
  EXPECT_EQ(ignored.status, "ignored");
  // No entity is reported as affected, even though the provisional one is archived by the same
  // call.
  EXPECT_EQ(ignored.affected_entity_id, std::nullopt);
  auto reg = vault.registry();
  EXPECT_EQ(entity(reg, "entity_p").status, r::EntityStatus::archived);
  ASSERT_EQ(reg.ignored_terms.size(), 1u);
  EXPECT_EQ(reg.ignored_terms[0].normalized_value, "zephyr");
  EXPECT_EQ(reg.ignored_terms[0].scope, "vault");

  const auto dismissed = resolve(request("review_n", r::ReviewResolutionAction::dismiss));
  EXPECT_EQ(dismissed.status, "dismissed");
  EXPECT_EQ(dismissed.affected_entity_id, std::nullopt);
  // The registry began at 1 and these two decisions together brought it to 3.
  EXPECT_EQ(vault.registry().revision, 3u);
  const auto record = json::write_value_compact(*vault.item("review_n").resolution);
  // Only the start and end are compared, because resolvedAt between them changes with each run.
  // Values the request left out are written as null, while notes is an empty string.
  EXPECT_TRUE(record.starts_with("{\"action\":\"dismiss\",\"canonicalName\":null,\"entityId\":null,\"notes\":\"\","))
      << record;
  EXPECT_TRUE(record.ends_with(",\"resolvedBy\":\"user\",\"targetEntityId\":null}")) << record;
}

// Each refusal must leave the vault equal to its earlier snapshot, so checks on the request have
// to come before the first write.
TEST_F(Resolution, RefusalsWriteNothing) {
  struct Case {
    r::ResolveEntityReviewRequest req;
    ErrorKind kind;
    // Compared exactly, so an empty string here requires the error to have no text of its own.
    std::string text;
  };
  auto no_target = request("review_n", r::ReviewResolutionAction::same_entity);
  auto unknown_target = no_target;
  unknown_target.target_entity_id = "entity_x";
  // entity_p is the provisional entity of review_p, so the request would relate the entity to
  // itself.
  auto self = request("review_p", r::ReviewResolutionAction::related_entity);
  self.target_entity_id = "entity_p";
  // The second id is a path instead of a plain name, and the third is empty. Both get the same
  // answer as an id that does not exist.
  const std::vector<Case> cases = {
      {request("review_missing", r::ReviewResolutionAction::dismiss), ErrorKind::ReviewItemNotFound, ""},
      {request("../review_p", r::ReviewResolutionAction::dismiss), ErrorKind::ReviewItemNotFound, ""},
      {request("", r::ReviewResolutionAction::dismiss), ErrorKind::ReviewItemNotFound, ""},
      {no_target, ErrorKind::InvalidReviewResolution, "Select the existing entity this term should use."},
      {unknown_target, ErrorKind::EntityNotFound, ""},
      {self, ErrorKind::InvalidReviewResolution, "An entity cannot be related to itself. Choose Same entity instead."},
  };
  const auto before = vault.snapshot();
  for (const auto& c : cases) {
    auto result = p::resolve_entity_review(vault.path(), c.req);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), c.kind);
    EXPECT_EQ(result.error().text(), c.text);
    EXPECT_EQ(vault.snapshot(), before);
  }
  // A valid decision changes the vault, so a new snapshot is needed before the same item is tried
  // again.
  resolve(request("review_n", r::ReviewResolutionAction::dismiss));
  const auto after_first = vault.snapshot();
  auto twice = p::resolve_entity_review(vault.path(), request("review_n", r::ReviewResolutionAction::dismiss));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text(), "This review item has already been resolved.");
  EXPECT_EQ(vault.snapshot(), after_first);

  // Well-formed JSON that lacks the item's fields is reported with the same error kind as text
  // that cannot be parsed.
  testing::write_file(vault.items_folder() / "review_p.json", "{\"schemaVersion\":1}");
  EXPECT_EQ(p::resolve_entity_review(vault.path(), request("review_p", r::ReviewResolutionAction::dismiss)).error().kind(),
            ErrorKind::Json);
  EXPECT_EQ(p::resolve_entity_review(vault.scratch(), request("review_p", r::ReviewResolutionAction::dismiss)).error().kind(),
            ErrorKind::NotAVault);
}

TEST_F(Resolution, SourceScanCompletesWithItsLastItem) {
  r::SourceDocument source;
  source.source_id = "source_a";
  source.imported_at = source.updated_at = "2026-03-01T09:00:00+00:00";
  source.privacy_scan.status = r::PrivacyScanStatus::needs_review;
  // The scan is complete only when no listed item is pending, so both decisions below are needed,
  // and a dismissal counts as one.
  source.privacy_scan.review_item_ids = {"review_p", "review_n"};
  vault.put_source(source);

  resolve(request("review_p", r::ReviewResolutionAction::dismiss));
  // review_n is still pending after the first decision, so the source is not touched at all, not
  // even its updated_at.
  EXPECT_EQ(vault.source("source_a"), source);
  resolve(request("review_n", r::ReviewResolutionAction::dismiss));
  const auto done = vault.source("source_a");
  EXPECT_EQ(done.privacy_scan.status, r::PrivacyScanStatus::complete);
  EXPECT_NE(done.updated_at, source.updated_at);
  EXPECT_TRUE(done.privacy_scan.scanned_at.has_value());
}

TEST_F(Resolution, UnsafeIdsNeverBecomePaths) {
  // A listed id that is not a plain name stops the refresh like an unreadable item, even when
  // the file it would reach says "resolved".
  r::SourceDocument source;
  source.source_id = "source_a";
  source.imported_at = source.updated_at = "2026-03-01T09:00:00+00:00";
  source.privacy_scan.status = r::PrivacyScanStatus::needs_review;
  source.privacy_scan.review_item_ids = {"review_p", "../../escape"};
  vault.put_source(source);
  // Puts a closed item where the second id would lead. If that id were followed, both items would
  // look resolved and the scan would complete. The assertion matters: without this file the test
  // would prove nothing.
  ASSERT_TRUE(io::write_json_atomic(vault.path() / "escape.json", make_item("review_x", "X", "project", "dismissed")));
  resolve(request("review_p", r::ReviewResolutionAction::dismiss));
  EXPECT_EQ(vault.source("source_a"), source);

  // An item whose record id is not a plain name refers to no source, even one it would reach.
  source.privacy_scan.review_item_ids = {"review_p"};
  vault.put_source(source);
  auto odd = make_item("review_odd", "Nimbus");
  odd.record_id = "../metadata/source_a";
  vault.put(odd);
  resolve(request("review_odd", r::ReviewResolutionAction::dismiss));
  EXPECT_EQ(vault.source("source_a"), source);
}

}  // namespace
}  // namespace tw
