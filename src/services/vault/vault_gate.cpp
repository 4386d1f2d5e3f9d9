#include "services/vault/vault_gate.hpp"

#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "core/outcome.hpp"
#include "io_utils/vault_file.hpp"
#include "records/vault/vault_document.hpp"
#include "services/vault/privacy_files.hpp"
#include "services/vault/vault_lock.hpp"
#include "services/vault/vault_placement.hpp"

namespace tw::services {

namespace fs = std::filesystem;

namespace {

// File systems that hold a vault as it needs: probing them again for every change would only
// cost time. Any other one is probed as opening probes it.
bool holds_a_vault(const fs::path& vault) {
  struct statfs on {};
  if (::statfs(vault.empty() ? "." : vault.c_str(), &on) != 0) return false;
  switch (static_cast<unsigned long>(on.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x794C7630:  // overlayfs
    case 0x2FC12FC1:  // ZFS
    case 0xF2F52010:  // F2FS
    case 0xCA451A4E:  // bcachefs
      return true;
    default:
      return false;
  }
}

}  // namespace

bool vault_is_read_only(const fs::path& vault) {
  const char* place = vault.empty() ? "." : vault.c_str();
  struct statvfs on {};
  if (::statvfs(place, &on) == 0 && (on.f_flag & ST_RDONLY) != 0) return true;
  return ::access(place, W_OK) != 0 && errno == EROFS;
}

AppError read_only_vault_error() {
  return AppError::io("This vault is read-only (its drive, share or snapshot cannot be written), so Tellwick "
                      "cannot change it. Copy it to a writable folder to change it.");
}

std::expected<void, AppError> check_vault_use(const fs::path& vault, VaultUse use) {
  const fs::path document = vault / "vault.json";
  const auto kind = io::vault_entry_kind(vault, document);
  if (!kind || *kind != io::EntryKind::file) return {};
  // Only a newer format is refused here; a document that does not read fails the command itself.
  if (auto format = io::read_vault_json<records::VaultDocumentFormat>(vault, document);
      !format && format.error().kind() == ErrorKind::InvalidVault)
    return std::unexpected(std::move(format.error()));
  TW_CHECK(check_write_journal_format(vault));
  TW_CHECK(check_registry_format(vault));
  if (use == VaultUse::read) return {};
  if (vault_is_read_only(vault)) return std::unexpected(read_only_vault_error());
  if (!holds_a_vault(vault)) TW_CHECK(check_vault_placement(vault));
  return {};
}

}  // namespace tw::services
