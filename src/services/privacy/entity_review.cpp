/*
 * Turns stored review items into views for the user and applies the user's decision on one of them
 * to the private-entity registry. Listing reads the registry's names, the items and the display
 * names of their records, and changes nothing. Resolving works under the vault's write lock: it
 * reads the item and the registry, changes the registry in memory through one action, then writes
 * the registry, the item and sometimes the source the item came from. The helpers pass entities as
 * positions in the registry's list rather than as references, because appending an entity can move
 * the others in memory. An action that fails returns before anything is written, so a half-changed
 * registry is dropped.
 */
#include "services/privacy/entity_review.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "services/vault/operation_journal.hpp"
#include "records/source/source_document.hpp"
#include "records/story/story_record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/sqlite_db.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/privacy_text.hpp"

namespace tw::services::privacy {

namespace fs = std::filesystem;
namespace r = tw::records;

namespace {

// Below the vault nothing is followed: a link is not a regular file.
bool is_regular_file_at(const fs::path& vault_folder, const fs::path& path) {
  // A lookup that fails gives false here, just as a missing entry does.
  auto kind = io::vault_entry_kind(vault_folder, path);
  return kind && *kind == io::EntryKind::file;
}

// A link or special file where a record should be still counts as there, so that reading it
// fails by its name.
bool is_present(const fs::path& vault_folder, const fs::path& path) {
  // A failed lookup counts as present and a folder as missing. resolve_entity_review therefore
  // answers "not found" without reading for a missing entry or a folder; for the rest the read
  // that follows reports its own error.
  auto kind = io::vault_entry_kind(vault_folder, path);
  return !kind || (*kind != io::EntryKind::missing && *kind != io::EntryKind::folder);
}

// The noun in the question build_view asks. Types without a noun of their own fall back to their
// enum text.
std::string_view type_noun(r::EntityType type) {
  switch (type) {
    case r::EntityType::email: return "email address";
    case r::EntityType::phone: return "phone number";
    case r::EntityType::url: return "URL";
    case r::EntityType::user_defined: return "entity";
    default: return json::enum_text(type);
  }
}

std::string sensitivity_view_text(r::EntitySensitivity sensitivity) {
  std::string out;
  for (char c : r::entity_sensitivity_display_name(sensitivity)) out.push_back(fold_ascii(c));
  return out;
}

// A plain walk that returns the first match. One resolution asks this at most once, so building a
// RegistryIndex would cost more than it saves. The position stays right when entities are appended
// later, which a pointer would not.
std::optional<std::size_t> index_by_id(const r::PrivateEntityRegistry& registry, std::string_view id) {
  for (std::size_t i = 0; i < registry.entities.size(); ++i)
    if (registry.entities[i].entity_id == id) return i;
  return std::nullopt;
}

// `index` must have been built over this same `registry`: the positions it returns are used on
// `registry.entities` without a range check.
r::EntityReviewView build_view(const r::PrivateEntityRegistry& registry, const RegistryIndex& index,
                               const r::EntityReviewItem& item) {
  r::EntityReviewView view;
  view.review_item_id = item.review_item_id;
  view.record_type = item.record_type;
  view.record_id = item.record_id;
  view.locator = item.locator;
  view.context_excerpt = item.context_excerpt;
  view.matched_text = item.matched_text;
  view.suggested_entity_type = item.suggested_entity_type;
  view.extraction_confidence = item.scores.extraction;
  view.type_confidence = item.scores.type;
  view.identity_match_confidence = item.scores.best_identity_match;
  view.risk = item.risk;
  view.status = item.status;
  view.created_at = item.created_at;

  std::vector<const r::PrivateEntity*> candidate_entities;
  for (const auto& match : item.candidate_matches) {
    const auto position = index.entity_by_id(match.entity_id);
    // A candidate whose entity is not in the registry is left out of the view. With the empty
    // registry that list_entity_reviews falls back to, this drops each candidate, and the question
    // becomes the general one.
    if (!position) continue;
    const r::PrivateEntity* entity = &registry.entities[*position];
    candidate_entities.push_back(entity);
    view.candidates.push_back({entity->entity_id, entity->canonical_name, entity->public_token, entity->entity_type,
                               sensitivity_view_text(entity->sensitivity), match.score, match.reasons,
                               entity->status == r::EntityStatus::provisional});
  }
  const auto provisional = index.provisional_at(registry, item.record_id, item.locator);
  if (provisional) view.provisional_entity_id = registry.entities[*provisional].entity_id;

  // The question names the first candidate that is not the item's own provisional entity, since
  // asking whether a term is the same as the entity made for it tells the user nothing. With
  // candidates P and A and P provisional at this place, it asks about A; with P alone it asks how
  // to classify the term.
  const r::PrivateEntity* asked = nullptr;
  for (const auto* entity : candidate_entities) {
    if (!provisional || entity->entity_id != *view.provisional_entity_id) {
      asked = entity;
      break;
    }
  }
  if (asked != nullptr) {
    view.question = "Is \"" + item.matched_text + "\" the same " + std::string(type_noun(asked->entity_type)) +
                    " as \"" + asked->canonical_name + "\"?";
  } else {
    view.question = "How should Tellwick classify \"" + item.matched_text + "\"?";
  }
  return view;
}

// The display names of the records review items came from: the vault database's row of the
// source (captures are sources), story or seed, else the source's metadata or the story's file.
// A record that reads nowhere has none; this never fails the listing.
class RecordNames {
 public:
  // `db_` is set only when the database is a regular file, passes the place check, opens read-only
  // and accepts the busy timeout. If one of these fails it stays empty, and name_of goes on with
  // the record files.
  explicit RecordNames(const fs::path& vault_folder) : vault_(vault_folder) {
    const fs::path database = canonical_database_path(vault_folder);
    if (!is_regular_file_at(vault_folder, database) || !check_database_place(vault_folder)) return;
    auto connection = sqlite::Connection::open_read_only(database.string(), vault_database_vfs());
    if (connection && connection->set_busy_timeout(2000)) db_ = std::move(*connection);
  }

