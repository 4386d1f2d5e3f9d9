#pragma once
// Decisions on edit-learning proposals. A decision binds one proposal key to the exact set of
// revision pairs that supported it; it is kept only as an audit event, and an accepted one
// leaves a proposed writing rule behind.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/edit_learning/edit_learning_records.hpp"
#include "services/voice/voice_profile_store.hpp"

namespace tw::services::voice {

Outcome<records::EditLearningDecisionView> decide_edit_learning_proposal(
    const std::filesystem::path& vault_path, const records::DecideEditLearningProposalRequest& request);

// Newest decision first; equal times by audit id, descending.
Outcome<std::vector<records::EditLearningDecisionView>> list_edit_learning_decisions(
    const std::filesystem::path& vault_path);

// Inside the decision's transaction: the proposed rule and its creation event; the rule's id.
Outcome<std::string> record_edit_learning_decision(sqlite::Connection& connection, std::string_view decision_id,
                                                   const records::EditLearningProposalView& proposal,
                                                   std::string_view proposal_fingerprint, std::string_view now);

}  // namespace tw::services::voice
