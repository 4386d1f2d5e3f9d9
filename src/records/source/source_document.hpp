/*
 * Describes an imported file in its metadata record: its identity, where its copy is stored, its
 * hash, and how far text extraction and the privacy scan have come. Small structs hold the nested
 * JSON objects, and SourceDocument holds them by value, so copying a document copies its whole
 * state. Each struct has its own RecordDecl, which lets the outer table list a nested struct like
 * any other field. Statuses are stored as text through EnumDecl tables.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "json/record_decl.hpp"
#include "records/source/privacy_scan_status.hpp"
#include "records/source/source_type.hpp"

namespace tw::records {

// The algorithm is stored next to the value, because two hashes can be compared meaningfully only
// if the same algorithm made them.
struct ContentHash {
  std::string algorithm;
  std::string value;
  json::UnknownMembers unknown_members;
  bool operator==(const ContentHash&) const = default;
};

// Kept apart from PrivacyScanStatus although some names match: partial and unsupported exist only
// here, needs_review and unavailable only there.
enum class ExtractionStatus {
  pending,
  complete,
  partial,
  unsupported,
  failed,
};

// A new state is pending, with no extractor version, text path or error and a count of 0. The
// struct does not tie these members to the status, so code that moves the status must update them
// with it.
struct ExtractionState {
  ExtractionStatus status = ExtractionStatus::pending;
  std::optional<std::string> extractor_version;
  std::optional<std::string> text_path;
  std::uint64_t character_count = 0;
  // A list beside the single error, so an extraction can report several warnings and still have no
  // error.
  std::vector<std::string> warnings;
  std::optional<std::string> error;
  json::UnknownMembers unknown_members;
  bool operator==(const ExtractionState&) const = default;
};

// Refers to review items by id only; the items themselves are not part of the source's metadata.
struct PrivacyScanState {
  PrivacyScanStatus status = PrivacyScanStatus::pending;
  std::optional<std::string> scan_version;
  std::optional<std::string> scanned_at;
  std::vector<std::string> review_item_ids;
  json::UnknownMembers unknown_members;
  bool operator==(const PrivacyScanState&) const = default;
};

// Says where the source came from. parent_source_id is empty for a source that does not derive
// from another one.
struct SourceProvenance {
  std::string import_method;
  std::optional<std::string> parent_source_id;
  std::string notes;
  json::UnknownMembers unknown_members;
  bool operator==(const SourceProvenance&) const = default;
};

// The metadata file `sources/metadata/<sourceId>.json` of one imported file.
struct SourceDocument {
  std::uint32_t schema_version = 1;
  std::string source_id;
  SourceType source_type = SourceType::other;
  std::string display_name;
  std::string stored_path;
  std::string original_file_name;
  std::optional<std::string> original_path_hint;
  std::optional<std::string> media_type;
  std::uint64_t byte_size = 0;
  ContentHash content_hash;
  std::string imported_at;
  std::string updated_at;
  ExtractionState extraction;
  PrivacyScanState privacy_scan;
  SourceProvenance provenance;
  std::vector<std::string> tags;
  // The document and its four nested structs each have their own such member, so what belongs to
  // one JSON object is not mixed with another. All of them count in equality.
  json::UnknownMembers unknown_members;
  bool operator==(const SourceDocument&) const = default;
};

}  // namespace tw::records

template <>
struct tw::json::RecordDecl<tw::records::ContentHash> {
  using T = tw::records::ContentHash;
  static constexpr std::string_view name = "ContentHash";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields =
      std::make_tuple(field("algorithm", &T::algorithm), field("value", &T::value));
};

// The specialization has to be seen before any use that would instantiate EnumDecl for this enum,
// which is why it stands ahead of the ExtractionState table.
template <>
struct tw::json::EnumDecl<tw::records::ExtractionStatus> {
  using E = tw::records::ExtractionStatus;
  static constexpr std::array values{
      std::pair{E::pending, std::string_view{"pending"}},
      std::pair{E::complete, std::string_view{"complete"}},
      std::pair{E::partial, std::string_view{"partial"}},
      std::pair{E::unsupported, std::string_view{"unsupported"}},
      std::pair{E::failed, std::string_view{"failed"}},
  };
};

template <>
struct tw::json::RecordDecl<tw::records::ExtractionState> {
  using T = tw::records::ExtractionState;
  static constexpr std::string_view name = "ExtractionState";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  // status goes through the EnumDecl above, so a partial extraction is stored as the text partial
  // and not as the number 2. Reordering the enumerators therefore leaves stored files valid.
  static constexpr auto fields = std::make_tuple(
      field("status", &T::status), optional("extractorVersion", &T::extractor_version),
      optional("textPath", &T::text_path), field("characterCount", &T::character_count),
      defaulted("warnings", &T::warnings), optional("error", &T::error));
};

template <>
struct tw::json::RecordDecl<tw::records::PrivacyScanState> {
  using T = tw::records::PrivacyScanState;
  static constexpr std::string_view name = "PrivacyScanState";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("status", &T::status), optional("scanVersion", &T::scan_version),
      optional("scannedAt", &T::scanned_at), defaulted("reviewItemIds", &T::review_item_ids));
};

template <>
struct tw::json::RecordDecl<tw::records::SourceProvenance> {
  using T = tw::records::SourceProvenance;
  static constexpr std::string_view name = "SourceProvenance";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("importMethod", &T::import_method),
      optional("parentSourceId", &T::parent_source_id), field("notes", &T::notes));
};

template <>
struct tw::json::RecordDecl<tw::records::SourceDocument> {
  using T = tw::records::SourceDocument;
  static constexpr std::string_view name = "SourceDocument";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  // The table has no revision entry, unlike that of RoleRecord; updatedAt is the member that marks
  // a change.
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &T::schema_version), field("sourceId", &T::source_id),
      field("sourceType", &T::source_type), field("displayName", &T::display_name),
      field("storedPath", &T::stored_path), field("originalFileName", &T::original_file_name),
      optional("originalPathHint", &T::original_path_hint),
      optional("mediaType", &T::media_type), field("byteSize", &T::byte_size),
      field("contentHash", &T::content_hash), field("importedAt", &T::imported_at),
      field("updatedAt", &T::updated_at), field("extraction", &T::extraction),
      field("privacyScan", &T::privacy_scan), field("provenance", &T::provenance),
      defaulted("tags", &T::tags));
};

// The nested records are declared along with the document, since each is a record type with its
// own reader and writer.
TW_JSON_EXTERN_RECORD(tw::records::ContentHash);
TW_JSON_EXTERN_RECORD(tw::records::ExtractionState);
TW_JSON_EXTERN_RECORD(tw::records::PrivacyScanState);
TW_JSON_EXTERN_RECORD(tw::records::SourceProvenance);
TW_JSON_EXTERN_RECORD(tw::records::SourceDocument);
