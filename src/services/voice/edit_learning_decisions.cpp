/*
 * Turns the user's accept or reject of an edit-learning proposal into an audit event, and reads
 * those events back as the list of decisions. Deciding derives the proposals afresh, matches the
 * request by key and exact pair set, and refuses an evidence set that already has a decision. An
 * accepted decision also inserts a writing rule, inside the same write scope as the decision's
 * event. Both public entry points open the canonical store before the edit-learning database.
 */
#include "services/voice/edit_learning_decisions.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "json/record.hpp"
#include "records/vault/audit_details.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/voice/edit_learning.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/voice/writing_rules.hpp"

namespace tw::services::voice {

namespace fs = std::filesystem;
using records::EditLearningDecisionKind;
using records::EditPairProvenanceView;

namespace {

// These strings are stored in audit_events when a decision is made and are the filter when
// decisions are listed, so changing one hides the decisions already recorded under it.
constexpr std::string_view decision_record_type = "edit_learning_decision";
constexpr std::string_view accepted_event = "edit_learning_proposal_accepted";
constexpr std::string_view rejected_event = "edit_learning_proposal_rejected";

// Reads the decided set from the database on every call, so the second call in a decision sees
// what was committed since the first. Both fingerprints must match: the same proposal with one
// more supporting pair counts as undecided.
Outcome<bool> already_decided(sqlite::Connection& connection, const std::string& proposal_fingerprint,
                              const std::string& support_fingerprint) {
  const DecidedSet decided = TW_TRY(load_edit_learning_decisions(connection));
  return decided.contains({proposal_fingerprint, support_fingerprint});
}

AppError already_decided_refusal() {
  return voice_refusal("This exact edit-learning proposal evidence set already has an explicit decision.");
}

}  // namespace

// Neither begins nor commits a transaction. The caller must hold the write scope and commit it, so
// that the rule, its creation event and the decision's event are stored together.
Outcome<std::string> record_edit_learning_decision(sqlite::Connection& connection, std::string_view decision_id,
                                                   const records::EditLearningProposalView& proposal,
                                                   std::string_view proposal_fingerprint, std::string_view now) {
  const std::string rule_id = new_id("rule_");
  // Links the rule back to its decision. Only the number of pairs is kept here; the pairs
  // themselves are in the decision's audit event under decisionId.
  const nlohmann::json provenance = {
      {"creationActor", "user"},
      {"decisionId", decision_id},
      {"proposalFingerprint", proposal_fingerprint},
      {"source", "edit_learning_decision"},
      {"supportingPairCount", proposal.supporting_pairs.size()},
  };
  // The name is the same for each rule made here. What tells the rules apart is the statement,
  // taken from the freshly derived proposal and not from the request.
  TW_CHECK(insert_proposed_writing_rule(connection, rule_id, "Recurring edit preference", proposal.statement,
                                      json::write_value_compact(provenance), now));
  const nlohmann::json details = {
      {"decisionId", decision_id}, {"source", "edit_learning_decision"}, {"status", "proposed"}};
  TW_CHECK(record_voice_profile_audit_event(connection, "writing_rule_created", "writing_rule", rule_id, details, now));
  return rule_id;
}

Outcome<records::EditLearningDecisionView> decide_edit_learning_proposal(
    const fs::path& vault_path, const records::DecideEditLearningProposalRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  auto db = TW_TRY(open_edit_learning_db(vault_path));
  const auto analysis = TW_TRY(collect_edit_learning_proposals(db));

  // Keyed by the three ids joined with the unit separator, so the map both finds duplicates and
  // sorts: pairs sent as p2, p1 come out as p1, p2. The values point into the request, which
  // outlives the map.
  std::map<std::string, const EditPairProvenanceView*> unique;
  for (const auto& pair : request.supporting_pairs) {
    std::string text = pair.post_id + '\x1f' + pair.parent_revision_id + '\x1f' + pair.child_revision_id;
    if (!unique.emplace(std::move(text), &pair).second) {
      return std::unexpected(voice_refusal("Edit-learning supporting Revision pairs must be unique."));
    }
  }
  if (unique.empty()) {
    return std::unexpected(voice_refusal("An edit-learning decision requires supporting Revision pairs."));
  }
  std::vector<EditPairProvenanceView> pairs;
  pairs.reserve(unique.size());
  for (const auto& [text, pair] : unique) pairs.push_back(*pair);

  const std::string support_key = edit_learning_support_key(pairs);
  // Points into the local analysis, which must stay alive until the rule has been recorded.
  const records::EditLearningProposalView* matched = nullptr;
  for (const auto& proposal : analysis.proposals) {
    // The key alone is not enough. If the user saw three pairs and a later edit has added a fourth
    // to the group, the support keys differ and the request is refused as stale.
    if (proposal.proposal_key == request.proposal_key &&
        edit_learning_support_key(proposal.supporting_pairs) == support_key) {
      matched = &proposal;
      break;
    }
  }
  if (!matched) {
    return std::unexpected(voice_refusal(
        "The edit-learning proposal is stale, tampered, or no longer reproducible from current Revision history."));
  }
  const std::string proposal_fingerprint = edit_learning_fingerprint(request.proposal_key);
  const std::string support_fingerprint = edit_learning_fingerprint(support_key);
  // Turns away a plain repeat before a write scope is opened. The same check inside the scope is
  // the one that settles a race.
  if (TW_TRY(already_decided(db, proposal_fingerprint, support_fingerprint))) {
    return std::unexpected(already_decided_refusal());
  }

  const std::string decision_id = new_id("edit_learning_decision_");
  const std::string now = voice_timestamp();
  auto scope = TW_TRY(WriteScope::begin(db));
  // Under the write lock: a racing decision on the same evidence set may have committed meanwhile.
  if (TW_TRY(already_decided(db, proposal_fingerprint, support_fingerprint))) {
    return std::unexpected(already_decided_refusal());
  }
  // The listing rebuilds a decision from these details, so whatever it has to show must be set
  // here. On a rejection the two artifact fields keep their defaults.
  records::DecisionAuditDetails details;
  details.decision = request.decision;
  details.proposal_fingerprint = proposal_fingerprint;
  details.support_fingerprint = support_fingerprint;
  details.supporting_pairs = pairs;
  const bool accepted = request.decision == EditLearningDecisionKind::accepted;
  if (accepted) {
    details.resulting_artifact_type = "writing_rule";
    // Must come before the decision's event, because the new rule's id is part of the details that
    // event stores.
    details.resulting_artifact_id = TW_TRY(record_edit_learning_decision(db, decision_id, *matched, proposal_fingerprint, now));
  }
  TW_CHECK(record_voice_profile_audit_event(db, accepted ? accepted_event : rejected_event, decision_record_type,
                                          decision_id, json::to_value(details),
                                          now));
  TW_CHECK(scope.commit());

  // The details have been written to the event by now, so their artifact fields can be moved into
  // the view.
  records::EditLearningDecisionView view;
  view.decision_id = decision_id;
  view.proposal_fingerprint = proposal_fingerprint;
  view.decision = request.decision;
  view.supporting_pairs = std::move(pairs);
  view.resulting_artifact_type = std::move(details.resulting_artifact_type);
  view.resulting_artifact_id = std::move(details.resulting_artifact_id);
  view.decided_at = now;
  return view;
}

Outcome<std::vector<records::EditLearningDecisionView>> list_edit_learning_decisions(const fs::path& vault_path) {
  TW_CHECK(open_canonical_store(vault_path));
  auto db = TW_TRY(open_edit_learning_db(vault_path));
  auto statement = TW_DB(db.prepare(
      "SELECT record_id,details_json,occurred_at\n         FROM audit_events\n"
      "         WHERE record_type=?1 AND event_type IN (?2,?3)\n         ORDER BY occurred_at DESC,audit_id DESC"));
  std::vector<records::EditLearningDecisionView> views;
  // The first step is taken here, so the loop reads a row before it steps again. With no decisions
  // the body is skipped and the list is empty.
  bool row = TW_TRY(step_first(statement, {decision_record_type, accepted_event, rejected_event}));
  for (; row; row = TW_DB(statement.step())) {
    records::EditLearningDecisionView view;
    view.decision_id = TW_TRY(text_column(statement, 0));
    const std::string text = TW_TRY(text_column(statement, 1));
    auto details = json::read_bytes<records::DecisionAuditDetails>(text);
    // One event whose details cannot be read fails the whole listing; it is not skipped.
    if (!details) return std::unexpected(AppError::json(std::move(details.error())));
    view.decided_at = TW_TRY(text_column(statement, 2));
    view.proposal_fingerprint = std::move(details->proposal_fingerprint);
    view.decision = details->decision;
    view.supporting_pairs = std::move(details->supporting_pairs);
    view.resulting_artifact_type = std::move(details->resulting_artifact_type);
    view.resulting_artifact_id = std::move(details->resulting_artifact_id);
    views.push_back(std::move(view));
  }
  return views;
}

}  // namespace tw::services::voice
