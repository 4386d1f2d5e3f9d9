/*
 * Stores a user's verdict on an opportunity together with token signals drawn from the note and
 * the opportunity's text. One write scope spans the opportunity lookup, the feedback insert and
 * the audit event, and the view is returned only after the commit.
 * load_discovery_feedback_examples later reads the verdict and signals back for scans.
 */
#include "services/discovery/discovery_feedback.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/discovery/discovery_tokens.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/topics/topic_store.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::discovery {

std::vector<std::string> normalize_feedback_reasons(const std::vector<std::string>& reasons) {
  // The size must match the list: a larger one would add empty entries, and a blank reason would
  // then be accepted.
  static constexpr std::array<std::string_view, 9> kAccepted{
      "strong_personal_angle", "weak_standing", "too_generic", "audience_mismatch", "overdone",
      "bad_timing",            "source_quality", "not_interested", "other"};
  std::vector<std::string> out;
  for (const auto& reason : reasons) {
    std::string code = ::tw::ascii_lower(::tw::trim_white_space(reason));
    // Unknown codes are dropped without an error, so {" Overdone ", "overdone", "boring"} gives
    // {"overdone"} and the result can be empty.
    if (std::find(kAccepted.begin(), kAccepted.end(), code) != kAccepted.end()) out.push_back(std::move(code));
  }
  // std::unique removes only neighbouring duplicates, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Outcome<records::DiscoveryFeedbackView> record_discovery_feedback(const std::filesystem::path& vault_path,
                                                                  const records::RecordDiscoveryFeedbackRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  auto connection = TW_TRY(open_discovery_connection(vault_path));
  // The feedback row and its audit row commit together.
  auto scope = TW_TRY(topics::WriteScope::begin(connection));
  // Loaded before anything is written, so a failed lookup ends the call with no insert attempted.
  // It also supplies the text for the tokens below.
  const auto opportunity = TW_TRY(load_discovery_opportunity(connection, request.opportunity_id));

  records::DiscoveryFeedbackView view;
  view.feedback_id = new_id("discovery_feedback_");
  view.opportunity_id = request.opportunity_id;
  view.verdict = request.verdict;
  view.reasons = normalize_feedback_reasons(request.reasons);
  view.note = std::string(::tw::trim_white_space(request.note));
  // The added space keeps the last word of the title and the first of the summary from running
  // together into one token.
  const TokenSet opportunity_tokens = discovery_tokens(opportunity.title + " " + opportunity.summary, kTokenLimit);
  const TokenSet note_tokens = discovery_tokens(view.note, kTokenLimit);
  // One text form of the verdict serves the column, the signals and the audit event, so the three
  // agree.
  const std::string verdict(json::enum_text(request.verdict));
  // The key names are part of the stored format: rows already written keep the old ones if they
  // change here.
  view.normalized_signals = nlohmann::json{{"noteTokens", note_tokens},
                                           {"opportunityTokens", opportunity_tokens},
                                           {"reasons", view.reasons},
                                           {"verdict", verdict}};
  view.created_at = now_rfc3339();
  const std::string reasons_json = json::write_value_compact(nlohmann::json(view.reasons));
  const std::string signals_json = json::write_value_compact(view.normalized_signals);

  auto st = TW_DB(connection.prepare(
      "INSERT INTO discovery_feedback (feedback_id,opportunity_id,verdict,reasons_json,user_note,"
      "normalized_signals_json,created_at) VALUES (?1,?2,?3,?4,?5,?6,?7)"));
  TW_DB_CHECK(st.bind_text(1, view.feedback_id));
  TW_DB_CHECK(st.bind_text(2, view.opportunity_id));
  TW_DB_CHECK(st.bind_text(3, verdict));
  TW_DB_CHECK(st.bind_text(4, reasons_json));
  TW_DB_CHECK(st.bind_text(5, view.note));
  TW_DB_CHECK(st.bind_text(6, signals_json));
  TW_DB_CHECK(st.bind_text(7, view.created_at));
  TW_DB_CHECK(st.run());
  TW_CHECK(record_discovery_audit_event(
      connection, "discovery_feedback_recorded", request.opportunity_id,
      nlohmann::json{{"feedbackId", view.feedback_id}, {"reasons", view.reasons}, {"verdict", verdict}}));
  // Must stay after both inserts, since it is what makes them permanent together.
  TW_CHECK(scope.commit());
  return view;
}

}  // namespace tw::services::discovery
