/*
 * Lists, fetches and reviews stored voice evidence. Each command checks the canonical store before
 * opening its own evidence connection. A review reads the stored state, decides through
 * review_outcome, updates the row and adds an audit event, with everything from the first read to
 * the commit inside one WriteScope. An error return on the way leaves that scope uncommitted, so
 * neither the update nor the audit row stays.
 */
#include "services/voice/voice_evidence_review.hpp"

#include <climits>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "services/voice/voice_evidence.hpp"
#include "services/vault/db_outcome.hpp"

namespace tw::services::voice {

namespace {

using Authorship = records::VoiceAuthorshipState;
using Decision = records::VoiceEvidenceDecision;
using Status = records::VoiceEvidenceStatus;
using Approval = records::VoiceApprovalState;

}  // namespace

// The order of the tests is the rule. Retiring wins over any authorship, and the two prohibited
// origins are tested before the user's reject, so rejecting model_generated evidence records
// raw_model_output_prohibited, not user_rejected. Approving it gives the same rejection.
std::optional<ReviewOutcome> review_outcome(Decision decision, Authorship authorship) {
  if (decision == Decision::retire) return ReviewOutcome{Status::retired, Approval::revoked, "user_retired", false};
  if (authorship == Authorship::model_generated) {
    return ReviewOutcome{Status::rejected, Approval::rejected, "raw_model_output_prohibited", false};
  }
  if (authorship == Authorship::external_author) {
    return ReviewOutcome{Status::rejected, Approval::rejected, "external_author_prohibited", false};
  }
  if (decision == Decision::reject) return ReviewOutcome{Status::rejected, Approval::rejected, "user_rejected", false};
  // Retire and reject have already returned, so only an approval with unknown authorship ends in
  // nullopt; retiring or rejecting with unknown authorship still gets an outcome.
  switch (authorship) {
    case Authorship::user_authored:
      return ReviewOutcome{Status::eligible, Approval::approved, "user_authored_and_approved", true};
    case Authorship::user_edited_model:
      return ReviewOutcome{Status::eligible, Approval::approved, "user_edited_model_and_approved", true};
    default: return std::nullopt;
  }
}

Outcome<std::vector<records::VoiceEvidenceView>> list_voice_evidence(const std::filesystem::path& vault_path) {
  TW_CHECK(open_canonical_store(vault_path));
  auto db = TW_TRY(open_voice_evidence_db(vault_path));
  auto ids = TW_DB(db.prepare("SELECT voice_evidence_id FROM voice_evidence ORDER BY updated_at DESC,created_at DESC"));
  // The ids are read to the end before any record is loaded, and their order becomes the order of
  // the views. One record that fails to load fails the whole list.
  std::vector<std::string> listed;
  while (TW_DB(ids.step())) listed.push_back(TW_TRY(text_column(ids, 0)));
  std::vector<records::VoiceEvidenceView> views;
  views.reserve(listed.size());
  auto load = TW_TRY(prepare_voice_evidence_load(db));
  for (const auto& id : listed) views.push_back(TW_TRY(load_voice_evidence(load, id)));
  return views;
}

Outcome<records::VoiceEvidenceView> get_voice_evidence(const std::filesystem::path& vault_path, std::string_view id) {
  TW_CHECK(open_canonical_store(vault_path));
  auto db = TW_TRY(open_voice_evidence_db(vault_path));
  return load_voice_evidence(db, id);
}

Outcome<records::VoiceEvidenceView> review_voice_evidence(const std::filesystem::path& vault_path,
                                                          const records::ReviewVoiceEvidenceRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  auto db = TW_TRY(open_voice_evidence_db(vault_path));
  // The write scope opens before the row is read, so no other writer can change authorship, status
  // or revision between the checks and the update.
  auto scope = TW_TRY(WriteScope::begin(db));
  const std::string& id = request.voice_evidence_id;
  auto stored = TW_DB(db.prepare("SELECT authorship_state,status,revision FROM voice_evidence WHERE voice_evidence_id=?1"));
  if (!TW_TRY(step_first(stored, {id}))) {
    return std::unexpected(voice_refusal("Voice Evidence " + id + " was not found."));
  }
  const std::string authorship_text = TW_TRY(text_column(stored, 0));
  const std::string status_text = TW_TRY(text_column(stored, 1));
  auto authorship = json::enum_from_text<Authorship>(authorship_text);
  if (!authorship) {
    return std::unexpected(voice_refusal("Unknown Voice Evidence authorship state " + authorship_text + "."));
  }
  auto status = json::enum_from_text<Status>(status_text);
  if (!status) return std::unexpected(voice_refusal("Unknown Voice Evidence status " + status_text + "."));
  const std::uint32_t revision = TW_TRY(u32_column(stored, 2));
  // Only retired is final: a rejected record can be reviewed again and become eligible if its
  // stored authorship allows it.
  if (*status == Status::retired) {
    return std::unexpected(voice_refusal("Retired Voice Evidence cannot be reactivated through the normal review path."));
  }
  // Unknown may be replaced by any state, an asserted one only repeated. This holds for retiring
  // too: with user_authored stored, a retire request that carries unknown is refused.
  if (*authorship != Authorship::unknown && *authorship != request.authorship_state) {
    return std::unexpected(
        voice_refusal("Voice Evidence authorship provenance is immutable once explicitly asserted. Retire the record "
                      "rather than rewriting its origin."));
  }
  const Authorship written = request.authorship_state;
  const std::string now = voice_timestamp();
  // Stays at 4294967295 once there, since adding one to the unsigned value would wrap to 0.
  const std::uint32_t next = revision == UINT32_MAX ? revision : revision + 1;
  const auto outcome = review_outcome(request.decision, written);
  if (!outcome) {
    return std::unexpected(
        voice_refusal("Authorship must be explicitly established before Voice Evidence can become eligible."));
  }
  auto update = TW_DB(db.prepare(
      "UPDATE voice_evidence\n         SET authorship_state=?2,status=?3,eligibility_reason=?4,approval_state=?5,"
      "approved_at=?6,\n             updated_at=?7,revision=?8\n         WHERE voice_evidence_id=?1"));
  TW_DB_CHECK(update.bind_text(1, id));
  TW_DB_CHECK(update.bind_text(2, json::enum_text(written)));
  TW_DB_CHECK(update.bind_text(3, json::enum_text(outcome->status)));
  TW_DB_CHECK(update.bind_text(4, outcome->reason));
  TW_DB_CHECK(update.bind_text(5, json::enum_text(outcome->approval)));
  // A later rejection or retirement clears the time of an earlier approval.
  TW_DB_CHECK(outcome->approved ? update.bind_text(6, now) : update.bind_null(6));
  TW_DB_CHECK(update.bind_text(7, now));
  TW_DB_CHECK(update.bind_int64(8, next));
  TW_DB_CHECK(update.run());
  // beforeStatus is the text read before the update, since the row no longer holds it.
  const nlohmann::json details{{"afterStatus", json::enum_text(outcome->status)},
                               {"authorshipState", json::enum_text(written)},
                               {"beforeStatus", status_text},
                               {"decision", json::enum_text(request.decision)},
                               {"eligibilityReason", outcome->reason},
                               {"revision", next}};
  TW_CHECK(record_voice_evidence_audit_event(db, "voice_evidence_eligibility_changed", id, details, now));
  TW_CHECK(scope.commit());
  return load_voice_evidence(db, id);
}

}  // namespace tw::services::voice
