/*
 * Turns a candidate's source fragments and the user's interview replies into evidence records,
 * then judges the statements of a synthesis answer by the evidence they reach. The two steps meet
 * in the field index and the list of unanswered ids: the first fills them, the second looks up
 * each statement's fields there. The evidence level an answer gives itself counts only when at
 * least one id found is not an unanswered one; otherwise the claim is unsupported whatever the
 * answer says.
 */
#include "services/stories/story_evidence.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>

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
    // The id is filed before the record is moved into the list, since the move may empty it.
    out.index["source_claim"].push_back(e.evidence_id);
    out.evidence.push_back(std::move(e));
  }
  for (const r::InterviewTurn& turn : interview.turns) {
    // Only the user's own turns are evidence; a turn by another actor leaves no record and no
    // index entry.
    if (turn.actor != r::TurnActor::user) continue;
    r::StoryEvidence e;
    e.evidence_id = new_id("evidence_");
    e.evidence_type = turn.answer_classification == r::AnswerClassification::confirmed_fact
                          ? r::EvidenceType::user_confirmation
                          : r::EvidenceType::interview_answer;
    e.locator = "interview:" + interview.interview_id + "/turn:" + turn.turn_id;
    e.captured_text = turn.text;
    e.captured_at = turn.created_at;
    // A reply is filed under each field it targets. One with no target fields still becomes
    // evidence, but no claim can reach it through the index.
    for (const std::string& field : turn.target_fields) out.index[field].push_back(e.evidence_id);
    if (turn.turn_type == r::TurnType::skip || turn.turn_type == r::TurnType::do_not_remember)
      out.unanswered_ids.push_back(e.evidence_id);
    out.evidence.push_back(std::move(e));
  }
  // `build_story_claims` looks these ids up by binary search, which needs ascending order.
  std::sort(out.unanswered_ids.begin(), out.unanswered_ids.end());
  return out;
}

// Maps the answer's level to a fixed classification, confidence and note. Uncertain memory keeps a
// confidence of 0.35 but is classed as unsupported, so such a claim is not included by default.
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

namespace {

// The normalised statements seen so far, in one buffer, with an open-addressed table of their
// positions: a long answer folds its metrics without an allocation per statement.
class SeenStatements {
 public:
  explicit SeenStatements(std::size_t most) {
    // The size stays a power of two so that a mask can replace the modulo, and at least twice
    // `most` so that probing meets a free slot. With `most` at 20 it doubles from 16 to 32 to 64.
    // Inserting more than `most` statements would break that margin, as the table never grows.
    std::size_t slots = 16;
    while (slots < 2 * most) slots *= 2;
    slots_.assign(slots, 0);
    spans_.reserve(most);
  }

  // True when the normalised `statement` was not seen before; it is seen from now on.
  bool insert(std::string_view statement) {
    const std::size_t start = texts_.size();
    // The key is written straight to the end of the buffer and stays there only if it proves new.
    privacy::append_normalized_entity_name(texts_, statement);
    const std::string_view key = std::string_view{texts_}.substr(start);
    const std::size_t hash = std::hash<std::string_view>{}(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint32_t slot = slots_[at];
      if (slot == 0) {
        spans_.push_back({start, key.size(), hash});
        slots_[at] = static_cast<std::uint32_t>(spans_.size());
        return true;
      }
      const Span& span = spans_[slot - 1];
      if (span.hash == hash && std::string_view{texts_}.substr(span.offset, span.size) == key) {
        // A repeat takes its text off the buffer again, leaving only the texts that spans point
        // to.
        texts_.resize(start);
        return false;
      }
    }
  }

 private:
  struct Span {
    // An offset rather than a view, because the buffer may move as it grows.
    std::size_t offset;
    std::size_t size;
    std::size_t hash;
  };
  std::string texts_;
  std::vector<Span> spans_;
  std::vector<std::uint32_t> slots_;  // 1 + the position in `spans_`; 0 is free
};

}  // namespace

// `unanswered` must be in ascending order; left empty, no reply is treated as unanswered.
std::vector<r::StoryClaim> build_story_claims(const r::StorySynthesisResponse& answer, const EvidenceIndex& index,
                                              const std::vector<std::string>& unanswered) {
  static const std::vector<std::string> metric_fields{"metrics_and_evidence"};
  // Every claim counts as stated, repeats included; a metric only the first time its letters and
  // digits appear.
  SeenStatements seen(answer.claims.size() + answer.metrics.size());
  for (const r::SynthesisClaim& claim : answer.claims) (void)seen.insert(claim.statement);
  std::vector<const r::SynthesisMetric*> folded;
  folded.reserve(answer.metrics.size());
  for (const r::SynthesisMetric& metric : answer.metrics) {
    if (seen.insert(metric.statement)) folded.push_back(&metric);
  }

  std::vector<r::StoryClaim> claims;
  claims.reserve(answer.claims.size() + folded.size());
  const auto add = [&](std::string_view statement, r::EvidenceLevel level, const std::vector<std::string>& fields) {
    r::StoryClaim claim;
    for (const std::string& field : fields) {
      if (auto it = index.find(field); it != index.end())
        claim.evidence_ids.insert(claim.evidence_ids.end(), it->second.begin(), it->second.end());
    }
    // One reply can be reached through several fields: if it targets two and the claim names both,
    // its id comes in twice and is kept once. Sorting first brings the equal ids together for
    // `unique`.
    std::sort(claim.evidence_ids.begin(), claim.evidence_ids.end());
    claim.evidence_ids.erase(std::unique(claim.evidence_ids.begin(), claim.evidence_ids.end()),
                             claim.evidence_ids.end());
    // A skip or a "do not remember" files a reply under its field, but it supports nothing.
    const bool only_unanswered =
        !claim.evidence_ids.empty() &&
        std::ranges::all_of(claim.evidence_ids, [&](const std::string& id) {
          return std::binary_search(unanswered.begin(), unanswered.end(), id);
        });
    // The order matters: no evidence at all, then only unanswered replies, and only then the
    // answer's own level. A claim marked as confirmed fact whose fields match nothing thus gets
    // confidence 0.
    ClaimJudgement judgement =
        claim.evidence_ids.empty()
            ? ClaimJudgement{r::ClaimClassification::unsupported, 0.0f,
                             "No matching local evidence field was found for this claim."}
        : only_unanswered ? ClaimJudgement{r::ClaimClassification::unsupported, 0.0f, std::string(unanswered_claim_note)}
                          : claim_evidence_note(level);
    claim.claim_id = new_id("claim_");
    claim.text = std::string(trim_white_space(statement));
    claim.classification = judgement.classification;
    claim.confidence = judgement.confidence;
    claim.included_by_default = judgement.classification != r::ClaimClassification::unsupported;
    claim.notes = std::move(judgement.note);
    claims.push_back(std::move(claim));
  };
  for (const r::SynthesisClaim& claim : answer.claims) add(claim.statement, claim.evidence_level, claim.supporting_fields);
  // Metrics carry no fields of their own here, so all of them are judged by the replies filed
  // under the one metrics field.
  for (const r::SynthesisMetric* metric : folded) add(metric->statement, metric->evidence_level, metric_fields);
  return claims;
}

}  // namespace tw::services
