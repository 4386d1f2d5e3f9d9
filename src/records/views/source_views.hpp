/*
 * Value types for listing imported sources and for answering an import, with their JSON tables.
 * ImportSourceResult holds a whole SourceListItemView, so an import answer shows the source in the
 * same shape as the lists do, and a field added to the list item and its table appears in both.
 * The reader and writer code for the two is instantiated in views_json.cpp.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"
#include "records/source/privacy_scan_status.hpp"
#include "records/source/source_document.hpp"
#include "records/source/source_type.hpp"

namespace tw::records {

// One imported source as the source lists show it.
struct SourceListItemView {
  std::string source_id;
  SourceType source_type{};
  std::string display_name;
  std::string stored_path;
  std::string original_file_name;
  std::string imported_at;
  ExtractionStatus extraction_status{};
  PrivacyScanStatus privacy_scan_status{};
  // Holds an id, not a nested view; unset means no duplicate is recorded for this source.
  std::optional<std::string> duplicate_of_source_id;
  // The stored `extraction.error` of a failed extraction: why the source has no text.
  std::optional<std::string> extraction_error;

  bool operator==(const SourceListItemView&) const = default;
};

// The answer of one import: the new source, or the stored one the file duplicates.
struct ImportSourceResult {
  SourceListItemView source;
  bool created = false;
  // Kept apart from `created`: the type does not tie the two flags together, so whoever fills the
  // result must set both.
  bool duplicate_detected = false;
  std::string message;

  bool operator==(const ImportSourceResult&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::SourceListItemView> {
  using R = tw::records::SourceListItemView;
  static constexpr std::string_view name = "SourceListItemView";
  static constexpr bool strict = false;
  // The tuple is kept by hand, while the defaulted comparison picks up new members by itself. A
  // member added only to the struct would change equality but have no key here.
  static constexpr auto fields = std::make_tuple(
      field("sourceId", &R::source_id),
      field("sourceType", &R::source_type),
      field("displayName", &R::display_name),
      field("storedPath", &R::stored_path),
      field("originalFileName", &R::original_file_name),
      field("importedAt", &R::imported_at),
      field("extractionStatus", &R::extraction_status),
      field("privacyScanStatus", &R::privacy_scan_status),
      optional("duplicateOfSourceId", &R::duplicate_of_source_id),
      optional("extractionError", &R::extraction_error));
};

// The `source` entry relies on the RecordDecl of SourceListItemView, which is specialised above,
// before anything can need it.
template <>
struct RecordDecl<tw::records::ImportSourceResult> {
  using R = tw::records::ImportSourceResult;
  static constexpr std::string_view name = "ImportSourceResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("source", &R::source),
      field("created", &R::created),
      field("duplicateDetected", &R::duplicate_detected),
      field("message", &R::message));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::SourceListItemView);
TW_JSON_EXTERN_RECORD(tw::records::ImportSourceResult);
