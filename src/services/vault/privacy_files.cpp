#include "services/vault/privacy_files.hpp"
#include "services/vault/record_copies.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/cache_file.hpp"
#include "io_utils/file_stamp.hpp"
#include "io_utils/vault_file.hpp"
#include "json/pull_reader.hpp"
#include "records/vault/vault_document.hpp"

namespace tw::services {

namespace fs = std::filesystem;
namespace r = tw::records;

fs::path registry_path(const fs::path& vault_folder) { return vault_folder / kRegistryRelativePath; }
fs::path review_items_folder(const fs::path& vault_folder) { return vault_folder / kReviewItemsRelativePath; }

r::PrivateEntityRegistry new_entity_registry(std::string_view vault_id) {
  const std::string now = now_rfc3339();
  r::PrivateEntityRegistry registry;
  registry.schema_version = 1;
  registry.registry_id = new_id("registry_");
  registry.vault_id = std::string(vault_id);
  registry.created_at = now;
  registry.updated_at = now;
  registry.revision = 1;
  return registry;
}

namespace {

// Raise the number whenever the registry's writer lays out occurrence lists differently: a
// cache of an older writer then no longer vouches for the file's layout.
constexpr std::string_view kNamesCacheMagic = "tellwick registry names 2";

// What the cache says of the registry's bytes: only read (any layout), or put in place by this
// program's writer (its layout exactly).
enum class RegistryOrigin : std::uint8_t { read = 0, written = 1 };

// The registry's stamp, or none when it cannot be opened (the whole read then says why).
std::optional<io::FileStamp> registry_stamp(const fs::path& vault_folder) {
  auto fd = io::open_vault_file(vault_folder, registry_path(vault_folder));
  if (!fd) return std::nullopt;
  struct stat st{};
  if (::fstat(fd->get(), &st) != 0) return std::nullopt;
  return io::file_stamp_of(st);
}

std::string encode_names_cache(const io::FileStamp& stamp, RegistryOrigin origin,
                               const r::PrivateEntityRegistryNames& names) {
  std::string out;
  io::put_cache_text(out, kNamesCacheMagic);
  io::put_cache_stamp(out, stamp);
  io::put_cache_number(out, static_cast<std::uint8_t>(origin));
  io::put_cache_text(out, json::write_compact<r::PrivateEntityRegistry>(names));
  return out;
}

struct CachedNames {
  RegistryOrigin origin = RegistryOrigin::read;
  std::string_view body;  // the names, compact
};

// What the cache holds when it describes the registry with this stamp. A file this program's
// writer put in place is still that write while its inode, size and modification time are (as
// the write journal knows its own writes): the journal's link to the old content, made by the
// next writer before it reads, and dropped after, moves the change time alone.
std::optional<CachedNames> cache_for(std::string_view bytes, const io::FileStamp& stamp) {
  io::CacheCursor cursor(bytes);
  std::string_view magic;
  io::FileStamp cached;
  std::uint8_t origin = 0;
  CachedNames out;
  if (!cursor.text(magic) || magic != kNamesCacheMagic || !cursor.stamp(cached) || !cursor.number(origin) ||
      origin > static_cast<std::uint8_t>(RegistryOrigin::written) || !cursor.text(out.body) || !cursor.done())
    return std::nullopt;
  out.origin = static_cast<RegistryOrigin>(origin);
  const bool same_write = out.origin == RegistryOrigin::written && cached.inode == stamp.inode &&
                          cached.size == stamp.size && cached.mtime_ns == stamp.mtime_ns;
  if (cached != stamp && !same_write) return std::nullopt;
  return out;
}

// The cached names when the cache describes the registry with this stamp.
std::optional<r::PrivateEntityRegistryNames> cached_names(const fs::path& vault_folder, const io::FileStamp& stamp) {
  const std::string bytes = io::read_cache_file(vault_folder, registry_names_cache_path(vault_folder));
  const auto cache = cache_for(bytes, stamp);
  if (!cache) return std::nullopt;
  auto registry = json::read_text<r::PrivateEntityRegistry>(cache->body);
  if (!registry) return std::nullopt;
  return r::PrivateEntityRegistryNames{std::move(*registry)};
}

}  // namespace

// A registry copied in from another vault would lend this one its private names. A vault.json
// that does not read is refused by open_vault itself; here it leaves nothing to compare.
std::expected<void, AppError> check_registry_owner(const fs::path& vault_folder, const std::string& registry_vault_id) {
  auto document = io::read_vault_json<r::VaultDocument>(vault_folder, vault_folder / "vault.json");
  if (document && registry_vault_id != document->vault_id)
    return std::unexpected(AppError(ErrorKind::InvalidVault, std::string(kRegistryRelativePath) +
                                                                 ": belongs to another vault (its vaultId " +
                                                                 registry_vault_id + " is not " +
                                                                 document->vault_id + " of vault.json)."));
  return {};
}

std::expected<void, AppError> check_registry_format(const fs::path& vault_folder) {
  auto fd = io::open_vault_file(vault_folder, registry_path(vault_folder));
  if (!fd) return {};
  char head[256];
  const ssize_t got = ::pread(fd->get(), head, sizeof head, 0);
  if (got <= 0) return {};
  json::detail::PullReader reader(std::string_view(head, static_cast<std::size_t>(got)), false);
  bool first = true;
  std::string_view key;
  json::detail::Number format;
  if (reader.peek() != '{') return {};
  reader.bump();
  if (reader.object_next(first, key) != 1 || key != "schemaVersion" || !reader.colon() ||
      !reader.read_number(format, "a number") || format.kind != json::detail::Number::Kind::unsigned_int)
    return {};
  const std::uint32_t known = r::PrivateEntityRegistry{}.schema_version;
  if (format.u > known) return std::unexpected(io::newer_version_error(vault_folder, registry_path(vault_folder), format.u, known));
  return {};
}

fs::path registry_names_cache_path(const fs::path& vault_folder) {
  return vault_folder / ".tellwick" / "search-cache" / "registry-names.cache";
}

std::expected<r::PrivateEntityRegistry, AppError> read_entity_registry(const fs::path& vault_folder) {
  auto registry = TW_TRY(io::read_vault_json<r::PrivateEntityRegistry>(vault_folder, registry_path(vault_folder)));
  TW_CHECK(check_registry_owner(vault_folder, registry.vault_id));
  return registry;
}

r::PrivateEntityRegistryNames registry_names_of(const r::PrivateEntityRegistry& registry) {
  r::PrivateEntityRegistryNames names;
  names.schema_version = registry.schema_version;
  names.registry_id = registry.registry_id;
  names.vault_id = registry.vault_id;
  names.token_counters = registry.token_counters;
  names.token_redirects = registry.token_redirects;
  names.ignored_terms = registry.ignored_terms;
  names.created_at = registry.created_at;
  names.updated_at = registry.updated_at;
  names.revision = registry.revision;
  names.entities.reserve(registry.entities.size());
  for (const r::PrivateEntity& entity : registry.entities) {
    r::PrivateEntity& copy = names.entities.emplace_back();
    copy.schema_version = entity.schema_version;
    copy.entity_id = entity.entity_id;
    copy.entity_type = entity.entity_type;
    copy.canonical_name = entity.canonical_name;
    copy.public_token = entity.public_token;
    copy.public_description = entity.public_description;
    copy.sensitivity = entity.sensitivity;
    copy.status = entity.status;
    copy.aliases = entity.aliases;
    copy.relationships = entity.relationships;
    if (entity.status == r::EntityStatus::provisional) copy.occurrences = entity.occurrences;
    copy.redirect_to_entity_id = entity.redirect_to_entity_id;
    copy.retired_tokens = entity.retired_tokens;
    copy.notes = entity.notes;
    copy.created_at = entity.created_at;
    copy.updated_at = entity.updated_at;
    copy.revision = entity.revision;
  }
  return names;
}

std::expected<r::PrivateEntityRegistryNames, AppError> load_registry_names(const fs::path& vault_folder) {
  const auto stamp = registry_stamp(vault_folder);
  if (stamp) {
    if (auto names = cached_names(vault_folder, *stamp)) {
      TW_CHECK(check_registry_owner(vault_folder, names->vault_id));
      return std::move(*names);
    }
  }
  auto registry = TW_TRY(read_entity_registry(vault_folder));
  auto names = registry_names_of(registry);
  // Kept only for a registry that has settled and was not replaced while it was read: a stamp
  // taken within a tick of a change could stay the same through the next one.
  if (stamp && io::stamp_settled(*stamp, io::wall_clock_ns()) && registry_stamp(vault_folder) == stamp)
    (void)io::write_cache_file(vault_folder, registry_names_cache_path(vault_folder), encode_names_cache(*stamp, RegistryOrigin::read, names));
  return names;
}

void write_registry_names_cache(const fs::path& vault_folder, const r::PrivateEntityRegistry& registry) {
  // The writer replaces the registry by renaming a file it has just made, so the stamp names a
  // new file whose bytes it knows: no need to wait for the stamp to settle.
  // A cache left from before (no write, a failed one) holds an older stamp and is not used.
  if (const auto stamp = registry_stamp(vault_folder))
    (void)io::write_cache_file(vault_folder, registry_names_cache_path(vault_folder),
                               encode_names_cache(*stamp, RegistryOrigin::written, registry_names_of(registry)));
}

bool registry_written_here(const fs::path& vault_folder, const io::FileStamp& stamp) {
  const std::string bytes = io::read_cache_file(vault_folder, registry_names_cache_path(vault_folder));
  const auto cache = cache_for(bytes, stamp);
  return cache && cache->origin == RegistryOrigin::written;
}

std::expected<std::vector<StoredReviewItem>, AppError> load_review_items(const fs::path& vault_folder,
                                                                         bool regular_files_only,
                                                                         SkippedFiles* skipped) {
  std::vector<StoredReviewItem> items;
  const fs::path folder = review_items_folder(vault_folder);
  // No folder, no items; a folder that is a link is refused by name.
  const auto entries = TW_TRY(io::list_vault_folder(vault_folder, folder));
  for (const io::VaultEntry& entry : entries) {
    const fs::path path = folder / entry.name;
    if (path.extension() != ".json" || path.stem().empty()) continue;
    if (regular_files_only && entry.kind == io::EntryKind::folder) continue;
    auto item = read_listed_record(vault_folder, path, &r::EntityReviewItem::review_item_id);
    if (!item) {
      if (!skipped) return std::unexpected(std::move(item.error()));
      skipped->add(item.error());
      continue;
    }
    items.push_back({path, std::move(*item)});
  }
  return items;
}

std::expected<std::uint64_t, AppError> count_pending_review_items(const fs::path& vault_folder,
                                                                  SkippedFiles* skipped) {
  auto items = TW_TRY(load_review_items(vault_folder, false, skipped));
  std::uint64_t count = 0;
  for (const auto& stored : items)
    if (stored.item.status == "pending") ++count;
  return count;
}

}  // namespace tw::services
