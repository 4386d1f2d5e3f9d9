#include "platform/folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/vault_fixture.hpp"

namespace {

using tw::testing::ScopedEnv;
using tw::testing::TempDir;

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(PreferencesFolder, FollowsTheEnvironmentInOrder) {
  TempDir dir;
  {
    ScopedEnv local("LOCALAPPDATA", (dir / "local").string());
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").string());
    auto folder = tw::platform::preferences_folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, dir / "local" / "Tellwick");
    EXPECT_EQ(mode_of(*folder), 0700u);
  }
  {
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").string());
    auto folder = tw::platform::preferences_folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, dir / "xdg" / "Tellwick");
  }
  {
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", (dir / "home").string());
    auto folder = tw::platform::preferences_folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, dir / "home" / ".config" / "Tellwick");
    EXPECT_EQ(mode_of(*folder), 0700u);
  }
  {
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    auto folder = tw::platform::preferences_folder();
    ASSERT_FALSE(folder);
    EXPECT_EQ(tw::to_error_payload(folder.error()).code, "invalid_path");
  }
}

TEST(PreferencesFolder, AFileInTheWayIsAnIoError) {
  TempDir dir;
  tw::testing::write_file(dir / "Tellwick", "not a folder");
  ScopedEnv local("LOCALAPPDATA", dir.path().string());
  auto folder = tw::platform::preferences_folder();
  ASSERT_FALSE(folder);
  EXPECT_EQ(tw::to_error_payload(folder.error()).code, "io_error");
}

TEST(ExecutableFolder, IsTheFolderOfThisTestProgram) {
  auto folder = tw::platform::executable_folder();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(std::filesystem::exists(*folder / "test_platform"));
}

}  // namespace
