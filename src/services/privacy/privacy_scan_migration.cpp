#include "services/privacy/privacy_scan_migration.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "records/source/source_document.hpp"
#include "services/privacy/confidentiality_transform.hpp"
#include "services/privacy/contextual_entity_scan.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/entity_review.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/privacy/privacy_text.hpp"

namespace tw::services::privacy {

namespace fs = std::filesystem;
namespace r = tw::records;

namespace {

enum class Outcome { pending, auto_resolved, noise };

constexpr std::array<std::string_view, 12> kNamingCues{
    "development of", "implementation of", "launch of", "creation of", "rollout of", "deployment of",
    "redesign of",    "called",            "named",     "known as",    "codenamed",  "code-named"};

constexpr std::string_view kNote = "Legacy review item removed from the user queue by the tightened deterministic scanner.";
constexpr std::string_view kAcronymAliasSource = "deterministic_scan_v2";
constexpr std::string_view kAcronymNote = "Registered as an acronym without review; awaiting confirmation.";

bool cue_precedes(const r::EntityReviewItem& item) {
  const std::string excerpt = ascii_lower(item.context_excerpt);
  const std::string name = ascii_lower(item.matched_text);
  for (auto cue : kNamingCues) {
    if (excerpt.find(std::string(cue) + " " + name) != std::string::npos) return true;
  }
  return false;
}

// The current contextual scan would still raise the name from this excerpt.
std::expected<bool, AppError> scanner_names(const r::EntityReviewItem& item) {
  auto candidates = TW_TRY(find_project_name_candidates(item.context_excerpt));
  const auto name = trim_name_end(item.matched_text);
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const ProjectNameCandidate& c) { return c.name == name; });
}

std::expected<Outcome, AppError> decide(const r::EntityReviewItem& item) {
  const auto& type = item.suggested_entity_type;
  if (type == "url" || type == "email" || type == "phone" || type == "organization") return Outcome::auto_resolved;
  if (type == "project") {
    if (is_generic_term(item.matched_text)) return Outcome::noise;
    if (cue_precedes(item)) return Outcome::pending;
    // The substring test misses what the cue patterns allow (an optional "the", a line break
    // after the cue); dismissing those would archive an entity the scanner still raises, and an
    // item without an excerpt cannot be judged at all.
    if (item.context_excerpt.empty()) return Outcome::pending;
    auto named = TW_TRY(scanner_names(item));
    return named ? Outcome::pending : Outcome::noise;
  }
  if (type == "user_defined" || type == "userdefined") {
    // An acronym is never confirmed without the user, who also decides on the ordinary words an
    // earlier scan took (their entities still replace them until then).
    if (is_common_acronym(item.matched_text)) return Outcome::noise;
    return Outcome::pending;
  }
  return Outcome::pending;
}

std::optional<std::size_t> entity_of(const RegistryIndex& index, const r::EntityReviewItem& item) {
  for (const auto& match : item.candidate_matches)
    if (auto position = index.entity_by_id(match.entity_id)) return position;
  const auto held = index.occurrences_at(item.record_id, item.locator);
  if (!held.empty()) return held.front().first;
  return std::nullopt;
}

bool change_entity(r::PrivateEntity& entity, const r::EntityReviewItem& item, Outcome outcome, const std::string& now) {
  if (outcome == Outcome::auto_resolved) {
    entity.status = r::EntityStatus::confirmed;
    for (auto& alias : entity.aliases) {
      if (alias.normalized_value == item.normalized_text) {
        alias.status = "confirmed";
        alias.source = "deterministic_scan_v2";
      }
    }
  } else {
    if (entity.status != r::EntityStatus::provisional) return false;
    const bool only_here = std::all_of(entity.occurrences.begin(), entity.occurrences.end(), [&](const auto& o) {
      return o.record_id == item.record_id && o.locator == item.locator;
    });
    if (!only_here) return false;
    entity.status = r::EntityStatus::archived;
  }
  entity.updated_at = now;
  ++entity.revision;
  return true;
}

