/*
 * Turns writing samples held as sources into voice evidence records and reads those records back.
 * The listing shows which samples could be used and why some are blocked; creation makes its own
 * checks, then copies the sample's text into the record and hashes it. That copy is a snapshot,
 * and later loads read it instead of the source. The evidence row, its link to the source and the
 * audit event are written in one scope, so they are stored together or not at all.
 */
#include "services/voice/voice_evidence.hpp"

#include <openssl/evp.h>

#include <array>

#include <nlohmann/json.hpp>

#include "core/hex.hpp"
#include "core/ids.hpp"
#include "io_utils/json_file.hpp"
#include "json/record.hpp"
#include "core/unicode_text.hpp"
#include "services/vault/db_outcome.hpp"

namespace tw::services::voice {

namespace fs = std::filesystem;

namespace {

// read_source_row reads these by position, so the order matters. COALESCE turns a NULL
// captured_text into empty text, which sends read_voice_source_text on to the extraction file.
constexpr std::string_view source_columns =
    "SELECT source_id,source_type,display_name,source_origin,COALESCE(captured_text,''),extraction_json\n";

Outcome<VoiceSourceRow> read_source_row(const sqlite::Statement& row) {
  VoiceSourceRow source;
  source.source_id = TW_TRY(text_column(row, 0));
  source.source_type = TW_TRY(text_column(row, 1));
  source.display_name = TW_TRY(text_column(row, 2));
  source.source_origin = TW_TRY(text_column(row, 3));
  source.captured_text = TW_TRY(text_column(row, 4));
  source.extraction_json = TW_TRY(text_column(row, 5));
  return source;
}

// The statement must be the SELECT EXISTS query on target_contexts. It yields one row whether or
// not a match exists, so the result of step_first is not needed and column 0 holds the answer.
Outcome<bool> backs_target_context(sqlite::Statement& statement, std::string_view source_id) {
  statement.reset();
  TW_TRY(step_first(statement, {source_id}));
  return statement.column_int64(0) != 0;
}

AppError not_ready(std::string text) { return AppError(ErrorKind::SourceNotReady, std::move(text)); }

// Turns a stored word into its enum value. An unknown word becomes a refusal naming the field and
// the word, so the record is not shown with a guessed state.
template <class E>
Outcome<E> stored_word(std::string_view word, std::string_view what) {
  auto parsed = json::enum_from_text<E>(word);
  if (!parsed) {
    return std::unexpected(voice_refusal("Unknown Voice Evidence " + std::string{what} + " " + std::string{word} + "."));
  }
  return *parsed;
}

}  // namespace

Outcome<sqlite::Connection> open_voice_evidence_db(const fs::path& vault_path) {
  return open_canonical_connection(vault_path);
}

// Captured text wins unless it is blank; otherwise the file named by textPath in the extraction
// JSON is read. The text is returned as stored, without trimming.
Outcome<std::string> read_voice_source_text(const fs::path& vault_path, const VoiceSourceRow& row) {
  if (!is_blank(row.captured_text)) return row.captured_text;
  auto state = json::parse_text(row.extraction_json);
  // Broken JSON, a value that is not an object, or a missing or non-string textPath all give empty
  // text, not an error. Callers must therefore test for blank text as well as for failure.
  if (!state || !state->is_object()) return std::string{};
  const auto member = state->find("textPath");
  if (member == state->end() || !member->is_string()) return std::string{};
  std::string text_path = member->get<std::string>();
  // A stored Windows form ("a\b", "C:\x") is judged as written there.
  for (char& c : text_path) {
    if (c == '\\') c = '/';
  }
  // A colon in second place marks a drive path: "C:\x" has become "C:/x" by now and is refused
  // before any file is touched.
  const bool drive = text_path.size() >= 2 && text_path[1] == ':';
  if (drive) return std::unexpected(AppError(ErrorKind::InvalidPath));
  return io::read_utf8_file_inside(vault_path, fs::path{text_path});
}

namespace {

// The word of `text` starting at or after `at`, as split_white_space cuts them, and `at` moved
// past it; empty once the text is used up. A preview reads only the words it shows.
std::string_view next_word(std::string_view text, std::size_t& at) {
  // For "a  b" with at = 1, this loop skips both spaces to 3; the word "b" is then returned and at
  // ends at 4.
  while (at < text.size()) {
    const std::size_t n = ::tw::white_space_at_front(text.substr(at));
    if (n == 0) break;
    at += n;
  }
  const std::size_t start = at;
  while (at < text.size() && ::tw::white_space_at_front(text.substr(at)) == 0) ++at;
  return text.substr(start, at - start);
}

}  // namespace

// Collapses each run of white space to one space and shortens the result to limit characters, dots
// included. With limit 5, "ab  cd" gives "ab cd", while "ab  cdef" gives "ab...".
std::string preview_text(std::string_view text, std::size_t limit) {
  std::string collapsed;
  std::size_t count = 0;
  // Three characters are set aside for the dots. A limit below 3 keeps nothing, so text that is
  // too long becomes the dots alone.
  const std::size_t keep = limit >= 3 ? limit - 3 : 0;
  std::size_t cut = std::string::npos;  // byte length of the first `keep` characters
  std::size_t at = 0;
  for (std::string_view piece = next_word(text, at); !piece.empty(); piece = next_word(text, at)) {
    if (!collapsed.empty()) {
      // The joining space counts as a character too, so the cut can fall just before it. In the
      // "ab  cdef" example keep is 2, and cut is set to 2 here.
      if (count == keep) cut = collapsed.size();
      collapsed.push_back(' ');
      ++count;
      if (count > limit) break;
    }
    for (std::size_t i = 0; i < piece.size();) {
      std::size_t n = 1;
      const unsigned char b = static_cast<unsigned char>(piece[i]);
      // The lead byte gives the length of the UTF-8 character, so whole characters are copied and
      // counted and the cut does not split one.
      if (b >= 0xF0) n = 4;
      else if (b >= 0xE0) n = 3;
      else if (b >= 0xC0) n = 2;
      // The cut is noted in passing, before it is known whether the text is too long; this saves a
      // second walk over the text.
      if (count == keep) cut = collapsed.size();
      collapsed.append(piece.substr(i, n));
      ++count;
      i += n;
      if (count > limit) break;
    }
    if (count > limit) break;
  }
  // Text of exactly limit characters is returned whole; only one character more brings in the
  // dots.
  if (count <= limit) return collapsed;
  collapsed.resize(cut == std::string::npos ? 0 : cut);
  collapsed += "...";
  return collapsed;
}

// SHA-256 of the exact bytes given, as 64 hex digits. Nothing is trimmed or normalised first, so a
// change in white space alone changes the hash.
std::string text_content_hash(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
  // The buffer has room for the largest digest, so only the size bytes that were written are
  // turned into hex.
  return lower_hex(std::span<const unsigned char>(digest.data(), size));
}

// Only a record with the full_source locator counts, the value create_voice_evidence_from_source
// writes. An empty optional means there is none and is not an error.
Outcome<std::optional<std::string>> find_source_voice_evidence(sqlite::Connection& connection,
                                                               std::string_view source_id) {
  auto statement = TW_DB(connection.prepare(
      "SELECT voice_evidence_id FROM voice_evidence\n             WHERE source_id=?1 AND source_locator='full_source' LIMIT 1"));
  if (!TW_TRY(step_first(statement, {source_id}))) return std::optional<std::string>{};
  return std::optional<std::string>{TW_TRY(text_column(statement, 0))};
}

// Writes on the caller's connection, so inside a write scope the event is committed or dropped
// together with the change it describes.
Outcome<> record_voice_evidence_audit_event(sqlite::Connection& connection, std::string_view event_type,
                                            std::string_view record_id, const nlohmann::json& details,
                                            std::string_view occurred_at) {
  const std::string id = new_id("audit_");
  const std::string text = json::write_value_compact(details);
  return run_with(connection,
                  "INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,occurred_at)\n"
                  "         VALUES (?1,?2,'voice_evidence',?3,'user',?4,?5)",
                  {id, event_type, record_id, text, occurred_at});
}

// The inner join means that evidence whose source row is gone yields no row and is reported as not
// found. The columns are read by position in load_voice_evidence.
Outcome<sqlite::Statement> prepare_voice_evidence_load(sqlite::Connection& connection) {
  return TW_DB(connection.prepare(
      "SELECT v.voice_evidence_id,v.source_id,s.display_name,s.source_origin,v.text_snapshot,\n"
      "                    v.authorship_state,v.status,v.eligibility_reason,v.approval_state,v.approved_at,\n"
      "                    v.created_at,v.updated_at,v.revision\n"
      "             FROM voice_evidence v JOIN sources s ON s.source_id=v.source_id\n"
      "             WHERE v.voice_evidence_id=?1"));
}

// For a single load. A caller with many ids can prepare the statement once and pass it to the
// other overload, which resets it before each use.
Outcome<records::VoiceEvidenceView> load_voice_evidence(sqlite::Connection& connection, std::string_view id) {
  auto row = TW_TRY(prepare_voice_evidence_load(connection));
  return load_voice_evidence(row, id);
}

Outcome<records::VoiceEvidenceView> load_voice_evidence(sqlite::Statement& row, std::string_view id) {
  row.reset();
  if (!TW_TRY(step_first(row, {id}))) {
    return std::unexpected(voice_refusal("Voice Evidence " + std::string{id} + " was not found."));
  }
  records::VoiceEvidenceView view;
  view.voice_evidence_id = TW_TRY(text_column(row, 0));
  view.source_id = TW_TRY(text_column(row, 1));
  view.source_display_name = TW_TRY(text_column(row, 2));
  view.source_origin = TW_TRY(text_column(row, 3));
  // Straight from the column: the preview stops reading at its limit.
  view.text_preview = preview_text(row.column_text(4), 700);
  const std::string authorship = TW_TRY(text_column(row, 5));
  const std::string status = TW_TRY(text_column(row, 6));
  view.eligibility_reason = TW_TRY(text_column(row, 7));
  const std::string approval = TW_TRY(text_column(row, 8));
  view.approved_at = TW_TRY(optional_text_column(row, 9));
  view.created_at = TW_TRY(text_column(row, 10));
  view.updated_at = TW_TRY(text_column(row, 11));
  view.revision = TW_TRY(u32_column(row, 12));
  // The three state words are parsed last; one unknown word fails the load of the whole record.
  view.authorship_state = TW_TRY(stored_word<records::VoiceAuthorshipState>(authorship, "authorship state"));
  view.status = TW_TRY(stored_word<records::VoiceEvidenceStatus>(status, "status"));
  view.approval_state = TW_TRY(stored_word<records::VoiceApprovalState>(approval, "approval state"));
  return view;
}

// Blocked samples and samples that already have evidence stay in the list, marked by
// blocked_reason or voice_evidence_id, so the caller can show why one cannot be used.
Outcome<std::vector<records::VoiceSourceCandidateView>> list_voice_source_candidates(const fs::path& vault_path) {
  TW_CHECK(open_canonical_store(vault_path));
  auto db = TW_TRY(open_voice_evidence_db(vault_path));
  auto sources = TW_DB(db.prepare(std::string{source_columns} +
                                "         FROM sources WHERE source_type='writing_sample' AND lifecycle_status='active'\n"
                                "         ORDER BY imported_at DESC,source_id"));
  // The same lookup as find_source_voice_evidence, prepared once here and reset for each source in
  // the loop.
  auto existing = TW_DB(db.prepare(
      "SELECT voice_evidence_id FROM voice_evidence\n                 WHERE source_id=?1 AND source_locator='full_source' LIMIT 1"));
  auto target = TW_DB(db.prepare("SELECT EXISTS(SELECT 1 FROM target_contexts WHERE source_id=?1)"));
  std::vector<records::VoiceSourceCandidateView> candidates;
  while (TW_DB(sources.step())) {
    const VoiceSourceRow row = TW_TRY(read_source_row(sources));
    records::VoiceSourceCandidateView view;
    view.source_id = row.source_id;
    view.display_name = row.display_name;
    view.source_origin = row.source_origin;
    existing.reset();
    if (TW_TRY(step_first(existing, {row.source_id}))) view.voice_evidence_id = TW_TRY(text_column(existing, 0));
    const bool prohibited = TW_TRY(backs_target_context(target, row.source_id));
    // A failed read is turned into empty text, so one missing file marks its own source as
    // source_text_unavailable and does not fail the whole list.
    auto text = read_voice_source_text(vault_path, row);
    const std::string source_text = text ? std::move(*text) : std::string{};
    // Backing a target context outranks missing text: a source with both problems reports only
    // target_context_source_prohibited.
    if (prohibited) {
      view.blocked_reason = "target_context_source_prohibited";
    } else if (is_blank(source_text)) {
      view.blocked_reason = "source_text_unavailable";
    }
    view.text_preview = preview_text(source_text, 360);
    candidates.push_back(std::move(view));
  }
  return candidates;
}

// Safe to repeat: a source that already has full_source evidence gets that record back with the
// flag false, and nothing new is written.
Outcome<records::VoiceEvidenceCreated> create_voice_evidence_from_source(const fs::path& vault_path,
                                                                               std::string_view source_id) {
  TW_CHECK(open_canonical_store(vault_path));
  auto db = TW_TRY(open_voice_evidence_db(vault_path));
  auto source = TW_DB(db.prepare(std::string{source_columns} + "             FROM sources WHERE source_id=?1"));
  if (!TW_TRY(step_first(source, {source_id}))) return std::unexpected(AppError(ErrorKind::SourceNotFound));
  const VoiceSourceRow row = TW_TRY(read_source_row(source));
  if (row.source_type != "writing_sample") {
    return std::unexpected(not_ready("Only a Source explicitly typed as a writing sample can enter Voice Evidence review."));
  }
  auto target = TW_DB(db.prepare("SELECT EXISTS(SELECT 1 FROM target_contexts WHERE source_id=?1)"));
  // Tested before the lookup of existing evidence, so a source that backs a target context is
  // refused even if it already has a record.
  if (TW_TRY(backs_target_context(target, source_id))) {
    return std::unexpected(
        not_ready("Target Context is external opportunity/audience context and cannot become Voice Evidence."));
  }
  // Answered before the text is read, so an existing record is returned even when the source's
  // file can no longer be read.
  if (auto existing = TW_TRY(find_source_voice_evidence(db, source_id))) {
    return records::VoiceEvidenceCreated{TW_TRY(load_voice_evidence(db, *existing)), false};
  }
  // Read before the write scope begins, so slow file access does not hold the write lock. Unlike
  // in the listing, a read error is passed on to the caller.
  const std::string text = TW_TRY(read_voice_source_text(vault_path, row));
  if (is_blank(text)) {
    return std::unexpected(not_ready("This writing sample has no attributable text available for Voice Evidence review."));
  }
  const std::string id = new_id("voice_evidence_");
  const std::string now = voice_timestamp();
  auto scope = TW_TRY(WriteScope::begin(db));
  // Repeated under the write lock: a racing creation answers the stored record.
  if (auto existing = TW_TRY(find_source_voice_evidence(db, source_id))) {
    return records::VoiceEvidenceCreated{TW_TRY(load_voice_evidence(db, *existing)), false};
  }
  const nlohmann::json provenance{{"creationActor", "user"},
                                  {"sourceId", source_id},
                                  {"sourceRole", "writing_sample"},
                                  {"voiceTraining", "pending"}};
  // The record starts as pending, unknown and unreviewed, so load_analysis_evidence refuses it
  // until its status becomes eligible. The timestamp ?6 fills both created_at and updated_at.
  TW_CHECK(run_with(db,
                  "INSERT INTO voice_evidence(\n            voice_evidence_id,source_id,source_locator,text_snapshot,"
                  "content_hash,authorship_state,status,\n            eligibility_reason,approval_state,approved_at,"
                  "provenance_json,created_at,updated_at,revision)\n         VALUES (?1,?2,'full_source',?3,?4,"
                  "'unknown','pending','authorship_and_approval_required',\n                 'unreviewed',NULL,?5,"
                  "?6,?6,1)",
                  {id, source_id, text, text_content_hash(text), json::write_value_compact(provenance), now}));
  // OR IGNORE lets creation go on when a uniqueness rule of the table already holds such a link;
  // the existing row is then kept.
  TW_CHECK(run_with(db,
                  "INSERT OR IGNORE INTO record_relationships(\n            relationship_id,from_type,from_id,"
                  "relationship_type,to_type,to_id,provenance_json,created_at)\n         VALUES (?1,'voice_evidence',"
                  "?2,'voice_evidence_source','source',?3,?4,?5)",
                  {new_id("relationship_"), id, source_id, R"({"creationActor":"user"})", now}));
  TW_CHECK(record_voice_evidence_audit_event(db, "voice_evidence_candidate_created", id,
                                           {{"sourceId", source_id}, {"status", "pending"}}, now));
  TW_CHECK(scope.commit());
  // Read back after the commit, so the answer shows the stored row, joined with the source's name
  // and origin.
  return records::VoiceEvidenceCreated{TW_TRY(load_voice_evidence(db, id)), true};
}

}  // namespace tw::services::voice
