// The scan end to end against a loopback fake of the five sources: requests, what is stored and
// answered, failed and silent sources, and the privacy preflight.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "json/record.hpp"
#include "discovery/feed_samples.hpp"
#include "services/discovery/discovery_scan.hpp"
#include "services/discovery/discovery_sources.hpp"
#include "support/document_fixtures.hpp"
#include "support/fake_provider_server.hpp"
#include "support/privacy_vault.hpp"
#include "stories/story_fixture.hpp"
#include "support/topic_rows.hpp"

namespace tw::services::discovery {
namespace {

using testing::FakeProviderServer;
using testing::FakeReply;

// The path without its query, as the fake matches routes; the recorded request target has the
// query as well.
constexpr const char* kHn = "/api/v1/search";
// In the order in which a scan requests the feeds. The tests pair this array with the request log
// and with sources.feeds by index, so the order matters.
constexpr const char* kFeeds[] = {"/feed/", "/news/business/rss.xml", "/feed/bls_latest.rss", "/feeds/press_all.xml"};

// Counted back from the current time, so that the freshness windows do not make the tests fail as
// the calendar moves on.
std::string hours_ago(int h) { return format_rfc3339(std::chrono::system_clock::now() - std::chrono::hours{h}); }

// Builds a feed from title, link and date. The strings are inserted without escaping, so a title
// with an ampersand has to arrive as &amp;. An empty date still writes an empty pubDate element.
std::string rss(const std::vector<std::tuple<std::string, std::string, std::string>>& items) {
  std::string out = "<?xml version=\"1.0\"?><rss><channel><title>c</title>";
  for (const auto& [title, link, date] : items)
    out += "<item><title>" + title + "</title><link>" + link + "</link><description>About " + title +
           "</description><pubDate>" + date + "</pubDate></item>";
  return out + "</channel></rss>";
}

// Asks for the week window. Without a maximum the stored run shows a requested count of 12.
records::ScanDiscoveryRequest request(std::string focus = "", std::optional<std::uint64_t> max = std::nullopt) {
  return {std::move(focus), records::DiscoveryFreshness::week, max};
}

// One fake server stands in for the five sources, and rows reads the same vault the scan writes
// to. The sources are built from the server's address, so the server has to be declared first. The
// 1.5 second request limit keeps tests with a silent source short.
class ScanTest : public ::testing::Test {
 protected:
  FakeProviderServer fake;
  testing::PrivacyVault vault;
  testing::TopicRows rows{vault.path()};
  DiscoverySources sources = [this] {
    auto s = discovery_sources_at_origin(fake.base_url());
    s.request_limit = std::chrono::milliseconds{1500};
    return s;
  }();

  // Gives the five sources an error status, so that none of them counts as answering.
  void all_fail() {
    fake.always("GET", kHn, FakeReply::status_only(503));
    for (auto path : kFeeds) fake.always("GET", path, FakeReply::status_only(500));
  }
};

TEST_F(ScanTest, StoresOneRunAndRankedCandidatesFromTheAnsweringSources) {
  // The second hit is nine days old and falls outside the seven day window.
  fake.always("GET", kHn, FakeReply::json(R"({"hits":[
      {"title":"Fed holds interest rates steady","url":"https://hn.test/a","objectID":"1","created_at":")" +
                                          hours_ago(2) + R"(","points":5,"num_comments":2},
      {"title":"Old story","url":"https://hn.test/old","objectID":"2","created_at":")" + hours_ago(24 * 9) + R"("}]})"));
  // Four dates with different fates: a fresh one, a readable one from 1998 that is dropped, an
  // empty one and an unreadable one. The last two are both kept without an age.
  fake.always("GET", kFeeds[0], FakeReply::json(rss({{"Fed holds rates steady again", "https://tc.test/b", hours_ago(1)},
                                                     {"Quantum widgets &amp; gadgets", "https://tc.test/c", "Tue, 15 Dec 1998 07:00:00 GMT"},
                                                     {"Undated gadget news", "https://tc.test/d", ""},
                                                     {"Unreadably dated gadget", "https://tc.test/e", "soon"}})));
  // Three kinds of failure in one scan: an error status, a connection closed without an answer,
  // and a body that is not XML. None of them may stop the scan or take away the items of the
  // others.
  fake.always("GET", kFeeds[1], FakeReply::status_only(503));
  fake.always("GET", kFeeds[2], FakeReply::close_without_answer());
  fake.always("GET", kFeeds[3], FakeReply::json(R"({"not":"xml"})"));

