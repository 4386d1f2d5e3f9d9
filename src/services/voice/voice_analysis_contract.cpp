/*
 * Builds the JSON schema for a provider's voice analysis and turns the provider's answer into
 * proposals with ids of their own. Parsing checks the shape, then the counts, then each proposal's
 * texts, name and cited evidence. The first failure rejects the whole answer, so a caller never
 * gets part of one. The limit of 12 per list stands in both the schema and the parser and must be
 * changed in both.
 */
#include "services/voice/voice_analysis_contract.hpp"

#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "json/record.hpp"
#include "records/provider_outputs/raw_voice_analysis.hpp"
#include "services/providers/provider_error.hpp"
#include "core/outcome.hpp"
#include "services/voice/voice_profile_store.hpp"

namespace tw::services::voice {

namespace {

// Gives the contract failures in this code one shared error code; only the message tells them
// apart.
AppError contract_error(std::string message) {
  return AppError::provider("invalid_structured_output", std::move(message));
}

// A minimum length of 1 still admits a single space, which is why require_provider_text trims and
// tests again.
nlohmann::json text_schema(int max_length) {
  return {{"type", "string"}, {"minLength", 1}, {"maxLength", max_length}};
}

// Trait and rule proposals differ in one field, named by middle: "value" or "instruction". The
// name must appear in both properties and required, because additional properties are forbidden.
nlohmann::json list_schema(std::string_view middle) {
  // nlohmann::json makes an object of a brace list when each item is a pair starting with a
  // string, so an entry here must stay one name with one value.
  nlohmann::json properties{{"name", text_schema(80)},
                            {std::string{middle}, text_schema(500)},
                            {"evidenceIds",
                             {{"type", "array"},
                              {"minItems", 1},
                              {"uniqueItems", true},
                              {"items", {{"type", "string"}, {"minLength", 1}}}}},
                            {"rationale", text_schema(800)}};
  nlohmann::json item{{"type", "object"},
                      {"additionalProperties", false},
                      {"required", nlohmann::json::array({"name", std::string{middle}, "evidenceIds", "rationale"})},
                      {"properties", std::move(properties)}};
  return {{"type", "array"}, {"maxItems", 12}, {"items", std::move(item)}};
}

// The seen-name key: ASCII letters folded, nothing else changed.
std::string duplicate_key(std::string_view name) {
  std::string key{name};
  for (char& c : key) {
    // 'W' becomes 'w', so "Warm" and "warm" give one key. The bytes of non-ASCII UTF-8 letters
    // fall outside the range, so "É" and "é" stay different.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace

// Both lists must be present, but either may be empty, since only an upper limit is set on them.
nlohmann::json build_voice_analysis_schema() {
  return {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
          {"type", "object"},
          {"additionalProperties", false},
          {"required", nlohmann::json::array({"proposals", "ruleProposals"})},
          {"properties", {{"proposals", list_schema("value")}, {"ruleProposals", list_schema("instruction")}}}};
}

// Returns the trimmed text, and callers must keep that value: the duplicate test relies on names
// without outer white space.
std::expected<std::string, AppError> require_provider_text(std::string_view text, std::string_view label) {
  std::string value = trimmed(text);
  if (value.empty()) return std::unexpected(contract_error("The provider returned an empty " + std::string{label} + "."));
  return value;
}

// Trims the ids, drops blank ones and merges repeats through the set, so the result is sorted and
// not in cited order: " e2", "e1", "e2", "" gives e1, e2.
std::expected<std::vector<std::string>, AppError> check_cited_evidence(const std::set<std::string>& selected,
                                                                       const std::vector<std::string>& cited) {
  std::set<std::string> ids;
  for (const auto& id : cited) {
    std::string value = trimmed(id);
    if (!value.empty()) ids.insert(std::move(value));
  }
  if (ids.empty()) {
    return std::unexpected(
        contract_error("Every voice-analysis proposal must cite at least one eligible Voice Evidence record."));
  }
  // A single id outside the selection fails the call, even when the others are valid. Ids are
  // compared exactly, including case.
  for (const auto& id : ids) {
    if (!selected.contains(id)) {
      return std::unexpected(contract_error("The provider cited unknown or unselected Voice Evidence " + id + "."));
    }
  }
  return std::vector<std::string>(ids.begin(), ids.end());
}

std::expected<VoiceAnalysisProposals, AppError> parse_voice_analysis(const std::set<std::string>& selected,
                                                                     const nlohmann::json& answer) {
  auto raw = json::read_value<records::RawVoiceAnalysis>(answer);
  if (!raw) {
    return std::unexpected(contract_error("The provider response does not match the Tellwick voice-analysis contract."));
  }
  // The lists are counted apart: 12 traits with 12 rules pass, while 13 in either one fails.
  if (raw->proposals.size() > 12 || raw->rule_proposals.size() > 12) {
    return std::unexpected(
        contract_error("The provider returned more voice-analysis proposals than the operation contract allows."));
  }
  VoiceAnalysisProposals out;
  std::set<std::string> seen;
  for (const auto& p : raw->proposals) {
    records::VoiceTraitProposalView view;
    view.name = TW_TRY(require_provider_text(p.name, "proposal name"));
    view.value = TW_TRY(require_provider_text(p.value, "proposal value"));
    view.rationale = TW_TRY(require_provider_text(p.rationale, "proposal rationale"));
    // Compares the trimmed, folded name, so "Warm" and " warm " are duplicates and the answer is
    // refused, not reduced to one of them.
    if (!seen.insert(duplicate_key(view.name)).second) {
      return std::unexpected(contract_error("The provider returned duplicate voice-trait proposals."));
    }
    view.evidence_ids = TW_TRY(check_cited_evidence(selected, p.evidence_ids));
    // The id is made here and not read from the provider, after the proposal has passed its
    // checks.
    view.proposal_id = new_id("voice_proposal_");
    out.proposals.push_back(std::move(view));
  }
  // Names need to be unique only within their own list; without this a rule could not share a name
  // with a trait.
  seen.clear();
  for (const auto& p : raw->rule_proposals) {
    records::WritingRuleProposalView view;
    view.name = TW_TRY(require_provider_text(p.name, "writing-rule proposal name"));
    view.instruction = TW_TRY(require_provider_text(p.instruction, "writing-rule proposal instruction"));
    view.rationale = TW_TRY(require_provider_text(p.rationale, "writing-rule proposal rationale"));
    if (!seen.insert(duplicate_key(view.name)).second) {
      return std::unexpected(contract_error("The provider returned duplicate writing-rule proposals."));
    }
    view.evidence_ids = TW_TRY(check_cited_evidence(selected, p.evidence_ids));
    view.proposal_id = new_id("writing_rule_proposal_");
    out.rule_proposals.push_back(std::move(view));
  }
  return out;
}

}  // namespace tw::services::voice
