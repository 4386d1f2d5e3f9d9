#include "services/import/source_metadata_index.hpp"
#include "services/vault/record_copies.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "core/outcome.hpp"
#include "io_utils/cache_file.hpp"
#include "io_utils/file_stamp.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "io_utils/whole_file.hpp"
#include "json/record.hpp"
#include "services/import/stored_sources.hpp"
#include "services/vault/operation_journal.hpp"

namespace tw::services::import {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view index_magic = "TWSRCIDX3\n";
constexpr std::size_t rewrite_after_reads = 16;

using io::FileStamp;

// A cache file entry; its texts view into the cache file's bytes (or into a summary read
// fresh), so looking through 10,000 of them allocates nothing.
struct Entry {
  std::string_view name;
  FileStamp stamp;
  std::string_view source_id;
  records::SourceType source_type{};
  std::string_view display_name;
  std::string_view stored_path;
  std::string_view original_file_name;
  std::string_view imported_at;
  records::ExtractionStatus extraction_status{};
  records::PrivacyScanStatus privacy_scan_status{};
  std::string_view content_hash;
  std::optional<std::string_view> extraction_error;
};

Entry entry_of(std::string_view name, const FileStamp& stamp, const SourceMetadataSummary& summary) {
  const auto& v = summary.view;
  return Entry{name,
               stamp,
               v.source_id,
               v.source_type,
               v.display_name,
               v.stored_path,
               v.original_file_name,
               v.imported_at,
               v.extraction_status,
               v.privacy_scan_status,
               summary.content_hash,
               v.extraction_error ? std::optional<std::string_view>(*v.extraction_error) : std::nullopt};
}

SourceMetadataSummary summary_of(const Entry& e) {
  return SourceMetadataSummary{
      records::SourceListItemView{std::string(e.source_id), e.source_type, std::string(e.display_name),
                                  std::string(e.stored_path), std::string(e.original_file_name),
                                  std::string(e.imported_at), e.extraction_status, e.privacy_scan_status,
                                  std::nullopt,
                                  e.extraction_error ? std::optional<std::string>(*e.extraction_error) : std::nullopt},
      std::string(e.content_hash)};
}

// ---- the cache file: magic, count, then per entry the stamp, ten length-prefixed texts and
// the extraction error (a presence byte, then its text when present)

std::string encode_index(const std::vector<Entry>& entries) {
  std::size_t size = index_magic.size() + 4;
  for (const Entry& e : entries) {
    size += 32 + 11 * 4 + 1 + e.name.size() + e.source_id.size() + e.display_name.size() + e.stored_path.size() +
            e.original_file_name.size() + e.imported_at.size() + e.content_hash.size() + 3 * 24 +
            (e.extraction_error ? 4 + e.extraction_error->size() : 0);
  }
  std::string out;
  out.reserve(size);
  out += index_magic;
  io::put_cache_number(out, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    io::put_cache_number(out, e.stamp.inode);
    io::put_cache_number(out, e.stamp.size);
    io::put_cache_number(out, e.stamp.mtime_ns);
    io::put_cache_number(out, e.stamp.ctime_ns);
    io::put_cache_text(out, e.name);
    io::put_cache_text(out, e.source_id);
    io::put_cache_text(out, json::enum_text(e.source_type));
    io::put_cache_text(out, e.display_name);
    io::put_cache_text(out, e.stored_path);
    io::put_cache_text(out, e.original_file_name);
    io::put_cache_text(out, e.imported_at);
    io::put_cache_text(out, json::enum_text(e.extraction_status));
    io::put_cache_text(out, json::enum_text(e.privacy_scan_status));
    io::put_cache_text(out, e.content_hash);
    io::put_cache_number(out, static_cast<std::uint8_t>(e.extraction_error.has_value()));
    if (e.extraction_error) io::put_cache_text(out, *e.extraction_error);
  }
  return out;
}

template <class E>
bool enum_field(io::CacheCursor& cursor, E& out) {
  std::string_view text;
  if (!cursor.text(text)) return false;
  auto value = json::enum_from_text<E>(text);
  if (!value) return false;
  out = *value;
  return true;
}

// Anything that does not decode cleanly is no cache at all. The entries view into `bytes`.
std::vector<Entry> decode_index(std::string_view bytes) {
  if (!bytes.starts_with(index_magic)) return {};
  io::CacheCursor cursor(bytes.substr(index_magic.size()));
  std::uint32_t count = 0;
  if (!cursor.number(count)) return {};
  std::vector<Entry> entries;
  entries.reserve(std::min<std::uint32_t>(count, 1u << 20));
  for (std::uint32_t i = 0; i < count; ++i) {
    Entry e;
    if (!cursor.stamp(e.stamp) || !cursor.text(e.name) || !cursor.text(e.source_id) ||
        !enum_field(cursor, e.source_type) || !cursor.text(e.display_name) || !cursor.text(e.stored_path) ||
        !cursor.text(e.original_file_name) || !cursor.text(e.imported_at) ||
        !enum_field(cursor, e.extraction_status) || !enum_field(cursor, e.privacy_scan_status) ||
        !cursor.text(e.content_hash)) {
      return {};
    }
    std::uint8_t has_error = 0;
    if (!cursor.number(has_error) || has_error > 1) return {};
    if (has_error == 1 && !cursor.text(e.extraction_error.emplace())) return {};
    entries.push_back(e);
  }
  if (!cursor.done()) return {};
  return entries;
}

// Paths in messages are vault-relative, as "sources/metadata/<name>".
AppError io_error(int err, const fs::path& path) {
  return AppError::io(path.string() + ": " + std::error_code(err, std::generic_category()).message());
}

bool json_name(const char* name) {
  const std::string_view n(name);
  const std::size_t dot = n.rfind('.');
  return dot != std::string_view::npos && dot != 0 && n.substr(dot + 1) == "json";
}

// Reads one document through its own descriptor, so the stamp is that of the bytes read.
std::expected<std::pair<FileStamp, records::SourceDocument>, AppError> read_document(int dir_fd,
                                                                                    const fs::path& path,
                                                                                    const char* name) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == ELOOP)
    return std::unexpected(AppError::io(path.string() + ": is a symbolic link; links inside a vault are not followed"));
  if (fd < 0) return std::unexpected(io_error(errno, path));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(io_error(err, path));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(AppError::io(path.string() + ": is not a regular file"));
  }
  auto read = io::read_open_file(fd, static_cast<std::uint64_t>(st.st_size));
  ::close(fd);
  if (!read) return std::unexpected(io_error(read.error(), path));
  const std::string bytes = std::move(*read);
  if (!io::is_valid_utf8(bytes)) return std::unexpected(AppError::io(path.string() + ": stream did not contain valid UTF-8"));
  auto document = json::read_text<records::SourceDocument>(bytes);
  if (!document) return std::unexpected(AppError::json(path.string() + ": " + document.error()));
  return std::pair{io::file_stamp_of(st), std::move(*document)};
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

}  // namespace

