/*
 * Writes role, story, candidate, interview and job description records into the vault's SQLite
 * tables, and reads single story and seed rows back. A writer turns its record into column values,
 * and `upsert_row` compares them with the stored row and runs the upsert when they differ;
 * migration entries and links to other records follow where the kind has them. The values are
 * views into the record and into local strings, so both must stay alive until the row is written.
 * Interviews come as a whole sync step: its loader reads the files into a batch, and the batch is
 * later applied through a `SyncContext`.
 */
#include "services/vault/sync_story_records.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "core/outcome.hpp"
#include "json/record.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/role/role_record.hpp"
#include "records/source/source_document.hpp"
#include "records/story/story_record.hpp"

namespace tw::services {

namespace {

// `lifecycle_status` and `created_at` are missing from the update list, so a role already stored
// keeps both whatever the record says. The status is a literal between ?9 and ?10, so from there
// on the parameter numbers no longer match the column positions.
constexpr std::string_view upsert_role_sql =
    "INSERT INTO role_contexts(role_id,title,organization_entity_id,start_date,end_date,"
    "is_current,summary,client_entity_ids_json,project_entity_ids_json,lifecycle_status,"
    "created_at,updated_at,revision) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,'active',?10,?11,?12) "
    "ON CONFLICT(role_id) DO UPDATE SET title=excluded.title,"
    "organization_entity_id=excluded.organization_entity_id,start_date=excluded.start_date,"
    "end_date=excluded.end_date,is_current=excluded.is_current,summary=excluded.summary,"
    "client_entity_ids_json=excluded.client_entity_ids_json,"
    "project_entity_ids_json=excluded.project_entity_ids_json,updated_at=excluded.updated_at,"
    "revision=excluded.revision";
// The key, then the columns that `upsert_role_sql` updates, in its order.
constexpr std::string_view stored_roles_sql =
    "SELECT role_id,title,organization_entity_id,start_date,end_date,is_current,summary,"
    "client_entity_ids_json,project_entity_ids_json,updated_at,revision FROM role_contexts";

// An update leaves `provenance_json` and `created_at` as first inserted. For that reason neither
// is selected by `stored_stories_sql` nor listed in `compared`.
constexpr std::string_view upsert_story_sql =
    "INSERT INTO stories(story_id,title,summary,lifecycle_status,maturity,story_type,"
    "content_json,disclosure_json,privacy_json,tags_json,provenance_json,created_at,updated_at,"
    "revision) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14) "
    "ON CONFLICT(story_id) DO UPDATE SET title=excluded.title,summary=excluded.summary,"
    "lifecycle_status=excluded.lifecycle_status,maturity=excluded.maturity,"
    "story_type=excluded.story_type,content_json=excluded.content_json,"
    "disclosure_json=excluded.disclosure_json,privacy_json=excluded.privacy_json,"
    "tags_json=excluded.tags_json,updated_at=excluded.updated_at,revision=excluded.revision";
// The key comes first, then the updated columns in the order in which `upsert_story_with_evidence`
// fills `compared`. A column added to the update list has to be added here and there at the same
// position, or changes to it go unnoticed.
constexpr std::string_view stored_stories_sql =
    "SELECT story_id,title,summary,lifecycle_status,maturity,story_type,content_json,"
    "disclosure_json,privacy_json,tags_json,updated_at,revision FROM stories";

// A new row starts as 'candidate' with revision 1. Neither column is in the update list, so a
// status or revision set on the stored row later survives the next sync.
constexpr std::string_view upsert_evidence_sql =
    "INSERT INTO evidence_records(evidence_id,evidence_type,source_id,locator,captured_text,"
    "status,provenance_json,captured_at,created_at,updated_at,revision) "
    "VALUES (?1,?2,?3,?4,?5,'candidate',?6,?7,?8,?9,1) "
    "ON CONFLICT(evidence_id) DO UPDATE SET evidence_type=excluded.evidence_type,"
    "source_id=excluded.source_id,locator=excluded.locator,"
    "captured_text=excluded.captured_text,provenance_json=excluded.provenance_json,"
    "captured_at=excluded.captured_at,updated_at=excluded.updated_at";
// `provenance_json` is compared here, unlike for stories, because the evidence upsert does update
// it.
constexpr std::string_view stored_evidence_sql =
    "SELECT evidence_id,evidence_type,source_id,locator,captured_text,provenance_json,"
    "captured_at,updated_at FROM evidence_records";

// A seed converted into a story stays converted whatever its candidate's status says.
constexpr std::string_view upsert_seed_sql =
    "INSERT INTO story_seeds(seed_id,title,summary,status,provenance_json,created_at,updated_at,"
    "revision) VALUES (?1,?2,?3,?4,?5,?6,?7,?8) "
    "ON CONFLICT(seed_id) DO UPDATE SET title=excluded.title,summary=excluded.summary,"
    "status=CASE WHEN story_seeds.status='converted' THEN 'converted' ELSE excluded.status END,"
    "provenance_json=excluded.provenance_json,"
    "updated_at=excluded.updated_at,revision=excluded.revision";
// `status` is read as stored, while the upsert may keep 'converted' over the candidate's own
// status.
constexpr std::string_view stored_seeds_sql =
    "SELECT seed_id,title,summary,status,provenance_json,updated_at,revision FROM story_seeds";

// `created_at` is written at insert and kept from then on; the other columns besides the key
// follow the session file.
constexpr std::string_view upsert_interview_sql =
    "INSERT INTO interview_sessions(interview_id,target_seed_id,target_story_id,status,"
    "payload_json,created_at,updated_at,revision) VALUES (?1,?2,?3,?4,?5,?6,?7,?8) "
    "ON CONFLICT(interview_id) DO UPDATE SET target_seed_id=excluded.target_seed_id,"
    "target_story_id=excluded.target_story_id,status=excluded.status,"
    "payload_json=excluded.payload_json,updated_at=excluded.updated_at,"
    "revision=excluded.revision";
constexpr std::string_view stored_interviews_sql =
    "SELECT interview_id,target_seed_id,target_story_id,status,payload_json,updated_at,revision "
    "FROM interview_sessions";

// Notes, status, provenance and revision are set at insert and then left alone, so what was
// changed in them in the database outlives a new sync of the source. The title, the source id and
// `updated_at` follow the source document.
constexpr std::string_view upsert_target_sql =
    "INSERT INTO target_contexts(target_id,source_id,context_type,title,notes,status,"
    "provenance_json,created_at,updated_at,revision) "
    "VALUES (?1,?2,'job_description',?3,'','active',?4,?5,?6,1) "
    "ON CONFLICT(target_id) DO UPDATE SET source_id=excluded.source_id,title=excluded.title,"
    "updated_at=excluded.updated_at";
constexpr std::string_view stored_targets_sql =
    "SELECT target_id,source_id,title,updated_at FROM target_contexts";

// Every link as one key (the five texts joined by U+001F), to leave out links already stored.
constexpr std::string_view stored_links_sql =
    "SELECT from_type||char(31)||from_id||char(31)||relationship_type||char(31)||to_type||"
    "char(31)||to_id FROM record_relationships";

// The stored-row queries that belong to one kind of record. The arrays have static storage, so the
// spans handed out over them stay valid for the whole run of the program.
constexpr std::string_view role_scans[] = {stored_roles_sql, stored_links_sql};
constexpr std::string_view candidate_scans[] = {stored_seeds_sql};
constexpr std::string_view story_scans[] = {stored_stories_sql, stored_evidence_sql};
constexpr std::string_view interview_scans[] = {stored_interviews_sql};

// Turns an SQLite error into the form the writers return, so that a failed bind or run can be
// passed on in one statement.
std::expected<void, AppError> fail(const sqlite::Error& error) {
  return std::unexpected(sqlite_failure(error));
}

// The result views into the string held by `value`, so `value` must outlive it and must not be a
// temporary. An empty string stays empty text; NULL stands for an absent value alone.
SqlValue text_or_null(const std::optional<std::string>& value) {
  return value ? SqlValue{std::string_view{*value}} : SqlValue{std::monostate{}};
}

// `index` counts from 1, as SQLite's parameters do. A value that is neither text nor integer is
// bound as NULL, which covers the `std::monostate` from `text_or_null`.
sqlite::Result<> bind_value(sqlite::Statement& statement, int index, const SqlValue& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) {
    return statement.bind_text(index, *text);
  }
  if (const auto* number = std::get_if<std::int64_t>(&value)) {
    return statement.bind_int64(index, *number);
  }
  return statement.bind_null(index);
}

// Writes the row unless the stored one already holds `compared` (the update list). `bound` is
// every parameter of `upsert_sql` from ?1, the key first.
std::expected<void, AppError> upsert_row(SyncContext& context, std::string_view upsert_sql,
                                         std::string_view stored_sql, std::string_view key,
                                         std::span<const SqlValue> compared,
                                         std::span<const SqlValue> bound) {
  // The comparison comes before the upsert is prepared or bound, so an unchanged row causes no
  // write. `compared` must hold the values in the column order of `stored_sql`, without the key.
  auto unchanged = TW_TRY(context.row_unchanged(stored_sql, key, compared));
  if (unchanged) return {};
  auto statement = TW_TRY(context.statement(upsert_sql));
  // Starts out as success. The first bind that fails ends the loop and keeps `run` from being
  // called, so the single check below reports whichever of the two went wrong.
  sqlite::Result<> done;
  for (std::size_t i = 0; done && i < bound.size(); ++i) {
    // `bound[0]` goes to ?1, so the key has to stand first and the array must follow the parameter
    // numbers of the statement without gaps.
    done = bind_value(*statement, static_cast<int>(i + 1), bound[i]);
  }
  if (done) done = statement->run();
  if (!done) return fail(done.error());
  // What was read of this row before the write no longer describes it. Without this, a second
  // record with the same key in the same run would be compared with outdated values and could be
  // left out wrongly.
  context.forget_row(stored_sql, key);
  return {};
}

// A link, unless the same five texts were stored when the run began.
std::expected<void, AppError> link(SyncContext& context, std::string_view from_type,
                                   std::string_view from_id, std::string_view relationship_type,
                                   std::string_view to_type, std::string_view to_id) {
  // The parts are joined in the order in which `stored_links_sql` joins its columns. For a story
  // s1 and a role r1 this gives story, s1, story_role, role, r1 with a U+001F between neighbours;
  // a different order or separator here would match no stored link.
  std::string key;
  key.reserve(from_type.size() + from_id.size() + relationship_type.size() + to_type.size() +
              to_id.size() + 4);
  for (std::string_view part : {from_type, from_id, relationship_type, to_type}) {
    key.append(part).push_back('\x1f');
  }
  // The last part gets no separator, which is why the reservation above adds 4 and not 5.
  key.append(to_id);
  // The query selects nothing besides the key, so the list of values to compare is empty and the
  // presence of the key alone decides.
  auto stored = TW_TRY(context.row_unchanged(stored_links_sql, key, {}));
  if (stored) return {};
  return insert_record_relationship(context, from_type, from_id, relationship_type, to_type,
                                    to_id);
}

// Gives, for the key legacyStoryId and the id s1,
// {"creationActor":"migration","legacyStoryId":"s1"}. The same input gives the same text on each
// run, which the comparison of evidence rows relies on.
std::string migration_provenance(std::string_view legacy_key, std::string_view legacy_id) {
  nlohmann::json object = nlohmann::json::object();
  object["creationActor"] = "migration";
  object[std::string{legacy_key}] = std::string{legacy_id};
  return json::write_value_compact(object);  // keys byte-sorted: creationActor first
}

// Unicode white space (the White_Space property), from UTF-8 at `text[i]`; its byte length or 0.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  // `i` must be below `text.size()`. The cast matters where `char` is signed: bytes from 0x80
  // would otherwise be negative and pass the test against 0xc2.
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // Covers the rest of ASCII, the continuation bytes 0x80 to 0xbf, and 0xc0 and 0xc1, which start
  // no valid sequence. Being asked in the middle of a character therefore yields 0.
  if (c < 0xc2) return 0;
  std::uint32_t cp = 0;
  std::size_t length = 0;
  // The lead byte tells the length: 0xc2 to 0xdf start two bytes and carry five bits of the code
  // point, 0xe0 to 0xef start three and carry four.
  if (c < 0xe0) {
    length = 2;
    cp = c & 0x1f;
  } else if (c < 0xf0) {
    length = 3;
    cp = c & 0x0f;
  } else {
    return 0;  // no white space lies beyond U+FFFF
  }
  // A sequence cut off by the end of the text is not white space, and the loop below never reads
  // past the view.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    // Each continuation byte adds six bits. For the bytes e3 80 80, `cp` goes from 0x3 to 0xc0 to
    // 0x3000, which is in the list below, so the result is 3.
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
  }
  const bool space = cp == 0x85 || cp == 0xa0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) ||
                     cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f ||
                     cp == 0x3000;
  return space ? length : 0;
}

}  // namespace

