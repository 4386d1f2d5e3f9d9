// A vault is refused, with one sentence naming the file system, on a drive that cannot hold
// one (no hard links, no renames over files, no file modes), instead of half-working there.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/vault_commands.hpp"
#include "core/app_error.hpp"
#include "services/vault/vault_placement.hpp"
#include "services/vault/vault_service.hpp"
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

// A FAT image mounted here, as a USB stick is: creation and opening both refuse it, with the
// file system named, and creation leaves nothing on it. Needs mkfs.vfat and the right to mount.
TEST(VaultPlacement, AVaultOnAFatDriveIsRefusedAtCreationAndOpening) {
  if (::geteuid() != 0 || std::system("command -v mkfs.vfat >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and mkfs.vfat (dosfstools) to mount a FAT image";
  testing::TempDir dir;
  const fs::path image = dir / "stick.img";
  const fs::path stick = dir / "stick";
  fs::create_directories(stick);
  const std::string make = "truncate -s 16M '" + image.string() + "' && mkfs.vfat '" + image.string() + "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  if (std::system(("mount -o loop '" + image.string() + "' '" + stick.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no loop mount here";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{stick};

  auto made = commands::create_vault((stick / "Vault").string(), "On a stick");
  ASSERT_FALSE(made);
  const std::string said = to_error_payload(made.error()).message;
  EXPECT_NE(said.find("FAT (vfat)"), std::string::npos) << said;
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
  EXPECT_NE(to_error_payload(opened.error()).message.find("FAT (vfat)"), std::string::npos);
}

}  // namespace
}  // namespace tw
