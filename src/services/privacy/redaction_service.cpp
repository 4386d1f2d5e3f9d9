#include "services/privacy/redaction_service.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/name_match.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/privacy_text.hpp"

namespace tw::services::privacy {

namespace fs = std::filesystem;
namespace r = tw::records;

namespace {

bool replaced_in_mode(r::EntitySensitivity sensitivity, r::CloudIdentifierMode mode) {
  switch (sensitivity) {
    case r::EntitySensitivity::public_: return false;
    case r::EntitySensitivity::private_:
    case r::EntitySensitivity::ask_before_cloud: return mode == r::CloudIdentifierMode::redact;
    case r::EntitySensitivity::never_send_to_cloud: return true;
  }
  return true;
}

struct SearchName {
  std::string name;
  std::size_t entity;  // position in the registry
};

// One replacement pass of one name (its key) over the current text and its folded view. Answers
// the number of accepted finds; when there are any, the text is rebuilt from the original bytes
// around them and the folded view folded again.
std::size_t replace_pass(std::string& text, FoldedText& folded, const std::string& key, const std::string& token) {
  const std::string& view = folded.text();
  std::string out;
  std::size_t cursor = 0, copied = 0, count = 0;
  for (;;) {
    const std::size_t at = view.find(key, cursor);
    if (at == std::string::npos) break;
    const std::size_t end = at + key.size();
    if (folded.accepts(at, end)) {
      const auto [from, to] = folded.original_span(at, end);
      if (count == 0) out.reserve(text.size() + token.size() * 4);
      out.append(text, copied, from - copied);
      out += token;
      copied = to;
      ++count;
    }
    // The search never resumes inside a find, accepted or not.
    cursor = end;
  }
  if (count == 0) return 0;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
  folded = FoldedText(text);
  return count;
}

}  // namespace

std::optional<r::RedactionReplacement> format_entity_token(const std::map<std::string, std::uint64_t>& totals,
                                                           const r::PrivateEntity& entity) {
  auto it = totals.find(entity.entity_id);
  if (it == totals.end()) return std::nullopt;
  return r::RedactionReplacement{entity.entity_id, entity_type_display_lower(entity.entity_type), entity.public_token,
                                 it->second};
}

RedactedExport redact_names(std::string_view text, r::CloudIdentifierMode mode, const r::PrivateEntityRegistry& registry) {
  std::vector<SearchName> names;
  for (std::size_t e = 0; e < registry.entities.size(); ++e) {
    const auto& entity = registry.entities[e];
    if (entity.status == r::EntityStatus::merged || entity.status == r::EntityStatus::archived) continue;
    if (!replaced_in_mode(entity.sensitivity, mode)) continue;
    names.push_back({entity.canonical_name, e});
    for (const auto& alias : entity.aliases)
      if (alias.status != "rejected") names.push_back({alias.value, e});
  }
  // Longest first by folded length, so a longer name is replaced before a shorter one inside it.
  std::vector<std::string> search;
  search.reserve(names.size());
  for (const auto& n : names) search.push_back(n.name);
  const NameSearch keys(search);
  std::vector<std::size_t> order(names.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys.key(a).size() > keys.key(b).size(); });

  // The passes run in that order, each over the text the previous ones left; a pass whose name
  // cannot occur is a no-op, so only names present in the current folded text get one.
  std::string current(text);
  FoldedText folded(current);
  std::vector<char> present;
  keys.mark_present(folded.text(), present);

  std::map<std::string, std::uint64_t> totals;
  for (const std::size_t k : order) {
    if (!present[k]) continue;
    const auto& entity = registry.entities[names[k].entity];
    if (keys.key(k).empty() || names[k].name == entity.public_token) continue;
    const std::size_t count = replace_pass(current, folded, keys.key(k), entity.public_token);
    if (count == 0) continue;
    totals[entity.entity_id] += count;
    // A token may have made a later name appear (a token is ordinary text for later passes).
    std::vector<char> now;
    keys.mark_present(folded.text(), now);
    for (std::size_t i = 0; i < present.size(); ++i) present[i] = present[i] || now[i];
  }

  RedactedExport out;
  out.text = std::move(current);
  out.result.mode = mode;
  for (const auto& entity : registry.entities) {
    if (auto entry = format_entity_token(totals, entity)) {
      out.result.replacement_count += entry->occurrence_count;
      if (entity.sensitivity == r::EntitySensitivity::never_send_to_cloud) out.result.contains_never_send_entities = true;
      out.result.replacements.push_back(std::move(*entry));
    }
  }
  std::stable_sort(out.result.replacements.begin(), out.result.replacements.end(),
                   [](const r::RedactionReplacement& a, const r::RedactionReplacement& b) {
                     return a.replacement < b.replacement;
                   });
  return out;
}

std::expected<RedactedExport, AppError> redact_for_export(const fs::path& vault_folder, std::string_view text) {
  auto document = TW_TRY(io::read_vault_json<r::VaultDocument>(vault_folder, vault_folder / "vault.json"));
  auto registry = TW_TRY(load_registry_names(vault_folder));
  auto items = TW_TRY(load_review_items(vault_folder, true));

  std::vector<std::string> warnings, blocked;
  for (const auto& stored : items) {
    if (stored.item.status != "pending") continue;
    const bool high = stored.item.risk == "high" || stored.item.risk == "critical";
    (high ? blocked : warnings).push_back(stored.item.review_item_id);
  }
  if (!blocked.empty() && document.privacy.block_cloud_when_high_risk_review_pending) {
    const std::size_t n = blocked.size();
    return std::unexpected(AppError(ErrorKind::ProviderPreflightBlocked,
                                    "Resolve " + std::to_string(n) + " high-risk privacy review item" +
                                        (n == 1 ? "" : "s") + " before exporting this content."));
  }
  RedactedExport out = redact_names(text, document.privacy.cloud_identifier_mode, registry);
  out.result.warning_review_item_ids = std::move(warnings);
  out.result.blocked_review_item_ids = std::move(blocked);
  return out;
}

std::string serialize_redaction_result(const r::RedactionResult& result) { return json::write_pretty(result); }

}  // namespace tw::services::privacy
