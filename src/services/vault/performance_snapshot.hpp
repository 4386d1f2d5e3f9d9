#pragma once
// What the journal of a vault holds now: running operations and the most
// recent finished runs and steps.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/app_error.hpp"
#include "records/vault/journal.hpp"

namespace tw::services {

inline constexpr std::uint64_t kDefaultSnapshotLimit = 40;
inline constexpr std::uint64_t kMaxSnapshotLimit = 200;

// Absent: 40; then clamped to 1..200.
std::uint64_t effective_snapshot_limit(std::optional<std::uint64_t> limit);

// The last `limit` lines of `operations.jsonl` that read as metrics, last line
// first. The file is read backwards from its end, so the cost follows the
// limit, not the length of the journal. Lines that do not parse are skipped;
// reading stops at a line that is not UTF-8 text. A missing file has none.
std::expected<std::vector<records::OperationMetric>, AppError> read_recent_metrics(
    const std::filesystem::path& log_path, std::uint64_t limit);

std::expected<records::PerformanceSnapshot, AppError> get_performance_snapshot(
    const std::filesystem::path& vault_path, std::optional<std::uint64_t> limit);

}  // namespace tw::services
