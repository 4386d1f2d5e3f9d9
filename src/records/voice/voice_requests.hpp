/*
 * Input types of the voice profile commands, with the tables that read them from JSON. Each struct
 * is a bare carrier: creating requests hold texts alone, updating ones add an id and a status, and
 * the evidence requests refer to records by id. The tables decide what may be left out, through
 * `field`, `optional` and `defaulted`, and the enum texts come from voice_enums.hpp. A request
 * that has been read is well formed but not yet accepted; the service decides that afterwards.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/voice/voice_enums.hpp"

namespace tw::records {

// Requests of the voice profile commands. Readers check form only: texts are kept as given
// (no trimming, empty accepted); emptiness, existence and allowed moves are the service's checks.

struct CreateCoreVoiceRequest {
  std::string label;

  bool operator==(const CreateCoreVoiceRequest&) const = default;
};

// Serves both creating and updating a trait, told apart by trait_id alone. A caller that drops the
// id by mistake therefore asks for a second trait and does not change the first.
struct SaveCoreVoiceTraitRequest {
  std::string voice_id;
  std::optional<std::string> trait_id;  // none: create a new trait
  std::string name;
  std::string value;
  // No guidance and empty guidance stay apart: the first is an unset optional, the second an empty
  // string kept as given.
  std::optional<std::string> user_guidance;
  std::vector<std::string> voice_evidence_ids;  // absent: empty; null is refused

  bool operator==(const SaveCoreVoiceTraitRequest&) const = default;
};

// Carries no status, so the state of a new tone mode is not the caller's choice.
struct CreateToneModeRequest {
  std::string name;
  std::string description;
  std::string instructions;

  bool operator==(const CreateToneModeRequest&) const = default;
};

// Holds the full set of texts and the status, none of them optional. To change the name alone, a
// caller still sends the description, instructions and status it wants to keep.
struct UpdateToneModeRequest {
  std::string tone_id;
  std::string name;
  std::string description;
  std::string instructions;
  // `active` in a default-built object, as it is the first enumerator. The table below lists the
  // key with `field`, so a request read from JSON has to give it.
  ToneModeStatus status{};

  bool operator==(const UpdateToneModeRequest&) const = default;
};

// As with tone modes, creation has no status; only the update request below can name one.
struct CreateWritingRuleRequest {
  std::string name;
  std::string instruction;

  bool operator==(const CreateWritingRuleRequest&) const = default;
};

// A full replacement like UpdateToneModeRequest, but its status can also be `proposed`.
struct UpdateWritingRuleRequest {
  std::string rule_id;
  std::string name;
  std::string instruction;
  WritingRuleStatus status{};

  bool operator==(const UpdateWritingRuleRequest&) const = default;
};

// Does not say who proposes the direction, although VoiceDirectionView reports it, so that has to
// be settled outside the request.
struct CreateVoiceDirectionRequest {
  std::string statement;
  std::string rationale;

  bool operator==(const CreateVoiceDirectionRequest&) const = default;
};

// Changes the state alone: unlike the two update requests it carries no texts, so it offers no way
// to edit the statement or rationale.
struct SetVoiceDirectionStatusRequest {
  std::string voice_direction_id;
  VoiceDirectionStatus status{};

  bool operator==(const SetVoiceDirectionStatusRequest&) const = default;
};

// States in one step who wrote the evidence and what to do with it. Both are required keys, so a
// caller cannot decide without also naming the authorship, though `unknown` is one of the choices.
struct ReviewVoiceEvidenceRequest {
  std::string voice_evidence_id;
  VoiceAuthorshipState authorship_state{};
  // A default-built request holds `approve`, the first enumerator; code that fills the struct by
  // hand has to set this on purpose.
  VoiceEvidenceDecision decision{};

  bool operator==(const ReviewVoiceEvidenceRequest&) const = default;
};

// Unlike the trait request, the evidence list is required here.
struct AnalyzeVoiceEvidenceRequest {
  // Provider and model are separate ids and plain strings; whether they exist or belong together
  // is not checked at this level.
  std::string provider_id;
  std::string model_id;
  std::vector<std::string> voice_evidence_ids;
  std::optional<std::string> user_guidance;

  bool operator==(const AnalyzeVoiceEvidenceRequest&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::CreateCoreVoiceRequest> {
  using R = tw::records::CreateCoreVoiceRequest;
  static constexpr std::string_view name = "CreateCoreVoiceRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(field("label", &R::label));
};

template <>
struct RecordDecl<tw::records::SaveCoreVoiceTraitRequest> {
  using R = tw::records::SaveCoreVoiceTraitRequest;
  static constexpr std::string_view name = "SaveCoreVoiceTraitRequest";
  static constexpr bool strict = false;
  // Reading {"voiceId":"v1","name":"Pace","value":"brisk"} leaves trait_id and user_guidance unset
  // and the evidence list empty, which asks for a new trait without evidence. Adding
  // "voiceEvidenceIds":null makes the read fail, because `defaulted` covers an absent key only.
  static constexpr auto fields = std::make_tuple(
      field("voiceId", &R::voice_id),
      optional("traitId", &R::trait_id),
      field("name", &R::name),
      field("value", &R::value),
      optional("userGuidance", &R::user_guidance),
      defaulted("voiceEvidenceIds", &R::voice_evidence_ids));
};

template <>
struct RecordDecl<tw::records::CreateToneModeRequest> {
  using R = tw::records::CreateToneModeRequest;
  static constexpr std::string_view name = "CreateToneModeRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("name", &R::name),
      field("description", &R::description),
      field("instructions", &R::instructions));
};

template <>
struct RecordDecl<tw::records::UpdateToneModeRequest> {
  using R = tw::records::UpdateToneModeRequest;
  static constexpr std::string_view name = "UpdateToneModeRequest";
  static constexpr bool strict = false;
  // Five `field` entries and no optional one, which is what makes the update a full replacement
  // and not a partial change.
  static constexpr auto fields = std::make_tuple(
      field("toneId", &R::tone_id),
      field("name", &R::name),
      field("description", &R::description),
      field("instructions", &R::instructions),
      field("status", &R::status));
};

template <>
struct RecordDecl<tw::records::CreateWritingRuleRequest> {
  using R = tw::records::CreateWritingRuleRequest;
  static constexpr std::string_view name = "CreateWritingRuleRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("name", &R::name),
      field("instruction", &R::instruction));
};

template <>
struct RecordDecl<tw::records::UpdateWritingRuleRequest> {
  using R = tw::records::UpdateWritingRuleRequest;
  static constexpr std::string_view name = "UpdateWritingRuleRequest";
  static constexpr bool strict = false;
  // `status` is read through the EnumDecl of WritingRuleStatus, whose texts are "proposed",
  // "active", "disabled" and "retired".
  static constexpr auto fields = std::make_tuple(
      field("ruleId", &R::rule_id),
      field("name", &R::name),
      field("instruction", &R::instruction),
      field("status", &R::status));
};

template <>
struct RecordDecl<tw::records::CreateVoiceDirectionRequest> {
  using R = tw::records::CreateVoiceDirectionRequest;
  static constexpr std::string_view name = "CreateVoiceDirectionRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("statement", &R::statement),
      field("rationale", &R::rationale));
};

template <>
struct RecordDecl<tw::records::SetVoiceDirectionStatusRequest> {
  using R = tw::records::SetVoiceDirectionStatusRequest;
  static constexpr std::string_view name = "SetVoiceDirectionStatusRequest";
  static constexpr bool strict = false;
  // Shares the key `status` with the update requests but reads a different enum: "accepted"
  // belongs here, "active" does not.
  static constexpr auto fields = std::make_tuple(
      field("voiceDirectionId", &R::voice_direction_id),
      field("status", &R::status));
};

template <>
struct RecordDecl<tw::records::ReviewVoiceEvidenceRequest> {
  using R = tw::records::ReviewVoiceEvidenceRequest;
  static constexpr std::string_view name = "ReviewVoiceEvidenceRequest";
  static constexpr bool strict = false;
  // The decision is given as a verb, so "approve" is the text to send; "approved" belongs to the
  // approval state of the evidence view.
  static constexpr auto fields = std::make_tuple(
      field("voiceEvidenceId", &R::voice_evidence_id),
      field("authorshipState", &R::authorship_state),
      field("decision", &R::decision));
};

template <>
struct RecordDecl<tw::records::AnalyzeVoiceEvidenceRequest> {
  using R = tw::records::AnalyzeVoiceEvidenceRequest;
  static constexpr std::string_view name = "AnalyzeVoiceEvidenceRequest";
  static constexpr bool strict = false;
  // `voiceEvidenceIds` uses `field` where the trait request uses `defaulted`: leaving the key out
  // is an error here and an empty list there. Guidance may be left out in both.
  static constexpr auto fields = std::make_tuple(
      field("providerId", &R::provider_id),
      field("modelId", &R::model_id),
      field("voiceEvidenceIds", &R::voice_evidence_ids),
      optional("userGuidance", &R::user_guidance));
};

}  // namespace tw::json

// Ten request types, matching the first ten lines of voice_json.cpp. A new request needs its
// struct, its table, a line here and a line there.
TW_JSON_EXTERN_RECORD(tw::records::CreateCoreVoiceRequest);
TW_JSON_EXTERN_RECORD(tw::records::SaveCoreVoiceTraitRequest);
TW_JSON_EXTERN_RECORD(tw::records::CreateToneModeRequest);
TW_JSON_EXTERN_RECORD(tw::records::UpdateToneModeRequest);
TW_JSON_EXTERN_RECORD(tw::records::CreateWritingRuleRequest);
TW_JSON_EXTERN_RECORD(tw::records::UpdateWritingRuleRequest);
TW_JSON_EXTERN_RECORD(tw::records::CreateVoiceDirectionRequest);
TW_JSON_EXTERN_RECORD(tw::records::SetVoiceDirectionStatusRequest);
TW_JSON_EXTERN_RECORD(tw::records::ReviewVoiceEvidenceRequest);
TW_JSON_EXTERN_RECORD(tw::records::AnalyzeVoiceEvidenceRequest);
