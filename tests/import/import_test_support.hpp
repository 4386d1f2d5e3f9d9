/*
 * Sets up a vault and a folder beside it in one temporary directory, so a test can write a source,
 * import it and read the results back from disk. The journal is the base for checking runs: a run
 * line has a null parent, and its step lines carry that run's id. The scans are replaced by
 * callbacks into a shared object, which the test keeps to set answers and count calls.
 */
#pragma once
// A real vault in a temporary folder, fake privacy scans, and readers of what an import left.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/import/source_import.hpp"
#include "services/vault/vault_service.hpp"
#include "support/vault_fixture.hpp"

namespace tw::testing {

// The paths are built from the temporary folder, so it must stay declared before them.
struct ImportVault {
  TempDir dir;
  std::filesystem::path vault = dir / "vault";
  std::filesystem::path outside = dir / "outside";

  ImportVault() {
    std::filesystem::create_directories(outside);
    auto created = services::create_vault_folder(vault, "Import test");
    if (!created) ADD_FAILURE() << created.error().diagnostic();
  }

  std::filesystem::path file(const std::string& relative, std::string_view bytes) const {
    const auto path = outside / relative;
    write_file(path, bytes);
    return path;
  }

  // Every line of the journal, parsed.
  std::vector<nlohmann::json> journal() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(vault / ".tellwick/operation-metrics/operations.jsonl");
    // A missing journal gives an empty list, while a line that is not JSON throws and fails the
    // test.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  // The step phases of one run, in order.
  std::vector<std::string> phases_of(const std::string& run_id) const {
    std::vector<std::string> phases;
    for (const auto& line : journal()) {
      // A line without a parent id reads as null here, which equals no run id.
      if (line.value("parentRunId", nlohmann::json()) == run_id) phases.push_back(line["phase"]);
    }
    return phases;
  }
  // The run lines of every import operation, oldest first.
  std::vector<nlohmann::json> import_runs() const {
    std::vector<nlohmann::json> runs;
    for (const auto& line : journal()) {
      if (line["operation"] == "import_source" && line["parentRunId"].is_null()) runs.push_back(line);
    }
    return runs;
  }
  std::vector<std::string> metadata_files() const {
    const auto folder = vault / "sources/metadata";
    // Before the first record is written the folder may not exist, which counts as no records.
    if (!std::filesystem::exists(folder)) return {};
    return folder_names(folder);
  }
};

// Scans that answer fixed states and count their calls.
struct FakeScans {
  records::PrivacyScanState entity{records::PrivacyScanStatus::complete, "entity-v", "2026-01-01T00:00:00+00:00", {}};
  records::PrivacyScanState contextual{records::PrivacyScanStatus::complete, "context-v", "2026-01-01T00:00:01+00:00", {}};
  std::optional<AppError> entity_error;
  // Atomic because tests run imports on several threads with the same scanners.
  std::atomic<int> calls{0};

  // The callbacks hold a pointer to this object, so it must outlive every import that uses them.
  services::import::SourceScanners scanners() {
    return {
        [this](const services::VaultWriteLock&, const std::filesystem::path&, std::string_view type, std::string_view,
               std::string_view) -> std::expected<records::PrivacyScanState, AppError> {
          // Counted before the error is returned, so a failing scan counts as a call too.
          ++calls;
          EXPECT_EQ(type, "source");
          if (entity_error) return std::unexpected(*entity_error);
          return entity;
        },
        [this](const services::VaultWriteLock&, const std::filesystem::path&, std::string_view, std::string_view,
               std::string_view) -> std::expected<records::PrivacyScanState, AppError> {
          ++calls;
          return contextual;
        },
    };
  }
};

}  // namespace tw::testing
