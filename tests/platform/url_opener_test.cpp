#include "platform/url_opener.hpp"

#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/vault_fixture.hpp"

namespace {

using tw::testing::read_file;
using tw::testing::ScopedEnv;
using tw::testing::TempDir;
using tw::testing::write_file;

// A fake `xdg-open` first on PATH that records each argument on its own line.
struct FakeOpener {
  // Declared before the PATH override, so PATH is restored before the folder holding the script is
  // removed.
  TempDir dir;
  std::unique_ptr<ScopedEnv> path_env;
  explicit FakeOpener(int exit_code) {
    const auto script = dir / "bin" / "xdg-open";
    // Each call ends with a "---" line, so the log shows both where arguments split and how many
    // calls were made.
    write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + (dir / "calls").string() +
                           "\"; done\necho --- >> \"" + (dir / "calls").string() + "\"\nexit " +
                           std::to_string(exit_code) + "\n");
    ::chmod(script.c_str(), 0755);
    const char* old = std::getenv("PATH");
    // The old PATH stays behind the new entry. The override is built here, not in the initializer
    // list, because its value needs the old PATH first.
    path_env = std::make_unique<ScopedEnv>("PATH", (dir / "bin").string() + ":" + (old ? old : "/usr/bin:/bin"));
  }
  std::string calls() const { return std::filesystem::exists(dir / "calls") ? read_file(dir / "calls") : ""; }
};

TEST(UrlOpener, PassesTheAddressAsOneArgumentAndWaits) {
  FakeOpener fake(0);
  // A space, a semicolon, a command substitution and quotes would all change the call if a shell
  // read the address.
  const std::string tricky = "https://tellwick.app/a b;$(touch x)&c=\"d\"";
  ASSERT_TRUE(tw::platform::open_url_in_system_browser(tricky));
  EXPECT_EQ(fake.calls(), tricky + "\n---\n");
}

TEST(UrlOpener, NonZeroExitIsAFailure) {
  FakeOpener fake(4);
  auto r = tw::platform::open_url_in_system_browser("https://tellwick.app/license");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Tellwick could not open that link in the system browser.");
}

TEST(UrlOpener, MissingProgramReportsTheStartFailure) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().string());
  auto r = tw::platform::open_url_in_system_browser("https://tellwick.app/license");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Tellwick could not start the system browser: ")) << r.error();
  // The message must go on after the prefix, so that the reason for the failed start is not lost.
  EXPECT_GT(r.error().size(), std::string_view("Tellwick could not start the system browser: ").size());
}

TEST(UrlOpener, ApprovesOnlyTheExactAddresses) {
  EXPECT_TRUE(tw::platform::is_approved_external_url("https://tellwick.app/license"));
  EXPECT_TRUE(tw::platform::is_approved_external_url("https://tellwick.app/support"));
  // Approval compares the whole text: a trailing space or slash, another case or an added query is
  // enough to be refused.
  for (const char* other : {"https://tellwick.app/license ", "https://tellwick.app/license/",
                            "HTTPS://TELLWICK.APP/LICENSE", "https://tellwick.app/", "", "file:///etc/passwd",
                            "https://tellwick.app/support?x=1"})
    EXPECT_FALSE(tw::platform::is_approved_external_url(other)) << other;
}

}  // namespace