  std::optional<std::string> name_of(const std::string& record_type, const std::string& record_id) {
    // The NUL between type and id keeps the pairs apart: without it "a" with "bc" and "ab" with
    // "c" would share a key. A record without a name is cached as well, so many items from one
    // unreadable record cost one look-up.
    auto [found, fresh] = cache_.try_emplace(record_type + '\0' + record_id);
    if (fresh) found->second = look_up(record_type, record_id);
    return found->second;
  }

 private:
  // A missing connection, a failed statement and an absent row all give nullopt, which look_up
  // takes as "try the file". The text is copied because SQLite's column memory does not outlive
  // the statement.
  std::optional<std::string> from_database(std::string_view sql, const std::string& record_id) {
    if (!db_) return std::nullopt;
    auto statement = db_.prepare(sql);
    if (!statement || !statement->bind_text(1, record_id)) return std::nullopt;
    auto row = statement->step();
    if (!row || !*row) return std::nullopt;
    return std::string(statement->column_text(0));
  }

  std::optional<std::string> look_up(const std::string& record_type, const std::string& record_id) {
    // The id becomes part of a path below, so one that is not a plain name is refused before the
    // database or a file is asked; such a record has no display name.
    if (!is_plain_file_name(record_id)) return std::nullopt;
    if (record_type == "source" || record_type == "capture") {
      if (auto name = from_database("SELECT display_name FROM sources WHERE source_id=?1", record_id)) return name;
      auto source = io::read_vault_json<r::SourceDocument>(vault_, vault_ / "sources" / "metadata" / (record_id + ".json"));
      if (source) return source->display_name;
    } else if (record_type == "story") {
      if (auto name = from_database("SELECT title FROM stories WHERE story_id=?1", record_id)) return name;
      auto story = io::read_vault_json<r::StoryRecord>(vault_, vault_ / "stories" / (record_id + ".json"));
      if (story) return story->title;
    } else if (record_type == "seed" || record_type == "story_seed") {
      // Seeds have no file to fall back on: without a database row they stay unnamed.
      return from_database("SELECT title FROM story_seeds WHERE seed_id=?1", record_id);
    }
    return std::nullopt;
  }

