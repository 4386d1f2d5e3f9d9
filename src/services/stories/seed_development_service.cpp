#include "services/stories/seed_development_service.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/vault_file.hpp"
#include "json/record.hpp"
#include "records/story_requests/story_requests.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/row_queries.hpp"
#include "services/stories/candidate_service.hpp"
#include "services/stories/interview_engine.hpp"
#include "services/privacy/scan_session.hpp"
#include "services/stories/story_files.hpp"
#include "services/stories/story_import.hpp"
#include "services/vault/sync_story_records.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services {

namespace fs = std::filesystem;
namespace r = tw::records;

namespace {

constexpr std::string_view select_session_sql =
    "SELECT payload_json FROM interview_sessions WHERE interview_id=?1 AND target_seed_id IS NOT "
    "NULL";
constexpr std::string_view select_seed_sessions_sql =
    "SELECT payload_json FROM interview_sessions WHERE target_seed_id=?1 AND "
    "status<>'abandoned' ORDER BY updated_at DESC";
constexpr std::string_view insert_session_sql =
    "INSERT INTO interview_sessions(interview_id,target_seed_id,target_story_id,status,"
    "payload_json,created_at,updated_at,revision) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)";
constexpr std::string_view update_session_sql =
    "UPDATE interview_sessions SET target_story_id=?2,status=?3,payload_json=?4,updated_at=?5,"
    "revision=?6 WHERE interview_id=?1";
constexpr std::string_view insert_audit_sql =
    "INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,"
    "occurred_at) VALUES (?1,?2,?3,?4,'user',?5,?6)";
constexpr std::string_view insert_story_sql =
    "INSERT INTO stories(story_id,title,summary,lifecycle_status,maturity,story_type,"
    "content_json,disclosure_json,privacy_json,tags_json,provenance_json,created_at,updated_at,"
    "revision) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?12,1)";
constexpr std::string_view insert_relationship_sql =
    "INSERT OR IGNORE INTO record_relationships(relationship_id,from_type,from_id,"
    "relationship_type,to_type,to_id,provenance_json,created_at) "
    "VALUES (?1,?2,?3,?4,'story',?5,'{\"creationActor\":\"user\"}',?6)";
constexpr std::string_view convert_seed_sql =
    "UPDATE story_seeds SET status='converted',updated_at=?2,revision=revision+1 WHERE seed_id=?1";
constexpr std::string_view select_seed_candidate_sql =
    "SELECT legacy_id FROM migration_lineage WHERE legacy_type='story_candidate' AND "
    "canonical_type='story_seed' AND canonical_id=?1";

AppError db_error(const sqlite::Error& error) { return sqlite_failure(error); }

std::expected<sqlite::Statement, AppError> prepare(sqlite::Connection& connection,
                                                   std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(db_error(statement.error()));
  return std::move(*statement);
}

// Binds texts (or NULL for an empty optional) to ?1, ?2, ... and runs the statement.
std::expected<void, AppError> run(sqlite::Connection& connection, std::string_view sql,
                                  std::initializer_list<std::optional<std::string_view>> values) {
  auto statement = TW_TRY(prepare(connection, sql));
  int index = 1;
  for (const auto& value : values) {
    auto bound = value ? statement.bind_text(index, *value) : statement.bind_null(index);
    if (!bound) return std::unexpected(db_error(bound.error()));
    ++index;
  }
  if (auto done = statement.run(); !done) return std::unexpected(db_error(done.error()));
  return {};
}

std::expected<std::string, AppError> serialize_session(const r::SeedDevelopmentSession& session) {
  try {
    return json::write_compact(session);
  } catch (const std::exception& e) {
    return std::unexpected(AppError::json(e.what()));
  }
}

std::expected<void, AppError> insert_session(sqlite::Connection& connection,
                                             const r::SeedDevelopmentSession& session) {
  auto payload = TW_TRY(serialize_session(session));
  auto statement = TW_TRY(prepare(connection, insert_session_sql));
  const std::string_view texts[] = {session.interview_id, session.target_seed_id};
  for (int i = 0; i < 2; ++i) {
    if (auto b = statement.bind_text(i + 1, texts[i]); !b) return std::unexpected(db_error(b.error()));
  }
  sqlite::Result<> bound = statement.bind_optional_text(3, session.target_story_id);
  if (bound) bound = statement.bind_text(4, json::enum_text(session.status));
  if (bound) bound = statement.bind_text(5, payload);
  if (bound) bound = statement.bind_text(6, session.created_at);
  if (bound) bound = statement.bind_text(7, session.updated_at);
  if (bound) bound = statement.bind_int64(8, session.revision);
  if (!bound) return std::unexpected(db_error(bound.error()));
  if (auto done = statement.run(); !done) return std::unexpected(db_error(done.error()));
  return {};
}

// Within a transaction: the seed row on this connection (the loader opens connections of its
// own, which would wait for this one's lock).
std::expected<StorySeedRow, AppError> seed_row_on(sqlite::Connection& connection,
                                                  std::string_view seed_id) {
  auto statement = TW_TRY(prepare(connection, select_story_seed_row_sql));
  auto row = select_story_seed_row(statement, seed_id);
  if (!row) return std::unexpected(db_error(row.error()));
  if (!*row)
    return std::unexpected(
        AppError(ErrorKind::InvalidVault, "Story Seed " + std::string{seed_id} + " was not found."));
  return std::move(**row);
}

std::expected<bool, AppError> story_row_exists_on(sqlite::Connection& connection,
                                                  std::string_view story_id) {
  auto statement = TW_TRY(prepare(connection, select_story_row_sql));
  auto row = select_story_row(statement, story_id);
  if (!row) return std::unexpected(db_error(row.error()));
  return row->has_value();
}

std::string audit_details(std::initializer_list<std::pair<std::string_view, std::string_view>> kv) {
  // Keys in the given order, compact.
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : kv) {
    if (!first) out += ',';
    first = false;
    out += nlohmann::json(std::string{k}).dump();
    out += ':';
    out += nlohmann::json(std::string{v}).dump();
  }
  out += '}';
  return out;
}

