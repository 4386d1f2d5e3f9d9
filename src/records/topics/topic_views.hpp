/*
 * Shapes what the theme and topic commands send back. A TopicView carries its links inside it as
 * TopicRelationshipView rows, while TopicLinkTargetView describes a candidate for a link and
 * TopicRelationshipResult reports on a change to one. The relation kind together with the target
 * id is common to these three link types, so a caller can match a candidate, a link and a result.
 * The RecordDecl tables below set the JSON keys, and the code behind them is instantiated in
 * topics_json.cpp.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/topics/topic_enums.hpp"

namespace tw::records {

// Answers of the theme and topic commands, written as compact text.

struct ThemeView {
  std::string theme_id;
  std::string name;
  std::string description;
  // Emerging until it is filled from the stored theme; there is no separate value for unset.
  ThemeLifecycle lifecycle{};
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 0;

  bool operator==(const ThemeView&) const = default;
};

// One resolved link of a topic. `targetStatus` is the target's own stored status text;
// `category` is "standing", "organizing_context", "creative_context" or "target_context".
struct TopicRelationshipView {
  std::string relationship_id;
  // Starts as story, which is a real kind and no mark for unset, so code that builds a link view
  // must set it.
  TopicRelationKind relation_kind{};
  std::string target_id;
  std::string target_label;
  std::string target_detail;
  // Text and not an enum, because the link may lead to any of five kinds of target, and
  // ThemeLifecycle, for one, fits themes alone.
  std::string target_status;
  // A plain string without an EnumDecl table, so nothing in this type holds it to the four texts
  // named above; whoever fills it must spell them exactly.
  std::string category;

  bool operator==(const TopicRelationshipView&) const = default;
};

struct TopicView {
  std::string topic_id;
  std::string title;
  std::string summary;
  TopicLifecycle lifecycle{};
  TopicTimingClass timing_class{};
  // Declared with `optional`, so an unset value is written as null under its key; `omit_if_none`
  // is the form that leaves a key out.
  std::optional<std::string> relevant_until;
  std::optional<std::string> timely_note;
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 0;
  // The links come whole, with label, detail and status of each target, so showing a topic needs
  // no second lookup. The list is empty for a topic without links.
  std::vector<TopicRelationshipView> relationships;

  bool operator==(const TopicView&) const = default;
};

// One record a topic could be linked to.
struct TopicLinkTargetView {
  TopicRelationKind relation_kind{};
  std::string target_id;
  std::string label;
  std::string detail;
  std::string status;

  bool operator==(const TopicLinkTargetView&) const = default;
};

// Answer of adding or removing one topic link: `changed` is whether a row was inserted or deleted.
struct TopicRelationshipResult {
  std::string topic_id;
  TopicRelationKind relation_kind{};
  std::string target_id;
  // False also covers a request that found nothing to do. The value does not tell adding from
  // removing, which the caller knows from the command it sent.
  bool changed = false;

  bool operator==(const TopicRelationshipResult&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::ThemeView> {
  using R = tw::records::ThemeView;
  static constexpr std::string_view name = "ThemeView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("themeId", &R::theme_id),
      field("name", &R::name),
      field("description", &R::description),
      field("lifecycle", &R::lifecycle),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("revision", &R::revision));
};

template <>
struct RecordDecl<tw::records::TopicRelationshipView> {
  using R = tw::records::TopicRelationshipView;
  static constexpr std::string_view name = "TopicRelationshipView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("relationshipId", &R::relationship_id),
      field("relationKind", &R::relation_kind),
      field("targetId", &R::target_id),
      field("targetLabel", &R::target_label),
      field("targetDetail", &R::target_detail),
      field("targetStatus", &R::target_status),
      field("category", &R::category));
};

template <>
struct RecordDecl<tw::records::TopicView> {
  using R = tw::records::TopicView;
  static constexpr std::string_view name = "TopicView";
  static constexpr bool strict = false;
  // The elements of `relationships` go through the RecordDecl of TopicRelationshipView, so a key
  // added there also appears inside each topic's answer.
  static constexpr auto fields = std::make_tuple(
      field("topicId", &R::topic_id),
      field("title", &R::title),
      field("summary", &R::summary),
      field("lifecycle", &R::lifecycle),
      field("timingClass", &R::timing_class),
      optional("relevantUntil", &R::relevant_until),
      optional("timelyNote", &R::timely_note),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("revision", &R::revision),
      field("relationships", &R::relationships));
};

template <>
struct RecordDecl<tw::records::TopicLinkTargetView> {
  using R = tw::records::TopicLinkTargetView;
  static constexpr std::string_view name = "TopicLinkTargetView";
  static constexpr bool strict = false;
  // The keys here are `label`, `detail` and `status`, without the `target` prefix that
  // TopicRelationshipView uses for the same kind of data, so the two shapes are not
  // interchangeable for a reader.
  static constexpr auto fields = std::make_tuple(
      field("relationKind", &R::relation_kind),
      field("targetId", &R::target_id),
      field("label", &R::label),
      field("detail", &R::detail),
      field("status", &R::status));
};

template <>
struct RecordDecl<tw::records::TopicRelationshipResult> {
  using R = tw::records::TopicRelationshipResult;
  static constexpr std::string_view name = "TopicRelationshipResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("topicId", &R::topic_id),
      field("relationKind", &R::relation_kind),
      field("targetId", &R::target_id),
      field("changed", &R::changed));
};

}  // namespace tw::json

// Each view has its matching line in topics_json.cpp; add or remove the two together.
TW_JSON_EXTERN_RECORD(tw::records::ThemeView);
TW_JSON_EXTERN_RECORD(tw::records::TopicRelationshipView);
TW_JSON_EXTERN_RECORD(tw::records::TopicView);
TW_JSON_EXTERN_RECORD(tw::records::TopicLinkTargetView);
TW_JSON_EXTERN_RECORD(tw::records::TopicRelationshipResult);
