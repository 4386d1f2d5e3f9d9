/*
 * Declares what the target-context commands answer with, and the JSON keys of each answer.
 * TargetContextView is the centre: it nests the optional source and the list of relationships, and
 * the created and changed results wrap it together with one flag. The link target view and the
 * relationship change stand alone and refer to things by kind and id. The structs are plain values
 * that own their strings and nested views, so an answer stays valid without the data it was built
 * from. None of the records keeps unknown keys.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/target_context/target_context_enums.hpp"

namespace tw::records {

// Answers of the target-context commands, written as compact text.

// The source behind a target context: the view leaves out the captured text and the
// extraction state that the service loads with it.
struct TargetContextSourceView {
  std::string source_id;
  std::string source_type;
  std::string display_name;
  std::string source_origin;
  std::string original_file_name;
  std::string stored_path;
  // Separate from TargetContextView::source_url, which has the same key one level up; nothing here
  // keeps the two equal.
  std::optional<std::string> source_url;

  bool operator==(const TargetContextSourceView&) const = default;
};

// For a story link `targetStatus` is its lifecycle status and maturity joined by " · ".
struct TargetContextRelationshipView {
  std::string relationship_id;
  // Empty braces make this topic, the first enumerator, so code that builds a view has to set the
  // kind for a theme or a story.
  TargetContextRelationKind relation_kind{};
  // The id of the topic, theme or story the link leads to. In TargetContextView the same name
  // means the target context itself.
  std::string target_id;
  std::string target_label;
  std::string target_detail;
  std::string target_status;

  bool operator==(const TargetContextRelationshipView&) const = default;
};

// Carries the same kind, id, label, detail and status as TargetContextRelationshipView but no
// relationship id. The keys differ too: label, detail and status here are targetLabel,
// targetDetail and targetStatus there, so the two are not interchangeable for a reader.
struct TargetContextLinkTargetView {
  TargetContextRelationKind relation_kind{};
  std::string target_id;
  std::string label;
  std::string detail;
  std::string status;

  bool operator==(const TargetContextLinkTargetView&) const = default;
};

// The members that UpdateTargetContextRequest also has are the ones a caller can send back. The
// source, context type, times, revision and relationships are only reported, as that request has
// no keys for them.
struct TargetContextView {
  std::string target_id;
  std::optional<TargetContextSourceView> source;  // none: no source, or its row is gone
  std::string context_type;
  std::string title;
  TargetContextLifecycle lifecycle{};
  // The update request replaces this value, so a caller that edits another member has to send this
  // one back unchanged or it is cleared. The same holds for the three optional members that
  // follow.
  std::optional<std::string> source_url;
  std::optional<std::string> organization_name;
  std::optional<std::string> role_title;
  std::optional<std::string> location;
  std::string summary;
  std::vector<std::string> responsibilities;
  std::vector<std::string> skills;
  std::vector<std::string> concepts;
  std::vector<std::string> language;
  std::vector<std::string> tensions;
  std::string notes;
  std::string created_at;
  std::string updated_at;
  // Starts at 0, unlike StoryRecord::revision, which starts at 1; a view that was never filled in
  // therefore shows 0.
  std::uint32_t revision = 0;
  // Held by value inside the view, and a plain field in the declaration, so a context without
  // links has an empty list and not a missing one.
  std::vector<TargetContextRelationshipView> relationships;

  bool operator==(const TargetContextView&) const = default;
};

// `created` is false when the source already had a target context.
struct TargetContextCreatedResult {
  // Not optional, so the view is part of the answer even when created is false.
  TargetContextView target_context;
  bool created = false;

  bool operator==(const TargetContextCreatedResult&) const = default;
};

// Answer of the signal extraction: `changed` is whether it changed the target context.
struct TargetContextChangedResult {
  // Part of the answer even when changed is false, as in the created result.
  TargetContextView target_context;
  bool changed = false;

  bool operator==(const TargetContextChangedResult&) const = default;
};

// Names the link by context, kind and id and carries no view, unlike the two results above. A
// caller that needs the new list of relationships has to get it elsewhere.
struct TargetContextRelationshipChange {
  std::string target_context_id;
  // Needed beside target_id, because the id is a plain string that does not say whether it names a
  // topic, a theme or a story.
  TargetContextRelationKind relation_kind{};
  std::string target_id;
  bool changed = false;

  bool operator==(const TargetContextRelationshipChange&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::TargetContextSourceView> {
  using R = tw::records::TargetContextSourceView;
  static constexpr std::string_view name = "TargetContextSourceView";
  static constexpr bool strict = false;
  // Nearly all members are strings, so a key paired with the wrong member still compiles; check
  // each pair by eye when changing this list.
  static constexpr auto fields = std::make_tuple(
      field("sourceId", &R::source_id),
      field("sourceType", &R::source_type),
      field("displayName", &R::display_name),
      field("sourceOrigin", &R::source_origin),
      field("originalFileName", &R::original_file_name),
      field("storedPath", &R::stored_path),
      optional("sourceUrl", &R::source_url));
};

template <>
struct RecordDecl<tw::records::TargetContextRelationshipView> {
  using R = tw::records::TargetContextRelationshipView;
  static constexpr std::string_view name = "TargetContextRelationshipView";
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
struct RecordDecl<tw::records::TargetContextLinkTargetView> {
  using R = tw::records::TargetContextLinkTargetView;
  static constexpr std::string_view name = "TargetContextLinkTargetView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("relationKind", &R::relation_kind),
      field("targetId", &R::target_id),
      field("label", &R::label),
      field("detail", &R::detail),
      field("status", &R::status));
};

template <>
struct RecordDecl<tw::records::TargetContextView> {
  using R = tw::records::TargetContextView;
  static constexpr std::string_view name = "TargetContextView";
  static constexpr bool strict = false;
  // The source and the relationships are records with their own specialisations, which stand above
  // because they must be declared before anything instantiates the reader or writer of this one. A
  // member added to TargetContextView also needs its entry here, or it never reaches the caller.
  static constexpr auto fields = std::make_tuple(
      field("targetId", &R::target_id),
      optional("source", &R::source),
      field("contextType", &R::context_type),
      field("title", &R::title),
      field("lifecycle", &R::lifecycle),
      optional("sourceUrl", &R::source_url),
      optional("organizationName", &R::organization_name),
      optional("roleTitle", &R::role_title),
      optional("location", &R::location),
      field("summary", &R::summary),
      field("responsibilities", &R::responsibilities),
      field("skills", &R::skills),
      field("concepts", &R::concepts),
      field("language", &R::language),
      field("tensions", &R::tensions),
      field("notes", &R::notes),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("revision", &R::revision),
      field("relationships", &R::relationships));
};

template <>
struct RecordDecl<tw::records::TargetContextCreatedResult> {
  using R = tw::records::TargetContextCreatedResult;
  static constexpr std::string_view name = "TargetContextCreatedResult";
  static constexpr bool strict = false;
  // The view is nested under its own key beside the flag, so its members do not mix with those of
  // the result.
  static constexpr auto fields = std::make_tuple(
      field("targetContext", &R::target_context),
      field("created", &R::created));
};

template <>
struct RecordDecl<tw::records::TargetContextChangedResult> {
  using R = tw::records::TargetContextChangedResult;
  static constexpr std::string_view name = "TargetContextChangedResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("targetContext", &R::target_context),
      field("changed", &R::changed));
};

template <>
struct RecordDecl<tw::records::TargetContextRelationshipChange> {
  using R = tw::records::TargetContextRelationshipChange;
  static constexpr std::string_view name = "TargetContextRelationshipChange";
  static constexpr bool strict = false;
  // Here the context's id has the key targetContextId, and targetId is the thing linked to; in
  // TargetContextView the context's own id is targetId.
  static constexpr auto fields = std::make_tuple(
      field("targetContextId", &R::target_context_id),
      field("relationKind", &R::relation_kind),
      field("targetId", &R::target_id),
      field("changed", &R::changed));
};

}  // namespace tw::json

// The matching instantiations are in target_context_json.cpp. These lines come after the
// specialisations above, which must be declared before a first use that would instantiate them.
TW_JSON_EXTERN_RECORD(tw::records::TargetContextSourceView);
TW_JSON_EXTERN_RECORD(tw::records::TargetContextRelationshipView);
TW_JSON_EXTERN_RECORD(tw::records::TargetContextLinkTargetView);
TW_JSON_EXTERN_RECORD(tw::records::TargetContextView);
TW_JSON_EXTERN_RECORD(tw::records::TargetContextCreatedResult);
TW_JSON_EXTERN_RECORD(tw::records::TargetContextChangedResult);
TW_JSON_EXTERN_RECORD(tw::records::TargetContextRelationshipChange);
