#include "core/ids.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace tw {
namespace {

TEST(IdsTest, UuidV7Layout) {
  for (int i = 0; i < 50; ++i) {
    const std::string u = new_uuid_v7();
    ASSERT_TRUE(is_uuid_text(u)) << u;
    EXPECT_EQ(u[14], '7') << u;
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
  }
}

TEST(IdsTest, TimeOrderedAndUnique) {
  const std::string first = new_uuid_v7();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  const std::string second = new_uuid_v7();
  EXPECT_LT(first, second);
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(new_uuid_v7());
  EXPECT_EQ(seen.size(), 1000u);
  // The leading 48 bits are the current Unix milliseconds.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string hex = second.substr(0, 8) + second.substr(9, 4);
  EXPECT_LE(std::abs(static_cast<long long>(std::stoull(hex, nullptr, 16)) - ms), 5000);
}

TEST(IdsTest, PrefixedIds) {
  const std::string id = new_id("source_");
  EXPECT_TRUE(is_id_with_prefix(id, "source_")) << id;
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"source_01890a5d-ac96-774b-bcce-b302099a8057", true},
      {"story_01890a5d-ac96-774b-bcce-b302099a8057", false},
      {"source_01890A5D-AC96-774B-BCCE-B302099A8057", false},
      {"source_01890a5d-ac96-774b-bcce-b302099a805", false},
      {"source_01890a5d-ac96-774b-bcce-b302099a8057/..", false},
      {"source_01890a5dxac96-774b-bcce-b302099a8057", false},
      {"source_", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_id_with_prefix(c.text, "source_"), c.ok) << c.text;
}

}  // namespace
}  // namespace tw
