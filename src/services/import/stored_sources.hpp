#pragma once
// Where imported sources live in a vault: type folders, collision-free stored names, media
// types, and the metadata documents `sources/metadata/<sourceId>.json`.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/source/source_document.hpp"
#include "records/source/source_type.hpp"
#include "services/vault/operation_journal.hpp"

namespace tw::services::import {

// "resumes", "job-descriptions", "writing-samples", "interview-transcripts", "git-snapshots", "other".
std::string_view source_type_folder(records::SourceType type) noexcept;

// `type_folder / stored_name` when nothing is there, else `<stem>-<n>[.<ext>]` for the first
// free n from 2 to 9999, else `<stem>-<uuid>` unchecked. Creates nothing.
std::filesystem::path prepare_source_copy_target(const std::filesystem::path& type_folder,
                                                 std::string_view stored_name);

// By exact, lower-case extension; "application/octet-stream" for anything else.
std::string_view media_type_for_extension(std::string_view extension) noexcept;

// `<vault>/sources/metadata`
std::filesystem::path source_metadata_dir(const std::filesystem::path& vault_path);

// Stores the document atomically as the timed step "write_source_metadata" of `operation`.
std::expected<void, AppError> write_source_metadata_file(OperationHandle& operation, JournalMetadata step_metadata,
                                                         const std::filesystem::path& vault_path,
                                                         std::string_view source_id,
                                                         const records::SourceDocument& document);

// Every metadata document, in folder listing order; folders, links and names whose extension
// is not exactly "json" are skipped; one unreadable document fails the whole call. A missing
// folder gives none.
std::expected<std::vector<records::SourceDocument>, AppError> load_source_metadata_records(
    const std::filesystem::path& vault_path);

}  // namespace tw::services::import
