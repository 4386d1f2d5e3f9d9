/*
 * Checks white-space trimming and measuring on UTF-8 text, first with characters that must go and
 * then with look-alikes and broken byte sequences that must stay.
 */
#include "core/white_space.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Every White_Space character, as UTF-8.
constexpr std::string_view kSpaces[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
    "\xE2\x81\x9F", "\xE3\x80\x80"};

TEST(WhiteSpace, EveryWhiteSpaceCharacterIsTrimmedFromEitherEnd) {
  for (const auto space : kSpaces) {
    // Two copies in front and one behind: the trims must go on until no space is left, while the
    // `_at_front` and `_at_back` calls measure a single character. For "\xC2\x85" that is 2 bytes,
    // not the 4 that stand in front.
    const std::string text = std::string(space) + std::string(space) + "a b" + std::string(space);
    EXPECT_EQ(tw::trim_white_space(text), "a b") << "U+" << std::hex << static_cast<int>(space[0]);
    EXPECT_EQ(tw::trim_white_space_start(text), "a b" + std::string(space));
    EXPECT_EQ(tw::trim_white_space_end(text), std::string(space) + std::string(space) + "a b");
    EXPECT_EQ(tw::white_space_at_front(text), space.size());
    EXPECT_EQ(tw::white_space_at_back(text), space.size());
  }
  // Text that is white space throughout trims to nothing, with one-byte and three-byte characters
  // mixed.
  EXPECT_EQ(tw::trim_white_space(" \t\xE3\x80\x80\n"), "");
}

TEST(WhiteSpace, LookalikesAndIllFormedBytesAreKept) {
  const struct {
    const char* name;
    std::string_view text;
  } cases[] = {
      {"zero-width space U+200B", "\xE2\x80\x8B"},
      {"Mongolian vowel separator U+180E", "\xE1\xA0\x8E"},
      {"word joiner U+2060", "\xE2\x81\xA0"},
      {"byte-order mark U+FEFF", "\xEF\xBB\xBF"},
      {"overlong space", "\xC0\xA0"},
      {"overlong no-break space", "\xE0\x82\xA0"},
      {"lone continuation byte", "\x80"},
      {"no-break space cut short", "\xC2"},
      {"ideographic space cut short", "\xE3\x80"},
      {"continuation bytes of a space without their lead", "\x80\x80"},
  };
  for (const auto& c : cases) {
    // The "x" keeps the two copies apart, so that each end is tested with its own bytes.
    const std::string text = std::string(c.text) + "x" + std::string(c.text);
    EXPECT_EQ(tw::trim_white_space(text), text) << c.name;
    // Here the bytes stand alone, so a sequence cut short also ends the text, and the answer must
    // still be 0.
    EXPECT_EQ(tw::white_space_at_front(c.text), 0u) << c.name;
    EXPECT_EQ(tw::white_space_at_back(c.text), 0u) << c.name;
  }
  // A space after an ill-formed byte still goes; the byte stays.
  EXPECT_EQ(tw::trim_white_space("x\xC2 "), "x\xC2");
}

}  // namespace
