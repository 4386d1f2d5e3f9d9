/*
 * Stores story candidates and their guided interviews as one JSON file per record in two vault
 * folders, and leads an interview from its first question until nothing is left to ask. The
 * functions that change a record share one order: check the vault, take the write lock, read,
 * change the records in memory, write, commit, then return a summary built from those same
 * records. The listings take no lock here and leave unreadable files out of the result. Choosing
 * questions and recording replies is left to the interview engine; this code decides the status
 * and which files are written.
 */
#include "services/stories/candidate_service.hpp"

#include <algorithm>
#include <system_error>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "services/vault/operation_journal.hpp"
#include "records/story_requests/story_requests.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/stories/interview_engine.hpp"
#include "services/stories/story_text.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services {

namespace fs = std::filesystem;
namespace r = tw::records;

namespace {

// A lookup that fails and a `vault.json` that is not a plain file both count as no vault.
bool is_vault(const fs::path& vault_path) {
  auto kind = io::vault_entry_kind(vault_path, vault_path / "vault.json");
  return kind && *kind == io::EntryKind::file;
}

// Run first by the listings and the commands. The loaders and `read_candidate_file` do not run it,
// so a direct caller of those gets no NotAVault.
std::expected<void, AppError> check_vault(const fs::path& vault_path) {
  if (!is_vault(vault_path)) return std::unexpected(AppError(ErrorKind::NotAVault));
  return {};
}

// A link counts as there, so that reading it fails by its name.
bool file_exists(const fs::path& vault_path, const fs::path& path) {
  // A failed lookup counts as there too: the read that follows then reports the real error, where
  // a plain "not found" would hide it.
  auto kind = io::vault_entry_kind(vault_path, path);
  return !kind || *kind != io::EntryKind::missing;
}

// Files that do not read are left out and reported in the journal.
template <class Record, class Id>
std::expected<std::vector<Record>, AppError> load_folder(const fs::path& vault_path, const fs::path& folder,
                                                         Id Record::*id) {
  // Only single files are skipped. When the folder itself cannot be listed, the whole load fails.
  auto files = TW_TRY(list_side_record_files(vault_path, folder));
  std::vector<Record> records;
  records.reserve(files.size());
  SkippedFiles skipped;
  for (const fs::path& file : files) {
    auto record = read_listed_record(vault_path, file, id);
    if (!record) {
      skipped.add(record.error());
      continue;
    }
    records.push_back(std::move(*record));
  }
  // The journal label comes from the folder's last part, so `candidates` reports as
  // "load_candidates" and `interviews` as "load_interviews". Renaming a folder renames the label.
  report_skipped_files(vault_path, "load_" + folder.filename().string(), skipped);
  return records;
}

// Joins the id as it is given. Callers must have passed it through `is_plain_record_name` first,
// or an id with separators in it could name a file outside the folder.
fs::path candidate_path(const fs::path& vault_path, std::string_view id) {
  return candidates_folder(vault_path) / (std::string{id} + ".json");
}

fs::path interview_path(const fs::path& vault_path, std::string_view id) {
  return interviews_folder(vault_path) / (std::string{id} + ".json");
}

// A record is written back only to the file named by its own id, which must be a plain name.
// Each write joins the journal of the caller's holding of the vault lock (the lock nests), so a
// command that writes the interview and the candidate leaves both or neither after a kill.
std::expected<void, AppError> write_candidate_file(const fs::path& vault_path,
                                                   const r::StoryCandidate& candidate) {
  // Checked before the path is built and before the lock is taken, so a refused id touches
  // nothing.
  if (!is_plain_record_name(candidate.candidate_id))
    return std::unexpected(AppError(ErrorKind::CandidateNotFound));
  const fs::path path = candidate_path(vault_path, candidate.candidate_id);
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_path));
  // The path is handed to the lock before the file is replaced, and `commit` comes only after the
  // write succeeded; a failure in between returns with this holding uncommitted.
  TW_CHECK(lock.keep({path}));
  TW_CHECK(io::write_vault_json_atomic(vault_path, path, candidate));
  lock.commit();
  return {};
}

std::expected<void, AppError> write_interview_file(const fs::path& vault_path,
                                                   const r::InterviewSession& session) {
  if (!is_plain_record_name(session.interview_id))
    return std::unexpected(AppError(ErrorKind::InterviewNotFound));
  const fs::path path = interview_path(vault_path, session.interview_id);
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_path));
  TW_CHECK(lock.keep({path}));
  TW_CHECK(io::write_vault_json_atomic(vault_path, path, session));
  lock.commit();
  return {};
}