// Confirmed by the scan alone, judged by its names: no alias of it came from the user or a merge.
bool confirmed_by_scan_alone(const r::PrivateEntity& entity) {
  if (entity.entity_type != r::EntityType::user_defined || entity.status != r::EntityStatus::confirmed) return false;
  bool scanned = false;
  for (const auto& alias : entity.aliases) {
    if (alias.source == kAcronymAliasSource) scanned = true;
    else if (alias.status != "rejected") return false;
  }
  return scanned;
}

// An acronym the scan once confirmed by itself, seen somewhere.
bool silently_confirmed_acronym(const r::PrivateEntity& entity) {
  return confirmed_by_scan_alone(entity) && !entity.occurrences.empty();
}

// Whether a run could change anything, judged from the names view (which leaves out the
// occurrences of confirmed entities): an opening with nothing to upgrade then never reads the
// registry's occurrences, however many years of them it holds.
std::expected<bool, AppError> upgrade_due(const r::PrivateEntityRegistry& names,
                                          const std::vector<StoredReviewItem>& items) {
  for (const auto& stored : items) {
    if (stored.item.status != "pending") continue;
    if (TW_TRY(decide(stored.item)) != Outcome::pending) return true;
  }
  return std::any_of(names.entities.begin(), names.entities.end(), confirmed_by_scan_alone);
}

// The text of a source, for the excerpt of an item raised after its scan; empty when it does not read.
std::string source_text(const fs::path& vault_folder, const r::EntityOccurrence& occurrence) {
  if (occurrence.record_type != "source" || !is_plain_file_name(occurrence.record_id)) return {};
  auto source = io::read_vault_json<r::SourceDocument>(
      vault_folder, vault_folder / "sources" / "metadata" / (occurrence.record_id + ".json"));
  if (!source || !source->extraction.text_path) return {};
  auto text = io::read_vault_utf8(vault_folder, vault_folder / *source->extraction.text_path);
  return text ? std::move(*text) : std::string();
}

r::EntityReviewItem acronym_review_item(const fs::path& vault_folder, const r::PrivateEntity& entity,
                                        const std::string& now) {
  const auto& occurrence = entity.occurrences.front();
  r::EntityReviewItem item;
  item.schema_version = 1;
  item.review_item_id = new_id("review_");
  item.record_type = occurrence.record_type;
  item.record_id = occurrence.record_id;
  item.locator = occurrence.locator;
  item.matched_text = occurrence.matched_text.empty() ? entity.canonical_name : occurrence.matched_text;
  item.normalized_text = normalize_entity_name(item.matched_text);
  const std::string text = source_text(vault_folder, occurrence);
  const auto span = parse_char_locator(occurrence.locator);
  if (span && span->first <= span->second && span->second <= text.size() &&
      std::string_view(text).substr(span->first, span->second - span->first) == item.matched_text) {
    item.context_excerpt = word_bounded_excerpt(text, span->first, span->second, 100, 100);
  } else {
    item.context_excerpt = item.matched_text;
  }
  item.suggested_entity_type = "userdefined";
  item.scores = {occurrence.extraction_confidence, occurrence.type_confidence, 0.0f};
  item.risk = "medium";
  item.status = "pending";
  item.created_at = now;
  item.updated_at = now;
  return item;
}

}  // namespace

