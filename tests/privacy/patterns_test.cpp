// The pattern runner: trying only the starts near anchor bytes, with enough of them after, finds
// exactly the matches of the plain left-to-right search.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "services/privacy/contextual_entity_scan.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/privacy/text_patterns.hpp"

namespace tw {
namespace {

namespace p = services::privacy;

TEST(TextPatterns, AnchoredStartsFindThePlainSearchMatches) {
  const auto& detector = p::phone_detector_pattern();
  auto plain_phone = p::TextPattern::compile(detector.pattern);
  auto phone = p::TextPattern::compile(detector.pattern, p::PatternUse::anchored_tries);
  ASSERT_TRUE(plain_phone && phone);
  // Digits and spaces of every UTF-8 length, so that the longest numbers fill the window the
  // tries look at.
  const std::vector<std::string> pieces = {"+1", "1", "(", ")", "555", "123", "4567", "-", ".", " ", "\n", "x",
                                           "\xD9\xA1\xD9\xA2\xD9\xA3", "\xD9\xA4", "\xC3\xA9", "\xE2\x80\x83", "12", "+", "555-123-4567", "+1 (555) 123-4567",
                                           "\xF0\x9D\x9F\x8F\xF0\x9D\x9F\x90\xF0\x9D\x9F\x91", "\xF0\x9D\x9F\x92", "\xE3\x80\x80", "\xEF\xBC\x95\xEF\xBC\x95",
                                           "+1\xE3\x80\x80(\xF0\x9D\x9F\x8F\xF0\x9D\x9F\x90\xF0\x9D\x9F\x91)\xE3\x80\x80\xF0\x9D\x9F\x8F\xF0\x9D\x9F\x90\xF0\x9D\x9F\x91\xE3\x80\x80\xF0\x9D\x9F\x8F\xF0\x9D\x9F\x90\xF0\x9D\x9F\x91\xF0\x9D\x9F\x92"};
  std::mt19937 rng(3);
  std::size_t total = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // The first text is the longest number alone, after a word (the number's boundary).
    if (round == 0) text = "x" + pieces.back();
    for (int i = round == 0 ? 0 : static_cast<int>(rng() % 25); i > 0; --i) text += pieces[rng() % pieces.size()];
    std::vector<std::pair<std::size_t, std::size_t>> plain, near;
    ASSERT_TRUE(plain_phone->for_each_match(text, {}, [&](p::MatchSpan m, std::optional<p::MatchSpan>) {
      plain.emplace_back(m.start, m.end);
    }));
    ASSERT_TRUE(phone->for_each_match_near(text, detector.anchors,
                                           [&](p::MatchSpan m) { near.emplace_back(m.start, m.end); }));
    ASSERT_EQ(near, plain) << text;
    if (round == 0) ASSERT_EQ(plain, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 54}}));
    total += plain.size();
  }
  EXPECT_GT(total, 300u);  // the texts do hold phone numbers

  // Stray digits just before a number: the starts that lack ten digits make the tries skip
  // ahead, never past the number. The longest number and a plain one, at every distance.
  for (const std::string& number : {pieces.back(), std::string("+1 (555) 123-4567")}) {
    for (const std::string& stray : {std::string("1"), std::string("12 3"), std::string("\xF0\x9D\x9F\x8F 9")}) {
      for (std::size_t gap = 0; gap <= 60; ++gap) {
        const std::string text = stray + std::string(gap, 'x') + " " + number + " 7";
        std::vector<std::pair<std::size_t, std::size_t>> plain, near;
        ASSERT_TRUE(plain_phone->for_each_match(text, {}, [&](p::MatchSpan m, std::optional<p::MatchSpan>) {
          plain.emplace_back(m.start, m.end);
        }));
        ASSERT_TRUE(phone->for_each_match_near(text, detector.anchors,
                                               [&](p::MatchSpan m) { near.emplace_back(m.start, m.end); }));
        ASSERT_FALSE(plain.empty()) << text;
        ASSERT_EQ(near, plain) << text;
      }
    }
  }

  // Eight bytes at a time, every anchor byte is marked, whatever stands beside it.
  ASSERT_NE(detector.anchors.word_marks, nullptr);
  for (unsigned b = 0; b < 256; ++b) {
    if (!detector.anchors.is_anchor[b]) continue;
    for (unsigned position = 0; position < 8; ++position) {
      for (const std::uint64_t filler : {0ull, ~0ull, 0x7878787878787878ull, 0x3939393939393939ull}) {
        const std::uint64_t word = (filler & ~(0xFFull << (8 * position))) | (std::uint64_t{b} << (8 * position));
        EXPECT_NE(detector.anchors.word_marks(word) & (0x80ull << (8 * position)), 0u) << b << " at " << position;
      }
    }
  }
}

