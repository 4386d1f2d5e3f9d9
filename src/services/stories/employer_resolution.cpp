/*
 * Turns an organisation name read from a resume's role heading into an entity id in the
 * private-entity registry, and holds other role-block text private until it is reviewed.
 * Resolution looks for a live match first: a match may be settled in place as an employer, while a
 * miss appends a provisional employer and prepares a pending review item. The two public resolvers
 * differ only in the Sighting they build; both change the caller's registry in memory and then
 * save it. Holding role-block text instead loads its own registry, keeps an index current from
 * span to span, and saves once after the loop.
 */
#include "services/stories/employer_resolution.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/name_match.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/privacy/review_item.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services {
namespace {

namespace r = tw::records;

// A heading's scores go unchanged into both the occurrence and the review item, so the two records
// of one sighting agree.
constexpr float kExtractionConfidence = 0.92f;
constexpr float kTypeConfidence = 0.82f;
// The locator is the same for every candidate, so only the record id tells two candidates'
// occurrences apart.
constexpr std::string_view kLocator = "context.surroundingHeading";
constexpr std::string_view kHeadingSource = "employment_heading";
// Held role-block text is a guess from its place alone.
constexpr float kHeldExtractionConfidence = 0.6f;
constexpr float kHeldTypeConfidence = 0.5f;

// Where a role heading named the organisation: a candidate's heading, or a role block of a
// source that no candidate carries.
struct Sighting {
  // The views borrow the caller's strings, so a Sighting must not outlive the call it is built
  // for; what is stored from it is copied into owned strings first.
  std::string_view record_type;
  std::string_view record_id;
  std::string locator;
  std::string_view excerpt;  // the heading, for the review
};

// Stores the organisation's spelling rather than the whole heading; the heading goes only into the
// review item's excerpt.
r::EntityOccurrence occurrence_at(const Sighting& seen, std::string_view organization, const std::string& now) {
  return r::EntityOccurrence{new_id("occurrence_"), std::string(seen.record_type), std::string(seen.record_id),
                             seen.locator, std::string(organization), kExtractionConfidence, kTypeConfidence, 0.0f,
                             now, now};
}

// The organisation the role reads becomes an employer: named as the heading spells it (as a
// new employer is; the scan's spelling stays its alias), a token of the employer kind, the old
// one retired and redirected to the entity itself (as a correction of its type is), and the
// heading as one more place it was seen. Its id, aliases, status and sensitivity stay.
void settle_as_employer(r::PrivateEntityRegistry& registry, r::PrivateEntity& entity, std::string_view organization,
                        const Sighting& seen) {
  // One timestamp serves the redirect, the occurrence, the entity and the registry, so a single
  // change carries a single time.
  const std::string now = now_rfc3339();
  // Copied before the new token overwrites it, because both the retired list and the redirect
  // below need the old value.
  const std::string old_token = entity.public_token;
  entity.canonical_name = std::string(organization);
  entity.entity_type = r::EntityType::employer;
  entity.public_token = privacy::mint_public_token(registry, r::EntityType::employer);
  entity.retired_tokens.push_back(old_token);
  // The reason recorded is the heading source, not "manual_correction", so this redirect is never
  // mistaken for a kind that a person set.
  registry.token_redirects.push_back({old_token, entity.entity_id, now, std::string(kHeadingSource)});
  // A place is the same when record and locator both match, so settling from a heading that is
  // already recorded adds no second occurrence.
  const bool known = std::any_of(entity.occurrences.begin(), entity.occurrences.end(), [&](const r::EntityOccurrence& o) {
    return o.record_id == seen.record_id && o.locator == seen.locator;
  });
  if (!known) entity.occurrences.push_back(occurrence_at(seen, organization, now));
  entity.updated_at = now;
  ++entity.revision;
  registry.updated_at = now;
  registry.revision += 1;
}

}  // namespace

// Only the first alias is looked at, because that is the one an entity is registered with; aliases
// added behind it do not change the answer. Once the entity is settled as an employer its type no
// longer fits and this returns false.
bool is_held_role_block_text(const r::PrivateEntity& entity) {
  return entity.status == r::EntityStatus::provisional && entity.entity_type == r::EntityType::organization &&
         !entity.aliases.empty() && entity.aliases.front().source == kRoleBlockAliasSource;
}

