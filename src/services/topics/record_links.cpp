/*
 * Adds and removes links between records, keeping each link as one row of `record_relationships`.
 * Topics go through `change_topic_link`; target contexts and inspirations share
 * `change_family_link`, which is driven by a constant table of link kinds. Both open the database,
 * start a write scope, check the owner and, for an add, the target, and then call `write_link`.
 * Its result decides whether an audit event is recorded, and it is also returned to the caller, so
 * repeating a request that changes nothing still succeeds.
 */
#include "services/topics/record_links.hpp"

#include <array>
#include <string>

#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/topics/topic_service.hpp"
#include "services/topics/topic_store.hpp"

namespace tw::services::topics {

namespace fs = std::filesystem;

namespace {

// One kind of link as stored. The target's table and id column come from this fixed table,
// never from the request.
struct LinkKind {
  // The three type strings are stored in the row and matched again on delete, so rows written
  // under an old value could not be removed after changing one here.
  std::string_view from_type;
  std::string_view relationship_type;
  std::string_view to_type;
  bool owner_is_from;           // false: the target is the `from` side (a topic)
  std::string_view exists_sql;  // target check of the target-context and inspiration families
  std::string_view word;        // in the missing-target message
};

constexpr std::string_view topic_exists_sql = "SELECT EXISTS(SELECT 1 FROM topic_candidates WHERE topic_id=?1)";
constexpr std::string_view theme_exists_sql = "SELECT EXISTS(SELECT 1 FROM themes WHERE theme_id=?1)";
constexpr std::string_view story_exists_sql = "SELECT EXISTS(SELECT 1 FROM stories WHERE story_id=?1)";

// Indexed by the numeric value of TargetContextRelationKind, so the order must follow the enum.
// For owner c1, adding topic t1 stores topic_candidate t1 -> target_context c1, while adding theme
// h1 stores target_context c1 -> theme h1.
constexpr std::array<LinkKind, 3> target_context_kinds{{
    {"topic_candidate", "topic_target_context", "target_context", false, topic_exists_sql, "topic_candidate"},
    {"target_context", "target_theme", "theme", true, theme_exists_sql, "theme"},
    {"target_context", "target_story", "story", true, story_exists_sql, "story"},
}};

// Indexed by InspirationRelationKind in the same way.
constexpr std::array<LinkKind, 2> inspiration_kinds{{
    {"topic_candidate", "topic_inspiration", "inspiration", false, topic_exists_sql, "topic_candidate"},
    {"inspiration", "inspiration_theme", "theme", true, theme_exists_sql, "theme"},
}};

// Expects a SELECT EXISTS query with one parameter. Such a query yields a row holding 0 or 1 even
// when nothing matches, so the column value gives the answer, not the presence of a row.
Outcome<bool> exists(sqlite::Connection& db, std::string_view sql, std::string_view id) {
  auto s = TW_DB(db.prepare(sql));
  if (!TW_TRY(step_first(s, {id}))) return false;
  return s.column_int64(0) != 0;
}

AppError missing_target(std::string_view word, std::string_view target_id) {
  return invalid_record(std::string{word} + " target " + std::string{target_id} + " was not found.");
}

// Inserts (INSERT OR IGNORE) or deletes the row; true when a row changed.
Outcome<bool> write_link(sqlite::Connection& db, std::string_view from_type, std::string_view from_id,
                         std::string_view relationship_type, std::string_view to_type, std::string_view to_id,
                         std::string_view created_at, bool add) {
  if (add) {
    // OR IGNORE turns a row that breaks a uniqueness constraint of the table into no change
    // instead of an error.
    auto s = TW_DB(db.prepare(
        "INSERT OR IGNORE INTO record_relationships(relationship_id,from_type,from_id,relationship_type,to_type,"
        "to_id,provenance_json,created_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)"));
    TW_TRY(step_first(s, {format_relationship_id(), from_type, from_id, relationship_type, to_type, to_id,
                          user_provenance_json(), created_at}));
  } else {
    // The link is found by its two ends and its type, since callers do not pass a relationship id.
    auto s = TW_DB(db.prepare(
        "DELETE FROM record_relationships WHERE from_type=?1 AND from_id=?2 AND relationship_type=?3 AND "
        "to_type=?4 AND to_id=?5"));
    TW_TRY(step_first(s, {from_type, from_id, relationship_type, to_type, to_id}));
  }
  // The count belongs to the latest write on this connection, so read it before anything else is
  // written, such as the audit event. An ignored insert or a delete that matches no row gives 0,
  // hence false.
  return db.changes() > 0;
}

// The shared path of the target-context and inspiration families.
template <class Change, class Kind, std::size_t N>
Outcome<Change> change_family_link(const fs::path& vault_path, std::string_view owner_id, Kind kind,
                                   std::string_view target_id, bool add, const std::array<LinkKind, N>& kinds,
                                   Outcome<> (*ensure_owner)(sqlite::Connection&, std::string_view),
                                   Outcome<> (*audit)(sqlite::Connection&, std::string_view, std::string_view,
                                                      const nlohmann::json&),
                                   std::string_view event_prefix, bool stored_kind_in_details,
                                   Outcome<sqlite::Connection> (*opener)(const fs::path&)) {
  auto db = TW_TRY(open_checked(vault_path, opener));
  const LinkKind& row = kinds[static_cast<std::size_t>(kind)];
  // Opened before the checks so that they share one transaction with the writes that rely on them.
  // Each early return below leaves the scope without a commit.
  auto scope = TW_TRY(WriteScope::begin(db));
  TW_CHECK(ensure_owner(db, owner_id));
  // Removal skips this check, so a link can still be deleted after its target row is gone.
  if (add && !TW_TRY(exists(db, row.exists_sql, target_id))) {
    return std::unexpected(missing_target(row.word, target_id));
  }
  // Only the insert binds the time, so a removal passes an empty string.
  const std::string at = add ? topic_timestamp() : std::string{};
  // The owner is the record the caller is editing, which is not always the `from` side.
  // Inspiration i1 with topic t1 gives from t1, to i1; with theme h1 it gives from i1, to h1.
  const std::string_view from_id = row.owner_is_from ? owner_id : target_id;
  const std::string_view to_id = row.owner_is_from ? target_id : owner_id;
  const bool changed = TW_TRY(write_link(db, row.from_type, from_id, row.relationship_type, row.to_type, to_id, at, add));
  if (changed) {
    nlohmann::json details = nlohmann::json::object();
    details["targetId"] = std::string{target_id};
    // The two families record different details. Adding theme h1 to an inspiration logs
    // relationKind "inspiration_theme" and targetType "theme"; a target context logs the text of
    // the request's kind and no targetType.
    if (stored_kind_in_details) {
      details["relationKind"] = std::string{row.relationship_type};
      details["targetType"] = std::string{row.owner_is_from ? row.to_type : row.from_type};
    } else {
      details["relationKind"] = std::string{json::enum_text(kind)};
    }
    // The prefix and suffix form the event name, for example "inspiration_relationship_added". If
    // recording fails, the call returns before the commit.
    TW_CHECK(audit(db, std::string{event_prefix} + (add ? "_added" : "_removed"), owner_id, details));
  }
  TW_CHECK(scope.commit());
  return Change{std::string{owner_id}, kind, std::string{target_id}, changed};
}

// A topic is the `from` side for every kind, so no side has to be chosen here. The strings for
// type and target come from helpers keyed by the kind.
Outcome<records::TopicRelationshipResult> change_topic_link(const fs::path& vault_path, std::string_view topic_id,
                                                            records::TopicRelationKind kind,
                                                            std::string_view target_id, bool add) {
  auto db = TW_TRY(open_checked(vault_path, &open_topic_db));
  auto scope = TW_TRY(WriteScope::begin(db));
  TW_CHECK(ensure_topic_exists(db, topic_id));
  const std::string_view kind_name = json::enum_text(kind);
  if (add && !TW_TRY(topic_relationship_target(db, kind, target_id))) {
    return std::unexpected(missing_target(kind_name, target_id));
  }
  // Needed in both directions, unlike in the shared path: an add stores it as created_at, and a
  // removal reports it as removedAt in the audit details.
  const std::string at = topic_timestamp();
  const std::string_view type = topic_relationship_type(kind);
  // `kind_name` is also stored as to_type. For links with target contexts and inspirations, it and
  // `type` must equal the strings in the tables above, or the other family could not find and
  // remove the same row.
  const bool changed = TW_TRY(write_link(db, "topic_candidate", topic_id, type, kind_name, target_id, at, add));
  if (changed) {
    nlohmann::json details = nlohmann::json::object();
    if (add) {
      details["category"] = std::string{topic_relationship_category(kind)};
    } else {
      details["removedAt"] = at;
    }
    details["relationKind"] = std::string{type};
    details["targetId"] = std::string{target_id};
    details["targetType"] = std::string{kind_name};
    TW_CHECK(record_topic_audit(db, add ? "topic_relationship_added" : "topic_relationship_removed",
                                "topic_candidate", topic_id, details));
  }
  TW_CHECK(scope.commit());
  return records::TopicRelationshipResult{std::string{topic_id}, kind, std::string{target_id}, changed};
}

}  // namespace

// Works on the caller's open connection, so the check can run inside a transaction already begun.
Outcome<> ensure_target_context_exists(sqlite::Connection& connection, std::string_view id) {
  if (!TW_TRY(exists(connection, "SELECT EXISTS(SELECT 1 FROM target_contexts WHERE target_id=?1)", id))) {
    return std::unexpected(invalid_record("Target Context " + std::string{id} + " was not found."));
  }
  return {};
}

Outcome<> ensure_inspiration_exists(sqlite::Connection& connection, std::string_view id) {
  if (!TW_TRY(exists(connection, "SELECT EXISTS(SELECT 1 FROM inspirations WHERE inspiration_id=?1)", id))) {
    return std::unexpected(invalid_record("Inspiration " + std::string{id} + " was not found."));
  }
  return {};
}

Outcome<records::TopicRelationshipResult> add_topic_relationship(const fs::path& vault_path,
                                                                 std::string_view topic_id,
                                                                 records::TopicRelationKind kind,
                                                                 std::string_view target_id) {
  return change_topic_link(vault_path, topic_id, kind, target_id, true);
}

Outcome<records::TopicRelationshipResult> remove_topic_relationship(const fs::path& vault_path,
                                                                    std::string_view topic_id,
                                                                    records::TopicRelationKind kind,
                                                                    std::string_view target_id) {
  return change_topic_link(vault_path, topic_id, kind, target_id, false);
}

Outcome<records::TargetContextRelationshipChange> add_target_context_relationship(
    const fs::path& vault_path, std::string_view target_context_id, records::TargetContextRelationKind kind,
    std::string_view target_id) {
  // The table, owner check, audit function and opener must all belong to one family; add and
  // remove differ only in the `add` flag.
  return change_family_link<records::TargetContextRelationshipChange>(
      vault_path, target_context_id, kind, target_id, true, target_context_kinds, &ensure_target_context_exists,
      &record_target_context_audit, "target_context_relationship", false, &open_target_context_db);
}

Outcome<records::TargetContextRelationshipChange> remove_target_context_relationship(
    const fs::path& vault_path, std::string_view target_context_id, records::TargetContextRelationKind kind,
    std::string_view target_id) {
  return change_family_link<records::TargetContextRelationshipChange>(
      vault_path, target_context_id, kind, target_id, false, target_context_kinds, &ensure_target_context_exists,
      &record_target_context_audit, "target_context_relationship", false, &open_target_context_db);
}

Outcome<records::InspirationRelationshipChange> add_inspiration_relationship(
    const fs::path& vault_path, std::string_view inspiration_id, records::InspirationRelationKind kind,
    std::string_view target_id) {
  // Here the flag after the event prefix is true, which puts the stored relationship type and the
  // targetType in the audit details.
  return change_family_link<records::InspirationRelationshipChange>(
      vault_path, inspiration_id, kind, target_id, true, inspiration_kinds, &ensure_inspiration_exists,
      &record_inspiration_audit, "inspiration_relationship", true, &open_inspiration_db);
}

Outcome<records::InspirationRelationshipChange> remove_inspiration_relationship(
    const fs::path& vault_path, std::string_view inspiration_id, records::InspirationRelationKind kind,
    std::string_view target_id) {
  return change_family_link<records::InspirationRelationshipChange>(
      vault_path, inspiration_id, kind, target_id, false, inspiration_kinds, &ensure_inspiration_exists,
      &record_inspiration_audit, "inspiration_relationship", true, &open_inspiration_db);
}

}  // namespace tw::services::topics
