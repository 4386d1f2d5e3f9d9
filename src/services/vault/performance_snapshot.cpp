#include "services/vault/performance_snapshot.hpp"
#include "io_utils/vault_file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/clock.hpp"
#include "core/outcome.hpp"
#include "io_utils/path_text.hpp"
#include "json/record.hpp"
#include "services/vault/operation_journal.hpp"

namespace tw::services {
namespace fs = std::filesystem;
using records::OperationMetric;

std::uint64_t effective_snapshot_limit(std::optional<std::uint64_t> limit) {
  return std::clamp<std::uint64_t>(limit.value_or(kDefaultSnapshotLimit), 1, kMaxSnapshotLimit);
}

namespace {

constexpr std::size_t kChunk = 8192;

// The log as the vault names it: errors never show the vault's own place.
std::string shown_name(const fs::path& log_path) {
  return ".tellwick/operation-metrics/" + io::path_to_lossy_string(log_path.filename());
}

AppError io_errno(int err, std::string_view what, const fs::path& log_path) {
  return AppError::io(std::string(what) + " " + shown_name(log_path) + ": " +
                      std::error_code(err, std::generic_category()).message());
}

// Takes one complete line (without its line feed). A line that is not UTF-8 is skipped like
// one that does not parse: a torn last line must not hide every older record.
void take_line(std::string_view line, std::vector<OperationMetric>& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!io::is_valid_utf8(line)) return;
  if (auto metric = json::read_text<OperationMetric>(line)) out.push_back(std::move(*metric));
}

}  // namespace

std::expected<std::vector<OperationMetric>, AppError> read_recent_metrics(const fs::path& log_path,
                                                                         std::uint64_t limit) {
  std::vector<OperationMetric> out;
  struct stat st{};
  if (::lstat(log_path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return out;
    return std::unexpected(io_errno(errno, "cannot open", log_path));
  }
  // Never through a link, and never blocking on a FIFO in its place.
  const int fd = ::open(log_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == ELOOP)
    return std::unexpected(AppError::io(shown_name(log_path) + ": is a symbolic link; links inside a vault are not followed"));
  if (fd < 0) return std::unexpected(io_errno(errno, "cannot open", log_path));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &st) != 0) return std::unexpected(io_errno(errno, "cannot read", log_path));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(AppError::io(shown_name(log_path) + ": is not a regular file"));

  // Walk backwards in 8 KiB blocks. `carry` holds the bytes before the first
  // line feed of what has been read so far: the end of a line whose start lies
  // in an earlier block. Empty lines (the end of a file that ends with a line
  // feed among them) do not parse and are skipped like any other bad line.
  off_t end = st.st_size;
  std::string carry;
  std::string block;
  while (end > 0) {
    const off_t start = end > static_cast<off_t>(kChunk) ? end - static_cast<off_t>(kChunk) : 0;
    block.resize(static_cast<std::size_t>(end - start));
    std::size_t got = 0;
    while (got < block.size()) {
      const auto n = ::pread(fd, block.data() + got, block.size() - got, start + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return out;  // a read failure ends the reading; what was read stands
      got += static_cast<std::size_t>(n);
    }
    end = start;
    block += carry;
    std::size_t line_end = block.size();
    for (auto pos = block.rfind('\n', line_end == 0 ? 0 : line_end - 1);
         pos != std::string::npos && line_end > 0; pos = pos == 0 ? std::string::npos : block.rfind('\n', pos - 1)) {
      take_line(std::string_view(block).substr(pos + 1, line_end - pos - 1), out);
      if (out.size() >= limit) return out;
      line_end = pos;
    }
    carry.assign(block, 0, line_end);
  }
  if (!carry.empty()) take_line(carry, out);
  return out;
}

std::expected<records::PerformanceSnapshot, AppError> get_performance_snapshot(const fs::path& vault_path,
                                                                               std::optional<std::uint64_t> limit) {
  // Polled every few seconds: a folder that is no vault (moved away, never made) stays untouched,
  // so a vault moved back is not found nested in a folder made here meanwhile.
  if (io::vault_entry_kind(vault_path, vault_path / "vault.json") != io::EntryKind::file)
    return records::PerformanceSnapshot{};
  TW_CHECK(ensure_operation_metrics_dir(vault_path));
  auto active = TW_TRY(list_active_operations(vault_path));
  const auto now = std::chrono::system_clock::now();
  for (auto& op : active) {
    if (SystemTime started; parse_rfc3339(op.started_at, started)) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
      op.elapsed_ms = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
    }
  }
  auto recent = TW_TRY(read_recent_metrics(operations_log_path(vault_path), effective_snapshot_limit(limit)));
  return records::PerformanceSnapshot{std::move(active), std::move(recent)};
}

}  // namespace tw::services
