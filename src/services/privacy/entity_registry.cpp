/*
 * Loads and saves the entity registry, normalises names and phone numbers, and records where
 * entities occur in records. RegistryIndex answers the same lookups from hash tables, by id, name,
 * phone digits or place. It stores positions in the registry's vectors instead of copies, so
 * entities and occurrences must not be reordered or removed while it is in use. A new entity goes
 * through add_entity and a new occurrence through record_occurrence, or later lookups will miss
 * them.
 */
#include "services/privacy/entity_registry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <unicode/uchar.h>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/name_match.hpp"
#include "core/outcome.hpp"
#include "core/unicode_text.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/streamed_vault_write.hpp"
#include "io_utils/vault_file.hpp"
#include "json/record_stream.hpp"
#include "records/vault/vault_document.hpp"
#include "io_utils/path_text.hpp"

namespace tw::services::privacy {

namespace fs = std::filesystem;
namespace r = tw::records;

namespace {

// The members of the registry file as it lies that this build does not declare. A file this
// program's writer put in place (the names cache vouches for its stamp) holds them after its own
// last member, so only its end is read; any other file is read whole.
std::string kept_members(const fs::path& vault_folder) {
  // Returns the text of those members, or nothing when the file cannot be opened, as before the
  // first save.
  static constexpr auto declared = io::declared_keys<r::PrivateEntityRegistry>();
  auto fd = io::open_vault_file(vault_folder, registry_path(vault_folder));
  if (!fd) return {};
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return {};
  if (registry_written_here(vault_folder, io::file_stamp_of(st))) {
    // Reads at most the last 1 MiB: for a 5 MiB file, from is 4 MiB.
    constexpr off_t kTail = off_t{1} << 20;
    const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
    std::string tail(static_cast<std::size_t>(st.st_size - from), '\0');
    // The line break and exact two-space indent match only a top-level member of the
    // pretty-printed file; a nested member of the same name is indented further.
    const std::string marker = "\n  \"" + std::string(declared.back()) + "\":";
    // After a short read, or when the last declared member starts before the tail, control falls
    // through to reading the whole file.
    if (::pread(fd->get(), tail.data(), tail.size(), from) == static_cast<ssize_t>(tail.size()) &&
        tail.find(marker) != std::string::npos)
      return io::unknown_members(tail, declared, declared.back());
  }
  auto old = io::read_vault_bytes(vault_folder, registry_path(vault_folder));
  return old ? io::unknown_members(*old, declared, {}) : std::string();
}

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::expected<r::PrivateEntityRegistry, AppError> load_entity_registry(const fs::path& vault_folder) {
  return read_entity_registry(vault_folder);
}

// The kept members have to be read before the write, which replaces the file they come from.
std::expected<void, AppError> save_entity_registry(const fs::path& vault_folder, const r::PrivateEntityRegistry& registry) {
  // Members this build does not know (a newer build's, the user's own) go back as they were.
  const std::string kept = kept_members(vault_folder);
  // Written out as it is made, in pieces: never held whole, never copied as a buffer grows.
  TW_CHECK(io::write_vault_atomic_streamed(vault_folder, registry_path(vault_folder), [&](io::WriteBehind& file) {
    io::MembersBeforeClose with_kept(io::WriteBehind::sink, &file, kept);
    return json::write_pretty_streamed(registry, io::MembersBeforeClose::sink, &with_kept) && with_kept.finish();
  }));
  // Reached only after the file is in place, because kept_members later relies on the cache to
  // recognise the file by its stamp.
  write_registry_names_cache(vault_folder, registry);
  return {};
}

// Reduces a name to its ASCII letters and digits in lower case: "Acme Corp-2" becomes "acmecorp2"
// and "Café" becomes "caf". A name without any gives an empty string, which the lookups treat as
// no match.
std::string normalize_entity_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  append_normalized_entity_name(out, name);
  return out;
}

// Appends without clearing, so a caller can reuse one buffer or build a longer key.
void append_normalized_entity_name(std::string& out, std::string_view name) {
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_ascii_alnum(c)) continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
  }
}

// Reduces a phone number to ten ASCII digits, or to an empty string when it doesn't have that
// many. "+1 (555) 010-0199" yields eleven digits starting with 1, so the 1 is dropped and
// 5550100199 remains.
std::string phone_digits(std::string_view text) {
  std::string digits;
  for (std::size_t at = 0; at < text.size();) {
    // next_code_point moves at forward, which is what advances the loop. Decimal digits of other
    // scripts count too, and ICU answers -1 for characters that are not digits.
    const auto value = u_charDigitValue(static_cast<UChar32>(next_code_point(text, at)));
    if (value >= 0 && value <= 9) digits.push_back(static_cast<char>('0' + value));
  }
  if (digits.size() == 11 && digits.front() == '1') digits.erase(0, 1);
  if (digits.size() != 10) digits.clear();
  return digits;
}

