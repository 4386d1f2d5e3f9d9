#include "services/privacy/lazy_entity_registry.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <utility>

#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/streamed_vault_write.hpp"
#include "io_utils/vault_file.hpp"
#include "json/record.hpp"
#include "json/record_stream.hpp"
#include "services/vault/privacy_files.hpp"

namespace tw::services::privacy {

namespace {

namespace r = tw::records;

// An entity's occurrence list as read: the elements kept as their bytes when they are exactly
// the writer's, else parsed. Written as the kept bytes followed by the parsed elements.
struct HeldOccurrences {
  std::vector<r::EntityOccurrence> parsed;
  const char* open = nullptr;        // the list's "[" when elements are kept
  const char* kept_begin = nullptr;  // first byte of the first element ...
  const char* kept_end = nullptr;    // ... and past the last one, separators between included
  std::vector<std::uint64_t> record_hashes;
  std::string_view kept_text;  // what is written back
};

struct LazyEntity : r::PrivateEntity {
  HeldOccurrences held;
};

struct LazyRegistry : r::PrivateEntityRegistry {
  std::vector<LazyEntity> lazy_entities;
};

std::uint64_t record_hash(std::string_view record_id) { return std::hash<std::string_view>{}(record_id); }

// Set while a registry is read whose bytes this program's writer put in place (the names cache
// vouches for the file's stamp): its occurrence lists are then found by their lines alone.
thread_local bool reading_written_layout = false;

struct WrittenLayoutScope {
  explicit WrittenLayoutScope(bool written) { reading_written_layout = written; }
  ~WrittenLayoutScope() { reading_written_layout = false; }
  WrittenLayoutScope(const WrittenLayoutScope&) = delete;
  WrittenLayoutScope& operator=(const WrittenLayoutScope&) = delete;
};

}  // namespace

}  // namespace tw::services::privacy

namespace tw::json {

namespace lazy = tw::services::privacy;

// The entity and the registry as declared for the whole read, but for where the occurrences go.
template <>
struct RecordDecl<lazy::LazyEntity> {
  using R = lazy::LazyEntity;
  using E = tw::records::PrivateEntity;
  static constexpr std::string_view name = RecordDecl<E>::name;
  static constexpr bool strict = RecordDecl<E>::strict;
  static constexpr auto unknown_members = RecordDecl<E>::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &E::schema_version),
      field("entityId", &E::entity_id),
      field("entityType", &E::entity_type),
      field("canonicalName", &E::canonical_name),
      field("publicToken", &E::public_token),
      optional("publicDescription", &E::public_description),
      field("sensitivity", &E::sensitivity),
      field("status", &E::status),
      defaulted("aliases", &E::aliases),
      defaulted("relationships", &E::relationships),
      defaulted("occurrences", &R::held),
      optional("redirectToEntityId", &E::redirect_to_entity_id),
      defaulted("retiredTokens", &E::retired_tokens),
      field("notes", &E::notes),
      field("createdAt", &E::created_at),
      field("updatedAt", &E::updated_at),
      field("revision", &E::revision));
};

template <>
struct RecordDecl<lazy::LazyRegistry> {
  using R = lazy::LazyRegistry;
  using G = tw::records::PrivateEntityRegistry;
  static constexpr std::string_view name = RecordDecl<G>::name;
  static constexpr bool strict = RecordDecl<G>::strict;
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &G::schema_version),
      field("registryId", &G::registry_id),
      field("vaultId", &G::vault_id),
      defaulted("tokenCounters", &G::token_counters),
      defaulted("entities", &R::lazy_entities),
      defaulted("tokenRedirects", &G::token_redirects),
      defaulted("ignoredTerms", &G::ignored_terms),
      field("createdAt", &G::created_at),
      field("updatedAt", &G::updated_at),
      field("revision", &G::revision));
};

