// Review items, the resolution request and its answer: exact texts, reading back, refusals.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "records/privacy/review_item.hpp"
#include "records/privacy/review_resolution.hpp"

namespace tw::records {
namespace {

// Pins the JSON form of review items, of the request that resolves one and of the answer to it. A
// filled item is checked against a literal text in both directions, then sparse and refused items
// are read from text. The request is read from an already parsed value instead, which changes its
// messages: they have no line or column, and object keys are met in sorted order. The answer is
// only written here, at both ends of its pending count.
EntityReviewItem full_item() {
  EntityReviewItem it;
  it.schema_version = 4294967295u;
  it.review_item_id = "review_0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  it.record_type = "source";
  it.record_id = "source_1";
  it.locator = "chars:10-22";
  it.context_excerpt = "worked on \"Project Falcon\" at";
  it.matched_text = "Project Falcon";
  it.normalized_text = "project falcon";
  // Held as plain text and not as the entity type enum, so this spelling without an underscore is
  // kept, although the enum's own spelling is user_defined.
  it.suggested_entity_type = "userdefined";
  it.scores = {0.92f, 0.84f, 0.75f};
  // The second candidate has no reasons, which must be written as an empty list. The reasons key
  // is required on reading, so leaving it out would make the text unreadable.
  it.candidate_matches = {{"entity_1", 0.75f, {"Multiple existing entities share this normalized alias."}},
                          {"entity_2", 1.0f, {}}};
  it.risk = "high";
  it.status = "resolved_same_entity";
  // A free JSON value: pairs whose first part is a string build an object, and its keys are kept
  // sorted. The text below therefore starts with action although resolvedBy is given first. The
  // inner null is data and stays.
  it.resolution = nlohmann::json{{"resolvedBy", "user"}, {"action", "same_entity"}, {"entityId", nullptr}};
  it.created_at = "2026-03-01T09:00:00Z";
  it.updated_at = "2026-03-02T09:00:00Z";
  return it;
}

// The scores are written from floats with their short digits, and whole ones keep a decimal part,
// as in 1.0. The record's keys follow declared order, while those inside resolution are
// alphabetical.
constexpr std::string_view full_pretty = R"({
  "schemaVersion": 4294967295,
  "reviewItemId": "review_0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
  "recordType": "source",
  "recordId": "source_1",
  "locator": "chars:10-22",
  "contextExcerpt": "worked on \"Project Falcon\" at",
  "matchedText": "Project Falcon",
  "normalizedText": "project falcon",
  "suggestedEntityType": "userdefined",
  "scores": {
    "extraction": 0.92,
    "type": 0.84,
    "bestIdentityMatch": 0.75
  },
  "candidateMatches": [
    {
      "entityId": "entity_1",
      "score": 0.75,
      "reasons": [
        "Multiple existing entities share this normalized alias."
      ]
    },
    {
      "entityId": "entity_2",
      "score": 1.0,
      "reasons": []
    }
  ],
  "risk": "high",
  "status": "resolved_same_entity",
  "resolution": {
    "action": "same_entity",
    "entityId": null,
    "resolvedBy": "user"
  },
  "createdAt": "2026-03-01T09:00:00Z",
  "updatedAt": "2026-03-02T09:00:00Z"
})";

// The exact text guards the key names and layout; reading it back guards the values, among them
// the schema version at the top of the 32-bit unsigned range.
TEST(PrivacyReview, FullItemWritesExactTextAndReadsBack) {
  const auto item = full_item();
  EXPECT_EQ(json::write_pretty(item), full_pretty);
  auto back = json::read_bytes<EntityReviewItem>(full_pretty);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, item);
}