std::span<const std::string_view> role_sync_scans() { return role_scans; }
std::span<const std::string_view> candidate_sync_scans() { return candidate_scans; }
std::span<const std::string_view> story_sync_scans() { return story_scans; }

// Splits one story status into the two columns the `stories` table keeps. Both are compared and
// updated on a sync, so a change of this mapping rewrites the stored rows it affects when their
// stories are next applied.
StoryRowState story_row_state(records::StoryStatus status) {
  using records::StoryStatus;
  switch (status) {
    case StoryStatus::draft:
    case StoryStatus::interviewing:
      return {"active", "developing"};
    case StoryStatus::ready_for_review:
    case StoryStatus::validated:
      return {"active", "evidence_rich"};
    case StoryStatus::finalized:
      return {"active", "ready_to_use"};
    case StoryStatus::archived:
      // An archived status doesn't tell how far the story had come, so the maturity is a fixed
      // choice here and not the one held before archiving.
      return {"archived", "ready_to_use"};
  }
  // Reached by a value that matches no case, which is then treated like a draft. The switch has no
  // default, so compilers that warn about unhandled enumerators can point out a new one.
  return {"active", "developing"};
}

// Indexes the table with the numeric value of the enumerator, so reordering `CandidateStatus` or
// inserting into it changes the mapping without a compile error. Value 8 gives 'converted'; 9 and
// above lie outside the table and give 'captured', as does a negative value, which becomes a huge
// index.
std::string_view seed_status(records::CandidateStatus status) {
  static constexpr std::array<std::string_view, 9> by_position{
      "captured", "captured", "developing", "developing", "archived",
      "archived", "dismissed", "dismissed", "converted"};
  const auto position = static_cast<std::size_t>(status);
  return position < by_position.size() ? by_position[position] : std::string_view{"captured"};
}