// Scans every entity and returns the matching positions in ascending order. Entity status is not
// looked at, so merged or archived entities can be among them; only rejected aliases are passed
// over.
std::vector<std::size_t> find_entity_by_normalized_name(const std::vector<r::PrivateEntity>& entities,
                                                        std::string_view normalized) {
  std::vector<std::size_t> found;
  // A name without ASCII letters or digits (a phone number in other digits) says nothing about
  // identity; matching it would merge unrelated detections.
  if (normalized.empty()) return found;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const auto& entity = entities[i];
    bool match = normalize_entity_name(entity.canonical_name) == normalized;
    for (std::size_t a = 0; !match && a < entity.aliases.size(); ++a) {
      const auto& alias = entity.aliases[a];
      match = alias.status != "rejected" && alias.normalized_value == normalized;
    }
    if (match) found.push_back(i);
  }
  return found;
}

std::string mint_public_token(r::PrivateEntityRegistry& registry, r::EntityType type) {
  return r::issue_public_token(registry, type);
}

// Fills in the id, type, token, times and first revision. The caller still has to set the name and
// add the entity to the registry, although the token has already been issued from that registry.
r::PrivateEntity build_new_entity(r::PrivateEntityRegistry& registry, r::EntityType type, const std::string& now) {
  r::PrivateEntity entity;
  entity.schema_version = 1;
  entity.entity_id = new_id("entity_");
  entity.entity_type = type;
  entity.public_token = mint_public_token(registry, type);
  entity.created_at = now;
  entity.updated_at = now;
  entity.revision = 1;
  return entity;
}

// Gives "chars:12-19" for a span from 12 to 19; the numbers are the byte offsets that
// slice_on_char_boundaries takes. Repeat sightings are found by comparing this string, so changing
// its format would make stored occurrences look new.
std::string make_locator(std::size_t start, std::size_t end) {
  return "chars:" + std::to_string(start) + "-" + std::to_string(end);
}

// Returns an empty string for a reversed or out-of-range span, and for one that would cut a UTF-8
// character: bytes 0 to 1 of "é" give nothing, 0 to 2 give the letter.
std::string slice_on_char_boundaries(std::string_view text, std::size_t start, std::size_t end) {
  if (start > end || end > text.size()) return {};
  auto on_boundary = [&](std::size_t at) {
    return at == text.size() || !is_continuation_byte(static_cast<unsigned char>(text[at]));
  };
  if (!on_boundary(start) || !on_boundary(end)) return {};
  return std::string(text.substr(start, end - start));
}

namespace {

// A first sighting of the entity at this place of the record.
void append_occurrence(r::PrivateEntity& entity, std::string_view record_type, std::string_view record_id,
                       const std::string& locator, std::string_view text, std::size_t start, std::size_t end,
                       float extraction_confidence, float type_confidence, const std::string& now) {
  r::EntityOccurrence occurrence;
  occurrence.occurrence_id = new_id("occurrence_");
  occurrence.record_type = std::string(record_type);
  occurrence.record_id = std::string(record_id);
  occurrence.locator = locator;
  // May be empty when the span doesn't fall on character boundaries; the occurrence is recorded
  // all the same.
  occurrence.matched_text = slice_on_char_boundaries(text, start, end);
  occurrence.extraction_confidence = extraction_confidence;
  occurrence.type_confidence = type_confidence;
  occurrence.identity_match_confidence = 1.0f;
  occurrence.first_seen_at = now;
  occurrence.last_seen_at = now;
  entity.occurrences.push_back(std::move(occurrence));
  // Only a new sighting counts as a change to the entity. Seeing the same place again moves
  // last_seen_at alone.
  entity.updated_at = now;
  ++entity.revision;
}

}  // namespace

// Works without an index by walking the entity's own occurrences. The record id and locator
// identify a place; the record type is not compared.
void record_entity_occurrence(r::PrivateEntity& entity, std::string_view record_type, std::string_view record_id,
                              std::string_view text, std::size_t start, std::size_t end, float extraction_confidence,
                              float type_confidence, const std::string& now) {
  const std::string locator = make_locator(start, end);
  for (auto& occurrence : entity.occurrences) {
    if (occurrence.record_id == record_id && occurrence.locator == locator) {
      occurrence.last_seen_at = now;
      return;
    }
  }
  append_occurrence(entity, record_type, record_id, locator, text, start, end, extraction_confidence, type_confidence,
                    now);
}