namespace detail {

// Same keys, same presences, same order as the records they stand for: the same messages and
// the same array form.
template <class A, class B>
constexpr bool same_layout() {
  using FA = std::remove_cvref_t<decltype(RecordDecl<A>::fields)>;
  using FB = std::remove_cvref_t<decltype(RecordDecl<B>::fields)>;
  if constexpr (std::tuple_size_v<FA> != std::tuple_size_v<FB>) {
    return false;
  } else {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return ((std::get<I>(RecordDecl<A>::fields).key == std::get<I>(RecordDecl<B>::fields).key &&
               std::tuple_element_t<I, FA>::presence == std::tuple_element_t<I, FB>::presence) &&
              ...);
    }(std::make_index_sequence<std::tuple_size_v<FA>>{});
  }
}
static_assert(same_layout<lazy::LazyEntity, tw::records::PrivateEntity>());
static_assert(same_layout<lazy::LazyRegistry, tw::records::PrivateEntityRegistry>());

namespace {

// Where the pretty writer puts an occurrence list: the registry, its entities, the entity, the
// list. The elements' braces stand at this indent, their keys two further, the list's close
// bracket two less.
constexpr std::size_t kElementIndent = 8;

using OccurrenceFields = std::remove_cvref_t<decltype(RecordDecl<tw::records::EntityOccurrence>::fields)>;
constexpr std::size_t kOccurrenceFields = std::tuple_size_v<OccurrenceFields>;

bool take(const char*& p, const char* end, std::string_view text) {
  if (static_cast<std::size_t>(end - p) < text.size() || std::memcmp(p, text.data(), text.size()) != 0) return false;
  p += text.size();
  return true;
}

// A newline and `indent` spaces, after `lead`.
bool take_break(const char*& p, const char* end, std::string_view lead, std::size_t indent) {
  if (!take(p, end, lead) || !take(p, end, "\n")) return false;
  if (static_cast<std::size_t>(end - p) < indent) return false;
  for (std::size_t k = 0; k < indent; ++k)
    if (p[k] != ' ') return false;
  p += indent;
  return true;
}

// Compares the read bytes of occurrences with what the writer makes of their values.
class CanonicalCheck {
 public:
  CanonicalCheck() {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((heads_[I] = std::string(I == 0 ? "" : ",") + "\n" + std::string(kElementIndent + 2, ' ') + "\"" +
                    std::string(std::get<I>(RecordDecl<tw::records::EntityOccurrence>::fields).key) + "\": "),
       ...);
    }(std::make_index_sequence<kOccurrenceFields>{});
  }

  bool element(const char* p, const char* end, const tw::records::EntityOccurrence& o) {
    if (!take(p, end, "{")) return false;
    const bool fields = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (field<I>(p, end, o) && ...);
    }(std::make_index_sequence<kOccurrenceFields>{});
    return fields && take_break(p, end, "", kElementIndent) && take(p, end, "}") && p == end;
  }

 private:
  template <std::size_t I>
  bool field(const char*& p, const char* end, const tw::records::EntityOccurrence& o) {
    if (!take(p, end, heads_[I])) return false;
    const auto& value = o.*(std::get<I>(RecordDecl<tw::records::EntityOccurrence>::fields).member);
    using M = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<M, std::string>) {
      // Bytes that equal the value between quotes had no escape, so the writer writes them so.
      return take(p, end, "\"") && take(p, end, value) && take(p, end, "\"");
    } else {
      static_assert(std::is_same_v<M, float>, "an occurrence holds texts and confidences");
      const auto bits = std::bit_cast<std::uint32_t>(value);
      if (!known_[I] || bits_[I] != bits) {
        numbers_[I].clear();
        Writer w(true);
        w.f32(value);
        numbers_[I] = w.take();
        bits_[I] = bits;
        known_[I] = true;
      }
      return take(p, end, numbers_[I]);
    }
  }

  std::array<std::string, kOccurrenceFields> heads_;
  std::array<std::string, kOccurrenceFields> numbers_;
  std::array<std::uint32_t, kOccurrenceFields> bits_{};
  std::array<bool, kOccurrenceFields> known_{};
};