// Works in two passes: the first trims the claim and folds runs of white space into one space, the
// second counts characters and finds where to cut. The limit thus applies to the folded text, and
// a claim of nothing but white space gives an empty title.
std::string seed_title(std::string_view claim) {
  std::string folded;
  folded.reserve(claim.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < claim.size();) {
    if (const std::size_t space = white_space_at(claim, i); space > 0) {
      // A space is only remembered here and written once another character follows, which drops
      // white space at the end; the test for an empty `folded` drops it at the start. "  a \t b "
      // becomes "a b".
      pending_space = !folded.empty();
      i += space;
      continue;
    }
    if (pending_space) folded.push_back(' ');
    pending_space = false;
    // Copying byte by byte keeps longer characters whole, since `white_space_at` returns 0 for
    // their continuation bytes.
    folded.push_back(claim[i]);
    ++i;
  }
  // Characters are counted as scalar values: every byte that does not continue a sequence.
  constexpr std::size_t limit = 120;
  // 117 characters and the three dots make up the limit of 120.
  constexpr std::size_t kept = 117;
  std::size_t characters = 0;
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    if ((static_cast<unsigned char>(folded[i]) & 0xc0) == 0x80) continue;
    // Records the byte offset at which the 118th character begins, so the cut falls between
    // characters and not inside a UTF-8 sequence.
    if (characters == kept) cut = i;
    ++characters;
  }
  // Titles of 118 to 120 characters have set `cut` but are returned whole. With 121 or more, `cut`
  // is certain to be set, so `npos` never reaches `resize`; 121 characters come out as 117 and the
  // dots.
  if (characters <= limit) return folded;
  folded.resize(cut);
  folded += "...";
  return folded;
}

