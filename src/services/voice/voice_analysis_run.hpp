#pragma once
// One provider-assisted voice analysis over selected eligible evidence. Stores nothing but its
// provider-run audit row, written for every run that passed the vault check.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "records/voice/voice_requests.hpp"
#include "records/voice/voice_views.hpp"
#include "services/privacy/egress_gate.hpp"
#include "services/providers/provider_context.hpp"

namespace tw::services::voice {

struct AnalysisEvidence {
  std::string voice_evidence_id;
  std::string source_id;
  std::string text;
};

struct ProviderRunDetails {
  std::string run_id;
  std::string provider_id;
  std::string model_id;
  std::string outcome;  // "succeeded" or "failed"
  std::uint64_t evidence_count = 0;
  std::uint64_t proposal_count = 0;
  std::optional<std::string> error_code;
};

inline constexpr std::string_view voice_analysis_system_text =
    "You are Tellwick's bounded voice-analysis operation. Observe style only. Separate stable voice traits from "
    "repeatable writing-rule candidates. Never invent identity traits or rules, never infer authorship probability, "
    "never treat provider output as authoritative, and preserve supplied evidence identifiers exactly.";

// At most 24 distinct ids (checked before any read), each eligible, in byte order.
std::expected<std::vector<AnalysisEvidence>, AppError> load_analysis_evidence(const std::filesystem::path& vault_path,
                                                                              const std::vector<std::string>& ids);
std::string build_voice_analysis_user_text(std::string_view guidance, std::string_view evidence_json);
// The same text composed for the egress gate: the brief is the program's, the guidance (when
// the user gave one) and the evidence document's string values are the user's.
privacy::OutboundText compose_voice_analysis_user_text(std::string_view guidance, bool guidance_is_users,
                                                      nlohmann::json evidence);
std::expected<void, AppError> record_provider_run(const std::filesystem::path& vault_path,
                                                  const ProviderRunDetails& details);

std::expected<records::VoiceAnalysisResult, AppError> analyze_voice_evidence(
    const providers::ProviderContext& ctx, const std::filesystem::path& vault_path,
    const records::AnalyzeVoiceEvidenceRequest& request);

}  // namespace tw::services::voice
