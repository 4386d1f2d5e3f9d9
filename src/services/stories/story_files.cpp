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
#include "records/privacy/entity_registry.hpp"
#include "records/role/role_record.hpp"
#include "records/story/story_markdown.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/stories/roles.hpp"
#include "services/stories/story_text.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services {
namespace {

namespace fs = std::filesystem;
namespace r = tw::records;

AppError errno_error(int err, const fs::path& path) {
  return AppError::io(std::error_code(err, std::system_category()), path.string());
}

bool path_exists(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// Creates or truncates `path`, writes every byte and flushes it to the disk.
std::expected<void, AppError> write_flushed(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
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
std::expected<void, AppError> keep_previous(const fs::path& current, const fs::path& previous) {
  if (path_exists(previous) && ::unlink(previous.c_str()) != 0) return std::unexpected(errno_error(errno, previous));
  if (!path_exists(current)) return {};
  if (::link(current.c_str(), previous.c_str()) != 0) return std::unexpected(errno_error(errno, current));
  return {};
}

// Puts the previous copy back over `current`; every failure is ignored.
void restore_previous(const fs::path& current, const fs::path& previous) {
  if (!path_exists(previous)) return;
  (void)::rename(previous.c_str(), current.c_str());
}

void remove_quietly(const fs::path& path) { (void)::unlink(path.c_str()); }

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Registry and role reads shared by the summaries of one call.
class SummaryBuilder {
 public:
  explicit SummaryBuilder(const fs::path& vault) : vault_(vault) {}

  std::expected<r::StorySummaryView, AppError> build(const r::StoryRecord& story) {
    const r::RoleRecord* role = story.role_ids.empty() ? nullptr : find_role(story.role_ids.front());
    if (!registry_) {
      auto registry = io::read_json<r::PrivateEntityRegistry>(privacy::registry_path(vault_));
      if (!registry) return std::unexpected(std::move(registry.error()));
      registry_ = std::move(*registry);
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
      auto role = io::read_json<r::RoleRecord>(role_file_path(vault_, role_id));
      if (role) it->second = std::move(*role);
    }
    return it->second ? &*it->second : nullptr;
  }

  const fs::path& vault_;
  std::optional<r::PrivateEntityRegistry> registry_;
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
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(AppError::io(ec, folder.string()));

  const std::string& id = story.story_id;
  const std::string u = new_uuid_v7();
  const fs::path twin = folder / (id + ".md");
  const fs::path temp_record = folder / ("." + id + "." + u + ".json.tmp");
  const fs::path temp_twin = folder / ("." + id + "." + u + ".md.tmp");
  const fs::path previous_record = folder / ("." + id + ".json.previous");
  const fs::path previous_twin = folder / ("." + id + ".md.previous");

  const std::string json_text = json::write_pretty(story);
  if (auto w = write_flushed(temp_record, json_text); !w) return w;
  if (auto w = write_flushed(temp_twin, r::render_story_markdown(story)); !w) return w;

  if (auto kept = keep_previous(record, previous_record); !kept) return kept;
  if (auto kept = keep_previous(twin, previous_twin); !kept) {
    remove_quietly(previous_record);
    remove_quietly(temp_record);
    remove_quietly(temp_twin);
    return kept;
  }
  crash_point("rename story record");
  if (::rename(temp_record.c_str(), record.c_str()) != 0) {
    const AppError error = errno_error(errno, record);
    restore_previous(record, previous_record);
    restore_previous(twin, previous_twin);
    remove_quietly(temp_twin);
    return std::unexpected(error);
  }
  crash_point("rename story twin");
  if (::rename(temp_twin.c_str(), twin.c_str()) != 0) {
    const AppError error = errno_error(errno, twin);
    if (!path_exists(previous_record)) remove_quietly(record);
    restore_previous(record, previous_record);
    restore_previous(twin, previous_twin);
    return std::unexpected(error);
  }
  sync_folder(folder);
  if (path_exists(previous_record) && ::unlink(previous_record.c_str()) != 0)
    return std::unexpected(errno_error(errno, previous_record));
  if (path_exists(previous_twin) && ::unlink(previous_twin.c_str()) != 0)
    return std::unexpected(errno_error(errno, previous_twin));
  return {};
}

std::expected<r::StoryRecord, AppError> read_story_file(const fs::path& vault, std::string_view story_id) {
  if (!is_plain_record_name(story_id)) return std::unexpected(AppError(ErrorKind::StoryNotFound));
  const fs::path path = story_file_path(vault, story_id);
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::unexpected(AppError(ErrorKind::StoryNotFound));
  auto story = io::read_json<r::StoryRecord>(path);
  if (!story) return std::unexpected(std::move(story.error()));
  // A file that names another story is never written under its own name.
  if (story->story_id != story_id) return std::unexpected(AppError(ErrorKind::StoryNotFound));
  return story;
}

std::expected<r::StorySummaryView, AppError> build_story_summary(const fs::path& vault, const r::StoryRecord& story) {
  SummaryBuilder builder(vault);
  return builder.build(story);
}

std::expected<std::vector<r::StorySummaryView>, AppError> list_stories(const fs::path& vault) {
  std::error_code ec;
  if (!fs::exists(vault / "vault.json", ec)) return std::unexpected(AppError(ErrorKind::NotAVault));
  const fs::path folder = vault / "stories";
  // Each story becomes its summary as soon as it is read, so the records are not all held at
  // once. A file that cannot be read still wins over a registry failure, as when every file
  // is read before any summary is built.
  SummaryBuilder builder(vault);
  std::vector<r::StorySummaryView> summaries;
  std::optional<AppError> summary_error;
  (void)fs::status(folder, ec);
  if (!ec) {
    fs::directory_iterator it{folder, ec};
    if (ec) return std::unexpected(AppError::io(ec, folder.string()));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return std::unexpected(AppError::io(ec, folder.string()));
      const fs::path& path = it->path();
      const std::string name = path.filename().string();
      if (name.starts_with(".") || path.extension() != ".json") continue;
      // Only files are stories: a folder that happens to end in ".json" is passed over.
      std::error_code kind_ec;
      if (fs::is_directory(it->status(kind_ec))) continue;
      auto story = io::read_json<r::StoryRecord>(path);
      if (!story) return std::unexpected(std::move(story.error()));
      if (summary_error) continue;
      auto summary = builder.build(*story);
      if (!summary) {
        summary_error = std::move(summary.error());
        continue;
      }
      summaries.push_back(std::move(*summary));
    }
    if (ec) return std::unexpected(AppError::io(ec, folder.string()));
  }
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
    auto lock = VaultWriteLock::acquire(vault);
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto story = read_story_file(vault, story_id);
    if (!story) return std::unexpected(std::move(story.error()));
    story->status = status;
    story->updated_at = now_rfc3339();
    story->revision += 1;
    TW_CHECK(lock->keep({story_file_path(vault, story_id), vault / "stories" / (std::string(story_id) + ".md")}));
    if (auto written = write_story_pair(vault, *story); !written) return std::unexpected(std::move(written.error()));
    summary = build_story_summary(vault, *story);
  }
  if (!summary) return std::unexpected(std::move(summary.error()));
  if (auto synced = sync_legacy_records(vault); !synced) return std::unexpected(std::move(synced.error()));
  return summary;
}

}  // namespace tw::services
