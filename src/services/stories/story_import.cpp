/*
 * Turns a saved answer file into a story in the vault. The answer is read and checked first; then,
 * under the vault lock, it is joined with its interview and candidate, scanned for privacy and
 * written as a story pair, and the role, candidate and interview are updated to match.
 * `import_story_response` wraps this in a journaled operation and syncs the records afterwards,
 * while `StoryImport::run` holds the order of the steps. The text helpers in the second half get
 * the JSON out of what chat tools and editors save, and word the refusal when they can't.
 */
#include "services/stories/story_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "core/text_lines.hpp"
#include "core/unicode_text.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/privacy/review_item.hpp"
#include "records/story/story_synthesis_response.hpp"
#include "records/story_requests/story_requests.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/vault/vault_lock.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/scan_session.hpp"
#include "services/stories/candidate_service.hpp"
#include "services/stories/roles.hpp"
#include "services/stories/story_evidence.hpp"
#include "services/stories/story_files.hpp"
#include "services/stories/story_text.hpp"

namespace tw::services {
namespace {

namespace fs = std::filesystem;
namespace r = tw::records;

AppError invalid_response(std::string detail) { return AppError(ErrorKind::InvalidStoryResponse, std::move(detail)); }

// Folds I/O and JSON failures of the answer file into InvalidStoryResponse, so the caller sees one
// kind and the cause survives only in the message.
AppError contract_error(const AppError& cause) {
  return invalid_response("the response did not match the required JSON contract: " + app_error_message(cause));
}

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

// Joins the id as given; `read_interview` has to pass it through `is_plain_record_name` before
// calling this.
fs::path interview_file_path(const fs::path& vault, std::string_view id) {
  return vault / "interviews" / (std::string(id) + ".json");
}
fs::path candidate_file_path(const fs::path& vault, std::string_view id) {
  return vault / "candidates" / (std::string(id) + ".json");
}

// A name that is not plain, an absent file and a file holding another id all come back as
// InterviewNotFound; other read errors pass through unchanged.
std::expected<r::InterviewSession, AppError> read_interview(const fs::path& vault, std::string_view id) {
  if (!is_plain_record_name(id)) return std::unexpected(AppError(ErrorKind::InterviewNotFound));
  const fs::path path = interview_file_path(vault, id);
  if (io::vault_entry_kind(vault, path) == io::EntryKind::missing)
    return std::unexpected(AppError(ErrorKind::InterviewNotFound));
  auto session = io::read_vault_json<r::InterviewSession>(vault, path);
  if (!session) return session;
  // Written back to this file later, so it must name itself.
  if (session->interview_id != id) return std::unexpected(AppError(ErrorKind::InterviewNotFound));
  return session;
}

// For the journal's metadata: "answer.JSON" gives "json", while "answer" and "answer." give an
// empty string. An extension that is not UTF-8 is left out as well.
std::string response_extension(const std::string& path) {
  const std::string ext = fs::path(path).extension().string();
  if (ext.size() <= 1 || !io::is_valid_utf8(ext)) return "";
  return ascii_lower(std::string_view(ext).substr(1));
}

// One import, used for a single `run`. It keeps references to the vault path, the request and the
// operation handle, so all three must outlive it.
class StoryImport {
 public:
  StoryImport(const fs::path& vault, const r::ImportStoryResponseRequest& request, OperationHandle& op)
      : vault_(vault), request_(request), op_(op) {}

