#pragma once
// The deterministic entity scan: registry names already known, plus five form detectors
// (e-mail, URL, phone, organisation suffix, affiliation acronym). Finds become occurrences,
// new confirmed entities or ambiguity review items.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "records/source/source_document.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/text_patterns.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services::privacy {

inline constexpr std::string_view kDeterministicScanVersion = "deterministic-entity-scan-v2";
// The `source` of the aliases the scan's detectors register.
inline constexpr std::string_view kDeterministicAliasSource = "deterministic_scan_v2";

// The stop lists, also used by the contextual scan and the privacy-scan migration.
// Trimmed, ASCII lower-cased, compared with the generic terms.
bool is_generic_term(std::string_view text);
// ASCII upper-cased (not trimmed), 2 to 4 bytes, compared with the common acronyms.
bool is_common_acronym(std::string_view text);

// Takes one review item the scan wants stored; an error stops the scan.
using ReviewItemSink = std::function<std::expected<void, AppError>(const records::EntityReviewItem&)>;

// The scan over a registry held in memory: changes `registry` (occurrences, new entities,
// counters; not `updatedAt`/`revision`), hands each ambiguity item to `sink` as it arises and
// answers the scan state. Fails on text that is not UTF-8 or when a pattern hits its match
// limit (adversarial input), before `sink` has been called.
std::expected<records::PrivacyScanState, AppError> scan_entities_in_registry(records::PrivateEntityRegistry& registry,
                                                                             std::string_view record_type,
                                                                             std::string_view record_id,
                                                                             std::string_view text,
                                                                             const std::string& scan_time,
                                                                             const ReviewItemSink& sink);

// A find of the e-mail or phone detector: forms that identify a person whether or not the
// registry knows them, so outbound text never carries one in clear.
struct ContactForm {
  records::EntityType type{};  // email or phone
  std::size_t start = 0;
  std::size_t end = 0;
  std::string matched_text;
  std::string normalized_text;
};

// The phone detector's pattern and the e-mail detector's, with what their matches hold.
const AnchoredPattern& phone_detector_pattern();
const HintedPattern& email_detector_pattern();

// The e-mail and phone detectors of the scan alone, finds in text order.
std::expected<std::vector<ContactForm>, AppError> detect_contact_forms(std::string_view text);

// The phone detector alone, finds in text order.
std::expected<std::vector<ContactForm>, AppError> detect_phone_numbers(std::string_view text);

// The entities a detector's find identifies, as the scan, the egress gate and redaction all ask
// it: by name (`RegistryIndex::find_by_name`), and a phone number also by its digits, so every
// punctuation of a registered number is that number.
std::vector<std::size_t> entities_of_detection(const RegistryIndex& index, records::EntityType type,
                                               std::string_view matched_text, std::string_view normalized_text);

// Registers a contact form as the scan registers a new find of those detectors (confirmed,
// private, its alias), without an occurrence, and answers the new entity's position.
std::size_t register_contact_form(records::PrivateEntityRegistry& registry, const ContactForm& form,
                                  const std::string& now);

// The whole scan of one record's text against the vault: loads the registry, scans, writes
// each review item, then the registry (revision + 1, even when nothing was found).
// Takes the vault write lock for the whole run.
std::expected<records::PrivacyScanState, AppError> run_entity_scan(const std::filesystem::path& vault_folder,
                                                                   std::string_view record_type,
                                                                   std::string_view record_id, std::string_view text);
// The same for a caller that already holds the vault's write lock (the import pipeline).
std::expected<records::PrivacyScanState, AppError> run_entity_scan(const VaultWriteLock& held,
                                                                   const std::filesystem::path& vault_folder,
                                                                   std::string_view record_type,
                                                                   std::string_view record_id, std::string_view text);

}  // namespace tw::services::privacy