// Writes the role's row, then its migration entry, then the links to its sources and stories. The
// first failure ends the call and is returned, with the later writes not attempted.
std::expected<void, AppError> upsert_role_context(SyncContext& context,
                                                  const records::RoleRecord& role) {
  // Kept in named locals because the two arrays below hold views of them; a temporary inside the
  // initializers would be gone before the row is written.
  const std::string clients = json::write_compact(role.client_entity_ids);
  const std::string projects = json::write_compact(role.project_entity_ids);
  const std::int64_t is_current = role.is_current ? 1 : 0;
  const std::int64_t revision = role.revision;
  // The ten values of the update list, in the column order of `stored_roles_sql` after the key.
  // `created_at` is left out since an update doesn't touch it.
  const SqlValue compared[] = {std::string_view{role.title},
                               std::string_view{role.organization_entity_id},
                               text_or_null(role.start_date),
                               text_or_null(role.end_date),
                               is_current,
                               std::string_view{role.summary},
                               std::string_view{clients},
                               std::string_view{projects},
                               std::string_view{role.updated_at},
                               revision};
  // The values for ?1 to ?12. Many repeat `compared`, but the key and `created_at` are added, so
  // the two arrays can't stand in for each other.
  const SqlValue bound[] = {std::string_view{role.role_id},
                            std::string_view{role.title},
                            std::string_view{role.organization_entity_id},
                            text_or_null(role.start_date),
                            text_or_null(role.end_date),
                            is_current,
                            std::string_view{role.summary},
                            std::string_view{clients},
                            std::string_view{projects},
                            std::string_view{role.created_at},
                            std::string_view{role.updated_at},
                            revision};
  if (auto done = upsert_row(context, upsert_role_sql, stored_roles_sql, role.role_id, compared,
                             bound);
      !done) {
    return done;
  }
  // Runs also when the row was unchanged and `upsert_row` wrote nothing.
  if (auto done = record_migration(context, "role", role.role_id, "role"); !done) return done;
  for (const std::string& source_id : role.source_ids) {
    if (auto done = link(context, "role", role.role_id, "role_source", "source", source_id);
        !done) {
      return done;
    }
  }
  for (const std::string& story_id : role.story_ids) {
    // The link runs from the story to the role although the role is being written.
    // `upsert_story_with_evidence` forms the same five texts for the pair, so a link stored
    // earlier from either side is recognised by both.
    if (auto done = link(context, "story", story_id, "story_role", "role", role.role_id); !done) {
      return done;
    }
  }
  return {};
}

