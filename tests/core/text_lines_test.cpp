#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text_lines.hpp"

namespace tw {
namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = 0;;) {
    const LineSpan line = line_at(text, at);
    out.emplace_back(line.text);
    if (!line.ended) return out;
    at = line.next;
  }
}

// Every line end that editors, old systems and word processors write, alone and mixed; the
// characters that only look like one (their bytes inside other characters) are text.
TEST(TextLines, EveryLineEndEndsALineAndNothingElseDoes) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"line feeds", "a\nb\n", {"a", "b", ""}},
      {"carriage return line feed", "a\r\nb\r\n", {"a", "b", ""}},
      {"carriage returns alone (old Mac)", "a\rb\r", {"a", "b", ""}},
      {"NEL", "a\xC2\x85" "b", {"a", "b"}},
      {"line separator", "a\xE2\x80\xA8" "b", {"a", "b"}},
      {"paragraph separator", "a\xE2\x80\xA9" "b", {"a", "b"}},
      {"mixed, a CR before an LF once", "a\r\r\nb\n\rc", {"a", "", "b", "", "c"}},
      {"no line end", "one line", {"one line"}},
      {"empty", "", {""}},
      {"look-alike bytes stay text", "\xC2\xA0\xE2\x80\xA6\xE2\x80\x8B\xC5\x85\xE2\x81\xA8", {"\xC2\xA0\xE2\x80\xA6\xE2\x80\x8B\xC5\x85\xE2\x81\xA8"}},
      {"cut-off sequences at the end", "a\xE2\x80", {"a\xE2\x80"}},
      {"form feed and vertical tab stay inside a line", "a\fb\vc", {"a\fb\vc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.text), c.lines) << c.what;
}

TEST(TextLines, LineStartFindsTheLineHoldingAPosition) {
  const std::string text = "one\rtwo\xE2\x80\xA8three\xC2\x85" "four\r\nfive";
  for (const std::string word : {"one", "two", "three", "four", "five"}) {
    const std::size_t at = text.find(word);
    for (std::size_t i = at; i < at + word.size(); ++i) EXPECT_EQ(line_start(text, i), at) << word << " " << i;
    EXPECT_EQ(find_line_end(text, at), word == "five" ? text.size() : at + word.size()) << word;
  }
  EXPECT_EQ(line_start(text, text.size()), text.find("five"));
  // The second byte of a CR LF is inside the line end, which belongs to the line before.
  EXPECT_EQ(line_end_length(text, text.find("\r\n")), 2u);
  EXPECT_EQ(line_end_length(text, text.find("\r\n") + 1), 1u);
}

}  // namespace
}  // namespace tw
