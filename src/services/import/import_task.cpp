/*
 * Runs a source import into a vault and, once that succeeds, syncs the vault's legacy records; the
 * first step to fail ends the task with its error payload.
 */
#include "services/import/import_task.hpp"

#include <filesystem>

#include "services/vault/canonical_store.hpp"
#include "services/import/source_import.hpp"

namespace tw::services::import {

std::expected<records::ImportSourceResult, ErrorPayload> run_import_source_task(ImportSourceTaskInput input) {
  const std::filesystem::path vault(std::move(input.vault_path));
  KnownSideStats seen;
  auto imported = [&] {
    const std::filesystem::path source(std::move(input.source_path));
    return run_source_import(vault, source, input.source_type, privacy_scanners(), {}, &seen);
  }();
  if (!imported) return std::unexpected(to_error_payload(std::move(imported.error())));
  // The sync takes the stats object handed to the import, or null when its folder is empty.
  if (auto synced = sync_legacy_records(vault, seen.folder.empty() ? nullptr : &seen); !synced) {
    return std::unexpected(to_error_payload(std::move(synced.error())));
  }
  return std::move(*imported);
}

}  // namespace tw::services::import