// The candidate as read from `candidates/<id>.json`, refused when its own id names another
// file, so that writing it back cannot land anywhere else.
std::expected<r::StoryCandidate, AppError> read_candidate_for_write(const fs::path& vault_path,
                                                                    std::string_view id) {
  // Plain-name and existence checks come with `read_candidate_file`; only the comparison of ids is
  // added here. A file `a.json` whose record says `b` can be shown but not rewritten, since the
  // write would go to `b.json`.
  auto candidate = read_candidate_file(vault_path, id);
  if (!candidate) return candidate;
  if (candidate->candidate_id != id) return std::unexpected(AppError(ErrorKind::CandidateNotFound));
  return candidate;
}

// Opens a session for a caller that will write it back, so the strict id comparison is built in,
// unlike for candidates, which have a lenient and a strict read. A bad name, no file and a foreign
// id all give InterviewNotFound; a file that does not parse keeps its own read error.
std::expected<r::InterviewSession, AppError> open_interview(const fs::path& vault_path,
                                                            std::string_view id) {
  if (!is_plain_record_name(id)) return std::unexpected(AppError(ErrorKind::InterviewNotFound));
  const fs::path path = interview_path(vault_path, id);
  if (!file_exists(vault_path, path)) return std::unexpected(AppError(ErrorKind::InterviewNotFound));
  auto session = io::read_vault_json<r::InterviewSession>(vault_path, path);
  if (!session) return session;
  if (session->interview_id != id) return std::unexpected(AppError(ErrorKind::InterviewNotFound));
  return session;
}

// A session may list several candidates, but the first one alone supplies the claim and the
// summary. Pass `for_write` whenever the candidate may be written afterwards, so that its id is
// checked against its file name.
std::expected<r::StoryCandidate, AppError> first_candidate(const fs::path& vault_path,
                                                           const r::InterviewSession& session,
                                                           bool for_write) {
  if (session.candidate_ids.empty()) return std::unexpected(AppError(ErrorKind::CandidateNotFound));
  const std::string& id = session.candidate_ids.front();
  return for_write ? read_candidate_for_write(vault_path, id) : read_candidate_file(vault_path, id);
}

// Changes the record in memory only; the caller must write it. The revision goes up even when the
// candidate was already interviewing.
void mark_interviewing(r::StoryCandidate& candidate) {
  candidate.status = r::CandidateStatus::interviewing;
  candidate.updated_at = now_rfc3339();
  ++candidate.revision;
}

}  // namespace

// The loaders and the path helpers all take the folder names from these two functions, so reads
// and writes cannot drift apart.
fs::path candidates_folder(const fs::path& vault_path) { return vault_path / "candidates"; }
fs::path interviews_folder(const fs::path& vault_path) { return vault_path / "interviews"; }

std::expected<std::vector<r::StoryCandidate>, AppError> load_story_candidates(
    const fs::path& vault_path) {
  return load_folder(vault_path, candidates_folder(vault_path), &r::StoryCandidate::candidate_id);
}

r::CandidateListItem summarize_story_candidate(const r::StoryCandidate& candidate) {
  r::CandidateListItem item;
  item.candidate_id = candidate.candidate_id;
  // A candidate with several sources shows only its first; one with none shows an empty id.
  item.source_id = candidate.source_refs.empty() ? std::string{} : candidate.source_refs.front().source_id;
  item.status = candidate.status;
  item.claim = candidate.claim;
  item.surrounding_heading = candidate.context.surrounding_heading;
  item.missing_fields = candidate.missing_fields;
  item.metrics = candidate.context.metrics;
  item.created_at = candidate.created_at;
  return item;
}

std::expected<std::vector<r::CandidateListItem>, AppError> list_story_candidates(
    const fs::path& vault_path) {
  TW_CHECK(check_vault(vault_path));
  auto candidates = TW_TRY(load_story_candidates(vault_path));
  // The stable sort keeps candidates with equal times in the order they were loaded.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.created_at > b.created_at; });
  std::vector<r::CandidateListItem> items;
  items.reserve(candidates.size());
  for (const auto& c : candidates) items.push_back(summarize_story_candidate(c));
  return items;
}

// Accepts a change from any status to any other, and setting the same status again still raises
// the revision. The lock is held from read to write, so two changes at once cannot both start from
// the same revision and lose one.
std::expected<r::CandidateListItem, AppError> set_story_candidate_status(
    const fs::path& vault_path, std::string_view candidate_id, r::CandidateStatus status) {
  TW_CHECK(check_vault(vault_path));
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_path));
  auto candidate = TW_TRY(read_candidate_for_write(vault_path, candidate_id));
  candidate.status = status;
  candidate.updated_at = now_rfc3339();
  ++candidate.revision;
  // Takes the lock a second time inside this holding, which nests; the commit below closes the
  // outer one.
  TW_CHECK(write_candidate_file(vault_path, candidate));
  lock.commit();
  return summarize_story_candidate(candidate);
}

