// The pattern runner: trying only the starts near anchor bytes finds exactly the matches of the
// plain left-to-right search.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "services/privacy/text_patterns.hpp"

namespace tw {
namespace {

namespace p = services::privacy;

bool digit_or_lead_byte(unsigned char c) { return (c >= '0' && c <= '9') || c >= 0xC0; }

TEST(TextPatterns, AnchoredStartsFindThePlainSearchMatches) {
  auto phone = p::TextPattern::compile(R"((?x)\b(?:\+?1[-.\s]?)?(?:\(?\d{3}\)?[-.\s]?)\d{3}[-.\s]?\d{4}\b)");
  ASSERT_TRUE(phone);
  const std::vector<std::string> pieces = {"+1", "1", "(", ")", "555", "123", "4567", "-", ".", " ", "\n", "x",
                                           "\xD9\xA1\xD9\xA2\xD9\xA3", "\xD9\xA4", "\xC3\xA9", "\xE2\x80\x83", "12", "+", "555-123-4567", "+1 (555) 123-4567"};
  std::mt19937 rng(3);
  std::size_t total = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int i = static_cast<int>(rng() % 25); i > 0; --i) text += pieces[rng() % pieces.size()];
    std::vector<std::pair<std::size_t, std::size_t>> plain, near;
    ASSERT_TRUE(phone->for_each_match(text, {}, [&](p::MatchSpan m, std::optional<p::MatchSpan>) {
      plain.emplace_back(m.start, m.end);
    }));
    ASSERT_TRUE(phone->for_each_match_near(text, &digit_or_lead_byte, 1,
                                           [&](p::MatchSpan m) { near.emplace_back(m.start, m.end); }));
    ASSERT_EQ(near, plain) << text;
    total += plain.size();
  }
  EXPECT_GT(total, 300u);  // the texts do hold phone numbers
}

}  // namespace
}  // namespace tw
