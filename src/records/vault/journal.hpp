/*
 * Keeps progress and timing data about operations. ActiveOperation describes a run still going,
 * with elapsed time and optional counters, while OperationMetric describes one that has ended,
 * with duration, outcome and error code. Both carry `run_id`, and a metric may also name a parent
 * run. PerformanceSnapshot bundles a list of each, so their JSON forms reappear nested inside it.
 */
#pragma once
// Operation journal records: a running operation's file, one finished run or
// step line of `operations.jsonl`, and the snapshot the front end polls.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record_decl.hpp"

namespace tw::records {

enum class OperationOutcome { succeeded, failed, interrupted };

struct ActiveOperation {
  // Progress records are read whatever build wrote them.
  static constexpr bool schema_version_unchecked = true;
  // A new record says 1; the flag above lets a record with another number be read as well.
  std::uint32_t schema_version = 1;
  std::string run_id;
  std::string operation;
  std::string phase;
  std::string started_at;
  std::string updated_at;
  std::uint64_t elapsed_ms = 0;
  // Its key is `defaulted`, so a record without it reads as 0, which means no known process and
  // must not be looked up as one.
  std::uint32_t process_id = 0;
  // Unset is not the same as 0: 0 of 10 is a counted run that has done nothing yet, while two
  // unset values are a run without counters.
  std::optional<std::uint64_t> progress_current;
  std::optional<std::uint64_t> progress_total;
  // Sorted by key. The values may be any JSON type, so a reader must check the type before using
  // one.
  std::map<std::string, nlohmann::json> metadata;
  // When the process started (clock ticks since boot, as the kernel counts them): with the
  // process id it names one process, so a reused id is not taken for the run's own.
  std::optional<std::uint64_t> process_start_time;
};

struct OperationMetric {
  // Lets a single `operations.jsonl` hold lines with different schema versions.
  static constexpr bool schema_version_unchecked = true;
  std::uint32_t schema_version = 1;
  std::string run_id;
  std::optional<std::string> parent_run_id;
  std::string operation;
  std::string phase;
  std::string started_at;
  std::string completed_at;
  // Stored in its own right; nothing here derives it from the two timestamps, which are plain
  // text.
  std::uint64_t duration_ms = 0;
  // Starts as succeeded, so code that records a failed or interrupted run must set it.
  OperationOutcome outcome = OperationOutcome::succeeded;
  std::optional<std::string> error_code;
  std::map<std::string, nlohmann::json> metadata;
};

struct PerformanceSnapshot {
  std::vector<ActiveOperation> active_operations;
  std::vector<OperationMetric> recent_metrics;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::OperationOutcome> {
  using E = tw::records::OperationOutcome;
  static constexpr std::array values{
      std::pair{E::succeeded, std::string_view{"succeeded"}},
      std::pair{E::failed, std::string_view{"failed"}},
      std::pair{E::interrupted, std::string_view{"interrupted"}},
  };
};

template <>
struct RecordDecl<tw::records::ActiveOperation> {
  using R = tw::records::ActiveOperation;
  static constexpr std::string_view name = "ActiveOperation";
  static constexpr bool strict = false;
  // `processId` and `metadata` may be absent and then read as 0 and an empty map. The start time
  // is `object_only`, so it belongs to the keyed form of the record and not to the array form.
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &R::schema_version), field("runId", &R::run_id), field("operation", &R::operation),
      field("phase", &R::phase), field("startedAt", &R::started_at), field("updatedAt", &R::updated_at),
      field("elapsedMs", &R::elapsed_ms), defaulted("processId", &R::process_id),
      optional("progressCurrent", &R::progress_current), optional("progressTotal", &R::progress_total),
      defaulted("metadata", &R::metadata), object_only("processStartTime", &R::process_start_time));
};

template <>
struct RecordDecl<tw::records::OperationMetric> {
  using R = tw::records::OperationMetric;
  static constexpr std::string_view name = "OperationMetric";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &R::schema_version), field("runId", &R::run_id),
      optional("parentRunId", &R::parent_run_id), field("operation", &R::operation), field("phase", &R::phase),
      field("startedAt", &R::started_at), field("completedAt", &R::completed_at),
      field("durationMs", &R::duration_ms), field("outcome", &R::outcome), optional("errorCode", &R::error_code),
      defaulted("metadata", &R::metadata));
};

template <>
struct RecordDecl<tw::records::PerformanceSnapshot> {
  using R = tw::records::PerformanceSnapshot;
  static constexpr std::string_view name = "PerformanceSnapshot";
  static constexpr bool strict = false;
  // Both lists are plain fields, so a writer sends them even when there is nothing running or
  // finished.
  static constexpr auto fields = std::make_tuple(field("activeOperations", &R::active_operations),
                                                 field("recentMetrics", &R::recent_metrics));
};

}  // namespace tw::json

// The matching instantiations are in vault_json.cpp.
TW_JSON_EXTERN_RECORD(tw::records::ActiveOperation);
TW_JSON_EXTERN_RECORD(tw::records::OperationMetric);
TW_JSON_EXTERN_RECORD(tw::records::PerformanceSnapshot);
