// An opening lists each record folder once and hands the listing to its later steps. A listing
// handed on must never hide a change made to the folder after it was taken: a file put in place,
// removed or renamed between the sweep and the sync, the counts and the copy notices.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "io_utils/file_stamp.hpp"
#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/folder_listings.hpp"
#include "services/vault/vault_service.hpp"
#include "support/vault_builder.hpp"
#include "support/vault_fixture.hpp"
#include "vault/db_test_support.hpp"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;

io::FileStamp stamp_of(const fs::path& folder) {
  struct stat st {};
  EXPECT_EQ(::stat(folder.c_str(), &st), 0) << folder;
  return io::file_stamp_of(st);
}

// Waits until the folder's last change lies before the clock's tick, so that a listing taken now
// is one that may be handed on.
void settle(const fs::path& folder) {
  for (int i = 0; i < 2000 && !io::stamp_before_tick(stamp_of(folder), io::coarse_wall_clock_ns()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(io::stamp_before_tick(stamp_of(folder), io::coarse_wall_clock_ns())) << folder;
}

std::vector<std::string> names_of(const std::vector<io::VaultEntry>& entries) {
  std::vector<std::string> names;
  for (const io::VaultEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string story_name(std::size_t index) { return VaultBuilder::sample_id("story", index) + ".json"; }

void write_story(const fs::path& vault, std::size_t index) {
  VaultBuilder::write_file_at(vault / "stories" / story_name(index), json::write_pretty(VaultBuilder::sample_story(index)));
}

TEST(FolderListings, AListingIsHandedOnOnlyWhileTheFolderIsAsListed) {
  struct Case {
    const char* change;
    void (*apply)(const fs::path& stories);
    std::vector<std::string> after;
  };
  const std::vector<Case> cases{
      {"nothing", [](const fs::path&) {}, {story_name(1), story_name(2)}},
      {"a file put in place",
       [](const fs::path& stories) { VaultBuilder::write_file_at(stories / story_name(3), "{}"); },
       {story_name(1), story_name(2), story_name(3)}},
      {"a file removed", [](const fs::path& stories) { fs::remove(stories / story_name(2)); }, {story_name(1)}},
      {"a file renamed",
       [](const fs::path& stories) { fs::rename(stories / story_name(2), stories / story_name(4)); },
       {story_name(1), story_name(4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    TempDir dir;
    const fs::path vault = dir / "vault";
    const fs::path stories = vault / "stories";
    fs::create_directories(stories);
    write_story(vault, 1);
    write_story(vault, 2);
    settle(stories);
    services::FolderListings listings;
    auto first = listings.list(vault, stories);
    ASSERT_TRUE(first);
    EXPECT_EQ(names_of(*first), (std::vector<std::string>{story_name(1), story_name(2)}));
    // Kept for the next step of the same command.
    EXPECT_NE(listings.kept("stories", stamp_of(stories)), nullptr);
    c.apply(stories);
    auto again = listings.list(vault, stories);
    ASSERT_TRUE(again);
    EXPECT_EQ(names_of(*again), c.after);
  }
}

TEST(FolderListings, AFolderChangedWithinTheTickIsNotKept) {
  TempDir dir;
  // Listed at once after the change: a later change in the same tick would keep the same stamp.
  // Only a listing made wholly within the tick of the change shows it, so on a busy machine,
  // where the tick may pass before the listing ends, the case is made again.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const fs::path vault = dir / ("vault" + std::to_string(attempt));
    fs::create_directories(vault / "stories");
    write_story(vault, 1);
    services::FolderListings listings;
    const io::FileStamp changed = stamp_of(vault / "stories");
    if (io::stamp_before_tick(changed, io::coarse_wall_clock_ns())) continue;
    ASSERT_TRUE(listings.list(vault, vault / "stories"));
    if (io::stamp_before_tick(changed, io::coarse_wall_clock_ns())) continue;
    EXPECT_EQ(listings.kept("stories", changed), nullptr);
    return;
  }
  GTEST_SKIP() << "the tick passed during every try";
}

TEST(FolderListings, MissingAndRefusedFoldersAnswerAsThePlainListing) {
  TempDir dir;
  const fs::path vault = dir / "vault";
  fs::create_directories(vault / "elsewhere");
  fs::create_symlink(vault / "elsewhere", vault / "stories");
  services::FolderListings listings;
  for (const char* sub : {"roles", "stories"}) {
    SCOPED_TRACE(sub);
    auto kept = listings.list(vault, vault / sub);
    auto plain = io::list_vault_folder(vault, vault / sub);
    ASSERT_EQ(kept.has_value(), plain.has_value());
    if (kept) EXPECT_EQ(names_of(*kept), names_of(*plain));
    else EXPECT_EQ(app_error_message(kept.error()), app_error_message(plain.error()));
  }
}

// Upgrades run after the sweep has listed the record folders and before the sync, the counts and
// the copy notices: what they change there is what those steps see.
std::expected<void, AppError> add_story_and_copy(const fs::path& vault) {
  write_story(vault, 2);
  fs::copy_file(vault / "stories" / story_name(2),
                vault / "stories" / (VaultBuilder::sample_id("story", 2) + " (conflicted copy).json"));
  return {};
}
std::expected<void, AppError> remove_story(const fs::path& vault) {
  fs::remove(vault / "stories" / story_name(1));
  return {};
}

TEST(OpeningListings, StepsAfterTheSweepSeeWhatChangedInTheFolder) {
  struct Case {
    const char* change;
    services::StoredRecordUpgrade upgrade;
    std::uint64_t stories;
    std::size_t copy_notices;
    std::int64_t synced_story_two;
  };
  const std::vector<Case> cases{
      {"a story and its copy put in place", &add_story_and_copy, 2, 1, 1},
      {"a story removed", &remove_story, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    TempDir dir;
    const fs::path vault = dir / "vault";
    ASSERT_TRUE(services::create_vault_folder(vault, "Listed"));
    write_story(vault, 1);
    ASSERT_TRUE(services::open_vault(vault, {}));
    settle(vault / "stories");
    const services::StoredRecordUpgrade upgrades[] = {c.upgrade};
    auto opened = services::open_vault(vault, upgrades);
    ASSERT_TRUE(opened) << app_error_message(opened.error());
    EXPECT_EQ(opened->story_count, c.stories);
    const auto copies = std::count_if(opened->opening_notices.begin(), opened->opening_notices.end(),
                                      [](const std::string& notice) { return notice.find("conflicted copy") != std::string::npos; });
    EXPECT_EQ(static_cast<std::size_t>(copies), c.copy_notices) << ::testing::PrintToString(opened->opening_notices);
    auto db = services::open_canonical_connection(vault);
    ASSERT_TRUE(db);
    EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM stories WHERE story_id = '" + VaultBuilder::sample_id("story", 2) + "'"),
              c.synced_story_two);
  }
}

}  // namespace
}  // namespace tw::testing
