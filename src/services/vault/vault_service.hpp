#pragma once
// Vault creation, opening, the cloud identifier mode and the vault summary.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/app_error.hpp"
#include "records/vault/vault_document.hpp"
#include "services/vault/folder_listings.hpp"
#include "services/vault/skipped_files.hpp"

namespace tw::services {

// The fixed folder tree of a vault, in creation order.
inline constexpr std::array<std::string_view, 29> kVaultFolderTree{
    "data",
    "sources/originals",
    "sources/attachments",
    "sources/resumes",
    "sources/job-descriptions",
    "sources/writing-samples",
    "sources/interview-transcripts",
    "sources/git-snapshots",
    "sources/other",
    "sources/metadata",
    "roles",
    "candidates",
    "stories",
    "interviews",
    "jobs",
    "voice",
    "privacy/review-items",
    "privacy/scan-log",
    "exports/snapshots",
    "exports/manual-workspaces",
    "exports/markdown",
    "exports/json",
    "backups",
    ".tellwick/extraction-cache",
    ".tellwick/search-cache",
    ".tellwick/embeddings",
    ".tellwick/provider-logs",
    ".tellwick/operation-journal",
    ".tellwick/operation-metrics/active",
};

inline constexpr std::string_view kVaultDocumentName = "vault.json";

// `not_a_vault` unless the folder holds a regular `vault.json`: for commands that would otherwise
// answer an empty list, or make a folder, where no vault is.
std::expected<void, AppError> require_vault(const std::filesystem::path& folder);

std::expected<records::VaultSummary, AppError> create_vault_folder(const std::filesystem::path& folder,
                                                                   std::string_view name);
std::expected<records::VaultSummary, AppError> create_vault_in_parent_folder(const std::filesystem::path& parent,
                                                                             std::string_view name);
// An upgrade of side records another subsystem keeps in the vault, run by every opening after
// the journal and leftover sweeps and before the database sync and the summary. The vault layer
// knows no subsystem above it: the command layer hands the upgrades in (commands/vault_commands).
using StoredRecordUpgrade = std::expected<void, AppError> (*)(const std::filesystem::path& vault);
std::expected<records::VaultSummary, AppError> open_vault(const std::filesystem::path& folder,
                                                          std::span<const StoredRecordUpgrade> upgrades);
std::expected<records::VaultSummary, AppError> update_cloud_identifier_mode(const std::filesystem::path& folder,
                                                                            records::CloudIdentifierMode mode);

// Review items that do not read are left out of the pending count and reported in the journal.
std::expected<records::VaultSummary, AppError> build_vault_summary(const std::filesystem::path& folder,
                                                                   const records::VaultDocument& document);
std::expected<records::VaultSummary, AppError> build_vault_summary(const std::filesystem::path& folder,
                                                                   const records::VaultDocument& document,
                                                                   SkippedFiles& skipped,
                                                                   FolderListings* listings = nullptr);
// Regular files directly in `folder` whose extension is exactly "json" (links and special
// files are not counted); a missing folder counts 0. The two-argument form reaches `folder`
// below `vault` without following a link.
std::expected<std::uint64_t, AppError> count_json_files(const std::filesystem::path& folder);
std::expected<std::uint64_t, AppError> count_json_files(const std::filesystem::path& vault,
                                                        const std::filesystem::path& folder,
                                                        FolderListings* listings = nullptr);

// Removes what a killed import or write left behind: writers' hidden temporary files, copies
// in the import folders that no metadata document names, and extraction caches of no source.
// Held under the vault write lock; when a metadata document does not read, copies and caches
// are left alone. With `listings`, the folders are listed through it and kept there for the
// opening's later steps.
std::expected<void, AppError> sweep_import_leftovers(const std::filesystem::path& folder,
                                                     FolderListings* listings = nullptr);

// The name of the folder a vault named `trimmed_name` gets under a parent.
std::string vault_folder_name(std::string_view trimmed_name);

}  // namespace tw::services
