#pragma once
// A story's evidence comes only from local material (the candidate's source fragments and the
// user's interview replies); the answer's claims reach it through field names.

#include <map>
#include <string_view>
#include <string>
#include <tuple>
#include <vector>

#include "records/story/story_enums.hpp"
#include "records/story/story_record.hpp"

namespace tw::records {
struct StoryCandidate;
struct InterviewSession;
struct StorySynthesisResponse;
}  // namespace tw::records

namespace tw::services {

// Field name ("source_claim" or an interview field) to evidence ids in insertion order.
using EvidenceIndex = std::map<std::string, std::vector<std::string>>;

struct StoryEvidenceSet {
  std::vector<records::StoryEvidence> evidence;
  EvidenceIndex index;
  // The evidence of replies that told nothing (skips, "do not remember"), in ascending order.
  std::vector<std::string> unanswered_ids;
};

StoryEvidenceSet build_story_evidence(const records::StoryCandidate& candidate,
                                      const records::InterviewSession& interview);

struct ClaimJudgement {
  records::ClaimClassification classification;
  float confidence;
  std::string note;
};
ClaimJudgement claim_evidence_note(records::EvidenceLevel level);

// The answer's claims, then its metrics not already stated as a claim. A claim that reaches
// only `unanswered` evidence is unsupported and says why.
std::vector<records::StoryClaim> build_story_claims(const records::StorySynthesisResponse& answer,
                                                    const EvidenceIndex& index,
                                                    const std::vector<std::string>& unanswered = {});

// The note of a claim whose only evidence is replies that told nothing.
inline constexpr std::string_view unanswered_claim_note =
    "The only interview replies behind this claim were skipped or not remembered, so it is not "
    "supported by local evidence.";

}  // namespace tw::services
