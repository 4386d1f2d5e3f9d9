/*
 * Assembles an outbound text from pieces and turns it into a redacted export. redact_outbound runs
 * the preflight, loads the registry's names, copies the pieces and collects pointers to every
 * user-written string in the copy. Contact forms the registry can't identify are registered next,
 * so the redactor built afterwards already knows their tokens. It then rewrites the strings in
 * place, and only then are the pieces joined into one text.
 */
#include "services/privacy/egress_gate.hpp"

#include <exception>
#include <map>
#include <set>
#include <utility>

#include "core/clock.hpp"
#include "core/name_match.hpp"
#include "core/outcome.hpp"
#include "json/record.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services::privacy {

namespace fs = std::filesystem;
namespace r = tw::records;

namespace {

// The registry as redaction reads it: names, tokens and sensitivities. The one place the gate
// reads it, so a lighter read of just those fields replaces this line alone.
std::expected<r::PrivateEntityRegistryNames, AppError> load_names(const fs::path& vault_folder) {
  return load_registry_names(vault_folder);
}

// Every string value inside a JSON document (not its keys), in document order.
void collect_strings(nlohmann::json& value, std::vector<std::string*>& out) {
  if (value.is_string()) {
    // The pointer refers to the string inside the document itself, so redact_outbound can write
    // through it. It holds only while the document is neither moved nor restructured.
    out.push_back(&value.get_ref<std::string&>());
  } else if (value.is_object() || value.is_array()) {
    for (auto& member : value) collect_strings(member, out);
  }
}

// The contact forms of the values that no registry name identifies (and no ignored term
// covers): what the confidentiality transform would report as unregistered sensitive text.
std::expected<std::vector<ContactForm>, AppError> unknown_contact_forms(const r::PrivateEntityRegistry& registry,
                                                                        const std::vector<std::string*>& values) {
  std::vector<ContactForm> unknown;
  // An address that occurs in several values is reported once, keyed by its normalised text.
  std::set<std::string> seen;
  std::set<std::string> ignored;
  for (const auto& term : registry.ignored_terms) ignored.insert(term.normalized_value);
  std::optional<RegistryIndex> index;
  for (const std::string* value : values) {
    auto forms = TW_TRY(detect_contact_forms(*value));
    for (auto& form : forms) {
      if (ignored.contains(form.normalized_text) || seen.contains(form.normalized_text)) continue;
      // Built only when a form needs looking up, so texts without contact forms skip the cost. The
      // lookup passes a type and texts but no place in a record, so limiting the index to this
      // record id keeps the occurrences of other records out of it.
      if (!index) index.emplace(registry, std::string_view("\x1F"));
      if (!entities_of_detection(*index, form.type, form.matched_text, form.normalized_text).empty()) continue;
      seen.insert(form.normalized_text);
      unknown.push_back(std::move(form));
    }
  }
  return unknown;
}

// Registers the forms the registry still lacks when the lock is held (another writer may have
// registered some meanwhile) and answers the registry as saved.
std::expected<r::PrivateEntityRegistry, AppError> register_contact_forms(const fs::path& vault_folder,
                                                                         const std::vector<ContactForm>& forms) {
  // The lock comes before the load, so the changes are made to the registry as it stands now and
  // not to the copy read earlier without the lock.
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_folder));
  auto registry = TW_TRY(load_entity_registry(vault_folder));
  const std::string now = now_rfc3339();
  RegistryIndex index(registry, std::string_view("\x1F"));
  bool added = false;
  for (const auto& form : forms) {
    if (!entities_of_detection(index, form.type, form.matched_text, form.normalized_text).empty()) continue;
    const std::size_t at = register_contact_form(registry, form, now);
    // Lets the check above find this entity for the remaining forms, which would otherwise not see
    // it because the index was built before it existed.
    index.add_entity(registry.entities[at], at);
    added = true;
  }
  // Nothing is written and the revision stays the same when another writer has already registered
  // every form.
  if (!added) return registry;
  // The registry file is named to the lock before it is overwritten, and commit follows only a
  // successful save; a failure in between returns without committing.
  TW_CHECK(lock.keep({registry_path(vault_folder)}));
  registry.updated_at = now;
  registry.revision += 1;
  TW_CHECK(save_entity_registry(vault_folder, registry));
  lock.commit();
  return registry;
}

}  // namespace

// Copies the words, so the caller's buffer need not outlive the call.
OutboundText& OutboundText::fixed(std::string_view program_text) {
  pieces_.push_back({Kind::fixed, std::string(program_text), nullptr});
  return *this;
}

// Each call becomes one text for the redactor, so a name has to be passed whole in one call to be
// seen whole.
OutboundText& OutboundText::value(std::string_view user_text) {
  pieces_.push_back({Kind::value, std::string(user_text), nullptr});
  return *this;
}

OutboundText& OutboundText::json(nlohmann::json document) {
  pieces_.push_back({Kind::json, std::string(), std::move(document)});
  return *this;
}

namespace {

// Joins the pieces in order without adding separators; line breaks between them must be part of
// the pieces. An exception from the JSON writer becomes an error result.
std::expected<std::string, AppError> render(const std::vector<OutboundText::Piece>& pieces) {
  std::string out;
  for (const auto& piece : pieces) {
    if (piece.kind != OutboundText::Kind::json) {
      out += piece.text;
      continue;
    }
    try {
      out += json::write_value_pretty(piece.value);
    } catch (const std::exception& error) {
      return std::unexpected(AppError::json(error.what()));
    }
  }
  return out;
}

}  // namespace

std::expected<std::string, AppError> OutboundText::plain() const { return render(pieces_); }

std::expected<RedactedExport, AppError> redact_outbound(const fs::path& vault_folder, const OutboundText& text) {
  // Comes first so that a refusal leaves the registry untouched.
  auto preflight = TW_TRY(export_preflight(vault_folder));
  auto registry = TW_TRY(load_names(vault_folder));

  // Works on a copy, as the caller's text is const. The vector must not grow once values points
  // into it, since a reallocation would leave those pointers dangling.
  std::vector<OutboundText::Piece> pieces = text.pieces();
  std::vector<std::string*> values;
  for (auto& piece : pieces) {
    if (piece.kind == OutboundText::Kind::value) values.push_back(&piece.text);
    if (piece.kind == OutboundText::Kind::json) collect_strings(piece.value, values);
  }

  const auto unknown = TW_TRY(unknown_contact_forms(registry, values));
  // Takes the names from the registry just saved, so the new entities' tokens are there for the
  // redactor.
  if (!unknown.empty()) registry = registry_names_of(TW_TRY(register_contact_forms(vault_folder, unknown)));

  const NameRedactor redactor(registry, preflight.document.privacy.cloud_identifier_mode);
  std::map<std::string, std::uint64_t> totals;
  for (std::string* value : values) *value = redactor.redact(*value, totals);

  RedactedExport out;
  out.text = TW_TRY(render(pieces));
  out.result = redactor.result(totals);
  out.result.warning_review_item_ids = std::move(preflight.warnings);
  out.result.blocked_review_item_ids = std::move(preflight.blocked);
  return out;
}

std::expected<RedactedExport, AppError> redact_outbound_value(const fs::path& vault_folder, std::string_view value) {
  OutboundText text;
  text.value(value);
  return redact_outbound(vault_folder, text);
}

}  // namespace tw::services::privacy
