/*
 * Seals API keys with a key file on disk, opens them again and checks the exact message for each
 * way that can fail. Sealing creates the key file when there is none and reuses a sound one, so
 * texts sealed earlier stay readable; opening needs the file and never creates it. The variants
 * ending in _with take the key file's path, while the others find it in the preferences folder,
 * which the tests redirect through LOCALAPPDATA. The later tests change modes, damage the file or
 * race several processes on its creation, then check what is left on disk as well as what is
 * returned.
 */
#include "platform/secret_store.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/folders.hpp"
#include "support/vault_fixture.hpp"

namespace {

using tw::testing::ScopedEnv;
using tw::testing::TempDir;

std::string message_of(const tw::AppError& e) { return tw::to_error_payload(e).message; }

// Accepts the result of sealing or opening, since both carry text or an error. The detail must
// stay absent, so the payload has nothing to show beyond the fixed message. A fatal assertion here
// ends only this helper, not the test that called it.
void expect_secret_failure(const std::expected<std::string, tw::AppError>& r, std::string_view message) {
  ASSERT_FALSE(r);
  const auto payload = tw::to_error_payload(r.error());
  EXPECT_EQ(payload.code, "secret_storage_failed");
  EXPECT_EQ(payload.message, message);
  EXPECT_FALSE(payload.detail.has_value());
}

// Used for text that is not hex, and for a payload that opens but is not valid text. Well-formed
// hex that the key cannot open gets the next message instead.
constexpr std::string_view kUnreadable = "The saved API key is unreadable. Clear it and enter the key again.";
constexpr std::string_view kCannotUnlock =
    "Tellwick could not unlock the saved API key for the current user. Clear it and enter the key again.";

TEST(SecretStore, RoundTripsThroughLowerCaseHexThatHidesTheKey) {
  TempDir dir;
  const auto key_file = dir / "Tellwick" / "secret-store.key";
  std::filesystem::create_directories(key_file.parent_path());
  // The samples cover a single byte, outer spaces that must not be trimmed, and a name whose six
  // letters take seven bytes in UTF-8.
  for (std::string plain : {std::string("k"), std::string("sk-test-1234567890"), std::string(" spaced key "),
                            std::string("M\xC3\xBCller")}) {
    auto sealed = tw::platform::protect_api_key_with(key_file, plain);
    ASSERT_TRUE(sealed) << message_of(sealed.error());
    EXPECT_FALSE(sealed->empty());
    EXPECT_EQ(sealed->size() % 2, 0u);
    // The cast matters because isdigit is undefined for negative values, which a plain char may
    // hold.
    EXPECT_TRUE(std::all_of(sealed->begin(), sealed->end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); }));
    EXPECT_EQ(sealed->find(plain), std::string::npos);
    auto opened = tw::platform::unprotect_api_key_with(key_file, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, plain);
    // Sealing writes lower case, but opening has to accept either case.
    std::string upper = *sealed;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto opened_upper = tw::platform::unprotect_api_key_with(key_file, upper);
    ASSERT_TRUE(opened_upper);
    EXPECT_EQ(*opened_upper, plain);
  }
  // Two seals of one key differ: a fresh nonce each time.
  EXPECT_NE(*tw::platform::protect_api_key_with(key_file, "same"), *tw::platform::protect_api_key_with(key_file, "same"));
  struct stat st{};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file holds exactly 32 bytes, with no header or line end. The damage cases further down
  // depend on this size.
  EXPECT_EQ(st.st_size, 32);
}

