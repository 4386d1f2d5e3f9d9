#include "services/import/source_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "core/clock.hpp"
#include "core/crash_point.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "io_utils/vault_place.hpp"
#include "io_utils/path_text.hpp"
#include "io_utils/safe_name.hpp"
#include "json/record.hpp"
#include "services/import/source_metadata_index.hpp"
#include "services/import/stored_sources.hpp"
#include "services/import/text_extraction.hpp"
#include "core/unicode_text.hpp"
#include "services/privacy/contextual_entity_scan.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/privacy/scan_session.hpp"

namespace tw::services::import {
namespace fs = std::filesystem;
using records::ExtractionState;
using records::ExtractionStatus;
using records::ImportSourceResult;
using records::PrivacyScanState;
using records::PrivacyScanStatus;
using records::SourceDocument;

namespace {

AppError io_errno(int err, const fs::path& path) {
  return AppError::io(std::error_code(err, std::generic_category()), path.string());
}

AppError not_importable(std::string why) { return AppError(ErrorKind::InvalidSourceFile, std::move(why)); }

// The file systems that show the system's own state as files (their sizes read 0, so no size
// limit holds them): never a document to import.
std::optional<std::string_view> pseudo_file_system(const fs::path& path) {
  struct statfs fs_info {};
  if (::statfs(path.c_str(), &fs_info) != 0) return std::nullopt;
  switch (static_cast<unsigned long>(fs_info.f_type)) {
    case 0x9fa0: return "proc";
    case 0x62656572: return "sysfs";
    case 0x64626720: return "debugfs";
    case 0x74726163: return "tracefs";
    case 0x73636673: return "securityfs";
    case 0x27e0eb: return "cgroup";
    case 0x63677270: return "cgroup2";
    case 0xcafe4a11: return "bpf";
    case 0x1cd1: return "devpts";
    case 0x62656570: return "configfs";
    case 0x6165676c: return "pstore";
    case 0xde5e81e4: return "efivarfs";
    case 0x65735543: return "fusectl";
    case 0x42494e4d: return "binfmt_misc";
    default: return std::nullopt;
  }
}

// Links followed: only a regular file of an ordinary file system, outside every vault, is
// imported (a FIFO, socket or device is never opened); each refusal says why.
std::expected<void, AppError> check_import_source(const fs::path& vault_path, const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(AppError(ErrorKind::InvalidSourceFile));
  if (S_ISDIR(st.st_mode)) return std::unexpected(not_importable("It is a folder; choose a file inside it."));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(not_importable(std::string("It is ") +
                                          (S_ISFIFO(st.st_mode)   ? "a FIFO (named pipe)"
                                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                                  : "a device") +
                                          ", not a regular file; choose a document saved as a file."));
  if (const auto fs_name = pseudo_file_system(path))
    return std::unexpected(not_importable("It lies on the " + std::string(*fs_name) +
                                          " file system, which shows the system's own state, not a document."));
  if (const auto holder = io::enclosing_vault(path)) {
    std::error_code ec;
    const bool this_vault = fs::equivalent(*holder, vault_path, ec);
    return std::unexpected(not_importable(
        this_vault ? "It is a file inside this vault; import documents from outside the vault."
                   : "It is a file inside another Tellwick vault; import documents from outside every vault."));
  }
  return {};
}

// The lower-cased extension when it is one of the four importable ones.
std::optional<std::string> importable_extension(const fs::path& source_path) {
  const std::string name = source_path.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  if (extension.empty() || !io::is_valid_utf8(extension)) return std::nullopt;
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == "md" || extension == "txt" || extension == "pdf" || extension == "docx") return extension;
  return std::nullopt;
}

// A timed step whose work may fail without ending the import: the journal's own failures come
// back as the outer error, the work's result as the inner value.
template <class Work>
auto run_tolerant_step(OperationHandle& operation, std::string_view phase, Work&& work)
    -> std::expected<std::invoke_result_t<Work>, AppError> {
  TW_CHECK(update_operation_progress(operation, phase));
  std::string started_at = journal_now();
  const auto step_start = std::chrono::steady_clock::now();
  auto result = std::forward<Work>(work)();
  auto metric =
      journal_detail::step_metric(operation, phase, std::move(started_at), step_start, result.has_value(), {});
  TW_CHECK(append_operation_metric(operation.vault_path, metric));
  return result;
}

records::SourceListItemView summary_view(const SourceDocument& d) { return summarize_source_document(d).view; }

// The answer for content the vault already holds.
ImportSourceResult duplicate_import_result(SourceMetadataSummary duplicate) {
  ImportSourceResult result;
  result.source = std::move(duplicate.view);
  result.source.duplicate_of_source_id = result.source.source_id;
  result.created = false;
  result.duplicate_detected = true;
  result.message = "This file is already stored as " + result.source.display_name + ". Tellwick reused the existing source.";
  return result;
}

std::string import_message(const SourceDocument& d) {
  if (d.privacy_scan.status == PrivacyScanStatus::needs_review) return std::string(message_needs_review);
  if (d.extraction.status == ExtractionStatus::unsupported) {
    // Only a PDF without a text layer may be a scan; an empty text or Word file is just empty.
    const std::string version = d.extraction.extractor_version.value_or("");
    if (version == plain_text_extractor_version) return std::string(message_empty_file);
    if (version == docx_extractor_version) return std::string(message_no_document_text);
    return std::string(message_no_text);
  }
  if (d.extraction.status == ExtractionStatus::failed) return extraction_failed_message(d.extraction.error);
  return std::string(message_scanned);
}

// The apparent size of the file about to be imported, from the open file, against its limit.
std::expected<void, AppError> check_source_size(const fs::path& source_path, std::string_view extension) {
  const int fd = ::open(source_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(io_errno(errno, source_path));
  struct stat st {};
  const int rc = ::fstat(fd, &st);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(io_errno(err, source_path));
  return check_import_size(extension, static_cast<std::uint64_t>(st.st_size));
}

// The stored source's metadata document, when it still is the one `summary` was made from.
std::optional<SourceDocument> read_stored_document(const fs::path& vault_path, const std::string& source_id,
                                                   const std::string& hash) {
  auto document = io::read_vault_json<SourceDocument>(vault_path, source_metadata_dir(vault_path) / (source_id + ".json"));
  if (!document || document->source_id != source_id || document->content_hash.value != hash) return std::nullopt;
  return std::move(*document);
}

// The same content again after its extraction failed: the stored copy is read once more,
// outside the lock like a first import, and the outcome replaces the failure under the same
// source id. A retry that fails too records the new reason.
std::expected<ImportSourceResult, AppError> retry_failed_extraction(
    OperationHandle& operation, std::optional<VaultWriteLock>& lock, const fs::path& vault_path,
    const fs::path& source_path, SourceMetadataSummary duplicate, const std::string& hash, std::string_view extension,
    const SourceScanners& scanners, const ExtractionBudget& budget) {
  const std::string source_id = duplicate.view.source_id;
  auto document = read_stored_document(vault_path, source_id, hash);
  if (!document) return duplicate_import_result(std::move(duplicate));
  // Only a plain path below the vault is read (never through a link); a stored copy that went
  // missing is copied again from the file at hand, whose content is the same.
  const fs::path stored_file = vault_path / document->stored_path;
  if (!io::below_vault(vault_path, stored_file)) return duplicate_import_result(std::move(duplicate));
  auto kind = TW_TRY(io::vault_entry_kind(vault_path, stored_file));
  if (kind == io::EntryKind::missing) {
    TW_CHECK(lock->keep({stored_file}));
    TW_CHECK(io::copy_file_into_vault(vault_path, source_path, stored_file));
  } else if (kind != io::EntryKind::file) {
    return duplicate_import_result(std::move(duplicate));
  }
  std::string stored_extension(extension);
  if (auto own = importable_extension(stored_file)) stored_extension = *own;
  lock->commit();
  lock.reset();

  auto extracted = TW_TRY(run_tolerant_step(operation, "extract_text", [&] {
    return extract_source_text(stored_file, stored_extension, budget);
  }));
  lock.emplace(TW_TRY(VaultWriteLock::acquire(vault_path)));
  // Another import may have retried it meanwhile: what is stored now stands.
  auto current = read_stored_document(vault_path, source_id, hash);
  if (!current) return duplicate_import_result(std::move(duplicate));
  if (current->extraction.status != ExtractionStatus::failed) {
    return duplicate_import_result(summarize_source_document(*current));
  }
  const std::string retried_at = now_rfc3339();
  auto states = TW_TRY(extract_and_scan_source(*lock, vault_path, source_id, std::move(extracted), retried_at, operation,
                                               scanners));
  current->extraction = std::move(states.first);
  current->privacy_scan = std::move(states.second);
  current->updated_at = retried_at;
  TW_CHECK(lock->keep({source_metadata_dir(vault_path) / (source_id + ".json")}));
  TW_CHECK(write_source_metadata_file(operation, {}, vault_path, source_id, *current));
  lock->commit();
  lock.reset();

  ImportSourceResult result;
  result.source = summary_view(*current);
  result.source.duplicate_of_source_id = source_id;
  result.created = false;
  result.duplicate_detected = true;
  result.message = "This file is already stored as " + current->display_name +
                   "; Tellwick read its text again. " + import_message(*current);
  return result;
}

// An import lets the vault lock go while it reads its copy's text, and its metadata document
// (which the duplicate check reads) comes only after. Meanwhile it holds a claim on its content:
// a one-byte lock on the vault's lock file at a place given by the content hash. It is an
// open-file-description lock, so threads of one process exclude each other like processes do,
// and the kernel drops it with a killed holder; nothing is written for it.
class ContentClaim {
 public:
  // The claim, or none while another import holds it. Taken under the vault lock, which made
  // the lock file.
  static std::expected<std::optional<ContentClaim>, AppError> try_take(const fs::path& vault_path,
                                                                       std::string_view content_hash) {
    auto dir = TW_TRY(io::open_vault_folder(vault_path, vault_path / ".tellwick", false));
    int raw = -1;
    do {
      raw = ::openat(dir.get(), "vault.lock", O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return std::unexpected(io_errno(errno, kVaultLockPath));
    io::UniqueFd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(io_errno(errno, kVaultLockPath));
    if (!S_ISREG(st.st_mode)) return std::unexpected(io_errno(EINVAL, kVaultLockPath));
    // Sixty bits of the hash: past any byte the lock file holds, and distinct for distinct
    // contents in practice.
    off_t place = 0;
    for (std::size_t k = 0; k < 15 && k < content_hash.size(); ++k) {
      const char c = content_hash[k];
      place = place * 16 + (c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0');
    }
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = place + 1;
    range.l_len = 1;
    for (;;) {
      if (::fcntl(fd.get(), F_OFD_SETLK, &range) == 0) return ContentClaim(std::move(fd));
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EACCES) return std::nullopt;
      return std::unexpected(io_errno(errno, kVaultLockPath));
    }
  }

 private:
  explicit ContentClaim(io::UniqueFd fd) : fd_(std::move(fd)) {}
  io::UniqueFd fd_;  // closing it drops the claim
};

// Creates or replaces the cache file; its folder must already be there.
std::expected<void, AppError> write_cache_text(const fs::path& vault_path, const fs::path& path, std::string_view text) {
  auto kind = TW_TRY(io::vault_entry_kind(vault_path, path.parent_path()));
  if (kind != io::EntryKind::folder) return std::unexpected(io_errno(ENOTDIR, ".tellwick/extraction-cache"));
  return io::write_vault_text_atomic(vault_path, path, text);
}

// The marks of the cached text's lines beside it; none kept where the document said nothing.
std::expected<void, AppError> write_line_marks(const fs::path& vault_path, const fs::path& path,
                                               const ExtractedText& text) {
  if (text.line_marks.empty()) {
    if (TW_TRY(io::vault_entry_kind(vault_path, path)) == io::EntryKind::missing) return {};
    return io::remove_vault_file(vault_path, path);
  }
  return io::write_vault_text_atomic(vault_path, path,
                                     encode_line_marks(text.line_marks, reader_line_count(text.text)));
}

}  // namespace

std::string extraction_failed_message(const std::optional<std::string>& stored_error) {
  if (!stored_error || trim_white_space(*stored_error).empty()) return std::string(message_extraction_failed);
  // The stored error is the whole error message; the answer gives the reason after its prefix.
  const std::string prefix = app_error_message(AppError(ErrorKind::DocumentExtraction));
  std::string_view reason = trim_white_space(*stored_error);
  if (reason.starts_with(prefix) && reason.size() > prefix.size()) reason.remove_prefix(prefix.size());
  std::string message(message_extraction_failed.substr(0, message_extraction_failed.size() - 1));
  message += ": ";
  message += reason;
  if (!message.ends_with('.') && !message.ends_with('!') && !message.ends_with('?')) message += '.';
  return message;
}

SourceScanners privacy_scanners() {
  // Both scans of one import share one load and one save of the registry: the first opens the
  // session, the second saves it.
  auto session = std::make_shared<std::optional<privacy::ScanSession>>();
  return SourceScanners{
      [session](const VaultWriteLock& held, const fs::path& vault, std::string_view type, std::string_view id,
                std::string_view text) -> std::expected<PrivacyScanState, AppError> {
        session->emplace(TW_TRY(privacy::ScanSession::open(held, vault)));
        return (*session)->scan_entities(type, id, text);
      },
      [session](const VaultWriteLock& held, const fs::path& vault, std::string_view type, std::string_view id,
                std::string_view text) -> std::expected<PrivacyScanState, AppError> {
        if (!*session) session->emplace(TW_TRY(privacy::ScanSession::open(held, vault)));
        auto state = (*session)->scan_projects(type, id, text);
        if (state) {
          if (auto saved = (*session)->save(); !saved) state = std::unexpected(std::move(saved.error()));
        }
        session->reset();
        return state;
      },
  };
}

std::string journal_source_type(records::SourceType type) {
  std::string name(json::enum_text(type));
  std::erase(name, '_');
  return name;
}

fs::path extraction_cache_path(const fs::path& vault_path, std::string_view source_id) {
  return vault_path / ".tellwick" / "extraction-cache" / (std::string(source_id) + ".txt");
}

PrivacyScanState merge_scan_states(const PrivacyScanState& entity, const PrivacyScanState& contextual) {
  PrivacyScanState merged;
  merged.review_item_ids = entity.review_item_ids;
  merged.review_item_ids.insert(merged.review_item_ids.end(), contextual.review_item_ids.begin(),
                                contextual.review_item_ids.end());
  std::sort(merged.review_item_ids.begin(), merged.review_item_ids.end());
  merged.review_item_ids.erase(std::unique(merged.review_item_ids.begin(), merged.review_item_ids.end()),
                               merged.review_item_ids.end());
  const bool clean = entity.status == PrivacyScanStatus::complete && contextual.status == PrivacyScanStatus::complete &&
                     merged.review_item_ids.empty();
  merged.status = clean ? PrivacyScanStatus::complete : PrivacyScanStatus::needs_review;
  merged.scan_version = entity.scan_version.value_or("") + "+" + contextual.scan_version.value_or("");
  merged.scanned_at = contextual.scanned_at;
  return merged;
}

std::expected<std::pair<ExtractionState, PrivacyScanState>, AppError> extract_and_scan_source(
    const VaultWriteLock& held, const fs::path& vault_path, std::string_view source_id,
    std::expected<ExtractedText, AppError> extracted, const std::string& import_time, OperationHandle& operation,
    const SourceScanners& scanners) {
  const PrivacyScanState unavailable{PrivacyScanStatus::unavailable, std::nullopt, import_time, {}};

  if (!extracted) {
    ExtractionState failed;
    failed.status = ExtractionStatus::failed;
    failed.error = app_error_message(extracted.error());
    return std::pair{std::move(failed), unavailable};
  }
  ExtractedText& text = *extracted;
  if (trim_white_space(text.text).empty()) {
    ExtractionState none;
    none.status = ExtractionStatus::unsupported;
    none.extractor_version = text.extractor_version;
    none.warnings = std::move(text.warnings);
    return std::pair{std::move(none), unavailable};
  }

  const fs::path cache_file = extraction_cache_path(vault_path, source_id);
  const fs::path marks_file = line_marks_path(vault_path, source_id);
  const std::uint64_t character_count = count_scalars(text.text);
  TW_CHECK(run_operation_step(operation, "write_extraction_cache", {{"characterCount", character_count}},
                                   [&]() -> std::expected<void, AppError> {
                                     // The metadata document the caller writes next is kept with
                                     // it: one durable journal write for both.
                                     TW_CHECK(held.keep({cache_file, marks_file,
                                                         source_metadata_dir(vault_path) /
                                                             (std::string(source_id) + ".json")}));
                                     TW_CHECK(write_cache_text(vault_path, cache_file, text.text));
                                     return write_line_marks(vault_path, marks_file, text);
                                   }));

  auto entity = TW_TRY(run_operation_step(operation, "scan_private_entities", {}, [&] {
    return scanners.entity(held, vault_path, "source", source_id, text.text);
  }));
  auto contextual = TW_TRY(run_operation_step(operation, "scan_named_projects", {}, [&] {
    return scanners.contextual(held, vault_path, "source", source_id, text.text);
  }));

  auto text_path = TW_TRY(io::vault_relative_path(vault_path, cache_file));
  ExtractionState complete;
  complete.status = ExtractionStatus::complete;
  complete.extractor_version = std::move(text.extractor_version);
  complete.text_path = std::move(text_path);
  complete.character_count = character_count;
  complete.warnings = std::move(text.warnings);
  return std::pair{std::move(complete), merge_scan_states(entity, contextual)};
}

std::expected<ImportSourceResult, AppError> import_source_file(OperationHandle& operation, const fs::path& source_path,
                                                               const fs::path& vault_path, records::SourceType source_type,
                                                               std::string_view extension,
                                                               const SourceScanners& scanners,
                                                               const ExtractionBudget& budget,
                                                               KnownSideStats* seen) {
  // Before the file is read or copied: an oversized (or sparse) file costs nothing.
  TW_CHECK(check_source_size(source_path, extension));
  auto hash = TW_TRY(run_operation_step(operation, "hash_source", {}, [&] { return io::sha256_file_hex(source_path); }));

  // Held for the duplicate check, the choice of name and the copy (waiting for it counts as
  // part of the check), and again from the end of extraction until the metadata document is
  // written. Extraction reads only the stored copy, which nothing else touches, so a document
  // that is slow to read never holds up the vault's other imports; the content claim, held from
  // the check to the end, holds up only an import of the same content.
  std::optional<VaultWriteLock> lock;
  SourceFolderMark checked_folder;
  std::optional<ContentClaim> claim;
  auto duplicate = TW_TRY(run_operation_step(operation, "check_duplicate", {}, [&]() -> std::expected<std::optional<SourceMetadataSummary>, AppError> {
    // An import of the same content still on its way is waited for: it becomes the source and
    // this one its duplicate before this one takes a name, so names go in order of arrival and
    // a duplicate leaves nothing in the sources folder. Its wait is bounded by its reading's.
    const auto deadline = std::chrono::steady_clock::now() + budget.wall_time + kVaultLockWait;
    auto nap = std::chrono::milliseconds(2);
    for (;;) {
      lock.emplace(TW_TRY(VaultWriteLock::acquire(vault_path)));
      auto found = TW_TRY(find_source_by_content_hash(vault_path, hash, &checked_folder));
      if (found) return found;
      claim = TW_TRY(ContentClaim::try_take(vault_path, hash));
      if (claim) return std::optional<SourceMetadataSummary>{};
      lock->commit();
      lock.reset();
      if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(AppError(ErrorKind::VaultBusy));
      std::this_thread::sleep_for(nap);
      nap = std::min(nap * 2, std::chrono::milliseconds(50));
    }
  }));
  if (duplicate) {
    if (duplicate->view.extraction_status == ExtractionStatus::failed)
      return retry_failed_extraction(operation, lock, vault_path, source_path, std::move(*duplicate), hash, extension,
                                     scanners, budget);
    return duplicate_import_result(std::move(*duplicate));
  }

  const std::string source_id = new_id("source_");
  const std::string original_file_name = source_path.filename().native();
  if (original_file_name.empty() || !io::is_valid_utf8(original_file_name)) {
    return std::unexpected(AppError(ErrorKind::InvalidSourceFile));
  }
  const std::string stored_name = io::safe_file_name(original_file_name);
  const fs::path type_folder = vault_path / "sources" / std::string(source_type_folder(source_type));
  TW_CHECK(io::ensure_vault_folder(vault_path, type_folder));
  const fs::path stored_file = prepare_source_copy_target(type_folder, stored_name);

  // Every file of the import is kept in the lock's journal before it is made: a kill before the
  // metadata document (which makes the source exist) takes all of them away again at the next
  // taking of the lock, and a retry imports as if for the first time. A kill while the lock is
  // let go for extraction leaves the copy unnamed, and the next opening of the vault removes it.
  auto copied = TW_TRY(run_operation_step(operation, "copy_source", {}, [&]() -> std::expected<std::uint64_t, AppError> {
    TW_CHECK(lock->keep({stored_file}));
    crash_point("copy source");
    // Never over an existing file: the name was chosen free under the lock.
    return io::copy_file_into_vault(vault_path, source_path, stored_file);
  }));
  crash_point("source_copy");
  struct stat stored_stat {};
  stored_stat.st_size = static_cast<off_t>(copied);
  const std::string import_time = now_rfc3339();

  lock->commit();
  lock.reset();
  crash_point("extract source text");
  // Until the metadata document names it the copy is this call's alone: an error takes it away
  // (under the lock again when the error comes while it is held).
  struct UnnamedCopy {
    const fs::path& vault;
    const fs::path& file;
    bool named = false;
    ~UnnamedCopy() {
      if (!named) (void)io::remove_vault_file(vault, file);
    }
  } unnamed_copy{vault_path, stored_file};

  auto extracted = TW_TRY(run_tolerant_step(operation, "extract_text",
                                     [&] { return extract_source_text(stored_file, extension, budget); }));
  lock.emplace(TW_TRY(VaultWriteLock::acquire(vault_path)));
  // An import of the same content may have finished while this one was reading (one that did
  // not claim it, such as a retry of a failed reading): that source stands, and this copy goes. Such an import puts its document in place, which the folder
  // shows; while it shows nothing new, the first check still holds.
  std::optional<SourceMetadataSummary> again;
  const bool folder_unchanged = TW_TRY(source_folder_unchanged(vault_path, checked_folder));
  if (!folder_unchanged) again = TW_TRY(find_source_by_content_hash(vault_path, hash));
  if (again) {
    (void)io::remove_vault_file(vault_path, stored_file);
    return duplicate_import_result(std::move(*again));
  }

  auto states = TW_TRY(extract_and_scan_source(*lock, vault_path, source_id, std::move(extracted), import_time, operation,
                                        scanners));

  SourceDocument document;
  document.schema_version = 1;
  document.source_id = source_id;
  document.source_type = source_type;
  const std::string stem = source_path.stem().native();
  document.display_name = !stem.empty() && io::is_valid_utf8(stem) ? stem : original_file_name;
  auto stored_path = TW_TRY(io::vault_relative_path(vault_path, stored_file));
  document.stored_path = std::move(stored_path);
  document.original_file_name = original_file_name;
  document.original_path_hint = io::lossy_utf8(source_path.native());
  document.media_type = std::string(media_type_for_extension(extension));
  document.byte_size = static_cast<std::uint64_t>(stored_stat.st_size);
  document.content_hash = records::ContentHash{"sha256", hash};
  document.imported_at = import_time;
  document.updated_at = import_time;
  document.extraction = std::move(states.first);
  document.privacy_scan = std::move(states.second);
  document.provenance = records::SourceProvenance{"file_copy", std::nullopt, ""};

  TW_CHECK(lock->keep({source_metadata_dir(vault_path) / (source_id + ".json")}));
  TW_CHECK(write_source_metadata_file(operation, {}, vault_path, source_id, document));
  unnamed_copy.named = true;
  // The folder as this import left it: every other document as its check saw them (nobody
  // changed the folder while the lock was let go) and this one, so the sync need neither list
  // the folder nor stat them again.
  if (seen != nullptr && folder_unchanged) {
    if (auto left = source_folder_left(vault_path, source_id + ".json"); left && *left) {
      seen->folder = source_metadata_dir({}).generic_string();
      seen->folder_stamp = (*left)->first;
      seen->files = std::move(checked_folder.files);
      seen->files.insert_or_assign(source_id + ".json", (*left)->second);
      seen->whole_listing = true;
    }
  }
  lock->commit();
  lock.reset();

  ImportSourceResult result;
  result.source = summary_view(document);
  result.created = true;
  result.duplicate_detected = false;
  result.message = import_message(document);
  return result;
}

std::expected<ImportSourceResult, AppError> run_source_import(const fs::path& vault_path, const fs::path& source_path,
                                                              records::SourceType source_type,
                                                              const SourceScanners& scanners,
                                                              const ExtractionBudget& budget,
                                                              KnownSideStats* seen) {
  TW_CHECK(check_import_source(vault_path, source_path));
  if (io::vault_entry_kind(vault_path, vault_path / "vault.json") != io::EntryKind::file)
    return std::unexpected(AppError(ErrorKind::NotAVault));
  const auto extension = importable_extension(source_path);
  if (!extension) return std::unexpected(AppError(ErrorKind::UnsupportedSourceType));
  struct stat st {};
  if (::stat(source_path.c_str(), &st) != 0) return std::unexpected(io_errno(errno, source_path));
  // The vault's own database (or a journal of it) under another name is never opened by us: a
  // descriptor of ours closed beside a connection would drop that connection's locks.
  if (is_vault_database_file(vault_path, st)) return std::unexpected(AppError(ErrorKind::InvalidSourceFile));

  JournalMetadata metadata{{"extension", *extension},
                           {"sourceType", journal_source_type(source_type)},
                           {"byteSize", static_cast<std::uint64_t>(st.st_size)}};
  auto operation = TW_TRY(start_operation(vault_path, import_operation_name, std::move(metadata)));
  auto result = import_source_file(operation, source_path, vault_path, source_type, *extension, scanners, budget, seen);
  return finish_operation(std::move(operation), std::move(result));
}

}  // namespace tw::services::import
