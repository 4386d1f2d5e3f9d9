/*
 * Declares two plain value records and, for each, the JSON declaration that ties its members to
 * key names. The structs hold the data, the RecordDecl specializations list the keys, and the
 * extern lines at the end leave the reader and writer code to one instantiation elsewhere.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"

namespace tw::records {

// Why an opportunity matched one record of the user's material. Stored as compact arrays in
// the opportunity columns and read back from that text.
struct DiscoveryMatchView {
  std::string kind;
  std::string record_id;
  std::string label;
  std::string detail;

  bool operator==(const DiscoveryMatchView&) const = default;
};

struct DiscoverySourceView {
  std::string title;
  std::string url;
  std::string description;
  // Having no age and having an empty age text are different values, also under ==.
  std::optional<std::string> age;
  std::string domain;

  bool operator==(const DiscoverySourceView&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::DiscoveryMatchView> {
  using R = tw::records::DiscoveryMatchView;
  static constexpr std::string_view name = "DiscoveryMatchView";
  static constexpr bool strict = false;
  // Each key here is required. Since the text is stored, renaming a key would make rows written
  // under the old name fail to read.
  static constexpr auto fields = std::make_tuple(
      field("kind", &R::kind),
      field("recordId", &R::record_id),
      field("label", &R::label),
      field("detail", &R::detail));
};

template <>
struct RecordDecl<tw::records::DiscoverySourceView> {
  using R = tw::records::DiscoverySourceView;
  static constexpr std::string_view name = "DiscoverySourceView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("title", &R::title),
      field("url", &R::url),
      field("description", &R::description),
      optional("age", &R::age),
      field("domain", &R::domain));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::DiscoveryMatchView);
TW_JSON_EXTERN_RECORD(tw::records::DiscoverySourceView);
