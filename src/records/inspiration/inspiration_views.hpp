/*
 * Declares the answers about inspirations as value records with their JSON keys. InspirationView
 * is the central one: it nests the source, the excerpts and the links, and the creation answer
 * wraps it whole. Link targets and link changes are separate small records that share the relation
 * kind and target id with the nested links. The structs do no checking of their own; required and
 * optional keys are set in the RecordDecl specializations below them.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/inspiration/inspiration_enums.hpp"
#include "records/inspiration/inspiration_excerpt_view.hpp"

namespace tw::records {

// Answers of the inspiration commands, written as compact text.

// The source behind an inspiration. `sourceType` and `sourceOrigin` are the texts stored for
// the source; `capturedText` is empty for a source without captured text.
struct InspirationSourceView {
  std::string source_id;
  std::string source_type;
  std::string display_name;
  std::string source_origin;
  std::string original_file_name;
  std::string stored_path;
  // Belongs to the source itself. InspirationView has a `source_url` of its own, and nothing here
  // keeps the two equal.
  std::optional<std::string> source_url;
  std::string captured_text;

  bool operator==(const InspirationSourceView&) const = default;
};

// An existing link. It has the five values of InspirationLinkTargetView plus the id of the link,
// but under other keys: `targetLabel` here is `label` there, so the JSON of one does not read as
// the other.
struct InspirationRelationshipView {
  std::string relationship_id;
  // Read this together with `target_id`, since the kind tells whether the id belongs to a topic or
  // a theme.
  InspirationRelationKind relation_kind{};
  std::string target_id;
  std::string target_label;
  std::string target_detail;
  std::string target_status;

  bool operator==(const InspirationRelationshipView&) const = default;
};

// Something an inspiration can be linked to. There is no relationship id, so the record alone does
// not tell whether a link exists.
struct InspirationLinkTargetView {
  InspirationRelationKind relation_kind{};
  std::string target_id;
  std::string label;
  std::string detail;
  std::string status;

  bool operator==(const InspirationLinkTargetView&) const = default;
};

// The full state of one inspiration. It has every key of UpdateInspirationRequest, so an edited
// view can be sent back as that request; the keys the request does not declare, such as
// `createdAt`, `relationships` and `revision`, are then ignored. A key added to the request should
// be added here too if this is to keep working.
struct InspirationView {
  std::string inspiration_id;
  std::optional<InspirationSourceView> source;  // none: made by hand, or its source row is gone
  std::string title;
  InspirationLifecycle lifecycle{};
  // These four are held on the inspiration, so they can be filled even when `source` is none.
  std::optional<std::string> source_url;
  std::optional<std::string> source_title;
  std::optional<std::string> source_author;
  std::optional<std::string> source_published_at;
  std::string summary;
  std::vector<std::string> takeaways;
  // Each excerpt here carries its source id, unlike the InspirationExcerptInput of the update
  // request.
  std::vector<InspirationExcerptView> excerpts;
  std::string why_interesting;
  std::string user_reaction;
  std::vector<std::string> concepts;
  std::vector<std::string> questions;
  std::vector<std::string> counterpoints;
  std::string notes;
  std::string created_at;
  std::string updated_at;
  // Zero is just the value of a default-built view; the key is required when reading.
  std::uint32_t revision = 0;
  std::vector<InspirationRelationshipView> relationships;

  bool operator==(const InspirationView&) const = default;
};

// `created` is false when the source already had an inspiration.
struct InspirationCreatedResult {
  // Nested under its own key, not merged with the flag: the JSON has the form
  // {"inspiration":{...},"created":true}.
  InspirationView inspiration;
  bool created = false;

  bool operator==(const InspirationCreatedResult&) const = default;
};

// Names the link by its inspiration, kind and target, not by a relationship id, so a caller can
// match it to what it asked for.
struct InspirationRelationshipChange {
  std::string inspiration_id;
  InspirationRelationKind relation_kind{};
  std::string target_id;
  // False until set, so code that did change the link must say so.
  bool changed = false;

  bool operator==(const InspirationRelationshipChange&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::InspirationSourceView> {
  using R = tw::records::InspirationSourceView;
  static constexpr std::string_view name = "InspirationSourceView";
  static constexpr bool strict = false;
  // `sourceUrl` is the one key that may be absent. `capturedText` is required, so a source without
  // captured text has "" there, not null or a missing key.
  static constexpr auto fields = std::make_tuple(
      field("sourceId", &R::source_id),
      field("sourceType", &R::source_type),
      field("displayName", &R::display_name),
      field("sourceOrigin", &R::source_origin),
      field("originalFileName", &R::original_file_name),
      field("storedPath", &R::stored_path),
      optional("sourceUrl", &R::source_url),
      field("capturedText", &R::captured_text));
};

template <>
struct RecordDecl<tw::records::InspirationRelationshipView> {
  using R = tw::records::InspirationRelationshipView;
  static constexpr std::string_view name = "InspirationRelationshipView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("relationshipId", &R::relationship_id),
      field("relationKind", &R::relation_kind),
      field("targetId", &R::target_id),
      field("targetLabel", &R::target_label),
      field("targetDetail", &R::target_detail),
      field("targetStatus", &R::target_status));
};

template <>
struct RecordDecl<tw::records::InspirationLinkTargetView> {
  using R = tw::records::InspirationLinkTargetView;
  static constexpr std::string_view name = "InspirationLinkTargetView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("relationKind", &R::relation_kind),
      field("targetId", &R::target_id),
      field("label", &R::label),
      field("detail", &R::detail),
      field("status", &R::status));
};

template <>
struct RecordDecl<tw::records::InspirationView> {
  using R = tw::records::InspirationView;
  static constexpr std::string_view name = "InspirationView";
  static constexpr bool strict = false;
  // `source` is optional as a whole: it may be missing or null, but once it is an object, its own
  // required keys must be present. The lists are required even when empty, so no relationships is
  // written as [] and not left out.
  static constexpr auto fields = std::make_tuple(
      field("inspirationId", &R::inspiration_id),
      optional("source", &R::source),
      field("title", &R::title),
      field("lifecycle", &R::lifecycle),
      optional("sourceUrl", &R::source_url),
      optional("sourceTitle", &R::source_title),
      optional("sourceAuthor", &R::source_author),
      optional("sourcePublishedAt", &R::source_published_at),
      field("summary", &R::summary),
      field("takeaways", &R::takeaways),
      field("excerpts", &R::excerpts),
      field("whyInteresting", &R::why_interesting),
      field("userReaction", &R::user_reaction),
      field("concepts", &R::concepts),
      field("questions", &R::questions),
      field("counterpoints", &R::counterpoints),
      field("notes", &R::notes),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("revision", &R::revision),
      field("relationships", &R::relationships));
};

template <>
struct RecordDecl<tw::records::InspirationCreatedResult> {
  using R = tw::records::InspirationCreatedResult;
  static constexpr std::string_view name = "InspirationCreatedResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("inspiration", &R::inspiration),
      field("created", &R::created));
};

template <>
struct RecordDecl<tw::records::InspirationRelationshipChange> {
  using R = tw::records::InspirationRelationshipChange;
  static constexpr std::string_view name = "InspirationRelationshipChange";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("inspirationId", &R::inspiration_id),
      field("relationKind", &R::relation_kind),
      field("targetId", &R::target_id),
      field("changed", &R::changed));
};

}  // namespace tw::json

// Code that includes this header uses the instantiations in inspiration_json.cpp. A record added
// above needs a line here and one there.
TW_JSON_EXTERN_RECORD(tw::records::InspirationSourceView);
TW_JSON_EXTERN_RECORD(tw::records::InspirationRelationshipView);
TW_JSON_EXTERN_RECORD(tw::records::InspirationLinkTargetView);
TW_JSON_EXTERN_RECORD(tw::records::InspirationView);
TW_JSON_EXTERN_RECORD(tw::records::InspirationCreatedResult);
TW_JSON_EXTERN_RECORD(tw::records::InspirationRelationshipChange);
