// A long PDF is read by two readers where the process may use two processors. Whatever pages
// each reader takes, the text is what one reader gives: pages in page order, and a page where a
// table goes on from the page before read as its rows even where the other reader read that page.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <poppler/Error.h>

#include "services/import/document_reader.hpp"
#include "services/import/text_extraction.hpp"
#include "support/document_fixtures.hpp"
#include "support/vault_fixture.hpp"

namespace tw::services::import {
namespace {

namespace fs = std::filesystem;
using tw::testing::PlacedText;

constexpr int page_count = 10;
// The pages after which the last row's statements go on at the top of the next page.
bool breaks_a_row(int page) { return page == 2 || page == 5 || page == 8; }

// Ten pages of a table of rows: a role's head in the left cell (employer, place, dates, title), its
// statements in the right one under "Highlights"; five rows a page, and on pages 2, 5 and 8 a
// sixth row whose statements go on atop the next page.
std::vector<std::vector<PlacedText>> table_pages() {
  std::vector<std::vector<PlacedText>> pages;
  int role = 0;
  const auto row = [&](std::vector<PlacedText>& page, double top, int statements) {
    ++role;
    const std::string n = std::to_string(role);
    page.push_back({88, top, "Tidewater Freight Lines Corporation " + n, 10});
    page.push_back({88, top + 15, "Baltimore, MD", 10});
    page.push_back({88, top + 30, std::to_string(1960 + role) + " - " + std::to_string(1961 + role), 10});
    page.push_back({88, top + 45, "Senior Operations Analyst " + n, 10});
    page.push_back({329, top, "Highlights", 10});
    for (int s = 0; s < statements; ++s)
      page.push_back({344, top + 23 + 15.0 * s, "Rebuilt the weekly capacity model " + n + "." + std::to_string(s + 1), 10});
  };
  for (int p = 1; p <= page_count; ++p) {
    std::vector<PlacedText>& page = pages.emplace_back();
    double top = 90;
    if (breaks_a_row(p - 1)) {
      const std::string n = std::to_string(role);
      for (int s = 0; s < 3; ++s)
        page.push_back({344, 70 + 15.0 * s, "Carried on from the page before " + n + "." + std::to_string(s + 1), 10});
      top = 130;
    }
    for (int r = 0; r < 5; ++r, top += 110) row(page, top, 3);
    if (breaks_a_row(p)) row(page, top, 6);
  }
  return pages;
}

// The text stream of page `page` (from 1) no longer inflates: the page gives nothing and the
// library complains.
void damage_page_content(const fs::path& pdf, int page) {
  std::string bytes = tw::testing::read_file(pdf);
  std::vector<std::string> contents;
  static const std::regex page_contents(R"(/Type /Page\b[^>]*?/Contents (\d+) 0 R)");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), page_contents); it != std::sregex_iterator(); ++it)
    contents.push_back((*it)[1]);
  ASSERT_EQ(contents.size(), static_cast<std::size_t>(page_count));
  const std::size_t object = bytes.find("\n" + contents[static_cast<std::size_t>(page - 1)] + " 0 obj");
  ASSERT_NE(object, std::string::npos);
  const std::size_t stream = bytes.find("stream\n", object);
  ASSERT_NE(stream, std::string::npos);
  bytes[stream + 7] = '\x0f';  // no compression method a reader knows
  tw::testing::write_file(pdf, bytes);
}

// This thread (and a helper it starts) kept to `cpus` of the processors it may use, while it lives.
class Processors {
 public:
  explicit Processors(int cpus) {
    EXPECT_EQ(::sched_getaffinity(0, sizeof saved_, &saved_), 0);
    CPU_ZERO(&kept_);
    int left = cpus;
    for (int c = 0; c < CPU_SETSIZE && left > 0; ++c)
      if (CPU_ISSET(c, &saved_)) CPU_SET(c, &kept_), --left;
    enough_ = left == 0;
    EXPECT_EQ(::sched_setaffinity(0, sizeof kept_, &kept_), 0);
  }
  ~Processors() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  bool enough() const { return enough_; }

 private:
  cpu_set_t saved_;
  cpu_set_t kept_;
  bool enough_ = false;
};

// The library's complaints while it lives, in the order made (two readers complain in any order).
class Complaints {
 public:
  Complaints() {
    std::lock_guard lock(mutex);
    heard.clear();
    setErrorCallback(&Complaints::hear);
  }
  ~Complaints() { setErrorCallback(nullptr); }
  std::vector<std::string> sorted() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> out = heard;
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  static void hear(ErrorCategory, Goffset position, const char* message) {
    std::lock_guard lock(mutex);
    heard.push_back(std::to_string(position) + ": " + (message != nullptr ? message : ""));
  }
  static inline std::mutex mutex;
  static inline std::vector<std::string> heard;
};

using Reading = std::expected<ExtractedText, AppError>;

