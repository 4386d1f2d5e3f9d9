#include "services/vault/database_loss.hpp"

#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "core/crash_point.hpp"
#include "core/outcome.hpp"
#include "io_utils/cache_file.hpp"
#include "io_utils/sha256_stream.hpp"
#include "io_utils/vault_file.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/vault/sync_fingerprints.hpp"

namespace tw::services {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDatabaseMarker = ".tellwick/database-created";
constexpr std::string_view kLossNotice = ".tellwick/database-loss-notice.txt";

// A database with even one table has a page for it beside the schema page, so a file of at most
// one page (65,536 bytes at the largest page size) is the only kind that may hold none.
constexpr off_t kOnePageAtMost = 65536;

constexpr int kBusyTimeoutMs = 5000;

constexpr std::string_view kDatabaseOnlyRecords =
    "captures (with the story seeds and proof points made from them), story-seed developments, voice evidence "
    "and the voice profile (core voices, traits, tone modes, voice directions, writing rules), topics and themes, "
    "inspirations, target contexts, posts with their revisions and approvals, publications and their metrics, "
    "discovery runs and opportunities, and the history of changes";

bool present(const fs::path& vault_path, std::string_view relative) {
  auto kind = io::vault_entry_kind(vault_path, vault_path / relative);
  return !kind || *kind != io::EntryKind::missing;
}

// True when the vault held a database or records before: its loss is then worth telling.
bool vault_was_in_use(const fs::path& vault_path) {
  if (present(vault_path, kDatabaseMarker)) return true;
  for (std::string_view sub : {"sources/metadata", "roles", "candidates", "stories"}) {
    auto entries = io::list_vault_folder(vault_path, vault_path / sub);
    if (!entries) continue;
    for (const io::VaultEntry& entry : *entries)
      if (entry.kind == io::EntryKind::file && entry.name.size() > 5 && !entry.name.starts_with('.') &&
          entry.name.ends_with(".json"))
        return true;
  }
  return false;
}

bool holds_no_table(sqlite::Connection& connection) {
  auto statement = connection.prepare("SELECT count(*) FROM sqlite_master");
  if (!statement) return false;
  auto row = statement->step();
  return row && *row && statement->column_int64(0) == 0;
}

std::string rebuilt_notice(std::string_view what_happened, std::string_view set_aside_as = {}) {
  std::string notice = "The vault database (data/tellwick.sqlite) ";
  notice += what_happened;
  notice += ", so Tellwick ";
  if (!set_aside_as.empty()) {
    notice += "set it aside as ";
    notice += set_aside_as;
    notice += " and ";
  }
  notice += "rebuilt it from the vault's record files: sources, roles, story seeds, stories and "
            "interview sessions are back. Records kept only in the database could not come back: ";
  notice += kDatabaseOnlyRecords;
  notice += ". The record files themselves were kept as they were. If you made a copy of this vault yourself "
            "before the database was lost, close Tellwick and copy data/tellwick.sqlite from that copy into this "
            "vault's data folder to bring those records back; Tellwick mirrors the record files into it again when "
            "the vault next opens.";
  return notice;
}

std::string rebuilt_notice(DatabaseFileBefore before) {
  return rebuilt_notice(before == DatabaseFileBefore::missing ? "was missing" : "was empty");
}

void keep_notice(const fs::path& vault_path, const std::string& notice) {
  if (present(vault_path, kLossNotice)) return;
  (void)io::ensure_vault_folder(vault_path, vault_path / ".tellwick");
  (void)io::create_vault_text_exclusive(vault_path, vault_path / kLossNotice, notice);
}

// The sync's record of the database it last wrote names one that is gone: dropped, so that the
// next sync starts from the database as it is and nothing reads the old one's counter.
void forget_synced_state(const fs::path& vault_path) {
  (void)::unlink(sync_fingerprints_tag_path(vault_path).c_str());
}

// The database is behind the state the last sync committed: an older copy was put in its place.
void note_older_copy(const fs::path& vault_path, std::uint32_t synced, sqlite::Connection& connection) {
  const std::optional<std::uint32_t> counter = connection.file_change_counter();
  if (!counter) return;
  const std::uint32_t behind = synced - *counter;
  if (behind == 0 || behind >= (1u << 31)) return;
  std::string notice =
      "The vault database (data/tellwick.sqlite) is older than the one this vault last used: an earlier copy of "
      "it (from a backup or another copy of the vault) was put in its place. Tellwick mirrored the vault's record "
      "files into it again, so sources, roles, story seeds, stories and interview sessions are as the files hold "
      "them. Records kept only in the database that were made after that copy are not in it: ";
  notice += kDatabaseOnlyRecords;
  notice += '.';
  keep_notice(vault_path, notice);
}

enum class Verdict { sound, unbound, damaged, foreign, other_program };

// ---- the record of the last whole check ----
//
// Reading every page at each opening costs most of the opening of a large vault. The check
// reads them only when the file may have changed since it last found them whole:
// `.tellwick/database-judged` keeps the file's device, inode, size and times and its change
// counter as they stood through that check. Any write to the file moves its change time, which
// no program can set back; a crash leaves a journal or a changed file; a copy put in its place
// is another inode. A record written on another computer (a sync tool's) is not taken.

constexpr std::string_view kJudgedRecord = ".tellwick/database-judged";
constexpr std::string_view kJudgedForm = "database judged whole 1";

const std::string& this_computer();

// The database file as one stat shows it.
struct DatabaseStamp {
  std::uint64_t device = 0;
  io::FileStamp file;
  bool operator==(const DatabaseStamp&) const = default;
};

std::optional<DatabaseStamp> database_stamp(const fs::path& database) {
  struct stat st{};
  if (::lstat(database.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return DatabaseStamp{static_cast<std::uint64_t>(st.st_dev), io::file_stamp_of(st)};
}

// A journal of either kind beside the database (or one that cannot be looked at).
bool journal_beside(const fs::path& database) {
  for (std::string_view suffix : {"-journal", "-wal"}) {
    fs::path file = database;
    file += suffix;
    struct stat st{};
    if (::lstat(file.c_str(), &st) == 0 || errno != ENOENT) return true;
  }
  return false;
}

struct JudgedWhole {
  DatabaseStamp stamp;
  std::uint32_t change_counter = 0;
};

std::optional<JudgedWhole> read_judged_record(const fs::path& vault_path) {
  const std::string bytes = io::read_cache_file(vault_path, vault_path / kJudgedRecord);
  io::CacheCursor cursor(bytes);
  std::string_view form;
  std::string_view computer;
  JudgedWhole judged;
  if (!cursor.text(form) || form != kJudgedForm || !cursor.text(computer) || computer != this_computer() ||
      !cursor.number(judged.stamp.device) || !cursor.stamp(judged.stamp.file) ||
      !cursor.number(judged.change_counter) || !cursor.done())
    return std::nullopt;
  return judged;
}

// Kept only for a stamp taken before the tick at which the check began, so that any write
// during or after it gives the file other times.
void write_judged_record(const fs::path& vault_path, const JudgedWhole& judged, std::int64_t check_began_ns) {
  if (!io::stamp_before_tick(judged.stamp.file, check_began_ns)) return;
  std::string bytes;
  io::put_cache_text(bytes, kJudgedForm);
  io::put_cache_text(bytes, this_computer());
  io::put_cache_number(bytes, judged.stamp.device);
  io::put_cache_stamp(bytes, judged.stamp.file);
  io::put_cache_number(bytes, judged.change_counter);
  (void)io::write_cache_file(vault_path, vault_path / kJudgedRecord, bytes);
}

void forget_judged_record(const fs::path& vault_path) {
  (void)io::remove_vault_file(vault_path, vault_path / kJudgedRecord);
}

// The record, when the file is still exactly as it was through the last whole check: the same
// stamp, no journal beside it. Looked at before a connection may play a journal.
std::optional<JudgedWhole> untouched_since_judged(const fs::path& vault_path, const fs::path& database) {
  std::optional<JudgedWhole> judged = read_judged_record(vault_path);
  if (!judged || journal_beside(database) || database_stamp(database) != judged->stamp) return std::nullopt;
  return judged;
}

bool damage_code(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::expected<std::int64_t, sqlite::Error> pragma_number(sqlite::Connection& connection, std::string_view sql) {
  auto statement = TW_TRY(connection.prepare(sql));
  auto row = TW_TRY(statement.step());
  return row ? statement.column_int64(0) : 0;
}

// What the database is, read through one connection that is closed before anything is moved.
std::expected<Verdict, AppError> judge_database(const fs::path& vault_path, std::string_view vault_id) {
  const fs::path database = database_open_path(vault_path);
  std::optional<JudgedWhole> judged = untouched_since_judged(vault_path, database);
  auto opened = open_canonical_connection(vault_path);
  if (!opened) {
    // The connection's own settings read the file's first page.
    if (opened.error().kind() == ErrorKind::Sqlite && damage_code(opened.error().sqlite_code())) return Verdict::damaged;
    return std::unexpected(std::move(opened.error()));
  }
  sqlite::Connection& connection = *opened;
  const auto failed = [](const sqlite::Error& error) -> std::expected<Verdict, AppError> {
    if (damage_code(error.code)) return Verdict::damaged;
    return std::unexpected(sqlite_failure(error));
  };
  if (judged && (connection.file_change_counter() != judged->change_counter ||
                 database_stamp(database) != judged->stamp))
    judged.reset();
  // One read transaction from the stamp to the end of the check, so that no commit of ours
  // falls between them unseen.
  std::optional<JudgedWhole> found;
  std::int64_t check_began_ns = 0;
  if (!judged) {
    if (auto begun = connection.exec("BEGIN"); !begun) return failed(begun.error());
    check_began_ns = io::coarse_wall_clock_ns();
    const std::optional<DatabaseStamp> before = database_stamp(database);
    // Reading it also rolls back a journal a killed writer left, before it is judged.
    auto check = connection.prepare("PRAGMA quick_check");
    if (!check) return failed(check.error());
    auto row = check->step();
    if (!row) return failed(row.error());
    if (!*row || check->column_text(0) != "ok") return Verdict::damaged;
    check = sqlite::Result<sqlite::Statement>{};
    const std::optional<std::uint32_t> counter = connection.file_change_counter();
    if (before && counter && database_stamp(database) == before) found = JudgedWhole{*before, *counter};
    (void)connection.exec("COMMIT");
  }
  auto application = pragma_number(connection, "PRAGMA application_id");
  if (!application) return failed(application.error());
  auto user = pragma_number(connection, "PRAGMA user_version");
  if (!user) return failed(user.error());
  const auto [want_application, want_user] = database_identity_of(vault_id);
  if (*application == want_application && *user == want_user) {
    if (found) write_judged_record(vault_path, *found, check_began_ns);
    return Verdict::sound;
  }
  // Every database of ours records its migrations from its first one on; a file with tables but
  // no such record was made by another program.
  auto ours = pragma_number(connection, "SELECT count(*) FROM sqlite_master WHERE name = 'schema_migrations'");
  if (!ours) return failed(ours.error());
  if (*ours == 0 && !holds_no_table(connection)) return Verdict::other_program;
  return *application == 0 && *user == 0 ? Verdict::unbound : Verdict::foreign;
}

// Moves the database and whatever journal files stand beside it to one free name in `data/`;
// answers that name.
std::expected<std::string, AppError> set_aside(const fs::path& vault_path, std::string_view why) {
  const fs::path data = vault_path / "data";
  auto dir = TW_TRY(io::open_vault_folder(vault_path, data, false));
  std::string stamp = journal_now().substr(0, 19);
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  std::string base;
  for (int n = 1;; ++n) {
    base = "tellwick-" + std::string(why) + "-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".sqlite";
    struct stat st{};
    if (::fstatat(dir.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) break;
  }
  // The journals first: a database left without its journal would read as whole.
  for (std::string_view suffix : {"-journal", "-wal", "-shm", ""}) {
    const std::string from = "tellwick.sqlite" + std::string(suffix);
    const std::string to = base + std::string(suffix);
    if (::renameat(dir.get(), from.c_str(), dir.get(), to.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(AppError::io(std::error_code(errno, std::system_category()), "data/" + from));
  }
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EROFS)
    return std::unexpected(AppError::io(std::error_code(errno, std::system_category()), "data"));
  forget_synced_state(vault_path);
  return "data/" + base;
}

// ---- the journal check, inside SQLite's own file layer ----
//
// SQLite plays a hot journal (one beside the database while nobody holds its write lock) before
// it reads anything. It asks the database file whether a write lock is held just before, while
// it holds a read lock: that question is where the journal is judged, under the write lock
// taken for the moment it takes, so nobody can start a journal of their own meanwhile. A journal
// judged foreign is moved aside; SQLite then finds none and reads the database as it is.

constexpr std::array<unsigned char, 8> kJournalMagic = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr std::string_view kJournalNotices = ".tellwick/database-journal-notices.txt";

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// What the database's first 100 bytes say.
struct DatabaseHeader {
  std::uint32_t page_size = 0;
  std::uint32_t change_counter = 0;
  std::uint32_t page_count = 0;  // 0 when the header's count is not current
  std::uint32_t user_version = 0;
  std::uint32_t application_id = 0;
};

std::optional<DatabaseHeader> read_header(const unsigned char* page) {
  if (std::memcmp(page, "SQLite format 3", 16) != 0) return std::nullopt;
  DatabaseHeader header;
  header.page_size = (std::uint32_t{page[16]} << 8) | page[17];
  if (header.page_size == 1) header.page_size = 65536;
  header.change_counter = be32(page + 24);
  if (be32(page + 92) == header.change_counter) header.page_count = be32(page + 28);
  header.user_version = be32(page + 60);
  header.application_id = be32(page + 68);
  return header;
}

// Reads exactly `n` bytes, or fails.
bool read_exactly(sqlite3_file* file, void* out, std::size_t n, sqlite3_int64 at) {
  return file->pMethods->xRead(file, out, static_cast<int>(n), at) == SQLITE_OK;
}

// The commit record, `.tellwick/database-commit`: the change counter the last whole commit on
// this computer left in the vault's database, with a digest of the computer's id. It tells the
// journal of a commit that finished here apart from a journal made elsewhere from the state just
// before it (both find the same counter in the database). One a sync tool brought from another
// computer names that computer and is not taken.
constexpr std::string_view kCommitRecord = "database-commit";
constexpr std::size_t kCommitRecordSize = 16 + 1 + 8;

const std::string& this_computer() {
  // Fixed for the life of the process.
  static const std::string digest = [] {
    std::string id;
    if (const int fd = ::open("/etc/machine-id", O_RDONLY | O_CLOEXEC); fd >= 0) {
      char text[64] = {};
      const ssize_t got = ::read(fd, text, sizeof text);
      ::close(fd);
      if (got > 0) id.assign(text, static_cast<std::size_t>(got));
    }
    if (id.empty()) {
      char host[256] = {};
      if (::gethostname(host, sizeof host - 1) == 0) id = host;
    }
    return io::sha256_hex(id).substr(0, 16);
  }();
  return digest;
}

// The vault's `.tellwick` folder, for a database SQLite opened as `<vault>/data/tellwick.sqlite`.
std::optional<io::UniqueFd> vault_state_folder(std::string_view database_name) {
  const fs::path database(database_name);
  const fs::path data = database.parent_path();
  if (database.filename() != "tellwick.sqlite" || data.filename() != "data") return std::nullopt;
  const fs::path vault = data.parent_path();
  auto folder = io::open_vault_folder(vault, vault / ".tellwick", false);
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

void write_commit_record(std::string_view database_name, std::uint32_t counter) {
  auto folder = vault_state_folder(database_name);
  if (!folder) return;
  char number[9];
  std::snprintf(number, sizeof number, "%08x", counter);
  const std::string record = this_computer() + " " + number;
  const int fd =
      ::openat(folder->get(), kCommitRecord.data(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return;
  // One small write of a fixed size in place, so the file is always one whole record.
  (void)!::pwrite(fd, record.data(), record.size(), 0);
  ::close(fd);
}

std::optional<std::uint32_t> read_commit_record(std::string_view database_name) {
  auto folder = vault_state_folder(database_name);
  if (!folder) return std::nullopt;
  const int fd = ::openat(folder->get(), kCommitRecord.data(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char text[kCommitRecordSize + 1] = {};
  const ssize_t got = ::pread(fd, text, kCommitRecordSize, 0);
  ::close(fd);
  if (got != static_cast<ssize_t>(kCommitRecordSize)) return std::nullopt;
  const std::string_view line(text, kCommitRecordSize);
  if (line.substr(0, 16) != this_computer() || line[16] != ' ') return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text + 17, &end, 16);
  if (end != text + kCommitRecordSize) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

enum class JournalVerdict { own, foreign };

// The journal against the database as it is now. A journal SQLite would not play (no header
// of its kind) is left to SQLite, as its own.
JournalVerdict judge_journal(sqlite3_file* journal, sqlite3_file* database, const char* database_name) {
  sqlite3_int64 size = 0;
  if (journal->pMethods->xFileSize(journal, &size) != SQLITE_OK) return JournalVerdict::own;
  unsigned char head[28];
  if (size < 28 || !read_exactly(journal, head, sizeof head, 0) ||
      std::memcmp(head, kJournalMagic.data(), kJournalMagic.size()) != 0)
    return JournalVerdict::own;
  const std::uint32_t original_pages = be32(head + 16);
  const std::uint32_t sector = be32(head + 20);
  std::uint32_t page_size = be32(head + 24);

  unsigned char db_page[100];
  sqlite3_int64 db_size = 0;
  std::optional<DatabaseHeader> db;
  if (database->pMethods->xFileSize(database, &db_size) == SQLITE_OK && db_size >= 100 &&
      read_exactly(database, db_page, sizeof db_page, 0))
    db = read_header(db_page);
  // An empty database is the first transaction's own journal only when that began from nothing.
  if (!db) return original_pages == 0 && db_size == 0 ? JournalVerdict::own : JournalVerdict::foreign;
  if (page_size == 0) page_size = db->page_size;
  const auto power_of_two = [](std::uint32_t n) { return (n & (n - 1)) == 0; };
  // A header SQLite reads as unfinished: it plays nothing.
  if (page_size < 512 || page_size > 65536 || !power_of_two(page_size) || sector < 32 || sector > 65536 ||
      !power_of_two(sector))
    return JournalVerdict::own;
  if (page_size != db->page_size) return JournalVerdict::foreign;

  // The records SQLite would play, segment by segment, until the first that does not check out;
  // the first one of page 1 holds the page as the journal's transaction found it.
  std::vector<unsigned char> page(page_size);
  std::optional<DatabaseHeader> before;
  sqlite3_int64 header_at = 0;
  bool ended = false;
  while (!ended && !before && header_at + 28 <= size) {
    unsigned char segment[28];
    if (!read_exactly(journal, segment, sizeof segment, header_at) ||
        std::memcmp(segment, kJournalMagic.data(), kJournalMagic.size()) != 0)
      break;
    const std::uint32_t nonce = be32(segment + 12);
    sqlite3_int64 at = header_at + sector;
    const sqlite3_int64 record_size = sqlite3_int64{page_size} + 8;
    std::uint64_t records = be32(segment + 8);
    if (records == 0xffffffffu) records = at < size ? static_cast<std::uint64_t>((size - at) / record_size) : 0;
    for (std::uint64_t i = 0; i < records; ++i, at += record_size) {
      unsigned char number[4];
      unsigned char sum[4];
      if (at + record_size > size || !read_exactly(journal, number, 4, at) ||
          !read_exactly(journal, page.data(), page_size, at + 4) ||
          !read_exactly(journal, sum, 4, at + 4 + page_size)) {
        ended = true;
        break;
      }
      std::uint32_t check = nonce;
      for (std::uint32_t k = page_size - 200; k > 0 && k < page_size; k -= 200) check += page[k];
      const std::uint32_t pgno = be32(number);
      if (pgno == 0 || check != be32(sum)) {
        ended = true;
        break;
      }
      if (pgno == 1) {
        before = read_header(page.data());
        if (!before) return JournalVerdict::foreign;
        break;
      }
    }
    if (ended || before) break;
    header_at = (at + sector - 1) / sector * sector;
    if (header_at <= 0) break;
  }

  if (!before) {
    // A journal of the database's first transaction holds no page: it empties the file, which is
    // right only while that first commit is the only one the file has seen.
    if (original_pages == 0) return db->change_counter <= 1 ? JournalVerdict::own : JournalVerdict::foreign;
    // Page 1 was never changed: the database's header is still the one the transaction found.
    return db->page_count == 0 || db->page_count == original_pages ? JournalVerdict::own : JournalVerdict::foreign;
  }
  const std::uint32_t commits_since = db->change_counter - before->change_counter;
  if (commits_since > 1) return JournalVerdict::foreign;
  const bool same_identity =
      before->application_id == db->application_id && before->user_version == db->user_version;
  // The one transaction that binds the database to its vault begins unbound.
  const bool binding = commits_since == 1 && before->application_id == 0 && before->user_version == 0;
  if (!same_identity && !binding) return JournalVerdict::foreign;
  if (before->page_size != db->page_size) return JournalVerdict::foreign;
  if (commits_since == 1) {
    // A commit that finished here left this very counter: the journal is not the one of the
    // commit that made the database what it is.
    if (read_commit_record(database_name) == db->change_counter) return JournalVerdict::foreign;
  }
  return JournalVerdict::own;
}

// One line per journal set aside; the next opening shows them.
void note_set_aside_journal(const fs::path& vault_path, const std::string& aside) {
  const std::string notice =
      "A rollback journal beside the vault database (data/tellwick.sqlite-journal) was not made for the "
      "database as it is now: it came from another copy of this vault (a sync tool may have brought it from "
      "another computer) or from before the database was put back from a backup. Playing it would have undone "
      "or damaged what the database holds, so Tellwick left the database as it was and kept the journal, "
      "unplayed, as " +
      aside + ".\n";
  auto folder = io::open_vault_folder(vault_path, vault_path / ".tellwick", true);
  if (!folder) return;
  const int fd = ::openat(folder->get(), fs::path(kJournalNotices).filename().c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return;
  (void)!::write(fd, notice.data(), notice.size());
  (void)::fsync(fd);
  ::close(fd);
}

// Moves the journal beside `database` to a free name of its own in the same folder; answers the
// vault-relative name it took. Nothing when it could not be moved, or is gone already.
std::optional<std::string> move_journal_aside(const fs::path& database) {
  const fs::path data = database.parent_path();
  const int dir = ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (dir < 0) return std::nullopt;
  std::string stamp = journal_now().substr(0, 19);
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  const std::string from = database.filename().string() + "-journal";
  std::optional<std::string> moved;
  for (int n = 1; n < 1000 && !moved; ++n) {
    const std::string to =
        "tellwick-foreign-journal-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".sqlite-journal";
    // Never over another file: a name taken meanwhile is passed over. A file system without
    // the exclusive rename gets a plain one to a name seen free (nobody else names files so).
    int rc = ::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      struct stat st{};
      if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
      } else if (errno == ENOENT) {
        rc = ::renameat(dir, from.c_str(), dir, to.c_str());
      }
    }
    if (rc == 0) {
      moved = "data/" + to;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (moved) (void)::fsync(dir);
  ::close(dir);
  return moved;
}

struct GuardVfs {
  sqlite3_vfs vfs;  // first, so SQLite's pointer is this object's
  sqlite3_vfs* real;
  std::string name;
};

struct GuardFile {
  sqlite3_file base;  // first, as SQLite's file object
  sqlite3_file* real;
  sqlite3_vfs* real_vfs;
  const char* name;  // SQLite keeps a main database's name for the life of its file
  bool main_database;
  bool read_only;
};

GuardFile* guard_of(sqlite3_file* file) { return reinterpret_cast<GuardFile*>(file); }
sqlite3_file* real_of(sqlite3_file* file) { return guard_of(file)->real; }

// A foreign journal of this database file, moved aside under the write lock.
int check_journal(GuardFile* file, int* reserved) {
  if (!file->main_database || file->name == nullptr) return SQLITE_OK;
  const std::string journal_name = std::string(file->name) + "-journal";
  int exists = 0;
  if (file->real_vfs->xAccess(file->real_vfs, journal_name.c_str(), SQLITE_ACCESS_EXISTS, &exists) != SQLITE_OK ||
      !exists)
    return SQLITE_OK;
  // A connection that may not write cannot move it: it reads the database as it is, and the next
  // writer moves the journal.
  const bool locked = !file->read_only;
  if (locked) {
    const int rc = file->real->pMethods->xLock(file->real, SQLITE_LOCK_RESERVED);
    // Another connection began a transaction, or judges the journal: asked again after a wait.
    if (rc != SQLITE_OK) return rc == SQLITE_BUSY ? SQLITE_BUSY : rc;
    // Taken meanwhile by nobody else, so a journal still there is nobody's live one.
    exists = 0;
    (void)file->real_vfs->xAccess(file->real_vfs, journal_name.c_str(), SQLITE_ACCESS_EXISTS, &exists);
  }
  JournalVerdict verdict = JournalVerdict::own;
  if (exists) {
    std::unique_ptr<char, decltype(&sqlite3_free)> memory(
        static_cast<char*>(sqlite3_malloc(file->real_vfs->szOsFile)), &sqlite3_free);
    // Names handed to a VFS end in two more zero bytes (where URI parameters would follow).
    std::string name_arg = journal_name;
    name_arg.append(3, '\0');
    auto* journal = reinterpret_cast<sqlite3_file*>(memory.get());
    if (journal != nullptr) {
      std::memset(journal, 0, static_cast<std::size_t>(file->real_vfs->szOsFile));
      int out_flags = 0;
      const int rc = file->real_vfs->xOpen(file->real_vfs, name_arg.c_str(), journal,
                                           SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_JOURNAL, &out_flags);
      if (rc == SQLITE_OK) verdict = judge_journal(journal, file->real, file->name);
      if (journal->pMethods != nullptr) journal->pMethods->xClose(journal);
    }
  }
  if (verdict == JournalVerdict::foreign) {
    if (!locked) {
      *reserved = 1;  // not hot for this reader
    } else {
      const fs::path database(file->name);
      const std::optional<std::string> aside = move_journal_aside(database);
      const fs::path data = database.parent_path();
      if (!aside) {
        // Left where it is (a folder that cannot be written): still never played.
        *reserved = 1;
      } else if (database.filename() == "tellwick.sqlite" && data.filename() == "data") {
        note_set_aside_journal(data.parent_path(), *aside);
      }
    }
  }
  if (locked) file->real->pMethods->xUnlock(file->real, SQLITE_LOCK_SHARED);
  return SQLITE_OK;
}

int guard_close(sqlite3_file* file) { return real_of(file)->pMethods->xClose(real_of(file)); }
int guard_read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) { return real_of(f)->pMethods->xRead(real_of(f), out, n, at); }
int guard_write(sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
  return real_of(f)->pMethods->xWrite(real_of(f), in, n, at);
}
int guard_truncate(sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); }
int guard_sync(sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); }
int guard_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int guard_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int guard_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int guard_check_reserved(sqlite3_file* f, int* out) {
  const int rc = real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
  if (rc != SQLITE_OK || *out != 0) return rc;
  return check_journal(guard_of(f), out);
}
int guard_file_control(sqlite3_file* f, int op, void* arg) {
  const int rc = real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
  // Sent once a commit is whole (its journal gone), before the database is unlocked.
  if (op == SQLITE_FCNTL_COMMIT_PHASETWO && guard_of(f)->main_database && guard_of(f)->name != nullptr) {
    unsigned char counter[4];
    if (read_exactly(real_of(f), counter, sizeof counter, 24)) {
      write_commit_record(guard_of(f)->name, be32(counter));
    }
  }
  return rc;
}
int guard_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int guard_device_characteristics(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int guard_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
}
int guard_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void guard_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int guard_shm_unmap(sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); }
int guard_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return real_of(f)->pMethods->xFetch(real_of(f), at, n, out);
}
int guard_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), at, p); }

// One table per version of the methods below, so a file offers no more than the one it wraps.
constexpr sqlite3_io_methods guard_methods(int version) {
  return {version,          guard_close,         guard_read,         guard_write,        guard_truncate,
          guard_sync,       guard_file_size,     guard_lock,         guard_unlock,       guard_check_reserved,
          guard_file_control, guard_sector_size, guard_device_characteristics,
          version >= 2 ? guard_shm_map : nullptr, version >= 2 ? guard_shm_lock : nullptr,
          version >= 2 ? guard_shm_barrier : nullptr, version >= 2 ? guard_shm_unmap : nullptr,
          version >= 3 ? guard_fetch : nullptr, version >= 3 ? guard_unfetch : nullptr};
}
constexpr sqlite3_io_methods guard_methods_by_version[] = {guard_methods(1), guard_methods(2), guard_methods(3)};

int guard_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* guard = guard_of(file);
  sqlite3_vfs* real_vfs = reinterpret_cast<GuardVfs*>(vfs)->real;
  guard->real = reinterpret_cast<sqlite3_file*>(guard + 1);
  guard->real_vfs = real_vfs;
  guard->name = name;
  guard->main_database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  int opened_flags = 0;
  const int rc = real_vfs->xOpen(real_vfs, name, guard->real, flags, &opened_flags);
  if (out_flags != nullptr) *out_flags = opened_flags;
  guard->read_only = (opened_flags & SQLITE_OPEN_READONLY) != 0 || (flags & SQLITE_OPEN_READONLY) != 0;
  const sqlite3_io_methods* methods = guard->real->pMethods;
  // SQLite closes a file whose methods are set even when its opening failed.
  guard->base.pMethods =
      methods == nullptr ? nullptr : &guard_methods_by_version[std::clamp(methods->iVersion, 1, 3) - 1];
  return rc;
}

int guard_delete(sqlite3_vfs* vfs, const char* name, int sync_folder) {
  sqlite3_vfs* real_vfs = reinterpret_cast<GuardVfs*>(vfs)->real;
  if (std::string_view(name).ends_with("-journal")) crash_point("delete database journal");
  return real_vfs->xDelete(real_vfs, name, sync_folder);
}

// The guards made so far, one per VFS that was SQLite's default when a connection was opened.
struct GuardRegistry {
  std::mutex mutex;
  std::vector<std::unique_ptr<GuardVfs>> guards;
};
GuardRegistry& guard_registry() {
  static GuardRegistry registry;
  return registry;
}
}  // namespace

AppError sqlite_failure(const sqlite::Error& error) {
  // A writer that outlasted the busy timeout is not a fault of the vault: the call can be
  // repeated once that writer is done.
  const int primary = error.code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return AppError(ErrorKind::VaultBusy);
  return AppError::sqlite(error.code, error.message);
}

fs::path canonical_database_path(const fs::path& vault_path) {
  return vault_path / "data" / "tellwick.sqlite";
}

fs::path database_open_path(const fs::path& vault_path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(
      ::realpath(vault_path.empty() ? "." : vault_path.c_str(), nullptr), &std::free);
  if (!resolved) return canonical_database_path(vault_path);
  return canonical_database_path(fs::path(resolved.get()));
}

std::expected<void, AppError> check_database_place(const fs::path& vault_path) {
  const fs::path database = canonical_database_path(vault_path);
  for (std::string_view suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path file = database;
    file += suffix;
    TW_CHECK(io::check_vault_file_place(vault_path, file));
  }
  return {};
}

bool is_vault_database_file(const fs::path& vault_path, const struct stat& st) {
  const fs::path database = database_open_path(vault_path);
  for (std::string_view suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path file = database;
    file += suffix;
    struct stat seen{};
    if (::lstat(file.c_str(), &seen) == 0 && seen.st_dev == st.st_dev && seen.st_ino == st.st_ino) return true;
  }
  return false;
}

const char* vault_database_vfs() {
  if (sqlite3_initialize() != SQLITE_OK) return nullptr;
  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  if (real == nullptr || real->xOpen == guard_open) return real == nullptr ? nullptr : real->zName;
  GuardRegistry& registry = guard_registry();
  std::lock_guard lock(registry.mutex);
  for (const auto& guard : registry.guards)
    if (guard->real == real && guard->vfs.xAccess == real->xAccess) return guard->name.c_str();
  auto guard = std::make_unique<GuardVfs>();
  guard->real = real;
  guard->name = "tellwick-journal-check-" + std::to_string(registry.guards.size() + 1);
  // The wrapped VFS's own methods and data, so those not replaced here run as its own.
  guard->vfs = *real;
  guard->vfs.pNext = nullptr;
  guard->vfs.zName = guard->name.c_str();
  guard->vfs.szOsFile = static_cast<int>(sizeof(GuardFile)) + real->szOsFile;
  guard->vfs.xOpen = guard_open;
  guard->vfs.xDelete = guard_delete;
  if (sqlite3_vfs_register(&guard->vfs, 0) != SQLITE_OK) return nullptr;
  registry.guards.push_back(std::move(guard));
  return registry.guards.back()->name.c_str();
}

std::expected<sqlite::Connection, AppError> open_canonical_connection(const fs::path& vault_path) {
  TW_CHECK(check_database_place(vault_path));
  auto connection = sqlite::Connection::open(database_open_path(vault_path).string(), vault_database_vfs());
  if (!connection) return std::unexpected(sqlite_failure(connection.error()));
  // Each failure below drops (and so closes) the connection.
  if (auto on = connection->exec("PRAGMA foreign_keys = ON"); !on) return std::unexpected(sqlite_failure(on.error()));
  if (auto timeout = connection->set_busy_timeout(kBusyTimeoutMs); !timeout)
    return std::unexpected(sqlite_failure(timeout.error()));
  return std::move(*connection);
}

std::expected<sqlite::Connection, AppError> open_vault_database(const fs::path& vault_path) {
  TW_CHECK(io::ensure_vault_folder(vault_path, vault_path / "data"));
  return open_canonical_connection(vault_path);
}

std::expected<sqlite::Connection, AppError> open_vault_database_noting_loss(const fs::path& vault_path) {
  // Looked at before the open can make the file: a lost database is told whoever finds it.
  const DatabaseFileBefore before = database_file_before(vault_path);
  // Read before the database: a sync committing meanwhile moves both forward, never this one past it.
  const std::optional<std::uint32_t> synced = sync_fingerprint_tag_counter(
      io::read_cache_file(vault_path, sync_fingerprints_tag_path(vault_path)));
  auto connection = TW_TRY(open_vault_database(vault_path));
  if (note_database_loss(vault_path, before, connection)) {
    forget_synced_state(vault_path);
  } else if (synced && (before == DatabaseFileBefore::sized || before == DatabaseFileBefore::small)) {
    note_older_copy(vault_path, *synced, connection);
  }
  return connection;
}

DatabaseFileBefore database_file_before(const fs::path& vault_path) {
  struct stat st{};
  if (::lstat(database_open_path(vault_path).c_str(), &st) != 0) return DatabaseFileBefore::missing;
  if (!S_ISREG(st.st_mode)) return DatabaseFileBefore::sized;  // refused by name when opened
  if (st.st_size == 0) return DatabaseFileBefore::empty;
  return st.st_size <= kOnePageAtMost ? DatabaseFileBefore::small : DatabaseFileBefore::sized;
}

bool note_database_loss(const fs::path& vault_path, DatabaseFileBefore before, sqlite::Connection& connection) {
  if (before == DatabaseFileBefore::sized) return false;
  if (before == DatabaseFileBefore::small) {
    if (!holds_no_table(connection)) return false;
    before = DatabaseFileBefore::empty;
  }
  if (!vault_was_in_use(vault_path)) return false;
  keep_notice(vault_path, rebuilt_notice(before));
  return true;
}

std::pair<std::int32_t, std::int32_t> database_identity_of(std::string_view vault_id) {
  const std::string digest = io::sha256_hex(vault_id);
  const auto field = [&](std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoul(digest.substr(at, 8), nullptr, 16)));
  };
  std::pair<std::int32_t, std::int32_t> identity{field(0), field(8)};
  // Both zero reads as "not bound yet".
  if (identity.first == 0 && identity.second == 0) identity.second = 1;
  return identity;
}