// The user's replies (questions left out), in turn order, as the story keeps them.
std::vector<r::DevelopmentAnswer> development_answers(const r::SeedDevelopmentSession& session) {
  std::vector<r::DevelopmentAnswer> answers;
  for (const r::InterviewTurn& turn : session.turns) {
    if (turn.actor != r::TurnActor::user) continue;
    answers.push_back({turn.answer_classification, turn.created_at, session.interview_id,
                       session.target_seed_id, turn.target_fields, turn.text, turn.turn_id,
                       turn.turn_type});
  }
  return answers;
}

// The candidate a seed was mirrored from, when it was; a seed of a quick capture has none.
std::expected<std::optional<std::string>, AppError> seed_candidate_on(sqlite::Connection& connection,
                                                                      std::string_view seed_id) {
  auto statement = TW_TRY(prepare(connection, select_seed_candidate_sql));
  if (auto b = statement.bind_text(1, seed_id); !b) return std::unexpected(db_error(b.error()));
  auto row = statement.step();
  if (!row) return std::unexpected(db_error(row.error()));
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{std::string{statement.column_text(0)}};
}


}  // namespace

std::expected<r::SeedDevelopmentSession, AppError> load_seed_development_session(
    sqlite::Connection& connection, std::string_view interview_id) {
  auto statement = TW_TRY(prepare(connection, select_session_sql));
  if (auto b = statement.bind_text(1, interview_id); !b) return std::unexpected(db_error(b.error()));
  auto row = statement.step();
  if (!row) return std::unexpected(db_error(row.error()));
  if (!*row) return std::unexpected(AppError(ErrorKind::InterviewNotFound));
  auto session = json::read_text<r::SeedDevelopmentSession>(statement.column_text(0));
  if (!session) return std::unexpected(AppError::json(std::move(session.error())));
  return std::move(*session);
}

std::expected<void, AppError> save_seed_development_session(
    sqlite::Connection& connection, const r::SeedDevelopmentSession& session) {
  auto payload = TW_TRY(serialize_session(session));
  auto statement = TW_TRY(prepare(connection, update_session_sql));
  sqlite::Result<> bound = statement.bind_text(1, session.interview_id);
  if (bound) bound = statement.bind_optional_text(2, session.target_story_id);
  if (bound) bound = statement.bind_text(3, json::enum_text(session.status));
  if (bound) bound = statement.bind_text(4, payload);
  if (bound) bound = statement.bind_text(5, session.updated_at);
  if (bound) bound = statement.bind_int64(6, session.revision);
  if (!bound) return std::unexpected(db_error(bound.error()));
  if (auto done = statement.run(); !done) return std::unexpected(db_error(done.error()));
  return {};
}