fs::path source_metadata_index_path(const fs::path& vault_path) {
  return vault_path / ".tellwick" / "search-cache" / "source-metadata.index";
}

SourceMetadataSummary summarize_source_document(const records::SourceDocument& d) {
  return SourceMetadataSummary{
      records::SourceListItemView{d.source_id, d.source_type, d.display_name, d.stored_path, d.original_file_name,
                                  d.imported_at, d.extraction.status, d.privacy_scan.status, std::nullopt,
                                  d.extraction.error},
      d.content_hash.value};
}

namespace {

// The loader behind both entry points: every summary, or (`only_hash` given) those of the
// documents with that content hash alone, the rest looked at without being copied out.
std::expected<std::vector<SourceMetadataSummary>, AppError> load_summaries(const fs::path& vault_path,
                                                                           std::optional<std::string_view> only_hash,
                                                                           SourceFolderMark* mark) {
  const fs::path folder = source_metadata_dir(vault_path);
  std::vector<SourceMetadataSummary> out;
  const fs::path shown_folder = "sources/metadata";
  // No folder: no sources. One reached through a link is refused by name.
  auto folder_kind = TW_TRY(io::vault_entry_kind(vault_path, folder));
  if (folder_kind == io::EntryKind::missing) return out;
  auto opened = TW_TRY(io::open_vault_folder(vault_path, folder, false));
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(opened.get()));
  if (!dir) return std::unexpected(io_error(errno, shown_folder));
  (void)opened.release();
  const int dir_fd = ::dirfd(dir.get());
  if (mark != nullptr) {
    // Before the listing, so whatever changes after it shows in a later stamp.
    const std::int64_t tick = io::coarse_wall_clock_ns();
    struct stat st {};
    mark->usable = ::fstat(dir_fd, &st) == 0;
    mark->stamp = io::file_stamp_of(st);
    mark->usable = mark->usable && io::stamp_before_tick(mark->stamp, tick);
  }
  SkippedFiles skipped;