// Does not compare the record's own id with the file name, which is enough for display. Code that
// writes the record back goes through `read_candidate_for_write`, or compares the ids itself as
// `start_guided_interview` does.
std::expected<r::StoryCandidate, AppError> read_candidate_file(const fs::path& vault_path,
                                                               std::string_view candidate_id) {
  if (!is_plain_record_name(candidate_id))
    return std::unexpected(AppError(ErrorKind::CandidateNotFound));
  const fs::path path = candidate_path(vault_path, candidate_id);
  if (!file_exists(vault_path, path)) return std::unexpected(AppError(ErrorKind::CandidateNotFound));
  return io::read_vault_json<r::StoryCandidate>(vault_path, path);
}

std::expected<std::vector<r::InterviewSession>, AppError> load_interview_sessions(
    const fs::path& vault_path) {
  return load_folder(vault_path, interviews_folder(vault_path), &r::InterviewSession::interview_id);
}

// Reads no files, so callers that have just changed the two records can describe them without
// loading them again. The caller must pass the candidate that belongs to the session; nothing here
// checks it.
r::GuidedInterviewSummary build_interview_summary(const r::InterviewSession& session,
                                                  const r::StoryCandidate& candidate) {
  const ActiveQuestionView question = active_question_view(session);
  r::GuidedInterviewSummary summary;
  summary.interview_id = session.interview_id;
  summary.candidate_id = candidate.candidate_id;
  summary.candidate_claim = candidate.claim;
  summary.status = session.status;
  summary.current_question = question.text;
  summary.current_target_field = question.target_field;
  summary.completed_field_count = completed_field_count(session.completeness);
  // Counts the fields this interview set out to cover, not those still open: with 7 items of which
  // 2 are complete, the summary reads 2 of 7.
  summary.total_field_count = session.completeness.size();
  summary.last_updated_at = session.updated_at;
  return summary;
}

std::expected<std::vector<r::GuidedInterviewSummary>, AppError> list_guided_interviews(
    const fs::path& vault_path) {
  TW_CHECK(check_vault(vault_path));
  auto sessions = TW_TRY(load_interview_sessions(vault_path));
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
  std::vector<r::GuidedInterviewSummary> summaries;
  // A candidate file that does not read leaves its interview out, named in the journal; the
  // other interviews are still listed.
  SkippedFiles skipped;
  for (const r::InterviewSession& session : sessions) {
    // A session without a candidate has no claim to show and is passed over without a journal
    // entry.
    if (session.candidate_ids.empty()) continue;
    auto candidate = read_candidate_file(vault_path, session.candidate_ids.front());
    if (!candidate) {
      // A candidate that is not there is treated differently from one that does not read: it ends
      // the whole listing with CandidateNotFound, and the files skipped so far are not reported.
      if (candidate.error().kind() == ErrorKind::CandidateNotFound) return std::unexpected(std::move(candidate.error()));
      skipped.add(candidate.error());
      continue;
    }
    summaries.push_back(build_interview_summary(session, *candidate));
  }
  report_skipped_files(vault_path, "list_guided_interviews", skipped);
  return summaries;
}

// Starting twice is harmless: when the candidate already has a session that is not abandoned, even
// a completed one, its summary is returned and nothing is written. Otherwise a new session is made
// with its first question asked, and the candidate is marked as interviewing.
std::expected<r::GuidedInterviewSummary, AppError> start_guided_interview(
    const fs::path& vault_path, std::string_view candidate_id) {
  TW_CHECK(check_vault(vault_path));
  // The search for a session and the new one's writes under one holding: two starts make one.
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_path));
  auto candidate = TW_TRY(read_candidate_file(vault_path, candidate_id));
  auto sessions = TW_TRY(load_interview_sessions(vault_path));
  for (const r::InterviewSession& session : sessions) {
    if (session.status == r::InterviewStatus::abandoned) continue;
    // Looks through all of the session's candidates, not just the first, so a candidate listed
    // second also counts as having an interview.
    if (std::find(session.candidate_ids.begin(), session.candidate_ids.end(), candidate_id) ==
        session.candidate_ids.end())
      continue;
    return build_interview_summary(session, candidate);
  }
  // A new session rewrites the candidate, which must then be the file it was read from.
  if (candidate.candidate_id != candidate_id)
    return std::unexpected(AppError(ErrorKind::CandidateNotFound));

  // The candidate's missing fields decide what the interview covers. The list is fixed here, as
  // the session's completeness items; later steps work from the session.
  const std::vector<std::string> fields = interview_field_list(candidate.missing_fields);
  r::InterviewSession session;
  session.schema_version = 1;
  session.interview_id = new_id("interview_");
  session.candidate_ids = {std::string{candidate_id}};
  session.status = r::InterviewStatus::active;
  session.question_round = 1;
  session.questions_in_current_round = 0;
  session.completeness = new_completeness_items(fields);
  session.created_at = now_rfc3339();
  session.updated_at = session.created_at;
  session.revision = 1;
  // Called once the session is filled in, because the session and the claim are all it gets to
  // work with.
  ask_next_question(session, candidate.claim);
  // Both files are written inside the outer holding and committed together, so no session is left
  // behind for a candidate that was never marked.
  TW_CHECK(write_interview_file(vault_path, session));
  mark_interviewing(candidate);
  TW_CHECK(write_candidate_file(vault_path, candidate));
  lock.commit();
  return build_interview_summary(session, candidate);
}