  // Each step can end the import early, and every such return comes before `lock.commit()`. Keep
  // new writes between the scan and the commit, after a `lock.keep` of the files they change.
  std::expected<r::StoryImportResult, AppError> run() {
    if (auto p = phase("reading_response"); !p) return std::unexpected(p.error());
    // Read before the lock is taken, so a bad answer file is refused without holding up other
    // writers of the vault.
    auto answer = TW_TRY(read_story_response(fs::path(request_.response_path)));

    if (auto p = phase("loading_evidence"); !p) return std::unexpected(p.error());
    // Held from reading the interview to writing it back: of two imports for one interview the
    // second finds the first's story and revises it. Every file below is kept in the lock's
    // journal first, so a kill part-way leaves the vault as it was before this call.
    auto lock = TW_TRY(VaultWriteLock::acquire(vault_));
    auto interview = TW_TRY(read_interview(vault_, request_.interview_id));
    // `completed` is allowed too, so an interview that already has a story can be imported again
    // and revise it.
    if (interview.status != r::InterviewStatus::ready_for_synthesis &&
        interview.status != r::InterviewStatus::completed)
      return std::unexpected(invalid_response("complete the guided interview pass before importing a story response"));
    // Only the first candidate is used; this check is what makes `front()` valid.
    if (interview.candidate_ids.empty()) return std::unexpected(AppError(ErrorKind::CandidateNotFound));
    const std::string candidate_id = interview.candidate_ids.front();
    auto candidate = TW_TRY(read_candidate_file(vault_, candidate_id));
    // The candidate is later written back under `candidate_id`, so a file that names another id
    // would end up stored as the wrong record.
    if (candidate.candidate_id != candidate_id) return std::unexpected(AppError(ErrorKind::CandidateNotFound));

    if (auto p = phase("resolving_role"); !p) return std::unexpected(p.error());
    auto inferred = infer_role_from_heading(vault_, candidate);
    // A heading that names no role (or none above the bullet) gives a story without a role,
    // which a story record allows, and the answer says why: no command picks a role later, so
    // failing here would leave the finished interview with no way to become a story.
    std::optional<r::RoleRecord> role;
    std::optional<std::string> role_warning;
    // Three ways on: a role was found, none could be inferred and the story carries a warning, or
    // another error ends the import.
    if (inferred) {
      role = std::move(*inferred);
    } else if (inferred.error().kind() == ErrorKind::RoleInferenceFailed) {
      role_warning = "The story was saved without a role: " + inferred.error().text() + ".";
    } else {
      return std::unexpected(std::move(inferred.error()));
    }
    // Changes only the candidate in memory; it reaches the disk with the status change under
    // "linking_records". The search keeps a repeated import from listing the role twice.
    auto& role_ids = candidate.context.role_ids;
    if (role && std::find(role_ids.begin(), role_ids.end(), role->role_id) == role_ids.end())
      role_ids.push_back(role->role_id);

    if (auto p = phase("building_story"); !p) return std::unexpected(p.error());
    // One timestamp for the whole import, so the story, role, candidate and interview written
    // below carry the same `updated_at`.
    const std::string now = now_rfc3339();
    std::optional<r::StoryRecord> existing;
    // An interview can name a story whose file is gone. `existing` then stays empty, a new id is
    // made, and the interview is pointed at that id before the pair is written.
    if (interview.story_id) existing = TW_TRY(load_existing_story(vault_, *interview.story_id));
    const bool created = !existing.has_value();
    r::StoryRecord story = build_story(answer, candidate, interview, role ? &*role : nullptr, existing, now);

    if (auto p = phase("scanning_story_privacy"); !p) return std::unexpected(p.error());
    // Comes after `build_story`, whose id and revision it records, and before the write, because
    // the scan result is stored inside the story itself.
    TW_CHECK(scan(lock, story));

    if (auto p = phase("writing_story_pair"); !p) return std::unexpected(p.error());
    // The files the next two writes touch: the interview, the record and its Markdown twin. They
    // must be kept before the first of those writes.
    TW_CHECK(lock.keep({interview_file_path(vault_, request_.interview_id), story_file_path(vault_, story.story_id),
                         vault_ / "stories" / (story.story_id + ".md")}));
    // A retry after a failure below finds the story through the interview instead of making
    // a second one.
    if (interview.story_id != story.story_id) {
      // A copy with nothing but `story_id` changed. `interview` keeps its old status and revision,
      // so the final write below raises the revision once per import, not twice.
      r::InterviewSession pointed = interview;
      pointed.story_id = story.story_id;
      TW_CHECK(io::write_vault_json_atomic(vault_, interview_file_path(vault_, request_.interview_id), pointed));
    }
    TW_CHECK(write_story_pair(vault_, story));

    if (auto p = phase("linking_records"); !p) return std::unexpected(p.error());
    // Revising a story the role already lists leaves the role file and its revision alone.
    if (role && std::find(role->story_ids.begin(), role->story_ids.end(), story.story_id) == role->story_ids.end()) {
      role->story_ids.push_back(story.story_id);
      role->updated_at = now;
      role->revision += 1;
      TW_CHECK(save_role(vault_, *role));
    }
    candidate.status = r::CandidateStatus::converted_to_story;
    candidate.updated_at = now;
    candidate.revision += 1;
    // The candidate file is first written on the next line, so it has to be kept here.
    TW_CHECK(lock.keep({candidate_file_path(vault_, candidate_id), interview_file_path(vault_, request_.interview_id)}));
    TW_CHECK(io::write_vault_json_atomic(vault_, candidate_file_path(vault_, candidate_id), candidate));
    // Written last, so the interview is marked `completed` only after the story, role and
    // candidate have been stored.
    interview.story_id = story.story_id;
    interview.status = r::InterviewStatus::completed;
    interview.updated_at = now;
    interview.revision += 1;
    TW_CHECK(io::write_vault_json_atomic(vault_, interview_file_path(vault_, request_.interview_id), interview));
    // Built before the commit, so that an error here ends the call while the changes are still
    // uncommitted.
    auto summary = TW_TRY(build_story_summary(vault_, story));
    lock.commit();
    return r::StoryImportResult{std::move(summary), created,
                                created ? "Story response validated and saved as a reviewable Tellwick story."
                                        : "Story response validated and the existing Tellwick story was revised.",
                                std::move(role_warning)};
  }