// Writes the story's row first, then its migration entry and role links, then a row, a migration
// entry and a link for each piece of evidence. An evidence row that is already up to date still
// has its migration entry and link gone through.
std::expected<void, AppError> upsert_story_with_evidence(SyncContext& context,
                                                         const records::StoryRecord& story) {
  const StoryRowState state = story_row_state(story.status);
  const std::string_view story_type = json::enum_text(story.story_type);
  const std::string content = json::write_compact(story.content);
  const std::string disclosure = json::write_compact(story.disclosure);
  const std::string privacy = json::write_compact(story.privacy_scan);
  const std::string tags = json::write_compact(story.tags);
  // Used for the story's row and again for its evidence, so the evidence names the story it came
  // from.
  const std::string provenance = migration_provenance("legacyStoryId", story.story_id);
  const std::int64_t revision = story.revision;
  // Provenance is absent because the story upsert doesn't update it; it appears in `bound` for the
  // insert.
  const SqlValue compared[] = {std::string_view{story.title},
                               std::string_view{story.content.summary},
                               state.lifecycle_status,
                               state.maturity,
                               story_type,
                               std::string_view{content},
                               std::string_view{disclosure},
                               std::string_view{privacy},
                               std::string_view{tags},
                               std::string_view{story.updated_at},
                               revision};
  const SqlValue bound[] = {std::string_view{story.story_id},
                            std::string_view{story.title},
                            std::string_view{story.content.summary},
                            state.lifecycle_status,
                            state.maturity,
                            story_type,
                            std::string_view{content},
                            std::string_view{disclosure},
                            std::string_view{privacy},
                            std::string_view{tags},
                            std::string_view{provenance},
                            std::string_view{story.created_at},
                            std::string_view{story.updated_at},
                            revision};
  if (auto done = upsert_row(context, upsert_story_sql, stored_stories_sql, story.story_id,
                             compared, bound);
      !done) {
    return done;
  }
  if (auto done = record_migration(context, "story", story.story_id, "story"); !done) return done;
  for (const std::string& role_id : story.role_ids) {
    if (auto done = link(context, "story", story.story_id, "story_role", "role", role_id); !done) {
      return done;
    }
  }
  for (const records::StoryEvidence& item : story.evidence) {
    const std::string_view evidence_type = json::enum_text(item.evidence_type);
    // `updated_at` is the story's, as evidence brings none of its own to this row. A new
    // `updated_at` on the story therefore rewrites the rows of all its evidence, even where the
    // captured text is the same.
    const SqlValue evidence_compared[] = {evidence_type,
                                          text_or_null(item.source_id),
                                          std::string_view{item.locator},
                                          std::string_view{item.captured_text},
                                          std::string_view{provenance},
                                          text_or_null(item.captured_at),
                                          std::string_view{story.updated_at}};
    const SqlValue evidence_bound[] = {std::string_view{item.evidence_id},
                                       evidence_type,
                                       text_or_null(item.source_id),
                                       std::string_view{item.locator},
                                       std::string_view{item.captured_text},
                                       std::string_view{provenance},
                                       text_or_null(item.captured_at),
                                       std::string_view{story.created_at},
                                       std::string_view{story.updated_at}};
    if (auto done = upsert_row(context, upsert_evidence_sql, stored_evidence_sql,
                               item.evidence_id, evidence_compared, evidence_bound);
        !done) {
      return done;
    }
    if (auto done = record_migration(context, "story_evidence", item.evidence_id, "evidence");
        !done) {
      return done;
    }
    if (auto done = link(context, "story", story.story_id, "story_evidence", "evidence",
                         item.evidence_id);
        !done) {
      return done;
    }
  }
  return {};
}

