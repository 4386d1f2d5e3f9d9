#include "services/stories/story_evidence.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/ids.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/story/story_synthesis_response.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/stories/story_text.hpp"

namespace tw::services {

namespace r = tw::records;

StoryEvidenceSet build_story_evidence(const r::StoryCandidate& candidate, const r::InterviewSession& interview) {
  StoryEvidenceSet out;
  for (const r::CandidateSourceRef& ref : candidate.source_refs) {
    r::StoryEvidence e;
    e.evidence_id = new_id("evidence_");
    e.evidence_type = r::EvidenceType::source_fragment;
    e.source_id = ref.source_id;
    e.locator = ref.fragment_id;
    e.captured_text = ref.captured_text;
    out.index["source_claim"].push_back(e.evidence_id);
    out.evidence.push_back(std::move(e));
  }
  for (const r::InterviewTurn& turn : interview.turns) {
    if (turn.actor != r::TurnActor::user) continue;
    r::StoryEvidence e;
    e.evidence_id = new_id("evidence_");
    e.evidence_type = turn.answer_classification == r::AnswerClassification::confirmed_fact
                          ? r::EvidenceType::user_confirmation
                          : r::EvidenceType::interview_answer;
    e.locator = "interview:" + interview.interview_id + "/turn:" + turn.turn_id;
    e.captured_text = turn.text;
    e.captured_at = turn.created_at;
    for (const std::string& field : turn.target_fields) out.index[field].push_back(e.evidence_id);
    out.evidence.push_back(std::move(e));
  }
  return out;
}

ClaimJudgement claim_evidence_note(r::EvidenceLevel level) {
  switch (level) {
    case r::EvidenceLevel::confirmed_fact:
      return {r::ClaimClassification::confirmed_fact, 1.0f, ""};
    case r::EvidenceLevel::user_estimate:
      return {r::ClaimClassification::user_estimate, 0.75f, "The user identified this as a reasonable estimate."};
    case r::EvidenceLevel::uncertain:
      return {r::ClaimClassification::unsupported, 0.35f,
              "The user or synthesis response identified this as uncertain memory."};
    case r::EvidenceLevel::unsupported:
      break;
  }
  return {r::ClaimClassification::unsupported, 0.0f, "The synthesis response did not provide supporting evidence."};
}

std::vector<r::StoryClaim> build_story_claims(const r::StorySynthesisResponse& answer, const EvidenceIndex& index) {
  std::vector<r::SynthesisClaim> working = answer.claims;
  std::unordered_set<std::string> seen;
  for (const r::SynthesisClaim& claim : working) seen.insert(privacy::normalize_entity_name(claim.statement));
  for (const r::SynthesisMetric& metric : answer.metrics) {
    if (!seen.insert(privacy::normalize_entity_name(metric.statement)).second) continue;
    working.push_back(r::SynthesisClaim{metric.statement, metric.evidence_level, {"metrics_and_evidence"}});
  }
  std::vector<r::StoryClaim> claims;
  claims.reserve(working.size());
  for (const r::SynthesisClaim& entry : working) {
    r::StoryClaim claim;
    for (const std::string& field : entry.supporting_fields) {
      if (auto it = index.find(field); it != index.end())
        claim.evidence_ids.insert(claim.evidence_ids.end(), it->second.begin(), it->second.end());
    }
    std::sort(claim.evidence_ids.begin(), claim.evidence_ids.end());
    claim.evidence_ids.erase(std::unique(claim.evidence_ids.begin(), claim.evidence_ids.end()),
                             claim.evidence_ids.end());
    ClaimJudgement judgement =
        claim.evidence_ids.empty()
            ? ClaimJudgement{r::ClaimClassification::unsupported, 0.0f,
                             "No matching local evidence field was found for this claim."}
            : claim_evidence_note(entry.evidence_level);
    claim.claim_id = new_id("claim_");
    claim.text = std::string(trim_white_space(entry.statement));
    claim.classification = judgement.classification;
    claim.confidence = judgement.confidence;
    claim.included_by_default = judgement.classification != r::ClaimClassification::unsupported;
    claim.notes = std::move(judgement.note);
    claims.push_back(std::move(claim));
  }
  return claims;
}

}  // namespace tw::services