// A name that normalises to nothing is never taken as ignored, whatever the list of ignored terms
// holds.
bool ignored_by_user(const r::PrivateEntityRegistry& registry, std::string_view name) {
  const std::string normalized = privacy::normalize_entity_name(name);
  return !normalized.empty() &&
         std::any_of(registry.ignored_terms.begin(), registry.ignored_terms.end(),
                     [&](const r::IgnoredTerm& term) { return term.normalized_value == normalized; });
}

// An entity that is already an employer fails the first test, so settling retires a token once and
// later headings naming the same employer leave its token alone.
bool takes_employer_kind(const r::PrivateEntityRegistry& registry, const r::PrivateEntity& entity) {
  if (entity.entity_type != r::EntityType::organization) return false;
  // Registered by the scan's company-word detector or held from a role block, not by a person's review.
  if (entity.aliases.empty() || (entity.aliases.front().source != privacy::kDeterministicAliasSource &&
                                 entity.aliases.front().source != kRoleBlockAliasSource))
    return false;
  // A kind someone set stays.
  return std::none_of(registry.token_redirects.begin(), registry.token_redirects.end(), [&](const r::TokenRedirect& t) {
    // Only a redirect that ends at this entity and was made by a manual correction blocks the
    // change; redirects with other reasons do not.
    return t.surviving_entity_id == entity.entity_id && t.reason == "manual_correction";
  });
}

// Registry order decides between several matches, and within one entity the canonical name is
// tried before the aliases. The result points into registry.entities, so it must not be used after
// anything is appended there.
const r::PrivateEntity* match_registry_entity(const r::PrivateEntityRegistry& registry, std::string_view text) {
  const std::string normalized = privacy::normalize_entity_name(text);
  // Also the registry's one name comparison: a spelling that folds to the same name is that name.
  const std::string key = name_key(text);
  // Without the test for an empty key, two names that both fold to nothing would count as the same
  // name.
  const auto same = [&](const std::string& name) { return !key.empty() && name_key(name) == key; };
  for (const r::PrivateEntity& entity : registry.entities) {
    // A name carried only by merged or archived entities yields null, and the resolver then
    // registers a new employer for it.
    if (entity.status == r::EntityStatus::merged || entity.status == r::EntityStatus::archived) continue;
    if (privacy::normalize_entity_name(entity.canonical_name) == normalized || same(entity.canonical_name)) return &entity;
    for (const r::EntityAlias& alias : entity.aliases)
      if (alias.status != "rejected" && (alias.normalized_value == normalized || same(alias.value))) return &entity;
  }
  return nullptr;
}