 private:
  // Announces a step before its work begins; a failure to record the progress ends the import like
  // any other error.
  std::expected<void, AppError> phase(std::string_view name) { return update_operation_progress(op_, name); }

  // Builds the whole record in memory without touching the vault. Content, claims and evidence
  // always come from the new answer; of an existing story only the fields copied in the first
  // branch survive, so a new field that must outlast a second import has to be copied there.
  static r::StoryRecord build_story(const r::StorySynthesisResponse& answer, const r::StoryCandidate& candidate,
                                    const r::InterviewSession& interview, const r::RoleRecord* role,
                                    const std::optional<r::StoryRecord>& existing, const std::string& now) {
    r::StoryRecord story;
    story.schema_version = 1;
    // A story at revision 3 comes out as revision 4 with its id, creation time, tags and
    // disclosure unchanged.
    if (existing) {
      story.story_id = existing->story_id;
      story.related_story_ids = existing->related_story_ids;
      story.job_requirement_ids = existing->job_requirement_ids;
      story.disclosure = existing->disclosure;
      story.tags = existing->tags;
      story.created_at = existing->created_at;
      story.revision = existing->revision + 1;
    } else {
      story.story_id = new_id("story_");
      story.disclosure = r::StoryDisclosure{"stable_tokens", true, ""};
      story.created_at = now;
      story.revision = 1;
    }
    story.updated_at = now;
    story.title = trimmed(answer.title);
    // Set on a revision as well, whatever status the story had: new content has to be reviewed
    // again.
    story.status = r::StoryStatus::ready_for_review;
    story.story_type = classify_story_type(answer);
    if (role) story.role_ids = {role->role_id};
    story.entity_ids = candidate.context.entity_ids;
    if (role) story.entity_ids.push_back(role->organization_entity_id);
    // `std::unique` drops only neighbouring equals, so the sort must come first. The role's
    // organisation may already be among the candidate's entities.
    std::sort(story.entity_ids.begin(), story.entity_ids.end());
    story.entity_ids.erase(std::unique(story.entity_ids.begin(), story.entity_ids.end()), story.entity_ids.end());

    r::StoryContent& c = story.content;
    c.summary = trimmed(answer.summary);
    c.situation = trimmed(answer.situation);
    c.problem_or_opportunity = trimmed(answer.problem);
    c.responsibilities = normalize_story_list(answer.responsibilities);
    c.constraints = normalize_story_list(answer.constraints);
    // Joined before they are normalized, so a decision that repeats an action is dropped; actions
    // stay ahead of decisions.
    std::vector<std::string> actions = answer.actions;
    actions.insert(actions.end(), answer.decisions.begin(), answer.decisions.end());
    c.actions_and_decisions = normalize_story_list(actions);
    c.tools_and_systems = normalize_story_list(answer.tools_and_systems);
    c.stakeholders = normalize_story_list(answer.stakeholders);
    c.outcomes = normalize_story_list(answer.outcomes);
    std::vector<std::string> metrics;
    for (const r::SynthesisMetric& m : answer.metrics) metrics.push_back(m.statement);
    c.metrics = normalize_story_list(metrics);
    c.lessons_learned = normalize_story_list(answer.lessons_learned);
    c.operating_philosophy = normalize_story_list(answer.operating_philosophy);
    // Both skill lists come from the candidate's context, not from the answer.
    c.reusable_themes = candidate.context.skills;
    c.skills_demonstrated = candidate.context.skills;

    // Evidence comes before claims, because the claims are matched against its index and the ids
    // of unanswered questions. Its list is moved into the story only after that.
    StoryEvidenceSet evidence = build_story_evidence(candidate, interview);
    story.claims = build_story_claims(answer, evidence.index, evidence.unanswered_ids);
    story.evidence = std::move(evidence.evidence);
    return story;
  }

