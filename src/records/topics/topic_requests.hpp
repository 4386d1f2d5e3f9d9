/*
 * Carries what a caller sends to create or change a topic or a theme. Each request is a plain
 * struct, and its RecordDecl ties the snake_case members to camelCase JSON keys, for example
 * `relevant_until` to `relevantUntil`. An update adds the id of the record to change and its
 * lifecycle to the members of the matching create request. The last lines declare the readers and
 * writers that topics_json.cpp instantiates.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"
#include "records/topics/topic_enums.hpp"

namespace tw::records {

// A new topic starts captured, a new theme emerging: neither create request carries a lifecycle.
// The topic service keeps `relevantUntil` and `timelyNote` only for a timely topic.
struct CreateTopicRequest {
  std::string title;
  std::string summary;
  // Empty braces give evergreen in a request built in code; the JSON key is declared with `field`,
  // not `defaulted`.
  TopicTimingClass timing_class{};
  std::optional<std::string> relevant_until;
  std::optional<std::string> timely_note;

  // Compares member by member: an unset optional and one holding empty text are unequal.
  bool operator==(const CreateTopicRequest&) const = default;
};

// A whole replacement of the topic's editable content: none clears the stored value.
struct UpdateTopicRequest {
  std::string topic_id;
  std::string title;
  std::string summary;
  // Part of the replacement too, so a change of title alone must repeat the current lifecycle;
  // left alone in code it says captured.
  TopicLifecycle lifecycle{};
  TopicTimingClass timing_class{};
  std::optional<std::string> relevant_until;
  std::optional<std::string> timely_note;

  bool operator==(const UpdateTopicRequest&) const = default;
};

struct CreateThemeRequest {
  std::string name;
  std::string description;

  bool operator==(const CreateThemeRequest&) const = default;
};

struct UpdateThemeRequest {
  std::string theme_id;
  std::string name;
  std::string description;
  // Code that builds this request must set it: left alone it says emerging, even for a theme that
  // is already active.
  ThemeLifecycle lifecycle{};

  bool operator==(const UpdateThemeRequest&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::CreateTopicRequest> {
  using R = tw::records::CreateTopicRequest;
  static constexpr std::string_view name = "CreateTopicRequest";
  static constexpr bool strict = false;
  // Keys are bound to pointers to members, so renaming a C++ member leaves the JSON as it is,
  // while changing a quoted key changes what callers must send.
  static constexpr auto fields = std::make_tuple(
      field("title", &R::title),
      field("summary", &R::summary),
      field("timingClass", &R::timing_class),
      optional("relevantUntil", &R::relevant_until),
      optional("timelyNote", &R::timely_note));
};

template <>
struct RecordDecl<tw::records::UpdateTopicRequest> {
  using R = tw::records::UpdateTopicRequest;
  static constexpr std::string_view name = "UpdateTopicRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("topicId", &R::topic_id),
      field("title", &R::title),
      field("summary", &R::summary),
      field("lifecycle", &R::lifecycle),
      field("timingClass", &R::timing_class),
      optional("relevantUntil", &R::relevant_until),
      optional("timelyNote", &R::timely_note));
};

template <>
struct RecordDecl<tw::records::CreateThemeRequest> {
  using R = tw::records::CreateThemeRequest;
  static constexpr std::string_view name = "CreateThemeRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("name", &R::name),
      field("description", &R::description));
};

template <>
struct RecordDecl<tw::records::UpdateThemeRequest> {
  using R = tw::records::UpdateThemeRequest;
  static constexpr std::string_view name = "UpdateThemeRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("themeId", &R::theme_id),
      field("name", &R::name),
      field("description", &R::description),
      field("lifecycle", &R::lifecycle));
};

}  // namespace tw::json

// These stand after the specialisations they rely on and outside the namespaces, hence the full
// names. A new request needs a line here and its counterpart in topics_json.cpp.
TW_JSON_EXTERN_RECORD(tw::records::CreateTopicRequest);
TW_JSON_EXTERN_RECORD(tw::records::UpdateTopicRequest);
TW_JSON_EXTERN_RECORD(tw::records::CreateThemeRequest);
TW_JSON_EXTERN_RECORD(tw::records::UpdateThemeRequest);
