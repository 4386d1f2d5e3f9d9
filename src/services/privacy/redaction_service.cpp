#include "services/privacy/redaction_service.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/name_matcher.hpp"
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

struct Inserted {
  std::size_t start;
  std::size_t end;
};

// One replacement pass of `name` over the current text and its folded twin. Answers the number
// of accepted finds; when there are any, the texts are replaced and `inserted` lists where the
// token now stands.
std::size_t replace_pass(std::string& text, std::string& folded, const std::string& folded_name,
                         const std::string& token, std::vector<Inserted>& inserted) {
  inserted.clear();
  auto word_byte = [&](std::size_t at) { return is_ascii_alnum(static_cast<unsigned char>(folded[at])); };
  std::string out_text, out_folded;
  const std::string folded_token = ascii_lower(token);
  std::size_t cursor = 0, copied = 0, count = 0;
  for (;;) {
    const std::size_t at = folded.find(folded_name, cursor);
    if (at == std::string::npos) break;
    const std::size_t end = at + folded_name.size();
    const bool accepted = (at == 0 || !word_byte(at - 1)) && (end == folded.size() || !word_byte(end));
    if (accepted) {
      if (count == 0) {
        out_text.reserve(text.size() + token.size() * 4);
        out_folded.reserve(text.size() + token.size() * 4);
      }
      out_text.append(text, copied, at - copied);
      out_folded.append(folded, copied, at - copied);
      inserted.push_back({out_text.size(), out_text.size() + token.size()});
      out_text += token;
      out_folded += folded_token;
      copied = end;
      ++count;
    }
    // The search never resumes inside a find, accepted or not.
    cursor = end;
  }
  if (count == 0) return 0;
  out_text.append(text, copied, std::string::npos);
  out_folded.append(folded, copied, std::string::npos);
  text = std::move(out_text);
  folded = std::move(out_folded);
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
  std::stable_sort(names.begin(), names.end(),
                   [](const SearchName& a, const SearchName& b) { return a.name.size() > b.name.size(); });

  // The passes run in the order of the sorted names, each over the text the previous ones left;
  // a pass whose name cannot occur is a no-op, so only names found in the text (or near a token
  // a pass inserted) get one.
  std::vector<std::string> search;
  search.reserve(names.size());
  for (const auto& n : names) search.push_back(n.name);
  const NameMatcher matcher(search);
  std::string current(text);
  std::string folded = ascii_lower(text);
  std::vector<char> present(names.size(), 0);
  matcher.mark_present(folded, present);
  const std::size_t reach = matcher.longest_name();

  std::map<std::string, std::uint64_t> totals;
  std::vector<Inserted> inserted;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (!present[k]) continue;
    const auto& entity = registry.entities[names[k].entity];
    if (names[k].name.empty() || names[k].name == entity.public_token) continue;
    const std::size_t count = replace_pass(current, folded, ascii_lower(names[k].name), entity.public_token, inserted);
    if (count == 0) continue;
    totals[entity.entity_id] += count;
    // New finds can only overlap an inserted token: look again in windows around each.
    std::size_t i = 0;
    while (i < inserted.size()) {
      const std::size_t from = inserted[i].start > reach ? inserted[i].start - reach : 0;
      std::size_t to = std::min(folded.size(), inserted[i].end + reach);
      ++i;
      while (i < inserted.size() && (inserted[i].start > reach ? inserted[i].start - reach : 0) <= to) {
        to = std::min(folded.size(), inserted[i].end + reach);
        ++i;
      }
      matcher.mark_present(std::string_view(folded).substr(from, to - from), present);
    }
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
  auto document = io::read_vault_json<r::VaultDocument>(vault_folder, vault_folder / "vault.json");
  if (!document) return std::unexpected(std::move(document.error()));
  auto registry = load_entity_registry(vault_folder);
  if (!registry) return std::unexpected(std::move(registry.error()));
  auto items = load_review_items(vault_folder, true);
  if (!items) return std::unexpected(std::move(items.error()));

  std::vector<std::string> warnings, blocked;
  for (const auto& stored : *items) {
    if (stored.item.status != "pending") continue;
    const bool high = stored.item.risk == "high" || stored.item.risk == "critical";
    (high ? blocked : warnings).push_back(stored.item.review_item_id);
  }
  if (!blocked.empty() && document->privacy.block_cloud_when_high_risk_review_pending) {
    const std::size_t n = blocked.size();
    return std::unexpected(AppError(ErrorKind::ProviderPreflightBlocked,
                                    "Resolve " + std::to_string(n) + " high-risk privacy review item" +
                                        (n == 1 ? "" : "s") + " before exporting this content."));
  }
  RedactedExport out = redact_names(text, document->privacy.cloud_identifier_mode, *registry);
  out.result.warning_review_item_ids = std::move(warnings);
  out.result.blocked_review_item_ids = std::move(blocked);
  return out;
}

std::string serialize_redaction_result(const r::RedactionResult& result) { return json::write_pretty(result); }

}  // namespace tw::services::privacy