  std::expected<void, AppError> scan(const VaultWriteLock& held, r::StoryRecord& story) {
    return scan_story_privacy(held, vault_, story);
  }

  const fs::path& vault_;
  const r::ImportStoryResponseRequest& request_;
  OperationHandle& op_;
};

}  // namespace

// Trims each item, skips empty ones and keeps the first of those that share a normalized name, in
// their original order. The normalized form is only the key; the trimmed text is what is kept. For
// example {" SQL ", "", "SQL"} gives {"SQL"}.
std::vector<std::string> normalize_story_list(const std::vector<std::string>& items) {
  std::vector<std::string> kept;
  // A set, not a list: a long answer is checked in one pass.
  std::unordered_set<std::string> seen;
  seen.reserve(items.size());
  for (const std::string& item : items) {
    std::string text = trimmed(item);
    if (text.empty()) continue;
    if (!seen.insert(privacy::normalize_entity_name(text)).second) continue;
    kept.push_back(std::move(text));
  }
  return kept;
}

// The order of the tests is the ranking, and the first match wins: "Lessons from a failed
// migration" matches both failure and lesson and is a failure. Words are found as substrings of
// the lowercased title, summary and problem, so "system" also matches "systems".
r::StoryType classify_story_type(const r::StorySynthesisResponse& answer) {
  const std::string text = ascii_lower(answer.title + " " + answer.summary + " " + answer.problem);
  if (contains_any(text, {"failure", "failed"})) return r::StoryType::failure;
  if (contains_any(text, {"lesson", "learned"})) return r::StoryType::lesson;
  if (contains_any(text, {"conflict", "resistance"})) return r::StoryType::conflict;
  // A non-empty decisions list is enough by itself, so the types below are reached only by answers
  // that list no decisions.
  if (contains_any(text, {"decision"}) || !answer.decisions.empty()) return r::StoryType::decision;
  if (contains_any(text, {"process", "workflow"})) return r::StoryType::process_change;
  if (contains_any(text, {"technical", "system"})) return r::StoryType::technical_delivery;
  if (contains_any(text, {"leadership", "led "})) return r::StoryType::leadership;
  return r::StoryType::accomplishment;
}

// The text both privacy scans read, one entry after another with a newline between them. An empty
// field still takes its line. Text of a field that is not listed here does not reach the scans, so
// a new content field has to be added, and at the end to keep the earlier places.
std::string story_privacy_text(const r::StoryRecord& story) {
  const r::StoryContent& c = story.content;
  // Pointers into `story` spare copying each string; they stay valid because nothing changes the
  // story during this call.
  std::vector<const std::string*> lines{&story.title, &c.summary, &c.situation, &c.problem_or_opportunity};
  for (const auto* list : {&c.responsibilities, &c.constraints, &c.actions_and_decisions, &c.tools_and_systems,
                           &c.stakeholders, &c.outcomes, &c.metrics, &c.lessons_learned, &c.operating_philosophy})
    for (const std::string& item : *list) lines.push_back(&item);
  for (const r::StoryClaim& claim : story.claims) lines.push_back(&claim.text);
  // Last, so the places of everything above stay where they were.
  if (c.development_answers)
    for (const r::DevelopmentAnswer& answer : *c.development_answers) lines.push_back(&answer.text);
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += *lines[i];
  }
  return text;
}