  const fs::path cache_path = source_metadata_index_path(vault_path);
  // A link or special file in its place, or on the way to it, reads as no cache.
  const std::string cache_bytes = io::read_cache_file(vault_path, cache_path);
  const std::vector<Entry> cached = decode_index(cache_bytes);
  // The folder usually lists in the order it did last time: the entry after the last one found
  // is tried first, the name map only when that misses.
  std::unordered_map<std::string_view, std::size_t> by_name;
  std::size_t next_cached = 0;
  auto find_cached = [&](std::string_view name) -> const Entry* {
    std::size_t at = next_cached;
    if (at >= cached.size() || cached[at].name != name) {
      if (by_name.empty()) {
        by_name.reserve(cached.size());
        for (std::size_t i = 0; i < cached.size(); ++i) by_name.emplace(cached[i].name, i);
      }
      const auto found = by_name.find(name);
      if (found == by_name.end()) return nullptr;
      at = found->second;
    }
    next_cached = at + 1;
    return &cached[at];
  };
  const auto wanted = [&](std::string_view hash) { return !only_hash || hash == *only_hash; };

  // What the cache file should hold now, in listing order: a cached entry, or a document read
  // afresh (its summary kept in `fresh`), or nothing for one that has not settled yet.
  struct Kept {
    const Entry* cached = nullptr;
    std::size_t fresh = 0;
    std::string_view name;  // of the listing, alive until the end
    FileStamp stamp;
    bool cacheable = false;
  };
  std::vector<Kept> kept;
  kept.reserve(cached.size() + 16);
  std::deque<SourceMetadataSummary> fresh;
  if (!only_hash) out.reserve(cached.size() + 16);
  std::size_t settled_reads = 0;
  std::size_t cached_hits = 0;
  const std::int64_t now_ns = io::wall_clock_ns();
  // The names first, then their stamps.
  // The names live in one buffer, each ended by a NUL, so listing allocates almost nothing.
  struct Listed {
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  std::string names;
  names.reserve((cached.size() + 16) * 49);
  std::vector<Listed> listed;
  listed.reserve(cached.size() + 16);
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(dir.get());
    if (item == nullptr) {
      if (errno != 0) return std::unexpected(io_error(errno, shown_folder));
      break;
    }
    const char* name = item->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (item->d_type == DT_DIR) continue;
    if (!json_name(name)) continue;
    const std::size_t size = std::strlen(name);
    listed.push_back(Listed{names.size(), size});
    names.append(name, size + 1);
  }
  std::vector<struct stat> stats(listed.size());
  std::vector<int> errors(listed.size());
  {
    std::vector<const char*> stat_names(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) stat_names[i] = names.data() + listed[i].offset;
    io::stat_names(dir_fd, stat_names, stats, errors);
  }
  if (mark != nullptr) {
    mark->files.clear();
    mark->files.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
      if (errors[i] == 0) mark->files.emplace(std::string(names.data() + listed[i].offset, listed[i].size), stats[i]);
  }

  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::string_view name_text(names.data() + listed[i].offset, listed[i].size);
    const char* name = names.data() + listed[i].offset;
    if (errors[i] == ENOENT) continue;  // gone since the listing
    if (errors[i] != 0) return std::unexpected(io_error(errors[i], shown_folder / name_text));
    const struct stat& st = stats[i];
    if (S_ISDIR(st.st_mode)) continue;
    const FileStamp stamp = io::file_stamp_of(st);
    // A copy beside a document under another name is no source (an index of an older build may
    // hold one).
    const auto own_name = [&](std::string_view id) {
      return name_text.size() == id.size() + 5 && name_text.starts_with(id) && name_text.ends_with(".json");
    };
    if (const Entry* entry = find_cached(name_text);
        entry != nullptr && entry->stamp == stamp && S_ISREG(st.st_mode) && own_name(entry->source_id)) {
      if (wanted(entry->content_hash)) out.push_back(summary_of(*entry));
      kept.push_back(Kept{entry, 0, name_text, stamp, true});
      ++cached_hits;
      continue;
    }
    // A document that does not read (a link or special file included) is left out and reported.
    auto read = read_document(dir_fd, shown_folder / name_text, name);
    if (!read) {
      skipped.add(read.error());
      continue;
    }
    if (!own_name(read->second.source_id)) {
      skipped.add(check_own_record_name(vault_path, folder / std::string(name_text), read->second.source_id).error());
      continue;
    }
    const FileStamp& seen = read->first;
    const bool settled = io::stamp_settled(seen, now_ns);
    settled_reads += settled;
    fresh.push_back(summarize_source_document(read->second));
    if (wanted(fresh.back().content_hash)) out.push_back(fresh.back());
    kept.push_back(Kept{nullptr, fresh.size() - 1, name_text, seen, settled});
  }
  // An entry whose document went or changed goes at once. New documents are read again on
  // later calls until enough of them make rewriting the whole file worth it: a large vault's
  // file is megabytes, one small document a few microseconds to read.
  const bool dropped = cached_hits != cached.size();
  const bool worth = settled_reads >= rewrite_after_reads || settled_reads * 64 >= kept.size();
  if (dropped || (settled_reads > 0 && worth)) {
    std::vector<Entry> entries;
    entries.reserve(kept.size());
    for (const Kept& k : kept) {
      if (!k.cacheable) continue;
      Entry e = k.cached != nullptr ? *k.cached : entry_of(k.name, k.stamp, fresh[k.fresh]);
      e.name = k.name;
      e.stamp = k.stamp;
      entries.push_back(e);
    }
    (void)io::write_cache_file(vault_path, cache_path, encode_index(entries));
  }
  report_skipped_files(vault_path, "list_sources", skipped);
  return out;
}

}  // namespace

