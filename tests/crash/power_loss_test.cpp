// A power cut right after a command answered: what the disk keeps is what was synced. A VFS
// wrapped around SQLite's own keeps each file's bytes as of its last sync, and a journal that was
// deleted without syncing its folder as it was (the cut brings it back). The image built from
// that must still hold every write that answered ok.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <vector>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "commands/post_commands.hpp"
#include "core/outcome.hpp"
#include "records/posts/post_requests.hpp"
#include "records/topics/topic_requests.hpp"
#include "records/voice/voice_requests.hpp"
#include "commands/topic_commands.hpp"
#include "commands/vault_commands.hpp"
#include "commands/voice_commands.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/sqlite_db.hpp"
#include "support/vault_fixture.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

// What the disk holds for each file name after a power cut: its bytes as of the last sync;
// absent once a deletion was synced to its folder.
class DurableFiles {
 public:
  // SQLite calls the shim through plain C function pointers, so the sync and delete hooks reach
  // the shared record through this one process-wide instance rather than through an object passed
  // to them.
  static DurableFiles& get() {
    static DurableFiles files;
    return files;
  }
  // Replaces the whole record of the file. Bytes written after this sync stay out of the image
  // until the next one.
  void synced(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    bytes_[name] = std::move(bytes);
  }
  // Without the folder sync the old record stays, so at() still returns the deleted journal.
  // SQLite then finds that journal beside the image and undoes the transaction it belongs to,
  // which is how a commit that was answered too early shows up as a lost marker.
  void deleted(const std::string& name, bool folder_synced) {
    std::lock_guard lock(mutex_);
    if (folder_synced) bytes_.erase(name);
  }
  // Returns a copy made under the lock. No value means the file was never synced or its deletion
  // was; a file synced while empty gives an empty string instead.
  std::optional<std::string> at(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto found = bytes_.find(name);
    if (found == bytes_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> bytes_;
};

// SQLite allocates this block and sees only its first member, so base has to stay first for the
// casts in the hooks to hold. The real file's own structure lies directly behind the shim in the
// same block. The name is owned by the shim, and is null for a file SQLite opens without one.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;
  char* name;
};

// Looked up by name, because the default VFS is the shim itself while the test runs.
sqlite3_vfs* real_vfs() { return sqlite3_vfs_find("unix"); }
// The forwarders hand over this inner file and not the one they were given, since the unix methods
// read their argument as their own, larger structure.
sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }

// Frees only the copied name. The block that holds both structures belongs to SQLite, which
// releases it after the close.
int shim_close(sqlite3_file* file) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  const int rc = shim->real->pMethods->xClose(shim->real);
  sqlite3_free(shim->name);
  return rc;
}
int shim_read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) { return real_of(f)->pMethods->xRead(real_of(f), out, n, at); }
int shim_write(sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
  return real_of(f)->pMethods->xWrite(real_of(f), in, n, at);
}
int shim_truncate(sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); }
// Syncs the real file first and records its content only when that succeeded, so a failed sync
// never counts as durable. The file is read back whole through the real methods, which takes in
// the writes made since the previous sync.
int shim_sync(sqlite3_file* f, int flags) {
  auto* shim = reinterpret_cast<ShimFile*>(f);
  const int rc = shim->real->pMethods->xSync(shim->real, flags);
  if (rc != SQLITE_OK || shim->name == nullptr) return rc;
  sqlite3_int64 size = 0;
  if (shim->real->pMethods->xFileSize(shim->real, &size) != SQLITE_OK) return rc;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size > 0) shim->real->pMethods->xRead(shim->real, bytes.data(), static_cast<int>(size), 0);
  DurableFiles::get().synced(shim->name, std::move(bytes));
  return rc;
}
int shim_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int shim_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int shim_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int shim_check_reserved(sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }
int shim_file_control(sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); }
int shim_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
// SQLite decides from these flags which syncs it may leave out, so the real file's answer goes
// through unchanged and the sequence of syncs stays the one an ordinary connection makes.
int shim_device_characteristics(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }

// Version 1: no shared memory and no memory mapping, so every byte passes xWrite and xSync.
const sqlite3_io_methods shim_methods = {1,         shim_close,          shim_read,        shim_write,
                                         shim_truncate, shim_sync,      shim_file_size,   shim_lock,
                                         shim_unlock,   shim_check_reserved, shim_file_control, shim_sector_size,
                                         shim_device_characteristics};

int shim_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  // The space behind the shim exists because PowerLossVfs adds sizeof(ShimFile) to szOsFile.
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  shim->name = name != nullptr ? sqlite3_mprintf("%s", name) : nullptr;
  // The real VFS gets the original name pointer, not the copy: SQLite's filenames can carry URI
  // parameters behind their terminator, which a plain string copy loses.
  const int rc = real_vfs()->xOpen(real_vfs(), name, shim->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    sqlite3_free(shim->name);
    // With no methods set SQLite does not call xClose for this file, so the name has to be freed
    // here.
    shim->base.pMethods = nullptr;
    return rc;
  }
  shim->base.pMethods = &shim_methods;
  return rc;
}

// The record changes only after the real deletion succeeded.
int shim_delete(sqlite3_vfs*, const char* name, int sync_folder) {
  const int rc = real_vfs()->xDelete(real_vfs(), name, sync_folder);
  if (rc == SQLITE_OK) DurableFiles::get().deleted(name, sync_folder != 0);
  return rc;
}