// Runs both scans over the same text and puts the result into `story`, without writing the story;
// the caller does that afterwards. The id and revision must already be final.
std::expected<void, AppError> scan_story_privacy(const VaultWriteLock& held, const fs::path& vault,
                                                r::StoryRecord& story) {
  const std::string text = story_privacy_text(story);
  auto session = TW_TRY(privacy::ScanSession::open(held, vault));
  auto entities = TW_TRY(session.scan_entities("story", story.story_id, text));
  auto projects = TW_TRY(session.scan_projects("story", story.story_id, text));
  // Saved before the review items are loaded from the vault below, so that the lookup comes after
  // this scan's results are stored.
  TW_CHECK(session.save());
  auto pending = TW_TRY(pending_review_item_ids(vault, story.story_id));
  // Joins what this scan found with items still pending from earlier ones, then removes repeats.
  // Scans giving {b, a} and {b} with pending {a, c} end as {a, b, c}, and any id at all means
  // `needs_review`.
  std::vector<std::string> ids = entities.review_item_ids;
  ids.insert(ids.end(), projects.review_item_ids.begin(), projects.review_item_ids.end());
  ids.insert(ids.end(), pending.begin(), pending.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  story.privacy_scan.status = ids.empty() ? r::PrivacyScanStatus::complete : r::PrivacyScanStatus::needs_review;
  // Ties the result to the revision that was scanned, so a later revision can be told apart from
  // it.
  story.privacy_scan.content_revision = story.revision;
  story.privacy_scan.scanned_at = projects.scanned_at;
  story.privacy_scan.review_item_ids = std::move(ids);
  return {};
}

std::expected<std::vector<std::string>, AppError> pending_review_item_ids(const fs::path& vault,
                                                                          std::string_view record_id) {
  SkippedFiles skipped;
  auto items = TW_TRY(load_review_items(vault, false, &skipped));
  // Files the loader passed over are reported under this operation's name and do not fail the
  // import.
  report_skipped_files(vault, "import_story_response", skipped);
  std::vector<std::string> ids;
  for (const auto& stored : items)
    if (stored.item.record_id == record_id && stored.item.status == "pending") ids.push_back(stored.item.review_item_id);
  return ids;
}

// Separates "no such story" from "cannot be read": an empty optional makes `run` create a story,
// an error ends the import.
std::expected<std::optional<r::StoryRecord>, AppError> load_existing_story(const fs::path& vault,
                                                                          std::string_view story_id) {
  auto story = read_story_file(vault, story_id);
  if (story) return std::move(*story);
  // Gone, or a file of another story: a new story. One that is there but cannot be read (damaged,
  // or reached through a link) stays as it is and fails the import by its name, rather than
  // being left beside a second story.
  if (story.error().kind() == ErrorKind::StoryNotFound) return std::nullopt;
  return std::unexpected(std::move(story.error()));
}

namespace {

// Phrases that complete "it is ..." in the message below. The mode comes from `stat` or `fstat`,
// so a symbolic link shows up as its target.
std::string_view kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

AppError not_regular(mode_t mode) {
  return invalid_response("the selected response file is not a regular file: it is " + std::string(kind_of_file(mode)) +
                          ". Save the answer as a file and choose that file");
}

// The text that holds the answer as chat tools and editors save it: a byte-order mark dropped,
// the inside of one fenced block (```json ... ``` or ~~~json ... ~~~, prose around it allowed).
// `finding` names what stands in the way of reading it, for the refusal to say before the
// parser's words.
struct AnswerText {
  // A view into the caller's bytes, which must outlive it. An empty `finding` means nothing
  // unusual was noticed.
  std::string_view text;
  std::string finding;
};

// Zero bytes: UTF-16 (or UTF-32) text is full of them; otherwise where they stand is named.
std::string zero_byte_finding(std::string_view bytes) {
  // ASCII text in UTF-16 has a zero in every second byte, so a quarter of the bytes is a wide
  // margin even without a byte-order mark: "{}" takes 4 bytes with 2 zeros, and 2 * 4 >= 4.
  const auto zeros = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || zeros * 4 >= bytes.size())
    return "the file is saved as UTF-16 text; save it as UTF-8";
  if (zeros == 0) return {};
  // Padding means that all the zeros stand at the end. Ten bytes of text and 2 zeros give a last
  // text index of 9 and a tail of 12 - 9 - 1 = 2, equal to the count. One more zero inside the
  // text makes the count 3 against a tail of 2, and its position is named instead.
  const auto last_text = bytes.find_last_not_of('\0');
  const std::size_t trailing = last_text == std::string_view::npos ? bytes.size() : bytes.size() - last_text - 1;
  if (trailing == zeros)
    return "the file ends with " + (zeros == 1 ? std::string("a NUL character (a zero byte)") : std::to_string(zeros) + " NUL characters (zero bytes)") +
           " after its text, as some tools pad a file; save the answer again without " + (zeros == 1 ? "it" : "them");
  return "the file holds a NUL character (a zero byte) at byte " + std::to_string(bytes.find('\0') + 1) +
         "; save the answer again as plain UTF-8 text";
}

// Zero bytes are looked for first because a NUL is valid UTF-8 and would pass the encoding check.
// The byte-order mark goes next, then the fences are counted on text known to be UTF-8.
AnswerText answer_text(std::string_view bytes) {
  AnswerText out{bytes, zero_byte_finding(bytes)};
  if (!out.finding.empty()) return out;
  if (out.text.starts_with("\xEF\xBB\xBF")) out.text.remove_prefix(3);
  if (!io::is_valid_utf8(out.text)) {
    out.finding = "the file is not UTF-8 text; save it as UTF-8";
    return out;
  }
  // Lines that open or close a fence: three or more backticks or tildes after optional indentation.
  std::vector<std::pair<std::size_t, std::size_t>> fences;  // line start, line end (past its newline)
  // The first fence seen, kept only for the messages below.
  std::string marker;
  for (std::size_t at = 0; at < out.text.size();) {
    const std::size_t end = line_at(out.text, at).next;
    const std::string_view line = out.text.substr(at, end - at);
    const auto first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      const std::string_view rest = line.substr(first);
      // A prefix test, so longer fences and an opening line with a language tag such as "```json"
      // count too. A line can begin with only one of the two, so it is added at most once.
      for (std::string_view fence : {"```", "~~~"}) {
        if (!rest.starts_with(fence)) continue;
        if (marker.empty()) marker = fence;
        fences.emplace_back(at, end);
      }
    }
    at = end;
  }
  // Two fences make one block. The text runs from the end of the opening line to the start of the
  // closing one, which leaves out the language tag and any prose around the block.
  if (fences.size() == 2) {
    // The line end before the closing fence may be one JSON does not take for white space.
    out.text = trim_white_space_end(out.text.substr(fences[0].second, fences[1].first - fences[0].second));
  } else if (fences.size() > 2) {
    // Rounded up so that an unclosed block counts: 4 fences are 2 blocks, and so are 3.
    out.finding = "the file holds " + std::to_string((fences.size() + 1) / 2) + " fenced blocks (" + marker +
                  "); keep only the one with the answer's JSON";
  } else if (fences.size() == 1) {
    out.finding = "the file opens a fenced block (" + marker + ") that is never closed";
  }
  return out;
}