namespace {

// The review item is filled only when nothing matched. The registry is changed before anything is
// saved, so after a failed write the caller's copy already differs from the file and should not be
// taken as saved.
std::expected<std::string, AppError> resolve_employer(const VaultWriteLock& held, const std::filesystem::path& vault,
                                                      r::PrivateEntityRegistry& registry, std::string_view organization,
                                                      const Sighting& seen) {
  std::string entity_id;
  std::optional<std::pair<std::filesystem::path, r::EntityReviewItem>> review;
  if (const r::PrivateEntity* found = match_registry_entity(registry, organization)) {
    entity_id = found->entity_id;
    // The match is a const pointer, so its distance from the start of the array gives the index
    // for a mutable reference: a match on the third entity gives 2.
    if (takes_employer_kind(registry, *found))
      settle_as_employer(registry, registry.entities[static_cast<std::size_t>(found - registry.entities.data())],
                         organization, seen);
  } else {
    const std::string now = now_rfc3339();
    const std::string normalized = privacy::normalize_entity_name(organization);
    // Taken by reference, so the increment stays in the registry. A counter at 4 becomes 5 and the
    // token reads [EMPLOYER_5]; the next new employer gets 6.
    std::uint32_t& counter = registry.token_counters["EMPLOYER"];
    counter += 1;

    r::PrivateEntity entity;
    entity.schema_version = 1;
    entity.entity_id = new_id("entity_");
    entity.entity_type = r::EntityType::employer;
    entity.canonical_name = std::string(organization);
    entity.public_token = "[EMPLOYER_" + std::to_string(counter) + "]";
    entity.sensitivity = r::EntitySensitivity::private_;
    entity.status = r::EntityStatus::provisional;
    // The normalised spelling is stored with the alias because match_registry_entity compares that
    // stored value and does not normalise aliases again.
    entity.aliases.push_back(r::EntityAlias{std::string(organization), normalized, "inferred", std::string(kHeadingSource)});
    entity.occurrences.push_back(occurrence_at(seen, organization, now));
    entity.notes = "Inferred from a recognized employment-history role heading.";
    entity.created_at = now;
    entity.updated_at = now;
    entity.revision = 1;
    // Copied before the entity is moved into the registry, since the review item and the return
    // value both need the id afterwards.
    entity_id = entity.entity_id;
    registry.entities.push_back(std::move(entity));
    registry.updated_at = now;
    registry.revision += 1;

    r::EntityReviewItem item;
    item.schema_version = 1;
    item.review_item_id = new_id("review_");
    item.record_type = std::string(seen.record_type);
    item.record_id = std::string(seen.record_id);
    item.locator = seen.locator;
    item.context_excerpt = std::string(seen.excerpt);
    item.matched_text = std::string(organization);
    item.normalized_text = normalized;
    item.suggested_entity_type = "employer";
    item.scores = r::ReviewScores{kExtractionConfidence, kTypeConfidence, 0.0f};
    // The suggested match is the entity just registered, so the reviewer decides about an existing
    // entry.
    item.candidate_matches.push_back(r::ReviewCandidateMatch{
        entity_id, 1.0f, {"Tellwick inferred this employer from a recognized employment-history heading."}});
    item.risk = "medium";
    item.status = "pending";
    item.created_at = now;
    item.updated_at = now;
    // std::move is only a cast here: the path argument has read the item's id before the pair's
    // constructor takes the item over.
    review.emplace(review_items_folder(vault) / (item.review_item_id + ".json"), std::move(item));
  }
  // The registry first, so the item never names an entity the registry lacks.
  TW_CHECK(held.keep({registry_path(vault)}));
  // Both paths are handed to the lock before either file is written.
  if (review) TW_CHECK(held.keep({review->first}));
  TW_CHECK(privacy::save_entity_registry(vault, registry));
  if (review) TW_CHECK(io::write_vault_json_atomic(vault, review->first, review->second));
  return entity_id;
}

}  // namespace

std::expected<std::string, AppError> resolve_role_employer(const VaultWriteLock& held, const std::filesystem::path& vault,
                                                           r::PrivateEntityRegistry& registry,
                                                           std::string_view organization,
                                                           const r::StoryCandidate& candidate) {
  // Any temporary string made by value_or lives until the end of this return expression, and so
  // through the call. Keeping the Sighting in a local variable first would leave its excerpt
  // dangling.
  return resolve_employer(held, vault, registry, organization,
                          Sighting{"candidate", candidate.candidate_id, std::string(kLocator),
                                   candidate.context.surrounding_heading.value_or("")});
}

std::expected<std::string, AppError> resolve_block_employer(const VaultWriteLock& held, const std::filesystem::path& vault,
                                                            r::PrivateEntityRegistry& registry,
                                                            std::string_view organization, std::string_view source_id,
                                                            std::string_view heading, std::size_t start,
                                                            std::size_t end) {
  // The locator is built from the block's range, so the duplicate check when settling works by
  // place within the source and not once for the whole source.
  return resolve_employer(held, vault, registry, organization,
                          Sighting{"source", source_id, privacy::make_locator(start, end), heading});
}

