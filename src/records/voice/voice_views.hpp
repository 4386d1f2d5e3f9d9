/*
 * Plain result structs, each paired with a tw::json::RecordDecl specialization that binds its
 * members to camelCase JSON keys. An analysis result carries two separate proposal lists, one of
 * traits and one of rules, while the source candidates stand alone. The structs only hold and
 * compare data; nothing here checks a value. A new view follows the same three steps: the struct,
 * its declaration in tw::json, and a TW_JSON_EXTERN_RECORD line at the end.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"

namespace tw::records {

// Answers of the voice analysis and the writing-sample listing. Written once as compact text
// and never read back; the proposals are review material and are not stored.

struct VoiceTraitProposalView {
  std::string proposal_id;  // "voice_proposal_" + UUID, valid only within its answer
  std::string name;
  std::string value;
  std::vector<std::string> evidence_ids;
  std::string rationale;

  // Compares proposal_id too, so two proposals with the same wording but different UUIDs are
  // unequal, as are the same evidence ids in another order.
  bool operator==(const VoiceTraitProposalView&) const = default;
};

struct WritingRuleProposalView {
  std::string proposal_id;  // "writing_rule_proposal_" + UUID
  std::string name;
  std::string instruction;
  std::vector<std::string> evidence_ids;
  std::string rationale;

  bool operator==(const WritingRuleProposalView&) const = default;
};

struct VoiceAnalysisResult {
  std::string run_id;
  std::string operation_id;
  // The initializer keeps a default-built result from holding an indeterminate number; the strings
  // and vectors start empty by themselves.
  std::uint32_t operation_version = 0;
  std::string provider_id;
  std::string model_id;
  std::vector<VoiceTraitProposalView> proposals;
  std::vector<WritingRuleProposalView> rule_proposals;

  bool operator==(const VoiceAnalysisResult&) const = default;
};

// One writing-sample source offered as possible voice evidence; the listing answers a JSON
// array of these (write the std::vector).
struct VoiceSourceCandidateView {
  std::string source_id;
  std::string display_name;
  std::string source_origin;
  std::string text_preview;
  // This and blocked_reason are independent: the struct itself allows both, either or neither to
  // be set.
  std::optional<std::string> voice_evidence_id;
  std::optional<std::string> blocked_reason;

  bool operator==(const VoiceSourceCandidateView&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::VoiceTraitProposalView> {
  using R = tw::records::VoiceTraitProposalView;
  static constexpr std::string_view name = "VoiceTraitProposalView";
  static constexpr bool strict = false;
  // Members are bound by pointer, so renaming one breaks the build here, while the quoted key is
  // plain text and changing it silently changes the JSON.
  static constexpr auto fields = std::make_tuple(
      field("proposalId", &R::proposal_id),
      field("name", &R::name),
      field("value", &R::value),
      field("evidenceIds", &R::evidence_ids),
      field("rationale", &R::rationale));
};

template <>
struct RecordDecl<tw::records::WritingRuleProposalView> {
  using R = tw::records::WritingRuleProposalView;
  static constexpr std::string_view name = "WritingRuleProposalView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("proposalId", &R::proposal_id),
      field("name", &R::name),
      field("instruction", &R::instruction),
      field("evidenceIds", &R::evidence_ids),
      field("rationale", &R::rationale));
};

// Comes after the two proposal declarations, which describe the elements of its nested lists.
template <>
struct RecordDecl<tw::records::VoiceAnalysisResult> {
  using R = tw::records::VoiceAnalysisResult;
  static constexpr std::string_view name = "VoiceAnalysisResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("runId", &R::run_id),
      field("operationId", &R::operation_id),
      field("operationVersion", &R::operation_version),
      field("providerId", &R::provider_id),
      field("modelId", &R::model_id),
      field("proposals", &R::proposals),
      field("ruleProposals", &R::rule_proposals));
};

template <>
struct RecordDecl<tw::records::VoiceSourceCandidateView> {
  using R = tw::records::VoiceSourceCandidateView;
  static constexpr std::string_view name = "VoiceSourceCandidateView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("sourceId", &R::source_id),
      field("displayName", &R::display_name),
      field("sourceOrigin", &R::source_origin),
      field("textPreview", &R::text_preview),
      optional("voiceEvidenceId", &R::voice_evidence_id),
      optional("blockedReason", &R::blocked_reason));
};

}  // namespace tw::json

// These lines follow the specializations because C++ requires a specialization to be declared
// before any use that would instantiate the primary template.
TW_JSON_EXTERN_RECORD(tw::records::VoiceTraitProposalView);
TW_JSON_EXTERN_RECORD(tw::records::WritingRuleProposalView);
TW_JSON_EXTERN_RECORD(tw::records::VoiceAnalysisResult);
TW_JSON_EXTERN_RECORD(tw::records::VoiceSourceCandidateView);