  fs::path vault_;
  sqlite::Connection db_;
  std::unordered_map<std::string, std::optional<std::string>> cache_;
};

AppError invalid_resolution(std::string text) { return AppError(ErrorKind::InvalidReviewResolution, std::move(text)); }

// --- The registry changes of one resolution -------------------------------------------------

void apply_review_alias(r::PrivateEntity& entity, const r::EntityReviewItem& item,
                        const r::ResolveEntityReviewRequest& request, const std::string& now) {
  // A name that is blank after trimming leaves the entity's present name alone, so a request
  // cannot empty it.
  if (request.canonical_name) {
    const auto trimmed = trim_white_space(*request.canonical_name);
    if (!trimmed.empty()) entity.canonical_name = std::string(trimmed);
  }
  // A rejected alias does not count as live. If only rejected ones carry the item's text, they
  // stay as they are and a confirmed alias is appended beside them; if a live one exists, nothing
  // is appended, so applying the same item twice adds no duplicate.
  const bool live_alias = std::any_of(entity.aliases.begin(), entity.aliases.end(), [&](const r::EntityAlias& a) {
    return a.normalized_value == item.normalized_text && a.status != "rejected";
  });
  if (live_alias) {
    for (auto& alias : entity.aliases) {
      if (alias.normalized_value == item.normalized_text) {
        alias.status = "confirmed";
        alias.source = "user";
      }
    }
  } else {
    entity.aliases.push_back({item.matched_text, item.normalized_text, "confirmed", "user"});
  }
  // Whatever the status was, the entity is confirmed from here on, so find_provisional_entity no
  // longer returns it. The revision goes up by one per call, even when the alias was already
  // confirmed.
  entity.status = r::EntityStatus::confirmed;
  entity.updated_at = now;
  ++entity.revision;
}

// Appends a confirmed entity for an item that has no provisional one and returns its position. The
// append can move the list in memory, so a reference to an entity taken before this call must not
// be used after it; positions still hold.
std::size_t create_entity_from_review(r::PrivateEntityRegistry& registry, const r::EntityReviewItem& item,
                                      const r::ResolveEntityReviewRequest& request, const std::string& now) {
  const r::EntityType type = request.entity_type.value_or(r::EntityType::user_defined);
  r::PrivateEntity entity = build_new_entity(registry, type, now);
  std::string_view name;
  if (request.canonical_name) name = trim_white_space(*request.canonical_name);
  // Without a usable name in the request, the text as it was found becomes the canonical name.
  entity.canonical_name = name.empty() ? item.matched_text : std::string(name);
  entity.sensitivity = r::EntitySensitivity::private_;
  entity.status = r::EntityStatus::confirmed;
  entity.aliases.push_back({item.matched_text, item.normalized_text, "confirmed", "user"});
  // Ties the new entity to the place the item came from, with the item's own scores for extraction
  // and type. The identity score is 1.0 because the user has decided it.
  r::EntityOccurrence occurrence;
  occurrence.occurrence_id = new_id("occurrence_");
  occurrence.record_type = item.record_type;
  occurrence.record_id = item.record_id;
  occurrence.locator = item.locator;
  occurrence.matched_text = item.matched_text;
  occurrence.extraction_confidence = item.scores.extraction;
  occurrence.type_confidence = item.scores.type;
  occurrence.identity_match_confidence = 1.0f;
  occurrence.first_seen_at = now;
  occurrence.last_seen_at = now;
  entity.occurrences.push_back(std::move(occurrence));
  entity.notes = request.notes.value_or("");
  registry.entities.push_back(std::move(entity));
  return registry.entities.size() - 1;
}

// Does nothing when no type is requested or the entity already has it, so an entity just made by
// create_entity_from_review keeps its first token. Otherwise the token must change with the type,
// because its prefix comes from the type. The old token is retired and redirected to the same
// entity, so that a text still holding it can be traced.
void correct_entity_type(r::PrivateEntityRegistry& registry, std::size_t index, std::optional<r::EntityType> requested,
                         const std::string& now) {
  if (!requested || registry.entities[index].entity_type == *requested) return;
  const std::string token = mint_public_token(registry, *requested);
  auto& entity = registry.entities[index];
  // Copied before the assignment below overwrites it.
  const std::string old_token = entity.public_token;
  entity.entity_type = *requested;
  entity.public_token = token;
  entity.retired_tokens.push_back(old_token);
  entity.updated_at = now;
  ++entity.revision;
  registry.token_redirects.push_back({old_token, entity.entity_id, now, "manual_correction"});
}

// Links both entities to each other, so the relation can be read from either side. `a` and `b`
// must differ, which apply_action checks first; with equal positions the entity would be linked to
// itself and its revision raised twice.
void link_related_entities(r::PrivateEntityRegistry& registry, std::size_t a, std::size_t b,
                           const std::optional<std::string>& label_text, const std::string& now) {
  const std::string label = label_text ? std::string(trim_white_space(*label_text)) : std::string();
  auto link = [&](r::PrivateEntity& from, const r::PrivateEntity& to) {
    // One link per target is enough: an existing one keeps its kind and label, and the new label
    // is not applied to it. Dates and revisions below go up even so.
    const bool linked = std::any_of(from.relationships.begin(), from.relationships.end(),
                                    [&](const r::EntityRelationship& rel) { return rel.target_entity_id == to.entity_id; });
    if (!linked) from.relationships.push_back({new_id("relationship_"), "related_to", to.entity_id, "confirmed", label});
  };
  link(registry.entities[a], registry.entities[b]);
  link(registry.entities[b], registry.entities[a]);
  for (auto i : {a, b}) {
    registry.entities[i].updated_at = now;
    ++registry.entities[i].revision;
  }
}

// Folds the entity at `p` into the one at `s` and returns the survivor's id. The merged entity
// stays in the list with a redirect, so the positions of the others do not shift. The references
// taken here hold because nothing is appended to the entity list itself.
std::expected<std::string, AppError> merge_provisional_entity(r::PrivateEntityRegistry& registry, std::size_t p,
                                                              std::size_t s, const r::EntityReviewItem& item,
                                                              const r::ResolveEntityReviewRequest& request,
                                                              const std::string& now) {
  // Compares ids, not positions, and does so before the first change, so this error leaves the
  // registry as it was.
  if (registry.entities[p].entity_id == registry.entities[s].entity_id) {
    return std::unexpected(invalid_resolution("The provisional and surviving entities cannot be the same record."));
  }
  auto& survivor = registry.entities[s];
  auto& provisional = registry.entities[p];
  apply_review_alias(survivor, item, request, now);
  // Runs after apply_review_alias, so the item's own text is already held and is not added a
  // second time. A survivor's alias blocks the copy whatever its status, rejected included.
  for (const auto& alias : provisional.aliases) {
    const bool held = std::any_of(survivor.aliases.begin(), survivor.aliases.end(),
                                  [&](const r::EntityAlias& a) { return a.normalized_value == alias.normalized_value; });
    if (!held) survivor.aliases.push_back({alias.value, alias.normalized_value, "confirmed", "merge"});
  }
  // The survivor's places in one set, so a merge costs what both entities hold.
  std::unordered_set<std::string> held;
  held.reserve(survivor.occurrences.size());
  for (const auto& o : survivor.occurrences) held.insert(o.record_id + '\0' + o.locator);
  // The insert both tests and remembers a place. If the survivor holds (r1, chars:0-4) and the
  // provisional entity holds that and (r2, chars:7-11), only the second is copied and the survivor
  // ends with two. A place repeated within the provisional entity is also copied once.
  for (const auto& occurrence : provisional.occurrences) {
    if (held.insert(occurrence.record_id + '\0' + occurrence.locator).second) survivor.occurrences.push_back(occurrence);
  }
  provisional.status = r::EntityStatus::merged;
  provisional.redirect_to_entity_id = survivor.entity_id;
  provisional.updated_at = now;
  ++provisional.revision;
  // Texts that already carry the provisional token now lead to the survivor.
  registry.token_redirects.push_back({provisional.public_token, survivor.entity_id, now, "merge"});
  if (std::find(survivor.retired_tokens.begin(), survivor.retired_tokens.end(), provisional.public_token) ==
      survivor.retired_tokens.end()) {
    survivor.retired_tokens.push_back(provisional.public_token);
  }
  return survivor.entity_id;
}

// What an action reports back. `status` is written to the item as well as to the result, so it
// must differ from "pending", or the item would stay open. `affected` is empty when the answer
// concerns no entity.
struct Outcome {
  std::string status;
  std::string message;
  std::optional<std::string> affected;
};

// Changes the registry in memory only; saving is left to resolve_entity_review. `provisional` is
// the position found before any change, and it stays right because the actions append to the
// entity list and remove nothing from it.
std::expected<Outcome, AppError> apply_action(r::PrivateEntityRegistry& registry, const r::EntityReviewItem& item,
                                              const r::ResolveEntityReviewRequest& request,
                                              std::optional<std::size_t> provisional, const std::string& now) {
  // Called only by the two actions that need an existing entity, so the others do not fail over a
  // missing target.
  auto target_index = [&]() -> std::expected<std::size_t, AppError> {
    if (!request.target_entity_id) return std::unexpected(invalid_resolution("Select the existing entity this term should use."));
    auto found = index_by_id(registry, *request.target_entity_id);
    if (!found) return std::unexpected(AppError(ErrorKind::EntityNotFound));
    return *found;
  };
  switch (request.action) {
    case r::ReviewResolutionAction::same_entity: {
      auto target = TW_TRY(target_index());
      // With no provisional entity, or with the provisional one itself as target, there is nothing
      // to merge: confirming the alias is enough. Otherwise the provisional entity is folded into
      // the target. A canonical name in the request renames the target either way.
      if (!provisional || *provisional == target) {
        apply_review_alias(registry.entities[target], item, request, now);
      } else if (auto merged = merge_provisional_entity(registry, *provisional, target, item, request, now); !merged) {
        return std::unexpected(std::move(merged.error()));
      }
      return Outcome{"resolved_same_entity", "Entity linked and its durable alias mapping was updated.",
                     registry.entities[target].entity_id};
    }
    case r::ReviewResolutionAction::related_entity: {
      auto target = TW_TRY(target_index());
      // Checked before an entity is created, so a refused request mints no token.
      if (provisional && *provisional == target) {
        return std::unexpected(invalid_resolution("An entity cannot be related to itself. Choose Same entity instead."));
      }
      // `target` was found before this possible append and still points to the same entity, as it
      // is a position. A newly created subject starts at revision 1, reaches 2 with the alias step
      // below and 3 with the link.
      const std::size_t subject = provisional ? *provisional : create_entity_from_review(registry, item, request, now);
      apply_review_alias(registry.entities[subject], item, request, now);
      link_related_entities(registry, subject, target, request.relationship_label, now);
      return Outcome{"resolved_related_entity", "A separate entity was confirmed and linked to the selected entity.",
                     registry.entities[subject].entity_id};
    }
    case r::ReviewResolutionAction::new_entity: {
      const std::size_t subject = provisional ? *provisional : create_entity_from_review(registry, item, request, now);
      // Matters for a provisional entity, whose type was set before the user chose one. An entity
      // created on the line above already has the requested type, so this returns at once.
      correct_entity_type(registry, subject, request.entity_type, now);
      apply_review_alias(registry.entities[subject], item, request, now);
      return Outcome{"resolved_new_entity", "A new durable entity mapping was confirmed.",
                     registry.entities[subject].entity_id};
    }
    case r::ReviewResolutionAction::ignore_term: {
      // A term is listed once for the whole vault, compared by its normalised text, so ignoring a
      // second item with the same text adds no entry. The provisional entity is archived, not
      // removed, which keeps the positions and its token.
      const bool held = std::any_of(registry.ignored_terms.begin(), registry.ignored_terms.end(), [&](const auto& t) {
        return t.normalized_value == item.normalized_text && t.scope == "vault";
      });
      if (!held) registry.ignored_terms.push_back({item.normalized_text, "vault", std::nullopt, now});
      if (provisional) {
        auto& entity = registry.entities[*provisional];
        entity.status = r::EntityStatus::archived;
        entity.updated_at = now;
        ++entity.revision;
      }
      return Outcome{"ignored", "This term will be ignored in future vault scans.", std::nullopt};
    }
    case r::ReviewResolutionAction::dismiss: {
      std::optional<std::string> affected;
      // The registry's entities stay untouched: a provisional entity remains provisional and is
      // merely named in the answer.
      if (provisional) affected = registry.entities[*provisional].entity_id;
      return Outcome{"dismissed", "This occurrence was dismissed. No alias or sensitivity rule was changed.", affected};
    }
  }
  return std::unexpected(invalid_resolution("Unknown action."));
}

// Gives JSON null for an absent value, so the resolution holds the same keys whatever the request
// left out.
nlohmann::json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

// Returns the first provisional entity in list order that has an occurrence at the item's exact
// record id and locator. Merged, archived and confirmed entities are passed over, even if they
// hold the same place.
std::optional<std::size_t> find_provisional_entity(const r::PrivateEntityRegistry& registry,
                                                   const r::EntityReviewItem& item) {
  for (std::size_t i = 0; i < registry.entities.size(); ++i) {
    const auto& entity = registry.entities[i];
    if (entity.status != r::EntityStatus::provisional) continue;
    for (const auto& occurrence : entity.occurrences)
      if (occurrence.record_id == item.record_id && occurrence.locator == item.locator) return i;
  }
  return std::nullopt;
}

std::expected<std::vector<r::EntityReviewView>, AppError> list_entity_reviews(const fs::path& vault_folder,
                                                                              bool pending_only) {
  if (!is_regular_file_at(vault_folder, vault_folder / "vault.json"))
    return std::unexpected(AppError(ErrorKind::NotAVault));
  SkippedFiles skipped;
  // An unreadable registry leaves the entity names out of the views; it is reported, not fatal.
  auto registry = load_registry_names(vault_folder);
  if (!registry) {
    skipped.add(registry.error());
    registry = r::PrivateEntityRegistryNames{};
  }
  // Files that do not read are collected in `skipped`, and the report comes after both loads, so
  // one report covers the registry and the items.
  auto items = TW_TRY(load_review_items(vault_folder, true, &skipped));
  report_skipped_files(vault_folder, "list_entity_reviews", skipped);
  // Built only now because the fallback above may have replaced the registry, and the index must
  // describe the one the views are built from.
  const RegistryIndex index(*registry);
  RecordNames names(vault_folder);
  std::vector<r::EntityReviewView> views;
  for (const auto& stored : items) {
    if (pending_only && stored.item.status != "pending") continue;
    views.push_back(build_view(*registry, index, stored.item));
    views.back().record_display_name = names.name_of(stored.item.record_type, stored.item.record_id);
  }
  // Newest first; items with the same creation time keep the order they were loaded in.
  std::stable_sort(views.begin(), views.end(), [](const r::EntityReviewView& a, const r::EntityReviewView& b) {
    return a.created_at > b.created_at;
  });
  return views;
}

// Marks a source's scan complete once none of its review items is open. It reads the items from
// disk, so the resolved item must be written first, or it would still be found pending here.
// Returning success without a change is the normal answer when there is nothing to do. `held` is
// the caller's lock, whose journal also takes in the source file.
std::expected<void, AppError> refresh_source_privacy_scan(const VaultWriteLock& held, const fs::path& vault_folder,
                                                          const r::EntityReviewItem& item) {
  if (item.record_type != "source") return {};
  // Ids become file names: one that is not a plain name names no source.
  if (!is_plain_file_name(item.record_id)) return {};
  const fs::path source_path = vault_folder / "sources" / "metadata" / (item.record_id + ".json");
  if (!is_regular_file_at(vault_folder, source_path)) return {};
  // Runs after the resolution is written: a source that does not read keeps its state.
  auto source = io::read_vault_json<r::SourceDocument>(vault_folder, source_path);
  if (!source) return {};
  const fs::path items_folder = review_items_folder(vault_folder);
  for (const auto& id : source->privacy_scan.review_item_ids) {
    if (!is_plain_file_name(id)) return {};
    auto listed = io::read_vault_json<r::EntityReviewItem>(vault_folder, items_folder / (id + ".json"));
    // An item that does not read counts as open, so the scan is not called complete on a guess.
    // For a source listing A and B, resolving A changes nothing while B is pending; resolving B
    // then completes it. An empty list completes at once.
    if (!listed || listed->status == "pending") return {};
  }
  source->privacy_scan.status = r::PrivacyScanStatus::complete;
  source->privacy_scan.scanned_at = now_rfc3339();
  source->updated_at = now_rfc3339();
  // Must come before the write, since the journal needs the file as it was in order to put it
  // back.
  TW_CHECK(held.keep({source_path}));
  return io::write_vault_json_atomic(vault_folder, source_path, *source);
}

// Applies one decision to one item, once. The order matters: cheap checks, lock, read, change in
// memory, journal, writes, count, commit.
std::expected<r::ReviewResolutionResult, AppError> resolve_entity_review(const fs::path& vault_folder,
                                                                         const r::ResolveEntityReviewRequest& request) {
  if (!is_regular_file_at(vault_folder, vault_folder / "vault.json"))
    return std::unexpected(AppError(ErrorKind::NotAVault));
  // The id becomes a file name, so one that could lead out of the items folder is answered like an
  // unknown item before a path is built from it.
  if (!is_plain_file_name(request.review_item_id)) return std::unexpected(AppError(ErrorKind::ReviewItemNotFound));
  const fs::path item_path = review_items_folder(vault_folder) / (request.review_item_id + ".json");
  if (!is_present(vault_folder, item_path)) return std::unexpected(AppError(ErrorKind::ReviewItemNotFound));

  auto lock = TW_TRY(VaultWriteLock::acquire(vault_folder));
  // Read under the lock, so of two racing resolutions of one item only the first applies.
  auto item = TW_TRY(io::read_vault_json<r::EntityReviewItem>(vault_folder, item_path));
  // Any status other than "pending" is final. Without this check a repeated request could create a
  // second entity or raise revisions again.
  if (item.status != "pending") return std::unexpected(invalid_resolution("This review item has already been resolved."));
  auto registry = TW_TRY(load_entity_registry(vault_folder));
  const std::string now = now_rfc3339();
  const auto provisional = find_provisional_entity(registry, item);

  auto outcome = TW_TRY(apply_action(registry, item, request, provisional, now));

  // The item keeps a record of the decision. "targetEntityId" is the entity the user picked,
  // "entityId" the one the action affected; they differ for a related entity, where the second is
  // the separate entity that was confirmed.
  nlohmann::json resolution = nlohmann::json::object();
  resolution["action"] = json::enum_text(request.action);
  resolution["canonicalName"] = optional_text(request.canonical_name);
  resolution["entityId"] = optional_text(outcome.affected);
  resolution["notes"] = request.notes.value_or("");
  resolution["resolvedAt"] = now;
  resolution["resolvedBy"] = "user";
  resolution["targetEntityId"] = optional_text(request.target_entity_id);
  // Copied, not moved, because the result below needs the status again.
  item.status = outcome.status;
  item.updated_at = now;
  item.resolution = std::move(resolution);

  registry.updated_at = now_rfc3339();
  // Raised for each resolution, a dismissal included, although that changes no entity.
  ++registry.revision;
  // Three files change in turn; the journal of the lock puts all of them back if the process
  // dies before the last, so a retry applies the decision once.
  TW_CHECK(lock.keep({registry_path(vault_folder), item_path}));
  TW_CHECK(save_entity_registry(vault_folder, registry));
  TW_CHECK(io::write_vault_json_atomic(vault_folder, item_path, item));
  TW_CHECK(refresh_source_privacy_scan(lock, vault_folder, item));
  // Counted after the change is written: other items that do not read are reported, not fatal.
  SkippedFiles skipped;
  // The item is already written with its new status, so it is no longer counted: with three
  // readable pending items before, this gives 2.
  auto pending = TW_TRY(count_pending_review_items(vault_folder, &skipped));
  report_skipped_files(vault_folder, "resolve_entity_review", skipped);
  // Must stay after the last write and the count: the returns above leave without committing.
  lock.commit();

  r::ReviewResolutionResult result;
  result.review_item_id = item.review_item_id;
  result.status = outcome.status;
  result.affected_entity_id = outcome.affected;
  result.pending_review_count = pending;
  result.message = outcome.message;
  return result;
}

}  // namespace tw::services::privacy
