#include "services/import/source_metadata_index.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "core/outcome.hpp"
#include "io_utils/cache_file.hpp"
#include "io_utils/file_stamp.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "json/record.hpp"
#include "services/import/stored_sources.hpp"
#include "services/vault/operation_journal.hpp"

namespace tw::services::import {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view index_magic = "TWSRCIDX3\n";
constexpr std::size_t rewrite_after_reads = 16;

using io::FileStamp;

struct Entry {
  std::string name;
  FileStamp stamp;
  SourceMetadataSummary summary;
};

// ---- the cache file: magic, count, then per entry the stamp, ten length-prefixed texts and
// the extraction error (a presence byte, then its text when present)


std::string encode_index(const std::vector<const Entry*>& entries) {
  std::string out(index_magic);
  io::put_cache_number(out, static_cast<std::uint32_t>(entries.size()));
  for (const Entry* entry : entries) {
    const Entry& e = *entry;
    io::put_cache_number(out, e.stamp.inode);
    io::put_cache_number(out, e.stamp.size);
    io::put_cache_number(out, e.stamp.mtime_ns);
    io::put_cache_number(out, e.stamp.ctime_ns);
    const auto& v = e.summary.view;
    io::put_cache_text(out, e.name);
    io::put_cache_text(out, v.source_id);
    io::put_cache_text(out, json::enum_text(v.source_type));
    io::put_cache_text(out, v.display_name);
    io::put_cache_text(out, v.stored_path);
    io::put_cache_text(out, v.original_file_name);
    io::put_cache_text(out, v.imported_at);
    io::put_cache_text(out, json::enum_text(v.extraction_status));
    io::put_cache_text(out, json::enum_text(v.privacy_scan_status));
    io::put_cache_text(out, e.summary.content_hash);
    io::put_cache_number(out, static_cast<std::uint8_t>(v.extraction_error.has_value()));
    if (v.extraction_error) io::put_cache_text(out, *v.extraction_error);
  }
  return out;
}

template <class E>
bool enum_field(const std::string& text, E& out) {
  auto value = json::enum_from_text<E>(text);
  if (!value) return false;
  out = *value;
  return true;
}

// Anything that does not decode cleanly is no cache at all.
std::vector<Entry> decode_index(std::string_view bytes) {
  if (!bytes.starts_with(index_magic)) return {};
  io::CacheCursor cursor(bytes.substr(index_magic.size()));
  std::uint32_t count = 0;
  if (!cursor.number(count)) return {};
  std::vector<Entry> entries;
  entries.reserve(std::min<std::uint32_t>(count, 1u << 20));
  std::string type, extraction, privacy;
  for (std::uint32_t i = 0; i < count; ++i) {
    Entry e;
    auto& v = e.summary.view;
    if (!cursor.number(e.stamp.inode) || !cursor.number(e.stamp.size) || !cursor.number(e.stamp.mtime_ns) ||
        !cursor.number(e.stamp.ctime_ns) || !cursor.text(e.name) || !cursor.text(v.source_id) ||
        !cursor.text(type) || !cursor.text(v.display_name) || !cursor.text(v.stored_path) ||
        !cursor.text(v.original_file_name) || !cursor.text(v.imported_at) || !cursor.text(extraction) ||
        !cursor.text(privacy) || !cursor.text(e.summary.content_hash) || !enum_field(type, v.source_type) ||
        !enum_field(extraction, v.extraction_status) || !enum_field(privacy, v.privacy_scan_status)) {
      return {};
    }
    std::uint8_t has_error = 0;
    if (!cursor.number(has_error) || has_error > 1) return {};
    if (has_error == 1 && !cursor.text(v.extraction_error.emplace())) return {};
    entries.push_back(std::move(e));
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
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(io_error(err, path));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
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

std::expected<std::vector<SourceMetadataSummary>, AppError> load_source_metadata_summaries(const fs::path& vault_path) {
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
  SkippedFiles skipped;

  const fs::path cache_path = source_metadata_index_path(vault_path);
  // A link or special file in its place, or on the way to it, reads as no cache.
  std::vector<Entry> cached = decode_index(io::read_cache_file(vault_path, cache_path));
  // The folder usually lists in the order it did last time: the entry at the same position is
  // tried first, the name map only when that misses.
  std::unordered_map<std::string_view, std::size_t> by_name;
  auto find_cached = [&](std::string_view name, std::size_t position) -> Entry* {
    if (position < cached.size() && cached[position].name == name) return &cached[position];
    if (by_name.empty()) {
      by_name.reserve(cached.size());
      for (std::size_t i = 0; i < cached.size(); ++i) by_name.emplace(cached[i].name, i);
    }
    const auto found = by_name.find(name);
    return found == by_name.end() ? nullptr : &cached[found->second];
  };

  // What the cache file should hold now, beside each answer: its name and stamp, or nothing
  // for a document that has not settled yet.
  struct Kept {
    std::string_view name;  // of a cached entry or of the listing, both alive until the end
    FileStamp stamp;
    bool cacheable = false;
  };
  std::vector<Kept> kept;
  kept.reserve(cached.size() + 16);
  out.reserve(cached.size() + 16);
  std::size_t settled_reads = 0;
  const std::int64_t now_ns = io::wall_clock_ns();
  // The names first, then their stamps.
  // The names live in one buffer, each ended by a NUL, so listing allocates almost nothing.
  struct Listed {
    std::size_t offset = 0;
    std::size_t size = 0;
    struct stat st {};
    int error = 0;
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
    listed.push_back(Listed{names.size(), size, {}, 0});
    names.append(name, size + 1);
  }
  {
    std::vector<const char*> stat_names(listed.size());
    std::vector<struct stat> stats(listed.size());
    std::vector<int> errors(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) stat_names[i] = names.data() + listed[i].offset;
    io::stat_names(dir_fd, stat_names, stats, errors);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      listed[i].st = stats[i];
      listed[i].error = errors[i];
    }
  }

  for (Listed& entry_listed : listed) {
    const std::string_view name_text(names.data() + entry_listed.offset, entry_listed.size);
    const char* name = names.data() + entry_listed.offset;
    if (entry_listed.error == ENOENT) continue;  // gone since the listing
    if (entry_listed.error != 0) return std::unexpected(io_error(entry_listed.error, shown_folder / name_text));
    const struct stat& st = entry_listed.st;
    if (S_ISDIR(st.st_mode)) continue;
    const FileStamp stamp = io::file_stamp_of(st);
    if (Entry* entry = find_cached(name_text, out.size()); entry != nullptr && entry->stamp == stamp && S_ISREG(st.st_mode)) {
      out.push_back(std::move(entry->summary));
      kept.push_back(Kept{entry->name, stamp, true});
      continue;
    }
    // A document that does not read (a link or special file included) is left out and reported.
    auto read = read_document(dir_fd, shown_folder / name_text, name);
    if (!read) {
      skipped.add(read.error());
      continue;
    }
    const FileStamp& seen = read->first;
    const bool settled = io::stamp_settled(seen, now_ns);
    settled_reads += settled;
    out.push_back(summarize_source_document(read->second));
    kept.push_back(Kept{name_text, seen, settled});
  }
  std::size_t cacheable = 0;
  for (const Kept& k : kept) cacheable += k.cacheable;
  // An entry whose document went or changed goes at once. New documents are read again on
  // later calls until enough of them make rewriting the whole file worth it: a large vault's
  // file is megabytes, one small document a few microseconds to read.
  const bool dropped = cacheable - settled_reads != cached.size();
  const bool worth = settled_reads >= rewrite_after_reads || settled_reads * 64 >= kept.size();
  if (dropped || (settled_reads > 0 && worth)) {
    std::vector<Entry> entries;
    entries.reserve(cacheable);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].cacheable) entries.push_back(Entry{std::string(kept[i].name), kept[i].stamp, out[i]});
    }
    std::vector<const Entry*> refs;
    refs.reserve(entries.size());
    for (const Entry& e : entries) refs.push_back(&e);
    (void)io::write_cache_file(vault_path, cache_path, encode_index(refs));
  }
  report_skipped_files(vault_path, "list_sources", skipped);
  return out;
}

}  // namespace tw::services::import
