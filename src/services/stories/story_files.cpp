#include "services/stories/story_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>

#include "core/clock.hpp"
#include "core/crash_point.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/role/role_record.hpp"
#include "records/story/story_markdown.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/stories/roles.hpp"
#include "services/stories/story_text.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services {
namespace {

namespace fs = std::filesystem;
namespace r = tw::records;

// Every name below is one entry of the open `stories` folder, reached without following a link.
struct StoryFolder {
  int fd;
  fs::path path;
};

AppError errno_error(int err, const fs::path& path) {
  return AppError::io(std::error_code(err, std::system_category()), "stories/" + path.filename().string());
}

bool path_exists(const StoryFolder& dir, const fs::path& path) {
  struct stat st{};
  return ::fstatat(dir.fd, path.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Creates or truncates `path`, writes every byte and flushes it to the disk.
std::expected<void, AppError> write_flushed(const StoryFolder& dir, const fs::path& path, std::string_view bytes) {
  const int fd =
      ::openat(dir.fd, path.filename().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(errno_error(errno, path));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(errno_error(err, path));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(errno_error(err, path));
  }
  if (::close(fd) != 0) return std::unexpected(errno_error(errno, path));
  return {};
}

// The old file gets a second name instead of moving, so `current` never goes missing.
std::expected<void, AppError> keep_previous(const StoryFolder& dir, const fs::path& current, const fs::path& previous) {
  if (path_exists(dir, previous) && ::unlinkat(dir.fd, previous.filename().c_str(), 0) != 0)
    return std::unexpected(errno_error(errno, previous));
  if (!path_exists(dir, current)) return {};
  if (::linkat(dir.fd, current.filename().c_str(), dir.fd, previous.filename().c_str(), 0) != 0)
    return std::unexpected(errno_error(errno, current));
  return {};
}

// Puts the previous copy back over `current`; every failure is ignored.
void restore_previous(const StoryFolder& dir, const fs::path& current, const fs::path& previous) {
  if (!path_exists(dir, previous)) return;
  (void)::renameat(dir.fd, previous.filename().c_str(), dir.fd, current.filename().c_str());
}

void remove_quietly(const StoryFolder& dir, const fs::path& path) {
  (void)::unlinkat(dir.fd, path.filename().c_str(), 0);
}

void sync_folder(const StoryFolder& dir) { (void)::fsync(dir.fd); }

int rename_in(const StoryFolder& dir, const fs::path& from, const fs::path& to) {
  return ::renameat(dir.fd, from.filename().c_str(), dir.fd, to.filename().c_str());
}

// Registry and role reads shared by the summaries of one call.
class SummaryBuilder {
 public:
  explicit SummaryBuilder(const fs::path& vault) : vault_(vault) {}

  std::expected<r::StorySummaryView, AppError> build(const r::StoryRecord& story) {
    const r::RoleRecord* role = story.role_ids.empty() ? nullptr : find_role(story.role_ids.front());
    if (!registry_) {
      // An unreadable registry leaves the organisation names out; it is reported, not fatal.
      auto registry = load_registry_names(vault_);
      if (!registry) skipped_.add(registry.error());
      registry_ = registry ? std::move(*registry) : r::PrivateEntityRegistry{};
    }
    r::StorySummaryView view;
    view.story_id = story.story_id;
    view.title = story.title;
    view.status = story.status;
    view.story_type = story.story_type;
    view.summary = story.content.summary;
    if (role) {
      view.role_id = role->role_id;
      view.role_title = role->title;
      for (const r::PrivateEntity& entity : registry_->entities) {
        if (entity.entity_id == role->organization_entity_id) {
          view.organization_name = entity.canonical_name;
          break;
        }
      }
    }
    view.metrics = story.content.metrics;
    view.outcomes = story.content.outcomes;
    view.privacy_scan_status = story.privacy_scan.status;
    view.updated_at = story.updated_at;
    view.revision = story.revision;
    return view;
  }

 private:
  // A missing or unreadable role only leaves the role keys empty; an id that is not a plain
  // name names no role.
  const r::RoleRecord* find_role(const std::string& role_id) {
    auto [it, inserted] = roles_.try_emplace(role_id);
    if (inserted && is_plain_record_name(role_id)) {
      auto role = io::read_vault_json<r::RoleRecord>(vault_, role_file_path(vault_, role_id));
      if (role) it->second = std::move(*role);
      if (!role && io::vault_entry_kind(vault_, role_file_path(vault_, role_id)) != io::EntryKind::missing)
        skipped_.add(role.error());
    }
    return it->second ? &*it->second : nullptr;
  }

  const fs::path& vault_;
  std::optional<r::PrivateEntityRegistry> registry_;

 public:
  SkippedFiles skipped_;

 private:
  std::unordered_map<std::string, std::optional<r::RoleRecord>> roles_;
};

}  // namespace

fs::path story_file_path(const fs::path& vault, std::string_view story_id) {
  return vault / "stories" / (std::string(story_id) + ".json");
}

std::expected<void, AppError> write_story_pair(const fs::path& vault, const r::StoryRecord& story) {
  const fs::path record = story_file_path(vault, story.story_id);
  const fs::path folder = record.parent_path();
  if (folder.empty() || !is_plain_record_name(story.story_id))
    return std::unexpected(AppError(ErrorKind::InvalidPath, record.string()));
  auto opened = TW_TRY(io::open_vault_folder(vault, folder, true));
  const StoryFolder dir{opened.get(), folder};

  const std::string& id = story.story_id;
  const std::string u = new_uuid_v7();
  const fs::path twin = folder / (id + ".md");
  const fs::path temp_record = folder / ("." + id + "." + u + ".json.tmp");
  const fs::path temp_twin = folder / ("." + id + "." + u + ".md.tmp");
  const fs::path previous_record = folder / ("." + id + ".json.previous");
  const fs::path previous_twin = folder / ("." + id + ".md.previous");

  // Keys this build does not know (a newer build's, the user's own) are written back.
  const std::string json_text =
      io::keep_unknown_keys(vault, record, json::write_pretty(story), io::declared_keys<r::StoryRecord>());
  // A link or special file standing where the pair goes is refused, never written through.
  for (const fs::path& target : {record, twin}) {
    TW_CHECK(io::check_vault_file_place(vault, target));
  }
  const std::string markdown = r::render_story_markdown(story);
  if (auto w = write_flushed(dir, temp_record, json_text); !w) return w;
  if (auto w = write_flushed(dir, temp_twin, markdown); !w) return w;

  if (auto kept = keep_previous(dir, record, previous_record); !kept) return kept;
  if (auto kept = keep_previous(dir, twin, previous_twin); !kept) {
    remove_quietly(dir, previous_record);
    remove_quietly(dir, temp_record);
    remove_quietly(dir, temp_twin);
    return kept;
  }
  crash_point("rename story record");
  auto announced = io::announce_vault_placement(vault, record, dir.fd, temp_record.filename().string(), json_text);
  if (announced) announced = io::announce_vault_placement(vault, twin, dir.fd, temp_twin.filename().string(), markdown);
  if (!announced) {
    // Nothing was replaced yet: the second names of the old pair are dropped with the new one.
    for (const fs::path& left : {temp_record, temp_twin, previous_record, previous_twin}) remove_quietly(dir, left);
    return std::unexpected(std::move(announced.error()));
  }
  if (rename_in(dir, temp_record, record) != 0) {
    const AppError error = errno_error(errno, record);
    restore_previous(dir, record, previous_record);
    restore_previous(dir, twin, previous_twin);
    remove_quietly(dir, temp_twin);
    return std::unexpected(error);
  }
  crash_point("rename story twin");
  if (rename_in(dir, temp_twin, twin) != 0) {
    const AppError error = errno_error(errno, twin);
    if (!path_exists(dir, previous_record)) remove_quietly(dir, record);
    restore_previous(dir, record, previous_record);
    restore_previous(dir, twin, previous_twin);
    return std::unexpected(error);
  }
  sync_folder(dir);
  if (path_exists(dir, previous_record) && ::unlinkat(dir.fd, previous_record.filename().c_str(), 0) != 0)
    return std::unexpected(errno_error(errno, previous_record));
  if (path_exists(dir, previous_twin) && ::unlinkat(dir.fd, previous_twin.filename().c_str(), 0) != 0)
    return std::unexpected(errno_error(errno, previous_twin));
  return {};
}

std::expected<r::StoryRecord, AppError> read_story_file(const fs::path& vault, std::string_view story_id) {
  if (!is_plain_record_name(story_id)) return std::unexpected(AppError(ErrorKind::StoryNotFound));
  const fs::path path = story_file_path(vault, story_id);
  auto kind = io::vault_entry_kind(vault, path);
  if (kind && *kind == io::EntryKind::missing) return std::unexpected(AppError(ErrorKind::StoryNotFound));
  // A link, a special file or a damaged record fails here, by its name.
  auto story = TW_TRY(io::read_vault_json<r::StoryRecord>(vault, path));
  // A file that names another story is never written under its own name.
  if (story.story_id != story_id) return std::unexpected(AppError(ErrorKind::StoryNotFound));
  return story;
}

std::expected<r::StorySummaryView, AppError> build_story_summary(const fs::path& vault, const r::StoryRecord& story) {
  SummaryBuilder builder(vault);
  auto summary = builder.build(story);
  report_skipped_files(vault, "story_summary", builder.skipped_);
  return summary;
}

std::expected<std::vector<r::StorySummaryView>, AppError> list_stories(const fs::path& vault) {
  auto document = io::vault_entry_kind(vault, vault / "vault.json");
  if (!document || *document != io::EntryKind::file) return std::unexpected(AppError(ErrorKind::NotAVault));
  const fs::path folder = vault / "stories";
  // Each story becomes its summary as soon as it is read, so the records are not all held at
  // once. A file that cannot be read still wins over a registry failure, as when every file
  // is read before any summary is built.
  SummaryBuilder builder(vault);
  std::vector<r::StorySummaryView> summaries;
  std::optional<AppError> summary_error;
  {
    auto entries = TW_TRY(io::list_vault_folder(vault, folder));
    for (const io::VaultEntry& entry : entries) {
      const fs::path path = folder / entry.name;
      const std::string& name = entry.name;
      if (name.starts_with(".") || path.extension() != ".json") continue;
      // Only files are stories: a folder that happens to end in ".json" is passed over.
      if (entry.kind == io::EntryKind::folder) continue;
      // A story that does not read (a link and a special file included) is left out and reported.
      auto story = read_listed_record(vault, path, &r::StoryRecord::story_id);
      if (!story) {
        builder.skipped_.add(story.error());
        continue;
      }
      if (summary_error) continue;
      auto summary = builder.build(*story);
      if (!summary) {
        summary_error = std::move(summary.error());
        continue;
      }
      summaries.push_back(std::move(*summary));
    }
  }
  report_skipped_files(vault, "list_stories", builder.skipped_);
  if (summary_error) return std::unexpected(std::move(*summary_error));
  std::stable_sort(summaries.begin(), summaries.end(), [](const r::StorySummaryView& a, const r::StorySummaryView& b) {
    return a.updated_at > b.updated_at;
  });
  return summaries;
}

std::expected<r::StorySummaryView, AppError> set_story_status(const fs::path& vault, std::string_view story_id,
                                                               r::StoryStatus status) {
  std::expected<r::StorySummaryView, AppError> summary = std::unexpected(AppError(ErrorKind::StoryNotFound));
  {
    // Read to write under the lock, so a racing change of the same story is not lost.
    auto lock = TW_TRY(VaultWriteLock::acquire(vault));
    auto story = TW_TRY(read_story_file(vault, story_id));
    story.status = status;
    story.updated_at = now_rfc3339();
    story.revision += 1;
    // Everything that can fail without the change is done before the pair is written.
    summary = TW_TRY(build_story_summary(vault, story));
    TW_CHECK(lock.keep({story_file_path(vault, story_id), vault / "stories" / (std::string(story_id) + ".md")}));
    TW_CHECK(write_story_pair(vault, story));
    lock.commit();
  }
  // The change is on disk: a sync that fails now is reported and caught up by the next one,
  // never answered as a failure of the change.
  if (auto synced = sync_legacy_records(vault); !synced) {
    SkippedFiles failed;
    failed.add(synced.error());
    report_skipped_files(vault, "set_story_status_sync", failed);
  }
  return summary;
}

}  // namespace tw::services