// Covers what an item may leave out, how unknown keys are treated and which values resolution can
// hold.
TEST(PrivacyReview, SparseItemAndFreeResolution) {
  // Scores come as an array here and are taken by position: extraction, type, best identity match.
  // Writing turns them into an object with named keys.
  constexpr std::string_view sparse =
      R"({"updatedAt":"u","createdAt":"c","status":"pending","risk":"medium","scores":[1,0.5,0],)"
      R"("suggestedEntityType":"user_defined","normalizedText":"n","matchedText":"m","contextExcerpt":"x",)"
      R"("locator":"l","recordId":"r","recordType":"story","reviewItemId":"review_1","schemaVersion":1,"unknown":[{"a":[]}]})";
  auto item = json::read_text<EntityReviewItem>(sparse);
  ASSERT_TRUE(item.has_value()) << item.error();
  EXPECT_FALSE(item->resolution.has_value());
  // The unknown key survives and is written after the declared ones, unlike the registry, which
  // drops such keys. Absent candidates become an empty list and an absent resolution becomes null.
  EXPECT_EQ(json::write_compact(*item),
            R"({"schemaVersion":1,"reviewItemId":"review_1","recordType":"story","recordId":"r","locator":"l",)"
            R"("contextExcerpt":"x","matchedText":"m","normalizedText":"n","suggestedEntityType":"user_defined",)"
            R"("scores":{"extraction":1.0,"type":0.5,"bestIdentityMatch":0.0},"candidateMatches":[],"risk":"medium",)"
            R"("status":"pending","resolution":null,"createdAt":"c","updatedAt":"u","unknown":[{"a":[]}]})");

  // Any value other than null is held as it came; objects come back with sorted keys.
  for (std::string_view res : {R"("text")", "12", R"([1,"a"])", "true", R"({"b":1,"a":{"d":2,"c":3}})"}) {
    // A fresh copy for each value; inserting into the same string again would give a second
    // resolution key, which is refused as a duplicate.
    std::string text{sparse};
    // Position 1 is just behind the opening brace, and the added comma joins the new key to the
    // rest: for 12 the text starts with {"resolution":12, and goes on with updatedAt.
    text.insert(1, std::string{R"("resolution":)"} + std::string{res} + ",");
    auto r = json::read_text<EntityReviewItem>(text);
    ASSERT_TRUE(r.has_value()) << res << ": " << r.error();
    ASSERT_TRUE(r->resolution.has_value()) << res;
    EXPECT_EQ(*r->resolution, nlohmann::json::parse(res)) << res;
  }
  // The prefix brings its own opening brace, so the one in the sparse text is cut off. Comparing
  // parsed values cannot show key order, because both sides are sorted, so the written text is
  // searched.
  auto sorted = json::read_text<EntityReviewItem>(std::string{R"({"resolution":{"b":1,"a":2},)"} + std::string{sparse.substr(1)});
  ASSERT_TRUE(sorted.has_value());
  EXPECT_NE(json::write_compact(*sorted).find(R"("resolution":{"a":2,"b":1})"), std::string::npos);
}

