// A vault is refused, with one sentence naming the file system, on a drive that cannot hold
// one (no hard links, no renames over files, no file modes), instead of half-working there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/vault_commands.hpp"
#include "core/app_error.hpp"
#include "services/vault/vault_placement.hpp"
#include "services/vault/vault_service.hpp"
#include "support/drive_image.hpp"
#include "support/vault_fixture.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
namespace svc = services;

TEST(VaultPlacement, FileSystemsAreNamedByTheirMagic) {
  const std::vector<std::pair<long, std::string>> cases = {
      {0x4d44, "FAT (vfat)"},
      {0x2011bab0, "exFAT"},
      {0x5346544e, "NTFS"},
      {0x7366746e, "NTFS"},
      {0x65735546, "a FUSE file system (such as exFAT or NTFS through FUSE)"},
      {static_cast<long>(0xff534d42), "a Windows network share (SMB)"},
      {0xef53, "this drive's file system"},  // one we need not name: it is never refused for itself
  };
  for (const auto& [magic, name] : cases) EXPECT_EQ(svc::file_system_name(magic), name) << std::hex << magic;
}

TEST(VaultPlacement, TheRefusalIsOneSentenceNamingTheFileSystemWhatItLacksAndWhatToUse) {
  struct Case {
    svc::PlacementProbe probe;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {{false, true, true}, {"cannot make hard links as"}},
      {{true, false, true}, {"cannot replace a file by renaming another over it as"}},
      {{true, true, false}, {"cannot keep files private to your account as"}},
      {{false, true, false}, {"cannot make hard links or keep files private to your account as"}},
      {{false, false, false}, {"make hard links, replace a file by renaming another over it or keep files private"}},
  };
  for (const Case& c : cases) {
    const auto refusal = svc::placement_refusal("FAT (vfat)", c.probe);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->starts_with("Tellwick cannot keep a vault here: the folder is on FAT (vfat), which ")) << *refusal;
    for (const auto& part : c.says) EXPECT_NE(refusal->find(part), std::string::npos) << *refusal;
    EXPECT_NE(refusal->find("ext4, Btrfs or XFS"), std::string::npos);
    EXPECT_TRUE(refusal->ends_with("instead.")) << *refusal;
    EXPECT_EQ(refusal->find(". "), std::string::npos) << "one sentence: " << *refusal;
  }
  EXPECT_FALSE(svc::placement_refusal("FAT (vfat)", {true, true, true}));
}

// This machine's own disk takes a vault, and the probe leaves nothing behind.
TEST(VaultPlacement, AnOrdinaryDiskPassesAndKeepsNoTrace) {
  testing::TempDir dir;
  ASSERT_TRUE(svc::check_vault_placement(dir.path()));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A FAT or exFAT image mounted as a USB stick is, in a private mount namespace where the test runs
// again: creation and opening both refuse it, with the file system named, and creation leaves
// nothing on it.
TEST(VaultPlacement, AVaultOnAFatDriveIsRefusedAtCreationAndOpening) {
  testing::TempDir dir;
  const char* drive = std::getenv(testing::kDriveEnv);
  if (drive == nullptr) {
    const testing::DrivesRun runs =
        testing::run_on_fat_drives(dir.path(), "VaultPlacement.AVaultOnAFatDriveIsRefusedAtCreationAndOpening");
    if (!runs.any) GTEST_SKIP() << runs.skipped;
    return;
  }
  const fs::path stick = drive;
  struct statfs mounted {};
  ASSERT_EQ(::statfs(drive, &mounted), 0) << errno;
  const std::string named = svc::file_system_name(static_cast<long>(mounted.f_type));

  auto made = commands::create_vault((stick / "Vault").string(), "On a stick");
  ASSERT_FALSE(made);
  const std::string said = to_error_payload(made.error()).message;
  EXPECT_NE(said.find("the folder is on " + named), std::string::npos) << said;
  EXPECT_NE(said.find("instead."), std::string::npos) << said;
  EXPECT_TRUE(fs::is_empty(stick)) << "creation left something on the drive";

  auto in_parent = commands::create_vault_in_parent(stick.string(), "On a stick");
  ASSERT_FALSE(in_parent);
  EXPECT_TRUE(fs::is_empty(stick));

  // A vault made elsewhere and copied onto the stick is refused when opened there.
  const fs::path home = dir / "home-vault";
  ASSERT_TRUE(commands::create_vault(home.string(), "At home"));
  ASSERT_EQ(std::system(("cp -r '" + home.string() + "' '" + (stick / "copied").string() + "'").c_str()), 0);
  auto opened = commands::open_vault((stick / "copied").string());
  ASSERT_FALSE(opened);
  EXPECT_NE(to_error_payload(opened.error()).message.find("the folder is on " + named), std::string::npos);
}

}  // namespace
}  // namespace tw
