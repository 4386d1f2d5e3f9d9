/*
 * Defines what a caller sends to create, extend, approve, link or generate a post. Each request is
 * a plain struct with a matching RecordDecl that lists its JSON keys; `field` marks a required key
 * and `optional` one that may be missing. Ids travel as plain strings, and the types check nothing
 * about them, so whether a post or revision exists has to be settled by the code that handles the
 * request.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"
#include "records/posts/post_enums.hpp"

namespace tw::records {

struct CreatePostRequest {
  std::string title;
  std::string text;
  // Value-initialized to `user`, and the authorship below to `user_authored`; both keys are
  // declared with `field`, so the defaults matter only for requests built in C++.
  PostRevisionOrigin origin{};
  PostRevisionAuthorship authorship_state{};
  // The three provenance members are independent optionals: a text written by a user can leave
  // them all none.
  std::optional<std::string> provider_run_id;
  std::optional<std::string> provider_id;
  std::optional<std::string> model_id;

  bool operator==(const CreatePostRequest&) const = default;
};

struct AppendPostRevisionRequest {
  // Names the post to extend. No parent revision is part of the request, so the caller does not
  // choose one here.
  std::string post_id;
  std::string text;
  PostRevisionOrigin origin{};
  PostRevisionAuthorship authorship_state{};
  std::optional<std::string> provider_run_id;
  std::optional<std::string> provider_id;
  std::optional<std::string> model_id;
  // A new post title saved with the revision (object form only).
  std::optional<std::string> title;

  bool operator==(const AppendPostRevisionRequest&) const = default;
};

struct ApprovePostRevisionRequest {
  std::string post_id;
  // The revision is named outright instead of taking the current one, so an approval refers to the
  // text the caller meant even if a newer revision has been added since.
  std::string revision_id;

  bool operator==(const ApprovePostRevisionRequest&) const = default;
};

struct LinkPostSupportingMaterialRequest {
  std::string post_id;
  // Says in what capacity `target_id` supports the post; the id itself carries no kind, so the two
  // belong together.
  PostSupportRole role{};
  std::string target_id;

  bool operator==(const LinkPostSupportingMaterialRequest&) const = default;
};

// Both provider keys are required here, unlike the provenance keys of a revision.
struct GeneratePostFromTopicRequest {
  std::string topic_id;
  std::string provider_id;
  std::string model_id;

  bool operator==(const GeneratePostFromTopicRequest&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::CreatePostRequest> {
  using R = tw::records::CreatePostRequest;
  static constexpr std::string_view name = "CreatePostRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("title", &R::title),
      field("text", &R::text),
      field("origin", &R::origin),
      field("authorshipState", &R::authorship_state),
      optional("providerRunId", &R::provider_run_id),
      optional("providerId", &R::provider_id),
      optional("modelId", &R::model_id));
};

template <>
struct RecordDecl<tw::records::AppendPostRevisionRequest> {
  using R = tw::records::AppendPostRevisionRequest;
  static constexpr std::string_view name = "AppendPostRevisionRequest";
  static constexpr bool strict = false;
  // `title` uses `object_only` and stands last, so the entries before it keep the positions they
  // would have without it. In `CreatePostRequest` the title is a required `field` instead.
  static constexpr auto fields = std::make_tuple(
      field("postId", &R::post_id),
      field("text", &R::text),
      field("origin", &R::origin),
      field("authorshipState", &R::authorship_state),
      optional("providerRunId", &R::provider_run_id),
      optional("providerId", &R::provider_id),
      optional("modelId", &R::model_id),
      object_only("title", &R::title));
};

template <>
struct RecordDecl<tw::records::ApprovePostRevisionRequest> {
  using R = tw::records::ApprovePostRevisionRequest;
  static constexpr std::string_view name = "ApprovePostRevisionRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("postId", &R::post_id),
      field("revisionId", &R::revision_id));
};

template <>
struct RecordDecl<tw::records::LinkPostSupportingMaterialRequest> {
  using R = tw::records::LinkPostSupportingMaterialRequest;
  static constexpr std::string_view name = "LinkPostSupportingMaterialRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("postId", &R::post_id),
      field("role", &R::role),
      field("targetId", &R::target_id));
};

template <>
struct RecordDecl<tw::records::GeneratePostFromTopicRequest> {
  using R = tw::records::GeneratePostFromTopicRequest;
  static constexpr std::string_view name = "GeneratePostFromTopicRequest";
  static constexpr bool strict = false;
  // The members are plain strings, not `std::optional`, which fits `field`: a generation has to be
  // told its provider and model.
  static constexpr auto fields = std::make_tuple(
      field("topicId", &R::topic_id),
      field("providerId", &R::provider_id),
      field("modelId", &R::model_id));
};

}  // namespace tw::json

// The macros are used at global scope, after both namespaces are closed, so the type names are
// written in full.
TW_JSON_EXTERN_RECORD(tw::records::CreatePostRequest);
TW_JSON_EXTERN_RECORD(tw::records::AppendPostRevisionRequest);
TW_JSON_EXTERN_RECORD(tw::records::ApprovePostRevisionRequest);
TW_JSON_EXTERN_RECORD(tw::records::LinkPostSupportingMaterialRequest);
TW_JSON_EXTERN_RECORD(tw::records::GeneratePostFromTopicRequest);
