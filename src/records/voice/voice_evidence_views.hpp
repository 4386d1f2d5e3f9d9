/*
 * Describes stored voice evidence as it is answered to a caller, together with its two state enums
 * and their JSON texts. Status and approval are separate members, so one view reports both where
 * the evidence stands and what was decided about it. VoiceEvidenceCreated puts the view into the
 * generic result from capture_views.hpp, whose table then reaches the view's table here.
 * Authorship comes from voice_enums.hpp, where the review request finds it too.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"
#include "records/views/capture_views.hpp"
#include "records/voice/voice_enums.hpp"

namespace tw::records {

// The first enumerators, `pending` here and `unreviewed` below, are what a default-built view
// holds.
enum class VoiceEvidenceStatus { pending, eligible, rejected, retired };
// Shares the word `rejected` with VoiceEvidenceStatus but is a different type. Undoing an approval
// has its own value, `revoked`, where the status list has `retired`.
enum class VoiceApprovalState { unreviewed, approved, rejected, revoked };

// One stored record as the commands answer it: the snapshot only as its preview.
struct VoiceEvidenceView {
  std::string voice_evidence_id;
  std::string source_id;
  std::string source_display_name;
  std::string source_origin;
  std::string text_preview;
  VoiceAuthorshipState authorship_state{};
  VoiceEvidenceStatus status{};
  // A plain string and not optional, so having no reason can only be shown as empty text.
  std::string eligibility_reason;
  VoiceApprovalState approval_state{};
  // The one member that may be unset; it is independent of approval_state as far as the type goes.
  std::optional<std::string> approved_at;
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 0;

  bool operator==(const VoiceEvidenceView&) const = default;
};

// The answer of creating evidence from a source.
using VoiceEvidenceCreated = VoiceEvidenceCreatedResult<VoiceEvidenceView>;

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::VoiceEvidenceStatus> {
  using E = tw::records::VoiceEvidenceStatus;
  static constexpr std::array values{
      std::pair{E::pending, std::string_view{"pending"}},
      std::pair{E::eligible, std::string_view{"eligible"}},
      std::pair{E::rejected, std::string_view{"rejected"}},
      std::pair{E::retired, std::string_view{"retired"}},
  };
};

template <>
struct EnumDecl<tw::records::VoiceApprovalState> {
  using E = tw::records::VoiceApprovalState;
  // "rejected" is also a text of VoiceEvidenceStatus, so the text alone does not tell which enum
  // is meant; the key, `status` or `approvalState`, does.
  static constexpr std::array values{
      std::pair{E::unreviewed, std::string_view{"unreviewed"}},
      std::pair{E::approved, std::string_view{"approved"}},
      std::pair{E::rejected, std::string_view{"rejected"}},
      std::pair{E::revoked, std::string_view{"revoked"}},
  };
};

template <>
struct RecordDecl<tw::records::VoiceEvidenceView> {
  using R = tw::records::VoiceEvidenceView;
  static constexpr std::string_view name = "VoiceEvidenceView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("voiceEvidenceId", &R::voice_evidence_id), field("sourceId", &R::source_id),
      field("sourceDisplayName", &R::source_display_name), field("sourceOrigin", &R::source_origin),
      field("textPreview", &R::text_preview), field("authorshipState", &R::authorship_state),
      field("status", &R::status), field("eligibilityReason", &R::eligibility_reason),
      field("approvalState", &R::approval_state), optional("approvedAt", &R::approved_at),
      field("createdAt", &R::created_at), field("updatedAt", &R::updated_at), field("revision", &R::revision));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::VoiceEvidenceView);
// Goes through the alias and has to follow the view's RecordDecl, since the wrapper's table refers
// to the view.
TW_JSON_EXTERN_RECORD(tw::records::VoiceEvidenceCreated);