TEST(SecretStore, RefusesStoredTextsThatCannotBeOpened) {
  TempDir dir;
  const auto key_file = dir / "secret-store.key";
  auto sealed = tw::platform::protect_api_key_with(key_file, "sk-live");
  ASSERT_TRUE(sealed);
  std::string tampered = *sealed;
  // Swaps one digit for a different valid one: a 0 becomes 1, anything else becomes 0. Length and
  // alphabet stay correct, so the text passes hex decoding and must be refused when it is opened.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == '0' ? '1' : '0';
  struct Case {
    const char* label;
    std::string stored;
    std::string_view message;
  };
  // The cases run from failures of form to failures of content. "abgd" has an even length, so only
  // its letter g is wrong; "00ff00ff" is valid hex but just 4 bytes; 120 times "a" decodes to 60
  // bytes that were never sealed.
  const std::vector<Case> cases = {
      {"odd length", "abc", kUnreadable},
      {"space", "ab cd", kUnreadable},
      {"letter g", "abgd", kUnreadable},
      {"empty", "", "The saved API key is empty. Clear it and enter the key again."},
      {"too short to be sealed", "00ff00ff", kCannotUnlock},
      {"tampered", tampered, kCannotUnlock},
      {"random hex", std::string(120, 'a'), kCannotUnlock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_secret_failure(tw::platform::unprotect_api_key_with(key_file, c.stored), c.message);
  }
}

TEST(SecretStore, AnotherUsersKeyCannotOpenTheText) {
  TempDir dir;
  auto sealed = tw::platform::protect_api_key_with(dir / "one.key", "sk-one");
  ASSERT_TRUE(sealed);
  // Sealing something creates two.key as a sound store, so the refusal below comes from the wrong
  // key and not from a missing file.
  ASSERT_TRUE(tw::platform::protect_api_key_with(dir / "two.key", "sk-two"));
  expect_secret_failure(tw::platform::unprotect_api_key_with(dir / "two.key", *sealed), kCannotUnlock);
  // Without a key file nothing opens, and opening does not make a new key.
  expect_secret_failure(tw::platform::unprotect_api_key_with(dir / "absent.key", *sealed), kCannotUnlock);
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.key"));
}

TEST(SecretStore, EmptyKeyAndNonTextPayload) {
  TempDir dir;
  const auto key_file = dir / "secret-store.key";
  // The refusal comes before the store is touched, which is why no key file may exist afterwards.
  expect_secret_failure(tw::platform::protect_api_key_with(key_file, ""), "An empty API key cannot be stored.");
  EXPECT_FALSE(std::filesystem::exists(key_file));
  // These two bytes are not valid UTF-8. Sealing takes them as they are; opening succeeds in
  // unlocking them and then refuses the content, hence the unreadable message.
  auto sealed = tw::platform::protect_api_key_with(key_file, "\xFF\xFE");
  ASSERT_TRUE(sealed);
  expect_secret_failure(tw::platform::unprotect_api_key_with(key_file, *sealed), kUnreadable);
}

TEST(SecretStore, UsesTheKeyFileOfThePreferencesFolder) {
  TempDir dir;
  // Redirects the lookup to the temporary folder, which also keeps the test away from the real
  // store of the account running it.
  ScopedEnv env("LOCALAPPDATA", dir.path().string());
  auto sealed = tw::platform::protect_api_key("sk-abc");
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(std::filesystem::exists(dir / "Tellwick" / "secret-store.key"));
  auto opened = tw::platform::unprotect_api_key(*sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, "sk-abc");
}

// A folder and key file that exist with open modes (an old copy, a restore, a careless umask)
// are narrowed when next used, and what was narrowed is kept for Settings to say.
TEST(SecretStore, AnOpenFolderAndKeyFileAreMadePrivateAndSaidSo) {
  TempDir dir;
  ScopedEnv env("LOCALAPPDATA", dir.path().string());
  const auto folder = dir / "Tellwick";
  const auto key_file = folder / "secret-store.key";
  auto sealed = tw::platform::protect_api_key("sk-abc");
  ASSERT_TRUE(sealed);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(key_file.c_str(), 0644), 0);
  // The mask 07777 includes the set-id and sticky bits, so the comparison also fails if one of
  // those is set.
  const auto mode = [](const std::filesystem::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777u;
  };
  auto opened = tw::platform::unprotect_api_key(*sealed);  // finds the folder, then reads the key
  ASSERT_TRUE(opened);
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(key_file), 0600u);
  // The notes are searched for one containing this test's own path, so other entries in the list
  // do no harm.
  const auto said = tw::platform::narrowed_private_modes();
  const auto has = [&](const std::string& piece) {
    return std::any_of(said.begin(), said.end(), [&](const std::string& s) { return s.find(piece) != std::string::npos; });
  };
  EXPECT_TRUE(has("The settings folder " + folder.string() + " was open to other accounts on this computer (mode 0777); "
                  "Tellwick made it private to your account (mode 0700)."));
  EXPECT_TRUE(has("The API key sealing file " + key_file.string() + " was open to other accounts on this computer (mode "
                  "0644); Tellwick made it private to your account (mode 0600)."));
  // Narrower modes are left as they are, and said nothing of.
  ASSERT_EQ(::chmod(key_file.c_str(), 0400), 0);
  // Counted before the call, because the earlier narrowing has already left its notes in the list.
  // An unchanged count shows that nothing was added.
  const auto count = tw::platform::narrowed_private_modes().size();
  ASSERT_TRUE(tw::platform::unprotect_api_key(*sealed));
  EXPECT_EQ(mode(key_file), 0400u);
  EXPECT_EQ(tw::platform::narrowed_private_modes().size(), count);
}

