/*
 * Checks where settings and new vaults are placed, by pointing environment variables at a
 * temporary folder and comparing the returned path. Each test sets or clears the variables that
 * could steer its lookup, so the account running the tests has no say in the result. The
 * preferences lookup creates its folder with private modes, while the documents lookup picks among
 * folders that exist and falls back to the home folder. Failures are told apart by their error
 * code: invalid_path when no variable names a base, io_error when the disk refuses.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "support/vault_fixture.hpp"

namespace {

using tw::testing::ScopedEnv;
using tw::testing::TempDir;

// Keeps the nine permission bits and drops the file type. If stat fails, the zeroed struct gives
// 0, which no expected mode here equals, so a missing folder fails the comparison.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(PreferencesFolder, FollowsTheEnvironmentInOrder) {
  TempDir dir;
  {
    // Both variables are set, so the result shows which one wins. Neither folder is made by the
    // test: the mode check passes because the call itself creates the missing levels.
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
    // With all three sources gone there is nothing to build a path from, and the call has to
    // report that instead of using a relative path.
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
  // A plain file takes the exact name the folder needs. The base is valid, so the failure comes
  // from creating the folder, not from choosing it.
  tw::testing::write_file(dir / "Tellwick", "not a folder");
  ScopedEnv local("LOCALAPPDATA", dir.path().string());
  auto folder = tw::platform::preferences_folder();
  ASSERT_FALSE(folder);
  EXPECT_EQ(tw::to_error_payload(folder.error()).code, "io_error");
}

// Each case: the user-dirs.dirs text (none: no file), XDG_DOCUMENTS_DIR, the folders that
// exist under the home folder, and where new vaults go.
struct DocumentsCase {
  const char* name;
  // An absent value means that no file is written at all, which differs from a file without a
  // documents entry.
  std::optional<std::string> user_dirs;
  std::optional<std::string> env;
  // Created before the lookup, since a named folder that does not exist counts for nothing.
  std::vector<std::string> existing;
  std::string expected;  // relative to the home folder; "" is the home folder itself
};

TEST(DocumentsFolder, FollowsTheDesktopsNamedFolderElseHome) {
  // Where an entry must be ignored, the folder a lenient reader would pick usually exists, so
  // landing on home shows that the entry was refused and not merely missing on disk. For
  // $HOMEWORK, stripping $HOME and joining the rest would find the existing WORK folder. The
  // escaped quotes in the file text become plain quotes in the folder name.
  const std::vector<DocumentsCase> cases = {
      {"the usual entry", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", std::nullopt,
       {"Documents"}, "Documents"},
      {"a translated name with a space and an escaped quote",
       "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Mes \\\"docs\\\"\"\n", std::nullopt,
       {"Mes \"docs\""}, "Mes \"docs\""},
      {"an absolute entry", "XDG_DOCUMENTS_DIR=\"@/elsewhere/Papers\"\n", std::nullopt, {"elsewhere/Papers"},
       "elsewhere/Papers"},
      {"the last assignment wins", "XDG_DOCUMENTS_DIR=\"$HOME/Old\"\nXDG_DOCUMENTS_DIR=\"$HOME/New\"\n",
       std::nullopt, {"Old", "New"}, "New"},
      {"an entry set to home itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", std::nullopt, {"Documents"}, ""},
      {"a named folder that does not exist", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", std::nullopt, {}, ""},
      {"a relative entry is ignored", "XDG_DOCUMENTS_DIR=\"Documents\"\n", std::nullopt, {"Documents"}, ""},
      {"$HOMEWORK is not $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n", std::nullopt, {"WORK"}, ""},
      {"an unclosed quote is ignored", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\n", std::nullopt, {"Documents"}, ""},
      {"the variable when the file has no entry", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "@/Docs", {"Docs"}, "Docs"},
      {"the file before the variable", "XDG_DOCUMENTS_DIR=\"$HOME/Files\"\n", "@/Docs", {"Files", "Docs"},
       "Files"},
      {"no file and no variable", std::nullopt, std::nullopt, {"Documents"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto home = dir / "home";
    std::filesystem::create_directories(home / ".config");
    // "@" stands for the home folder in absolute values, which the case cannot know beforehand.
    auto absolute = [&](std::string text) {
      // Turns "@/Docs" into "/tmp/x/home/Docs" when home is "/tmp/x/home". Each search starts
      // again from the front, so the loop ends only if the home path itself contains no "@".
      for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, home.string());
      return text;
    };
    for (const auto& folder : c.existing) std::filesystem::create_directories(home / folder);
    if (c.user_dirs) tw::testing::write_file(home / ".config" / "user-dirs.dirs", absolute(*c.user_dirs));
    ScopedEnv home_env("HOME", home.string());
    // With this unset, the lookup has to find the file under .config in the home folder, where the
    // case wrote it.
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv documents("XDG_DOCUMENTS_DIR", c.env ? std::optional(absolute(*c.env)) : std::nullopt);
    auto folder = tw::platform::documents_folder();
    ASSERT_TRUE(folder);
    // Joining an empty string would add a trailing separator, and that path does not compare equal
    // to the plain home path.
    EXPECT_EQ(*folder, c.expected.empty() ? home : home / c.expected);
  }
}

TEST(DocumentsFolder, ReadsTheFileUnderXdgConfigHomeAndNeedsHome) {
  TempDir dir;
  const auto home = dir / "home";
  std::filesystem::create_directories(home / "Dokumente");
  std::filesystem::create_directories(home / "Documents");
  // Two files name two different folders, and both folders exist. The answer therefore shows which
  // file was read.
  tw::testing::write_file(dir / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  tw::testing::write_file(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  ScopedEnv documents("XDG_DOCUMENTS_DIR", std::nullopt);
  {
    ScopedEnv home_env("HOME", home.string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    auto folder = tw::platform::documents_folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, home / "Dokumente");
  }
  {
    // Losing HOME is an error even though a documents file still exists on disk, because there is
    // no folder left to fall back to.
    ScopedEnv home_env("HOME", std::nullopt);
    auto folder = tw::platform::documents_folder();
    ASSERT_FALSE(folder);
    EXPECT_EQ(tw::to_error_payload(folder.error()).code, "invalid_path");
  }
}

// New vaults never default to the program's own folder (a build tree or a system folder).
TEST(DocumentsFolder, IsNotTheProgramsFolder) {
  TempDir dir;
  ScopedEnv home_env("HOME", dir.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv documents("XDG_DOCUMENTS_DIR", std::nullopt);
  auto folder = tw::platform::documents_folder();
  auto program = tw::platform::executable_folder();
  ASSERT_TRUE(folder);
  ASSERT_TRUE(program);
  // Pins the expected value as well, so the inequality below cannot pass merely because the lookup
  // went somewhere unexpected.
  EXPECT_EQ(*folder, dir.path());
  EXPECT_NE(*folder, *program);
}

TEST(ExecutableFolder, IsTheFolderOfThisTestProgram) {
  auto folder = tw::platform::executable_folder();
  ASSERT_TRUE(folder);
  // Ties the test to the name of its own binary: renaming the build target means changing this
  // string too.
  EXPECT_TRUE(std::filesystem::exists(*folder / "test_platform"));
}

}  // namespace
