#pragma once
// The vault's operation journal: one file per running operation under
// `.tellwick/operation-metrics/active/` and one line per finished run or step
// in `.tellwick/operation-metrics/operations.jsonl`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "records/vault/journal.hpp"
#include "services/vault/skipped_files.hpp"

namespace tw::services {

using JournalMetadata = std::map<std::string, nlohmann::json>;

// A run in progress; belongs to the one operation that started it.
struct OperationHandle {
  records::ActiveOperation record;
  std::filesystem::path vault_path;
  std::chrono::steady_clock::time_point started;
};

std::filesystem::path operation_metrics_dir(const std::filesystem::path& vault_path);
std::filesystem::path active_operations_dir(const std::filesystem::path& vault_path);
std::filesystem::path operations_log_path(const std::filesystem::path& vault_path);
std::filesystem::path active_operation_path(const std::filesystem::path& vault_path, std::string_view run_id);

std::expected<void, AppError> ensure_operation_metrics_dir(const std::filesystem::path& vault_path);

std::expected<OperationHandle, AppError> start_operation(const std::filesystem::path& vault_path,
                                                         std::string_view operation, JournalMetadata metadata);
// Records a phase; the handle keeps the new phase even when the write fails.
std::expected<void, AppError> update_operation_progress(OperationHandle& handle, std::string_view phase);

std::expected<void, AppError> append_operation_metric(const std::filesystem::path& vault_path,
                                                      const records::OperationMetric& metric);
std::expected<void, AppError> remove_active_operation(const std::filesystem::path& vault_path,
                                                      std::string_view run_id);
// Every readable active record, newest `startedAt` first. A file that cannot
// be read or parsed is skipped: one damaged file must not lock the vault.
std::expected<std::vector<records::ActiveOperation>, AppError> list_active_operations(
    const std::filesystem::path& vault_path);
// The start time of process `pid` (field 22 of /proc/PID/stat, clock ticks since boot); none
// when no such process runs.
std::optional<std::uint64_t> process_start_time(std::uint32_t pid);
// True while the process that recorded `run` still runs: its id is in use by a process that
// started when the record says (for a record without a start time: no later than the record).
bool run_process_alive(const records::ActiveOperation& run);
// Closes as interrupted every run whose process is gone; answers how many. Runs of live
// processes, this one's and others', are left alone.
std::expected<std::uint64_t, AppError> mark_interrupted_operations(const std::filesystem::path& vault_path);

inline constexpr std::string_view kSkippedFilesPhase = "skipped_unreadable_files";

// Appends one line for `operation` (phase "skipped_unreadable_files", metadata
// "skippedFiles") when anything was skipped. Best effort: a journal that cannot
// be written must not turn a served listing into a failure.
void report_skipped_files(const std::filesystem::path& vault_path, std::string_view operation,
                          const SkippedFiles& skipped);

// Whole milliseconds of a monotonic duration, saturating.
std::uint64_t monotonic_ms(std::chrono::steady_clock::duration d);

namespace journal_detail {
records::OperationMetric step_metric(const OperationHandle& handle, std::string_view phase, std::string started_at,
                                     std::chrono::steady_clock::time_point step_start, bool ok,
                                     JournalMetadata metadata);
records::OperationMetric run_metric(const OperationHandle& handle, bool ok);
}  // namespace journal_detail

// The current UTC time as the journal writes it.
std::string journal_now();

// Records `phase`, runs `work` (returning std::expected<T, AppError>) and
// appends its step line. A failed append replaces the work's result.
template <class Work>
auto run_operation_step(OperationHandle& handle, std::string_view phase, JournalMetadata metadata, Work&& work)
    -> std::invoke_result_t<Work> {
  using Result = std::invoke_result_t<Work>;
  if (auto recorded = update_operation_progress(handle, phase); !recorded)
    return Result(std::unexpect, std::move(recorded.error()));
  std::string started_at = journal_now();
  const auto step_start = std::chrono::steady_clock::now();
  Result result = std::forward<Work>(work)();
  auto metric = journal_detail::step_metric(handle, phase, std::move(started_at), step_start, result.has_value(),
                                            std::move(metadata));
  if (auto appended = append_operation_metric(handle.vault_path, metric); !appended)
    return Result(std::unexpect, std::move(appended.error()));
  return result;
}

// Ends the run with the operation's result and passes that result on; on
// success a journal failure takes its place, on failure it is dropped.
template <class T>
std::expected<T, AppError> finish_operation(OperationHandle&& handle, std::expected<T, AppError> result) {
  const auto metric = journal_detail::run_metric(handle, result.has_value());
  auto appended = append_operation_metric(handle.vault_path, metric);
  auto removed = remove_active_operation(handle.vault_path, handle.record.run_id);
  if (!result) return result;
  if (!appended) return std::unexpected(std::move(appended.error()));
  if (!removed) return std::unexpected(std::move(removed.error()));
  return result;
}

}  // namespace tw::services
