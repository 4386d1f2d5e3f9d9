#pragma once
// The registry operations every privacy writer shares: loading and saving the vault's
// private-entity registry, name normalisation and lookup, token minting and occurrence
// recording. Where the files lie, the empty registry and the review-item files are the
// vault's (services/vault/privacy_files.hpp).
//
// Callers load the registry once, change the copy in memory and save it once, all while
// holding the vault's write lock (services/vault_lock.hpp).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "services/vault/privacy_files.hpp"
#include "services/vault/skipped_files.hpp"

namespace tw::services::privacy {

// The whole registry, for the commands that change it (read_entity_registry). Those that only
// read names use `load_registry_names` (services/vault/privacy_files.hpp).
std::expected<records::PrivateEntityRegistry, AppError> load_entity_registry(const std::filesystem::path& vault_folder);
// Also leaves the names view's cache (services/vault/privacy_files.hpp) describing what it wrote.
std::expected<void, AppError> save_entity_registry(const std::filesystem::path& vault_folder,
                                                   const records::PrivateEntityRegistry& registry);
// The names view lacks occurrences: saving it would drop them.
std::expected<void, AppError> save_entity_registry(const std::filesystem::path& vault_folder,
                                                   const records::PrivateEntityRegistryNames& names) = delete;

// ASCII letters and digits only, letters lower-cased: "Acme, Inc." -> "acmeinc".
std::string normalize_entity_name(std::string_view name);
// The same, appended to `out`.
void append_normalized_entity_name(std::string& out, std::string_view name);

// The digits a phone number is dialled by: its decimal digits (of any script, as the phone
// detector reads them) in order, less a country code 1 in front of ten more. Empty unless ten
// remain, so no other text has phone digits.
std::string phone_digits(std::string_view text);

// Positions, in list order, of every entity whose normalised canonical name or whose
// non-rejected alias (stored normalisedValue, compared as stored) equals `normalized`.
// Status and type are ignored. An empty name identifies nothing and finds no entity.
std::vector<std::size_t> find_entity_by_normalized_name(const std::vector<records::PrivateEntity>& entities,
                                                        std::string_view normalized);

// "[PREFIX_N]" from the type's only-growing counter.
std::string mint_public_token(records::PrivateEntityRegistry& registry, records::EntityType type);

// A fresh entity with id, token, revision 1 and the times set; the caller fills the rest and
// appends it.
records::PrivateEntity build_new_entity(records::PrivateEntityRegistry& registry, records::EntityType type,
                                        const std::string& now);

// "chars:<start>-<end>".
std::string make_locator(std::size_t start, std::size_t end);

// The text between two byte offsets, or "" when start > end, an offset is past the end or
// either falls inside a multi-byte character.
std::string slice_on_char_boundaries(std::string_view text, std::size_t start, std::size_t end);

// Refreshes `lastSeenAt` of the occurrence at the same record id and locator, or appends a new
// one (identity confidence 1.0) and raises the entity's revision.
void record_entity_occurrence(records::PrivateEntity& entity, std::string_view record_type, std::string_view record_id,
                              std::string_view text, std::size_t start, std::size_t end, float extraction_confidence,
                              float type_confidence, const std::string& now);

// Lookups over one registry in memory, built in one pass over it, so a scan or a resolution
// costs what it reads and writes rather than a walk of every list per question: entities by
// id, occurrences by (record id, locator), entities by name. With a record id, only that
// record's occurrences are indexed (what a scan of it asks about). Callers that append
// entities or occurrences keep it in step through `add_entity` and `record_occurrence`.
class RegistryIndex {
 public:
  explicit RegistryIndex(const records::PrivateEntityRegistry& registry,
                         std::optional<std::string_view> only_record_id = std::nullopt);

  std::optional<std::size_t> entity_by_id(std::string_view entity_id) const;

  // (entity position, occurrence position) of every occurrence at the record id and locator,
  // in registry order.
  std::vector<std::pair<std::size_t, std::size_t>> occurrences_at(std::string_view record_id,
                                                                  std::string_view locator) const;
  bool holds_occurrence(std::string_view record_id, std::string_view locator) const;
  // The first provisional entity holding an occurrence at the record id and locator.
  std::optional<std::size_t> provisional_at(const records::PrivateEntityRegistry& registry, std::string_view record_id,
                                            std::string_view locator) const;

  // Positions, in list order, of the entities a name identifies: the lookup by normalised name
  // (`find_entity_by_normalized_name`), joined with the entities whose canonical name or
  // non-rejected alias compares equal to the name in the folded view (core/name_match.hpp).
  std::vector<std::size_t> find_by_name(std::string_view normalized, std::string_view key) const;

  // Positions, in list order, of the phone entities (neither merged nor archived) whose
  // canonical name or non-rejected alias has these `phone_digits`, whatever their punctuation.
  std::vector<std::size_t> find_phone(std::string_view digits) const;

  // Indexes an entity just appended at `position` (its names and occurrences).
  void add_entity(const records::PrivateEntity& entity, std::size_t position);

  // `record_entity_occurrence` on the entity at `position`, answered through the index.
  void record_occurrence(records::PrivateEntityRegistry& registry, std::size_t position, std::string_view record_type,
                         std::string_view record_id, std::string_view text, std::size_t start, std::size_t end,
                         float extraction_confidence, float type_confidence, const std::string& now);

 private:
  // Occurrences are chained per hash of (record id, locator) and checked against the registry
  // on lookup: a scan indexes tens of thousands, and a node per key holding copies of both
  // strings cost more than the scan itself.
  struct Held {
    std::uint32_t entity;
    std::uint32_t occurrence;
    std::uint32_t next;
  };
  // The chains' heads, open addressing by hash (0 marks a free slot).
  struct Chain {
    std::uint64_t hash = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
  };
  static constexpr std::uint32_t kEnd = UINT32_MAX;
  static std::uint64_t occurrence_hash(std::string_view record_id, std::string_view locator);
  const Chain* find_chain(std::uint64_t hash) const;
  Chain& chain_for(std::uint64_t hash, bool& fresh);
  void index_occurrence(const records::EntityOccurrence& occurrence, std::size_t entity, std::size_t position);
  template <class Visit>
  void visit_at(std::string_view record_id, std::string_view locator, Visit&& visit) const;

  const records::PrivateEntityRegistry* registry_;
  std::optional<std::string> only_record_id_;
  std::unordered_map<std::string, std::size_t> by_id_;
  std::vector<Chain> chains_;
  std::size_t chains_used_ = 0;
  std::vector<Held> held_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_normalized_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_key_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_phone_;
};

// A review id or record id that may become a file name: not empty, not "." or "..", and
// without "/", "\" or ":" (nor a NUL byte).
bool is_plain_file_name(std::string_view name);

}  // namespace tw::services::privacy
