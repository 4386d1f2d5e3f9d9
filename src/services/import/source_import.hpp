#pragma once
// The import of one source file into a vault: preflight, hash, duplicate check, copy, text
// extraction and its cache, both privacy scans, the metadata document, each phase a timed
// step of the "import_source" operation. The vault's write lock is held from the duplicate
// check to the copy and again from the end of extraction to the metadata document (with the
// duplicate check repeated), so concurrent imports of one vault never pick the same name, miss
// each other's duplicate or overwrite each other's files, and none waits for another's
// extraction.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_error.hpp"
#include "records/source/source_document.hpp"
#include "records/views/source_views.hpp"
#include "services/import/text_extraction.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services::import {

inline constexpr std::string_view import_operation_name = "import_source";

inline constexpr std::string_view message_needs_review = "Source imported. Tellwick found private entities that need review.";
inline constexpr std::string_view message_no_text =
    "Source imported, but no extractable text was found. OCR is not enabled yet.";
inline constexpr std::string_view message_extraction_failed = "Source copied into the vault, but text extraction failed.";
inline constexpr std::string_view message_scanned = "Source imported and scanned.";
inline constexpr std::string_view message_empty_file = "Source imported, but the file is empty.";
inline constexpr std::string_view message_no_document_text = "Source imported, but the Word document has no text.";

// The failed-extraction message with the stored reason after it ("...extraction failed: The PDF
// file is password-protected."), or the plain message when there is none.
std::string extraction_failed_message(const std::optional<std::string>& stored_error);

// One privacy scan of a record's text, run while the caller holds the vault's write lock.
using SourceScan = std::function<std::expected<records::PrivacyScanState, AppError>(
    const VaultWriteLock& held, const std::filesystem::path& vault, std::string_view record_type,
    std::string_view record_id, std::string_view text)>;

struct SourceScanners {
  SourceScan entity;      // scan_private_entities
  SourceScan contextual;  // scan_named_projects
};

// The deterministic entity scan and the contextual named-project scan of the privacy services.
SourceScanners privacy_scanners();

// The whole import, preflight and operation included. With `seen`, a new source leaves there
// the stats its duplicate check took of the metadata folder, for the sync that follows.
std::expected<records::ImportSourceResult, AppError> run_source_import(const std::filesystem::path& vault_path,
                                                                       const std::filesystem::path& source_path,
                                                                       records::SourceType source_type,
                                                                       const SourceScanners& scanners = privacy_scanners(),
                                                                       const ExtractionBudget& budget = {},
                                                                       KnownSideStats* seen = nullptr);

// The phases from hash to message, inside an operation the caller started and will finish.
// A file above its size limit is refused before it is hashed or copied. A file the vault holds
// already is answered with that source; where its extraction had failed, the stored copy is
// read again first (same source id), and the new outcome replaces the failure.
std::expected<records::ImportSourceResult, AppError> import_source_file(OperationHandle& operation,
                                                                        const std::filesystem::path& source_path,
                                                                        const std::filesystem::path& vault_path,
                                                                        records::SourceType source_type,
                                                                        std::string_view extension,
                                                                        const SourceScanners& scanners,
                                                                        const ExtractionBudget& budget = {},
                                                                        KnownSideStats* seen = nullptr);

// What follows extract_text, given its result: the states of a failed or empty extraction, or
// write_extraction_cache, scan_private_entities and scan_named_projects.
std::expected<std::pair<records::ExtractionState, records::PrivacyScanState>, AppError> extract_and_scan_source(
    const VaultWriteLock& held, const std::filesystem::path& vault_path, std::string_view source_id,
    std::expected<ExtractedText, AppError> extracted, const std::string& import_time, OperationHandle& operation,
    const SourceScanners& scanners);

// Both scans' states as one: ids merged, sorted and unique; complete only when both were
// complete with no id; versions joined by "+"; the time of the second scan.
records::PrivacyScanState merge_scan_states(const records::PrivacyScanState& entity,
                                            const records::PrivacyScanState& contextual);

// The source type's name without underscores, as the journal's metadata carries it.
std::string journal_source_type(records::SourceType type);

// `.tellwick/extraction-cache/<sourceId>.txt`
std::filesystem::path extraction_cache_path(const std::filesystem::path& vault_path, std::string_view source_id);

}  // namespace tw::services::import