// The seed has an id of its own, looked up from the candidate's id, and that id, not the
// candidate's, is used as the row key and in the links.
std::expected<void, AppError> upsert_story_seed(SyncContext& context,
                                                const records::StoryCandidate& candidate) {
  // `upsert_interview_session` asks with the same type names and prefix. Both must stay alike, or
  // an interview would no longer point to the seed written here.
  auto seed_id = TW_TRY(find_or_assign_canonical_id(context, "story_candidate", candidate.candidate_id,
                                             "story_seed", "seed"));
  const std::string title = seed_title(candidate.claim);
  const std::string_view status = seed_status(candidate.status);
  // The whole candidate is stored as provenance. A change in any field that its JSON carries thus
  // counts as a changed row, even if title, summary and status stay as they were.
  const std::string provenance = json::write_compact(candidate);
  const std::int64_t revision = candidate.revision;
  const SqlValue compared[] = {std::string_view{title},      std::string_view{candidate.claim},
                               status,                       std::string_view{provenance},
                               std::string_view{candidate.updated_at}, revision};
  const SqlValue bound[] = {std::string_view{seed_id},
                            std::string_view{title},
                            std::string_view{candidate.claim},
                            status,
                            std::string_view{provenance},
                            std::string_view{candidate.created_at},
                            std::string_view{candidate.updated_at},
                            revision};
  if (auto done =
          upsert_row(context, upsert_seed_sql, stored_seeds_sql, seed_id, compared, bound);
      !done) {
    return done;
  }
  for (const records::CandidateSourceRef& ref : candidate.source_refs) {
    if (auto done = link(context, "story_seed", seed_id, "seed_source", "source", ref.source_id);
        !done) {
      return done;
    }
  }
  for (const std::string& role_id : candidate.context.role_ids) {
    if (auto done = link(context, "story_seed", seed_id, "seed_role_context", "role", role_id);
        !done) {
      return done;
    }
  }
  return {};
}

// For callers without a ready payload; `InterviewBatch` forms its payloads ahead and calls the
// overload below directly.
std::expected<void, AppError> upsert_interview_session(SyncContext& context,
                                                       const records::InterviewSession& session) {
  return upsert_interview_session(context, session, json::write_compact(session));
}

// `payload` must be the compact JSON of this same `session`. It is both stored and compared with
// the stored text, so another layout of the same data would make an unchanged row look changed.
std::expected<void, AppError> upsert_interview_session(SyncContext& context,
                                                       const records::InterviewSession& session,
                                                       std::string_view payload) {
  std::optional<std::string> seed_id;
  // The first candidate alone decides the target seed; further ones are not looked at here.
  // Without candidates `seed_id` stays empty and the column becomes NULL.
  if (!session.candidate_ids.empty()) {
    auto found = TW_TRY(find_or_assign_canonical_id(context, "story_candidate",
                                             session.candidate_ids.front(), "story_seed", "seed"));
    seed_id = std::move(found);
  }
  const std::string_view status = json::enum_text(session.status);
  const std::int64_t revision = session.revision;
  const SqlValue compared[] = {text_or_null(seed_id),          text_or_null(session.story_id),
                               status,                         payload,
                               std::string_view{session.updated_at}, revision};
  const SqlValue bound[] = {std::string_view{session.interview_id},
                            text_or_null(seed_id),
                            text_or_null(session.story_id),
                            status,
                            payload,
                            std::string_view{session.created_at},
                            std::string_view{session.updated_at},
                            revision};
  if (auto done = upsert_row(context, upsert_interview_sql, stored_interviews_sql,
                             session.interview_id, compared, bound);
      !done) {
    return done;
  }
  if (auto done = record_migration(context, "interview", session.interview_id, "interview");
      !done) {
    return done;
  }
  // The lineage link needs both ends, so an interview with just a seed or just a story ends
  // successfully without one.
  if (seed_id && session.story_id) {
    return link(context, "story_seed", *seed_id, "seed_story_lineage", "story", *session.story_id);
  }
  return {};
}