// Keeps a pointer to the registry, which must therefore outlive the index and stay where it is.
// The optional record id limits only the occurrences held; names, phones and ids of all entities
// are indexed either way.
RegistryIndex::RegistryIndex(const r::PrivateEntityRegistry& registry, std::optional<std::string_view> only_record_id)
    : registry_(&registry) {
  if (only_record_id) only_record_id_ = std::string(*only_record_id);
  by_id_.reserve(registry.entities.size());
  for (std::size_t i = 0; i < registry.entities.size(); ++i) add_entity(registry.entities[i], i);
}

std::uint64_t RegistryIndex::occurrence_hash(std::string_view record_id, std::string_view locator) {
  const std::uint64_t a = std::hash<std::string_view>{}(record_id);
  const std::uint64_t b = std::hash<std::string_view>{}(locator);
  const std::uint64_t h = a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  // Zero marks an empty slot in the table, so a real hash of zero is moved to 1. The clash this
  // can cause is harmless because visit_at compares the strings themselves.
  return h == 0 ? 1 : h;
}

const RegistryIndex::Chain* RegistryIndex::find_chain(std::uint64_t hash) const {
  if (chains_.empty()) return nullptr;
  const std::size_t mask = chains_.size() - 1;
  // Probes the following slots until it meets the hash or an empty slot. The table size is a power
  // of two, so the mask wraps the position, and chain_for keeps at least half the slots empty, so
  // the loop ends.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    if (chains_[at].hash == hash) return &chains_[at];
    if (chains_[at].hash == 0) return nullptr;
  }
}

RegistryIndex::Chain& RegistryIndex::chain_for(std::uint64_t hash, bool& fresh) {
  // Starts at 64 slots and doubles before more than half are used: the 32nd chain still fits in
  // 64, the 33rd grows the table to 128. Growing moves the chains, so a reference returned earlier
  // is no longer valid.
  if (2 * (chains_used_ + 1) > chains_.size()) {
    std::vector<Chain> old(std::max<std::size_t>(64, 2 * chains_.size()));
    old.swap(chains_);
    const std::size_t mask = chains_.size() - 1;
    // Slots depend on the mask, so each chain is placed anew; its first and last are indices into
    // held_ and stay right.
    for (const Chain& chain : old) {
      if (chain.hash == 0) continue;
      std::size_t at = chain.hash & mask;
      while (chains_[at].hash != 0) at = (at + 1) & mask;
      chains_[at] = chain;
    }
  }
  const std::size_t mask = chains_.size() - 1;
  std::size_t at = hash & mask;
  while (chains_[at].hash != 0 && chains_[at].hash != hash) at = (at + 1) & mask;
  // Tells the caller that first and last are not set yet.
  fresh = chains_[at].hash == 0;
  if (fresh) {
    chains_[at].hash = hash;
    ++chains_used_;
  }
  return chains_[at];
}

void RegistryIndex::index_occurrence(const r::EntityOccurrence& occurrence, std::size_t entity, std::size_t position) {
  if (only_record_id_ && occurrence.record_id != *only_record_id_) return;
  const auto at = static_cast<std::uint32_t>(held_.size());
  held_.push_back({static_cast<std::uint32_t>(entity), static_cast<std::uint32_t>(position), kEnd});
  bool fresh = false;
  Chain& chain = chain_for(occurrence_hash(occurrence.record_id, occurrence.locator), fresh);
  if (fresh) {
    chain.first = at;
  } else {
    // Linking at the tail keeps the occurrences of one hash in the order they were indexed, which
    // is the order visit_at follows.
    held_[chain.last].next = at;
  }
  chain.last = at;
}

// Calls visit for each indexed occurrence at this place until it returns false. Different places
// can share a hash and so a chain, which is why both strings are compared again.
template <class Visit>
void RegistryIndex::visit_at(std::string_view record_id, std::string_view locator, Visit&& visit) const {
  const Chain* chain = find_chain(occurrence_hash(record_id, locator));
  if (chain == nullptr) return;
  for (std::uint32_t at = chain->first; at != kEnd; at = held_[at].next) {
    const Held& held = held_[at];
    const auto& occurrence = registry_->entities[held.entity].occurrences[held.occurrence];
    if (occurrence.record_id == record_id && occurrence.locator == locator && !visit(held.entity, held.occurrence))
      return;
  }
}

