#include "services/vault/vault_lock.hpp"

#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crash_point.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/sha256_stream.hpp"
#include "io_utils/folder_pins.hpp"
#include "io_utils/vault_file.hpp"
#include "records/vault/vault_document.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services {

namespace fs = std::filesystem;
using nlohmann::json;

struct VaultWriteLock::Held {
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;
  int depth = 1;
  bool committed = false;
  fs::path vault;
  // The journal of this holding: open once the first file is kept.
  int journal_fd = -1;
  std::set<std::string> kept;
  unsigned next_copy = 0;
  bool made_copies = false;
  // This holding's place in the vault's order of holdings, once its journal exists.
  std::uint64_t generation = 0;
  // What each write of this holding left, by vault-relative path (the last one counts).
  std::map<std::string, io::PlacedFile> written;
  // The folders it works in, as it first opened them (`.tellwick`, the kept copies' folder and
  // each kept file's folder), by vault-relative path: its writes, reads and any undoing go below
  // these descriptors, so a folder renamed or turned into a link meanwhile cannot split its change.
  std::map<std::string, io::UniqueFd, std::less<>> pinned;
  // Folders of kept files that were missing when kept, pinned as a walk first opens them.
  std::set<std::string, std::less<>> awaited;
};

namespace {

constexpr const char* kJournalName = "write-journal";
constexpr const char* kKeptName = "write-journal-kept";
constexpr int kJournalFormat = 2;
constexpr const char* kHashesName = "write-journal-hashes";
// Files at least this large have the hash their writer computed remembered, so that keeping
// them again never reads them whole; smaller ones are hashed when kept.
constexpr std::uint64_t kRememberedHashSize = 1 << 20;
constexpr std::string_view kNewerJournalText =
    ".tellwick/write-journal was made by a newer version of Tellwick. Update Tellwick to open this vault.";

// The process's test override of the wait; zero means the default.
std::atomic<long long> wait_override_ms{0};

// The holdings of this thread: a nested acquire of the same lock file finds its holding here.
thread_local std::vector<std::unique_ptr<VaultWriteLock::Held>> held_here;

AppError errno_error(int err, std::string_view what, std::string_view relative) {
  return AppError::io(std::error_code(err, std::generic_category()), std::string(what) + " " + std::string(relative));
}

std::expected<void, AppError> sync_fd(int fd, std::string_view relative) {
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return std::unexpected(errno_error(errno, "cannot sync", relative));
  return {};
}

std::expected<void, AppError> sync_folder(const fs::path& vault, const fs::path& folder) {
  auto dir = TW_TRY(io::open_vault_folder(vault, folder, false));
  auto text = io::below_vault(vault, folder);
  return sync_fd(dir.get(), text ? *text : std::string("."));
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

fs::path tellwick_folder(const fs::path& vault) { return vault / ".tellwick"; }
fs::path parent_of(const fs::path& vault, const std::string& relative) { return (vault / relative).parent_path(); }
std::string leaf_of(const std::string& relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}
fs::path kept_folder(const fs::path& vault) { return vault / kWriteJournalKeptPath; }

// The lock file names the last holding that wrote a journal (a decimal number; none in a new
// vault or one an older build wrote), so a journal brought back after later holdings is known
// for what it is.
std::uint64_t read_generation(int lock_fd) {
  char text[24] = {};
  const auto n = ::pread(lock_fd, text, sizeof text, 0);
  std::uint64_t value = 0;
  if (n <= 0 || std::from_chars(text, text + n, value).ec != std::errc()) return 0;
  return value;
}

std::expected<void, AppError> write_generation(int lock_fd, std::uint64_t generation) {
  const std::string text = std::to_string(generation) + "\n";
  if (::pwrite(lock_fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
      ::ftruncate(lock_fd, static_cast<off_t>(text.size())) != 0 || ::fdatasync(lock_fd) != 0)
    return std::unexpected(errno_error(errno, "cannot write", kVaultLockPath));
  return {};
}

// The vault's own id as vault.json gives it; empty while there is none to read.
std::string current_vault_id(const fs::path& vault) {
  auto document = io::read_vault_json<records::VaultDocument>(vault, vault / "vault.json");
  return document ? document->vault_id : std::string();
}

json state_json(const io::PlacedFile& placed) {
  json out{{"inode", placed.inode}, {"size", placed.size}, {"mtimeNs", placed.mtime_ns}};
  if (!placed.sha256.empty()) out["sha256"] = placed.sha256;
  return out;
}

bool plain_sha256(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<io::PlacedFile> state_of(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto inode = value.find("inode");
  const auto size = value.find("size");
  const auto mtime = value.find("mtimeNs");
  if (inode == value.end() || size == value.end() || mtime == value.end() || !inode->is_number_unsigned() ||
      !size->is_number_unsigned() || !mtime->is_number_integer())
    return std::nullopt;
  io::PlacedFile placed;
  placed.present = true;
  placed.inode = inode->get<std::uint64_t>();
  placed.size = size->get<std::uint64_t>();
  placed.mtime_ns = mtime->get<std::int64_t>();
  // Journals of the previous version name files by identity alone.
  if (const auto hash = value.find("sha256"); hash != value.end()) {
    if (!hash->is_string() || !plain_sha256(hash->get_ref<const std::string&>())) return std::nullopt;
    placed.sha256 = hash->get<std::string>();
  }
  return placed;
}

io::PlacedFile placed_from(const struct stat& st) {
  io::PlacedFile placed;
  placed.present = true;
  placed.inode = static_cast<std::uint64_t>(st.st_ino);
  placed.size = static_cast<std::uint64_t>(st.st_size);
  placed.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return placed;
}

bool same(const io::PlacedFile& a, const io::PlacedFile& b) {
  return a.present == b.present && (!a.present || (a.inode == b.inode && a.size == b.size && a.mtime_ns == b.mtime_ns));
}

// A path the journal may name: plain parts below the root, and never the vault's own document,
// its database or the journal's and lock's own files.
bool journal_may_name(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    const auto end = relative.find('/', start);
    const auto part = relative.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (relative == "vault.json" || relative.starts_with("data/tellwick.sqlite")) return false;
  if (relative == kVaultLockPath || relative.starts_with(kWriteJournalPath)) return false;
  return true;
}

bool plain_copy_name(std::string_view name) {
  return !name.empty() && name.size() <= 12 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool plain_audit_id(std::string_view id) {
  return id.starts_with("audit_") && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
}

// True when the database holds the audit event a settled holding named: its commit happened.
bool audit_event_recorded(const fs::path& vault, const std::string& audit_id) {
  auto db = sqlite::Connection::open_read_only(canonical_database_path(vault).string(), vault_database_vfs());
  if (!db) return false;
  (void)db->set_busy_timeout(5000);
  auto statement = db->prepare("SELECT 1 FROM audit_events WHERE audit_id=?1");
  if (!statement || !statement->bind_text(1, audit_id)) return false;
  auto row = statement->step();
  return row && *row;
}

// The entry at `name` in `dir` as the journal compares it: absent, or a regular file's identity.
// Anything else (a folder, a link, a FIFO) is not what any holder wrote.
enum class Seen { absent, file, other, folder };
Seen look(int dir, const std::string& name, io::PlacedFile& placed, struct stat* seen = nullptr) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Seen::absent : Seen::other;
  if (seen != nullptr) *seen = st;
  if (S_ISDIR(st.st_mode)) return Seen::folder;
  if (!S_ISREG(st.st_mode)) return Seen::other;
  placed = placed_from(st);
  return Seen::file;
}

// The device the vault's root lies on: only files on it are the vault's own.
std::optional<dev_t> vault_device(const fs::path& vault) {
  auto root = io::open_vault_folder(vault, vault, false);
  struct stat st {};
  if (!root || ::fstat(root->get(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// SHA-256 of the regular file `name` in `dir`, opened without following or blocking; empty
// when it cannot be read.
std::string hash_of(int dir, const std::string& name) {
  io::UniqueFd fd{::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return io::sha256_of_fd(fd.get()).hex;
}

fs::path hashes_path(const fs::path& vault) { return tellwick_folder(vault) / kHashesName; }

// The remembered hashes of large files as their writers left them, by vault-relative path.
json remembered_hashes(const fs::path& vault) {
  auto text = io::read_vault_bytes(vault, hashes_path(vault));
  json all = text ? json::parse(*text, nullptr, false) : json();
  return all.is_object() ? std::move(all) : json::object();
}

// The hash the program's own writer computed for the file `relative` while writing it, while the
// file is still that write by identity, size and time; empty otherwise. A wrong one can only
// make a later rollback in a copy of the vault set its journal aside.
std::string remembered_hash(const fs::path& vault, const std::string& relative, const io::PlacedFile& now) {
  const json all = remembered_hashes(vault);
  const auto at = all.find(relative);
  if (at == all.end()) return {};
  const auto placed = state_of(*at);
  if (!placed || placed->sha256.empty() || !same(*placed, now)) return {};
  return placed->sha256;
}

// Remembers what the holding's writes left in large files, for the next holding that keeps
// them. A cache: not flushed, and a failure to write it is no failure of the holding.
void remember_hashes(const fs::path& vault, const std::map<std::string, io::PlacedFile>& written) {
  json all;
  bool changed = false;
  for (const auto& [relative, placed] : written) {
    if (!placed.present || placed.size < kRememberedHashSize || placed.sha256.empty()) continue;
    auto parent = io::open_vault_folder(vault, parent_of(vault, relative), false);
    io::PlacedFile now;
    if (!parent || look(parent->get(), leaf_of(relative), now) != Seen::file || !same(now, placed)) continue;
    if (!changed) all = remembered_hashes(vault);
    all[relative] = state_json(placed);
    changed = true;
  }
  if (changed) (void)io::write_vault_progress_text_atomic(vault, hashes_path(vault), all.dump());
}

// Times as a copy, a move or a restore from a backup hands them on: to the nanosecond, or to the
// second by a tool or file system that keeps no fraction.
bool same_times(std::int64_t kept_ns, std::int64_t now_ns) {
  constexpr std::int64_t kSecond = 1000000000;
  return kept_ns == now_ns || (now_ns % kSecond == 0 && now_ns / kSecond == kept_ns / kSecond);
}

// One file the journal names, with what it was before and what the holder put there.
struct Entry {
  std::string path;
  std::optional<std::string> copy;
  io::PlacedFile copy_state;
  std::vector<io::PlacedFile> written;  // each state a write announced, a removal as not present
};

// A kept copy is still what its holder kept: the same bytes by the hash the journal recorded,
// whatever times a copy of the vault gave it (and however alike other bytes look by size and
// time). A journal of an older build recorded no hash: its copies are judged by size and times.
bool kept_copy_holds(const Entry& entry, const io::PlacedFile& copy, int kept_dir) {
  const io::PlacedFile& kept = entry.copy_state;
  if (copy.size != kept.size) return false;
  if (kept.sha256.empty()) return same_times(kept.mtime_ns, copy.mtime_ns);
  return hash_of(kept_dir, *entry.copy) == kept.sha256;
}

// What reading a journal found: the files to consider, or why it cannot be used.
struct ReadJournal {
  std::vector<Entry> entries;
  std::optional<std::string> settled_by;
  std::optional<std::string> unusable;
  bool foreign = false;
  // Written by a newer build, in a form this one cannot judge: nothing of it may be touched.
  bool newer = false;
  // The holding's place in the vault's order of holdings; absent in journals of older builds.
  std::optional<std::uint64_t> generation;
};

ReadJournal parse_journal(const std::string& text, const std::string& vault_id) {
  ReadJournal out;
  std::map<std::string, std::size_t> index;
  bool header = false;
  std::size_t start = 0;
  // Only whole lines count: a torn last line was never synced, so nothing it names was touched.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const auto line = json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                                  text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    if (!line.is_object()) {
      out.unusable = "a line that does not read";
      return out;
    }
    if (!header) {
      const auto id = line.find("vaultId");
      const auto format = line.find("format");
      if (format != line.end() && format->is_number_unsigned() && format->get<std::uint64_t>() > kJournalFormat) {
        out.newer = true;
        return out;
      }
      if (id == line.end() || !id->is_string() || format == line.end() || *format != kJournalFormat) {
        out.unusable = "written without the vault's id or the state of its files";
        return out;
      }
      if (id->get<std::string>() != vault_id) {
        out.foreign = true;
        out.unusable = "another vault's";
        return out;
      }
      if (const auto generation = line.find("generation"); generation != line.end()) {
        if (!generation->is_number_unsigned()) {
          out.unusable = "a line that does not read";
          return out;
        }
        out.generation = generation->get<std::uint64_t>();
      }
      header = true;
      continue;
    }
    if (const auto settled = line.find("settledByAuditEvent"); settled != line.end()) {
      if (!settled->is_string() || !plain_audit_id(settled->get_ref<const std::string&>()) || out.settled_by) {
        out.unusable = "a line that does not read";
        return out;
      }
      out.settled_by = settled->get<std::string>();
      continue;
    }
    const auto path = line.find("path");
    if (path == line.end() || !path->is_string() || !journal_may_name(path->get_ref<const std::string&>())) {
      out.unusable = "a line naming a place the journal may not touch";
      return out;
    }
    const std::string& name = path->get_ref<const std::string&>();
    const auto written = line.find("written");
    const auto removed = line.find("removed");
    if (written != line.end() || removed != line.end()) {
      // What a write announced: only for a file kept before it.
      const auto at = index.find(name);
      std::optional<io::PlacedFile> state =
          written != line.end() ? state_of(*written) : std::optional<io::PlacedFile>(io::PlacedFile{});
      if (at == index.end() || !state || (removed != line.end() && *removed != true)) {
        out.unusable = "a line that does not read";
        return out;
      }
      out.entries[at->second].written.push_back(*state);
      continue;
    }
    if (index.contains(name)) {
      out.unusable = "a file named twice";
      return out;
    }
    Entry entry{name, std::nullopt, {}, {}};
    if (const auto copy = line.find("kept"); copy != line.end()) {
      const auto state = line.find("keptState");
      std::optional<io::PlacedFile> kept_state = state != line.end() ? state_of(*state) : std::nullopt;
      if (!copy->is_string() || !plain_copy_name(copy->get_ref<const std::string&>()) || !kept_state) {
        out.unusable = "a kept copy the journal may not name";
        return out;
      }
      entry.copy = copy->get<std::string>();
      entry.copy_state = *kept_state;
    }
    index.emplace(name, out.entries.size());
    out.entries.push_back(std::move(entry));
  }
  return out;
}

// The user's sentence for each file rolled back and each journal set aside.
struct Recovery {
  std::vector<std::string> rolled_back;
  std::vector<std::string> left_newer;
  std::string set_aside;  // where the journal went, vault-relative
  std::string reason;
  bool foreign = false;
  // Older than what the files it names hold now: a later holding wrote them again.
  bool stale = false;

  bool empty() const { return rolled_back.empty() && set_aside.empty(); }

  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& path : rolled_back) out.push_back("An unfinished change to " + path + " was rolled back.");
    if (set_aside.empty()) return out;
    if (foreign)
      out.push_back("A write journal that does not belong to this vault was set aside as " + set_aside +
                    "; nothing was rolled back.");
    else if (!left_newer.empty() || stale)
      out.push_back("A write journal older than the files it names was set aside as " + set_aside +
                    "; the newer files were kept as they are.");
    else
      out.push_back("A write journal that cannot be trusted (" + reason + ") was set aside as " + set_aside +
                    "; nothing was rolled back.");
    return out;
  }
};

void report(const fs::path& vault, const Recovery& recovery, std::string_view when) {
  if (recovery.empty()) return;
  records::OperationMetric m;
  m.schema_version = 1;
  m.run_id = "run_" + new_uuid_v7();
  m.operation = "write_journal";
  m.phase = recovery.set_aside.empty() ? "rolled_back" : "set_aside";
  m.started_at = journal_now();
  m.completed_at = m.started_at;
  m.outcome = records::OperationOutcome::succeeded;
  m.metadata["when"] = std::string(when);
  m.metadata["rolledBack"] = recovery.rolled_back;
  if (!recovery.left_newer.empty()) m.metadata["keptNewer"] = recovery.left_newer;
  if (!recovery.set_aside.empty()) {
    m.metadata["setAside"] = recovery.set_aside;
    m.metadata["reason"] = recovery.reason;
  }
  m.metadata["notices"] = recovery.notices();
  (void)append_operation_metric(vault, m);
}

// Empties the open folder `dir`, which lies on `device`: every entry on that device goes, a
// folder with what it holds; a link is removed itself, never followed; a file or folder mounted
// there from another file system is left whole.
void empty_folder_on(int dir, dev_t device, int depth = 0) {
  const int listed_fd = ::dup(dir);
  if (listed_fd < 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed_fd), &::closedir);
  if (!listing) {
    ::close(listed_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != device) continue;
    if (!S_ISDIR(st.st_mode)) {
      ::unlinkat(dir, name.c_str(), 0);
      continue;
    }
    // Nothing a holder makes; deep trees are left for the user.
    if (depth >= 16) continue;
    io::UniqueFd inner{::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    struct stat inner_st {};
    if (inner.get() < 0 || ::fstat(inner.get(), &inner_st) != 0 || inner_st.st_dev != device ||
        inner_st.st_ino != st.st_ino)
      continue;
    empty_folder_on(inner.get(), device, depth + 1);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
}

// Drops the copies of a holding whose journal is gone (or never was). The folder itself stays:
// made again for every holding, it would cost two flushes each time. Only a folder on the vault's
// own file system is emptied: one mounted there from elsewhere holds someone else's files.
void remove_kept_copies(const fs::path& vault) {
  auto dir = io::open_vault_folder(vault, tellwick_folder(vault), false);
  const auto device = vault_device(vault);
  if (!dir || !device) return;
  io::PlacedFile ignored;
  struct stat st {};
  const Seen seen = look(dir->get(), kKeptName, ignored, &st);
  if (seen == Seen::absent || st.st_dev != *device) return;
  if (seen != Seen::folder) {
    ::unlinkat(dir->get(), kKeptName, 0);
    return;
  }
  auto kept = io::open_vault_folder(vault, kept_folder(vault), false);
  struct stat kept_st {};
  if (!kept || ::fstat(kept->get(), &kept_st) != 0 || kept_st.st_dev != *device) return;
  empty_folder_on(kept->get(), *device);
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

// Moves the journal (whatever it is: a file, a folder, a link) and its kept copies out of the way,
// untouched, for the user to look at. Answers the journal's new vault-relative name.
std::expected<std::string, AppError> set_aside(const fs::path& vault) {
  auto dir = TW_TRY(io::open_vault_folder(vault, tellwick_folder(vault), false));
  const std::string stamp = utc_stamp();
  io::PlacedFile ignored;
  std::string suffix;
  for (int n = 1; n < 1000; ++n) {
    suffix = ".set-aside-" + stamp + (n > 1 ? "-" + std::to_string(n) : std::string());
    if (look(dir.get(), kJournalName + suffix, ignored) == Seen::absent &&
        look(dir.get(), kKeptName + suffix, ignored) == Seen::absent)
      break;
  }
  const std::string journal = kJournalName + suffix;
  if (::renameat(dir.get(), kJournalName, dir.get(), journal.c_str()) != 0)
    return std::unexpected(errno_error(errno, "cannot set aside", kWriteJournalPath));
  if (look(dir.get(), kKeptName, ignored) != Seen::absent) {
    const std::string kept = kKeptName + suffix;
    // A folder mounted there cannot move (EBUSY); it stays where it is, untouched, and the
    // journal that named it is aside all the same.
    if (::renameat(dir.get(), kKeptName, dir.get(), kept.c_str()) != 0 && errno != EBUSY && errno != EXDEV)
      return std::unexpected(errno_error(errno, "cannot set aside", kWriteJournalKeptPath));
  }
  TW_CHECK(sync_fd(dir.get(), ".tellwick"));
  return ".tellwick/" + journal;
}


// Puts back every file the journal names that is still exactly what its holder left, newest
// entry first, then drops the journal. Everything is checked before anything is touched: a
// journal that cannot be used is set aside whole, and so is one older than a later holding
// (`vault_generation`, the last one the lock file names) or than the files it names: nothing of
// it is touched. One of a newer build is refused whole. Safe to repeat after a crash in the
// middle: a restored file is its kept state again and a removed one stays removed, both left
// alone. A file in one of `unreached` (folders its own holder never found, when it rolls back its
// holding itself) that no write of the holding named holds nothing of it and is passed over.
std::expected<Recovery, AppError> roll_back_journal(const fs::path& vault, std::uint64_t vault_generation,
                                                    const std::set<std::string, std::less<>>& unreached = {}) {
  Recovery recovery;
  auto dir = TW_TRY(io::open_vault_folder(vault, tellwick_folder(vault), false));
  io::PlacedFile ignored;
  const Seen seen = look(dir.get(), kJournalName, ignored);
  if (seen == Seen::absent) {
    remove_kept_copies(vault);
    return recovery;
  }
  auto unusable = [&](std::string reason, bool foreign) -> std::expected<Recovery, AppError> {
    recovery.reason = std::move(reason);
    recovery.foreign = foreign;
    recovery.set_aside = TW_TRY(set_aside(vault));
    return recovery;
  };
  if (seen == Seen::folder) return unusable("a folder in its place", false);
  if (seen == Seen::other) return unusable("not a regular file", false);
  auto text = io::read_vault_bytes(vault, vault / kWriteJournalPath);
  if (!text) return unusable("it cannot be read", false);
  // A vault.json this build refuses (one of a newer version) leaves the journal to that version.
  auto document = io::read_vault_json<records::VaultDocument>(vault, vault / "vault.json");
  if (!document && document.error().kind() == ErrorKind::InvalidVault) return std::unexpected(std::move(document.error()));
  ReadJournal journal = parse_journal(*text, document ? document->vault_id : std::string());
  if (journal.newer) return std::unexpected(AppError(ErrorKind::InvalidVault, std::string(kNewerJournalText)));
  if (journal.unusable) return unusable(*journal.unusable, journal.foreign);
  if (journal.generation && *journal.generation < vault_generation) {
    // Brought back by a sync tool or a backup after a later holding wrote the vault: what it
    // names may hold that holding's bytes now, however alike they look.
    recovery.stale = true;
    return unusable("older than a later write of the vault", false);
  }
  if (journal.settled_by && audit_event_recorded(vault, *journal.settled_by)) {
    // The holder's database commit happened: its files stand with it.
    if (::unlinkat(dir.get(), kJournalName, 0) != 0 && errno != ENOENT)
      return std::unexpected(errno_error(errno, "cannot remove", kWriteJournalPath));
    TW_CHECK(sync_fd(dir.get(), ".tellwick"));
    remove_kept_copies(vault);
    return recovery;
  }

  const auto device = vault_device(vault);
  if (!device) return std::unexpected(AppError::io("cannot open the vault folder"));
  std::optional<io::UniqueFd> kept_dir;
  auto open_kept = [&]() -> bool {
    if (kept_dir) return true;
    auto opened = io::open_vault_folder(vault, kept_folder(vault), false);
    if (!opened) return false;
    kept_dir = std::move(*opened);
    return true;
  };
  std::vector<const Entry*> steps;
  for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
    const Entry& entry = *it;
    if (const auto slash = entry.path.rfind('/'); slash != std::string::npos && !entry.copy && entry.written.empty() &&
                                                  unreached.contains(std::string_view(entry.path).substr(0, slash)))
      continue;
    auto kind = io::vault_entry_kind(vault, vault / entry.path);
    if (!kind) return unusable("a link or a file on the way to " + entry.path, false);
    if (*kind == io::EntryKind::folder) return unusable("a line naming a folder", false);
    if (*kind == io::EntryKind::link || *kind == io::EntryKind::special) {
      // Nothing a holder writes: someone else put it there.
      recovery.left_newer.push_back(entry.path);
      continue;
    }
    auto parent = io::open_vault_folder(vault, parent_of(vault, entry.path), false);
    if (!parent && *kind == io::EntryKind::file) return unusable("a link or a file on the way to " + entry.path, false);
    const std::string leaf = leaf_of(entry.path);
    io::PlacedFile now;
    struct stat now_st {};
    if (*kind == io::EntryKind::file && look(parent->get(), leaf, now, &now_st) != Seen::file) now = io::PlacedFile{};
    // What the file holds now, hashed only when its identity cannot tell (a copied, moved or
    // restored vault) and at most once.
    std::optional<std::string> now_hash;
    auto hash_now = [&]() -> const std::string& {
      if (!now_hash) now_hash = hash_of(parent->get(), leaf);
      return *now_hash;
    };
    const bool ours = std::any_of(entry.written.begin(), entry.written.end(), [&](const io::PlacedFile& w) {
      if (!w.present || !now.present) return w.present == now.present;
      if (w.size != now.size) return false;
      if (w.inode == now.inode && w.mtime_ns == now.mtime_ns) return true;
      return !w.sha256.empty() && hash_now() == w.sha256;
    });
    if (!ours) {
      bool unchanged = !now.present;
      if (entry.copy && now.present) {
        // Still what was kept: the same file as then, or (in a copy of the vault) the same
        // bytes as were kept.
        unchanged = same(now, entry.copy_state);
        struct stat copy_st {};
        io::PlacedFile copy;
        if (!unchanged && now.size == entry.copy_state.size) {
          if (!entry.copy_state.sha256.empty())
            unchanged = hash_now() == entry.copy_state.sha256;
          else if (open_kept() && look(kept_dir->get(), *entry.copy, copy, &copy_st) == Seen::file)
            unchanged = (copy_st.st_dev == now_st.st_dev && copy_st.st_ino == now_st.st_ino) ||
                        (copy.size == now.size && hash_of(kept_dir->get(), *entry.copy) == hash_now() &&
                         !hash_now().empty());
        }
      }
      if (!unchanged) recovery.left_newer.push_back(entry.path);
      continue;
    }
    if (entry.copy) {
      if (!open_kept()) return unusable("its kept copies are not a plain folder", false);
      io::PlacedFile copy;
      struct stat copy_st {};
      struct stat parent_st {};
      if (look(kept_dir->get(), *entry.copy, copy, &copy_st) != Seen::file || !kept_copy_holds(entry, copy, kept_dir->get()))
        return unusable("a kept copy of " + entry.path + " that is not the file it kept", false);
      // Restored, it becomes the vault's file: it must be the vault's alone, on its own disk.
      if (copy_st.st_nlink != 1) return unusable("a kept copy of " + entry.path + " that has other names", false);
      if (copy_st.st_dev != *device ||
          (parent && (::fstat(parent->get(), &parent_st) != 0 || parent_st.st_dev != copy_st.st_dev)))
        return unusable("a kept copy of " + entry.path + " on another file system", false);
    }
    steps.push_back(&entry);
  }
  // A file that holds neither what the holder left nor what it kept was written since: the
  // journal is older than the vault, and nothing of it is done.
  if (!recovery.left_newer.empty()) return unusable("older than the files it names", false);

  for (const Entry* entry : steps) {
    auto parent = TW_TRY(io::open_vault_folder(vault, parent_of(vault, entry->path), entry->copy.has_value()));
    const std::string leaf = leaf_of(entry->path);
    if (entry->copy) {
      if (::renameat(kept_dir->get(), entry->copy->c_str(), parent.get(), leaf.c_str()) != 0)
        return std::unexpected(errno_error(errno, "cannot restore", entry->path));
    } else if (::unlinkat(parent.get(), leaf.c_str(), 0) != 0 && errno != ENOENT) {
      return std::unexpected(errno_error(errno, "cannot remove", entry->path));
    }
    TW_CHECK(sync_fd(parent.get(), entry->path));
    recovery.rolled_back.push_back(entry->path);
  }
  if (::unlinkat(dir.get(), kJournalName, 0) != 0 && errno != ENOENT)
    return std::unexpected(errno_error(errno, "cannot remove", kWriteJournalPath));
  TW_CHECK(sync_fd(dir.get(), ".tellwick"));
  remove_kept_copies(vault);
  return recovery;
}

// Ends a holding: a committed one's writes stand (the journal goes first, that is the moment they
// become final, then the copies it kept); any other is rolled back now.
void finish_holding(VaultWriteLock::Held& held) noexcept {
  if (held.journal_fd < 0) {
    // Copies made before a journal could name them are nobody's.
    if (held.made_copies) remove_kept_copies(held.vault);
    return;
  }
  ::close(held.journal_fd);
  held.journal_fd = -1;
  if (!held.committed) {
    // A rollback that cannot finish leaves the journal for the next taking of the lock.
    if (auto recovery = roll_back_journal(held.vault, held.generation, held.awaited); recovery)
      report(held.vault, *recovery, "after an error");
    return;
  }
  crash_point("drop write journal");
  if (auto dir = io::open_vault_folder(held.vault, tellwick_folder(held.vault), false)) {
    ::unlinkat(dir->get(), kJournalName, 0);
    (void)sync_fd(dir->get(), ".tellwick");
  }
  // Copies left by an earlier holding went when this one took the lock.
  if (held.made_copies) remove_kept_copies(held.vault);
  remember_hashes(held.vault, held.written);
}

bool same_folder(const fs::path& a, const fs::path& b) {
  if (a.lexically_normal() == b.lexically_normal()) return true;
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// What a writer is about to leave at a kept file goes into its holding's journal, durably, first.
std::expected<void, AppError> on_placement(const fs::path& root, std::string_view relative, const io::PlacedFile& placed) {
  for (auto& held : held_here) {
    if (held->journal_fd < 0 || !held->kept.contains(std::string(relative)) || !same_folder(held->vault, root)) continue;
    json line = {{"path", std::string(relative)}};
    if (placed.present)
      line["written"] = state_json(placed);
    else
      line["removed"] = true;
    const std::string text = line.dump() + "\n";
    if (!write_all(held->journal_fd, text) || ::fdatasync(held->journal_fd) != 0)
      return std::unexpected(errno_error(errno, "cannot write", kWriteJournalPath));
    held->written[std::string(relative)] = placed;
  }
  return {};
}

// The folder `relative` as a holding of this thread on the vault at `root` pinned it.
int pinned_folder(const fs::path& root, std::string_view relative) {
  for (auto& held : held_here) {
    const auto at = held->pinned.find(relative);
    if (at == held->pinned.end() || !same_folder(held->vault, root)) continue;
    return ::fcntl(at->second.get(), F_DUPFD_CLOEXEC, 0);
  }
  return -1;
}

// A folder a walk of this thread opened: pinned there when a holding on that vault awaits it.
void opened_folder(const fs::path& root, std::string_view relative, int fd) {
  for (auto& held : held_here) {
    const auto at = held->awaited.find(relative);
    if (at == held->awaited.end() || !same_folder(held->vault, root)) continue;
    // Reached either way: a folder that could not be pinned is walked to by name, as before.
    held->awaited.erase(at);
    io::UniqueFd pin{::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
    if (pin.get() >= 0) held->pinned.emplace(std::string(relative), std::move(pin));
  }
}

// A wait on another writer that lasts is recorded as a run of its own (phase
// `kVaultLockWaitPhase`) while it lasts, so a window that polls the performance snapshot can
// say why its action has not finished. Best effort: a record that cannot be written never
// changes the wait.
class LockWaitRecord {
 public:
  explicit LockWaitRecord(const fs::path& vault_folder) : vault_(vault_folder) {}
  LockWaitRecord(const LockWaitRecord&) = delete;
  LockWaitRecord& operator=(const LockWaitRecord&) = delete;
  ~LockWaitRecord() { end(); }
  void end() {
    if (run_id_) (void)remove_active_operation(vault_, *run_id_);
    run_id_.reset();
  }
  void waited(std::chrono::steady_clock::duration so_far) {
    if (tried_ || so_far < kVaultLockWaitSaid) return;
    tried_ = true;
    auto handle = start_operation(vault_, "vault_lock_wait", {});
    if (!handle) return;
    run_id_ = handle->record.run_id;
    (void)update_operation_progress(*handle, kVaultLockWaitPhase);
  }

 private:
  fs::path vault_;
  bool tried_ = false;
  std::optional<std::string> run_id_;
};

}  // namespace

void set_vault_lock_wait(std::chrono::milliseconds wait) noexcept {
  wait_override_ms.store(wait.count() > 0 ? wait.count() : 0);
}

std::expected<void, AppError> check_write_journal_format(const fs::path& vault) {
  const auto kind = io::vault_entry_kind(vault, vault / kWriteJournalPath);
  if (!kind || *kind != io::EntryKind::file) return {};
  // Only its first line decides; one that does not read is left to the next taking of the lock.
  auto text = io::read_vault_bytes(vault, vault / kWriteJournalPath);
  if (text && parse_journal(*text, std::string()).newer)
    return std::unexpected(AppError(ErrorKind::InvalidVault, std::string(kNewerJournalText)));
  return {};
}

std::expected<VaultWriteLock, AppError> VaultWriteLock::acquire(const fs::path& vault_folder) {
  const long long override_ms = wait_override_ms.load();
  return acquire(vault_folder, override_ms > 0 ? std::chrono::milliseconds(override_ms) : kVaultLockWait);
}

std::expected<VaultWriteLock, AppError> VaultWriteLock::acquire(const fs::path& vault_folder,
                                                                std::chrono::milliseconds limit) {
  const fs::path folder = tellwick_folder(vault_folder);
  // Not create_directories: a lock must never bring a missing vault folder into being. Private
  // whatever the umask, like every vault folder.
  if (::mkdir(folder.c_str(), 0700) == 0) {
    ::chmod(folder.c_str(), 0700);
  } else if (errno != EEXIST) {
    return std::unexpected(AppError::io(std::error_code(errno, std::generic_category()), "cannot create .tellwick"));
  }
  // Reached from the vault root without following a link, and only as a plain file (never
  // blocking on a FIFO left in its place).
  auto dir = TW_TRY(io::open_vault_folder(vault_folder, folder, false));
  int fd = -1;
  do {
    fd = ::openat(dir.get(), "vault.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno_error(errno, "cannot open", kVaultLockPath));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(errno_error(err, "cannot open", kVaultLockPath));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(AppError::io(".tellwick/vault.lock: is not a regular file"));
  }
  for (auto& held : held_here) {
    if (held->device == st.st_dev && held->inode == st.st_ino) {
      ::close(fd);
      ++held->depth;
      return VaultWriteLock(held.get(), vault_folder, false);
    }
  }

  // Waits in short naps rather than blocking, so a writer that never finishes becomes a clear
  // answer instead of a hang.
  const auto began = std::chrono::steady_clock::now();
  const auto deadline = began + limit;
  auto nap = std::chrono::milliseconds(1);
  LockWaitRecord said(vault_folder);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      return std::unexpected(errno_error(err, "cannot lock", kVaultLockPath));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return std::unexpected(AppError(ErrorKind::VaultBusy));
    }
    said.waited(std::chrono::steady_clock::now() - began);
    std::this_thread::sleep_for(nap);
    nap = std::min(nap * 2, std::chrono::milliseconds(50));
  }
  said.end();

  auto recovery = roll_back_journal(vault_folder, read_generation(fd));
  if (!recovery) {
    ::close(fd);
    return std::unexpected(std::move(recovery.error()));
  }
  report(vault_folder, *recovery, "when the lock was taken");
  auto held = std::make_unique<Held>();
  held->device = st.st_dev;
  held->inode = st.st_ino;
  held->fd = fd;
  held->vault = vault_folder;
  Held* raw = held.get();
  held_here.push_back(std::move(held));
  raw->pinned.emplace(".tellwick", std::move(dir));
  io::watch_placements(&on_placement);
  io::pin_folders({&pinned_folder, &opened_folder});
  VaultWriteLock lock(raw, vault_folder, true);
  lock.notices_ = recovery->notices();
  return lock;
}

std::expected<void, AppError> VaultWriteLock::keep(std::span<const fs::path> files) const {
  if (held_ == nullptr) return std::unexpected(AppError::io("the vault write lock is not held"));
  Held& held = *held_;
  const fs::path& vault = held.vault;
  std::string lines;
  std::vector<std::string> added;
  std::optional<io::UniqueFd> kept_dir;
  for (const fs::path& file : files) {
    const std::string relative =
        file.lexically_normal().lexically_relative(vault.lexically_normal()).generic_string();
    if (!journal_may_name(relative)) return std::unexpected(AppError(ErrorKind::InvalidPath));
    if (held.kept.contains(relative) || std::find(added.begin(), added.end(), relative) != added.end()) continue;
    json line = {{"path", relative}};
    if (const auto slash = relative.rfind('/'); slash != std::string::npos && !held.pinned.contains(relative.substr(0, slash))) {
      // Pinned before its line is written, or nothing is kept: a file named in the journal
      // while its folder was walked to by name would be written, and undone, through whatever
      // stands at that name then. A folder still missing is pinned by the walk that first finds
      // it (its writer's, which makes it); until then nothing of the holding is in it.
      const std::string folder = relative.substr(0, slash);
      if (auto opened = io::open_vault_folder(vault, parent_of(vault, relative), false)) {
        held.pinned.emplace(folder, std::move(*opened));
      } else if (io::vault_entry_kind(vault, parent_of(vault, relative)).value_or(io::EntryKind::link) ==
                 io::EntryKind::missing) {
        held.awaited.insert(folder);
      } else {
        return std::unexpected(std::move(opened.error()));
      }
    }
    const auto kind = TW_TRY(io::vault_entry_kind(vault, vault / relative));
    if (kind == io::EntryKind::folder || kind == io::EntryKind::special || kind == io::EntryKind::link)
      return std::unexpected(AppError::io(relative + ": is not a regular file"));
    if (kind == io::EntryKind::file) {
      if (!kept_dir) {
        // The folder of the copies and its entry are on disk before any line names a copy in it.
        const bool existed = io::vault_entry_kind(vault, kept_folder(vault)).value_or(io::EntryKind::missing) ==
                             io::EntryKind::folder;
        held.made_copies = true;
        kept_dir = TW_TRY(io::open_vault_folder(vault, kept_folder(vault), true));
        // A folder mounted there from elsewhere can hold no link to a vault file, and is not ours.
        struct stat kept_st {};
        const auto device = vault_device(vault);
        if (::fstat(kept_dir->get(), &kept_st) != 0 || !device || kept_st.st_dev != *device)
          return std::unexpected(AppError::io(std::string(kWriteJournalKeptPath) + ": is not on the vault's file system"));
        // Its copies are put back from this folder, whatever is linked in its place meanwhile.
        if (!held.pinned.contains(kWriteJournalKeptPath)) {
          io::UniqueFd pin{::fcntl(kept_dir->get(), F_DUPFD_CLOEXEC, 0)};
          if (pin.get() < 0) return std::unexpected(errno_error(errno, "cannot open", kWriteJournalKeptPath));
          held.pinned.emplace(kWriteJournalKeptPath, std::move(pin));
        }
        if (!existed) {
          TW_CHECK(sync_fd(kept_dir->get(), kWriteJournalKeptPath));
          TW_CHECK(sync_folder(vault, tellwick_folder(vault)));
        }
      }
      auto parent = TW_TRY(io::open_vault_folder(vault, parent_of(vault, relative), false));
      const std::string leaf = leaf_of(relative);
      const std::string name = std::to_string(held.next_copy++);
      io::PlacedFile before;
      if (look(parent.get(), leaf, before) != Seen::file)
        return std::unexpected(AppError::io(relative + ": is not a regular file"));
      ::unlinkat(kept_dir->get(), name.c_str(), 0);
      // The writers replace files by rename, so the old content lives on under this link.
      if (::linkat(parent.get(), leaf.c_str(), kept_dir->get(), name.c_str(), 0) != 0)
        return std::unexpected(errno_error(errno, "cannot keep", relative));
      io::PlacedFile state;
      if (look(kept_dir->get(), name, state) != Seen::file)
        return std::unexpected(AppError::io(relative + ": is not a regular file"));
      // The copy is known by its bytes: by the hash its writer computed when that is known (a
      // large file is never read whole again for it), else hashed now.
      if (same(state, before) && state.size >= kRememberedHashSize) state.sha256 = remembered_hash(vault, relative, state);
      if (state.sha256.empty()) state.sha256 = hash_of(kept_dir->get(), name);
      if (state.sha256.empty()) return std::unexpected(errno_error(EIO, "cannot read", relative));
      line["kept"] = name;
      line["keptState"] = state_json(state);
    }
    added.push_back(relative);
    lines += line.dump();
    lines += '\n';
  }
  if (lines.empty()) return {};
  if (kept_dir) TW_CHECK(sync_fd(kept_dir->get(), kWriteJournalKeptPath));
  bool created = false;
  if (held.journal_fd < 0) {
    // The lock file names this holding before its journal exists, so a journal brought back
    // later is seen to be older than it.
    held.generation = read_generation(held.fd) + 1;
    TW_CHECK(write_generation(held.fd, held.generation));
    auto dir = TW_TRY(io::open_vault_folder(vault, tellwick_folder(vault), false));
    held.journal_fd = ::openat(dir.get(), kJournalName,
                               O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (held.journal_fd < 0) return std::unexpected(errno_error(errno, "cannot create", kWriteJournalPath));
    lines = json{{"format", kJournalFormat}, {"vaultId", current_vault_id(vault)}, {"generation", held.generation}}.dump() +
            "\n" + lines;
    created = true;
  }
  if (!write_all(held.journal_fd, lines) || ::fdatasync(held.journal_fd) != 0)
    return std::unexpected(errno_error(errno, "cannot write", kWriteJournalPath));
  if (created) TW_CHECK(sync_folder(vault, tellwick_folder(vault)));
  // Only a file whose line is on disk is watched: what a write leaves is recorded for it alone.
  held.kept.insert(added.begin(), added.end());
  return {};
}

std::expected<void, AppError> VaultWriteLock::settle_with_audit_event(std::string_view audit_id) const {
  if (held_ == nullptr || held_->journal_fd < 0) return std::unexpected(AppError::io("the vault write lock holds no journal"));
  if (!plain_audit_id(audit_id)) return std::unexpected(AppError(ErrorKind::InvalidPath));
  const std::string line = json{{"settledByAuditEvent", audit_id}}.dump() + "\n";
  if (!write_all(held_->journal_fd, line) || ::fdatasync(held_->journal_fd) != 0)
    return std::unexpected(errno_error(errno, "cannot write", kWriteJournalPath));
  return {};
}

void VaultWriteLock::commit() noexcept {
  if (held_ != nullptr && outermost_) held_->committed = true;
}

VaultWriteLock::VaultWriteLock(VaultWriteLock&& other) noexcept
    : held_(std::exchange(other.held_, nullptr)),
      vault_folder_(std::move(other.vault_folder_)),
      outermost_(other.outermost_),
      notices_(std::move(other.notices_)) {}

VaultWriteLock& VaultWriteLock::operator=(VaultWriteLock&& other) noexcept {
  if (this != &other) {
    release();
    held_ = std::exchange(other.held_, nullptr);
    vault_folder_ = std::move(other.vault_folder_);
    outermost_ = other.outermost_;
    notices_ = std::move(other.notices_);
  }
  return *this;
}

VaultWriteLock::~VaultWriteLock() { release(); }

void VaultWriteLock::release() noexcept {
  Held* held = std::exchange(held_, nullptr);
  if (held == nullptr || --held->depth > 0) return;
  finish_holding(*held);
  // Closing the only descriptor of the open file drops the flock.
  ::close(held->fd);
  std::erase_if(held_here, [&](const std::unique_ptr<Held>& h) { return h.get() == held; });
  if (held_here.empty()) {
    io::watch_placements(nullptr);
    io::pin_folders({});
  }
}

}  // namespace tw::services
