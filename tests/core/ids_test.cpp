/*
 * Checks the generated version 7 UUIDs for layout, time order, embedded timestamp and uniqueness
 * across calls, threads and a fork, then the strictness of the prefixed-id check. The ids come
 * from the real generator and the system clock, so those tests assert properties of the text and
 * compare ids with each other; only the prefix check runs on fixed strings.
 */
#include "core/ids.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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
    // Index 19 opens the fourth group. Its top two bits are the variant, binary 10, which leaves
    // only the hex digits 8, 9, a and b.
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
  }
}

TEST(IdsTest, TimeOrderedAndUnique) {
  const std::string first = new_uuid_v7();
  // Puts the second id in a later millisecond, so the leading timestamp alone decides the string
  // comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  const std::string second = new_uuid_v7();
  EXPECT_LT(first, second);
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(new_uuid_v7());
  EXPECT_EQ(seen.size(), 1000u);
  // The leading 48 bits are the current Unix milliseconds.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  // Eight hex digits, then the four after the hyphen: 12 digits, or 48 bits. The 5000 ms tolerance
  // covers the time spent making the 1000 ids above.
  const std::string hex = second.substr(0, 8) + second.substr(9, 4);
  EXPECT_LE(std::abs(static_cast<long long>(std::stoull(hex, nullptr, 16)) - ms), 5000);
}

// Random bytes are drawn in blocks per thread: a forked child and its parent, and two threads,
// must never hand out the same id from one block.
TEST(IdsTest, UniqueAcrossForkAndThreads) {
  (void)new_uuid_v7();  // the parent's block is started before the fork
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = new_uuid_v7();
    // _exit skips the exit handlers and the stdio buffers copied from the parent, so the child
    // neither repeats test output nor runs the remaining tests.
    _exit(write(fds[1], id.data(), id.size()) == static_cast<ssize_t>(id.size()) ? 0 : 1);
  }
  // With the parent's write end closed, read sees end of file instead of blocking if the child
  // dies before writing.
  close(fds[1]);
  const std::string parent = new_uuid_v7();
  std::array<char, 36> buffer{};
  ASSERT_EQ(read(fds[0], buffer.data(), buffer.size()), 36);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Offset 14 is past the timestamp and its hyphens, so two ids made in different milliseconds
  // still fail here if their random digits repeat.
  EXPECT_NE(std::string(buffer.data(), buffer.size()).substr(14), parent.substr(14));

  // One set per thread, read only after both joins, so no lock is needed.
  std::array<std::set<std::string>, 2> made;
  std::thread a([&] { for (int i = 0; i < 500; ++i) made[0].insert(new_uuid_v7()); });
  std::thread b([&] { for (int i = 0; i < 500; ++i) made[1].insert(new_uuid_v7()); });
  a.join();
  b.join();
  for (const auto& id : made[0]) EXPECT_FALSE(made[1].contains(id)) << id;
}

TEST(IdsTest, PrefixedIds) {
  const std::string id = new_id("source_");
  EXPECT_TRUE(is_id_with_prefix(id, "source_")) << id;
  struct Case {
    std::string text;
    bool ok;
  };
  // The right prefix is not enough: what follows must be exactly one lowercase UUID, so uppercase
  // hex, a missing digit, a replaced hyphen, trailing text and an empty remainder are all refused.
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
