/*
 * Runs the current test executable a second time inside a private mount namespace, on a freshly
 * formatted image file, and reports either a skip reason or an exit code with its log. Cheap
 * probes come first, and the first that fails ends the attempt with its reason. The inner shell
 * reports a failed mount through a reserved exit code, so a machine without the driver is told
 * apart from a failing test. The loop over the drives asserts only on runs that took place and
 * gathers the reasons of the rest.
 */
#include "support/drive_image.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>
#include <fstream>
#include <iterator>

namespace tw::testing {

namespace fs = std::filesystem;

namespace {

// The fixtures narrow PATH; the tools live in the system's folders.
constexpr const char* kTools = "PATH=/usr/sbin:/sbin:/usr/bin:/bin; export PATH; ";
// RUN_ALL_TESTS gives 0 or 1, so this value cannot be taken for a test result.
constexpr int kNotMounted = 77;

// Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped one
// and reopens it: a'b becomes 'a'\''b'.
std::string quoted(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Gives -1 when the shell could not be started or was ended by a signal, so callers comparing with
// 0 see a failure.
int shell(const std::string& line) {
  const int status = std::system((std::string(kTools) + line).c_str());
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

const std::vector<DriveKind>& fat_drives() {
  static const std::vector<DriveKind> drives{
      {"FAT", "mkfs.vfat", R"(mount -o loop "$IMG" "$AT" 2>/dev/null || fusefat -o rw+ "$IMG" "$AT" >/dev/null 2>&1)"},
      // The FUSE driver wants a block device: a loop device, let go as soon as it is mounted.
      {"exFAT", "mkfs.exfat",
       R"(mount -o loop "$IMG" "$AT" 2>/dev/null || { d=$(losetup -f --show "$IMG" 2>/dev/null) || exit 1; )"
       R"(mount.exfat-fuse "$d" "$AT" >/dev/null 2>&1; r=$?; losetup -d "$d"; [ $r -eq 0 ]; })"},
  };
  return drives;
}

DriveRun run_on_drive(const DriveKind& drive, const fs::path& scratch, const std::string& gtest_filter) {
  DriveRun run;
  if (::geteuid() != 0) {
    run.skipped = "needs root to mount a " + drive.name + " image";
    return run;
  }
  if (shell("command -v " + drive.make + " >/dev/null 2>&1") != 0) {
    run.skipped = "needs " + drive.make + " to make a " + drive.name + " image";
    return run;
  }
  if (shell("unshare -m true >/dev/null 2>&1") != 0) {
    run.skipped = "no private mount namespace here";
    return run;
  }
  const fs::path image = scratch / (drive.name + ".img");
  const fs::path at = scratch / (drive.name + "-drive");
  const fs::path log = scratch / (drive.name + ".log");
  fs::create_directories(at);
  if (shell("truncate -s 32M " + quoted(image) + " && " + drive.make + " " + quoted(image) + " >/dev/null 2>&1") != 0) {
    run.skipped = drive.make + " could not make an image";
    return run;
  }
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string inner = std::string(kTools) + "IMG=" + quoted(image) + " AT=" + quoted(at) + "; " + drive.mount +
                            " || exit " + std::to_string(kNotMounted) + "; " + kDriveEnv + "=\"$AT\" " + quoted(self) +
                            " --gtest_filter=" + gtest_filter +
                            // Unmounted before the namespace ends, so a FUSE driver ends with it.
                            "; r=$?; umount \"$AT\" 2>/dev/null; exit $r";
  // The inner text already holds quoted paths; as the single argument of sh -c it needs a second
  // layer of the same quoting.
  std::string escaped;
  for (char c : inner) escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
  run.exit_code = shell("unshare -m sh -c '" + escaped + "' >" + quoted(log) + " 2>&1");
  std::ifstream in(log);
  run.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (run.exit_code == kNotMounted) {
    run.skipped = "neither the kernel nor FUSE mounts a " + drive.name + " image here";
    return run;
  }
  run.ran = true;
  return run;
}

DrivesRun run_on_fat_drives(const fs::path& scratch, const std::string& gtest_filter) {
  DrivesRun out;
  for (const DriveKind& kind : fat_drives()) {
    SCOPED_TRACE(kind.name);
    const DriveRun run = run_on_drive(kind, scratch, gtest_filter);
    if (!run.ran) {
      out.skipped += kind.name + ": " + run.skipped + "; ";
      continue;
    }
    out.any = true;
    EXPECT_EQ(run.exit_code, 0) << run.log;
    // A filter that matches nothing also exits with 0, so the log must show exactly one passed
    // test.
    EXPECT_NE(run.log.find("[  PASSED  ] 1 test"), std::string::npos) << run.log;
  }
  return out;
}

}  // namespace tw::testing
