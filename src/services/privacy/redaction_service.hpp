#pragma once
// Redaction for export: the one gate text passes before it leaves the machine. Names of the
// registry entities that may not leave under the vault's cloud identifier mode become their
// stable tokens. Read-only: it writes nothing and keeps no state between calls.

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/app_error.hpp"
#include "core/name_match.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/redaction_result.hpp"
#include "records/vault/vault_document.hpp"

namespace tw::services::privacy {

struct RedactedExport {
  std::string text;
  records::RedactionResult result;
};

// The review-item side of every export: the vault document and the pending items split into
// warnings and blockers; provider_preflight_blocked while high-risk items are pending and the
// vault blocks on them.
struct ExportPreflight {
  records::VaultDocument document;
  std::vector<std::string> warnings;
  std::vector<std::string> blocked;
};
std::expected<ExportPreflight, AppError> export_preflight(const std::filesystem::path& vault_folder);

// Names only, read-only. Outbound paths use the egress gate (egress_gate.hpp), which also takes
// the e-mail and phone forms and keeps the program's own words out of the redaction.
// Reads vault.json, the registry and the review items afresh; refuses with
// provider_preflight_blocked while high-risk items are pending and the vault blocks on them.
// Names compare in their folded view (core/name_match.hpp): every spelling a reader reads as
// the name is replaced, and only its bytes.
std::expected<RedactedExport, AppError> redact_for_export(const std::filesystem::path& vault_folder,
                                                          std::string_view text);

// The replacement passes alone, over a registry in memory, in the given mode: the redacted text
// and a result with `mode`, the replacements, their count and the never-send flag set (the
// review-item lists left empty). Gives exactly the sequential passes' result.
RedactedExport redact_names(std::string_view text, records::CloudIdentifierMode mode,
                            const records::PrivateEntityRegistry& registry);

// The names searched for in one mode, with their entities' registry positions: each entity's
// names and their other spellings (core/name_match.hpp), and an organisation's name without
// its legal form ("Globex" for "Globex Corporation"), which as an ordinary word ("Apple" for
// "Apple Inc.") names it only capitalised.
struct SearchedName {
  SkeletonSearch::Name name;
  std::size_t entity = 0;
};
std::vector<SearchedName> searched_names(const records::PrivateEntityRegistry& registry, records::CloudIdentifierMode mode);

// The replacement passes of one registry in one mode, prepared once for the many values of
// one outbound text. Keeps a pointer to `registry`, which must outlive it. A phone number the
// detector finds is its registered entity's token whenever their digits agree, however either
// is punctuated; then every name is replaced.
class NameRedactor {
 public:
  NameRedactor(const records::PrivateEntityRegistry& registry, records::CloudIdentifierMode mode);
  // The text with its names replaced; each entity's replacements are added to `totals`.
  std::string redact(std::string_view text, std::map<std::string, std::uint64_t>& totals) const;
  // The result for the totals gathered (the review-item lists left empty).
  records::RedactionResult result(const std::map<std::string, std::uint64_t>& totals) const;

 private:
  const records::PrivateEntityRegistry* registry_;
  records::CloudIdentifierMode mode_;
  struct Prepared;
  std::shared_ptr<const Prepared> prepared_;
};

// The entity's replacement entry from the call's per-entity totals, or none without a total.
std::optional<records::RedactionReplacement> format_entity_token(const std::map<std::string, std::uint64_t>& totals,
                                                                 const records::PrivateEntity& entity);

// A token in the vault's shape ("[" + an entity type's token prefix + "_" + a number + "]") that
// the registry never issued: no entity carries it, as its token or a retired one, and no merge
// redirect retired it. Such a placeholder can never become real text, so public text may not
// hold one. Byte spans, in text order.
struct UnissuedToken {
  std::string token;
  std::size_t start = 0;
  std::size_t end = 0;
};
std::vector<UnissuedToken> unissued_tokens(std::string_view text, const records::PrivateEntityRegistry& registry);
// The same against the vault's registry (its names view).
std::expected<std::vector<UnissuedToken>, AppError> find_unissued_tokens(const std::filesystem::path& vault_folder,
                                                                         std::string_view text);

// The pretty JSON form (as stored in `privacy-summary.json`).
std::string serialize_redaction_result(const records::RedactionResult& result);

}  // namespace tw::services::privacy