  // A focus of nothing but white space counts as none: it is stored as empty text, and the scan
  // answers its four default queries.
  auto result = scan_discovery(vault.path(), request(" \n "), sources);
  ASSERT_TRUE(result) << result.error().diagnostic();

  // Five GETs in the fixed order, the user agent and the compressions taken the only headers
  // set, nothing typed sent.
  const auto log = fake.requests();
  // Exactly five also shows that the failed sources were not tried again.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].target, "/api/v1/search?tags=front_page&hitsPerPage=30");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(log[i + 1].target, kFeeds[i]);
  for (const auto& r : log) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("user-agent"), "Tellwick/0.1 (+https://tellwick.app)");
    EXPECT_EQ(r.header("accept-encoding"), "gzip, deflate");
    EXPECT_EQ(r.body, "");
  }

  // The four queries are reported in the answer, while the requests checked above carry none of
  // their words.
  EXPECT_EQ(result->external_queries.size(), 4u);
  EXPECT_EQ(result->external_query, "workplace leadership management trends || technology digital work trends || "
                                    "business operations customer experience trends || "
                                    "professional practice skills career trends");
  // The two Fed headlines join one cluster; the stale item is dropped; the undated one and the
  // one whose date does not read (undated too) stay.
  ASSERT_EQ(result->opportunities.size(), 3u);
  EXPECT_EQ(result->opportunities[2].title, "Unreadably dated gadget");
  EXPECT_EQ(result->opportunities[2].sources[0].age, std::nullopt);
  const auto& first = result->opportunities[0];
  // The joined opportunity takes its title from the search hit; the feed's item follows as the
  // second source.
  EXPECT_EQ(first.title, "Fed holds interest rates steady");
  ASSERT_EQ(first.sources.size(), 2u);
  EXPECT_EQ(first.sources[1].url, "https://tc.test/b");
  EXPECT_EQ(first.why_now, "2 current sources in this scan are discussing substantially similar material.");
  // Built from the points and num_comments of the hit, as the search answer has no description.
  EXPECT_EQ(first.summary, "Hacker News discussion: 5 points, 2 comments.");
  EXPECT_EQ(first.concerns, (std::vector<std::string>{"No matching Story or Proof Point standing found.",
                                                      "No active or emerging Theme matched this opportunity.",
                                                      "No active Target Context matched this opportunity."}));
  EXPECT_EQ(result->opportunities[1].why_now,
            "A current source surfaced this discussion within the selected freshness window.");
  EXPECT_EQ(result->opportunities[1].sources[0].age, std::nullopt);

  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM discovery_runs"), 1);
  // The empty second field is the trimmed focus, and 12 is the count stored when the request names
  // none.
  EXPECT_EQ(rows.text("SELECT provider_id||'|'||focus_text||'|'||freshness||'|'||requested_count||'|'||"
                      "feedback_examples_used FROM discovery_runs"),
            "seeded_public_sources||week|12|0");
  // The run and its opportunity carry the same time stamp.
  EXPECT_EQ(rows.text("SELECT created_at FROM discovery_runs"), first.created_at);
  // The inner query sorts first, so the joined text shows that ranks start at 0 and have no gap.
  EXPECT_EQ(rows.text("SELECT group_concat(rank_position) FROM (SELECT rank_position FROM discovery_opportunities "
                      "ORDER BY rank_position)"),
            "0,1,2");
  // A new opportunity is linked to no topic or inspiration, has no feedback adjustment and has not
  // been updated since it was created.
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM discovery_opportunities WHERE status='candidate' AND topic_id IS NULL "
                        "AND inspiration_id IS NULL AND feedback_adjustment IS NULL AND created_at=updated_at"),
            3);
  // The tokens are in lower case and sorted, each appearing once, although the description repeats
  // the title's words.
  EXPECT_EQ(rows.text("SELECT feature_tokens_json FROM discovery_opportunities WHERE rank_position=1"),
            R"(["gadget","news","undated"])");
  // Compared as text, so the order of the members and the explicit null for a missing age are
  // fixed as well.
  EXPECT_EQ(rows.text("SELECT sources_json FROM discovery_opportunities WHERE rank_position=1"),
            R"([{"title":"Undated gadget news","url":"https://tc.test/d","description":"About Undated gadget news",)"
            R"("age":null,"domain":"tc.test"}])");
  EXPECT_EQ(rows.text("SELECT theme_matches_json||concerns_json FROM discovery_opportunities WHERE rank_position=1"),
            R"([][")" "No matching Story or Proof Point standing found.\",\"No active or emerging Theme matched this "
            "opportunity.\",\"No active Target Context matched this opportunity.\"]");
  // The brace, the quoted key, the colon and the opening quote of the value make 18 characters, so
  // this checks the spelling of the first member without depending on the generated id.
  EXPECT_EQ(json::write_compact(first).substr(0, 18), R"({"opportunityId":")");
}

