#pragma once

// Drives a vault cannot live on (FAT and exFAT, as USB sticks and SD cards come), made as image
// files and mounted in a private mount namespace, so nothing outside the test sees them and they
// go with it. The kernel's driver is taken where it has one, else the FUSE one.

#include <filesystem>
#include <string>
#include <vector>

namespace tw::testing {

struct DriveKind {
  std::string name;   // "FAT", "exFAT"
  std::string make;   // the tool that formats the image
  std::string mount;  // shell text mounting "$IMG" at "$AT"
};

const std::vector<DriveKind>& fat_drives();

// Names the mounted drive's folder in the test run on it.
inline constexpr const char* kDriveEnv = "TW_TEST_DRIVE_AT";

struct DriveRun {
  bool ran = false;
  std::string skipped;  // why it did not run, when it did not
  int exit_code = -1;
  std::string log;
};

// Runs this test executable again with `gtest_filter`, in a private mount namespace where a fresh
// image of `drive` is mounted at a new folder in `scratch` (named by kDriveEnv).
DriveRun run_on_drive(const DriveKind& drive, const std::filesystem::path& scratch, const std::string& gtest_filter);

// run_on_drive for every drive of fat_drives(), each run that ran expected to pass. Why each of
// the others did not run; `any` when one ran.
struct DrivesRun {
  bool any = false;
  std::string skipped;
};
DrivesRun run_on_fat_drives(const std::filesystem::path& scratch, const std::string& gtest_filter);

}  // namespace tw::testing