std::expected<bool, AppError> check_database_identity(const fs::path& vault_path, std::string_view vault_id) {
  struct stat st{};
  if (::lstat(database_open_path(vault_path).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  TW_CHECK(check_database_place(vault_path));
  const Verdict verdict = TW_TRY(judge_database(vault_path, vault_id));
  if (verdict == Verdict::sound) return true;
  forget_judged_record(vault_path);
  if (verdict == Verdict::unbound) return false;
  const bool damaged = verdict == Verdict::damaged;
  const bool other_program = verdict == Verdict::other_program;
  const std::string aside =
      TW_TRY(set_aside(vault_path, damaged ? "damaged" : other_program ? "other-program" : "other-vault"));
  keep_notice(vault_path, rebuilt_notice(damaged         ? "was damaged"
                                         : other_program ? "was another program's SQLite file, not Tellwick's"
                                                         : "belonged to another vault",
                                         aside));
  return false;
}

void bind_database_identity(const fs::path& vault_path, std::string_view vault_id) {
  auto connection = open_canonical_connection(vault_path);
  if (!connection) return;
  auto application = pragma_number(*connection, "PRAGMA application_id");
  auto user = pragma_number(*connection, "PRAGMA user_version");
  if (!application || !user || *application != 0 || *user != 0) return;
  const auto [id_application, id_user] = database_identity_of(vault_id);
  // One transaction, re-checked under the write lock: two openers bind it once.
  if (!connection->exec("BEGIN IMMEDIATE")) return;
  application = pragma_number(*connection, "PRAGMA application_id");
  user = pragma_number(*connection, "PRAGMA user_version");
  if (application && user && *application == 0 && *user == 0 &&
      connection->exec("PRAGMA application_id = " + std::to_string(id_application)) &&
      connection->exec("PRAGMA user_version = " + std::to_string(id_user))) {
    (void)connection->exec("COMMIT");
    return;
  }
  (void)connection->exec("ROLLBACK");
}

void mark_database_created(const fs::path& vault_path) {
  if (present(vault_path, kDatabaseMarker)) return;
  (void)io::create_vault_text_exclusive(vault_path, vault_path / kDatabaseMarker, journal_now());
}

std::optional<std::string> database_loss_notice(const fs::path& vault_path) {
  if (!present(vault_path, kLossNotice)) return std::nullopt;
  auto text = io::read_vault_utf8(vault_path, vault_path / kLossNotice);
  // One that does not read still tells of the loss, in the words of a missing database.
  if (!text || text->empty()) return rebuilt_notice(DatabaseFileBefore::missing);
  return std::move(*text);
}

void forget_database_loss_notice(const fs::path& vault_path) {
  (void)io::remove_vault_file(vault_path, vault_path / kLossNotice);
}

std::vector<std::string> set_aside_journal_notices(const fs::path& vault_path) {
  std::vector<std::string> notices;
  if (!present(vault_path, kJournalNotices)) return notices;
  auto text = io::read_vault_utf8(vault_path, vault_path / kJournalNotices);
  if (!text) return notices;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (!line.empty()) notices.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return notices;
}

void forget_set_aside_journal_notices(const fs::path& vault_path) {
  (void)io::remove_vault_file(vault_path, vault_path / kJournalNotices);
}

std::string damaged_database_advice() {
  return ". The vault's record files are intact. If you made a copy of this vault yourself, close Tellwick and "
         "copy data/tellwick.sqlite from that copy into this vault's data folder; or move it out of the data folder "
         "and open the vault again so Tellwick rebuilds what the record files hold (records kept only in the "
         "database would stay lost).";
}

}  // namespace tw::services
