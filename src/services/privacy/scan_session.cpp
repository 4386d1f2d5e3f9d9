/*
 * Scans record texts for private entities and projects against one in-memory registry, and writes
 * the outcome in a single step. A session is opened under a held vault lock, takes one or more
 * scans, and then needs save(): until that call the registry changes and new review items live
 * only in the session. Later scans therefore see what earlier ones registered. The free functions
 * at the end wrap one scan in its own session, either under the caller's lock or under one they
 * take themselves.
 */
#include "services/privacy/scan_session.hpp"

#include "core/clock.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "services/privacy/contextual_entity_scan.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/vault/operation_journal.hpp"

namespace tw::services::privacy {

namespace fs = std::filesystem;
namespace r = tw::records;

// The lock must still be held when save() runs, since save() journals its files through it.
std::expected<ScanSession, AppError> ScanSession::open(const VaultWriteLock& held, const fs::path& vault_folder) {
  auto registry = TW_TRY(LazyEntityRegistry::load(vault_folder));
  return ScanSession(held, vault_folder, std::move(registry));
}

// The optional doubles as the loaded flag: a vault without review items still sets it to an empty
// list, so the folder is read at most once per session. It is set only after a successful read, so
// a failed load can be tried again.
std::expected<void, AppError> ScanSession::load_pending_items() {
  if (stored_items_) return {};
  // An item that does not read is skipped and reported; the scan goes on without it.
  SkippedFiles skipped;
  auto stored = TW_TRY(load_review_items(vault_folder_, false, &skipped));
  report_skipped_files(vault_folder_, "scan_named_projects", skipped);
  std::vector<r::EntityReviewItem> items;
  items.reserve(stored.size());
  for (auto& entry : stored) items.push_back(std::move(entry.item));
  stored_items_ = std::move(items);
  return {};
}

std::expected<r::PrivacyScanState, AppError> ScanSession::scan_entities(std::string_view record_type,
                                                                       std::string_view record_id,
                                                                       std::string_view text) {
  const std::string scan_time = now_rfc3339();
  // New items wait here and join the session only once the scan has succeeded, so a failed scan
  // adds no items and does not count as a run.
  std::vector<r::EntityReviewItem> made;
  TW_CHECK(registry_.prepare_for_record(record_id));
  auto state = TW_TRY(scan_entities_in_registry(registry_.registry(), record_type, record_id, text, scan_time,
                                                [&](const r::EntityReviewItem& item) -> std::expected<void, AppError> {
                                                  made.push_back(item);
                                                  return {};
                                                }));
  items_.insert(items_.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
  last_scan_time_ = scan_time;
  ++runs_;
  return state;
}

std::expected<r::PrivacyScanState, AppError> ScanSession::scan_projects(std::string_view record_type,
                                                                       std::string_view record_id,
                                                                       std::string_view text) {
  const std::string scan_time = now_rfc3339();
  // Must come before the loop below, which dereferences stored_items_ unchecked.
  TW_CHECK(load_pending_items());
  // Locators of this record that already await review, from disk and from this session's unsaved
  // scans alike. If a first scan leaves a pending item at one locator, a second scan before save()
  // finds it through items_, and one after save() through stored_items_. Items with another status
  // do not count.
  std::unordered_set<std::string> pending;
  for (const auto* list : {&*stored_items_, &items_}) {
    for (const auto& item : *list)
      if (item.record_id == record_id && item.status == "pending") pending.insert(item.locator);
  }
  // Every failure of the scan comes before its first change (text check, patterns) and the sink
  // below cannot fail, so a failed scan leaves the session's registry as it was.
  std::vector<r::EntityReviewItem> made;
  TW_CHECK(registry_.prepare_for_record(record_id));
  auto state = TW_TRY(scan_projects_in_registry(registry_.registry(), pending, record_type, record_id, text, scan_time,
                                                [&](const r::EntityReviewItem& item) -> std::expected<void, AppError> {
                                                  made.push_back(item);
                                                  return {};
                                                }));
  items_.insert(items_.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
  last_scan_time_ = scan_time;
  ++runs_;
  return state;
}

std::expected<void, AppError> ScanSession::save() {
  const fs::path folder = review_items_folder(vault_folder_);
  // Every file goes into the lock's journal first, so a kill part way is rolled back; the
  // registry goes first, so an item on disk always names entities the registry holds.
  std::vector<fs::path> touched{registry_path(vault_folder_)};
  for (const auto& item : items_) touched.push_back(folder / (item.review_item_id + ".json"));
  TW_CHECK(held_->keep(touched));
  // The revision rises by one per successful scan, not per save: three scans followed by one save
  // add 3, even if they made no items. Without a scan, the time and revision stay as they are.
  if (runs_ > 0) {
    registry_.registry().updated_at = last_scan_time_;
    registry_.registry().revision += runs_;
  }
  TW_CHECK(registry_.save(vault_folder_));
  for (std::size_t i = 0; i < items_.size(); ++i) TW_CHECK(io::write_vault_json_atomic(vault_folder_, touched[i + 1], items_[i]));
  // Keeps the loaded list in step with the disk. If it was never loaded, nothing is added, because
  // a later load reads the files just written.
  if (stored_items_) stored_items_->insert(stored_items_->end(), items_.begin(), items_.end());
  // Cleared so that a further save() neither writes these items nor counts these runs again.
  items_.clear();
  runs_ = 0;
  return {};
}

// Leaves the commit to the caller, who owns the lock. A failed scan returns before save(), so no
// registry or item is written.
std::expected<r::PrivacyScanState, AppError> run_entity_scan(const VaultWriteLock& held, const fs::path& vault_folder,
                                                             std::string_view record_type, std::string_view record_id,
                                                             std::string_view text) {
  auto session = TW_TRY(ScanSession::open(held, vault_folder));
  auto state = TW_TRY(session.scan_entities(record_type, record_id, text));
  TW_CHECK(session.save());
  return state;
}

std::expected<r::PrivacyScanState, AppError> run_entity_scan(const fs::path& vault_folder, std::string_view record_type,
                                                             std::string_view record_id, std::string_view text) {
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_folder));
  // Passing the lock selects the overload above. Its result decides the commit, which is made only
  // on success.
  return commit_on_success(lock, run_entity_scan(lock, vault_folder, record_type, record_id, text));
}

// Unlike the entity scan, this one also reads the stored review items, because scan_projects()
// needs the pending locators.
std::expected<r::PrivacyScanState, AppError> run_contextual_project_scan(const VaultWriteLock& held,
                                                                         const fs::path& vault_folder,
                                                                         std::string_view record_type,
                                                                         std::string_view record_id,
                                                                         std::string_view text) {
  auto session = TW_TRY(ScanSession::open(held, vault_folder));
  auto state = TW_TRY(session.scan_projects(record_type, record_id, text));
  TW_CHECK(session.save());
  return state;
}

// For callers that hold no lock: it is taken before the registry is read and kept through the
// save, so the read and the write happen under the same lock.
std::expected<r::PrivacyScanState, AppError> run_contextual_project_scan(const fs::path& vault_folder,
                                                                         std::string_view record_type,
                                                                         std::string_view record_id,
                                                                         std::string_view text) {
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_folder));
  return commit_on_success(lock, run_contextual_project_scan(lock, vault_folder, record_type, record_id, text));
}

}  // namespace tw::services::privacy