// Records one reply and then either asks the next question or declares the interview ready for
// synthesis. Everything up to the first write happens in memory, so a refused reply or an
// unreadable candidate leaves both files as they were.
std::expected<r::GuidedInterviewSummary, AppError> submit_guided_interview_response(
    const fs::path& vault_path, const r::SubmitInterviewResponseRequest& request) {
  TW_CHECK(check_vault(vault_path));
  // Read to write under the lock: a second reply waits and answers the next question.
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_path));
  auto session = TW_TRY(open_interview(vault_path, request.interview_id));
  if (session.status != r::InterviewStatus::active)
    return std::unexpected(AppError(ErrorKind::InvalidInterviewAction,
                                    "Only an active interview can accept a response."));
  auto field = TW_TRY(find_active_target_field(session));
  const std::string now = now_rfc3339();
  // Built before the session is touched, so a request that makes no valid turn returns its error
  // with nothing recorded.
  auto reply = TW_TRY(build_answer_turn(request));
  record_reply(session, field, reply, now);
  // Read strictly in either case, although only the finishing branch writes the candidate; the
  // other needs just its claim.
  auto candidate = TW_TRY(first_candidate(vault_path, session, true));
  // Asked after the reply is recorded, since that reply may have settled the last open field.
  if (!next_target_field(session)) {
    session.status = r::InterviewStatus::ready_for_synthesis;
    mark_interviewing(candidate);
    TW_CHECK(write_candidate_file(vault_path, candidate));
  } else {
    // The round is settled before the next question is asked, so that question is added to the
    // round it belongs to.
    roll_question_round(session);
    ask_next_question(session, candidate.claim);
  }
  TW_CHECK(write_interview_file(vault_path, session));
  lock.commit();
  return build_interview_summary(session, candidate);
}

// Reopens any interview that is neither completed nor abandoned, including one already ready for
// synthesis. The candidate is only read here, for its claim and the summary, so the lenient read
// is enough.
std::expected<r::GuidedInterviewSummary, AppError> resume_guided_interview(
    const fs::path& vault_path, std::string_view interview_id) {
  TW_CHECK(check_vault(vault_path));
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_path));
  auto session = TW_TRY(open_interview(vault_path, interview_id));
  if (session.status == r::InterviewStatus::completed ||
      session.status == r::InterviewStatus::abandoned)
    return std::unexpected(
        AppError(ErrorKind::InvalidInterviewAction, "This interview cannot be resumed."));
  auto candidate = TW_TRY(first_candidate(vault_path, session, false));
  const bool open_question = session.active_question_turn_id.has_value();
  // A new question is asked only when none awaits a reply. With one open, resuming keeps that
  // question and just sets the session active, so resuming repeatedly does not pile up questions.
  if (!open_question && next_target_field(session)) {
    session.status = r::InterviewStatus::active;
    ask_next_question(session, candidate.claim);
  } else if (open_question) {
    session.status = r::InterviewStatus::active;
  } else {
    // Nothing is left to ask and nothing awaits a reply: an active session here could never
    // be answered, exported or imported, so it stays ready for synthesis.
    session.status = r::InterviewStatus::ready_for_synthesis;
  }
  // Every successful resume counts as a change: a session at revision 4 with an open question
  // comes back with the same question at revision 5, and moves to the top of the interview list.
  session.updated_at = now_rfc3339();
  ++session.revision;
  TW_CHECK(write_interview_file(vault_path, session));
  lock.commit();
  return build_interview_summary(session, candidate);
}

}  // namespace tw::services
