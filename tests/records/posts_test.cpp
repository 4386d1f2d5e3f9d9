/*
 * Pins the JSON contract of the post records: the exact text written for a post's lineage and for
 * a generated result, and the requests that are read or refused. Two builders supply a filled and
 * a sparse lineage, whose expected texts are literals kept next to them; the sparse compact text
 * is used again as the inner part of the generated result. Views are written, compared, read back
 * and compared as values. Requests start from a parsed JSON value, so their refusals have no line
 * or column, and object keys are visited in sorted order instead of input order.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "record_test_support.hpp"
#include "records/posts/post_requests.hpp"
#include "records/posts/post_views.hpp"

namespace tw::records {
namespace {

using testing::Refusal;
using testing::value_refusal;

// Data for the filled case: an approved post whose current and final approved revision are both
// rev_2, two revisions linked through the parent id, and one supporting item. kFullLineageCompact
// repeats each value.
PostLineageView full_lineage() {
  PostLineageView v;
  // The values are matched to members by position, and several neighbours are strings, so swapping
  // two of them would still compile. 4294967295 is the largest unsigned 32-bit value and tests the
  // upper end of the revision number.
  v.post = {"post_1",
            "Shipping notes",
            PostStatus::final_approved,
            "rev_2",
            "rev_2",
            "2026-12-15T10:00:00+00:00",
            "2026-12-14T09:00:00+00:00",
            "2026-12-15T10:00:00+00:00",
            4294967295u,
            {"The draft names a registered employer (once)."}};
  // The first revision has no parent but has all three provider fields. Its text holds a line
  // break, quotation marks and the control character U+0001, which JSON does not allow unescaped
  // inside a string.
  v.revisions.push_back({"rev_1", "post_1", 1, std::nullopt, "Line one\nLine \"two\"\u0001",
                         PostRevisionOrigin::model, PostRevisionAuthorship::model_generated,
                         "provider_run_1", "ollama", "llama3", "2026-12-14T09:00:00+00:00"});
  // The second revision reverses the optionals: a parent, but no provider fields. Its slash and
  // accented letter must be written as they are, without escapes, and the fraction in the
  // timestamp must be kept.
  v.revisions.push_back({"rev_2", "post_1", 2, "rev_1", "Edited / caf\u00e9", PostRevisionOrigin::user,
                         PostRevisionAuthorship::user_edited_model, std::nullopt, std::nullopt,
                         std::nullopt, "2026-12-15T09:30:00.123+00:00"});
  v.supporting_material.push_back(
      {"rel_1", PostSupportRole::proof_point, "proof_1", "2026-12-14T09:05:00+00:00"});
  return v;
}

// Tests the other end of the ranges: empty title and text, absent optionals and no supporting
// material. The initializer of the post stops before the privacy warnings, which therefore stay
// empty and are written as [].
PostLineageView sparse_lineage() {
  PostLineageView v;
  v.post = {"post_9", "", PostStatus::working, "rev_9", std::nullopt, std::nullopt,
            "2026-12-14T09:00:00+00:00", "2026-12-14T09:00:00+00:00", 1};
  v.revisions.push_back({"rev_9", "post_9", 1, std::nullopt, "", PostRevisionOrigin::user,
                         PostRevisionAuthorship::user_authored, std::nullopt, std::nullopt,
                         std::nullopt, "2026-12-14T09:00:00+00:00"});
  return v;
}

constexpr const char* kFullLineageCompact =
    R"({"post":{"postId":"post_1","title":"Shipping notes","status":"final_approved",)"
    R"("currentRevisionId":"rev_2","finalApprovedRevisionId":"rev_2",)"
    R"("approvedAt":"2026-12-15T10:00:00+00:00","createdAt":"2026-12-14T09:00:00+00:00",)"
    R"("updatedAt":"2026-12-15T10:00:00+00:00","revision":4294967295,)"
    R"("privacyWarnings":["The draft names a registered employer (once)."]},)"
    R"("revisions":[{"revisionId":"rev_1","postId":"post_1","sequence":1,"parentRevisionId":null,)"
    R"("text":"Line one\nLine \"two\"\u0001","origin":"model","authorshipState":"model_generated",)"
    R"("providerRunId":"provider_run_1","providerId":"ollama","modelId":"llama3",)"
    R"("createdAt":"2026-12-14T09:00:00+00:00"},)"
    R"({"revisionId":"rev_2","postId":"post_1","sequence":2,"parentRevisionId":"rev_1",)"
    "\"text\":\"Edited / caf\u00e9\","
    R"("origin":"user","authorshipState":"user_edited_model","providerRunId":null,)"
    R"("providerId":null,"modelId":null,"createdAt":"2026-12-15T09:30:00.123+00:00"}],)"
    R"("supportingMaterial":[{"relationshipId":"rel_1","role":"proof_point","targetId":"proof_1",)"
    R"("createdAt":"2026-12-14T09:05:00+00:00"}]})";

// Has to remain a complete JSON object without surrounding blanks, because the generated result
// test splices it in as the value of "lineage".
constexpr const char* kSparseLineageCompact =
    R"({"post":{"postId":"post_9","title":"","status":"working","currentRevisionId":"rev_9",)"
    R"("finalApprovedRevisionId":null,"approvedAt":null,"createdAt":"2026-12-14T09:00:00+00:00",)"
    R"("updatedAt":"2026-12-14T09:00:00+00:00","revision":1,"privacyWarnings":[]},)"
    R"("revisions":[{"revisionId":"rev_9","postId":"post_9","sequence":1,"parentRevisionId":null,)"
    R"("text":"","origin":"user","authorshipState":"user_authored","providerRunId":null,)"
    R"("providerId":null,"modelId":null,"createdAt":"2026-12-14T09:00:00+00:00"}],)"
    R"("supportingMaterial":[]})";

constexpr const char* kSparseLineagePretty = R"({
  "post": {
    "postId": "post_9",
    "title": "",
    "status": "working",
    "currentRevisionId": "rev_9",
    "finalApprovedRevisionId": null,
    "approvedAt": null,
    "createdAt": "2026-12-14T09:00:00+00:00",
    "updatedAt": "2026-12-14T09:00:00+00:00",
    "revision": 1,
    "privacyWarnings": []
  },
  "revisions": [
    {
      "revisionId": "rev_9",
      "postId": "post_9",
      "sequence": 1,
      "parentRevisionId": null,
      "text": "",
      "origin": "user",
      "authorshipState": "user_authored",
      "providerRunId": null,
      "providerId": null,
      "modelId": null,
      "createdAt": "2026-12-14T09:00:00+00:00"
    }
  ],
  "supportingMaterial": []
})";

TEST(PostViews, LineageIsWrittenExactlyAndReadsBack) {
  const PostLineageView full = full_lineage();
  const PostLineageView sparse = sparse_lineage();
  EXPECT_EQ(tw::json::write_compact(full), kFullLineageCompact);
  EXPECT_EQ(tw::json::write_compact(sparse), kSparseLineageCompact);
  EXPECT_EQ(tw::json::write_pretty(sparse), kSparseLineagePretty);

  // Each lineage is read back from both layouts, and each layout goes through a different entry
  // point: compact text through read_text, indented text through read_bytes.
  for (const PostLineageView& v : {full, sparse}) {
    auto from_compact = tw::json::read_text<PostLineageView>(tw::json::write_compact(v));
    ASSERT_TRUE(from_compact) << from_compact.error();
    EXPECT_EQ(*from_compact, v);
    auto from_pretty = tw::json::read_bytes<PostLineageView>(tw::json::write_pretty(v));
    ASSERT_TRUE(from_pretty) << from_pretty.error();
    EXPECT_EQ(*from_pretty, v);
  }
}

// Covers the wrapper in two states, without and with privacy warnings. The warnings belong to the
// result itself and are separate from those inside the post.
TEST(PostViews, GeneratedResultWrapsTheLineage) {
  GeneratedPostResult r{sparse_lineage(), "provider_run_7", "openai", "gpt-x"};
  // Building the expected text from kSparseLineageCompact requires a nested lineage to be written
  // exactly as it is on its own.
  EXPECT_EQ(tw::json::write_compact(r),
            std::string{R"({"lineage":)"} + kSparseLineageCompact +
                R"(,"providerRunId":"provider_run_7","providerId":"openai","modelId":"gpt-x","privacyWarnings":[]})");
  // This round trip goes through a JSON value and not through text, so it checks to_value and
  // read_value as a pair.
  auto back = tw::json::read_value<GeneratedPostResult>(tw::json::to_value(r));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, r);
  // The first pass had an empty list, which would still compare equal if the warnings were lost on
  // the way; a filled list makes such a loss visible.
  r.privacy_warnings = {"The draft holds an unregistered e-mail address (once); register or remove it before final approval."};
  back = tw::json::read_value<GeneratedPostResult>(tw::json::to_value(r));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, r);
}

// The same request may come as an object (any key order, extra keys, one-member enumeration
// objects, nulls for the optional provider keys) or as an array in declared order.
TEST(PostRequests, ObjectAndArrayFormsReadTheSameRecord) {
  // The common result for the three inputs below. Provider keys that are left out, given as null
  // in an object, or given as null in an array must all end up as absent values.
  const CreatePostRequest bare{"T", "body", PostRevisionOrigin::user,
                               PostRevisionAuthorship::user_authored, std::nullopt, std::nullopt,
                               std::nullopt};
  for (const char* text : {
           R"({"title":"T","text":"body","origin":"user","authorshipState":"user_authored"})",
           R"({"modelId":null,"providerId":null,"providerRunId":null,"authorshipState":"user_authored",
               "origin":{"user":null},"text":"body","title":"T","extra":5})",
           R"(["T","body","user",{"user_authored":null},null,null,null])",
       }) {
    auto r = tw::json::read_value<CreatePostRequest>(nlohmann::json::parse(text));
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, bare) << text;
  }

  // An empty text is accepted here, so reading does not judge content. With the provider values
  // filled in, the last three array places are checked for order too.
  auto model = tw::json::read_value<AppendPostRevisionRequest>(nlohmann::json::parse(
      R"(["post_1","","model","model_generated","provider_run_1","ollama","m"])"));
  ASSERT_TRUE(model) << model.error();
  // The extra parentheses are needed because the preprocessor would otherwise split the macro
  // argument at the commas inside the braces.
  EXPECT_EQ(*model, (AppendPostRevisionRequest{"post_1", "", PostRevisionOrigin::model,
                                               PostRevisionAuthorship::model_generated,
                                               "provider_run_1", "ollama", "m"}));

  // The role is tried as a plain string, as a one-member object and as an array element; all three
  // must give the same request.
  for (const char* text : {R"({"postId":"p","role":"story","targetId":"story_1"})",
                           R"({"postId":"p","role":{"story":null},"targetId":"story_1"})",
                           R"(["p","story","story_1"])"}) {
    auto link = tw::json::read_value<LinkPostSupportingMaterialRequest>(nlohmann::json::parse(text));
    ASSERT_TRUE(link) << text << ": " << link.error();
    EXPECT_EQ(*link, (LinkPostSupportingMaterialRequest{"p", PostSupportRole::story, "story_1"}));
  }

  // The keys come in the reverse of declared order. The expected {"p","r"} shows that they are
  // matched by name; matching by position would swap the post and the revision.
  auto approve = tw::json::read_value<ApprovePostRevisionRequest>(
      nlohmann::json::parse(R"({"revisionId":"r","postId":"p"})"));
  ASSERT_TRUE(approve) << approve.error();
  EXPECT_EQ(*approve, (ApprovePostRevisionRequest{"p", "r"}));

  auto generate = tw::json::read_value<GeneratePostFromTopicRequest>(
      nlohmann::json::parse(R"(["topic_1","ollama","llama3"])"));
  ASSERT_TRUE(generate) << generate.error();
  EXPECT_EQ(*generate, (GeneratePostFromTopicRequest{"topic_1", "ollama", "llama3"}));
}

// Several rows hold more than one error, so they fix which one is reported. Object members are
// read first, in sorted key order, and missing keys are looked for afterwards: with "text":null
// and "origin":"bot", origin sorts first and its error wins, ahead of the null text and the
// missing title. Among missing keys, the first in declared order is named.
TEST(PostRequests, RefusalsCarryTheExactMessage) {
  // Arrays are read value by value before a surplus is noticed, so nine values starting with 5 are
  // refused for the number and not for their length. Optional fields still need a place: six
  // values for a seven-field request fail even though the absent one could be null. In object form
  // the same key may be left out.
  const Refusal rows[] = {
      {"origin sorts before text and the missing title is never reached",
       value_refusal<CreatePostRequest>, R"({"text":null,"origin":"bot"})",
       "unknown variant `bot`, expected `user` or `model`"},
      {"first missing key in declared order", value_refusal<CreatePostRequest>,
       R"({"text":"t","authorshipState":"user_authored"})", "missing field `title`"},
      {"key case matters", value_refusal<CreatePostRequest>,
       R"({"Title":"t","text":"t","origin":"user","authorshipState":"user_authored"})",
       "missing field `title`"},
      {"origin names are case-sensitive", value_refusal<AppendPostRevisionRequest>,
       R"({"postId":"p","text":"t","origin":"Model","authorshipState":"model_generated"})",
       "unknown variant `Model`, expected `user` or `model`"},
      {"authorship list", value_refusal<CreatePostRequest>,
       R"({"title":"t","text":"t","origin":"user","authorshipState":"mine"})",
       "unknown variant `mine`, expected one of `user_authored`, `user_edited_model`, "
       "`model_generated`"},
      {"role list in declared order", value_refusal<LinkPostSupportingMaterialRequest>,
       R"({"postId":"p","role":"proof-point","targetId":"x"})",
       "unknown variant `proof-point`, expected one of `evidence_source`, `evidence`, `story`, "
       "`proof_point`, `topic`, `theme`, `inspiration`, `target_context`, `voice_evidence`"},
      {"enumeration member value must be null", value_refusal<CreatePostRequest>,
       R"({"title":"t","text":"t","origin":{"user":1},"authorshipState":"user_authored"})",
       "invalid type: integer `1`, expected unit"},
      {"enumeration object needs one member", value_refusal<CreatePostRequest>,
       R"({"title":"t","text":"t","origin":{},"authorshipState":"user_authored"})",
       "invalid value: map, expected map with a single key"},
      {"enumeration of the wrong type", value_refusal<CreatePostRequest>,
       R"({"title":"t","text":"t","origin":null,"authorshipState":"user_authored"})",
       "invalid type: null, expected string or map"},
      {"provider keys are required for generation", value_refusal<GeneratePostFromTopicRequest>,
       R"({"topicId":"t","providerId":null,"modelId":"m"})", "invalid type: null, expected a string"},
      {"short array", value_refusal<ApprovePostRevisionRequest>, R"(["p"])",
       "invalid length 1, expected struct ApprovePostRevisionRequest with 2 elements"},
      {"long array", value_refusal<ApprovePostRevisionRequest>, R"(["p","r","x"])",
       "invalid length 3, expected fewer elements in array"},
      {"empty array", value_refusal<CreatePostRequest>, R"([])",
       "invalid length 0, expected struct CreatePostRequest with 7 elements"},
      {"array with a missing optional element", value_refusal<AppendPostRevisionRequest>,
       R"(["p","t","user","user_authored",null,null])",
       "invalid length 6, expected struct AppendPostRevisionRequest with 7 elements"},
      {"element type is reported before the length", value_refusal<CreatePostRequest>,
       R"([5,"t","user","user_authored",null,null,null,null,null])",
       "invalid type: integer `5`, expected a string"},
      {"link array", value_refusal<LinkPostSupportingMaterialRequest>, R"(["p","story"])",
       "invalid length 2, expected struct LinkPostSupportingMaterialRequest with 3 elements"},
      {"generation array", value_refusal<GeneratePostFromTopicRequest>, R"([])",
       "invalid length 0, expected struct GeneratePostFromTopicRequest with 3 elements"},
      {"null request", value_refusal<CreatePostRequest>, "null",
       "invalid type: null, expected struct CreatePostRequest"},
      {"string request is not parsed again", value_refusal<ApprovePostRevisionRequest>, R"("p")",
       "invalid type: string \"p\", expected struct ApprovePostRevisionRequest"},
      {"number request", value_refusal<LinkPostSupportingMaterialRequest>, "2",
       "invalid type: integer `2`, expected struct LinkPostSupportingMaterialRequest"},
      {"whole-number float is still a float", value_refusal<AppendPostRevisionRequest>,
       R"({"postId":2.0,"text":"t","origin":"user","authorshipState":"user_authored"})",
       "invalid type: floating point `2.0`, expected a string"},
  };
  for (const Refusal& row : rows) {
    // Each row carries its own reader, so a single loop can cover different request types; the
    // label tells which row failed.
    EXPECT_EQ(row.read(row.input), row.message) << row.label;
  }
}

}  // namespace
}  // namespace tw::records