// Installed as the default VFS for the life of the test, then SQLite's own again.
class PowerLossVfs {
 public:
  PowerLossVfs() {
    // Copying the structure keeps the callbacks that are not replaced below, such as path
    // resolution and randomness, as the unix VFS has them.
    vfs_ = *real_vfs();
    vfs_.pNext = nullptr;
    vfs_.zName = "tw-power-loss";
    vfs_.szOsFile = static_cast<int>(sizeof(ShimFile)) + real_vfs()->szOsFile;
    vfs_.xOpen = shim_open;
    vfs_.xDelete = shim_delete;
    // The 1 makes it the default, so connections opened without naming a VFS go through the shim.
    sqlite3_vfs_register(&vfs_, 1);
  }
  // SQLite holds a pointer to the member vfs_, so connections opened through it have to be closed
  // before this runs.
  ~PowerLossVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_vfs(), 1);
  }

 private:
  sqlite3_vfs vfs_{};
};

// Every text of every table of the database a power cut leaves, opened as SQLite opens it after
// the cut: a journal still there is rolled back first.
std::string after_power_cut(const fs::path& vault, const fs::path& image) {
  // The records are keyed by the name SQLite passed to xOpen, so this path has to be spelled the
  // same way.
  const fs::path database = services::database_open_path(vault);
  // A journal left from the previous case would otherwise be rolled back into this case's
  // database.
  fs::remove_all(image);
  fs::create_directories(image);
  for (const char* suffix : {"", "-journal"}) {
    const auto bytes = DurableFiles::get().at(database.string() + suffix);
    if (bytes) std::ofstream(image / (std::string("tellwick.sqlite") + suffix), std::ios::binary) << *bytes;
  }
  std::string text;
  sqlite3* db = nullptr;
  // Naming the unix VFS keeps the image out of the records. Without the create flag a database
  // that was never synced fails to open, and the returned message holds no marker.
  if (sqlite3_open_v2((image / "tellwick.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open: " + (image / "tellwick.sqlite").string();
  }
  sqlite3_stmt* tables = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table'", -1, &tables, nullptr);
  std::vector<std::string> names;
  // A statement that could not be prepared stays null and adds nothing, so an unreadable image
  // ends in missing text and fails the test's search.
  while (tables != nullptr && sqlite3_step(tables) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)));
  sqlite3_finalize(tables);
  for (const auto& name : names) {
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, ("SELECT * FROM \"" + name + "\"").c_str(), -1, &rows, nullptr);
    while (rows != nullptr && sqlite3_step(rows) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(rows); ++c)
        if (const auto* cell = sqlite3_column_text(rows, c)) (text += reinterpret_cast<const char*>(cell)) += '\n';
    sqlite3_finalize(rows);
  }
  sqlite3_close(db);
  return text;
}

TEST(PowerLoss, EveryAnsweredWriteOfTheDatabaseSurvivesACutRightAfterIt) {
  testing::TempDir dir;
  // Installed before the vault is created, so that the database's first syncs are recorded too.
  PowerLossVfs vfs;
  const fs::path vault = dir / "vault";
  const std::string v = vault.string();
  ASSERT_TRUE(commands::create_vault(v, "Power"));

  records::CreateCoreVoiceRequest voice_request;
  voice_request.label = "Plain";
  auto voice = commands::create_core_voice(v, voice_request);
  ASSERT_TRUE(voice) << voice.error().diagnostic();
  records::CreateTopicRequest topic_request;
  topic_request.title = "A topic";
  topic_request.summary = "Its summary";
  auto topic = commands::create_topic(v, topic_request);
  ASSERT_TRUE(topic) << topic.error().diagnostic();
  // Filled by the create_post case and read by append_post_revision, so these two cases have to
  // run in this order.
  std::string post_id;

  // The marker is the text the command stores and the test later looks for; each case has its own,
  // so an earlier write cannot stand in for a later one.
  struct Case {
    const char* command;
    std::string marker;
    std::function<std::expected<void, AppError>(const std::string& marker)> run;
  };
  const std::vector<Case> cases = {
      {"create_post", "first draft of the launch post",
       [&](const std::string& marker) -> std::expected<void, AppError> {
         records::CreatePostRequest request;
         request.title = "Launch";
         request.text = marker;
         auto made = TW_TRY(commands::create_post(v, request));
         post_id = made.post.post_id;
         return {};
       }},
      {"append_post_revision", "second draft of the launch post",
       [&](const std::string& marker) -> std::expected<void, AppError> {
         records::AppendPostRevisionRequest request;
         request.post_id = post_id;
         request.text = marker;
         TW_CHECK(commands::append_post_revision(v, request));
         return {};
       }},
      {"update_topic", "the topic as edited",
       [&](const std::string& marker) -> std::expected<void, AppError> {
         records::UpdateTopicRequest request;
         request.topic_id = topic->topic_id;
         request.title = marker;
         request.summary = "Its summary";
         TW_CHECK(commands::update_topic(v, request));
         return {};
       }},
      {"save_core_voice_trait", "short sentences, no jargon",
       [&](const std::string& marker) -> std::expected<void, AppError> {
         records::SaveCoreVoiceTraitRequest request;
         request.voice_id = voice->voice_id;
         request.name = "Plainness";
         request.value = marker;
         request.user_guidance = "Keep it plain.";
         TW_CHECK(commands::save_core_voice_trait(v, request));
         return {};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto answered = c.run(c.marker);
    // Stops at the first refusal, because a later case may need what this one made.
    ASSERT_TRUE(answered) << answered.error().diagnostic();
    // Taken right after the answer, before another command could sync anything. It reads only the
    // recorded bytes and leaves the live vault alone, so the next case goes on with it.
    const std::string kept = after_power_cut(vault, dir / "image");
    EXPECT_NE(kept.find(c.marker), std::string::npos) << "answered ok, then lost to the power cut";
  }
}

}  // namespace
}  // namespace tw
