#pragma once
// Both privacy scans of an operation over one load of the registry: the registry (and, when the
// contextual scan needs them, the review items) is read once when the session opens, every scan
// runs on the copy in memory, and `save` writes the registry and then the new review items
// once. The registry is held lazily (services/privacy/lazy_entity_registry.hpp): a scan parses
// the occurrences of the record it scans, the others go back to the file as they were read. An operation that scans several texts, or runs both scans of one text, opens one
// session; the single-scan entry points are sessions of one scan.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/app_error.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "records/source/source_document.hpp"
#include "services/privacy/lazy_entity_registry.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services::privacy {

class ScanSession {
 public:
  // Reads the registry (io_error / json_error as its loader gives them). The caller holds the
  // vault's write lock until `save` has returned.
  static std::expected<ScanSession, AppError> open(const VaultWriteLock& held, const std::filesystem::path& vault_folder);

  // The deterministic scan; its registry run counts one revision.
  std::expected<records::PrivacyScanState, AppError> scan_entities(std::string_view record_type,
                                                                   std::string_view record_id, std::string_view text);
  // The contextual named-project scan; the record's pending items include those this session
  // has made and not yet saved.
  std::expected<records::PrivacyScanState, AppError> scan_projects(std::string_view record_type,
                                                                   std::string_view record_id, std::string_view text);

  const std::vector<records::EntityReviewItem>& new_review_items() const { return items_; }

  // Writes the registry with `updatedAt` the last scan's time and `revision` raised once per
  // scan run, then each new review item, all kept in the lock's journal first.
  std::expected<void, AppError> save();

 private:
  ScanSession(const VaultWriteLock& held, std::filesystem::path vault_folder, LazyEntityRegistry registry)
      : held_(&held), vault_folder_(std::move(vault_folder)), registry_(std::move(registry)) {}
  std::expected<void, AppError> load_pending_items();

  const VaultWriteLock* held_;
  std::filesystem::path vault_folder_;
  LazyEntityRegistry registry_;
  std::vector<records::EntityReviewItem> items_;
  std::optional<std::vector<records::EntityReviewItem>> stored_items_;  // read on first need
  std::string last_scan_time_;
  std::uint32_t runs_ = 0;
};

}  // namespace tw::services::privacy
