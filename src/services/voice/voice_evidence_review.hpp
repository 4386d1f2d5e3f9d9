#pragma once
// The review of voice evidence: the user asserts authorship once and approves, rejects or
// retires; only approved own writing becomes eligible.

#include <filesystem>
#include <string_view>
#include <vector>

#include "records/voice/voice_evidence_views.hpp"
#include "records/voice/voice_requests.hpp"
#include "services/voice/voice_profile_store.hpp"

namespace tw::services::voice {

// Newest change first; every record.
Outcome<std::vector<records::VoiceEvidenceView>> list_voice_evidence(const std::filesystem::path& vault_path);
Outcome<records::VoiceEvidenceView> get_voice_evidence(const std::filesystem::path& vault_path, std::string_view id);
Outcome<records::VoiceEvidenceView> review_voice_evidence(const std::filesystem::path& vault_path,
                                                          const records::ReviewVoiceEvidenceRequest& request);

struct ReviewOutcome {
  records::VoiceEvidenceStatus status{};
  records::VoiceApprovalState approval{};
  std::string_view reason;
  bool approved = false;  // approved_at set to the review's time
};
// The decision table; none for an approval without asserted authorship.
std::optional<ReviewOutcome> review_outcome(records::VoiceEvidenceDecision decision,
                                            records::VoiceAuthorshipState authorship);

}  // namespace tw::services::voice
