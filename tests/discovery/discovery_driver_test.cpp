// The discovery commands through the built tellwick-ipc driver: the origin override, answers
// and refusals in their wire form, a fake xdg-open, and scans racing writers on one vault.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_provider_server.hpp"
#include "support/ipc_driver.hpp"
#include "support/privacy_vault.hpp"
#include "support/topic_rows.hpp"

namespace tw::services::discovery {
namespace {

namespace fs = std::filesystem;
using testing::drive;
using testing::driver_path;
using testing::DriverChild;
using testing::FakeProviderServer;
using testing::FakeReply;
using testing::finish_driver;
using testing::start_driver;

// Gives each test its own fake server, application data folder and vault. The driver runs as a
// separate process, so the settings reach it through environment variables. The members are
// initialized in the order written: the server and the folder have to come before the variables
// that carry their addresses.
class DiscoveryDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so an absent driver gives one
    // clear message instead of a row of failed parses.
    if (!fs::exists(driver_path())) GTEST_FAIL() << "tellwick-ipc is not built at " << driver_path();
    // Only the search path gets a reply here, so this one hit is the whole content of a scan
    // unless a test scripts a feed. It has no created_at, which makes its source undated.
    fake.always("GET", "/api/v1/search",
                FakeReply::json(R"({"hits":[{"title":"Rates hold steady","url":"https://hn.test/a","objectID":"1"}]})"));
  }
  FakeProviderServer fake;
  testing::TempDir app_data;
  testing::ScopedEnv env{"LOCALAPPDATA", app_data.path().string()};
  testing::ScopedEnv origin{"TELLWICK_IPC_DISCOVERY_ORIGIN", fake.base_url()};
  testing::PrivacyVault vault;
  // The JSON library quotes and escapes the path. The result is a bare member without braces, for
  // the callers to build their argument objects around.
  std::string vault_arg() const { return "\"vaultPath\":" + nlohmann::json(vault.path().string()).dump(); }
  std::string scan_args() const { return "{" + vault_arg() + R"(,"request":{"focus":"","freshness":"day"}})"; }
};

TEST_F(DiscoveryDriverTest, ScanListAndDismissAnswerTheirWireForms) {
  const auto scan = drive("scan_discovery", scan_args());
  ASSERT_EQ(scan.exit_code, 0);
  // The answer is the word ok, a space and the JSON, which is why the parses in these tests start
  // at offset 3.
  ASSERT_TRUE(scan.out.starts_with("ok {\"runId\":\"discovery_run_")) << scan.out;
  const auto answer = nlohmann::json::parse(scan.out.substr(3));
  ASSERT_EQ(answer["opportunities"].size(), 1u);
  EXPECT_EQ(answer["opportunities"][0]["sources"][0]["age"], nullptr);
  // One search request and four feeds, although just one of the five has a scripted answer.
  EXPECT_EQ(fake.requests().size(), 5u);
  const std::string id = answer["opportunities"][0]["opportunityId"];

  const auto listed = drive("list_discovery_opportunities", "{" + vault_arg() + R"(,"limit":null})");
  // The list answers the stored opportunity byte for byte as the scan answered it.
  const auto at = scan.out.find("\"opportunities\":") + 16;
  // The searched key with its quotes and colon is 16 characters long, so the offset lands on the
  // opening bracket of the array. Taking size - at - 1 characters drops the closing brace of the
  // outer object. This holds only while opportunities is the last member and nothing follows the
  // JSON.
  EXPECT_EQ(listed.out, "ok " + scan.out.substr(at, scan.out.size() - at - 1));
  const auto dismissed =
      drive("dismiss_discovery_opportunity", "{" + vault_arg() + R"(,"opportunityId":")" + id + "\"}");
  EXPECT_NE(dismissed.out.find(R"("status":"dismissed")"), std::string::npos) << dismissed.out;
  // The id x was never stored, so the command has to answer a refusal that names it.
  const auto missing = drive("save_discovery_inspiration", "{" + vault_arg() + R"(,"opportunityId":"x"})");
  EXPECT_TRUE(missing.out.starts_with(R"(rejected {"code":"invalid_vault",)")) << missing.out;
  EXPECT_TRUE(missing.out.ends_with(
      R"("message":"The vault record is invalid: Discovery opportunity x was not found."})"))
      << missing.out;
}

TEST_F(DiscoveryDriverTest, OnlyALoopbackOriginIsTaken) {
  // One origin for each rule: a host that is not loopback, a loopback host with another scheme,
  // and a loopback origin that carries a path.
  for (const char* bad : {"http://example.com", "ftp://127.0.0.1:1", "http://127.0.0.1:1/path"}) {
    // Replaces the fixture's origin for this pass of the loop; the driver reads the variable when
    // it starts.
    testing::ScopedEnv wrong{"TELLWICK_IPC_DISCOVERY_ORIGIN", std::string{bad}};
    const auto refused = drive("scan_discovery", scan_args());
    // The refusal is an exit code with nothing on standard output, not a rejected answer in wire
    // form.
    EXPECT_EQ(refused.exit_code, 2) << bad;
    EXPECT_EQ(refused.out, "") << bad;
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(DiscoveryDriverTest, OpenSourceStartsXdgOpenWithTheStoredUrlOnly) {
  const auto scan = drive("scan_discovery", scan_args());
  const std::string id = nlohmann::json::parse(scan.out.substr(3))["opportunities"][0]["opportunityId"];
  const fs::path bin = vault.scratch() / "bin";
  fs::create_directories(bin);
  const fs::path log = vault.scratch() / "opened.txt";
  // The script appends each argument it receives as a line of the log, so an extra argument would
  // show up too. It exits with FAKE_EXIT only for the stored URL, and with 0 when that variable is
  // unset.
  testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.string() +
                                            "'\n[ \"$1\" = 'https://hn.test/a' ] && exit \"${FAKE_EXIT:-0}\"\nexit 0\n");
  // Without the execute permission the PATH lookup would pass over this file.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The folder goes in front so that this xdg-open is found first; the rest of PATH stays for the
  // other programs.
  testing::ScopedEnv path{"PATH", bin.string() + ":" + std::getenv("PATH")};
  // Ends after the url key, so each call below adds its own value and the closing brace.
  const std::string args = "{" + vault_arg() + R"(,"opportunityId":")" + id + R"(","url":)";
  EXPECT_EQ(drive("open_discovery_source", args + R"("https://hn.test/a"})").out, "ok null");
  // The address starts with the stored one but is not equal to it, so a prefix comparison would
  // let it through.
  EXPECT_EQ(drive("open_discovery_source", args + R"("https://hn.test/a;touch x"})").out,
            R"(rejected {"code":"invalid_external_url","detail":null,"message":"That URL is not one of the persisted sources for this discovery opportunity."})");
  // From here on the script reports failure, which the command has to pass on as
  // external_link_failed.
  testing::ScopedEnv fail{"FAKE_EXIT", std::string{"1"}};
  const auto failed = drive("open_discovery_source", args + R"("https://hn.test/a"})");
  EXPECT_TRUE(failed.out.starts_with(R"(rejected {"code":"external_link_failed","detail":null,)")) << failed.out;
  // Two lines for three calls: the refused URL never started the program, while the call that
  // failed did.
  EXPECT_EQ(testing::read_file(log), "https://hn.test/a\nhttps://hn.test/a\n");
}

// A feed as blogs write one: every date form and text form through the real command, each
// item as the scan stores and answers it.
std::string utc_text(std::chrono::system_clock::time_point t, const char* format) {
  // Whole seconds are enough, as the formats used here print nothing finer.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char out[128];
  // strftime returns the number of characters written without the terminator, which becomes the
  // length of the string.
  return std::string(out, std::strftime(out, sizeof out, format, &parts));
}

TEST_F(DiscoveryDriverTest, TheFeedFixtureSetReadsAsAPageShowsIt) {
  // Two hours back lies inside the month the scans ask for. One instant serves the date forms, so
  // those with a full time expect the same age text.
  const auto at = std::chrono::system_clock::now() - std::chrono::hours{2};
  const std::string age = utc_text(at, "%Y-%m-%dT%H:%M:%S+00:00");
  // The xml members go into the feed exactly as written, so their escaping is part of the test;
  // title and description are what the scan should answer. An empty expected title marks an item
  // that has to be left out, and an empty date leaves out the pubDate element.
  struct Item {
    std::string url, title_xml, description_xml, date;
    std::string title, description;
    std::optional<std::string> age;  // absent: undated
  };
  const std::vector<Item> items = {
      // Dates: every form reads as the instant it names.
      {"https://f.test/full-names", "Full names", "d", utc_text(at, "%A, %d %B %Y %H:%M:%S GMT"), "Full names", "d", age},
      {"https://f.test/script-form", "Script form", "d", utc_text(at, "%a %b %d %Y %H:%M:%S GMT+0000 (Coordinated Universal Time)"),
       "Script form", "d", age},
      {"https://f.test/asctime", "Asctime form", "d", utc_text(at, "%a %b %e %H:%M:%S %Y"), "Asctime form", "d", age},
      {"https://f.test/etc-zone", "Etc zone", "d", utc_text(at, "%a, %d %b %Y %H:%M:%S Etc/GMT"), "Etc zone", "d", age},
      {"https://f.test/colon-offset", "Colon offset", "d", utc_text(at, "%a, %d %b %Y %H:%M:%S +00:00"), "Colon offset", "d",
       age},
      {"https://f.test/no-time", "No time", "d", utc_text(at, "%a, %d %b %Y"), "No time", "d",
       utc_text(at, "%Y-%m-%dT00:00:00+00:00")},
      {"https://f.test/year-month", "Year and month", "d", utc_text(at, "%Y-%m"), "Year and month", "d",
       utc_text(at, "%Y-%m-01T00:00:00+00:00")},
      // A date that does not read: kept, undated. An old one in full names: read, so left out.
      {"https://f.test/unreadable", "Unreadable date", "d", "sometime soon", "Unreadable date", "d", std::nullopt},
      {"https://f.test/old", "Old item", "d", "Mon, 26 January 2004 16:31:00 EST", "", "", std::nullopt},
      // Text: a CDATA title, escaped paragraphs, HTML entities, an escaped less-than sign, script
      // and style, a doubly escaped tag, a bare "<", a tag left open.
      {"https://f.test/cdata", "<![CDATA[WordPress style &#8217;quoted&#8217; title &amp; more]]>",
       "&lt;p&gt;First para&lt;/p&gt;&lt;p&gt;Second&amp;#8230;&lt;/p&gt;", "",
       "WordPress style \u2019quoted\u2019 title & more", "First para Second\u2026", std::nullopt},
      {"https://f.test/entities", "Caf&eacute; &amp; cr&egrave;me", "Why 5 &lt; 6 matters &mdash; &amp;copy; kept", "",
       "Caf\u00e9 & cr\u00e8me", "Why 5 < 6 matters \u2014 \u00a9 kept", std::nullopt},
      {"https://f.test/script", "Escaped &amp;lt;script&amp;gt; is text",
       "&lt;p&gt;Visible&lt;/p&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;style&gt;p{}&lt;/style&gt; words", "",
       "Escaped <script> is text", "Visible words", std::nullopt},
      {"https://f.test/bare", "Bare less-than", "Growth < 2% this year", "", "Bare less-than", "Growth < 2% this year",
       std::nullopt},
      {"https://f.test/broken", "Broken markup", "Left <br> open", "", "Broken markup", "Left open", std::nullopt},
      {"https://f.test/after", "After the broken one", "still read", "", "After the broken one", "still read", std::nullopt},
  };
  // Two scans, the date forms and then the text forms, as a scan ranks at most ten opportunities.
  const std::size_t first_text_item = 9;
  // The ranges are half open, 0 to 9 and 9 to 15. With the search hit the first scan keeps 9
  // sources, as the old item drops out, and the second keeps 7. One scan of them all would have 15
  // to rank, above the ten it answers.
  for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, first_text_item}, {first_text_item, items.size()}}) {
    std::string feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Blog</title>";
    for (std::size_t i = from; i < to; ++i) {
      const auto& item = items[i];
      feed += "<item><title>" + item.title_xml + "</title><link>" + item.url + "</link><description>" +
              item.description_xml + "</description>";
      if (!item.date.empty()) feed += "<pubDate>" + item.date + "</pubDate>";
      feed += "</item>";
    }
    feed += "</channel></rss>";
    // The route is set anew for each pass, so the second scan reads the text items alone.
    fake.always("GET", "/feed/", FakeReply::json(feed));

    const auto scan = drive("scan_discovery", "{" + vault_arg() +
                                                  R"(,"request":{"focus":"","freshness":"month","maxResults":20}})");
    ASSERT_TRUE(scan.out.starts_with("ok ")) << scan.out;
    // Keyed by URL across the opportunities, so the checks do not depend on how the scan ranks
    // items or joins them into one opportunity.
    std::map<std::string, nlohmann::json> sources;
    for (const auto& opportunity : nlohmann::json::parse(scan.out.substr(3))["opportunities"])
      for (const auto& source : opportunity["sources"]) sources[source["url"]] = source;
    std::size_t kept = 1;  // the Hacker News hit
    for (std::size_t i = from; i < to; ++i) {
      const auto& item = items[i];
      SCOPED_TRACE(item.url + " in " + scan.out);
      if (item.title.empty()) {
        EXPECT_FALSE(sources.contains(item.url));
        continue;
      }
      ++kept;
      // Has to stop the test here: indexing the map with a missing URL would insert an empty entry
      // and also change the count compared at the end.
      ASSERT_TRUE(sources.contains(item.url));
      const auto& source = sources[item.url];
      EXPECT_EQ(source["title"], item.title);
      EXPECT_EQ(source["description"], item.description);
      if (item.age) EXPECT_EQ(source["age"], *item.age);
      else EXPECT_TRUE(source["age"].is_null());
    }
    // Catches sources that no item asked for, such as one item read as two.
    EXPECT_EQ(sources.size(), kept);
  }
}

// Five processes work on one vault at the same time: two scans and three commands that change the
// opportunity stored by the first scan. Which of them meets a lock depends on timing, so both
// outcomes are accepted, but a failure has to be the SQLite error in wire form.
TEST_F(DiscoveryDriverTest, ScansBesideWritersSucceedOrAnswerTheBusyError) {
  const auto first = drive("scan_discovery", scan_args());
  const std::string id = nlohmann::json::parse(first.out.substr(3))["opportunities"][0]["opportunityId"];
  std::vector<DriverChild> children;
  for (int i = 0; i < 2; ++i) children.push_back(start_driver({"scan_discovery", scan_args()}));
  children.push_back(
      start_driver({"dismiss_discovery_opportunity", "{" + vault_arg() + R"(,"opportunityId":")" + id + "\"}"}));
  children.push_back(start_driver({"record_discovery_feedback",
                                   "{" + vault_arg() + R"(,"request":{"opportunityId":")" + id +
                                       R"(","verdict":"not_now","reasons":[],"note":""}})"}));
  children.push_back(
      start_driver({"save_discovery_inspiration", "{" + vault_arg() + R"(,"opportunityId":")" + id + "\"}"}));
  // Waits for each child before the list below, which then reads the vault with no writer left.
  for (const DriverChild& c : children) {
    const auto done = finish_driver(c);
    EXPECT_TRUE(done.out.starts_with("ok ") || done.out.find(R"("code":"sqlite_error")") != std::string::npos)
        << done.out;
  }
  EXPECT_EQ(drive("list_discovery_opportunities", "{" + vault_arg() + "}").out.substr(0, 4), "ok [");
}

}  // namespace
}  // namespace tw::services::discovery
