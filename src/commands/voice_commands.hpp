/*
 * Declares the voice commands in five groups: core voices with their traits, tone modes, writing
 * rules, voice directions and voice evidence. All share one answer type and take the vault path as
 * text, so a caller can treat their failures alike. A listing answers a vector of views, while the
 * create, change and read commands answer a single record. The evidence group ends with the
 * analysis, which alone takes a provider context.
 */
#pragma once
// Command functions of the voice profile and voice evidence. Each takes its arguments already
// read and answers its view or the application error.

#include <expected>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/voice/voice_evidence_views.hpp"
#include "records/voice/voice_profile_views.hpp"
#include "records/voice/voice_views.hpp"
#include "services/providers/provider_context.hpp"
#include "records/voice/voice_requests.hpp"

namespace tw::commands {

// Holds either the value or an AppError, never both. Test it before using `*` or `->`, which are
// undefined on a failed answer; value() throws instead. For a list, an empty vector is a success
// and distinct from an error.
template <class T>
using VoiceAnswer = std::expected<T, AppError>;

VoiceAnswer<std::vector<records::CoreVoiceView>> list_core_voices(std::string_view vault_path);
VoiceAnswer<records::CoreVoiceView> create_core_voice(std::string_view vault_path,
                                                      const records::CreateCoreVoiceRequest& request);
VoiceAnswer<records::CoreVoiceView> save_core_voice_trait(std::string_view vault_path,
                                                          const records::SaveCoreVoiceTraitRequest& request);
// The string views here and below are borrowed: the text behind them has to outlive the call.
VoiceAnswer<records::CoreVoiceView> delete_core_voice_trait(std::string_view vault_path, std::string_view voice_id,
                                                            std::string_view trait_id);
// Answers the one voice only. If activation alters other voices, a caller learns that by listing
// again.
VoiceAnswer<records::CoreVoiceView> activate_core_voice(std::string_view vault_path, std::string_view voice_id);

VoiceAnswer<std::vector<records::ToneModeView>> list_tone_modes(std::string_view vault_path);
VoiceAnswer<records::ToneModeView> create_tone_mode(std::string_view vault_path,
                                                    const records::CreateToneModeRequest& request);
// Creating and updating take different request types, so a creation request cannot be passed here
// by mistake.
VoiceAnswer<records::ToneModeView> update_tone_mode(std::string_view vault_path,
                                                    const records::UpdateToneModeRequest& request);

VoiceAnswer<std::vector<records::WritingRuleView>> list_writing_rules(std::string_view vault_path);
VoiceAnswer<records::WritingRuleView> create_writing_rule(std::string_view vault_path,
                                                          const records::CreateWritingRuleRequest& request);
VoiceAnswer<records::WritingRuleView> update_writing_rule(std::string_view vault_path,
                                                          const records::UpdateWritingRuleRequest& request);

// The list answers the same view type as the two commands below, so one reader of
// VoiceDirectionView serves all three.
VoiceAnswer<std::vector<records::VoiceDirectionView>> list_voice_directions(std::string_view vault_path);
VoiceAnswer<records::VoiceDirectionView> create_voice_direction(std::string_view vault_path,
                                                                const records::CreateVoiceDirectionRequest& request);
VoiceAnswer<records::VoiceDirectionView> set_voice_direction_status(
    std::string_view vault_path, const records::SetVoiceDirectionStatusRequest& request);

VoiceAnswer<std::vector<records::VoiceSourceCandidateView>> list_voice_source_candidates(std::string_view vault_path);
// The answer type differs from the other evidence commands; a caller that needs the full view has
// get_voice_evidence for it.
VoiceAnswer<records::VoiceEvidenceCreated> create_voice_evidence_from_source(std::string_view vault_path,
                                                                                   std::string_view source_id);
VoiceAnswer<std::vector<records::VoiceEvidenceView>> list_voice_evidence(std::string_view vault_path);
VoiceAnswer<records::VoiceEvidenceView> get_voice_evidence(std::string_view vault_path,
                                                           std::string_view voice_evidence_id);
// Answers the same view type as get_voice_evidence, so the reviewed record can replace the one
// read earlier.
VoiceAnswer<records::VoiceEvidenceView> review_voice_evidence(std::string_view vault_path,
                                                              const records::ReviewVoiceEvidenceRequest& request);
// Runs on a worker of the task runtime; blocks it while the provider answers.
VoiceAnswer<records::VoiceAnalysisResult> analyze_voice_evidence(const services::providers::ProviderContext& ctx,
                                                                 std::string_view vault_path,
                                                                 const records::AnalyzeVoiceEvidenceRequest& request);

}  // namespace tw::commands
