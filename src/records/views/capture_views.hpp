#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"

namespace tw::records {

// The answer of classifying a capture; `role` is the capture role's text.
struct CaptureClassificationResult {
  std::string source_id;
  std::string role;
  std::string target_id;
  bool created = false;

  bool operator==(const CaptureClassificationResult&) const = default;
};

// `View` is the voice-evidence view of the voice services, written whole at its key.
template <class View>
struct VoiceEvidenceCreatedResult {
  View voice_evidence;
  bool created = false;

  bool operator==(const VoiceEvidenceCreatedResult&) const = default;
};

}  // namespace tw::records

namespace tw::json {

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

TW_JSON_EXTERN_RECORD(tw::records::CaptureClassificationResult);