// The start of the line that holds an occurrence's record id, as the writer lays it out.
std::string record_id_line() {
  constexpr auto fields = RecordDecl<tw::records::EntityOccurrence>::fields;
  std::string_view key;
  auto find = [&](const auto& f) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.member)>, std::string tw::records::EntityOccurrence::*>)
      if (f.member == &tw::records::EntityOccurrence::record_id) key = f.key;
  };
  std::apply([&](const auto&... f) { (find(f), ...); }, fields);
  return std::string(kElementIndent + 2, ' ') + "\"" + std::string(key) + "\": \"";
}

}  // namespace

template <>
struct Codec<lazy::HeldOccurrences> {
  using List = std::vector<tw::records::EntityOccurrence>;

  // A list of the writer's own layout, read by its lines: no string of the writer holds a line
  // break, so a line that starts with the list's close bracket at its indent ends the list, and
  // the record ids stand on lines of their own. False, with the reader where it was, as soon as
  // the bytes are not what the writer writes; the list is then read as any other.
  static bool read_written(PullReader& r, lazy::HeldOccurrences& out) {
    static const std::string id_line = record_id_line();
    const char* open = r.position();
    const char* end = r.input_end();
    const char* p = open + 1;
    if (p != end && *p == ']') {
      r.move_to(p + 1);
      return true;
    }
    if (!take_break(p, end, "", kElementIndent) || p == end || *p != '{') return false;
    const char* first_element = p;
    const std::string_view close_line = "      ]";
    static_assert(kElementIndent - 2 == 6);
    std::uint64_t last_hash = 0;
    for (;;) {
      const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (nl == nullptr) return false;
      const char* line = nl + 1;
      const auto rest = static_cast<std::size_t>(end - line);
      if (rest >= close_line.size() && std::memcmp(line, close_line.data(), close_line.size()) == 0) {
        if (nl[-1] != '}') return false;
        out.open = open;
        out.kept_begin = first_element;
        out.kept_end = nl;
        r.move_to(line + close_line.size());
        break;
      }
      p = line;
      // Every line of an element has the same indent and differs from the id line in the key
      // that follows: one word compared there turns almost all of them away.
      constexpr std::size_t kKeyAt = kElementIndent + 2;
      if (rest > id_line.size() &&
          (id_line.size() < kKeyAt + 8 || std::memcmp(line + kKeyAt, id_line.data() + kKeyAt, 8) == 0) &&
          std::memcmp(line, id_line.data(), id_line.size()) == 0) {
        const char* value = line + id_line.size();
        const auto* quote = static_cast<const char*>(std::memchr(value, '"', static_cast<std::size_t>(end - value)));
        if (quote == nullptr) return false;
        const std::string_view id(value, static_cast<std::size_t>(quote - value));
        // An escaped id is not its bytes: such a list is decoded.
        if (id.find('\\') != std::string_view::npos) return false;
        const std::uint64_t hash = lazy::record_hash(id);
        if (out.record_hashes.empty() || hash != last_hash) out.record_hashes.push_back(hash);
        last_hash = hash;
        p = quote + 1;
      }
    }
    std::sort(out.record_hashes.begin(), out.record_hashes.end());
    out.record_hashes.erase(std::unique(out.record_hashes.begin(), out.record_hashes.end()), out.record_hashes.end());
    return true;
  }

