#include "services/privacy/confidentiality_transform.hpp"

#include <charconv>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "records/vault/vault_document.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/entity_review.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/privacy/privacy_text.hpp"
#include "services/privacy/redaction_service.hpp"

namespace tw::services::privacy {

namespace fs = std::filesystem;
namespace r = tw::records;

namespace {

constexpr std::string_view kPendingReason = "A pending Private Entity Registry review remains unresolved.";
constexpr std::string_view kUnregisteredReason =
    "Sensitive-looking text was detected but is not represented by a reviewed canonical private entity.";
constexpr std::string_view kAmbiguousReason =
    "The supplied text matches more than one registered entity and needs identity review.";

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t found = text.find(from, at);
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at));
    out.append(to);
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

std::string_view unregistered_risk(r::EntityType type) {
  switch (type) {
    case r::EntityType::person:
    case r::EntityType::email:
    case r::EntityType::phone:
    case r::EntityType::account:
    case r::EntityType::identifier: return "high";
    default: return "medium";
  }
}

std::optional<r::EntityType> suggested_type(std::string_view text) {
  if (text == "userdefined") return r::EntityType::user_defined;
  auto type = json::enum_from_text<r::EntityType>(text);
  if (!type) return std::nullopt;
  return *type;
}

bool blocking(std::string_view risk) { return risk == "high" || risk == "critical"; }

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_char_locator(std::string_view locator) {
  if (locator.size() < 6 || !locator.starts_with("chars:")) return std::nullopt;
  const auto rest = locator.substr(6);
  const auto hyphen = rest.find('-');
  if (hyphen == std::string_view::npos) return std::nullopt;
  const auto start = parse_unsigned(rest.substr(0, hyphen));
  const auto end = parse_unsigned(rest.substr(hyphen + 1));
  if (!start || !end || *end < *start) return std::nullopt;
  return std::pair{*start, *end};
}