// A damaged store is replaced by the next save, once: the keys sealed under it are lost, reading
// one says so, and a second save finds a sound store.
TEST(SecretStore, ADamagedKeyFileIsReplacedOnceByTheNextSave) {
  constexpr std::string_view kLost =
      "The saved API key is lost: the key store of this user account was damaged. Saving a key replaces the store; "
      "enter the key again.";
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    // The second path is a place outside the store where a case may put a link's target. Cases
    // that need none ignore it.
    std::function<void(const fs::path& key, const fs::path& elsewhere)> damage;
  };
  const std::vector<Case> cases = {
      {"truncated", [](const fs::path& key, const fs::path&) { fs::resize_file(key, 5); }},
      {"emptied", [](const fs::path& key, const fs::path&) { fs::resize_file(key, 0); }},
      {"grown", [](const fs::path& key, const fs::path&) { tw::testing::write_file(key, std::string(33, 'x')); }},
      {"a link to a sound key elsewhere",
       [](const fs::path& key, const fs::path& elsewhere) {
         // The target holds the very bytes that opened the text a moment ago, so a refusal can
         // only be due to the link itself.
         fs::copy_file(key, elsewhere);
         fs::remove(key);
         fs::create_symlink(elsewhere, key);
       }},
      {"a dangling link",
       [](const fs::path& key, const fs::path& elsewhere) {
         fs::remove(key);
         fs::create_symlink(elsewhere, key);
       }},
      {"a folder",
       [](const fs::path& key, const fs::path&) {
         fs::remove(key);
         fs::create_directory(key);
         // The file inside makes a plain remove of the folder fail, so replacing the store has to
         // cope with a folder that is not empty.
         tw::testing::write_file(key / "note.txt", "kept");
       }},
      {"a pipe",
       [](const fs::path& key, const fs::path&) {
         fs::remove(key);
         // Opening a pipe for reading normally blocks until a writer appears, so code that simply
         // opened the path would hang here.
         ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto key = dir / "secret-store.key";
    const auto elsewhere = dir / "elsewhere.key";
    auto old_sealed = tw::platform::protect_api_key_with(key, "sk-old");
    ASSERT_TRUE(old_sealed);
    c.damage(key, elsewhere);
    // Taken after the damage. It is true just for the link to a sound key, since the dangling
    // link's target is never created.
    const bool link_target = fs::exists(elsewhere);
    const std::string target_bytes = link_target ? tw::testing::read_file(elsewhere) : "";

    // Reading reports the loss but must not repair it: the save that follows still has to find the
    // damage and say that it replaced the store.
    expect_secret_failure(tw::platform::unprotect_api_key_with(key, *old_sealed), kLost);

    bool replaced = false;
    auto sealed = tw::platform::protect_api_key_with(key, "sk-new", &replaced);
    ASSERT_TRUE(sealed) << sealed.error().text();
    EXPECT_TRUE(replaced);
    struct stat st{};
    // lstat looks at the entry itself. With stat, a leftover link to a regular file would pass as
    // a regular file.
    ASSERT_EQ(::lstat(key.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto opened = tw::platform::unprotect_api_key_with(key, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, "sk-new");
    // The store is sound again but holds a different key, so the old text now gets the ordinary
    // cannot-unlock message instead of the lost one.
    expect_secret_failure(tw::platform::unprotect_api_key_with(key, *old_sealed), kCannotUnlock);
    if (link_target) EXPECT_EQ(tw::testing::read_file(elsewhere), target_bytes) << "a link's target is not touched";

    // Cleared so that the true left by the earlier save cannot be mistaken for an answer from this
    // one.
    replaced = false;
    ASSERT_TRUE(tw::platform::protect_api_key_with(key, "sk-third", &replaced));
    EXPECT_FALSE(replaced) << "a sound store is kept";
    // Opens the text from the save before last, which works only if the third save kept the same
    // key.
    opened = tw::platform::unprotect_api_key_with(key, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, "sk-new");
  }
}

// Processes that make the key at the same moment must agree on one key.
TEST(SecretStore, ConcurrentFirstUseAgreesOnOneKey) {
  TempDir dir;
  const auto key_file = dir / "secret-store.key";
  std::vector<pid_t> children;
  std::vector<std::filesystem::path> outputs;
  for (int i = 0; i < 6; ++i) {
    // Added before the fork, so parent and child both know the path the sealed text goes to.
    outputs.push_back(dir / ("sealed" + std::to_string(i)));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child reports through its exit code and leaves with _exit on both paths. A normal
      // return would run the destructors of its copied objects, including the temporary folder
      // that the others still use.
      auto sealed = tw::platform::protect_api_key_with(key_file, "shared-secret");
      if (!sealed) ::_exit(1);
      tw::testing::write_file(outputs.back(), *sealed);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  // All children are waited for before any output is read, so every file is complete and the key
  // file is settled.
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (const auto& out : outputs) {
    // Each text is opened with the one key left on disk. Had two processes sealed under different
    // keys, at least one of these would fail.
    auto opened = tw::platform::unprotect_api_key_with(key_file, tw::testing::read_file(out));
    ASSERT_TRUE(opened) << out;
    EXPECT_EQ(*opened, "shared-secret");
  }
}

}  // namespace