// Works on a registry it loads itself, so a copy the caller loaded earlier does not contain these
// changes and must not be saved over them.
std::expected<void, AppError> hold_role_block_text(const VaultWriteLock& held, const std::filesystem::path& vault,
                                                   std::string_view source_id, std::string_view text,
                                                   const std::vector<HeldSpan>& spans) {
  // With no spans the registry is neither loaded nor saved, and its revision stays.
  if (spans.empty()) return {};
  auto registry = TW_TRY(privacy::load_entity_registry(vault));
  const std::string now = now_rfc3339();
  // Built once and extended after each new entity, so when the same text stands in two spans the
  // second finds the first's entity: one entity and one review item, with the second place
  // recorded on it.
  privacy::RegistryIndex index(registry, source_id);
  std::vector<std::pair<std::filesystem::path, r::EntityReviewItem>> items;
  for (const HeldSpan& span : spans) {
    const std::string normalized = privacy::normalize_entity_name(span.text);
    // Tested before the lookup, so an ignored name gains no occurrence even where a live entity
    // carries it.
    if (ignored_by_user(registry, span.text)) continue;
    std::optional<std::size_t> named;
    // The index may return several positions; the first live one wins, and if all are merged or
    // archived the span is registered anew.
    for (const std::size_t position : index.find_by_name(normalized, name_key(span.text))) {
      const r::EntityStatus status = registry.entities[position].status;
      if (status == r::EntityStatus::merged || status == r::EntityStatus::archived) continue;
      named = position;
      break;
    }
    if (named) {
      index.record_occurrence(registry, *named, "source", source_id, text, span.start, span.end,
                              kHeldExtractionConfidence, kHeldTypeConfidence, now);
      continue;
    }
    // Registered as an organization and not as an employer, which lets takes_employer_kind accept
    // it later if a role heading reads the same text as its organisation.
    r::PrivateEntity entity = privacy::build_new_entity(registry, r::EntityType::organization, now);
    entity.canonical_name = span.text;
    entity.sensitivity = r::EntitySensitivity::private_;
    entity.status = r::EntityStatus::provisional;
    // This must be the first alias: its source is the mark by which is_held_role_block_text and
    // takes_employer_kind recognise held text.
    entity.aliases.push_back(r::EntityAlias{span.text, normalized, "inferred", std::string(kRoleBlockAliasSource)});
    entity.notes = "Held private from a resume's role block until it is reviewed.";
    privacy::record_entity_occurrence(entity, "source", source_id, text, span.start, span.end,
                                      kHeldExtractionConfidence, kHeldTypeConfidence, now);
    // Built with its first occurrence: a new entity stays at revision 1.
    entity.revision = 1;
    entity.updated_at = now;

    r::EntityReviewItem item;
    item.schema_version = 1;
    item.review_item_id = new_id("review_");
    item.record_type = "source";
    item.record_id = std::string(source_id);
    item.locator = privacy::make_locator(span.start, span.end);
    item.context_excerpt = span.line;
    item.matched_text = span.text;
    item.normalized_text = normalized;
    item.suggested_entity_type = "organization";
    item.scores = r::ReviewScores{kHeldExtractionConfidence, kHeldTypeConfidence, 0.0f};
    item.candidate_matches.push_back(r::ReviewCandidateMatch{
        entity.entity_id, 1.0f, {"Tellwick holds this text from a resume's role block private until you review it."}});
    item.risk = "medium";
    item.status = "pending";
    item.created_at = now;
    item.updated_at = now;
    items.emplace_back(review_items_folder(vault) / (item.review_item_id + ".json"), std::move(item));

    // The entity's id is already copied into the item, so the move is harmless to it; the index
    // must read the stored entity, as the local one is now moved from.
    registry.entities.push_back(std::move(entity));
    index.add_entity(registry.entities.back(), registry.entities.size() - 1);
  }
  // Raised here once for the whole batch, not for each span, and also when every span was ignored.
  registry.updated_at = now;
  registry.revision += 1;
  // The registry first, so no item names an entity the registry lacks.
  std::vector<std::filesystem::path> kept{registry_path(vault)};
  // All paths go to the lock in one call before the first write: two new items give a list of
  // three, the registry in front.
  for (const auto& item : items) kept.push_back(item.first);
  TW_CHECK(held.keep(kept));
  TW_CHECK(privacy::save_entity_registry(vault, registry));
  for (const auto& [path, item] : items) TW_CHECK(io::write_vault_json_atomic(vault, path, item));
  return {};
}

}  // namespace tw::services
