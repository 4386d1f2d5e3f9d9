/*
 * Checks, from tables of input and expected output, how names are made fit for storing and how
 * ill-formed UTF-8 is detected and replaced.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io_utils/path_text.hpp"
#include "io_utils/safe_name.hpp"

namespace {

TEST(SafeFileName, MapsAndTrimsAsStored) {
  struct Case {
    std::string in, out;
  };
  // Mapping goes by character, not byte: the two bytes of the u-umlaut give one underscore. The
  // trimmed rows fit spaces, then dots, then spaces again, so ". .a" keeps its second dot. If
  // nothing is left, the name is source.
  const std::vector<Case> cases = {
      {"My CV (2024).pdf", "My CV (2024).pdf"},
      {"Lebenslauf_M\xC3\xBCller.docx", "Lebenslauf_M_ller.docx"},
      {"a:b\\c.txt", "a_b_c.txt"},
      {" report.txt ", "report.txt"},
      {"...txt", "txt"},
      {" . a", "a"},
      {". .a", ".a"},
      {"...", "source"},
      {"", "source"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "___"},
      {"tab\there", "tab_here"},
      {"emoji \xF0\x9F\x98\x80", "emoji _"},
  };
  for (const auto& c : cases) EXPECT_EQ(tw::io::safe_file_name(c.in), c.out) << c.in;
}

TEST(Utf8Text, ValidatesAndReplacesIllFormedBytes) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  // This is U+FFFD in UTF-8. An ill-formed sequence gets one mark as a whole, even the four bytes
  // F4 90 80 80.
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"plain", true, "plain"},
      {"M\xC3\xBCller", true, "M\xC3\xBCller"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a" + r + "b"},
      {"\xC0\xAF", false, r},               // overlong
      {"\xED\xA0\x80", false, r},           // surrogate
      {"\xF4\x90\x80\x80", false, r},       // above U+10FFFF
      {"end\xE2\x82", false, "end" + r},    // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tw::io::is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(tw::io::lossy_utf8(c.bytes), c.lossy) << c.bytes;
    EXPECT_TRUE(tw::io::is_valid_utf8(tw::io::lossy_utf8(c.bytes)));
  }
}

}  // namespace