std::expected<r::ConfidentialityTransformView, AppError> transform_confidentiality_for_public_use(
    const fs::path& vault_folder, const r::ConfidentialityTransformRequest& request) {
  auto document = TW_TRY(io::read_vault_json<r::VaultDocument>(vault_folder, vault_folder / "vault.json"));
  auto registry = TW_TRY(load_registry_names(vault_folder));
  auto pending = TW_TRY(list_entity_reviews(vault_folder, true));

  const std::string& text = request.text;
  r::ConfidentialityTransformView view;
  view.original_text = text;
  view.registry_revision = registry.revision;
  view.provider_used = false;

  // Always the redact mode and no review items: what a copy of the vault with those settings
  // and an empty queue would give.
  RedactedExport redacted = redact_names(text, r::CloudIdentifierMode::redact, registry);
  view.token_redacted_text = redacted.text;

  std::string public_text = redacted.text;
  std::vector<std::pair<std::string, std::string>> placeholders;
  for (std::size_t i = 0; i < redacted.result.replacements.size(); ++i) {
    const auto& entry = redacted.result.replacements[i];
    const r::PrivateEntity* entity = nullptr;
    for (const auto& candidate : registry.entities) {
      if (candidate.entity_id == entry.entity_id) {
        entity = &candidate;
        break;
      }
    }
    if (entity == nullptr) continue;
    std::string_view description;
    if (entity->public_description) description = trim_white_space(*entity->public_description);
    const bool described = !description.empty();
    const std::string shown = described ? std::string(description) : entity->public_token;
    const std::string placeholder = "\x1FTELLWICK_PUBLIC_" + std::to_string(i) + "_" + new_uuid_v7() + "\x1F";
    public_text = replace_all(public_text, entity->public_token, placeholder);
    placeholders.emplace_back(placeholder, shown);
    view.replacements.push_back({entity->entity_id, entity->entity_type, entity->sensitivity,
                                 described ? r::RepresentationKind::public_description : r::RepresentationKind::stable_token,
                                 shown, entry.occurrence_count});
  }
  for (const auto& [placeholder, shown] : placeholders) public_text = replace_all(public_text, placeholder, shown);
  view.public_safe_text = std::move(public_text);

  std::vector<r::UnresolvedRiskView> pending_risks, unregistered, ambiguous;
  for (const auto& item : pending) {
    pending_risks.push_back({r::RiskSource::pending_registry_review, item.risk, item.review_item_id, std::nullopt,
                             std::nullopt, 1, std::string(kPendingReason)});
  }

  std::set<std::string> known_ids;
  for (const auto& entity : registry.entities) known_ids.insert(entity.entity_id);

  r::PrivateEntityRegistry scratch = registry;
  std::map<std::string, r::EntityReviewItem> scratch_items;
  auto scanned = TW_TRY(scan_entities_in_registry(scratch, kTransformRecordType, kTransformRecordId, text, now_rfc3339(),
                                           [&](const r::EntityReviewItem& item) -> std::expected<void, AppError> {
                                             scratch_items.emplace(item.review_item_id, item);
                                             return {};
                                           }));

  std::vector<std::pair<std::uint64_t, std::uint64_t>> known_spans;
  for (const auto& entity : scratch.entities) {
    if (!known_ids.contains(entity.entity_id)) continue;
    for (const auto& occurrence : entity.occurrences) {
      if (occurrence.record_id != kTransformRecordId) continue;
      if (auto span = parse_char_locator(occurrence.locator)) known_spans.push_back(*span);
    }
  }
  auto covered = [&](std::uint64_t s, std::uint64_t e) {
    for (const auto& [ks, ke] : known_spans) {
      if (ks <= s && e <= ke) return true;
      if (s <= ks && ke <= e && (ks - s) + (e - ke) < 6) return true;
    }
    return false;
  };
  for (const auto& entity : scratch.entities) {
    if (known_ids.contains(entity.entity_id)) continue;
    std::optional<std::string> first;
    std::uint64_t count = 0;
    for (const auto& occurrence : entity.occurrences) {
      if (occurrence.record_id != kTransformRecordId) continue;
      const auto span = parse_char_locator(occurrence.locator);
      if (span && covered(span->first, span->second)) continue;
      if (!first) first = occurrence.locator;
      ++count;
    }
    if (count == 0) continue;
    unregistered.push_back({r::RiskSource::unregistered_sensitive_text, std::string(unregistered_risk(entity.entity_type)),
                            std::nullopt, entity.entity_type, first, count, std::string(kUnregisteredReason)});
  }
  for (const auto& id : scanned.review_item_ids) {
    const auto& item = scratch_items.at(id);
    // A new acronym's item asks what it is, not which entity it is: it counts as unregistered above.
    if (item.candidate_matches.empty()) continue;
    ambiguous.push_back({r::RiskSource::ambiguous_registry_match, item.risk, std::nullopt,
                         suggested_type(item.suggested_entity_type), item.locator, 1, std::string(kAmbiguousReason)});
  }

  for (auto* list : {&pending_risks, &unregistered, &ambiguous})
    for (auto& risk : *list) view.unresolved_risks.push_back(std::move(risk));

  bool blocked = false;
  for (const auto& risk : view.unresolved_risks) {
    if (!blocking(risk.risk)) continue;
    if (risk.source != r::RiskSource::pending_registry_review) blocked = true;
    if (risk.source == r::RiskSource::pending_registry_review &&
        document.privacy.block_cloud_when_high_risk_review_pending)
      blocked = true;
  }
  if (blocked) {
    view.state = r::ConfidentialityTransformState::blocked;
  } else if (!view.unresolved_risks.empty()) {
    view.state = r::ConfidentialityTransformState::needs_review;
  } else {
    view.state = r::ConfidentialityTransformState::ready;
  }
  return view;
}

}  // namespace tw::services::privacy