r::SeedDevelopmentSummary build_seed_development_summary(const r::SeedDevelopmentSession& session,
                                                         std::string_view seed_title,
                                                         std::string_view seed_summary) {
  const ActiveQuestionView question = active_question_view(session);
  r::SeedDevelopmentSummary summary;
  summary.interview_id = session.interview_id;
  summary.seed_id = session.target_seed_id;
  summary.seed_title = std::string{seed_title};
  summary.seed_summary = std::string{seed_summary};
  summary.story_id = session.target_story_id;
  summary.status = session.status;
  summary.current_question = question.text;
  summary.current_target_field = question.target_field;
  summary.completed_field_count = completed_field_count(session.completeness);
  summary.total_field_count = session.completeness.size();
  summary.last_updated_at = session.updated_at;
  return summary;
}

std::expected<r::SeedDevelopmentSummary, AppError> start_story_seed_development(
    const fs::path& vault_path, std::string_view seed_id) {
  TW_CHECK(open_canonical_store(vault_path));
  auto seed = TW_TRY(load_story_seed_row(vault_path, seed_id));
  auto connection = TW_TRY(open_vault_database(vault_path));
  // The search and the insert share one write transaction, so two starts make one development.
  auto transaction = sqlite::Transaction::begin_immediate(connection);
  if (!transaction) return std::unexpected(db_error(transaction.error()));

  std::optional<r::SeedDevelopmentSession> found;
  {
    auto statement = TW_TRY(prepare(connection, select_seed_sessions_sql));
    if (auto b = statement.bind_text(1, seed.seed_id); !b) return std::unexpected(db_error(b.error()));
    for (;;) {
      auto row = statement.step();
      if (!row) return std::unexpected(db_error(row.error()));
      if (!*row) break;
      auto session = json::read_text<r::SeedDevelopmentSession>(statement.column_text(0));
      if (session) {
        found = std::move(*session);
        break;
      }
    }
  }

  if (found) {
    r::SeedDevelopmentSession& session = *found;
    if (session.status == r::InterviewStatus::not_started ||
        session.status == r::InterviewStatus::paused) {
      const bool open_question = session.active_question_turn_id.has_value();
      if (!open_question && next_target_field(session)) {
        session.status = r::InterviewStatus::active;
        ask_next_question(session, seed.summary);
      } else if (open_question) {
        session.status = r::InterviewStatus::active;
      } else {
        // Nothing left to ask and no open question: active would be a dead end.
        session.status = r::InterviewStatus::ready_for_synthesis;
      }
      session.updated_at = now_rfc3339();
      ++session.revision;
      TW_CHECK(save_seed_development_session(connection, session));
    }
    if (auto committed = transaction->commit(); !committed)
      return std::unexpected(db_error(committed.error()));
    return build_seed_development_summary(session, seed.title, seed.summary);
  }

  // A converted seed whose development is gone (a rebuilt database keeps the story file and the
  // candidate's converted status, not the development) already is a story.
  if (seed.status == "converted") {
    transaction->rollback();
    return std::unexpected(AppError(ErrorKind::InvalidInterviewAction,
                                    "This Story Seed has already been developed into a Story."));
  }

  const std::string started = now_rfc3339();
  const std::vector<std::string> fields = interview_field_list({});
  r::SeedDevelopmentSession session;
  session.schema_version = 1;
  session.interview_id = new_id("interview_");
  session.target_seed_id = seed.seed_id;
  session.status = r::InterviewStatus::active;
  session.question_round = 1;
  session.questions_in_current_round = 0;
  session.completeness = new_completeness_items(fields);
  session.created_at = started;
  session.updated_at = started;
  session.revision = 1;
  ask_next_question(session, seed.summary);
  TW_CHECK(insert_session(connection, session));
  const std::string audit_id = new_id("audit_");
  const std::string details = audit_details({{"seedId", seed_id}});
  TW_CHECK(run(connection, insert_audit_sql,
                         {audit_id, "story_seed_development_started", "interview",
                          session.interview_id, details, started}));
  if (auto committed = transaction->commit(); !committed)
    return std::unexpected(db_error(committed.error()));
  return build_seed_development_summary(session, seed.title, seed.summary);
}

