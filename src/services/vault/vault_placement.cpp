/*
 * Tries the operations a vault depends on in the folder itself and turns those that fail into one
 * refusal. The check creates a uniquely named file, then tests its mode, a hard link to it and a
 * rename over it, noting each result in a PlacementProbe. Those results alone decide; the file
 * system's name only fills in the message. The probe's files are removed on every return path by a
 * destructor.
 */
#include "services/vault/vault_placement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/ids.hpp"

namespace tw::services {
namespace fs = std::filesystem;

std::string file_system_name(long magic) {
  // The magic may arrive sign-extended: 0xff534d42 held as a negative 32-bit value widens to
  // 0xffffffffff534d42, and the mask brings it back to the case label.
  switch (static_cast<unsigned long>(magic) & 0xffffffffUL) {
    case 0x4d44: return "FAT (vfat)";
    case 0x2011bab0: return "exFAT";
    case 0x5346544e:
    case 0x7366746e: return "NTFS";
    case 0x65735546: return "a FUSE file system (such as exFAT or NTFS through FUSE)";
    case 0x9660: return "ISO 9660";
    case 0x15013346: return "UDF";
    case 0xff534d42:
    case 0xfe534d42:
    case 0x517b: return "a Windows network share (SMB)";
    case 0x6969: return "NFS";
    case 0x482b:
    case 0x4244: return "HFS";
    default: return "this drive's file system";
  }
}

std::optional<std::string> placement_refusal(std::string_view file_system, const PlacementProbe& probe) {
  std::vector<std::string_view> lacks;
  if (!probe.hard_links) lacks.push_back("make hard links");
  if (!probe.renames_over_files) lacks.push_back("replace a file by renaming another over it");
  if (!probe.file_modes) lacks.push_back("keep files private to your account");
  if (lacks.empty()) return std::nullopt;
  std::string what;
  for (std::size_t i = 0; i < lacks.size(); ++i) {
    // Two lacks read "a or b", three read "a, b or c".
    if (i > 0) what += i + 1 == lacks.size() ? " or " : ", ";
    what += lacks[i];
  }
  return "Tellwick cannot keep a vault here: the folder is on " + std::string(file_system) + ", which cannot " + what +
         " as a vault needs to save your work safely, so choose a folder on a drive formatted with ext4, Btrfs or XFS "
         "(such as one in your home folder) instead.";
}

namespace {

// The probe file's own name, its link and its replacement, removed whatever the probe found.
struct ProbeFiles {
  int dir = -1;
  std::string name;
  ~ProbeFiles() {
    // Runs before the close because the names are relative to `dir`. A name that was never made,
    // or was renamed away, just fails to unlink, and that is ignored.
    for (const std::string& n : {name, name + ".link", name + ".next"}) ::unlinkat(dir, n.c_str(), 0);
    if (dir >= 0) ::close(dir);
  }
};

}  // namespace

std::expected<void, AppError> check_vault_placement(const fs::path& folder) {
  ProbeFiles probe_files;
  // Later calls go through this descriptor, so they stay in the same folder even if its path is
  // renamed meanwhile.
  probe_files.dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (probe_files.dir < 0) return {};
  probe_files.name = ".tellwick-placement-" + new_uuid_v7();
  const int dir = probe_files.dir;
  const std::string& name = probe_files.name;
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  PlacementProbe probe;
  struct stat st{};
  // The mode is read back because a file system may accept the change without keeping it: a file
  // still showing 0755 fails here.
  probe.file_modes = ::fchmod(fd, 0600) == 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 0777) == 0600;
  ::close(fd);
  probe.hard_links = ::linkat(dir, name.c_str(), dir, (name + ".link").c_str(), 0) == 0;
  const int next = ::openat(dir, (name + ".next").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // When the second file cannot be made, the rename goes untested and its flag stays true, so it
  // causes no refusal.
  if (next >= 0) {
    ::close(next);
    probe.renames_over_files = ::renameat(dir, (name + ".next").c_str(), dir, name.c_str()) == 0;
  }
  struct statfs on{};
  const std::string file_system = ::fstatfs(dir, &on) == 0 ? file_system_name(static_cast<long>(on.f_type))
                                                           : std::string("this drive's file system");
  if (auto refusal = placement_refusal(file_system, probe)) return std::unexpected(AppError(ErrorKind::InvalidVault, *refusal));
  return {};
}

}  // namespace tw::services