// JSON as a chat window or a word processor hands it over when copied: curly quotes where the
// straight ones stood, and indentation of non-breaking spaces. Read as JSON with those put back
// outside the strings (what is inside a string stays as written); none when there were none.
struct ChatCopy {
  std::string text;
  // The flags record what was replaced outside strings, so that the refusal can name it.
  bool curly = false;
  bool wide_spaces = false;
};

// Besides the visible non-breaking spaces this takes in U+2060 and U+FEFF, which have no width.
// JSON accepts none of them as white space.
bool is_wide_space(char32_t c) { return c == 0xA0 || c == 0x2007 || c == 0x202F || c == 0x2060 || c == 0xFEFF; }
bool is_curly_double(char32_t c) { return c == 0x201C || c == 0x201D || c == 0x201E || c == 0x2033; }

// A curly quote inside a curly-quoted string ends it only where JSON goes on after a string.
bool ends_string_here(std::string_view text, std::size_t after) {
  // In “say “hi” now”: the quotes around hi are followed by a letter and belong to the string,
  // while the last is followed by a colon and ends it. The end of the text also counts as an end.
  const auto next = text.find_first_not_of(" \t\r\n", after);
  if (next == std::string_view::npos) return true;
  const char c = text[next];
  if (c == ':' || c == ',' || c == '}' || c == ']') return true;
  // Non-breaking spaces before the next mark.
  std::size_t i = next;
  // These spaces take several bytes in UTF-8, so `c` alone cannot show them. The whole code point
  // is decoded, which moves `i` past it, and the test is repeated from there.
  const char32_t cp = next_code_point(text, i);
  return is_wide_space(cp) && ends_string_here(text, i);
}