TEST(PrivacyReview, ItemRefusals) {
  // A complete item in array form, from which the rows with 15 and 17 elements are cut. It is read
  // first, so that their refusals can only come from the changed length.
  const std::string sixteen =
      R"([1,"r","source","s","l","x","m","n","project",[1,1,1],[],"high","pending",null,"c","u"])";
  ASSERT_TRUE(json::read_text<EntityReviewItem>(sixteen).has_value());
  struct Case {
    std::string_view name;
    // Owns its text because two rows are joined at run time; a view would be left pointing at a
    // destroyed temporary.
    std::string text;
    std::string message;
  };
  // A repeated key is refused as soon as its name has been read: the second status ends at column
  // 28, before its value. This holds after a null too, so having seen a key is tracked apart from
  // its value. In the fifteen-element row, the five characters cut off are the comma, the quoted u
  // and the bracket. Ten elements report 11, since the missing candidate list defaults and the
  // required risk is next.
  const std::vector<Case> cases = {
      {"candidate matches null", R"({"candidateMatches":null})", "invalid type: null, expected a sequence at line 1 column 24"},
      {"status twice", R"({"status":"pending","status":"pending"})", "duplicate field `status` at line 1 column 28"},
      {"resolution twice after null", R"({"resolution":null,"resolution":null})", "duplicate field `resolution` at line 1 column 31"},
      {"recordId missing before risk", R"({"schemaVersion":1,"reviewItemId":"r","recordType":"t"})",
       "missing field `recordId` at line 1 column 55"},
      {"schema version too large", R"({"schemaVersion":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {"schema version fraction", R"({"schemaVersion":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 20"},
      {"score null", R"({"scores":{"extraction":null}})", "invalid type: null, expected f32 at line 1 column 28"},
      // Refused rather than held as infinity, which would be written as null and no longer read back.
      {"score beyond f32", R"({"scores":{"extraction":1e39}})", "invalid value: floating point `1e39`, expected f32 at line 1 column 28"},
      {"scores null", R"({"scores":null})", "invalid type: null, expected struct ReviewScores at line 1 column 14"},
      {"scores array of 2", R"({"scores":[1,1]})",
       "invalid length 2, expected struct ReviewScores with 3 elements at line 1 column 15"},
      {"candidate without reasons", R"({"candidateMatches":[{"entityId":"e","score":1}]})",
       "missing field `reasons` at line 1 column 47"},
      {"candidate missing entityId before score", R"({"candidateMatches":[{"reasons":[]}]})",
       "missing field `entityId` at line 1 column 35"},
      {"fifteen elements", sixteen.substr(0, sixteen.size() - 5) + "]",
       "invalid length 15, expected struct EntityReviewItem with 16 elements at line 1 column 83"},
      {"ten elements", R"([1,"r","source","s","l","x","m","n","project",[1,1,1]])",
       "invalid length 11, expected struct EntityReviewItem with 16 elements at line 1 column 54"},
      {"seventeen elements", sixteen.substr(0, sixteen.size() - 1) + ",1]", "trailing characters at line 1 column 88"},
      {"a string", R"("item")", "invalid type: string \"item\", expected struct EntityReviewItem at line 1 column 6"},
  };
  for (const auto& c : cases) {
    auto r = json::read_text<EntityReviewItem>(c.text);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.message) << c.name;
  }
}

// The using declaration hides the project's own json namespace inside this test, so the reader is
// called with its full path.
TEST(PrivacyReview, ResolutionRequestFromValue) {
  using nlohmann::json;
  // In array form all seven positions must be there, even the optional ones, as null; six are
  // refused below.
  auto r = tw::json::read_value<ResolveEntityReviewRequest>(
      json::parse(R"(["review_1","dismiss",null,null,null,null,null])"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (ResolveEntityReviewRequest{"review_1", ReviewResolutionAction::dismiss}));
  // Both enums use the map form with null content here, and the order of the keys does not matter.
  r = tw::json::read_value<ResolveEntityReviewRequest>(json::parse(
      R"({"notes":"n","entityType":{"employer":null},"action":{"new_entity":null},"reviewItemId":"r","relationshipLabel":"l","canonicalName":"c","targetEntityId":"t"})"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (ResolveEntityReviewRequest{"r", ReviewResolutionAction::new_entity, "t", "c", EntityType::employer, "l", "n"}));
  // Key names are case-sensitive: ReviewItemId is just an unknown key, so its number is ignored
  // and does not clash with the real id. A null option reads the same as an absent one.
  r = tw::json::read_value<ResolveEntityReviewRequest>(
      json::parse(R"({"reviewItemId":"r","action":"dismiss","entityType":null,"notes":null,"ReviewItemId":5})"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (ResolveEntityReviewRequest{"r", ReviewResolutionAction::dismiss}));

  struct Case {
    std::string_view name;
    std::string_view request;
    std::string message;
  };
  // Present values are checked before missing keys are reported, so a wrong notes value hides the
  // absent id. Among present values the sorted order decides: canonicalName comes before
  // targetEntityId, and the message names 2 although 1 stands first in the text.
  const std::vector<Case> cases = {
      {"empty object", "{}", "missing field `reviewItemId`"},
      {"capital action", R"({"reviewItemId":"r","action":"Dismiss"})",
       "unknown variant `Dismiss`, expected one of `same_entity`, `related_entity`, `new_entity`, `ignore_term`, `dismiss`"},
      {"capital entity type", R"({"reviewItemId":"r","action":"dismiss","entityType":"Employer"})",
       "unknown variant `Employer`, expected one of `employer`, `client`, `project`, `product`, `system`, "
       "`repository`, `person`, `location`, `email`, `phone`, `url`, `account`, `identifier`, `organization`, `user_defined`"},
      {"action with content", R"({"reviewItemId":"r","action":{"dismiss":{}}})", "invalid type: map, expected unit"},
      {"action empty map", R"({"reviewItemId":"r","action":{}})", "invalid value: map, expected map with a single key"},
      {"action two keys", R"({"reviewItemId":"r","action":{"dismiss":null,"ignore_term":null}})",
       "invalid value: map, expected map with a single key"},
      {"action null", R"({"reviewItemId":"r","action":null})", "invalid type: null, expected string or map"},
      {"present error wins over missing", R"({"action":"dismiss","notes":3})", "invalid type: integer `3`, expected a string"},
      {"first sorted key wins", R"({"targetEntityId":1,"canonicalName":2,"reviewItemId":"r","action":"dismiss"})",
       "invalid type: integer `2`, expected a string"},
      {"array of 6", R"(["r","dismiss",null,null,null,null])",
       "invalid length 6, expected struct ResolveEntityReviewRequest with 7 elements"},
      {"array of 8", R"(["r","dismiss",null,null,null,null,null,null])", "invalid length 8, expected fewer elements in array"},
      {"a number", "5", "invalid type: integer `5`, expected struct ResolveEntityReviewRequest"},
  };
  for (const auto& c : cases) {
    // Parsing comes first and throws on malformed JSON, so each row has to be valid JSON and be
    // wrong only as a request.
    auto got = tw::json::read_value<ResolveEntityReviewRequest>(json::parse(c.request));
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.message) << c.name;
  }
}

TEST(PrivacyReview, ResolutionResultWrites) {
  // The absent entity id is written as null and the count of 0 is written too, so the answer has
  // the same keys in both cases.
  ReviewResolutionResult res{"review_1", "dismissed", std::nullopt, 0, "Dismissed."};
  EXPECT_EQ(json::write_compact(res),
            R"({"reviewItemId":"review_1","status":"dismissed","affectedEntityId":null,"pendingReviewCount":0,"message":"Dismissed."})");
  res.affected_entity_id = "entity_1";
  // The largest 64-bit unsigned value must come out with all its digits; passing it through a
  // double or a signed type would change them.
  res.pending_review_count = 18446744073709551615ull;
  EXPECT_EQ(json::write_compact(res),
            R"({"reviewItemId":"review_1","status":"dismissed","affectedEntityId":"entity_1","pendingReviewCount":18446744073709551615,"message":"Dismissed."})");
}

}  // namespace
}  // namespace tw::records
