/*
 * Value types for the answers of the capture commands, each with a table that gives its JSON form.
 * The structs hold the data and compare member by member, while the RecordDecl specialisations tie
 * each JSON key to a member pointer. CaptureSourceView nests a list of CaptureClassification, so
 * both tables take part when a capture is converted. The closing macros pair with lines in
 * views_json.cpp that must name the same types.
 */
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include <vector>

#include "json/record_decl.hpp"
#include "records/source/capture_role.hpp"
#include "records/source/source_type.hpp"

namespace tw::records {

// One record a capture was classified into.
struct CaptureClassification {
  CaptureRole role{};
  std::string target_id;

  bool operator==(const CaptureClassification&) const = default;
};

// A quick capture as every capture command answers it.
struct CaptureSourceView {
  std::string source_id;
  SourceType source_type{};
  std::string display_name;
  std::string text;
  std::string created_at;
  std::string updated_at;
  // Order counts in comparison: two captures with the same classifications in a different order
  // are unequal.
  std::vector<CaptureClassification> classifications;

  bool operator==(const CaptureSourceView&) const = default;
};

// The answer of classifying a capture; `role` is the capture role's text.
struct CaptureClassificationResult {
  std::string source_id;
  // Plain text here, while the same key in CaptureClassification is the typed CaptureRole.
  std::string role;
  std::string target_id;
  bool created = false;

  bool operator==(const CaptureClassificationResult&) const = default;
};

// `View` is the voice-evidence view of the voice services, written whole at its key.
template <class View>
struct VoiceEvidenceCreatedResult {
  // The template parameter keeps this header free of the voice headers: voice_evidence_views.hpp
  // includes this one, so naming its view type here would make the includes circular.
  View voice_evidence;
  bool created = false;

  bool operator==(const VoiceEvidenceCreatedResult&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::CaptureClassification> {
  using R = tw::records::CaptureClassification;
  static constexpr std::string_view name = "CaptureClassification";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(field("role", &R::role), field("targetId", &R::target_id));
};

template <>
struct RecordDecl<tw::records::CaptureSourceView> {
  using R = tw::records::CaptureSourceView;
  static constexpr std::string_view name = "CaptureSourceView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("sourceId", &R::source_id),
      field("sourceType", &R::source_type),
      field("displayName", &R::display_name),
      field("text", &R::text),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("classifications", &R::classifications));
};

template <>
struct RecordDecl<tw::records::CaptureClassificationResult> {
  using R = tw::records::CaptureClassificationResult;
  static constexpr std::string_view name = "CaptureClassificationResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("sourceId", &R::source_id),
      field("role", &R::role),
      field("targetId", &R::target_id),
      field("created", &R::created));
};

// Partial specialisation: one table serves whatever View is chosen, and the record name is the
// same for each. The concrete instance is declared extern in voice_evidence_views.hpp, beside the
// view it needs.
template <class View>
struct RecordDecl<tw::records::VoiceEvidenceCreatedResult<View>> {
  using R = tw::records::VoiceEvidenceCreatedResult<View>;
  static constexpr std::string_view name = "VoiceEvidenceCreatedResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("voiceEvidence", &R::voice_evidence),
      field("created", &R::created));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::CaptureClassification);
TW_JSON_EXTERN_RECORD(tw::records::CaptureSourceView);
TW_JSON_EXTERN_RECORD(tw::records::CaptureClassificationResult);