std::expected<r::SeedDevelopmentSummary, AppError> submit_story_seed_development_response(
    const fs::path& vault_path, const r::SubmitInterviewResponseRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  auto connection = TW_TRY(open_vault_database(vault_path));
  // Read and write in one write transaction: a second reply waits for the first and answers
  // the question the first one led to, so neither is lost.
  auto transaction = sqlite::Transaction::begin_immediate(connection);
  if (!transaction) return std::unexpected(db_error(transaction.error()));
  auto session = TW_TRY(load_seed_development_session(connection, request.interview_id));
  if (session.status != r::InterviewStatus::active)
    return std::unexpected(
        AppError(ErrorKind::InvalidInterviewAction,
                 "Only an active Story Seed development interview can accept a response."));
  auto seed = TW_TRY(seed_row_on(connection, session.target_seed_id));
  auto field = TW_TRY(find_active_target_field(session));
  const std::string now = now_rfc3339();
  auto reply = TW_TRY(build_answer_turn(request));
  record_reply(session, field, reply, now);
  if (!next_target_field(session)) {
    session.status = r::InterviewStatus::ready_for_synthesis;
  } else {
    roll_question_round(session);
    ask_next_question(session, seed.summary);
  }
  TW_CHECK(save_seed_development_session(connection, session));
  if (auto committed = transaction->commit(); !committed)
    return std::unexpected(db_error(committed.error()));
  return build_seed_development_summary(session, seed.title, seed.summary);
}

std::expected<void, AppError> insert_story_relationship(sqlite::Connection& connection,
                                                        std::string_view from_type,
                                                        std::string_view from_id,
                                                        std::string_view relationship_type,
                                                        std::string_view story_id,
                                                        std::string_view created_at) {
  const std::string relationship_id = new_id("relationship_");
  return run(connection, insert_relationship_sql,
             {relationship_id, from_type, from_id, relationship_type, story_id, created_at});
}