// When no source answers, the scan fails before a run is stored. This differs from sources that
// answer with nothing worth keeping, which the next test covers.
TEST_F(ScanTest, NoAnsweringSourceIsTheUnavailableFailureAndStoresNothing) {
  all_fail();
  auto result = scan_discovery(vault.path(), request(), sources);
  ASSERT_FALSE(result);
  const auto payload = to_error_payload(result.error());
  EXPECT_EQ(payload, (ErrorPayload{"provider_unavailable",
                                   "Tellwick could not reach any seeded public discovery sources. Check the network "
                                   "connection and try again.",
                                   std::nullopt}));
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM discovery_runs"), 0);
}

TEST_F(ScanTest, AnsweringSourcesWithNothingToKeepStoreAnEmptyRun) {
  fake.always("GET", kHn, FakeReply::json(R"({"hits":[]})"));
  // Forty days old, so each feed reads well but has no item inside the week.
  for (auto path : kFeeds) fake.always("GET", path, FakeReply::json(rss({{"Old", "https://o.test/x", hours_ago(24 * 40)}})));
  auto result = scan_discovery(vault.path(), request("", 3), sources);
  ASSERT_TRUE(result) << result.error().diagnostic();
  EXPECT_TRUE(result->opportunities.empty());
  // The request asked for 3, and the stored count is 5: a smaller wish is raised.
  EXPECT_EQ(rows.text("SELECT requested_count FROM discovery_runs"), "5");
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM discovery_opportunities"), 0);
}

