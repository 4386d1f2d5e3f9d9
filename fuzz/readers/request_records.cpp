/*
 * Builds a fixed table with one reader per request record type and hands it out as a read-only
 * span. Each entry comes from instantiating record_reader for one type, so requests of unrelated
 * shapes sit side by side as plain Reader values that a fuzz target can walk without naming the
 * types. The table and the namespace alias are local to this source, which lets the sibling
 * sources reuse the names readers and r without a link clash; joining these sources into one
 * translation unit would make readers a redefinition.
 */
#include "readers/record_readers.hpp"

#include "records/requests_a.hpp"
#include "records/requests_b.hpp"
#include "records/requests_c.hpp"
#include "support/record_fuzz.hpp"

namespace tw::fuzz {
namespace {

namespace r = tw::records;

// Every request record the command table reads; fuzz_ipc refuses to start when a declared
// request of the table is missing here.
const Reader readers[] = {
    record_reader<r::CreatePostRequest>(),
    record_reader<r::AppendPostRevisionRequest>(),
    record_reader<r::ApprovePostRevisionRequest>(),
    record_reader<r::LinkPostSupportingMaterialRequest>(),
    record_reader<r::GeneratePostFromTopicRequest>(),
    record_reader<r::LintDraftRequest>(),
    record_reader<r::ConfidentialityTransformRequest>(),
    record_reader<r::UpdateInspirationRequest>(),
    record_reader<r::UpdateTargetContextRequest>(),
    record_reader<r::CreateCoreVoiceRequest>(),
    record_reader<r::SaveCoreVoiceTraitRequest>(),
    record_reader<r::CreateToneModeRequest>(),
    record_reader<r::UpdateToneModeRequest>(),
    record_reader<r::CreateWritingRuleRequest>(),
    record_reader<r::UpdateWritingRuleRequest>(),
    record_reader<r::CreateVoiceDirectionRequest>(),
    record_reader<r::SetVoiceDirectionStatusRequest>(),
    record_reader<r::ReviewVoiceEvidenceRequest>(),
    record_reader<r::AnalyzeVoiceEvidenceRequest>(),
    record_reader<r::CreateThemeRequest>(),
    record_reader<r::UpdateThemeRequest>(),
    record_reader<r::CreateTopicRequest>(),
    record_reader<r::UpdateTopicRequest>(),
    record_reader<r::MarkPostPublishedRequest>(),
    record_reader<r::RecordPostPerformanceRequest>(),
    record_reader<r::DecideEditLearningProposalRequest>(),
    record_reader<r::ScanDiscoveryRequest>(),
    record_reader<r::RecordDiscoveryFeedbackRequest>(),
    record_reader<r::DevelopDiscoveryTopicRequest>(),
    record_reader<r::ResolveEntityReviewRequest>(),
    record_reader<r::SubmitInterviewResponseRequest>(),
    record_reader<r::CreateManualWorkspaceRequest>(),
    record_reader<r::ImportStoryResponseRequest>(),
    record_reader<r::UpdateProviderSettingsRequest>(),
};

}  // namespace

// The span takes its length from the array type, 34 with the entries above, so a new entry needs
// no count changed here. It copies nothing, and it stays valid after the return because the array
// has static storage duration.
std::span<const Reader> request_record_readers() { return readers; }

}  // namespace tw::fuzz