  // Reads the list exactly as the whole read does (the same messages at the same places).
  static bool read(PullReader& r, lazy::HeldOccurrences& out) {
    out = {};
    if (r.peek() != '[') return Codec<List>::read(r, out.parsed);
    if (lazy::reading_written_layout) {
      if (read_written(r, out)) return true;
      out = {};
    }
    const char* open = r.position();
    if (!r.enter()) return false;
    r.bump();
    CanonicalCheck check;
    tw::records::EntityOccurrence scratch;
    bool canonical = true;
    bool first = true;
    const char* gap = open + 1;
    const char* first_element = nullptr;
    for (;;) {
      const int k = r.array_next(first);
      if (k < 0) return false;
      if (k == 0) break;
      r.peek();
      const char* element = r.position();
      if (!Codec<tw::records::EntityOccurrence>::read(r, scratch)) return false;
      if (canonical) {
        const char* at = gap;
        canonical = take_break(at, element, first_element ? "," : "", kElementIndent) && at == element &&
                    check.element(element, r.position(), scratch);
      }
      if (!first_element) first_element = element;
      gap = r.position();
      out.record_hashes.push_back(lazy::record_hash(scratch.record_id));
    }
    const char* close = r.position() - 1;
    r.leave();
    if (!first_element) return true;
    const char* at = gap;
    if (canonical) canonical = take_break(at, close, "", kElementIndent - 2) && at == close;
    if (!canonical) {
      // Parsed again from its bytes, which have just read without error.
      out.record_hashes.clear();
      PullReader again(std::string_view(open, static_cast<std::size_t>(close + 1 - open)), false);
      return Codec<List>::read(again, out.parsed);
    }
    out.open = open;
    out.kept_begin = first_element;
    out.kept_end = gap;
    std::sort(out.record_hashes.begin(), out.record_hashes.end());
    out.record_hashes.erase(std::unique(out.record_hashes.begin(), out.record_hashes.end()), out.record_hashes.end());
    return true;
  }

  static void write(Writer& w, const lazy::HeldOccurrences& held) {
    if (held.kept_text.empty()) {
      Codec<List>::write(w, held.parsed);
      return;
    }
    w.begin_array();
    w.raw_value(held.kept_text);
    for (const auto& occurrence : held.parsed) Codec<tw::records::EntityOccurrence>::write(w, occurrence);
    w.end_array();
  }
};

}  // namespace detail

}  // namespace tw::json

namespace tw::services::privacy {

namespace fs = std::filesystem;

std::expected<LazyEntityRegistry, AppError> LazyEntityRegistry::load(const fs::path& vault_folder) {
  const fs::path path = registry_path(vault_folder);
  LazyEntityRegistry out;
  out.vault_folder_ = vault_folder;
  io::FileStamp stamp;
  out.bytes_ = TW_TRY(io::read_vault_utf8(vault_folder, path, &stamp));
  LazyRegistry lazy;
  {
    out.found_by_lines_ = registry_written_here(vault_folder, stamp);
    WrittenLayoutScope layout(out.found_by_lines_);
    json::detail::PullReader reader(out.bytes_, false);
    if (!json::detail::record_read<LazyRegistry>(reader, lazy) || !reader.finish())
      return std::unexpected(io::vault_json_error(vault_folder, path, reader.take_error()));
  }
  // A newer build's registry is refused here as by the whole read, so nothing of it is rewritten.
  TW_CHECK(io::check_record_version(vault_folder, path, static_cast<const r::PrivateEntityRegistry&>(lazy)));
  TW_CHECK(check_registry_owner(vault_folder, lazy.vault_id));

  std::vector<LazyEntity> entities = std::move(lazy.lazy_entities);
  out.registry_ = std::move(static_cast<r::PrivateEntityRegistry&>(lazy));
  out.registry_.entities.clear();
  out.registry_.entities.reserve(entities.size());
  out.kept_.reserve(entities.size());
  for (LazyEntity& entity : entities) {
    Kept kept;
    if (entity.held.kept_begin) {
      kept.open = static_cast<std::size_t>(entity.held.open - out.bytes_.data());
      kept.offset = static_cast<std::size_t>(entity.held.kept_begin - out.bytes_.data());
      kept.size = static_cast<std::size_t>(entity.held.kept_end - entity.held.kept_begin);
      kept.record_hashes = std::move(entity.held.record_hashes);
    }
    out.kept_.push_back(std::move(kept));
    r::PrivateEntity& whole = out.registry_.entities.emplace_back(std::move(static_cast<r::PrivateEntity&>(entity)));
    whole.occurrences = std::move(entity.held.parsed);
  }
  // The names view keeps a provisional entity's occurrences (the review queue asks for them).
  for (std::size_t i = 0; i < out.kept_.size(); ++i)
    if (out.registry_.entities[i].status == r::EntityStatus::provisional) TW_CHECK(out.materialise(i));
  return out;
}

std::expected<void, AppError> LazyEntityRegistry::materialise(std::size_t position) {
  Kept& kept = kept_[position];
  if (kept.size == 0) return {};
  std::vector<r::EntityOccurrence> parsed;
  // Read in place, so an error (of a list only found by its lines) names its line in the file.
  json::detail::PullReader reader(bytes_, false);
  reader.move_to(bytes_.data() + kept.open);
  if (!json::detail::Codec<std::vector<r::EntityOccurrence>>::read(reader, parsed))
    return std::unexpected(io::vault_json_error(vault_folder_, registry_path(vault_folder_), reader.take_error()));
  auto& occurrences = registry_.entities[position].occurrences;
  occurrences.insert(occurrences.begin(), std::make_move_iterator(parsed.begin()),
                     std::make_move_iterator(parsed.end()));
  kept = Kept{};
  return {};
}

std::expected<void, AppError> LazyEntityRegistry::prepare_for_record(std::string_view record_id) {
  const std::uint64_t hash = record_hash(record_id);
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].size != 0 && std::binary_search(kept_[i].record_hashes.begin(), kept_[i].record_hashes.end(), hash))
      TW_CHECK(materialise(i));
  }
  return {};
}