namespace {

// Carries the decoded sessions from the step's loader to the database write. Reading and decoding
// are done by the time `apply` runs, so it needs the context and no files.
class InterviewBatch final : public SyncBatch {
 public:
  // In the order of the files, but without the skipped ones, so an index here is not an index into
  // the step's file list.
  std::vector<records::InterviewSession> sessions;

  std::expected<void, AppError> apply(SyncContext& context) override {
    // The payloads are formed before the first row is written, and `payloads[i]` belongs to
    // `sessions[i]`. The threads are finished by then, so the context is used from the calling
    // thread alone.
    const std::vector<std::string> payloads = compact_payloads();
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      if (auto done = upsert_interview_session(context, sessions[i], payloads[i]); !done) {
        return done;
      }
    }
    return {};
  }

  // Gives one key per session in the order of `sessions`; a file that was skipped contributes
  // none.
  std::vector<std::string> row_keys() const override {
    std::vector<std::string> keys;
    keys.reserve(sessions.size());
    for (const records::InterviewSession& session : sessions) keys.push_back(session.interview_id);
    return keys;
  }

 private:
  // Writing holds no shared state, so the sessions are split between a few threads; without a
  // thread to spare the rest is formed here.
  std::vector<std::string> compact_payloads() const {
    // Sized at once and never grown while threads run. Each share writes to elements no other
    // share touches, so no lock is needed.
    std::vector<std::string> payloads(sessions.size());
    const auto form = [&](std::size_t first, std::size_t step) {
      // With 18 sessions and a step of 4, share 1 takes the indices 1, 5, 9, 13 and 17. Taking
      // turns like this spreads neighbouring sessions over the shares.
      for (std::size_t i = first; i < sessions.size(); i += step) {
        payloads[i] = json::write_compact(sessions[i]);
      }
    };
    // Share `s` of `shares` is every `shares`-th session from `s`.
    constexpr std::size_t shares = 4;
    std::vector<std::thread> threads;
    // Below 16 sessions no thread is started, and the calls below form all four shares one after
    // the other.
    if (sessions.size() >= 16) {
      for (std::size_t share = 1; share < shares; ++share) {
        try {
          threads.emplace_back(form, share, shares);
        } catch (const std::system_error&) {
          // The system refused another thread. `threads.size()` then tells how many shares were
          // handed out, and no further thread is tried.
          break;
        }
      }
    }
    form(0, shares);
    // Share 0 is always formed here, and shares 1 to `threads.size()` have threads of their own.
    // If just one thread started, this loop takes shares 2 and 3.
    for (std::size_t share = threads.size() + 1; share < shares; ++share) form(share, shares);
    // The threads write into `payloads`, so they must end before it is returned; destroying a
    // thread that was not joined would also end the program.
    for (std::thread& thread : threads) thread.join();
    return payloads;
  }
};

}  // namespace

