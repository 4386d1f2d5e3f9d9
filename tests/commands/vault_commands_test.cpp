#include "commands/vault_commands.hpp"

#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/ids.hpp"
#include "json/record.hpp"
#include "support/vault_fixture.hpp"

namespace {

using tw::testing::read_file;
using tw::testing::ScopedEnv;
using tw::testing::TempDir;
using tw::testing::write_file;
namespace fs = std::filesystem;
namespace cmd = tw::commands;

// Must be alive before the command under test runs, since the constructor is what writes the
// script and changes PATH.
struct FakeBrowser {
  TempDir dir;
  std::unique_ptr<ScopedEnv> path_env;
  explicit FakeBrowser(int exit_code) {
    const auto script = dir / "bin" / "xdg-open";
    // The shell's printf reuses its format for each argument, so arguments a and b would be logged
    // as "a|b|". Appending keeps earlier calls, which lets a test compare the whole sequence.
    write_file(script, "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + (dir / "calls").string() + "\"\nexit " +
                           std::to_string(exit_code) + "\n");
    ::chmod(script.c_str(), 0755);
    const char* old = std::getenv("PATH");
    path_env = std::make_unique<ScopedEnv>("PATH", (dir / "bin").string() + ":" + (old ? old : "/usr/bin:/bin"));
  }
  std::string calls() const { return fs::exists(dir / "calls") ? read_file(dir / "calls") : ""; }
};

TEST(OpenExternalUrl, OpensOnlyTheApprovedAddresses) {
  FakeBrowser browser(0);
  EXPECT_TRUE(cmd::open_external_url("https://tellwick.app/license"));
  EXPECT_TRUE(cmd::open_external_url("https://tellwick.app/support"));
  EXPECT_EQ(browser.calls(), "https://tellwick.app/license|https://tellwick.app/support|");
  // Near misses of an approved address: a trailing space, a trailing slash, a capital in the host.
  // Matching must be exact, with no trimming or normalising.
  for (const char* other : {"https://tellwick.app/license ", "https://tellwick.app/license/",
                            "https://Tellwick.app/license", "https://example.com/; rm -rf /", ""}) {
    auto r = cmd::open_external_url(other);
    ASSERT_FALSE(r) << other;
    EXPECT_EQ(r.error(), "Tellwick only opens approved external links in the system browser.");
  }
  // The log still holds just the two approved calls, so the refusals came before any launch.
  EXPECT_EQ(browser.calls(), "https://tellwick.app/license|https://tellwick.app/support|");
}

// The script runs but exits with 3, so the command has to look at the launcher's exit status and
// not only at whether it started.
TEST(OpenExternalUrl, ALauncherThatFailsIsReportedAsText) {
  FakeBrowser browser(3);
  auto r = cmd::open_external_url("https://tellwick.app/support");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Tellwick could not open that link in the system browser.");
}

TEST(VaultCommands, CreateOpenAndRememberThroughTheCommandFunctions) {
  TempDir prefs;
  ScopedEnv local("LOCALAPPDATA", prefs.path().string());
  TempDir dir;
  auto created = cmd::create_vault_in_parent(dir.path().string(), "Work Notes");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->path, (dir / "Work Notes").string());
  auto opened = cmd::open_vault(created->path);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->vault_id, created->vault_id);
  auto switched = cmd::update_cloud_identifier_mode(created->path, tw::records::CloudIdentifierMode::include);
  ASSERT_TRUE(switched);
  EXPECT_NE(tw::json::write_compact(*switched).find(R"("cloudIdentifierMode":"include")"), std::string::npos);

  ASSERT_TRUE(cmd::remember_last_vault(created->path));
  EXPECT_EQ(*cmd::get_last_vault_path(), created->path);
  ASSERT_TRUE(cmd::clear_last_vault());
  // The outer dereference unwraps the command's result: having no remembered vault is a success
  // holding nullopt, not an error.
  EXPECT_EQ(*cmd::get_last_vault_path(), std::nullopt);

  auto snapshot = cmd::get_performance_snapshot(created->path, std::nullopt);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->active_operations.empty());

  auto refused = cmd::create_vault(created->path, "Again");
  ASSERT_FALSE(refused);
  EXPECT_EQ(tw::to_error_payload(refused.error()).code, "vault_already_exists");
}

TEST(VaultCommands, DefaultVaultGoesIntoTheDocumentsFolder) {
  tw::testing::TempDir home;
  fs::create_directories(home / "Documents");
  // The entry's $HOME has to come back expanded to the temporary home, and the file is looked for
  // under .config there because XDG_CONFIG_HOME is given no value.
  tw::testing::write_file(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
  auto root = cmd::get_default_vault_root();
  ASSERT_TRUE(root);
  EXPECT_EQ(fs::path(*root), home / "Documents");
  const std::string name = "Default Vault";
  auto created = cmd::create_default_vault(name);
  ASSERT_TRUE(created);
  EXPECT_EQ(fs::path(created->path), home / "Documents" / name);
}

}  // namespace