// Four sources fail in different ways and one answers. The scan has to keep the good one and end
// in bounded time.
TEST_F(ScanTest, SilentCutOffAndOversizeSourcesFailWithinTheirLimits) {
  // Far below the 100,000 bytes of the huge reply, yet large enough for the small feed that has to
  // get through.
  sources.body_cap = 4096;
  fake.always("GET", kHn, FakeReply::silent());
  fake.always("GET", kFeeds[0], FakeReply::huge(100'000));
  // The item in this reply is complete enough to look usable. It must still be left out, because
  // the transfer ended early.
  fake.always("GET", kFeeds[1], FakeReply::cut_off(rss({{"Cut item", "https://c.test/1", hours_ago(1)}})));
  fake.always("GET", kFeeds[2], FakeReply::json(rss({{"Kept item", "https://k.test/1", hours_ago(1)}})));
  fake.always("GET", kFeeds[3], FakeReply::status_only(404));
  const auto start = std::chrono::steady_clock::now();
  auto result = scan_discovery(vault.path(), request("kept"), sources);
  // Leaves generous room above the 1.5 second request limit, so a slow machine passes while a scan
  // that waits for the silent source without end does not.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{10});
  ASSERT_TRUE(result) << result.error().diagnostic();
  ASSERT_EQ(result->opportunities.size(), 1u);
  EXPECT_EQ(result->opportunities[0].title, "Kept item");
  // A focus that was given becomes the only query, unlike the four used for an empty one.
  EXPECT_EQ(rows.text("SELECT focus_text||'|'||external_query FROM discovery_runs"), "kept|kept");
}

// `data` compressed with zlib: a gzip member (31), a zlib stream (15) or raw deflate (-15).
std::string compressed(std::string_view data, int window_bits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the largest size the output can take, so a single deflate call is able to
  // finish. The string is cut to its real length below.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  // zlib declares its input pointer without const but does not write through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Any other result would mean the stream is incomplete and would make a decoding test fail for
  // the wrong reason.
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The built-in feeds at a loopback origin, each answering as a publisher's server does: in the
// encoding its document or its content type declares, compressed or not, asked or not.
TEST_F(ScanTest, FeedsInEveryEncodingAndCompressionGiveTheirItems) {
  using samples::cyrillic;
  using samples::japanese;
  using samples::latin;
  using tw::testing::encoded;
  // Takes the encoding attribute for the XML declaration, or an empty string when only the HTTP
  // header names the encoding. The item is an hour old, inside the day the fetch below asks for.
  const auto feed = [](const std::string& declaration, const std::string& title) {
    return samples::one_item_feed(declaration, title, "<pubDate>" + hours_ago(1) + "</pubDate>");
  };
  // The body holds the bytes as sent, already encoded and compressed, while the title is the UTF-8
  // text expected back.
  struct Case {
    const char* what;
    std::string body;
    std::string content_type;
    std::string content_encoding;  // empty: none
    std::string title;
  };
  // The windows-1252 title has a dash and a euro sign, which ISO-8859-1 lacks, so reading one as
  // the other fails. The UTF-16 bodies get their byte order mark by hand, as the declaration does
  // not tell the order. Servers send both zlib streams and raw data under the name deflate, so
  // both forms are listed. The last case needs the right order: decompress first, then decode.
  const std::vector<Case> cases = {
      {"ISO-8859-1 declared", encoded(feed(" encoding=\"ISO-8859-1\"", latin), "ISO-8859-1"), "application/rss+xml", "", latin},
      {"windows-1252 by HTTP", encoded(feed("", latin + " \u2013 \u20ac5"), "windows-1252"),
       "application/rss+xml; charset=windows-1252", "", latin + " \u2013 \u20ac5"},
      {"windows-1251 declared", encoded(feed(" encoding=\"windows-1251\"", cyrillic), "windows-1251"), "text/xml", "", cyrillic},
      {"KOI8-R by HTTP", encoded(feed("", cyrillic), "KOI8-R"), "text/xml; charset=KOI8-R", "", cyrillic},
      {"Shift_JIS declared", encoded(feed(" encoding=\"Shift_JIS\"", japanese), "Shift_JIS"), "application/xml", "", japanese},
      {"UTF-16LE with a mark", "\xFF\xFE" + encoded(feed(" encoding=\"UTF-16\"", japanese), "UTF-16LE"), "text/xml", "", japanese},
      {"UTF-16BE with a mark", "\xFE\xFF" + encoded(feed(" encoding=\"UTF-16\"", cyrillic), "UTF-16BE"), "text/xml", "", cyrillic},
      {"gzip", compressed(feed("", latin), 31), "application/rss+xml; charset=utf-8", "gzip", latin},
      {"deflate", compressed(feed("", latin), 15), "application/rss+xml", "deflate", latin},
      {"raw deflate", compressed(feed("", latin), -15), "application/rss+xml", "deflate", latin},
      {"gzip of KOI8-R", compressed(encoded(feed(" encoding=\"KOI8-R\"", cyrillic), "KOI8-R"), 31), "text/xml", "gzip",
       cyrillic},
  };
  auto client = DiscoveryHttpClient::build(sources);
  ASSERT_TRUE(client);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // Eleven cases share four feeds, so the index wraps: case 4 uses the first feed again. The
    // path given to the fake below has to wrap the same way.
    const FeedSource& source = sources.feeds[i % sources.feeds.size()];
    FakeReply reply = FakeReply::feed(c.body, c.content_type);
    if (!c.content_encoding.empty()) reply.headers.push_back("Content-Encoding: " + c.content_encoding);
    // Set right before its own fetch, as later cases reuse the same path.
    fake.script("GET", kFeeds[i % sources.feeds.size()], reply);
    // Calls the feed reader directly, so a failure points at decoding and not at ranking or
    // storage.
    const auto items = fetch_feed(*client, source, records::DiscoveryFreshness::day, {});
    ASSERT_TRUE(items) << c.what;
    ASSERT_EQ(items->size(), 1u) << c.what;
    EXPECT_EQ((*items)[0].title, c.title) << c.what;
    EXPECT_EQ((*items)[0].url, "https://e.test/1") << c.what;
  }
  // Every request says which compressions it takes.
  for (const auto& sent : fake.requests()) {
    const auto accepted = sent.header("accept-encoding");
    ASSERT_TRUE(accepted) << sent.target;
    EXPECT_NE(accepted->find("gzip"), std::string::npos) << *accepted;
    EXPECT_NE(accepted->find("deflate"), std::string::npos) << *accepted;
  }
}

// A redirect may stay on its scheme or move from http to https, but not back, and no scheme other
// than these two is followed. The mixed case rows need a comparison that ignores case, and httpx
// catches one that looks only at how the scheme begins.
TEST(DiscoveryRedirects, NoHopLeavesHttpsForHttp) {
  struct Case {
    const char* from;
    const char* to;
    bool followed;
  };
  const Case cases[] = {
      {"https://feeds.test/rss", "http://feeds.test/rss", false},
      {"HTTPS://feeds.test/rss", "Http://feeds.test/rss", false},
      {"https://feeds.test/rss", "https://cdn.test/rss", true},
      {"http://feeds.test/rss", "https://feeds.test/rss", true},
      {"http://feeds.test/rss", "http://cdn.test/rss", true},
      {"http://feeds.test/rss", "ftp://feeds.test/rss", false},
      {"https://feeds.test/rss", "file:///etc/passwd", false},
      {"https://feeds.test/rss", "httpx://feeds.test/rss", false},
  };
  for (const Case& c : cases) EXPECT_EQ(may_follow_redirect(c.from, c.to), c.followed) << c.from << " -> " << c.to;
}

TEST(DiscoveryRedirects, TheClientFollowsAtMostFiveAllowedHops) {
  FakeProviderServer fake;
  // Builds a 302 answer whose Location is the given text, relative or absolute.
  const auto moved = [&](const std::string& to) {
    FakeReply reply = FakeReply::status_only(302);
    reply.headers.push_back("Location: " + to);
    return reply;
  };
  // The first hop is relative and has to be resolved against the current address; the second is
  // absolute.
  fake.always("GET", "/start", moved("/hop1"));
  fake.always("GET", "/hop1", moved(fake.base_url() + "/body"));
  fake.always("GET", "/body", FakeReply::json("<rss/>"));
  fake.always("GET", "/ftp", moved("ftp://127.0.0.1/x"));
  // Makes /loop0 to /loop5 point at the next number each. From /loop1 it takes five redirects to
  // reach the body at /loop6, from /loop0 it takes six.
  for (int i = 0; i < 6; ++i) fake.always("GET", "/loop" + std::to_string(i), moved("/loop" + std::to_string(i + 1)));
  fake.always("GET", "/loop6", FakeReply::json("<rss/>"));
  auto client = DiscoveryHttpClient::build(discovery_sources_at_origin(fake.base_url()));
  ASSERT_TRUE(client);
  EXPECT_EQ(client->get(fake.base_url() + "/start"), "<rss/>");
  // The hop to another scheme ends the request without a body.
  EXPECT_FALSE(client->get(fake.base_url() + "/ftp"));
  // Five redirects are followed, a sixth is not.
  EXPECT_EQ(client->get(fake.base_url() + "/loop1"), "<rss/>");
  EXPECT_FALSE(client->get(fake.base_url() + "/loop0"));
}

TEST(DiscoveryAddresses, OnlyPublicAddressesArePublic) {
  struct Row {
    const char* literal;
    bool is_public;
  } rows[] = {
      {"93.184.216.34", true},     {"8.8.8.8", true},          {"100.63.255.255", true},
      {"100.128.0.0", true},       {"172.32.0.1", true},       {"2606:4700::1111", true},
      {"[2a00:1450::1]", true},    {"::ffff:93.184.216.34", true}, {"64:ff9b::808:808", true},
      {"127.0.0.1", false},        {"127.0.0.2", false},       {"10.1.2.3", false},
      {"172.16.0.1", false},       {"172.31.255.255", false},  {"192.168.1.1", false},
      {"169.254.169.254", false},  {"100.64.0.1", false},      {"100.127.255.255", false},
      {"0.0.0.0", false},          {"0.1.2.3", false},         {"224.0.0.1", false},
      {"239.255.255.250", false},  {"240.0.0.1", false},       {"255.255.255.255", false},
      {"192.0.2.1", false},        {"198.18.0.1", false},      {"203.0.113.9", false},
      {"::", false},               {"::1", false},             {"[::ffff:127.0.0.1]", false},
      {"::ffff:10.0.0.1", false},  {"::127.0.0.1", false},     {"64:ff9b::7f00:1", false},
      {"fc00::1", false},          {"fd12:3456::1", false},    {"fe80::1", false},
      {"fec0::1", false},          {"ff02::1", false},         {"2001:db8::1", false},
      {"2001::1", false},          {"2002:7f00:1::", false},   {"2002:5db8:d822::", true},
  };
  for (const auto& row : rows) {
    const auto address = parse_ip_literal(row.literal);
    // A literal that does not parse ends the test, as there would be no address to judge.
    ASSERT_TRUE(address) << row.literal;
    EXPECT_EQ(is_public_address(*address), row.is_public) << row.literal;
  }
}

// The fake origin is the one local peer allowed; a redirect to any other spelling of a loopback
// address is refused before a connection is made, and nothing it would answer is stored.
TEST_F(ScanTest, RedirectsToPrivateAddressesInEverySpellingAreNotFollowed) {
  FakeProviderServer inside("127.0.0.2", 0);
  const std::uint16_t q = inside.port();
  FakeProviderServer inside_main("127.0.0.1", q);
  const std::string port = std::to_string(q);
  // Valid answers with a fresh item: if a redirect were followed, the scan would succeed and store
  // it, and the checks below would fail.
  const std::string hn = R"({"hits":[{"title":"Internal secret","url":"https://in.test/a","objectID":"1"}]})";
  const std::string feed = rss({{"Internal secret", "https://in.test/b", hours_ago(1)}});
  for (auto* server : {&inside, &inside_main}) {
    server->always("GET", kHn, FakeReply::json(hn));
    for (auto path : kFeeds) server->always("GET", path, FakeReply::json(feed));
  }
  const std::string targets[] = {
      "http://127.0.0.2:" + port,      "http://2130706434:" + port,    "http://0x7f.0.0.2:" + port,
      "http://[::ffff:127.0.0.1]:" + port, "http://localhost:" + port, "http://127.1:" + port,
      "http://0177.0.0.02:" + port,
  };
  const auto moved = [](const std::string& to) {
    FakeReply reply = FakeReply::status_only(302);
    reply.headers.push_back("Location: " + to);
    return reply;
  };
  fake.always("GET", "/ok", FakeReply::json("<rss/>"));
  auto client = DiscoveryHttpClient::build(sources);
  ASSERT_TRUE(client);
  for (const auto& target : targets) {
    // The same path is pointed at the next target on each pass.
    fake.always("GET", "/to", moved(target + "/feed/"));
    EXPECT_FALSE(client->get(fake.base_url() + "/to")) << target;
    // The test origin itself is still reached.
    EXPECT_TRUE(client->get(fake.base_url() + "/ok")) << target;
  }
  // The whole scan is tried as well: the search goes to the first target and the four feeds to the
  // next four. The last two spellings are covered by the loop above.
  fake.always("GET", kHn, moved(targets[0] + kHn));
  for (std::size_t i = 0; i < std::size(kFeeds); ++i) fake.always("GET", kFeeds[i], moved(targets[i + 1] + kFeeds[i]));
  auto result = scan_discovery(vault.path(), request(), sources);
  ASSERT_FALSE(result);
  // Refused redirects count as sources that did not answer, so with all five refused the scan ends
  // like one without a network.
  EXPECT_EQ(result.error().provider_code(), "provider_unavailable");
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM discovery_runs"), 0);
  // Counts connections and not requests, so even one opened and then dropped would be seen.
  EXPECT_EQ(inside.connections_accepted(), 0u);
  EXPECT_EQ(inside_main.connections_accepted(), 0u);
  // Without the allowance the origin itself is refused like any other local address.
  sources.allowed_local_peers.clear();
  auto strict = DiscoveryHttpClient::build(sources);
  EXPECT_FALSE(strict->get(fake.base_url() + "/ok"));
}

TEST_F(ScanTest, TheDatabaseIsFreeWhileASourceStalls) {
  // The search answers after three seconds, so the usual limit of 1.5 would end it as a failure;
  // with eight the scan waits and then succeeds.
  sources.request_limit = std::chrono::milliseconds{8000};
  fake.always("GET", kHn, FakeReply::json(R"({"hits":[]})").after(std::chrono::milliseconds{3000}));
  for (auto path : kFeeds) fake.always("GET", path, FakeReply::status_only(404));
  // The scan runs on the main thread while this one tries to lock the database in the middle of
  // it. An ASSERT in here leaves only this function, and the main thread still joins.
  std::thread writer([&] {
    // Wait for the stalled request itself, not a fixed time: on a loaded machine the scan can
    // still be reading its context after any fixed pause.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds{30};
    while (fake.requests_to("GET", kHn).empty() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds{10});
    // Tells a scan that never sent its request apart from one that holds the lock.
    ASSERT_FALSE(fake.requests_to("GET", kHn).empty());
    auto db = open_discovery_connection(vault.path());
    ASSERT_TRUE(db);
    // With no waiting time a held lock fails at once instead of being hidden by a retry.
    db->set_busy_timeout(0);
    // An exclusive lock succeeds at once only when the scan holds no connection in a transaction.
    EXPECT_TRUE(db->exec("BEGIN EXCLUSIVE; CREATE TABLE side(x); COMMIT;").has_value());
  });
  auto result = scan_discovery(vault.path(), request(), sources);
  // Joined before the ASSERT below, which may return from the test: destroying a thread that is
  // still joinable ends the program.
  writer.join();
  ASSERT_TRUE(result) << result.error().diagnostic();
}

// Leaves the request limit as it comes and opens no row reader of its own; the tests create one
// after the scan.
class ScanPrivacyTest : public ::testing::Test {
 protected:
  FakeProviderServer fake;
  testing::PrivacyVault vault;
  DiscoverySources sources = discovery_sources_at_origin(fake.base_url());
};

TEST_F(ScanPrivacyTest, APrivateNameReachesTheQueriesAsItsTokenOnly) {
  // Registers the name with its token, which is what the query has to show in its place.
  vault.add({testing::make_entity("entity_01890000-0000-7000-8000-000000000001", "Acme Corp",
                                  records::EntityType::employer, "[EMPLOYER_1]")});
  fake.always("GET", kHn, FakeReply::json(R"({"hits":[]})"));
  // The spaces around the focus are trimmed before it is stored.
  auto result = scan_discovery(vault.path(), request("  Acme Corp layoffs "), sources);
  ASSERT_TRUE(result) << result.error().diagnostic();
  ASSERT_EQ(result->external_queries.size(), 1u);
  // Both checks are needed: the name has to be gone, and the token has to stand there, as a query
  // with the words merely removed would pass the first alone.
  EXPECT_EQ(result->external_queries[0].find("Acme"), std::string::npos) << result->external_queries[0];
  EXPECT_NE(result->external_queries[0].find("[EMPLOYER_1]"), std::string::npos);
  testing::TopicRows rows{vault.path()};
  // The vault itself keeps the focus as typed, apart from the trimming; only what is meant for
  // outside carries the token.
  EXPECT_EQ(rows.text("SELECT focus_text FROM discovery_runs"), "Acme Corp layoffs");
  for (const auto& r : fake.requests()) EXPECT_EQ(r.target.find("Acme"), std::string::npos);
}

TEST_F(ScanPrivacyTest, ABlockingRefusalEndsTheScanBeforeAnyRequest) {
  // A pending item of high severity is enough to block, although the focus has nothing to do with
  // it.
  vault.put(testing::make_item("review_h", "x", "project", "pending", "high"));
  fake.always("GET", kHn, FakeReply::json(R"({"hits":[]})"));
  auto result = scan_discovery(vault.path(), request("rates"), sources);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::ProviderPreflightBlocked);
  // The check runs before the first source is asked, so a refusal leaves no trace on the network
  // and no run in the vault.
  EXPECT_TRUE(fake.requests().empty());
  testing::TopicRows rows{vault.path()};
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM discovery_runs"), 0);
}


// A bullet kept as both a Story seed and a Proof point, the seed developed into a story: a card
// names that story once, by the link and not by the words, whatever the story is called now;
// a proof point of its own stays a match of its own.
class ScanStandingTest : public testing::StoryVault {
 protected:
  // Writes a minimal vault.json before the test body runs, since this test calls the scan directly
  // on the folder.
  ScanStandingTest() {
    // The scan reads the vault's own record, as an opened vault has it.
    records::VaultDocument document;
    document.vault_id = "vault_1";
    document.name = "Test";
    document.created_at = "2026-03-01T09:00:00+00:00";
    document.updated_at = document.created_at;
    EXPECT_TRUE(io::write_json_atomic(vault() / "vault.json", document));
  }
  FakeProviderServer fake;

  // Returns the id of the record made from the capture. A failed call is reported without
  // stopping, because the fatal assertions cannot be used in a function that returns a value; the
  // id is then empty if the answer has none.
  std::string classify(const std::string& capture, const std::string& role) {
    const auto answer = call("classify_capture_source", {{"sourceId", capture}, {"role", role}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value.value("targetId", "");
  }
  // Stores a bullet and returns its source id, which classify then takes.
  std::string capture(const std::string& text) {
    const auto answer = call("create_capture_source", {{"text", text}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value.value("sourceId", "");
  }
};

TEST_F(ScanStandingTest, AProofPointAndTheStoryOfItsSeedAreOneMatch) {
  // The same capture is classified twice, so the proof point and the seed share one source. That
  // shared source is the link the match has to follow.
  const std::string both = capture("Cut the invoice reconciliation backlog from nine days to two.");
  const std::string proof = classify(both, "proof_point");
  const std::string seed = classify(both, "story_seed");
  const auto started = call("start_story_seed_development", {{"seedId", seed}});
  ASSERT_TRUE(started.ok) << started.value.dump();
  const std::string interview = started.value["interviewId"];
  // Answers seven turns of the interview, each with its own number in the text, before the story
  // is created from it.
  for (int i = 0; i < 7; ++i) {
    const auto next = call("submit_story_seed_development_response",
                           {{"request", {{"interviewId", interview},
                                         {"action", "answer"},
                                         {"text", "Mapped every invoice reconciliation step " + std::to_string(i)}}}});
    ASSERT_TRUE(next.ok) << next.value.dump();
  }
  const auto created = call("create_story_from_seed_development", {{"interviewId", interview}});
  ASSERT_TRUE(created.ok) << created.value.dump();
  const std::string story = created.value["storyId"];
  // The story's title no longer reads like the bullet.
  {
    // The inner block closes this connection before the scan opens the vault.
    auto db = this->db();
    tw::testing::exec_ok(db, "UPDATE stories SET title='Invoice reconciliation turnaround' WHERE story_id='" + story + "'");
  }
  // Comes from a different capture, so it has no tie to the story and has to stay a match of its
  // own.
  const std::string alone = classify(capture("Audited invoice reconciliation for twelve regional offices."), "proof_point");

  // The headline shares the words invoice reconciliation with the records and the focus, so the
  // story and both proof points could match it by wording.
  fake.always("GET", kHn, FakeReply::json(R"({"hits":[{"title":"Invoice reconciliation backlog tools compared",)"
                                          R"("url":"https://hn.test/a","objectID":"1","created_at":")" +
                                          hours_ago(2) + R"("}]})"));
  auto result = scan_discovery(vault(), request("invoice reconciliation"), discovery_sources_at_origin(fake.base_url()));
  ASSERT_TRUE(result) << result.error().diagnostic();
  ASSERT_EQ(result->opportunities.size(), 1u);
  std::vector<std::string> named;
  for (const auto& m : result->opportunities[0].standing_matches) named.push_back(m.kind + " " + m.record_id);
  // Two entries and not three, with the story first: the proof point of the shared capture is
  // covered by its story. Its id is printed on failure, to show whether it is the extra one.
  EXPECT_EQ(named, (std::vector<std::string>{"story " + story, "proof_point " + alone})) << proof;
}

}  // namespace
}  // namespace tw::services::discovery