// A search that passes over text without the pattern's literals finds what the plain search
// finds: every match and every group, across caseless forms beyond ASCII ("\u212A", "\u017F"),
// white space of every width and runs long enough to be walked back over.
TEST(TextPatterns, SearchesThatSkipToTheLiteralsFindThePlainSearchMatches) {
  struct Case {
    const char* what;
    p::HintedPattern pattern;
    std::string_view group;
    std::vector<std::string> pieces;
  };
  const std::vector<std::string> words = {" ", "  ", "\n", "\t", "\xE2\x80\x83", "\xC2\xA0", "\xE3\x80\x80", "x", ".",
                                          "Atlas", "Orion", "the ", "The ", "\xC3\xA9", "Nova-2"};
  auto with = [&](std::vector<std::string> own) {
    own.insert(own.end(), words.begin(), words.end());
    return own;
  };
  std::vector<Case> cases;
  const auto cues = p::project_cue_patterns();
  cases.push_back({"development of", cues[0], "name",
                   with({"development", "Implementation", "LAUNCH", "rollout", "re\xC5\xBF" "design", "redesign", " of",
                         " OF", " of ", "of", "creation of the"})});
  cases.push_back({"a tool called", cues[1], "name",
                   with({"project", "Platform", "\xC5\xBFystem", "system", "tool", "initiative", "called", "named",
                         "known as", "Known as", std::string(300, ' '), "PROGRAM", "project called Atlas",
                         "\xC5\xBFystem\xE3\x80\x80named Orion", "tool\nknown as Nova-2", "initiative   known as The"})});
  cases.push_back({"code-named", cues[2], "name",
                   with({"code-named", "codenamed", "CODE-NAMED", "known as", "\xE2\x84\xAAnown as", "Known As",
                         "code-", "named", "code", "\xE2\x84\xAAnown a\xC5\xBF Vega", "Code-Named Atlas"})});
  cases.push_back({"e-mail", p::email_detector_pattern(), "",
                   with({"@", "a", "jane.doe", "@example.com", "ex\xE2\x84\xAA" "ample", "\xC5\xBF", "+tag", "-", "_",
                         "%", "1", ".org", "@@", std::string(5000, 'a')})});
  std::mt19937 rng(11);
  for (const auto& c : cases) {
    auto plain = p::TextPattern::compile(c.pattern.pattern);
    auto hinted = p::TextPattern::compile(c.pattern.pattern, p::PatternUse::search, &c.pattern.hint);
    ASSERT_TRUE(plain && hinted) << c.what;
    std::size_t total = 0;
    for (int round = 0; round < 2000; ++round) {
      std::string text;
      for (int i = static_cast<int>(rng() % 30); i > 0; --i) text += c.pieces[rng() % c.pieces.size()];
      using Found = std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>>;
      auto collect = [&](const p::TextPattern& pattern) {
        Found found;
        EXPECT_TRUE(pattern.for_each_match(text, c.group, [&](p::MatchSpan m, std::optional<p::MatchSpan> g) {
          found.emplace_back(m.start, m.end, g ? g->start : 0, g ? g->end : 0);
        }));
        return found;
      };
      const Found expected = collect(*plain);
      ASSERT_EQ(collect(*hinted), expected) << c.what << ": " << text;
      total += expected.size();
    }
    EXPECT_GT(total, 100u) << c.what << ": the texts do hold matches";
  }
}

}  // namespace
}  // namespace tw
