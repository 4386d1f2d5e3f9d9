/*
 * Forwards each voice command to the service function of the same name, after turning the vault
 * path text into fs::path. Request records go through by const reference and ids as string views,
 * so nothing is copied or altered at this level, and the service's value or error is returned as
 * it came. No vault is remembered between calls: every command names its own. Only the analysis
 * needs more than the vault and its arguments, namely a provider context.
 */
#include "commands/voice_commands.hpp"

#include <filesystem>

#include "services/voice/core_voice_traits.hpp"
#include "services/voice/core_voices.hpp"
#include "services/voice/voice_analysis_run.hpp"
#include "services/voice/tone_modes.hpp"
#include "services/voice/voice_directions.hpp"
#include "services/voice/voice_evidence.hpp"
#include "services/voice/voice_evidence_review.hpp"
#include "services/voice/writing_rules.hpp"

namespace tw::commands {

namespace fs = std::filesystem;
namespace v = services::voice;

// The v:: prefix matters throughout: the service function has the same name as the command, and
// the alias makes plain which of the two is called. An empty path text gives an empty fs::path,
// which is passed on for the service to judge.
VoiceAnswer<std::vector<records::CoreVoiceView>> list_core_voices(std::string_view vault_path) {
  return v::list_core_voices(fs::path(vault_path));
}
VoiceAnswer<records::CoreVoiceView> create_core_voice(std::string_view vault_path,
                                                      const records::CreateCoreVoiceRequest& request) {
  return v::create_core_voice(fs::path(vault_path), request);
}
// Answers the view of the whole voice rather than of the one trait, so the caller can replace what
// it shows for that voice without a second list call. Deleting a trait answers in the same way.
VoiceAnswer<records::CoreVoiceView> save_core_voice_trait(std::string_view vault_path,
                                                          const records::SaveCoreVoiceTraitRequest& request) {
  return v::save_core_voice_trait(fs::path(vault_path), request);
}
VoiceAnswer<records::CoreVoiceView> delete_core_voice_trait(std::string_view vault_path, std::string_view voice_id,
                                                            std::string_view trait_id) {
  // Both ids are string views, so the compiler cannot catch a swap: the voice id goes first, then
  // the trait id.
  return v::delete_core_voice_trait(fs::path(vault_path), voice_id, trait_id);
}
VoiceAnswer<records::CoreVoiceView> activate_core_voice(std::string_view vault_path, std::string_view voice_id) {
  return v::activate_core_voice(fs::path(vault_path), voice_id);
}

VoiceAnswer<std::vector<records::ToneModeView>> list_tone_modes(std::string_view vault_path) {
  return v::list_tone_modes(fs::path(vault_path));
}
VoiceAnswer<records::ToneModeView> create_tone_mode(std::string_view vault_path,
                                                    const records::CreateToneModeRequest& request) {
  return v::create_tone_mode(fs::path(vault_path), request);
}
// The request is the sole carrier of what to change and where; no separate id is passed beside it,
// unlike the trait deletion and activation above.
VoiceAnswer<records::ToneModeView> update_tone_mode(std::string_view vault_path,
                                                    const records::UpdateToneModeRequest& request) {
  return v::update_tone_mode(fs::path(vault_path), request);
}

VoiceAnswer<std::vector<records::WritingRuleView>> list_writing_rules(std::string_view vault_path) {
  return v::list_writing_rules(fs::path(vault_path));
}
VoiceAnswer<records::WritingRuleView> create_writing_rule(std::string_view vault_path,
                                                          const records::CreateWritingRuleRequest& request) {
  return v::create_writing_rule(fs::path(vault_path), request);
}
VoiceAnswer<records::WritingRuleView> update_writing_rule(std::string_view vault_path,
                                                          const records::UpdateWritingRuleRequest& request) {
  return v::update_writing_rule(fs::path(vault_path), request);
}

VoiceAnswer<std::vector<records::VoiceDirectionView>> list_voice_directions(std::string_view vault_path) {
  return v::list_voice_directions(fs::path(vault_path));
}
VoiceAnswer<records::VoiceDirectionView> create_voice_direction(std::string_view vault_path,
                                                                const records::CreateVoiceDirectionRequest& request) {
  return v::create_voice_direction(fs::path(vault_path), request);
}
// Directions have no general update command here: after creation, the status is what this layer
// lets a caller change.
VoiceAnswer<records::VoiceDirectionView> set_voice_direction_status(
    std::string_view vault_path, const records::SetVoiceDirectionStatusRequest& request) {
  return v::set_voice_direction_status(fs::path(vault_path), request);
}

VoiceAnswer<std::vector<records::VoiceSourceCandidateView>> list_voice_source_candidates(std::string_view vault_path) {
  return v::list_voice_source_candidates(fs::path(vault_path));
}
// Takes the id of a source, not of a piece of evidence, and answers a VoiceEvidenceCreated instead
// of the VoiceEvidenceView that reading and reviewing give.
VoiceAnswer<records::VoiceEvidenceCreated> create_voice_evidence_from_source(std::string_view vault_path,
                                                                                   std::string_view source_id) {
  return v::create_voice_evidence_from_source(fs::path(vault_path), source_id);
}
VoiceAnswer<std::vector<records::VoiceEvidenceView>> list_voice_evidence(std::string_view vault_path) {
  return v::list_voice_evidence(fs::path(vault_path));
}
// Expects a voice evidence id. A source id has the same type and would compile here just as well.
VoiceAnswer<records::VoiceEvidenceView> get_voice_evidence(std::string_view vault_path,
                                                           std::string_view voice_evidence_id) {
  return v::get_voice_evidence(fs::path(vault_path), voice_evidence_id);
}
VoiceAnswer<records::VoiceEvidenceView> review_voice_evidence(std::string_view vault_path,
                                                              const records::ReviewVoiceEvidenceRequest& request) {
  return v::review_voice_evidence(fs::path(vault_path), request);
}
VoiceAnswer<records::VoiceAnalysisResult> analyze_voice_evidence(const services::providers::ProviderContext& ctx,
                                                                 std::string_view vault_path,
                                                                 const records::AnalyzeVoiceEvidenceRequest& request) {
  // The provider context goes first and is only borrowed, so it must stay alive until this call
  // returns. The answer is an analysis result, not an updated evidence view.
  return v::analyze_voice_evidence(ctx, fs::path(vault_path), request);
}

}  // namespace tw::commands
