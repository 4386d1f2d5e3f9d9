#pragma once
// The contextual named-project scan: names given away by cue phrases ("development of X",
// "a tool called X", "code-named X") become occurrences of a known entity or new provisional
// project entities with a pending review item. Runs right after the deterministic scan on the
// same text; the caller merges the two scan states.

#include <expected>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/app_error.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/source/source_document.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/privacy/text_patterns.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services::privacy {

inline constexpr std::string_view kContextualScanVersion = "contextual-project-scan-v2";

// One cue match: the name's byte span in the text.
struct ProjectNameCandidate {
  std::string name;
  std::string normalized_name;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The candidates of the three cue patterns, filtered and ordered by start (the scan's steps
// 3-5). Also used by the migration to tell whether an excerpt still names a project. Fails
// only when a pattern hits its match limit.
std::expected<std::vector<ProjectNameCandidate>, AppError> find_project_name_candidates(std::string_view text);
// The three cue patterns, with what their matches hold.
std::span<const HintedPattern> project_cue_patterns();

// A cue's name without the sentence's punctuation or a possessive after it ("Harrier." and
// "Harrier's" name Harrier).
std::string_view trim_name_end(std::string_view name);

// Lower-cased words of 3 or more bytes that are not stop words.
std::set<std::string> collect_meaningful_terms(std::string_view text);

// The scan over a registry held in memory, given the locators of the record's pending review
// items: changes `registry` (occurrences, provisional entities, counters; not
// `updatedAt`/`revision`) and hands each new review item to `sink` as it arises.
std::expected<records::PrivacyScanState, AppError> scan_projects_in_registry(
    records::PrivateEntityRegistry& registry, const std::unordered_set<std::string>& pending_locators,
    std::string_view record_type, std::string_view record_id, std::string_view text, const std::string& scan_time,
    const ReviewItemSink& sink);

// Loads the registry and the record's pending locators, registers or records what the cues
// name, writes each review item and then the registry (revision + 1 on every run).
// Takes the vault write lock for the whole run.
std::expected<records::PrivacyScanState, AppError> run_contextual_project_scan(const std::filesystem::path& vault_folder,
                                                                               std::string_view record_type,
                                                                               std::string_view record_id,
                                                                               std::string_view text);
// The same for a caller that already holds the vault's write lock (the import pipeline).
std::expected<records::PrivacyScanState, AppError> run_contextual_project_scan(const VaultWriteLock& held,
                                                                               const std::filesystem::path& vault_folder,
                                                                               std::string_view record_type,
                                                                               std::string_view record_id,
                                                                               std::string_view text);

}  // namespace tw::services::privacy
