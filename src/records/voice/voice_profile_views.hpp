/*
 * Views of the voice profile: tone modes, writing rules, directions and the core voice. The first
 * three are flat records; the core voice is a tree, where CoreVoiceView holds traits and each
 * trait holds its evidence links. Converting a voice therefore walks three tables, one per level.
 * As the answers are written in declared order, the order of entries in a table is part of the
 * output, and moving one changes the text.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/voice/voice_enums.hpp"

namespace tw::records {

// Answers of the voice profile commands, written as compact text in declared order.

enum class CoreVoiceStatus { proposed, active, superseded };

// A tone mode with its texts and state. UpdateToneModeRequest carries the same id, texts and
// status back, while the times and the revision appear only in this view.
struct ToneModeView {
  std::string tone_id;
  std::string name;
  std::string description;
  std::string instructions;
  ToneModeStatus status{};
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 0;

  bool operator==(const ToneModeView&) const = default;
};

// Built like ToneModeView, but with a single `instruction` in place of a description and
// instructions, and with a status type that also knows `proposed`.
struct WritingRuleView {
  std::string rule_id;
  std::string name;
  std::string instruction;
  WritingRuleStatus status{};
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 0;

  bool operator==(const WritingRuleView&) const = default;
};

// A goal for the voice with its reason and the party that proposed it. CreateVoiceDirectionRequest
// supplies only the statement and the rationale, so the remaining members have to come from the
// service.
struct VoiceDirectionView {
  std::string voice_direction_id;
  std::string statement;
  std::string rationale;
  // Free text as far as the type goes; no enum limits who can be named.
  std::string proposed_by;
  VoiceDirectionStatus status{};
  // The times for `accepted` and `completed` are stored beside the status and not derived from it.
  // Code that builds the view has to keep them in step.
  std::optional<std::string> accepted_at;
  std::optional<std::string> completed_at;
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 0;

  bool operator==(const VoiceDirectionView&) const = default;
};

// One evidence link of a trait with the evidence's status now.
struct TraitEvidenceView {
  std::string voice_evidence_id;
  // Text and not VoiceEvidenceStatus: that enum is declared in voice_evidence_views.hpp, which is
  // not included here.
  std::string current_status;

  bool operator==(const TraitEvidenceView&) const = default;
};

// One trait of a core voice, with the evidence behind it and a summary of how well it is still
// supported. The provenance members are results already worked out by whoever fills the view;
// nothing here recomputes them from the evidence list.
struct CoreVoiceTraitView {
  std::string trait_id;
  std::string name;
  std::string value;
  // Unset and empty are different values and compare as unequal, so do not replace one with the
  // other.
  std::optional<std::string> user_guidance;
  std::vector<TraitEvidenceView> evidence;
  std::string provenance_kind;  // "voice_evidence", "mixed", "user_guidance" or "missing"
  bool provenance_valid = false;
  // Ids only, while `evidence` pairs each id with its status. An empty list is the way to say that
  // nothing was invalidated.
  std::vector<std::string> invalidated_evidence_ids;
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 0;

  // Compares the nested evidence too, element by element and in order, so a changed status in one
  // link makes two traits unequal.
  bool operator==(const CoreVoiceTraitView&) const = default;
};

// The root of the tree. The traits are held by value, so copying a voice copies its traits and
// their links as well.
struct CoreVoiceView {
  std::string voice_id;
  // Numbers the voice among its versions, while `revision` below is a counter on the record; the
  // two are separate and can differ.
  std::uint32_t version_number = 0;
  std::string label;
  CoreVoiceStatus status{};
  std::vector<CoreVoiceTraitView> traits;
  // Both times are optional and independent of `status` in the type: a `proposed` voice would be
  // expected to have neither, but nothing here checks that.
  std::optional<std::string> activated_at;
  std::optional<std::string> superseded_at;
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 0;

  bool operator==(const CoreVoiceView&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::CoreVoiceStatus> {
  using E = tw::records::CoreVoiceStatus;
  // These are the whole texts for the status; the enum is declared in this header and not with the
  // others in voice_enums.hpp, so its pairs are here too.
  static constexpr std::array values{
      std::pair{E::proposed, std::string_view{"proposed"}},
      std::pair{E::active, std::string_view{"active"}},
      std::pair{E::superseded, std::string_view{"superseded"}},
  };
};

template <>
struct RecordDecl<tw::records::ToneModeView> {
  using R = tw::records::ToneModeView;
  static constexpr std::string_view name = "ToneModeView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("toneId", &R::tone_id), field("name", &R::name), field("description", &R::description),
      field("instructions", &R::instructions), field("status", &R::status), field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at), field("revision", &R::revision));
};

template <>
struct RecordDecl<tw::records::WritingRuleView> {
  using R = tw::records::WritingRuleView;
  static constexpr std::string_view name = "WritingRuleView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("ruleId", &R::rule_id), field("name", &R::name), field("instruction", &R::instruction),
      field("status", &R::status), field("createdAt", &R::created_at), field("updatedAt", &R::updated_at),
      field("revision", &R::revision));
};

template <>
struct RecordDecl<tw::records::VoiceDirectionView> {
  using R = tw::records::VoiceDirectionView;
  static constexpr std::string_view name = "VoiceDirectionView";
  static constexpr bool strict = false;
  // The two optional times sit between the status and the record's own times, the same places they
  // have in the struct.
  static constexpr auto fields = std::make_tuple(
      field("voiceDirectionId", &R::voice_direction_id), field("statement", &R::statement),
      field("rationale", &R::rationale), field("proposedBy", &R::proposed_by), field("status", &R::status),
      optional("acceptedAt", &R::accepted_at), optional("completedAt", &R::completed_at),
      field("createdAt", &R::created_at), field("updatedAt", &R::updated_at), field("revision", &R::revision));
};

template <>
struct RecordDecl<tw::records::TraitEvidenceView> {
  using R = tw::records::TraitEvidenceView;
  static constexpr std::string_view name = "TraitEvidenceView";
  static constexpr bool strict = false;
  static constexpr auto fields =
      std::make_tuple(field("voiceEvidenceId", &R::voice_evidence_id), field("currentStatus", &R::current_status));
};

// `evidence` is a list of records, so this table depends on the one for TraitEvidenceView just
// above.
template <>
struct RecordDecl<tw::records::CoreVoiceTraitView> {
  using R = tw::records::CoreVoiceTraitView;
  static constexpr std::string_view name = "CoreVoiceTraitView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("traitId", &R::trait_id), field("name", &R::name), field("value", &R::value),
      optional("userGuidance", &R::user_guidance), field("evidence", &R::evidence),
      field("provenanceKind", &R::provenance_kind), field("provenanceValid", &R::provenance_valid),
      field("invalidatedEvidenceIds", &R::invalidated_evidence_ids), field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at), field("revision", &R::revision));
};

// Last of the three levels: its `traits` entry leads to the trait table, which leads to the
// evidence table. A change to either inner table also changes the text of a whole voice.
template <>
struct RecordDecl<tw::records::CoreVoiceView> {
  using R = tw::records::CoreVoiceView;
  static constexpr std::string_view name = "CoreVoiceView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("voiceId", &R::voice_id), field("versionNumber", &R::version_number), field("label", &R::label),
      field("status", &R::status), field("traits", &R::traits), optional("activatedAt", &R::activated_at),
      optional("supersededAt", &R::superseded_at), field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at), field("revision", &R::revision));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::ToneModeView);
TW_JSON_EXTERN_RECORD(tw::records::WritingRuleView);
TW_JSON_EXTERN_RECORD(tw::records::VoiceDirectionView);
TW_JSON_EXTERN_RECORD(tw::records::TraitEvidenceView);
TW_JSON_EXTERN_RECORD(tw::records::CoreVoiceTraitView);
TW_JSON_EXTERN_RECORD(tw::records::CoreVoiceView);
