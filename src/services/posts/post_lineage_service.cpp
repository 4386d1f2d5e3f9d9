/*
 * Stores posts as a chain of text revisions in the vault's SQLite store, with links to supporting
 * records and audit events, and turns them back into lineage views. Creating, appending, approving
 * and linking share one path: check the request, open a connection, begin a write scope, write the
 * rows and the audit event, commit, close, then reload the lineage. Rows are decoded by column
 * position, so the SELECT lists and the row builders must change together. Reloading also runs the
 * privacy checks and attaches their findings as warnings, while approval runs such checks itself
 * and refuses on them.
 */
#include "services/posts/post_lineage_service.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <climits>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "json/record.hpp"
#include "records/lint/confidentiality_transform_request.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/privacy/confidentiality_transform.hpp"
#include "services/privacy/redaction_service.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/topics/topic_store.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::posts {

namespace {

using records::PostRevisionAuthorship;
using records::PostRevisionOrigin;
using records::PostStatus;
using records::PostSupportRole;
using topics::optional_text_column;
using topics::text_column;

// Covers bad requests as well as bad stored rows: both leave here as InvalidVault with a readable
// sentence.
AppError refused(std::string text) { return AppError(ErrorKind::InvalidVault, std::move(text)); }
// Final approval refused for what the text (or title) holds: the user mends the text, not the
// vault, so the answer carries a privacy code of its own and the sentence alone.
constexpr std::string_view kPrivacyApprovalBlocked = "privacy_approval_blocked";
AppError refused_for_privacy(std::string text) { return AppError::provider(std::string(kPrivacyApprovalBlocked), std::move(text)); }

// An ID made of white space counts as missing, so "  " and nullopt take the same branch in the
// provenance rules.
bool present(const std::optional<std::string>& value) {
  return value && !::tw::trim_white_space(*value).empty();
}

// Writes an explicit null for a missing value, so the audit details keep the same keys whether or
// not a provider was involved.
nlohmann::json optional_value(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Looks the value up in the enum's declared name table. A value without an entry gives an empty
// view, which would be stored as empty text and then refused on reading by parse_exact.
template <class E>
std::string_view name_of(E value) {
  for (const auto& [v, name] : json::EnumDecl<E>::values)
    if (v == value) return name;
  return {};
}

// The reverse of name_of, comparing the whole text with case. Unknown text gives nullopt, and the
// caller decides whether that is an error or a row to skip.
template <class E>
std::optional<E> parse_exact(std::string_view text) {
  for (const auto& [v, name] : json::EnumDecl<E>::values)
    if (name == text) return v;
  return std::nullopt;
}

// One row holds what a support role needs: the relationship type and record type stored with the
// link, and the query that proves the target exists.
struct SupportTarget {
  PostSupportRole role;
  std::string_view relationship_type;
  std::string_view to_type;
  // Fixed texts only: the lookup statement is built from these, never from a request.
  std::string_view exists_sql;
};

// The single mapping between roles and stored relationship types, read in both directions.
// Changing a relationship_type text here makes read_post_lineage pass over links already stored
// under the old text.
constexpr std::array<SupportTarget, 9> support_targets{{
    {PostSupportRole::evidence_source, "post_evidence_source", "source",
     "SELECT EXISTS(SELECT 1 FROM sources WHERE source_id=?1)"},
    {PostSupportRole::evidence, "post_evidence", "evidence",
     "SELECT EXISTS(SELECT 1 FROM evidence_records WHERE evidence_id=?1)"},
    {PostSupportRole::story, "post_story", "story", "SELECT EXISTS(SELECT 1 FROM stories WHERE story_id=?1)"},
    {PostSupportRole::proof_point, "post_proof_point", "proof_point",
     "SELECT EXISTS(SELECT 1 FROM proof_points WHERE proof_id=?1)"},
    {PostSupportRole::topic, "post_topic", "topic",
     "SELECT EXISTS(SELECT 1 FROM topic_candidates WHERE topic_id=?1)"},
    {PostSupportRole::theme, "post_theme", "theme", "SELECT EXISTS(SELECT 1 FROM themes WHERE theme_id=?1)"},
    {PostSupportRole::inspiration, "post_inspiration", "inspiration",
     "SELECT EXISTS(SELECT 1 FROM inspirations WHERE inspiration_id=?1)"},
    {PostSupportRole::target_context, "post_target_context", "target_context",
     "SELECT EXISTS(SELECT 1 FROM target_contexts WHERE target_id=?1)"},
    {PostSupportRole::voice_evidence, "post_voice_evidence", "voice_evidence",
     "SELECT EXISTS(SELECT 1 FROM voice_evidence WHERE voice_evidence_id=?1)"},
}};

// Returns a reference into the constant table, so it stays valid after the call. A role without a
// row falls through to the first entry, evidence_source, so a new enum value needs its own row in
// the table.
const SupportTarget& support_target(PostSupportRole role) {
  for (const auto& target : support_targets)
    if (target.role == role) return target;
  return support_targets[0];
}

}  // namespace

// Has no WHERE clause, so callers append their own. The order is a contract with
// build_post_record, which reads post_id as column 0 and revision as column 8.
const std::string_view kPostColumns =
    "SELECT post_id,title,status,current_revision_id,final_approved_revision_id,approved_at,created_at,"
    "updated_at,revision FROM posts";
namespace {

// Same contract with build_revision_record: revision_id is column 0 and created_at column 10. A
// column inserted in the middle shifts the indexes after it.
constexpr std::string_view kRevisionColumns =
    "SELECT revision_id,post_id,sequence,parent_revision_id,text_snapshot,origin,authorship_state,"
    "provider_run_id,provider_id,model_id,created_at FROM post_revisions";

// The store is opened first and its error is returned before a connection is attempted. Functions
// that validate the request between the two steps call them separately instead.
Outcome<sqlite::Connection> open_checked(const std::filesystem::path& vault) {
  TW_CHECK(open_canonical_store(vault));
  return open_canonical_connection(vault);
}

// Binds the values to ?1, ?2 and so on in list order, with nullopt as SQL NULL. The list must
// follow the parameter numbers and not their place in the SQL text: the append's UPDATE mentions
// ?4 before ?3, yet its title comes fourth in the list.
Outcome<> bind_all(sqlite::Statement& statement, std::initializer_list<std::optional<std::string_view>> values) {
  int index = 1;
  for (const auto& value : values) {
    if (value) {
      TW_DB_CHECK(statement.bind_text(index, *value));
    } else {
      TW_DB_CHECK(statement.bind_null(index));
    }
    ++index;
  }
  return {};
}

// Stored in provenance_json beside the separate columns. recordedBy is "user" for model-origin
// revisions too; the origin key is what tells the two apart.
std::string revision_provenance(PostRevisionOrigin origin, PostRevisionAuthorship authorship) {
  nlohmann::json doc{{"authorshipState", name_of(authorship)}, {"origin", name_of(origin)}, {"recordedBy", "user"}};
  return json::write_value_compact(doc);
}

// The values for one post_revisions row, gathered before writing so that the insert and the audit
// details are made from the same data.
struct NewRevision {
  std::string revision_id;
  std::string post_id;
  std::uint32_t sequence = 1;
  // Empty for a post's first revision; an appended one names the revision that was current when it
  // was written.
  std::optional<std::string> parent_revision_id;
  std::string text;
  PostRevisionOrigin origin{};
  PostRevisionAuthorship authorship{};
  ProviderFields provider;
  std::string created_at;
};

// Writes the revision row alone. The caller must hold the write scope and must also move
// posts.current_revision_id, or the new text is stored without becoming the current one.
Outcome<> insert_post_revision(sqlite::Connection& connection, const NewRevision& revision) {
  auto statement = TW_DB(connection.prepare(
      "INSERT INTO post_revisions(revision_id,post_id,sequence,parent_revision_id,text_snapshot,origin,"
      "authorship_state,provider_run_id,provider_id,model_id,provenance_json,created_at) VALUES "
      "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)"));
  const std::string provenance = revision_provenance(revision.origin, revision.authorship);
  TW_DB_CHECK(statement.bind_text(1, revision.revision_id));
  TW_DB_CHECK(statement.bind_text(2, revision.post_id));
  TW_DB_CHECK(statement.bind_int64(3, revision.sequence));
  TW_DB_CHECK(statement.bind_optional_text(4, revision.parent_revision_id));
  TW_DB_CHECK(statement.bind_text(5, revision.text));
  TW_DB_CHECK(statement.bind_text(6, name_of(revision.origin)));
  TW_DB_CHECK(statement.bind_text(7, name_of(revision.authorship)));
  TW_DB_CHECK(statement.bind_optional_text(8, revision.provider.provider_run_id));
  TW_DB_CHECK(statement.bind_optional_text(9, revision.provider.provider_id));
  TW_DB_CHECK(statement.bind_optional_text(10, revision.provider.model_id));
  TW_DB_CHECK(statement.bind_text(11, provenance));
  TW_DB_CHECK(statement.bind_text(12, revision.created_at));
  TW_DB_CHECK(statement.run());
  return {};
}

}  // namespace

// Decodes one kPostColumns row, on which the statement must already stand. Stored text that does
// not fit the view, such as an unknown status, is refused and not replaced by a default.
Outcome<records::PostSummaryView> build_post_record(const sqlite::Statement& row) {
  records::PostSummaryView post;
  post.post_id = TW_TRY(text_column(row, 0));
  post.title = TW_TRY(text_column(row, 1));
  const std::string status = TW_TRY(text_column(row, 2));
  // Read as optional although the view requires it, so that a NULL gives a refusal naming the
  // post.
  auto current = TW_TRY(optional_text_column(row, 3));
  post.final_approved_revision_id = TW_TRY(optional_text_column(row, 4));
  post.approved_at = TW_TRY(optional_text_column(row, 5));
  post.created_at = TW_TRY(text_column(row, 6));
  post.updated_at = TW_TRY(text_column(row, 7));
  if (!current) return std::unexpected(refused("Post " + post.post_id + " has no current revision."));
  post.current_revision_id = std::move(*current);
  auto parsed = parse_exact<PostStatus>(status);
  if (!parsed) return std::unexpected(refused("Unknown post status " + status + "."));
  post.status = *parsed;
  post.revision = TW_TRY(topics::u32_column(row, 8));
  return post;
}

namespace {

// Decodes one kRevisionColumns row. Origin and authorship are stored as names, so renaming an enum
// entry without converting stored rows makes those rows unreadable here.
Outcome<records::PostRevisionView> build_revision_record(const sqlite::Statement& row) {
  records::PostRevisionView revision;
  revision.revision_id = TW_TRY(text_column(row, 0));
  revision.post_id = TW_TRY(text_column(row, 1));
  revision.sequence = TW_TRY(topics::u32_column(row, 2));
  revision.parent_revision_id = TW_TRY(optional_text_column(row, 3));
  revision.text = TW_TRY(text_column(row, 4));
  const std::string origin = TW_TRY(text_column(row, 5));
  const std::string authorship = TW_TRY(text_column(row, 6));
  revision.provider_run_id = TW_TRY(optional_text_column(row, 7));
  revision.provider_id = TW_TRY(optional_text_column(row, 8));
  revision.model_id = TW_TRY(optional_text_column(row, 9));
  revision.created_at = TW_TRY(text_column(row, 10));
  auto parsed_origin = parse_exact<PostRevisionOrigin>(origin);
  if (!parsed_origin) return std::unexpected(refused("Unknown post revision origin " + origin + "."));
  revision.origin = *parsed_origin;
  auto parsed_authorship = parse_post_revision_authorship(authorship);
  if (!parsed_authorship) return std::unexpected(refused(std::move(parsed_authorship.error())));
  revision.authorship_state = *parsed_authorship;
  return revision;
}

// Common part of the "post_created" and "post_revision_created" details; the append adds the
// parent and a changed title. The revision text is not among the keys, and revisionId points to
// it.
nlohmann::json revision_audit_details(const NewRevision& revision) {
  return nlohmann::json{{"authorshipState", name_of(revision.authorship)},
                        {"modelId", optional_value(revision.provider.model_id)},
                        {"origin", name_of(revision.origin)},
                        {"providerId", optional_value(revision.provider.provider_id)},
                        {"providerRunId", optional_value(revision.provider.provider_run_id)},
                        {"revisionId", revision.revision_id},
                        {"sequence", revision.sequence}};
}

}  // namespace

// Returns the refusal sentence, or nullopt when origin, authorship and provider IDs agree. The
// parent's authorship matters for user-origin revisions; a model-origin one is judged without it.
// It touches no storage, so it can run before or inside a write scope.
std::optional<std::string> validate_revision_provenance(PostRevisionOrigin origin, PostRevisionAuthorship authorship,
                                                        std::optional<PostRevisionAuthorship> parent,
                                                        const ProviderFields& provider) {
  const bool run = present(provider.provider_run_id);
  const bool provider_id = present(provider.provider_id);
  const bool model = present(provider.model_id);
  if (origin == PostRevisionOrigin::model) {
    if (authorship != PostRevisionAuthorship::model_generated)
      return "Model-origin revisions must retain model_generated authorship.";
    // Provider and model IDs come as a pair or not at all. Model origin with neither is accepted,
    // provided there is no run ID either.
    if (provider_id != model) return "Model provenance must provide provider and model IDs together.";
    // The pair test above has made both flags equal, so this catches a run ID that arrives with
    // neither of them.
    if (run && !provider_id && !model) return "A provider run ID requires provider and model IDs.";
    return std::nullopt;
  }
  if (run || provider_id || model) return "User-origin revisions cannot claim provider provenance.";
  // Model ancestry carries on through user edits. After model_generated a user edit must be
  // user_edited_model, and the edit after that sees user_edited_model as its parent and must be
  // the same again. Without a parent, or after user_authored, the required state is user_authored.
  const bool after_model = parent && (*parent == PostRevisionAuthorship::user_edited_model ||
                                      *parent == PostRevisionAuthorship::model_generated);
  const PostRevisionAuthorship required =
      after_model ? PostRevisionAuthorship::user_edited_model : PostRevisionAuthorship::user_authored;
  if (authorship != required)
    return "User-origin revision authorship must be " + std::string{name_of(required)} + " for this lineage.";
  return std::nullopt;
}

// The error is a bare sentence and not an AppError; build_revision_record wraps it for its own
// callers.
std::expected<PostRevisionAuthorship, std::string> parse_post_revision_authorship(std::string_view text) {
  if (auto parsed = parse_exact<PostRevisionAuthorship>(text)) return *parsed;
  return std::unexpected("Unknown post revision authorship state " + std::string{text} + ".");
}

// nullopt means the relationship is not a post support link, which read_post_lineage uses as its
// filter.
std::optional<PostSupportRole> parse_post_support_relationship_type(std::string_view text) {
  for (const auto& target : support_targets)
    if (target.relationship_type == text) return target.role;
  return std::nullopt;
}

std::string_view post_support_relationship_type(PostSupportRole role) {
  return support_target(role).relationship_type;
}

// Works on the caller's connection, so inside a write scope it reads the row under that scope's
// lock. A missing post is an error and not an empty result, which lets link_post_support use it as
// an existence check.
Outcome<records::PostSummaryView> load_post_row(sqlite::Connection& connection, std::string_view post_id) {
  auto statement = TW_DB(connection.prepare(std::string{kPostColumns} + " WHERE post_id=?1"));
  TW_DB_CHECK(statement.bind_text(1, post_id));
  if (!TW_DB(statement.step())) return std::unexpected(refused("Post " + std::string{post_id} + " was not found."));
  return build_post_record(statement);
}

// Finds the revision by its ID alone, whichever post owns it. A caller that takes the ID from a
// request must compare post_id itself, as approve_post_revision does.
Outcome<records::PostRevisionView> load_post_revision(sqlite::Connection& connection, std::string_view revision_id) {
  auto statement = TW_DB(connection.prepare(std::string{kRevisionColumns} + " WHERE revision_id=?1"));
  TW_DB_CHECK(statement.bind_text(1, revision_id));
  if (!TW_DB(statement.step()))
    return std::unexpected(refused("Post Revision " + std::string{revision_id} + " was not found."));
  return build_revision_record(statement);
}

// Call it before the scope commits, on the same connection, so that the event and the change it
// describes belong to one write. Callers pass the time they stored on the changed rows, so the two
// can be matched. Record type and actor are fixed as 'post' and 'user'.
Outcome<> record_post_audit_event(sqlite::Connection& connection, std::string_view event_type,
                                  std::string_view post_id, const nlohmann::json& details,
                                  std::string_view occurred_at) {
  const std::string audit_id = new_id("audit_");
  const std::string text = json::write_value_compact(details);
  auto statement = TW_DB(connection.prepare(
      "INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,occurred_at) "
      "VALUES (?1,?2,'post',?3,'user',?4,?5)"));
  TW_CHECK(bind_all(statement, {audit_id, event_type, post_id, text, occurred_at}));
  TW_DB_CHECK(statement.run());
  return {};
}

namespace {

// The lineage as stored, without the privacy reading.
Outcome<records::PostLineageView> read_post_lineage(const std::filesystem::path& vault, std::string_view post_id) {
  auto connection = TW_TRY(open_checked(vault));
  records::PostLineageView view;
  view.post = TW_TRY(load_post_row(connection, post_id));

  // Ordered by sequence and not by created_at, so the oldest revision comes first even when
  // timestamps are equal.
  auto revisions = TW_DB(connection.prepare(std::string{kRevisionColumns} + " WHERE post_id=?1 ORDER BY sequence ASC"));
  TW_DB_CHECK(revisions.bind_text(1, post_id));
  while (TW_DB(revisions.step())) view.revisions.push_back(TW_TRY(build_revision_record(revisions)));

  // The relationship_id breaks ties between links made at the same moment, which keeps the order
  // stable from one load to the next.
  auto links = TW_DB(connection.prepare(
      "SELECT relationship_id,relationship_type,to_id,created_at FROM record_relationships "
      "WHERE from_type='post' AND from_id=?1 ORDER BY created_at,relationship_id"));
  TW_DB_CHECK(links.bind_text(1, post_id));
  while (TW_DB(links.step())) {
    const std::string type = TW_TRY(text_column(links, 1));
    auto role = parse_post_support_relationship_type(type);
    // A post may be the source of other kinds of relationship; those are left out without failing
    // the load.
    if (!role) continue;
    records::PostSupportLinkView link;
    link.relationship_id = TW_TRY(text_column(links, 0));
    link.role = *role;
    link.target_id = TW_TRY(text_column(links, 2));
    link.created_at = TW_TRY(text_column(links, 3));
    view.supporting_material.push_back(std::move(link));
  }
  return view;
}

}  // namespace

// The warnings are worked out on each load and describe the current revision with the present
// title. Earlier revisions get none, so picking another revision for approval can bring up
// findings not listed here.
Outcome<records::PostLineageView> load_post_lineage(const std::filesystem::path& vault, std::string_view post_id) {
  auto view = TW_TRY(read_post_lineage(vault, post_id));
  for (const auto& revision : view.revisions)
    if (revision.revision_id == view.post.current_revision_id)
      view.post.privacy_warnings = post_privacy_warnings(vault, view.post.title, revision.text);
  return view;
}

Outcome<records::PostLineageView> create_post(const std::filesystem::path& vault,
                                              const records::CreatePostRequest& request) {
  TW_CHECK(open_canonical_store(vault));
  // White space alone counts as empty, but text that passes is stored exactly as given, untrimmed.
  // The title, by contrast, is trimmed below.
  if (::tw::trim_white_space(request.text).empty()) return std::unexpected(refused("Post revision text cannot be empty."));
  const ProviderFields provider{request.provider_run_id, request.provider_id, request.model_id};
  // A first revision has no parent, so user origin is accepted here only with user_authored.
  if (auto refusal = validate_revision_provenance(request.origin, request.authorship_state, std::nullopt, provider))
    return std::unexpected(refused(std::move(*refusal)));

  auto connection = TW_TRY(open_canonical_connection(vault));
  auto scope = TW_TRY(topics::WriteScope::begin(connection));
  // One time serves the post, its first revision and the audit event, so created_at and updated_at
  // start out equal.
  const std::string now = now_rfc3339();
  const std::string post_id = new_id("post_");
  NewRevision revision{new_id("post_revision_"), post_id, 1, std::nullopt, request.text, request.origin,
                       request.authorship_state, provider, now};
  std::string title{::tw::trim_white_space(request.title)};
  // A blank title gets a default here, while append_post_revision refuses one.
  if (title.empty()) title = "Untitled post";
  const std::string provenance = json::write_value_compact(
      nlohmann::json{{"creationActor", "user"},
                     {"initialAuthorshipState", name_of(request.authorship_state)},
                     {"initialRevisionOrigin", name_of(request.origin)}});

  // The post and its revision name each other, so the post goes in first with a NULL
  // current_revision_id and is pointed at the revision once that row exists. Because
  // build_post_record refuses a NULL there, the three writes must stay in one write scope.
  auto insert = TW_DB(connection.prepare(
      "INSERT INTO posts(post_id,title,status,current_revision_id,final_approved_revision_id,approved_at,"
      "provenance_json,created_at,updated_at,revision) VALUES (?1,?2,'working',NULL,NULL,NULL,?3,?4,?4,1)"));
  TW_CHECK(bind_all(insert, {post_id, title, provenance, now}));
  TW_DB_CHECK(insert.run());
  TW_CHECK(insert_post_revision(connection, revision));
  auto point = TW_DB(connection.prepare("UPDATE posts SET current_revision_id=?1 WHERE post_id=?2"));
  TW_CHECK(bind_all(point, {revision.revision_id, post_id}));
  TW_DB_CHECK(point.run());
  auto details = revision_audit_details(revision);
  TW_CHECK(record_post_audit_event(connection, "post_created", post_id, details, now));
  TW_CHECK(scope.commit());
  // The reload below opens a connection of its own and returns what was committed, not what the
  // request held.
  connection.close();
  return load_post_lineage(vault, post_id);
}

Outcome<records::PostLineageView> append_post_revision(const std::filesystem::path& vault,
                                                       const records::AppendPostRevisionRequest& request) {
  TW_CHECK(open_canonical_store(vault));
  if (::tw::trim_white_space(request.text).empty()) return std::unexpected(refused("Post revision text cannot be empty."));
  auto connection = TW_TRY(open_canonical_connection(vault));
  // The write lock up front: the sequence is read and the next one written under it.
  auto scope = TW_TRY(topics::WriteScope::begin(connection));
  const auto post = TW_TRY(load_post_row(connection, request.post_id));
  // Checked under the write lock, so an approval that finished just before is seen here and its
  // text stays the final one.
  if (post.status == PostStatus::final_approved)
    return std::unexpected(refused("Final-approved posts cannot be edited without an explicit future reopen workflow."));
  // The parent is whatever is current now, not a revision named by the request. Its authorship,
  // text and sequence steer the checks that follow.
  const auto current = TW_TRY(load_post_revision(connection, post.current_revision_id));
  std::optional<std::string> new_title;
  // No title in the request means keep the present one. A title that equals the stored one after
  // trimming counts as no change and leaves new_title empty.
  if (request.title) {
    std::string title{::tw::trim_white_space(*request.title)};
    if (title.empty()) return std::unexpected(refused("A post title cannot be empty."));
    if (title != post.title) new_title = std::move(title);
  }
  // The comparison is exact, so a difference in white space is enough for a new revision.
  // Unchanged text is accepted together with a new title, and the new revision then repeats its
  // parent's text.
  if (request.text == current.text && !new_title)
    return std::unexpected(refused("A new post revision must change the text snapshot."));
  const ProviderFields provider{request.provider_run_id, request.provider_id, request.model_id};
  if (auto refusal =
          validate_revision_provenance(request.origin, request.authorship_state, current.authorship_state, provider))
    return std::unexpected(refused(std::move(*refusal)));
  // Adding one to the largest 32-bit value would wrap to 0 and put the new revision before the
  // first in sequence order.
  if (current.sequence == UINT32_MAX) return std::unexpected(refused("Post revision sequence overflowed."));

  NewRevision revision;
  revision.revision_id = new_id("post_revision_");
  revision.created_at = now_rfc3339();
  revision.post_id = post.post_id;
  // Numbers count along the current chain: if the current revision is 3, this one becomes 4.
  revision.sequence = current.sequence + 1;
  revision.parent_revision_id = current.revision_id;
  revision.text = request.text;
  revision.origin = request.origin;
  revision.authorship = request.authorship_state;
  revision.provider = provider;
  TW_CHECK(insert_post_revision(connection, revision));
  // posts.revision counts changes to the post row and is not the revision sequence. A new post has
  // both at 1, one append makes both 2, and approval then raises the counter to 3 while the
  // sequence stays at 2.
  auto update = TW_DB(connection.prepare(
      "UPDATE posts SET current_revision_id=?1,updated_at=?2,revision=revision+1,title=COALESCE(?4,title) "
      "WHERE post_id=?3"));
  // No change must be bound as NULL and not as empty text, since COALESCE falls back to the stored
  // title for NULL alone.
  const std::optional<std::string_view> title_column =
      new_title ? std::optional<std::string_view>(*new_title) : std::nullopt;
  TW_CHECK(bind_all(update, {revision.revision_id, revision.created_at, post.post_id, title_column}));
  TW_DB_CHECK(update.run());
  auto details = revision_audit_details(revision);
  details["parentRevisionId"] = current.revision_id;
  // The title key appears only when the title changed, so its absence in an event means the title
  // was kept.
  if (new_title) details["title"] = *new_title;
  TW_CHECK(record_post_audit_event(connection, "post_revision_created", post.post_id, details, revision.created_at));
  TW_CHECK(scope.commit());
  connection.close();
  return load_post_lineage(vault, post.post_id);
}

namespace {

// Gives the wording for an entity type in a warning sentence. Types without a phrase of their own
// use their stored name with underscores turned into spaces.
std::string entity_kind(records::EntityType type) {
  switch (type) {
    case records::EntityType::email: return "e-mail address";
    case records::EntityType::phone: return "phone number";
    case records::EntityType::url: return "web address";
    case records::EntityType::user_defined: return "private entity";
    default: break;
  }
  std::string kind(json::enum_text(type));
  for (char& c : kind)
    if (c == '_') c = ' ';
  return kind;
}

std::string times(std::uint64_t n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

// "[A]", "[A] and [B]", "[A], [B] and [C]", each token once, with the noun that fits.
std::string unissued_list(const std::vector<privacy::UnissuedToken>& found, bool& several) {
  // Tokens keep the order in which they were found; a repeated one is dropped by a linear search.
  // Callers return early on an empty result, so at least one token is expected here.
  std::vector<std::string> tokens;
  for (const auto& token : found)
    if (std::find(tokens.begin(), tokens.end(), token.token) == tokens.end()) tokens.push_back(token.token);
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // The conditional covers the whole choice of separator: with three tokens, index 1 adds ", "
    // and index 2, the last, adds " and ".
    if (i > 0) out += i + 1 == tokens.size() ? " and " : ", ";
    out += tokens[i];
  }
  // Counts distinct tokens, so one token found twice still reads as "it" in the caller's sentence.
  several = tokens.size() > 1;
  return out + (several ? ", placeholder tokens" : ", a placeholder token") +
         " that Tellwick never issued for this vault";
}

// Approval's refusal of a text (`what`: "draft", "post title") holding tokens never issued.
std::expected<void, AppError> refuse_unissued(const std::filesystem::path& vault, const std::string& text,
                                              std::string_view what) {
  // A lookup that fails is passed on as an error, so approval stops when the check could not be
  // made.
  const auto found = TW_TRY(privacy::find_unissued_tokens(vault, text));
  if (found.empty()) return {};
  bool several = false;
  const std::string list = unissued_list(found, several);
  return std::unexpected(refused_for_privacy("Final approval is blocked: the " + std::string(what) + " holds " + list +
                                 ". Replace " + (several ? "them" : "it") +
                                 " with real text, save a new Revision, and challenge it again."));
}

}  // namespace

std::vector<std::string> unissued_token_warnings(const std::filesystem::path& vault, const std::string& text,
                                                 std::string_view what) {
  // Unlike refuse_unissued, a failed lookup becomes a warning here, so a post can still be loaded
  // and read while the check is unavailable.
  const auto found = privacy::find_unissued_tokens(vault, text);
  if (!found)
    return {"Tellwick could not check this " + std::string(what) + " for placeholder tokens (" +
            app_error_message(found.error()) + "); final approval runs the check again."};
  if (found->empty()) return {};
  bool several = false;
  const std::string list = unissued_list(*found, several);
  return {"The " + std::string(what) + " holds " + list + "; replace " + (several ? "them" : "it") +
          " with real text before final approval."};
}

// Runs the same transform as approval but reports findings in place of refusing. An empty list
// means the transform was ready, left the text unchanged and no unissued token was found.
// Sentences that restate an approval rule must be kept in step with approve_post_revision.
std::vector<std::string> approval_privacy_warnings(const std::filesystem::path& vault, const std::string& text) {
  records::ConfidentialityTransformRequest request;
  request.text = text;
  const auto transformed = privacy::transform_confidentiality_for_public_use(vault, request);
  if (!transformed)
    return {"Tellwick could not check this draft for private details (" + app_error_message(transformed.error()) +
            "); final approval runs the check again."};
  std::vector<std::string> out;
  for (const auto& r : transformed->replacements)
    out.push_back("The draft names a registered " + entity_kind(r.entity_type) + " (" + times(r.occurrence_count) +
                  "), shown publicly as " + r.replacement +
                  "; final approval needs the public-safe text in its place.");
  // Pending reviews are counted and reported in one sentence after the loop: 1 gives "1 privacy
  // review is" and 3 gives "3 privacy reviews are".
  std::uint64_t pending = 0;
  // The entity type is optional on a risk, so the two text-related cases carry a general phrase
  // for when it is missing.
  for (const auto& risk : transformed->unresolved_risks) {
    switch (risk.source) {
      case records::RiskSource::unregistered_sensitive_text:
        out.push_back("The draft holds an unregistered " +
                      (risk.entity_type ? entity_kind(*risk.entity_type) : std::string("sensitive-looking text")) +
                      " (" + times(risk.occurrence_count) +
                      "); register or remove it before final approval.");
        break;
      case records::RiskSource::ambiguous_registry_match:
        out.push_back("The draft holds text that matches more than one registered " +
                      (risk.entity_type ? entity_kind(*risk.entity_type) : std::string("entity")) +
                      "; resolve the identity review before final approval.");
        break;
      case records::RiskSource::pending_registry_review: ++pending; break;
    }
  }
  if (pending > 0)
    out.push_back(std::to_string(pending) + (pending == 1 ? " privacy review is" : " privacy reviews are") +
                  " still open; final approval waits until they are resolved.");
  // Must come before the final check, which adds its general sentence only when nothing more
  // specific has been reported.
  for (auto& warning : unissued_token_warnings(vault, text, "draft")) out.push_back(std::move(warning));
  // The approval also refuses a text the transform would change for another reason.
  if (out.empty() && (transformed->state != records::ConfidentialityTransformState::ready ||
                      transformed->public_safe_text != text))
    out.push_back("The draft differs from Tellwick's public-safe text; load the public-safe text before final approval.");
  return out;
}

// Draft findings come first, then the title's placeholder findings, and load_post_lineage hands
// the list on in that order.
std::vector<std::string> post_privacy_warnings(const std::filesystem::path& vault, const std::string& title,
                                               const std::string& text) {
  auto out = approval_privacy_warnings(vault, text);
  for (auto& warning : unissued_token_warnings(vault, title, "title")) out.push_back(std::move(warning));
  return out;
}

// Works in two stages: the privacy checks run on a lineage read beforehand, then the write scope
// opens and the facts that may have changed are read again. The first refusal ends the call before
// anything is written.
Outcome<records::PostLineageView> approve_post_revision(const std::filesystem::path& vault,
                                                        const records::ApprovePostRevisionRequest& request) {
  // Reads the lineage without its warnings, since the checks below reach their own verdict on the
  // chosen revision, which need not be the current one.
  const auto lineage = TW_TRY(read_post_lineage(vault, request.post_id));
  // Points into lineage.revisions, which is const and lives until the function returns.
  const records::PostRevisionView* chosen = nullptr;
  for (const auto& revision : lineage.revisions)
    if (revision.revision_id == request.revision_id) chosen = &revision;
  if (!chosen)
    return std::unexpected(refused("Post Revision " + request.revision_id + " was not found for final approval."));
  records::ConfidentialityTransformRequest transform_request;
  transform_request.text = chosen->text;
  const auto transformed = TW_TRY(privacy::transform_confidentiality_for_public_use(vault, transform_request));
  if (transformed.state != records::ConfidentialityTransformState::ready)
    return std::unexpected(refused_for_privacy(
        "Final approval is blocked until confidentiality review is resolved: register or remove the private details "
        "the draft holds and resolve its open privacy reviews, then challenge it again."));
  // The transform's output is used for comparison and is not saved in place of the draft. Even a
  // harmless replacement therefore needs a new revision, so the approved text is one the user has
  // stored.
  if (transformed.public_safe_text != chosen->text)
    return std::unexpected(refused_for_privacy(
        "Final approval requires the exact saved Revision to match Tellwick's public-safe text. Load the "
        "public-safe text, save a new Revision, and challenge it again."));
  TW_CHECK(refuse_unissued(vault, chosen->text, "draft"));
  // The title leaves with the text (publication, feedback snapshot): the same rule holds for it.
  records::ConfidentialityTransformRequest title_request;
  title_request.text = lineage.post.title;
  const auto title = TW_TRY(privacy::transform_confidentiality_for_public_use(vault, title_request));
  if (title.state != records::ConfidentialityTransformState::ready)
    return std::unexpected(refused_for_privacy(
        "Final approval is blocked until confidentiality review of the post title is resolved: register or remove the "
        "private details the title holds and resolve its open privacy reviews, then challenge it again."));
  if (title.public_safe_text != lineage.post.title)
    return std::unexpected(refused_for_privacy(
        "Final approval requires the post title to match Tellwick's public-safe text. Save a new Revision with the "
        "public-safe title, and challenge it again."));
  TW_CHECK(refuse_unissued(vault, lineage.post.title, "post title"));

  auto connection = TW_TRY(open_checked(vault));
  // Immediate: the "already approved" check is repeated under the write lock.
  auto scope = TW_TRY(topics::WriteScope::begin(connection));
  const auto post = TW_TRY(load_post_row(connection, request.post_id));
  if (post.status == PostStatus::final_approved)
    return std::unexpected(refused("This post already has an explicitly approved final revision."));
  // An append may have changed the title between the first read and the lock. The checks above
  // passed the earlier title, so a different one is refused and needs a fresh approval call.
  if (post.title != lineage.post.title)
    return std::unexpected(refused_for_privacy(
        "Final approval requires the post title to match Tellwick's public-safe text. Save a new Revision with the "
        "public-safe title, and challenge it again."));
  // The lookup goes by revision ID alone, so ownership is confirmed again on the row read under
  // the lock.
  const auto revision = TW_TRY(load_post_revision(connection, request.revision_id));
  if (revision.post_id != request.post_id)
    return std::unexpected(refused("The selected revision does not belong to this post."));
  const std::string now = now_rfc3339();
  // The approved revision also becomes the current one: approving revision 2 of 3 moves
  // current_revision_id back to 2. The new status then makes append_post_revision refuse further
  // edits.
  auto update = TW_DB(connection.prepare(
      "UPDATE posts SET status='final_approved',current_revision_id=?1,final_approved_revision_id=?1,"
      "approved_at=?2,updated_at=?2,revision=revision+1 WHERE post_id=?3"));
  TW_CHECK(bind_all(update, {request.revision_id, now, request.post_id}));
  TW_DB_CHECK(update.run());
  const nlohmann::json details{{"approvedRevisionId", revision.revision_id},
                               {"authorshipState", name_of(revision.authorship_state)},
                               {"origin", name_of(revision.origin)},
                               {"sequence", revision.sequence}};
  TW_CHECK(record_post_audit_event(connection, "post_final_approved", request.post_id, details, now));
  TW_CHECK(scope.commit());
  connection.close();
  return load_post_lineage(vault, request.post_id);
}

// Links one existing record to a post under a role. The post's status is not consulted, so support
// can be added after final approval too. Repeating a link that the table already holds as unique
// is not an error; the call returns the lineage as it stands.
Outcome<records::PostLineageView> link_post_support(const std::filesystem::path& vault, std::string_view post_id_in,
                                                    PostSupportRole role, std::string_view target_id_in) {
  TW_CHECK(open_canonical_store(vault));
  // IDs are trimmed before they are looked up and stored, so stray white space does not create a
  // second link to the same record.
  const std::string post_id{::tw::trim_white_space(post_id_in)};
  const std::string target_id{::tw::trim_white_space(target_id_in)};
  if (post_id.empty() || target_id.empty())
    return std::unexpected(refused("Post and supporting-material IDs are required."));
  const SupportTarget& target = support_target(role);

  auto connection = TW_TRY(open_canonical_connection(vault));
  auto scope = TW_TRY(topics::WriteScope::begin(connection));
  // Called for its refusal when the post is missing; the loaded row itself is not used.
  TW_CHECK(load_post_row(connection, post_id));
  auto exists = TW_DB(connection.prepare(target.exists_sql));
  TW_DB_CHECK(exists.bind_text(1, target_id));
  // SELECT EXISTS yields a row holding 0 or 1, so a missing target shows as the value 0 and not as
  // a missing row.
  if (!TW_DB(exists.step()) || exists.column_int64(0) == 0)
    return std::unexpected(refused("Supporting material " + target_id + " does not exist for role " +
                                   std::string{target.relationship_type} + "."));
  const std::string now = now_rfc3339();
  const std::string relationship_id = new_id("relationship_");
  const std::string provenance = json::write_value_compact(
      nlohmann::json{{"creationActor", "user"}, {"semanticRole", target.relationship_type}});
  // With OR IGNORE, a row that breaks a uniqueness constraint is skipped without an error, and the
  // relationship_id made above goes unused.
  auto insert = TW_DB(connection.prepare(
      "INSERT OR IGNORE INTO record_relationships(relationship_id,from_type,from_id,relationship_type,to_type,"
      "to_id,provenance_json,created_at) VALUES (?1,'post',?2,?3,?4,?5,?6,?7)"));
  TW_CHECK(bind_all(insert, {relationship_id, post_id, target.relationship_type, target.to_type, target_id,
                             provenance, now}));
  TW_DB_CHECK(insert.run());
  // Zero changes means the insert was skipped, so no event is written for a link that was not
  // added. The count must be read before the audit insert, which would replace it with its own.
  if (connection.changes() > 0) {
    const nlohmann::json details{{"relationshipId", relationship_id},
                                 {"role", target.relationship_type},
                                 {"targetId", target_id},
                                 {"targetType", target.to_type}};
    TW_CHECK(record_post_audit_event(connection, "post_support_linked", post_id, details, now));
  }
  // Reached for a skipped insert as well, so both outcomes end the write scope the same way before
  // the reload.
  TW_CHECK(scope.commit());
  connection.close();
  return load_post_lineage(vault, post_id);
}

}  // namespace tw::services::posts
