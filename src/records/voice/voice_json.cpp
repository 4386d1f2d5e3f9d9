// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/voice/voice_requests.hpp"
#include "records/voice/voice_views.hpp"
#include "records/voice/voice_evidence_views.hpp"
#include "records/voice/voice_profile_views.hpp"

// The ten request records from voice_requests.hpp come first; each has its TW_JSON_EXTERN_RECORD
// line there, and the two lists have to stay equal.
TW_JSON_INSTANTIATE_RECORD(tw::records::CreateCoreVoiceRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::SaveCoreVoiceTraitRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::CreateToneModeRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::UpdateToneModeRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::CreateWritingRuleRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::UpdateWritingRuleRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::CreateVoiceDirectionRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::SetVoiceDirectionStatusRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::ReviewVoiceEvidenceRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::AnalyzeVoiceEvidenceRequest);
// The next four types come in through voice_views.hpp, so that include has to stay even though the
// other three headers cover the remaining lines.
TW_JSON_INSTANTIATE_RECORD(tw::records::VoiceTraitProposalView);
TW_JSON_INSTANTIATE_RECORD(tw::records::WritingRuleProposalView);
TW_JSON_INSTANTIATE_RECORD(tw::records::VoiceAnalysisResult);
TW_JSON_INSTANTIATE_RECORD(tw::records::VoiceSourceCandidateView);
TW_JSON_INSTANTIATE_RECORD(tw::records::ToneModeView);
TW_JSON_INSTANTIATE_RECORD(tw::records::WritingRuleView);
TW_JSON_INSTANTIATE_RECORD(tw::records::VoiceDirectionView);
// From here the core voice types go from the inside out: evidence link, trait that holds links,
// voice that holds traits.
TW_JSON_INSTANTIATE_RECORD(tw::records::TraitEvidenceView);
TW_JSON_INSTANTIATE_RECORD(tw::records::CoreVoiceTraitView);
TW_JSON_INSTANTIATE_RECORD(tw::records::CoreVoiceView);
TW_JSON_INSTANTIATE_RECORD(tw::records::VoiceEvidenceView);
// An alias for VoiceEvidenceCreatedResult with VoiceEvidenceView, so this also uses the generic
// table in capture_views.hpp.
TW_JSON_INSTANTIATE_RECORD(tw::records::VoiceEvidenceCreated);