std::size_t LazyEntityRegistry::kept_entities() const {
  return static_cast<std::size_t>(std::count_if(kept_.begin(), kept_.end(), [](const Kept& k) { return k.size != 0; }));
}

std::expected<void, AppError> LazyEntityRegistry::save(const fs::path& vault_folder) {
  // The entities move into the writing form and back, whatever the write gives.
  LazyRegistry out;
  std::vector<r::PrivateEntity> entities = std::move(registry_.entities);
  static_cast<r::PrivateEntityRegistry&>(out) = std::move(registry_);
  out.entities.clear();
  out.lazy_entities.resize(entities.size());
  for (std::size_t i = 0; i < entities.size(); ++i) {
    LazyEntity& entity = out.lazy_entities[i];
    static_cast<r::PrivateEntity&>(entity) = std::move(entities[i]);
    entity.held.parsed = std::move(entity.occurrences);
    if (i < kept_.size() && kept_[i].size != 0)
      entity.held.kept_text = std::string_view(bytes_).substr(kept_[i].offset, kept_[i].size);
  }
  // Members this build does not know (a newer build's, the user's own) go back as they were. In a
  // file of this program's writer they follow its last member; any other is read whole.
  static constexpr auto declared = io::declared_keys<r::PrivateEntityRegistry>();
  const std::string kept = io::unknown_members(bytes_, declared, found_by_lines_ ? declared.back() : std::string_view{});
  auto written = io::write_vault_atomic_streamed(vault_folder, registry_path(vault_folder), [&](io::WriteBehind& file) {
    io::MembersBeforeClose with_kept(io::WriteBehind::sink, &file, kept);
    return json::write_pretty_streamed(out, io::MembersBeforeClose::sink, &with_kept) && with_kept.finish();
  });
  for (std::size_t i = 0; i < entities.size(); ++i) {
    LazyEntity& entity = out.lazy_entities[i];
    entity.occurrences = std::move(entity.held.parsed);
    entities[i] = std::move(static_cast<r::PrivateEntity&>(entity));
  }
  registry_ = std::move(static_cast<r::PrivateEntityRegistry&>(out));
  registry_.entities = std::move(entities);
  TW_CHECK(std::move(written));
  write_registry_names_cache(vault_folder, registry_);
  return {};
}

}  // namespace tw::services::privacy