void RegistryIndex::add_entity(const r::PrivateEntity& entity, std::size_t position) {
  // If two entities share an id, the first one added keeps it.
  by_id_.try_emplace(entity.entity_id, position);
  for (std::size_t o = 0; o < entity.occurrences.size(); ++o) index_occurrence(entity.occurrences[o], position, o);
  auto put = [&](std::unordered_map<std::string, std::vector<std::size_t>>& map, std::string key) {
    if (key.empty()) return;
    auto& list = map[std::move(key)];
    // Comparing with the last position is enough to avoid duplicates, because one call adds a
    // single position. A canonical name and an alias with the same key thus list the entity once.
    if (list.empty() || list.back() != position) list.push_back(position);
  };
  put(by_normalized_, normalize_entity_name(entity.canonical_name));
  put(by_key_, name_key(entity.canonical_name));
  // Merged and archived phone entities stay out of the phone lookup but can still be found by
  // name.
  const bool phone = entity.entity_type == r::EntityType::phone && entity.status != r::EntityStatus::merged &&
                     entity.status != r::EntityStatus::archived;
  if (phone) put(by_phone_, phone_digits(entity.canonical_name));
  for (const auto& alias : entity.aliases) {
    if (alias.status == "rejected") continue;
    put(by_normalized_, alias.normalized_value);
    put(by_key_, name_key(alias.value));
    if (phone) put(by_phone_, phone_digits(alias.value));
  }
}

// Expects the output of phone_digits, whose empty result for an unusable number finds nothing.
std::vector<std::size_t> RegistryIndex::find_phone(std::string_view digits) const {
  if (digits.empty()) return {};
  const auto it = by_phone_.find(std::string(digits));
  return it == by_phone_.end() ? std::vector<std::size_t>{} : it->second;
}

std::optional<std::size_t> RegistryIndex::entity_by_id(std::string_view entity_id) const {
  const auto it = by_id_.find(std::string(entity_id));
  if (it == by_id_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::size_t, std::size_t>> RegistryIndex::occurrences_at(std::string_view record_id,
                                                                               std::string_view locator) const {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  visit_at(record_id, locator, [&](std::size_t entity, std::size_t occurrence) {
    found.emplace_back(entity, occurrence);
    return true;
  });
  return found;
}

// Stops at the first match instead of collecting them all as occurrences_at does.
bool RegistryIndex::holds_occurrence(std::string_view record_id, std::string_view locator) const {
  bool held = false;
  visit_at(record_id, locator, [&](std::size_t, std::size_t) {
    held = true;
    return false;
  });
  return held;
}

// Answers the first provisional entity indexed at this place. Status is read from the registry
// passed in, which must have its entities at the indexed positions.
std::optional<std::size_t> RegistryIndex::provisional_at(const r::PrivateEntityRegistry& registry,
                                                         std::string_view record_id, std::string_view locator) const {
  std::optional<std::size_t> found;
  visit_at(record_id, locator, [&](std::size_t entity, std::size_t) {
    if (registry.entities[entity].status != r::EntityStatus::provisional) return true;
    found = entity;
    return false;
  });
  return found;
}

// Joins the matches by normalised name and by name key. An entity found both ways would appear
// twice, so the positions are sorted and made unique; the result is in ascending order.
std::vector<std::size_t> RegistryIndex::find_by_name(std::string_view normalized, std::string_view key) const {
  std::vector<std::size_t> found;
  auto take = [&](const std::unordered_map<std::string, std::vector<std::size_t>>& map, std::string_view k) {
    if (k.empty()) return;
    const auto it = map.find(std::string(k));
    if (it != map.end()) found.insert(found.end(), it->second.begin(), it->second.end());
  };
  take(by_normalized_, normalized);
  take(by_key_, key);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// The indexed counterpart of record_entity_occurrence. The registry passed must be the one the
// index was built over, since the positions found are used to change it.
void RegistryIndex::record_occurrence(r::PrivateEntityRegistry& registry, std::size_t position,
                                      std::string_view record_type, std::string_view record_id, std::string_view text,
                                      std::size_t start, std::size_t end, float extraction_confidence,
                                      float type_confidence, const std::string& now) {
  auto& entity = registry.entities[position];
  const std::string locator = make_locator(start, end);
  bool seen = false;
  visit_at(record_id, locator, [&](std::size_t held, std::size_t occurrence) {
    // Another entity may hold the same place, so the search goes on until it meets this entity's
    // own occurrence.
    if (held != position) return true;
    entity.occurrences[occurrence].last_seen_at = now;
    seen = true;
    return false;
  });
  if (seen) return;
  // Not in the index: an index limited to another record never answers for this one.
  if (only_record_id_ && record_id != *only_record_id_) {
    record_entity_occurrence(entity, record_type, record_id, text, start, end, extraction_confidence, type_confidence,
                             now);
    return;
  }
  const std::size_t before = entity.occurrences.size();
  append_occurrence(entity, record_type, record_id, locator, text, start, end, extraction_confidence, type_confidence,
                    now);
  // Without this, recording the same place again through the index would append a second
  // occurrence.
  index_occurrence(entity.occurrences[before], position, before);
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length of 4 brings the NUL byte into the set, where a plain literal would end
  // before it. Both slashes and the colon are refused as well.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace tw::services::privacy