// A file that can't be read, decoded or matched to its name is noted and skipped, so one bad file
// doesn't keep the others from being synced. The loader returns a batch even if no session is left
// in it.
SyncStep interview_session_step() {
  return SyncStep{
      "interviews",
      [](const std::filesystem::path& vault, std::span<const std::filesystem::path> files)
          -> std::expected<std::unique_ptr<SyncBatch>, AppError> {
        auto batch = std::make_unique<InterviewBatch>();
        batch->sessions.reserve(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
          auto bytes = read_side_record_file(vault, files[i]);
          // A read error is carried over into `session`, so that failures of reading, decoding and
          // the name check all meet in the one test below.
          auto session = bytes ? decode_side_record<records::InterviewSession>(vault, files[i], *bytes)
                               : std::expected<records::InterviewSession, AppError>(std::unexpect,
                                                                                    std::move(bytes.error()));
          // The name check needs the decoded id, so it runs for a decoded session only; its error
          // then replaces the session.
          if (session)
            if (auto own = check_own_record_name(vault, files[i], session->interview_id); !own)
              session = std::unexpected(std::move(own.error()));
          if (!session) {
            // Records the position in `files`, not in `sessions`, so the skipped file can be
            // identified.
            batch->skipped.push_back(i);
            batch->skipped_notes.add(session.error());
            continue;
          }
          batch->sessions.push_back(std::move(*session));
        }
        return batch;
      },
      interview_scans};
}

// The target's id is looked up from the source's id, so a later sync of the same source finds the
// row it wrote before. The source's import time serves as the target's `created_at`.
std::expected<void, AppError> upsert_job_target_context(SyncContext& context,
                                                        const records::SourceDocument& source) {
  auto target_id = TW_TRY(find_or_assign_canonical_id(context, "job_description_source",
                                               source.source_id, "target_context", "target"));
  // Takes effect at insert only, as the upsert leaves stored provenance alone; hence it is in
  // `bound` and not in `compared`.
  const std::string provenance = migration_provenance("legacySourceId", source.source_id);
  const SqlValue compared[] = {std::string_view{source.source_id},
                               std::string_view{source.display_name},
                               std::string_view{source.updated_at}};
  const SqlValue bound[] = {std::string_view{target_id},
                            std::string_view{source.source_id},
                            std::string_view{source.display_name},
                            std::string_view{provenance},
                            std::string_view{source.imported_at},
                            std::string_view{source.updated_at}};
  return upsert_row(context, upsert_target_sql, stored_targets_sql, target_id, compared, bound);
}

namespace {

// Opens the store and a connection of its own, runs one single-row query and closes again.
template <class Row>
std::expected<Row, AppError> load_row(
    const std::filesystem::path& vault_path, std::string_view sql, std::string_view id,
    std::expected<std::optional<Row>, sqlite::Error> (*select)(sqlite::Statement&,
                                                               std::string_view),
    AppError (*missing)(std::string_view)) {
  // A failure here or in opening the connection is returned at once, so it isn't mistaken for a
  // missing row.
  TW_CHECK(open_canonical_store(vault_path));
  auto connection = TW_TRY(open_vault_database(vault_path));
  // Starts as the not-found error and stays so when the query runs well but yields no row; the
  // branches below replace it with an SQLite error or the row.
  std::expected<Row, AppError> result = std::unexpected(missing(id));
  {
    // The statement lives in a scope of its own so that it is gone before `close`; SQLite doesn't
    // fully close a connection that still has prepared statements.
    auto statement = connection.prepare(sql);
    if (!statement) {
      result = std::unexpected(sqlite_failure(statement.error()));
    } else if (auto row = select(*statement, id); !row) {
      result = std::unexpected(sqlite_failure(row.error()));
    } else if (*row) {
      // `row` holds a result, that holds an optional, and that holds the row, hence the two stars.
      // The row outlives the statement from here on, so a `Row` type must own its texts and not
      // view the statement's columns.
      result = std::move(**row);
    }
  }
  connection.close();
  return result;
}

}  // namespace

// An unknown id gives `StoryNotFound`, an error kind of its own that callers can tell from a
// database failure.
std::expected<StoryRow, AppError> load_story_row(const std::filesystem::path& vault_path,
                                                 std::string_view story_id) {
  return load_row<StoryRow>(vault_path, select_story_row_sql, story_id, &select_story_row,
                            [](std::string_view) { return AppError(ErrorKind::StoryNotFound); });
}

std::expected<StorySeedRow, AppError> load_story_seed_row(const std::filesystem::path& vault_path,
                                                          std::string_view seed_id) {
  return load_row<StorySeedRow>(
      vault_path, select_story_seed_row_sql, seed_id, &select_story_seed_row,
      [](std::string_view id) {
        // Seeds share the kind `InvalidVault` here, so the message with the id is what names the
        // missing seed.
        return AppError(ErrorKind::InvalidVault,
                        "Story Seed " + std::string{id} + " was not found.");
      });
}

}  // namespace tw::services
