#include "services/vault/operation_journal.hpp"
#include "json/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "json/record.hpp"

namespace tw::services {
namespace fs = std::filesystem;
using records::ActiveOperation;
using records::OperationMetric;
using records::OperationOutcome;

namespace {

// Errors name vault files by their vault-relative path only.
constexpr std::string_view kOperationsLogName = ".tellwick/operation-metrics/operations.jsonl";

AppError io_errno(int err, std::string_view what, std::string_view relative) {
  return AppError::io(std::string(what) + " " + std::string(relative) + ": " +
                      std::error_code(err, std::generic_category()).message());
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

// Writes the run's active file. An opening in another process that saw no live run yet may
// sweep the writer's temporary from under this write; the write is then made again.
std::expected<void, AppError> write_active(const fs::path& vault_path, const ActiveOperation& record) {
  const auto path = active_operation_path(vault_path, record.run_id);
  std::expected<void, AppError> written;
  for (int attempt = 0; attempt < 3; ++attempt) {
    written = io::write_vault_progress_text_atomic(vault_path, path, json::write_pretty(record));
    if (written || written.error().kind() != ErrorKind::Io) break;
  }
  return written;
}

// Milliseconds from an RFC 3339 text to `now`, truncated, at least 0.
std::uint64_t wall_ms_since(std::string_view started_at, std::chrono::system_clock::time_point now,
                            bool& parsed) {
  SystemTime start;
  parsed = parse_rfc3339(std::string(started_at), start);
  if (!parsed) return 0;
  const auto diff = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
  return diff > 0 ? static_cast<std::uint64_t>(diff) : 0;
}

}  // namespace

std::optional<std::uint64_t> process_start_time(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  ssize_t n;
  do n = ::read(fd, buf, sizeof buf - 1);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  const std::string_view text(buf, static_cast<std::size_t>(n));
  // The command name in parentheses may hold spaces and parentheses: fields count after the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(close + 1);
  // Field 3 (the state) comes first after the name; the start time is field 22.
  for (int field = 3;; ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto end = std::min(rest.find(' '), rest.size());
    // A process that has exited but is not yet reaped runs no more.
    if (field == 3 && (rest.starts_with('Z') || rest.starts_with('X'))) return std::nullopt;
    if (field == 22) {
      std::uint64_t value = 0;
      const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + end, value);
      if (ec != std::errc() || ptr != rest.data() + end) return std::nullopt;
      return value;
    }
    if (end == rest.size()) return std::nullopt;
    rest.remove_prefix(end);
  }
}

namespace {

// When a process that started `ticks` clock ticks after boot started, on the wall clock: the
// boot's wall time is now less the time since boot (suspended time included, as the kernel
// counts a process's start).
std::optional<SystemTime> process_started_at(std::uint64_t ticks) {
  const long per_second = ::sysconf(_SC_CLK_TCK);
  timespec real{}, boot{};
  if (per_second <= 0 || ::clock_gettime(CLOCK_REALTIME, &real) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
    return std::nullopt;
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  const auto since_boot = seconds(boot.tv_sec) + nanoseconds(boot.tv_nsec);
  const auto now = SystemTime(seconds(real.tv_sec) + nanoseconds(real.tv_nsec));
  const auto after_boot = nanoseconds(static_cast<std::int64_t>(ticks / static_cast<std::uint64_t>(per_second)) * 1'000'000'000 +
                                      static_cast<std::int64_t>(ticks % static_cast<std::uint64_t>(per_second)) *
                                          (1'000'000'000 / per_second));
  return now - since_boot + after_boot;
}

// A record written before its process started cannot be that process's: its id was reused.
// The two clocks may disagree by a little (the wall clock is set, ticks are coarse), so only a
// start clearly after the record counts.
bool started_after_record(std::uint64_t ticks, const std::string& recorded_at) {
  SystemTime recorded;
  if (!parse_rfc3339(recorded_at, recorded)) return false;
  const auto started = process_started_at(ticks);
  return started && *started > recorded + std::chrono::seconds(2);
}

}  // namespace

bool run_process_alive(const ActiveOperation& run) {
  if (run.process_id == 0) return false;
  if (auto started = process_start_time(run.process_id)) {
    if (run.process_start_time) return *run.process_start_time == *started;
    // A record of an older build has no start time: the id's present holder is its process only
    // when it was already running then.
    return !started_after_record(*started, run.started_at);
  }
  // Without /proc the start time cannot be compared: whether the id is in use decides.
  struct stat proc{};
  if (::stat("/proc/self/stat", &proc) == 0) return false;
  const auto pid = static_cast<pid_t>(run.process_id);
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::string journal_now() { return format_rfc3339(std::chrono::system_clock::now()); }

std::uint64_t monotonic_ms(std::chrono::steady_clock::duration d) {
  if (d.count() <= 0) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  const std::uint64_t secs = static_cast<std::uint64_t>(ns / 1'000'000'000);
  const std::uint64_t sub = static_cast<std::uint64_t>(ns % 1'000'000'000) / 1'000'000;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  if (secs > (max - sub) / 1000) return max;
  return secs * 1000 + sub;
}

fs::path operation_metrics_dir(const fs::path& vault_path) {
  return vault_path / ".tellwick" / "operation-metrics";
}
fs::path active_operations_dir(const fs::path& vault_path) { return operation_metrics_dir(vault_path) / "active"; }
fs::path operations_log_path(const fs::path& vault_path) {
  return operation_metrics_dir(vault_path) / "operations.jsonl";
}
fs::path active_operation_path(const fs::path& vault_path, std::string_view run_id) {
  return active_operations_dir(vault_path) / (std::string(run_id) + ".json");
}

std::expected<void, AppError> ensure_operation_metrics_dir(const fs::path& vault_path) {
  return io::ensure_vault_folder(vault_path, active_operations_dir(vault_path));
}

std::expected<OperationHandle, AppError> start_operation(const fs::path& vault_path, std::string_view operation,
                                                         JournalMetadata metadata) {
  TW_CHECK(ensure_operation_metrics_dir(vault_path));
  ActiveOperation record;
  record.schema_version = 1;
  record.started_at = journal_now();
  record.updated_at = record.started_at;
  record.run_id = "run_" + new_uuid_v7();
  record.operation = std::string(operation);
  record.phase = "starting";
  record.elapsed_ms = 0;
  record.process_id = current_process_id();
  record.process_start_time = process_start_time(record.process_id);
  record.metadata = std::move(metadata);
  TW_CHECK(write_active(vault_path, record));
  return OperationHandle{std::move(record), vault_path, std::chrono::steady_clock::now()};
}

std::expected<void, AppError> update_operation_progress(OperationHandle& handle, std::string_view phase) {
  handle.record.phase = std::string(phase);
  handle.record.updated_at = journal_now();
  handle.record.elapsed_ms = monotonic_ms(std::chrono::steady_clock::now() - handle.started);
  return write_active(handle.vault_path, handle.record);
}

namespace journal_detail {

OperationMetric step_metric(const OperationHandle& handle, std::string_view phase, std::string started_at,
                            std::chrono::steady_clock::time_point step_start, bool ok, JournalMetadata metadata) {
  OperationMetric m;
  m.completed_at = journal_now();
  m.schema_version = 1;
  m.run_id = "step_" + new_uuid_v7();
  m.parent_run_id = handle.record.run_id;
  m.operation = handle.record.operation;
  m.phase = std::string(phase);
  m.started_at = std::move(started_at);
  m.duration_ms = monotonic_ms(std::chrono::steady_clock::now() - step_start);
  m.outcome = ok ? OperationOutcome::succeeded : OperationOutcome::failed;
  if (!ok) m.error_code = "tellwick_error";
  m.metadata = std::move(metadata);
  return m;
}

OperationMetric run_metric(const OperationHandle& handle, bool ok) {
  OperationMetric m;
  m.completed_at = journal_now();
  m.schema_version = 1;
  m.run_id = handle.record.run_id;
  m.operation = handle.record.operation;
  m.phase = ok ? std::string("complete") : handle.record.phase;
  m.started_at = handle.record.started_at;
  m.duration_ms = monotonic_ms(std::chrono::steady_clock::now() - handle.started);
  m.outcome = ok ? OperationOutcome::succeeded : OperationOutcome::failed;
  if (!ok) m.error_code = "tellwick_error";
  m.metadata = handle.record.metadata;
  return m;
}

}  // namespace journal_detail

std::expected<void, AppError> append_operation_metric(const fs::path& vault_path, const OperationMetric& metric) {
  if (auto ok = ensure_operation_metrics_dir(vault_path); !ok) return ok;
  // The whole line, line feed included, goes out in one append so that runs
  // ending at the same moment never interleave inside a line.
  std::string line = json::write_compact(metric);
  line += '\n';
  // Opened from the folder without following a link, and only as a plain file.
  auto folder = TW_TRY(io::open_vault_folder(vault_path, operation_metrics_dir(vault_path), true));
  const int fd = ::openat(folder.get(), "operations.jsonl",
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(io_errno(errno, "cannot open", kOperationsLogName));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(AppError::io(std::string(kOperationsLogName) + ": is not a regular file"));
  }
  std::string_view rest = line;
  while (!rest.empty()) {
    const auto n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(io_errno(err, "cannot append to", kOperationsLogName));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return std::unexpected(io_errno(errno, "cannot close", kOperationsLogName));
  return {};
}

std::expected<void, AppError> remove_active_operation(const fs::path& vault_path, std::string_view run_id) {
  return io::remove_vault_file(vault_path, active_operation_path(vault_path, run_id));
}

namespace {

struct ListedActive {
  fs::path file;
  ActiveOperation record;
};

std::expected<std::vector<ListedActive>, AppError> list_active_files(const fs::path& vault_path) {
  std::vector<ListedActive> out;
  const auto dir = active_operations_dir(vault_path);
  auto entries = TW_TRY(io::list_vault_folder(vault_path, dir));
  for (const io::VaultEntry& entry : entries) {
    // Plain files only, by their listed type: links are not followed.
    if (entry.kind != io::EntryKind::file) continue;
    const auto& name = entry.name;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "json") continue;
    auto record = io::read_vault_json<ActiveOperation>(vault_path, dir / name);
    if (!record) continue;  // finished meanwhile, or damaged: not a reason to fail the vault
    out.push_back({dir / name, std::move(*record)});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ListedActive& a, const ListedActive& b) { return a.record.started_at > b.record.started_at; });
  return out;
}

}  // namespace

std::expected<std::vector<ActiveOperation>, AppError> list_active_operations(const fs::path& vault_path) {
  auto listed = TW_TRY(list_active_files(vault_path));
  std::vector<ActiveOperation> out;
  out.reserve(listed.size());
  for (auto& l : listed) out.push_back(std::move(l.record));
  return out;
}

std::expected<std::uint64_t, AppError> mark_interrupted_operations(const fs::path& vault_path) {
  TW_CHECK(ensure_operation_metrics_dir(vault_path));
  auto listed = TW_TRY(list_active_files(vault_path));
  const auto now = std::chrono::system_clock::now();
  const std::string now_text = format_rfc3339(now);
  std::uint64_t count = 0;
  for (auto& [file, record] : listed) {
    // A run whose process still runs is left alone, whichever process it is: closing it would
    // fail a live import and hide it from the busy display.
    if (run_process_alive(record)) continue;
    // Claim the file first: when two processes open the vault at once, only
    // the one whose rename succeeds closes the run, so it gets one line.
    const std::string claimed_name = "." + file.filename().string() + "." + new_uuid_v7() + ".closing";
    const fs::path claimed = file.parent_path() / claimed_name;
    if (auto renamed = io::rename_in_vault_folder(vault_path, file.parent_path(), file.filename().string(), claimed_name);
        !renamed) {
      if (io::vault_entry_kind(vault_path, file) == io::EntryKind::missing) continue;
      return std::unexpected(std::move(renamed.error()));
    }
    bool parsed = false;
    OperationMetric m;
    m.schema_version = 1;
    m.run_id = record.run_id;
    m.operation = record.operation;
    m.phase = record.phase;
    m.started_at = record.started_at;
    m.completed_at = now_text;
    m.duration_ms = wall_ms_since(record.started_at, now, parsed);
    m.outcome = OperationOutcome::interrupted;
    m.error_code = "process_interrupted";
    m.metadata = record.metadata;
    if (auto appended = append_operation_metric(vault_path, m); !appended) {
      // Leave the run active for the next opening.
      (void)io::rename_in_vault_folder(vault_path, file.parent_path(), claimed_name, file.filename().string());
      return std::unexpected(std::move(appended.error()));
    }
    TW_CHECK(io::remove_vault_file(vault_path, claimed));
    ++count;
  }
  return count;
}

void report_skipped_files(const fs::path& vault_path, std::string_view operation, const SkippedFiles& skipped) {
  if (skipped.empty()) return;
  OperationMetric m;
  m.schema_version = 1;
  m.run_id = "run_" + new_uuid_v7();
  m.operation = std::string(operation);
  m.phase = std::string(kSkippedFilesPhase);
  m.started_at = journal_now();
  m.completed_at = m.started_at;
  m.outcome = OperationOutcome::succeeded;
  m.metadata["skippedFiles"] = skipped.notes();
  (void)append_operation_metric(vault_path, m);
}

}  // namespace tw::services