std::expected<r::SeedDevelopmentStoryResult, AppError> create_story_from_seed_development(
    const fs::path& vault_path, std::string_view interview_id) {
  TW_CHECK(open_canonical_store(vault_path));
  auto connection = TW_TRY(open_vault_database(vault_path));
  auto session = TW_TRY(load_seed_development_session(connection, interview_id));
  auto seed = TW_TRY(load_story_seed_row(vault_path, session.target_seed_id));
  auto existing = [&](const r::SeedDevelopmentSession& s,
                      const StorySeedRow& row) -> r::SeedDevelopmentStoryResult {
    return {build_seed_development_summary(s, row.title, row.summary), *s.target_story_id, false};
  };
  // A story id on a development that is not completed yet is a reservation of an interrupted
  // call: it is adopted below, never answered as a finished story.
  if (session.target_story_id && session.status == r::InterviewStatus::completed) {
    TW_CHECK(load_story_row(vault_path, *session.target_story_id));
    return existing(session, seed);
  }
  if (session.status != r::InterviewStatus::ready_for_synthesis)
    return std::unexpected(
        AppError(ErrorKind::InvalidInterviewAction,
                 "Finish the guided Story Seed interview before creating the developing Story."));

  // The vault's lock, then the database's, then the development read again: of two racing
  // calls the second finds the story of the first and answers it.
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_path));
  auto transaction = sqlite::Transaction::begin_immediate(connection);
  if (!transaction) return std::unexpected(db_error(transaction.error()));
  session = TW_TRY(load_seed_development_session(connection, interview_id));
  seed = TW_TRY(seed_row_on(connection, session.target_seed_id));
  if (session.target_story_id && session.status == r::InterviewStatus::completed) {
    auto found = TW_TRY(story_row_exists_on(connection, *session.target_story_id));
    if (!found) return std::unexpected(AppError(ErrorKind::StoryNotFound));
    transaction->rollback();
    return existing(session, seed);
  }
  if (session.status != r::InterviewStatus::ready_for_synthesis)
    return std::unexpected(
        AppError(ErrorKind::InvalidInterviewAction,
                 "Finish the guided Story Seed interview before creating the developing Story."));

  // The new story's id goes into the development with the story, in this one transaction: a call
  // that fails, on a disk that stays full too, or is killed before the commit leaves the
  // development as it was, and the lock's journal takes its files away again. A development
  // that an interrupted call of an earlier build reserved keeps its id.
  const std::string story_id = session.target_story_id ? *session.target_story_id : new_id("story_");
  auto adopted_row = TW_TRY(story_row_exists_on(connection, story_id));

  const std::string now = now_rfc3339();
  // The story is a story file like any other (the listing and the views read files), and its
  // row holds what the sync derives from that file, so a later sync leaves it as it is. The
  // replies stay in the development, which the interview link names.
  r::StoryRecord story;
  story.schema_version = 1;
  story.story_id = story_id;
  story.title = seed.title;
  story.status = r::StoryStatus::draft;
  story.story_type = r::StoryType::other;
  story.content.summary = seed.summary;
  story.content.development_answers = development_answers(session);
  story.content.development_interview_id = session.interview_id;
  story.content.seed_id = seed.seed_id;
  story.disclosure = r::StoryDisclosure{"stable_tokens", true, ""};
  story.created_at = now;
  story.updated_at = now;
  story.revision = 1;
  // Scanned like an imported story before anything of it is written: the registry and the
  // review items first, then the rows and files that name them.
  TW_CHECK(scan_story_privacy(lock, vault_path, story));
  const StoryRowState state = story_row_state(story.status);
  const std::string content_json = json::write_compact(story.content);
  const std::string disclosure_json = json::write_compact(story.disclosure);
  const std::string privacy_json = json::write_compact(story.privacy_scan);
  const std::string tags_json = json::write_compact(story.tags);
  nlohmann::json provenance = {{"creationActor", "user"},
                               {"interviewId", session.interview_id},
                               {"storySeedId", seed.seed_id}};
  const std::string provenance_json = json::write_value_compact(provenance);

  // A sync between the interrupted call and this one may have made the row from the files.
  if (adopted_row) {
    TW_CHECK(run(connection, "DELETE FROM stories WHERE story_id=?1", {story_id}));
  }
  TW_CHECK(run(connection, insert_story_sql,
                          {story_id, story.title, story.content.summary, state.lifecycle_status,
                           state.maturity, json::enum_text(story.story_type), content_json,
                           disclosure_json, privacy_json, tags_json, provenance_json, now}));
  TW_CHECK(insert_story_relationship(connection, "story_seed", seed.seed_id,
                                              "seed_story_lineage", story_id, now));
  TW_CHECK(insert_story_relationship(connection, "interview", session.interview_id,
                                              "interview_story", story_id, now));
  TW_CHECK(run(connection, convert_seed_sql, {seed.seed_id, now}));
  session.target_story_id = story_id;
  session.status = r::InterviewStatus::completed;
  session.updated_at = now;
  ++session.revision;
  TW_CHECK(save_seed_development_session(connection, session));
  const std::string audit_id = new_id("audit_");
  const std::string details =
      audit_details({{"interviewId", session.interview_id}, {"seedId", seed.seed_id}});
  TW_CHECK(run(connection, insert_audit_sql,
                         {audit_id, "story_created_from_seed", "story", story_id, details, now}));
  auto candidate_id = TW_TRY(seed_candidate_on(connection, seed.seed_id));
  // The files are written while both locks are held, so no racing call can see the rows
  // without them. They are kept in the lock's journal, which the database's commit settles: a
  // call that fails before it takes them away again, one killed after it keeps them.
  TW_CHECK(lock.keep({story_file_path(vault_path, story_id), vault_path / "stories" / (story_id + ".md")}));
  TW_CHECK(write_story_pair(vault_path, story));
  // A seed mirrored from a candidate is converted in the candidate's file as well, which is
  // what a rebuilt database reads the seed's status from.
  if (candidate_id) {
    auto candidate = read_candidate_file(vault_path, *candidate_id);
    if (!candidate && candidate.error().kind() != ErrorKind::CandidateNotFound)
      return std::unexpected(std::move(candidate.error()));
    if (candidate)
      TW_CHECK(set_story_candidate_status(vault_path, *candidate_id, r::CandidateStatus::converted_to_story));
  }
  TW_CHECK(lock.settle_with_audit_event(audit_id));
  if (auto committed = transaction->commit(); !committed) return std::unexpected(db_error(committed.error()));
  lock.commit();
  return r::SeedDevelopmentStoryResult{
      build_seed_development_summary(session, seed.title, seed.summary), story_id, true};
}

}  // namespace tw::services
