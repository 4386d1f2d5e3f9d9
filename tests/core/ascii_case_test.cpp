#include "core/ascii_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

// Only A-Z fold: accented capitals, multi-byte letters and bytes outside ASCII stay, so the
// folded text keeps every byte offset of the original.
TEST(AsciiCase, FoldsOnlyAToZAndKeepsEveryOtherByte) {
  struct Case {
    std::string in;
    std::string lower;
    bool ascii;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"AZaz@[`{09", "azaz@[`{09", true},
      {"\xc3\x80" "B\xc3\x87 Stra\xc3\x9f" "e", "\xc3\x80" "b\xc3\x87 stra\xc3\x9f" "e", false},
      {std::string("A\0B", 3), std::string("a\0b", 3), true},
      {"\xff" "X", "\xff" "x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(ascii_lower(c.in).size(), c.in.size()) << c.in;
    EXPECT_EQ(is_all_ascii(c.in), c.ascii) << c.in;
  }
}

TEST(AsciiCase, EqualityIgnoresOnlyAsciiCase) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"Mon", "mON", true},
      {"AI Governance", "ai GOVERNANCE", true},
      {"\xc3\x9c" "ber", "\xc3\xbc" "ber", false},  // Ü and ü differ: not ASCII
      {"abc", "abcd", false},
      {"a[", "A{", false},  // '[' and '{' sit 32 apart but are not letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ascii_iequals(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace tw