// Walks the text once by code point, tracking whether it is outside strings, in a straight-quoted
// one or in a curly-quoted one. {“a”: “b "c" d”} becomes {"a": "b \"c\" d"}. The text must be
// valid UTF-8, which the caller has checked.
std::optional<ChatCopy> chat_copy_json(std::string_view text) {
  ChatCopy out;
  out.text.reserve(text.size());
  enum class In : std::uint8_t { json, straight, curly } in = In::json;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = next_code_point(text, i);
    const std::string_view piece = text.substr(at, i - at);
    switch (in) {
      case In::json:
        if (c == '"') {
          in = In::straight;
          out.text += piece;
        } else if (is_curly_double(c)) {
          in = In::curly;
          out.curly = true;
          out.text += '"';
        } else if (is_wide_space(c)) {
          out.wide_spaces = true;
          out.text += ' ';
        } else {
          out.text += piece;
        }
        break;
      case In::straight:
        out.text += piece;
        // The character after a backslash is copied along with it, so the quote in \" does not end
        // the string.
        if (c == '\\' && i < text.size()) out.text += text[i++];
        else if (c == '"') in = In::json;
        break;
      case In::curly:
        // JSON has no escape for a curly quote, so a backslash before one becomes \" here. Other
        // escapes are copied unchanged, and neither kind can end the string.
        if (c == '\\' && i < text.size()) {
          std::size_t j = i;
          const char32_t escaped = next_code_point(text, j);
          out.text += is_curly_double(escaped) ? std::string("\\\"") : std::string(text.substr(at, j - at));
          i = j;
        } else if (is_curly_double(c) && ends_string_here(text, i)) {
          out.text += '"';
          in = In::json;
        } else if (c == '"') {
          // The string is now bounded by straight quotes, so a straight one inside it has to be
          // escaped or it would end the string early.
          out.text += "\\\"";
        } else {
          out.text += piece;
        }
        break;
    }
  }
  // Without a replacement there is nothing to parse again, and the caller keeps its first error. A
  // string still open at this point is not closed here; the parser refuses it.
  if (!out.curly && !out.wide_spaces) return std::nullopt;
  return out;
}

// At least one flag is set, since `chat_copy_json` returns nothing otherwise. Used only when the
// text failed to parse even after the replacements.
std::string chat_copy_finding(const ChatCopy& copy) {
  std::string what = copy.curly ? "curly quotes (\u201C \u201D) where JSON has straight ones (\")" : "";
  if (copy.wide_spaces) what += std::string(what.empty() ? "" : " and ") + "non-breaking spaces where JSON has plain ones";
  return "the file holds " + what + ", as a chat window or word processor copies them, and even read with those "
         "put right it is not the answer's JSON; copy the answer with the chat tool's copy button, or save it from a "
         "plain text editor";
}

// What a text that is not JSON holds instead, when nothing else was found.
std::string prose_finding(std::string_view text) {
  // Text that starts with a bracket is taken for JSON and gets no finding, which leaves the
  // parser's own message to explain the failure.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "the file is empty";
  if (text[first] == '{' || text[first] == '[') return {};
  if (text.find('{') == std::string_view::npos) return "the file holds text with no JSON in it";
  return "the file holds text before its JSON; keep only the JSON answer";
}

}  // namespace