std::expected<std::vector<SourceMetadataSummary>, AppError> load_source_metadata_summaries(const fs::path& vault_path) {
  return load_summaries(vault_path, std::nullopt, nullptr);
}

std::expected<std::optional<SourceMetadataSummary>, AppError> find_source_by_content_hash(const fs::path& vault_path,
                                                                                         std::string_view hash,
                                                                                         SourceFolderMark* mark) {
  auto found = TW_TRY(load_summaries(vault_path, hash, mark));
  if (found.empty()) return std::optional<SourceMetadataSummary>{};
  return std::optional{std::move(found.front())};
}

std::expected<std::optional<FileStamp>, AppError> source_folder_stamp(const fs::path& vault_path) {
  const fs::path folder = source_metadata_dir(vault_path);
  auto kind = TW_TRY(io::vault_entry_kind(vault_path, folder));
  if (kind != io::EntryKind::folder) return std::optional<FileStamp>{};
  auto opened = TW_TRY(io::open_vault_folder(vault_path, folder, false));
  struct stat st {};
  if (::fstat(opened.get(), &st) != 0) return std::optional<FileStamp>{};
  return std::optional{io::file_stamp_of(st)};
}

std::expected<std::optional<std::pair<FileStamp, struct stat>>, AppError> source_folder_left(const fs::path& vault_path,
                                                                                           const std::string& name) {
  const fs::path folder = source_metadata_dir(vault_path);
  auto kind = TW_TRY(io::vault_entry_kind(vault_path, folder));
  if (kind != io::EntryKind::folder) return std::nullopt;
  auto opened = TW_TRY(io::open_vault_folder(vault_path, folder, false));
  struct stat document {}, st {};
  if (::fstatat(opened.get(), name.c_str(), &document, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(document.st_mode) ||
      ::fstat(opened.get(), &st) != 0)
    return std::nullopt;
  return std::pair{io::file_stamp_of(st), document};
}

std::expected<bool, AppError> source_folder_unchanged(const fs::path& vault_path, const SourceFolderMark& mark) {
  if (!mark.usable) return false;
  const auto now = TW_TRY(source_folder_stamp(vault_path));
  return now && *now == mark.stamp;
}

}  // namespace tw::services::import
