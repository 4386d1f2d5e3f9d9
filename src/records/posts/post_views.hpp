/*
 * Defines what is sent back about posts, from a short summary up to the answer of a generation.
 * The views nest by value: a lineage holds one summary, its revisions and its support links, and a
 * generation result holds a lineage plus details of the run. That is why the smaller types are
 * declared first. The RecordDecl specializations follow the same order and map each member to its
 * JSON key.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/posts/post_enums.hpp"

namespace tw::records {

struct PostSummaryView {
  std::string post_id;
  std::string title;
  PostStatus status{};
  std::string current_revision_id;
  // Kept apart from `current_revision_id` so the two can differ, as when a post is edited after
  // one of its revisions was approved.
  std::optional<std::string> final_approved_revision_id;
  // Times are held as strings throughout these views, so their format is up to the code that fills
  // them.
  std::optional<std::string> approved_at;
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 0;
  // What would keep the current revision and the title from final approval, as read now (the
  // sentences of a generation's answer).
  std::vector<std::string> privacy_warnings;

  bool operator==(const PostSummaryView&) const = default;
};

struct PostRevisionView {
  std::string revision_id;
  std::string post_id;
  std::uint32_t sequence = 0;
  // Links a revision to the one it came from by id, so history can be followed within the flat
  // list: look for the entry whose `revision_id` equals this value. None means no parent is
  // recorded.
  std::optional<std::string> parent_revision_id;
  std::string text;
  PostRevisionOrigin origin{};
  PostRevisionAuthorship authorship_state{};
  // Optional here but plain strings in `GeneratedPostResult`: a revision may have no model behind
  // it, while a generation result has to name its run, provider and model.
  std::optional<std::string> provider_run_id;
  std::optional<std::string> provider_id;
  std::optional<std::string> model_id;
  std::string created_at;

  bool operator==(const PostRevisionView&) const = default;
};

struct PostSupportLinkView {
  std::string relationship_id;
  // Pairs with `target_id` as in the link request; `relationship_id` identifies the link itself,
  // not the material.
  PostSupportRole role{};
  std::string target_id;
  std::string created_at;

  bool operator==(const PostSupportLinkView&) const = default;
};

struct PostLineageView {
  // The summary brings its own `privacy_warnings`, so a generation result holds two such lists:
  // one inside `lineage.post` and one at its top level.
  PostSummaryView post;
  std::vector<PostRevisionView> revisions;
  std::vector<PostSupportLinkView> supporting_material;

  bool operator==(const PostLineageView&) const = default;
};

struct GeneratedPostResult {
  PostLineageView lineage;
  std::string provider_run_id;
  std::string provider_id;
  std::string model_id;
  // What the confidentiality check behind final approval finds in the draft, one sentence per
  // finding, naming its kind and public token, never the private text.
  std::vector<std::string> privacy_warnings;
  // Set when another local model than the configured one wrote the draft, saying which and why.
  std::optional<std::string> model_note;

  bool operator==(const GeneratedPostResult&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::PostSummaryView> {
  using R = tw::records::PostSummaryView;
  static constexpr std::string_view name = "PostSummaryView";
  static constexpr bool strict = false;
  // Uses three kinds of entry: `field` for plain members, `optional` for the two approval members
  // that may be none, and `defaulted` for the warnings list, which is a vector and so has an empty
  // value to fall back on.
  static constexpr auto fields = std::make_tuple(
      field("postId", &R::post_id),
      field("title", &R::title),
      field("status", &R::status),
      field("currentRevisionId", &R::current_revision_id),
      optional("finalApprovedRevisionId", &R::final_approved_revision_id),
      optional("approvedAt", &R::approved_at),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("revision", &R::revision),
      defaulted("privacyWarnings", &R::privacy_warnings));
};

template <>
struct RecordDecl<tw::records::PostRevisionView> {
  using R = tw::records::PostRevisionView;
  static constexpr std::string_view name = "PostRevisionView";
  static constexpr bool strict = false;
  // The same provenance keys appear in the create and append requests, so a rename has to be made
  // in all three places to keep them alike.
  static constexpr auto fields = std::make_tuple(
      field("revisionId", &R::revision_id),
      field("postId", &R::post_id),
      field("sequence", &R::sequence),
      optional("parentRevisionId", &R::parent_revision_id),
      field("text", &R::text),
      field("origin", &R::origin),
      field("authorshipState", &R::authorship_state),
      optional("providerRunId", &R::provider_run_id),
      optional("providerId", &R::provider_id),
      optional("modelId", &R::model_id),
      field("createdAt", &R::created_at));
};

template <>
struct RecordDecl<tw::records::PostSupportLinkView> {
  using R = tw::records::PostSupportLinkView;
  static constexpr std::string_view name = "PostSupportLinkView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("relationshipId", &R::relationship_id),
      field("role", &R::role),
      field("targetId", &R::target_id),
      field("createdAt", &R::created_at));
};

template <>
struct RecordDecl<tw::records::PostLineageView> {
  using R = tw::records::PostLineageView;
  static constexpr std::string_view name = "PostLineageView";
  static constexpr bool strict = false;
  // Each entry holds another record or a list of records, and their keys come from the
  // specializations above.
  static constexpr auto fields = std::make_tuple(
      field("post", &R::post),
      field("revisions", &R::revisions),
      field("supportingMaterial", &R::supporting_material));
};

template <>
struct RecordDecl<tw::records::GeneratedPostResult> {
  using R = tw::records::GeneratedPostResult;
  static constexpr std::string_view name = "GeneratedPostResult";
  static constexpr bool strict = false;
  // `modelNote` is the one `std::optional` member in this header declared with `omit_if_none` and
  // not `optional`; keep that difference in mind when copying an entry for a new member.
  static constexpr auto fields = std::make_tuple(
      field("lineage", &R::lineage),
      field("providerRunId", &R::provider_run_id),
      field("providerId", &R::provider_id),
      field("modelId", &R::model_id),
      defaulted("privacyWarnings", &R::privacy_warnings),
      omit_if_none("modelNote", &R::model_note));
};

}  // namespace tw::json

// One line for each record above; the enums used as members need none.
TW_JSON_EXTERN_RECORD(tw::records::PostSummaryView);
TW_JSON_EXTERN_RECORD(tw::records::PostRevisionView);
TW_JSON_EXTERN_RECORD(tw::records::PostSupportLinkView);
TW_JSON_EXTERN_RECORD(tw::records::PostLineageView);
TW_JSON_EXTERN_RECORD(tw::records::GeneratedPostResult);