// Checks the file, reads it up to the size limit, parses it and then checks what the schema
// cannot. Every failure comes back as InvalidStoryResponse.
std::expected<r::StorySynthesisResponse, AppError> read_story_response(const fs::path& path) {
  struct stat st{};
  // `stat` follows links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(invalid_response("the selected response file does not exist"));
    return std::unexpected(contract_error(AppError::io(std::error_code(errno, std::system_category()), path.string())));
  }
  // Only a regular file is opened: a folder, a FIFO or a device is refused before any read, so
  // a FIFO with no writer never holds the import.
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(st.st_mode));
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxResponseBytes)
    return std::unexpected(invalid_response("the selected response file is too large"));
  // The path may name something else by now. With O_NONBLOCK, opening a FIFO that has no writer
  // returns at once instead of waiting; regular files are read as usual.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(contract_error(AppError::io(std::error_code(errno, std::system_category()), path.string())));
  struct stat opened{};
  std::string bytes;
  // Type and size are checked again on the descriptor, because this is the file that will really
  // be read.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return std::unexpected(not_regular(opened.st_mode));
  }
  bool ok = static_cast<std::uintmax_t>(opened.st_size) <= kMaxResponseBytes;
  int err = 0;
  if (!ok) {
    ::close(fd);
    return std::unexpected(invalid_response("the selected response file is too large"));
  }
  {
    char buffer[65536];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved at once, because the `close` below may change `errno`.
        err = errno;
        ok = false;
        break;
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      // The file can grow while it is read, so the limit is applied to the bytes received too. At
      // most one buffer beyond it is ever held.
      if (bytes.size() > kMaxResponseBytes) {
        ::close(fd);
        return std::unexpected(invalid_response("the selected response file is too large"));
      }
    }
  }
  ::close(fd);
  if (!ok) return std::unexpected(contract_error(AppError::io(std::error_code(err, std::system_category()), path.string())));
  const AnswerText found = answer_text(bytes);
  const auto refused = [&](const std::string& finding, const AppError& cause) {
    if (finding.empty()) return contract_error(cause);
    return invalid_response("the response did not match the required JSON contract: " + finding + ": " +
                            app_error_message(cause));
  };
  // `answer_text` returns before its own UTF-8 check when it finds zero bytes, so the text has to
  // be checked here before it is parsed or decoded.
  if (!io::is_valid_utf8(found.text))
    return std::unexpected(refused(found.finding, AppError::io("stream did not contain valid UTF-8")));
  // A finding does not refuse the answer by itself: the text is parsed anyway, and the finding
  // only explains a failure.
  auto answer = json::read_text<r::StorySynthesisResponse>(found.text);
  // Tried only after the plain parse has failed, so valid JSON with curly quotes inside its
  // strings is never altered. If the second parse fails too, its error is the one reported.
  if (!answer && found.finding.empty()) {
    if (auto copy = chat_copy_json(found.text)) {
      auto again = json::read_text<r::StorySynthesisResponse>(copy->text);
      if (again) answer = std::move(again);
      else return std::unexpected(refused(chat_copy_finding(*copy), AppError::json(std::move(again.error()))));
    }
  }
  if (!answer) {
    const std::string finding = found.finding.empty() ? prose_finding(found.text) : found.finding;
    return std::unexpected(refused(finding, AppError::json(std::move(answer.error()))));
  }
  const std::string_view title = trim_white_space(answer->title);
  if (title.empty()) return std::unexpected(invalid_response("title cannot be empty"));
  // Counted in Unicode scalars, not bytes: 240 times "é" is 480 bytes and passes. White space
  // around the title counts.
  if (count_scalars(answer->title) > 240) return std::unexpected(invalid_response("title cannot exceed 240 characters"));
  // An empty claim or metric refuses the whole answer, whereas `normalize_story_list` quietly
  // drops empty items from the other lists.
  for (const auto& claim : answer->claims)
    if (trim_white_space(claim.statement).empty()) return std::unexpected(invalid_response("claim statements cannot be empty"));
  for (const auto& metric : answer->metrics)
    if (trim_white_space(metric.statement).empty())
      return std::unexpected(invalid_response("metric statements cannot be empty"));
  return std::move(*answer);
}

std::expected<r::StoryImportResult, AppError> import_story_response(const fs::path& vault,
                                                                    const r::ImportStoryResponseRequest& request) {
  // Checked before the operation starts, so that no journal entry is begun in a folder that is not
  // a vault.
  if (io::vault_entry_kind(vault, vault / "vault.json") != io::EntryKind::file)
    return std::unexpected(AppError(ErrorKind::NotAVault));
  // The journal gets the interview id and the file's extension, not the response path.
  JournalMetadata metadata{{"interviewId", request.interview_id},
                           {"responseExtension", response_extension(request.response_path)}};
  auto op = TW_TRY(start_operation(vault, "import_story_response", std::move(metadata)));
  // The outcome goes to `finish_operation` whether it succeeded or failed, so the operation is
  // closed both ways. `op` may be moved there because the temporary that refers to it is gone by
  // then.
  auto outcome = StoryImport(vault, request, op).run();
  auto finished = finish_operation(std::move(op), std::move(outcome));
  // Only a finished import is followed by a sync, which runs after `run` has returned and its lock
  // object has been destroyed.
  if (!finished) return finished;
  // The story is written: a sync that fails now is reported, and the next one catches up.
  if (auto synced = sync_legacy_records(vault); !synced) {
    SkippedFiles failed;
    failed.add(synced.error());
    report_skipped_files(vault, "import_story_response_sync", failed);
  }
  return finished;
}

}  // namespace tw::services
