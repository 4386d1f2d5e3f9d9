/*
 * Gives the shape of a voice analysis answer: one list of trait proposals and one of writing rule
 * proposals, each proposal citing evidence by id and giving a rationale. RawVoiceAnalysis owns
 * both lists, and the RecordDecl tables say which JSON keys fill them.
 */
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"

namespace tw::records {

// A named trait with its value. It differs from a rule proposal only in having a value where the
// rule has an instruction.
struct RawVoiceTraitProposal {
  std::string name;
  std::string value;
  // Ids as the provider wrote them; they may be unknown or repeated, so look them up before
  // relying on them.
  std::vector<std::string> evidence_ids;
  std::string rationale;

  bool operator==(const RawVoiceTraitProposal&) const = default;
};

struct RawWritingRuleProposal {
  std::string name;
  std::string instruction;
  std::vector<std::string> evidence_ids;
  std::string rationale;

  bool operator==(const RawWritingRuleProposal&) const = default;
};

// The provider's structured answer to voice analysis. Only shape and types are checked here;
// counts, empty texts and cited evidence are the voice analysis's to judge.
struct RawVoiceAnalysis {
  std::vector<RawVoiceTraitProposal> proposals;
  // Kept apart from the trait proposals, under the JSON key ruleProposals.
  std::vector<RawWritingRuleProposal> rule_proposals;

  bool operator==(const RawVoiceAnalysis&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::RawVoiceTraitProposal> {
  using R = tw::records::RawVoiceTraitProposal;
  static constexpr std::string_view name = "RawVoiceTraitProposal";
  static constexpr bool strict = false;
  // All four keys are plain fields, so a proposal is held to a stricter shape than the answer
  // around it, whose lists are defaulted.
  static constexpr auto fields = std::make_tuple(
      field("name", &R::name),
      field("value", &R::value),
      field("evidenceIds", &R::evidence_ids),
      field("rationale", &R::rationale));
};

template <>
struct RecordDecl<tw::records::RawWritingRuleProposal> {
  using R = tw::records::RawWritingRuleProposal;
  static constexpr std::string_view name = "RawWritingRuleProposal";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("name", &R::name),
      field("instruction", &R::instruction),
      field("evidenceIds", &R::evidence_ids),
      field("rationale", &R::rationale));
};

template <>
struct RecordDecl<tw::records::RawVoiceAnalysis> {
  using R = tw::records::RawVoiceAnalysis;
  static constexpr std::string_view name = "RawVoiceAnalysis";
  static constexpr bool strict = false;
  // Both lists are defaulted, so an answer that brings only one kind of proposal still fits, with
  // the other list left empty.
  static constexpr auto fields = std::make_tuple(
      defaulted("proposals", &R::proposals),
      defaulted("ruleProposals", &R::rule_proposals));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::RawVoiceTraitProposal);
TW_JSON_EXTERN_RECORD(tw::records::RawWritingRuleProposal);
TW_JSON_EXTERN_RECORD(tw::records::RawVoiceAnalysis);