// A reading that is the one reader's, shown by its text where it is not.
::testing::AssertionResult reads_as(const Reading& got, const Reading& one) {
  if (got == one) return ::testing::AssertionSuccess();
  if (!got || !one)
    return ::testing::AssertionFailure() << (got ? "a text" : got.error().diagnostic()) << " where one reader gives "
                                         << (one ? "a text" : one.error().diagnostic());
  return ::testing::AssertionFailure() << got->text << "\nwhere one reader gives\n" << one->text;
}

struct Sharing {
  const char* name;
  PageSharing second_reads;
};
const Sharing sharings[] = {
    {"the second reader from the page a row goes on to", [](int page) { return page >= 6; }},
    {"every other page", [](int page) { return page % 2 == 0; }},
    {"all but the first page", [](int page) { return page >= 2; }},
    {"no page", [](int) { return false; }},
};

// The document read by one reader: this thread kept to one processor.
Reading one_reader(const fs::path& pdf) {
  Processors single(1);
  return extract_pdf(pdf, {});
}

// The ten pages, written afresh for each test.
class LongPdf : public ::testing::Test {
 protected:
  void SetUp() override { tw::testing::write_placed_pdf(pdf, table_pages()); }
  tw::testing::TempDir dir;
  const fs::path pdf = dir / "work history.pdf";
};

TEST_F(LongPdf, TwoReadersReadAsOneReads) {
  const Reading one = one_reader(pdf);
  ASSERT_TRUE(one.has_value()) << one.error().diagnostic();
  {
    // The helper, kept to one processor as its caller is, reads as this process does.
    Processors single(1);
    EXPECT_TRUE(reads_as(extract_source_text(pdf, "pdf"), one));
  }
  // Rows in order, and each broken row's statements carried on before the next page's first row:
  // the table read as its rows on the page it goes on to.
  int role = 0;
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t next = one->text.find("Tidewater Freight Lines Corporation " + std::to_string(role + 1) + "\n", at);
    if (next != std::string::npos) ++role;
    at = next;
  }
  ASSERT_EQ(role, 53) << one->text;
  role = 0;
  for (int p = 1; p <= page_count; ++p) {
    role += breaks_a_row(p) ? 6 : 5;
    if (!breaks_a_row(p)) continue;
    const std::string n = std::to_string(role);
    const std::size_t last_here = one->text.find("Rebuilt the weekly capacity model " + n + ".6");
    const std::size_t carried = one->text.find("Carried on from the page before " + n + ".1");
    const std::size_t next_row = one->text.find("Tidewater Freight Lines Corporation " + std::to_string(role + 1) + "\n");
    ASSERT_NE(carried, std::string::npos) << n;
    EXPECT_LT(last_here, carried) << n;
    EXPECT_LT(carried, next_row) << "the row broken after page " << p << "\n" << one->text;
  }

  for (const Sharing& s : sharings) EXPECT_TRUE(reads_as(extract_pdf(pdf, s.second_reads), one)) << s.name;
}

// Pages taken by two readers as each comes free, on two processors, in the helper and here: any
// split, any number of times, reads as one reader does.
TEST_F(LongPdf, ReadersTakingPagesAsTheyComeFreeReadAsOne) {
  const Reading one = one_reader(pdf);
  ASSERT_TRUE(one.has_value()) << one.error().diagnostic();
  Processors two(2);
  if (!two.enough()) GTEST_SKIP() << "this process may use one processor only";
  for (int run = 0; run < 4; ++run) EXPECT_TRUE(reads_as(extract_pdf(pdf, {}), one)) << "run " << run;
  EXPECT_TRUE(reads_as(extract_source_text(pdf, "pdf"), one));
}

// A page the library cannot read, read by the second reader, gives what it gives one reader: the
// same text without it and the same complaints.
TEST_F(LongPdf, ADamagedPageReadByTheSecondReaderIsReportedAsByOne) {
  ASSERT_NO_FATAL_FAILURE(damage_page_content(pdf, 7));

  Reading one = std::unexpected(AppError(ErrorKind::DocumentExtraction));
  std::vector<std::string> complaints;
  {
    Complaints heard;
    one = one_reader(pdf);
    complaints = heard.sorted();
  }
  ASSERT_TRUE(one.has_value()) << one.error().diagnostic();
  // Page 7 holds roles 33 to 37.
  EXPECT_EQ(one->text.find("Corporation 35\n"), std::string::npos) << one->text;
  EXPECT_NE(one->text.find("Corporation 40\n"), std::string::npos) << one->text;
  EXPECT_FALSE(complaints.empty());
  for (const Sharing& s : sharings) {
    Complaints heard;
    EXPECT_TRUE(reads_as(extract_pdf(pdf, s.second_reads), one)) << s.name;
    EXPECT_EQ(heard.sorted(), complaints) << s.name;
  }
}

}  // namespace
}  // namespace tw::services::import
