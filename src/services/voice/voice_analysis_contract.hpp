#pragma once
// The voice-analysis contract: the schema sent with the structured call, and the checks that
// turn the provider's answer into proposals with fresh ids or one `invalid_structured_output`
// error. Pure: no database, file or network.

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/app_error.hpp"
#include "records/voice/voice_views.hpp"

namespace tw::services::voice {

struct VoiceAnalysisProposals {
  std::vector<records::VoiceTraitProposalView> proposals;
  std::vector<records::WritingRuleProposalView> rule_proposals;
};

nlohmann::json build_voice_analysis_schema();
std::expected<VoiceAnalysisProposals, AppError> parse_voice_analysis(const std::set<std::string>& selected,
                                                                     const nlohmann::json& answer);
std::expected<std::string, AppError> require_provider_text(std::string_view text, std::string_view label);
std::expected<std::vector<std::string>, AppError> check_cited_evidence(const std::set<std::string>& selected,
                                                                       const std::vector<std::string>& cited);

}  // namespace tw::services::voice