std::expected<std::uint64_t, AppError> migrate_privacy_scan_v2(const VaultWriteLock& held, const fs::path& vault_folder) {
  const bool items_present =
      io::vault_entry_kind(vault_folder, review_items_folder(vault_folder)) != io::EntryKind::missing;
  if (!items_present && io::vault_entry_kind(vault_folder, registry_path(vault_folder)) == io::EntryKind::missing) return 0;
  // Runs on every opening: a registry or item that does not read is left for the opening to
  // report, and the migration tries again next time.
  auto names = load_registry_names(vault_folder);
  if (!names) return 0;
  SkippedFiles skipped;
  std::vector<StoredReviewItem> items;
  if (items_present) items = TW_TRY(load_review_items(vault_folder, false, &skipped));
  if (!TW_TRY(upgrade_due(*names, items))) return 0;
  auto registry = load_entity_registry(vault_folder);
  if (!registry) return 0;
  const std::string now = now_rfc3339();

  // Statuses change below, occurrences and ids do not: one index serves the whole run.
  const RegistryIndex index(*registry);
  bool registry_changed = false;
  std::vector<const StoredReviewItem*> closed;
  std::vector<r::EntityReviewItem> closed_sources;
  std::set<std::string> seen_sources;
  for (auto& stored : items) {
    auto& item = stored.item;
    if (item.status != "pending") continue;
    auto outcome = TW_TRY(decide(item));
    if (outcome == Outcome::pending) continue;
    if (auto entity = entity_of(index, item)) {
      registry_changed |= change_entity(registry->entities[*entity], item, outcome, now);
    }
    const std::string status = outcome == Outcome::auto_resolved ? "auto_resolved_v2" : "dismissed_noise_v2";
    nlohmann::json resolution = nlohmann::json::object();
    resolution["action"] = status;
    resolution["notes"] = kNote;
    resolution["resolvedAt"] = now;
    resolution["resolvedBy"] = "privacy_scan_v2_migration";
    item.status = status;
    item.updated_at = now;
    item.resolution = std::move(resolution);
    closed.push_back(&stored);
    if (item.record_type == "source" && seen_sources.insert(item.record_id).second) closed_sources.push_back(item);
  }
  // Acronyms an earlier scan confirmed without asking go back to the user: provisional, with a
  // pending item at their first occurrence. Nothing is removed; they are still replaced until
  // the user decides.
  std::vector<r::EntityReviewItem> raised;
  for (auto& entity : registry->entities) {
    if (!silently_confirmed_acronym(entity)) continue;
    entity.status = r::EntityStatus::provisional;
    for (auto& alias : entity.aliases)
      if (alias.source == kAcronymAliasSource && alias.status == "confirmed") alias.status = "inferred";
    entity.notes = std::string(kAcronymNote);
    entity.updated_at = now;
    ++entity.revision;
    registry_changed = true;
    raised.push_back(acronym_review_item(vault_folder, entity, now));
  }

  // Every file goes into the lock's journal first, so a kill part way is rolled back whole; the
  // registry is written before the items that name its entities.
  const fs::path items_folder = review_items_folder(vault_folder);
  std::vector<fs::path> touched;
  if (registry_changed) touched.push_back(registry_path(vault_folder));
  for (const auto* stored : closed) touched.push_back(stored->path);
  for (const auto& item : raised) touched.push_back(items_folder / (item.review_item_id + ".json"));
  if (!raised.empty()) TW_CHECK(io::ensure_vault_folder(vault_folder, items_folder));
  if (!touched.empty()) TW_CHECK(held.keep(touched));
  if (registry_changed) {
    registry->updated_at = now;
    ++registry->revision;
    TW_CHECK(save_entity_registry(vault_folder, *registry));
  }
  for (const auto* stored : closed) TW_CHECK(io::write_vault_json_atomic(vault_folder, stored->path, stored->item));
  for (const auto& item : raised)
    TW_CHECK(io::write_vault_json_atomic(vault_folder, items_folder / (item.review_item_id + ".json"), item));
  const std::uint64_t rewritten = closed.size() + raised.size();
  // A source whose last open item closed here would otherwise stay "needs review" for good.
  for (const auto& item : closed_sources) {
    TW_CHECK(refresh_source_privacy_scan(held, vault_folder, item));
  }
  return rewritten;
}

std::expected<std::uint64_t, AppError> migrate_privacy_scan_v2(const fs::path& vault_folder) {
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_folder));
  return commit_on_success(lock, migrate_privacy_scan_v2(lock, vault_folder));
}

}  // namespace tw::services::privacy
