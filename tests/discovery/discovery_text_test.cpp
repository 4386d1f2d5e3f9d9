// The pure steps of discovery: both tokenisers, feed text cleaning, domains, dates, matching,
// merging and query normalisation, as tables of the edge cases that matter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.hpp"
#include "services/discovery/discovery_context.hpp"
#include "services/discovery/discovery_feedback.hpp"
#include "services/discovery/discovery_scan.hpp"
#include "services/discovery/discovery_tokens.hpp"
#include "services/discovery/source_items.hpp"

namespace tw::services::discovery {
namespace {

using Tokens = std::vector<std::string>;

// The result is a sorted set of lower-cased tokens, not a list in reading order, so every expected
// row is alphabetical. The rows also fix a minimum length of three bytes: "gpt4" and "cfo" stay,
// "a1" and "AI" go, and "Don't" leaves "don" because the "t" after the apostrophe is too short. A
// small list of common words is dropped as well: "the" and "and" are on it, "for" is not.
TEST(DiscoveryTokens, SplitAtAllButAsciiLettersAndDigits) {
  struct Row {
    const char* text;
    Tokens expected;
  } rows[] = {
      {"AI-powered tools for the CFO's team", {"cfo", "for", "powered", "team", "tools"}},
      {"Don't", {"don"}},
      {"caf\xc3\xa9 cr\xc3\xa8me", {"caf"}},
      {"2024 gpt4 a1", {"2024", "gpt4"}},
      {"Rates, rates and RATES", {"rates"}},
      {"the and of, to! -- a", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(discovery_tokens(row.text, 80), row.expected) << row.text;

  // The words run from word100 to word179 and fill the limit exactly, which makes "latecomer" the
  // 81st. It would sort before every "word…" token, so its absence shows that the limit counts in
  // text order, before sorting. Were the limit applied to the sorted set, "latecomer" would stay
  // and word179 would go.
  std::string long_text;
  for (int i = 0; i < 80; ++i) long_text += "word" + std::to_string(100 + i) + " ";
  long_text += "latecomer";
  const auto tokens = discovery_tokens(long_text, 80);
  EXPECT_EQ(tokens.size(), 80u);
  EXPECT_TRUE(std::find(tokens.begin(), tokens.end(), "latecomer") == tokens.end());
  // Repeats use places: three "rates" and the limit 3 leave no room for "bank".
  EXPECT_EQ(discovery_tokens("rates rates rates bankers", 3), Tokens{"rates"});
}

// Two shared tokens match a record of any size shown here, as "cfo" and "tax" do in the long
// label. A single shared token must itself be long and the record small: "rates" (five letters)
// matches a one-token record, "bank" (four) does not, and "rates" fails against a label with four
// tokens. An empty subject matches nothing.
TEST(DiscoveryTokens, MatchRuleNeedsTwoSharedOrOneLongTokenOfASmallRecord) {
  // Kind, id and detail are the same for every row, so only the label decides whether a record
  // matches.
  const auto record = [](std::string label) { return discovery_context_record("theme", "t", std::move(label), ""); };
  struct Row {
    Tokens subject;
    const char* label;
    bool matches;
  } rows[] = {
      {{"rates"}, "Rates", true},
      {{"bank"}, "Bank", false},
      {{"rates"}, "rates policy outlook banks", false},
      {{"cfo", "tax"}, "cfo tax and a great many other words here", true},
      {{}, "anything", false},
  };
  for (const auto& row : rows) {
    const auto found = match_discovery_records(row.subject, {record(row.label)}, 5);
    EXPECT_EQ(found.size(), row.matches ? 1u : 0u) << row.label;
  }
  // All seven records match equally well, so the limit alone decides who stays. The fifth result
  // being "s4" shows that equal records keep their input order and the surplus is cut from the
  // end.
  std::vector<DiscoveryContextRecord> seven;
  for (int i = 0; i < 7; ++i) seven.push_back(discovery_context_record("story", "s" + std::to_string(i), "rates", ""));
  const auto five = match_discovery_records({"rates"}, seven, 5);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five.back().record_id, "s4");
  // "latency" and "budgets" are both in the label, so the rule of two shared tokens applies. The
  // match must hand on the record's own kind, and an empty detail must stay empty instead of being
  // filled from the label.
  const auto proof = match_discovery_records(
      {"latency", "budgets"}, {discovery_context_record("proof_point", "p", "Cut latency budgets", "")}, 5);
  // This has to be an ASSERT: the next lines index the first element, which would be undefined
  // behaviour on an empty result.
  ASSERT_EQ(proof.size(), 1u);
  EXPECT_EQ(proof[0].detail, "");
  EXPECT_EQ(proof[0].kind, "proof_point");
}

TEST(SourceItems, SourceTokensKeepUnicodeLettersAndCountBytes) {
  // Length is measured in bytes, at least three: "éé" is two letters but four bytes and stays,
  // while "AI" and "is" go. There is no list of common words here, unlike in discovery_tokens, so
  // "the" is a token. The order is by byte value, which puts the token that starts with 0xC3 after
  // the ASCII ones.
  EXPECT_EQ(source_tokens("AI is \xc3\xa9\xc3\xa9 Caf\xc3\xa9 the"), (Tokens{"caf\xc3\xa9", "the", "\xc3\xa9\xc3\xa9"}));
  EXPECT_EQ(source_tokens("ab"), Tokens{});
  // The focus tokens are looked for in both texts together: "remote" and "work" come from the
  // first, "policy" from the second, which makes three.
  EXPECT_EQ(count_focus_matches("Remote WORK", "policy", source_tokens("remote work policy")), 3u);
  // An empty focus counts zero, which callers must tell apart from a focus that found nothing; the
  // conversion tests below keep items when no focus is given.
  EXPECT_EQ(count_focus_matches("x", "y", {}), 0u);
  // Only whole pieces match: not a longer piece, not a prefix, whatever the ASCII case.
  EXPECT_EQ(count_focus_matches("Caf\xc3\xa9s CAF\xc3\xa9 remot", "REMOTES", source_tokens("caf\xc3\xa9 remote")), 1u);
}

// Some literals are split in two, as in "\x83" "em", because a C++ hex escape takes in every hex
// digit that follows it. Joined, the "e" would become part of the escape. Keep the split when
// editing a row whose next character is 0-9 or a-f. In the row of numeric references, 146 gives
// the same quote as 8217, while 0xD800 (a surrogate) and 1114112 (one past the last code point)
// have no valid UTF-8 form and give replacement characters.
TEST(SourceItems, CleanFeedTextAndDomain) {
  struct Clean {
    const char* in;
    const char* out;
  } cleans[] = {
      {"<p>A <b>bold</b> word  </p>  ", "A bold word"},
      // A tag cut off drops the rest; a "<" before a word that names no element is text.
      {"kept <span class=\"unclosed tail", "kept"},
      {"kept </em", "kept"},
      {"kept <unclosed tail", "kept <unclosed tail"},
      {"If x<y then the model fails badly", "If x<y then the model fails badly"},
      {"Scores: a</b then c", "Scores: a"},
      {"tab\tand\xe2\x80\x83" "em", "tab and em"},
      {"caf\xc3\xa9  <i>bar</i>", "caf\xc3\xa9 bar"},
      // Each tag is a space, so paragraphs and breaks keep their words apart.
      {"<p>First para</p><p>Second&#8230;</p>", "First para Second\xe2\x80\xa6"},
      {"line<br/>next<br>last", "line next last"},
      // A "<" that opens no markup is text, as a page shows it; a stray ">" is a tag's end and goes.
      {"Why 5 < 6 matters", "Why 5 < 6 matters"},
      {"one > two", "one two"},
      {"6 &gt; 5", "6 > 5"},
      {"I <3 feeds, a<-b and x<", "I <3 feeds, a<-b and x<"},
      // Script and style content is never text; a comment goes whole.
      {"<p>Visible</p><script type=\"text/javascript\">if (a < b) alert('x');</script> text", "Visible text"},
      {"<STYLE>p { color: red }</STYLE>styled<!-- a > b --> end", "styled end"},
      {"<script>never closed", ""},
      {"<a title=\"x > y\" href='/z'>link</a>", "link"},
      // References decode once, after the tags are gone: an escaped tag is text.
      {"&lt;script&gt;alert(1)&lt;/script&gt;", "<script>alert(1)</script>"},
      {"Caf&eacute; &amp; cr&egrave;me &mdash; &euro;5 &hellip; &apos;q&apos; &quot;", "Caf\xc3\xa9 & cr\xc3\xa8me \xe2\x80\x94 \xe2\x82\xac" "5 \xe2\x80\xa6 'q' \""},
      {"&#8217;&#x2019;&#X41;&#146;&#0;&#1;&#xD800;&#1114112;", "\xe2\x80\x99\xe2\x80\x99" "A\xe2\x80\x99\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"&amp;lt;b&amp;gt; &nosuch; AT&T &copy &#; x&nbsp;y", "&lt;b&gt; &nosuch; AT&T &copy &#; x y"},
      // Bytes that a tag split are not joined: each piece is a replacement character.
      {"\xc2<b>\xa0" "x y", "\xef\xbf\xbd \xef\xbf\xbdx y"},
  };
  for (const auto& c : cleans) EXPECT_EQ(clean_feed_text(c.in), c.out) << c.in;
  struct Domain {
    const char* url;
    const char* domain;
  } domains[] = {
      {"https://www.www.example.com/a", "example.com"},
      {"https://WWW.example.com/a", "WWW.example.com"},
      {"https://example.com?x=1", "example.com?x=1"},
      {"example.com/path", "example.com"},
      {"http://user@host:8080/p", "user@host:8080"},
  };
  for (const auto& d : domains) EXPECT_EQ(source_domain(d.url), d.domain) << d.url;
}

TEST(SourceItems, DatesReadAsRfc3339OrRfc2822WithObsoleteZones) {
  // Output is always in UTC, so each expectation also checks the offset arithmetic. The word
  // "none" stands for a text that gave no date.
  const auto at = [](const char* text) {
    const auto t = parse_item_date(text);
    return t ? format_rfc3339(*t) : std::string{"none"};
  };
  EXPECT_EQ(at("Tue, 15 Dec 2026 07:00:00 GMT"), "2026-12-15T07:00:00+00:00");
  EXPECT_EQ(at("Tue, 15 Dec 2026 07:00:00 +0200"), "2026-12-15T05:00:00+00:00");
  // The weekday and the seconds are both optional. EST is five hours behind UTC, so 07:00 becomes
  // 12:00.
  EXPECT_EQ(at("15 Dec 2026 07:00 EST"), "2026-12-15T12:00:00+00:00");
  // A two-digit year is accepted, and 26 is read as 2026.
  EXPECT_EQ(at("Tue, 15 Dec 26 07:00:00 UT"), "2026-12-15T07:00:00+00:00");
  EXPECT_EQ(at("2026-12-15T07:00:00.5Z"), "2026-12-15T07:00:00.500+00:00");
  EXPECT_EQ(at("yesterday"), "none");
  // The whole text has to be one date: a valid date followed by a second one is refused, not read
  // up to where the first ends.
  EXPECT_EQ(at("Tue, 15 Dec 2026 07:00:00 GMT Tue, 15 Dec 2026 07:00:00 GMT"), "none");
  EXPECT_EQ(at("Tue, 31 Feb 2026 07:00:00 GMT"), "none");
  // Every date of the years 1 to 9999 reads as itself, also outside what a nanosecond clock holds.
  EXPECT_EQ(at("Sat, 28 Feb 4052 09:30:00 GMT"), "4052-02-28T09:30:00+00:00");
  // Signed 64-bit nanoseconds counted from 1970 reach only from about 1677 to 2262, so 1600 and
  // 4052 would overflow such a clock.
  EXPECT_EQ(at("1 Jan 1600 00:00 GMT"), "1600-01-01T00:00:00+00:00");
  EXPECT_EQ(at("4052-02-28T09:30:00Z"), "4052-02-28T09:30:00+00:00");
  EXPECT_EQ(at("0001-01-01T00:00:00Z"), "0001-01-01T00:00:00+00:00");
  EXPECT_EQ(at("Mon, 01 Jan 0001 00:00:00 GMT"), "0001-01-01T00:00:00+00:00");
  // 1600 is divisible by 400 and so a leap year, which makes 29 February valid. The offset of
  // -01:00 adds an hour and carries the instant into 1 March, and the last nanosecond digit must
  // survive the trip.
  EXPECT_EQ(at("1600-02-29T23:59:59.000000001-01:00"), "1600-03-01T00:59:59.000000001+00:00");
  EXPECT_EQ(at("9999-12-31T23:59:59Z"), "9999-12-31T23:59:59+00:00");
  // An offset that carries the instant out of the years 1 to 9999 leaves it unreadable.
  EXPECT_EQ(at("0001-01-01T00:00:00+01:00"), "none");
  // One hour added to 23:00 on the last day of 9999 gives midnight in the year 10000. The case
  // above is the mirror image: one hour taken from the start of year 1 lands in year 0.
  EXPECT_EQ(at("9999-12-31T23:00:00-01:00"), "none");
  EXPECT_EQ(at("0000-06-01T00:00:00Z"), "none");
}

// Every form of date text that feeds are seen to write, each read as the instant it names.
TEST(SourceItems, EveryDateAndZoneFormFeedsWriteReads) {
  // Signs are the easy thing to get wrong here. "GMT+0200" is east of UTC, so 07:15 becomes 05:15,
  // but "Etc/GMT+5" is west, so 07:15 becomes 12:15. Offset width depends on the form: " -05" is
  // fine after an ISO date, while "+2" and "GMT+1" are refused after an RFC 2822 one. Unknown zone
  // letters such as CEST keep the clock time as UTC, yet an unknown weekday, an Etc name such as
  // "Etc/Berlin" or minutes of 60 make the whole date unreadable.
  struct Row {
    const char* text;
    const char* expected;
  } rows[] = {
      // RFC 2822 and its relatives: no time, no seconds, colon offsets, full names.
      {"Thu, 01 Jan 2004 19:48:21 GMT", "2004-01-01T19:48:21+00:00"},
      {"Thu, 01 Jan 2004", "2004-01-01T00:00:00+00:00"},
      {"Thu, 01 Jan 2004 GMT", "2004-01-01T00:00:00+00:00"},
      {"Thu, 01 Jan 2004 19:48 GMT", "2004-01-01T19:48:00+00:00"},
      {"Thu, 01 Jan 2004 19:48:21 -01:01", "2004-01-01T20:49:21+00:00"},
      {"Thu, 01 Jan 2004 19:48:21 +00:00", "2004-01-01T19:48:21+00:00"},
      {"Thu, 01 Jan 2004 19:48:21 +0130", "2004-01-01T18:18:21+00:00"},
      {"Mon, 26 January 2004 16:31:00 EST", "2004-01-26T21:31:00+00:00"},
      {"Mon, 26 Jan. 2004 16:31:00 EST", "2004-01-26T21:31:00+00:00"},
      {"Thursday, 17 December 2026 07:15:04 GMT", "2026-12-17T07:15:04+00:00"},
      {"thursday, 17 december 2026 07:15:04 gmt", "2026-12-17T07:15:04+00:00"},
      {"Tues, 15 Sept 2026 7:15:04 GMT", "2026-09-15T07:15:04+00:00"},
      {"Thu 17 Dec 2026 07:15:04 GMT", "2026-12-17T07:15:04+00:00"},
      // A universal name with an offset, and the Etc area of the tz database (sign inverted).
      {"Thu, 17 Dec 2026 07:15:04 GMT+0000", "2026-12-17T07:15:04+00:00"},
      {"Thu, 17 Dec 2026 07:15:04 GMT+0200", "2026-12-17T05:15:04+00:00"},
      {"Thu, 17 Dec 2026 07:15:04 UTC-05:00", "2026-12-17T12:15:04+00:00"},
      {"Thu, 17 Dec 2026 07:15:04 Etc/GMT", "2026-12-17T07:15:04+00:00"},
      {"Thu, 17 Dec 2026 07:15:04 Etc/UTC", "2026-12-17T07:15:04+00:00"},
      {"Thu, 17 Dec 2026 07:15:04 Etc/GMT-2", "2026-12-17T05:15:04+00:00"},
      {"Thu, 17 Dec 2026 07:15:04 Etc/GMT+5", "2026-12-17T12:15:04+00:00"},
      // Month first: as scripts write a date, and asctime (with and without a zone).
      {"Thu Aug 30 2012 17:26:16 +0200", "2012-08-30T15:26:16+00:00"},
      {"Thu Dec 17 2026 07:15:04 GMT+0000", "2026-12-17T07:15:04+00:00"},
      {"Thu Aug 30 2012 17:26:16 GMT+0200 (Central European Summer Time)", "2012-08-30T15:26:16+00:00"},
      {"Thu Dec 17 07:15:04 2026", "2026-12-17T07:15:04+00:00"},
      {"Thu Dec  7 07:15:04 2026", "2026-12-07T07:15:04+00:00"},
      {"Thu Dec 17 07:15:04 UTC 2026", "2026-12-17T07:15:04+00:00"},
      {"Dec 17, 2026 07:15 EST", "2026-12-17T12:15:00+00:00"},
      {"December 17 2026", "2026-12-17T00:00:00+00:00"},
      // ISO and W3C forms, a year and month among them.
      {"2003-12", "2003-12-01T00:00:00+00:00"},
      {"2003-12-31", "2003-12-31T00:00:00+00:00"},
      {"2003-12-31T10:14:55Z", "2003-12-31T10:14:55+00:00"},
      {"2003-12-31T10:14:55-08:00", "2003-12-31T18:14:55+00:00"},
      {"2003-12-31T10:14:55.25+01:00", "2003-12-31T09:14:55.250+00:00"},
      // Alphabetic zones other than the obsolete North American ones mean nothing reliable: -0000.
      {"Mon, 02 Jan 2006 15:04:05 UTC", "2006-01-02T15:04:05+00:00"},
      {"Mon, 02 Jan 2006 15:04:05 BST", "2006-01-02T15:04:05+00:00"},
      {"Mon, 02 Jan 2006 15:04:05 CEST", "2006-01-02T15:04:05+00:00"},
      {"Mon, 02 Jan 2006 15:04:05 MSK", "2006-01-02T15:04:05+00:00"},
      {"Mon, 02 Jan 2006 15:04:05 utc", "2006-01-02T15:04:05+00:00"},
      {"Mon, 02 Jan 2006 15:04:05 Z", "2006-01-02T15:04:05+00:00"},
      {"Mon, 02 Jan 2006 15:04:05 J", "2006-01-02T15:04:05+00:00"},
      {"Mon, 02 Jan 2006 15:04:05", "2006-01-02T15:04:05+00:00"},
      {"Mon, 02 Jan 2006 15:04:05 PDT", "2006-01-02T22:04:05+00:00"},
      {"Mon, 02 Jan 2006 15:04:05 -0130", "2006-01-02T16:34:05+00:00"},
      // ISO forms: a space for the T, no offset, a date alone, a compact or hour-only offset.
      {"2006-01-02 15:04:05", "2006-01-02T15:04:05+00:00"},
      {"2006-01-02", "2006-01-02T00:00:00+00:00"},
      {"2006-01-02T15:04", "2006-01-02T15:04:00+00:00"},
      {"2006-01-02 15:04:05.25 UTC", "2006-01-02T15:04:05.250+00:00"},
      {"2006-01-02T15:04:05+0200", "2006-01-02T13:04:05+00:00"},
      {"2006-01-02 15:04:05 -05", "2006-01-02T20:04:05+00:00"},
      {"2006-01-02T15:04:05 EST", "2006-01-02T20:04:05+00:00"},
      {"2006-01-02 15:04:05 CEST", "2006-01-02T15:04:05+00:00"},
      // Still unreadable.
      {"Mon, 02 Jan 2006 15:04:05 +2", "none"},
      {"Mon, 02 Jan 2006 15:04:05 -01:60", "none"},
      {"Mon, 02 Jan 2006 15:04:05 Etc/Berlin", "none"},
      {"Mon, 02 Jan 2006 15:04:05 Etc/GMT+15", "none"},
      {"Someday, 02 Jan 2006 15:04:05 GMT", "none"},
      {"02 Jan", "none"},
      {"Jan 02", "none"},
      {"Jan 02 15:04:05", "none"},
      {"2006-13", "none"},
      {"2006-1", "none"},
      {"Mon, 02 Jan 2006 15:04:05 GMT+1", "none"},
      {"2006-13-02", "none"},
      {"2006-01-02 25:00:00", "none"},
      {"2006-01-02x", "none"},
      {"2006-01-02 15:04:05 +02:00:00", "none"},
      {"02/01/2006", "none"},
  };
  for (const auto& row : rows) {
    const auto t = parse_item_date(row.text);
    EXPECT_EQ(t ? format_rfc3339(*t) : std::string{"none"}, row.expected) << row.text;
  }
}

TEST(SourceItems, ConversionKeepsTheWindowEdgeAndFallsBackToTheItemPage) {
  // The clock is read once and passed to every conversion, so an age is exact and cannot drift
  // while the test runs.
  const SystemTime now = std::chrono::system_clock::now();
  // The entry is exactly 86,400 seconds old, and the edge of the day window counts as inside. The
  // date passes through text, so format_rfc3339 has to keep the fraction of a second in now:
  // cutting it off would move the date earlier and could push the entry past the edge. One second
  // more, below, is outside.
  FeedEntry entry{"Title", "https://a.test/x", "", format_rfc3339(now - std::chrono::seconds{86'400})};
  EXPECT_TRUE(convert_feed_entry(entry, records::DiscoveryFreshness::day, {}, now));
  entry.date = format_rfc3339(now - std::chrono::seconds{86'401});
  EXPECT_FALSE(convert_feed_entry(entry, records::DiscoveryFreshness::day, {}, now));
  // Placeholder and other early dates are old, whatever the window; so is a year-1 Hacker News hit.
  for (const char* early : {"0001-01-01T00:00:00Z", "Mon, 01 Jan 0001 00:00:00 GMT", "1600-06-01T00:00:00Z"}) {
    SCOPED_TRACE(early);
    entry.date = early;
    for (const auto window : {records::DiscoveryFreshness::day, records::DiscoveryFreshness::week,
                              records::DiscoveryFreshness::month})
      EXPECT_FALSE(convert_feed_entry(entry, window, {}, now));
    const records::HackerNewsHit early_hit{"Title", "https://a.test/y", "7", std::string(early), 1, 1};
    EXPECT_FALSE(convert_hacker_news_hit(early_hit, records::DiscoveryFreshness::month, {}, "https://news.test", now));
  }
  // A date that does not read leaves the item undated, and an undated item is kept under every
  // window, as one without a date is.
  for (const char* unreadable : {"a plain word", "Tue, 15 Dec 2026 07:00:00 GMT Tue, 15 Dec 2026 07:00:00 GMT"}) {
    SCOPED_TRACE(unreadable);
    entry.date = unreadable;
    const records::HackerNewsHit hit{"Title", "https://a.test/y", "7", std::string(unreadable), 1, 1};
    for (const auto window : {records::DiscoveryFreshness::day, records::DiscoveryFreshness::week,
                              records::DiscoveryFreshness::month}) {
      const auto item = convert_feed_entry(entry, window, {}, now);
      // The checks that follow dereference the item, so the test has to stop here if the
      // conversion returned nothing.
      ASSERT_TRUE(item);
      EXPECT_FALSE(item->age);
      EXPECT_FALSE(item->published_at);
      const auto hit_item = convert_hacker_news_hit(hit, window, {}, "https://news.test", now);
      ASSERT_TRUE(hit_item);
      EXPECT_FALSE(hit_item->age);
    }
  }
  // A 2006 item dated in a zone the reader once did not know is old, like one dated GMT.
  for (const char* old_date : {"Mon, 02 Jan 2006 15:04:05 UTC", "Mon, 02 Jan 2006 15:04:05 GMT", "2006-01-02"}) {
    entry.date = old_date;
    EXPECT_FALSE(convert_feed_entry(entry, records::DiscoveryFreshness::day, {}, now)) << old_date;
  }
  // A blank date counts as no date, so the entry is kept even under the narrowest window and
  // carries no age.
  entry.date = "  ";
  const auto undated = convert_feed_entry(entry, records::DiscoveryFreshness::day, {}, now);
  ASSERT_TRUE(undated);
  EXPECT_FALSE(undated->age);
  // The entry was accepted just above with the same blank date, so the link alone causes the
  // refusal: the scheme is compared in lower case. A feed entry has no other page to point to and
  // is dropped, where a Hacker News hit falls back to its discussion page.
  entry.link = "HTTPS://a.test/x";
  EXPECT_FALSE(convert_feed_entry(entry, records::DiscoveryFreshness::day, {}, now));

  // The ftp address is not usable, so the URL is built from the base address and the id, and the
  // domain then comes from that URL. The comment count is missing, and one missing count is enough
  // to leave both numbers out of the description, although the points are known.
  records::HackerNewsHit hit{"  Show HN  ", "ftp://x", "42", std::nullopt, 10, std::nullopt};
  const auto item = convert_hacker_news_hit(hit, records::DiscoveryFreshness::week, {}, "https://news.test", now);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "Show HN");
  EXPECT_EQ(item->url, "https://news.test/item?id=42");
  EXPECT_EQ(item->domain, "news.test");
  EXPECT_EQ(item->description, "Hacker News discussion.");
  hit.num_comments = 3;
  EXPECT_EQ(convert_hacker_news_hit(hit, records::DiscoveryFreshness::week, {}, "https://news.test", now)->description,
            "Hacker News discussion: 10 points, 3 comments.");
  // Focus "hacker news" matches every hit through the fixed description.
  EXPECT_TRUE(convert_hacker_news_hit(hit, records::DiscoveryFreshness::week, source_tokens("hacker news"),
                                      "https://news.test", now));
  // Neither the title "Show HN" nor the description holds "quantum" or "widgets". Once a focus is
  // given, an item needs at least one match to be kept.
  EXPECT_FALSE(convert_hacker_news_hit(hit, records::DiscoveryFreshness::week, source_tokens("quantum widgets"),
                                       "https://news.test", now));
  // The same hit converted under this window and empty focus a few lines earlier, so the missing
  // title is the only reason for the refusal.
  hit.title.reset();
  EXPECT_FALSE(convert_hacker_news_hit(hit, records::DiscoveryFreshness::week, {}, "https://news.test", now));
}

TEST(SourceItems, SortAndMerge) {
  // The hour counts from the clock's epoch and serves only to order items; without one the item
  // stays undated.
  const auto item = [](std::string url, std::size_t matches, std::optional<int> hour) {
    SourceItem i;
    // The title copies the URL before the next line moves from it; in the reverse order the title
    // would be taken from a moved-from string.
    i.title = url;
    i.url = std::move(url);
    i.match_count = matches;
    if (hour) i.published_at = civil_time(SystemTime{std::chrono::hours{*hour}});
    return i;
  };
  // The match count ranks first, so "both" leads with two matches although it has no date. Among
  // items with equal counts the newer comes first, and undated ones follow all dated ones.
  std::vector<SourceItem> items{item("undated", 1, {}), item("old", 1, 1), item("new", 1, 5), item("both", 2, {})};
  sort_source_items(items);
  std::vector<std::string> order;
  for (const auto& i : items) order.push_back(i.url);
  EXPECT_EQ(order, (std::vector<std::string>{"both", "new", "old", "undated"}));

  // Item "a" is in two lists and must appear once, and the duplicate must not use up a place: with
  // the limit of 3, "c" still gets in. An empty list adds nothing.
  const std::vector<std::vector<SourceItem>> lists{{item("a", 0, {}), item("b", 0, {})},
                                                   {item("a", 0, {}), item("c", 0, {})},
                                                   {}};
  std::vector<std::string> merged;
  for (const auto& v : merge_source_items(lists, 3)) merged.push_back(v.url);
  EXPECT_EQ(merged, (std::vector<std::string>{"a", "b", "c"}));
  // A limit of zero is raised to one, so callers cannot ask for an empty merge this way.
  EXPECT_EQ(merge_source_items(lists, 0).size(), 1u);
}

TEST(DiscoveryQueries, FocusOrSeedsPlusDefaults) {
  EXPECT_EQ(normalize_discovery_query("  remote   work\tpolicy "), "remote work policy");
  // Any focus left after normalising becomes the only query; the seed "Ignored" and the defaults
  // are not added to it.
  const auto focus = build_discovery_queries("  remote   work\tpolicy ", {{"Ignored"}, {}, {}});
  EXPECT_TRUE(focus.from_focus);
  EXPECT_EQ(focus.queries, Tokens{"remote work policy"});

  // A focus of white space alone normalises to nothing and counts as absent. With no seeds either,
  // the defaults are used unchanged and in their own order.
  const auto defaults = build_discovery_queries(" \n ", {});
  EXPECT_FALSE(defaults.from_focus);
  EXPECT_EQ(defaults.queries, (Tokens{std::begin(kDefaultDiscoveryQueries), std::end(kDefaultDiscoveryQueries)}));

  // The first list gives only its first seed, so "Team Learning" is left out. The second list
  // opens with that same seed in another case, so it is passed over and "Platform Migration" is
  // taken instead. The empty third list gives nothing, and default queries follow the seeds.
  const auto seeded = build_discovery_queries(
      "", {{"Technology Digital Work Trends", "Team Learning"}, {"technology digital WORK trends", "Platform Migration"}, {}});
  EXPECT_EQ(seeded.queries, (Tokens{"Technology Digital Work Trends", "Platform Migration",
                                    "workplace leadership management trends",
                                    "business operations customer experience trends"}));
  // Case folding covers ASCII only: "Ü" and "ü" are different bytes and stay different queries.
  // The literals are split because "be" would otherwise be read as hex digits.
  EXPECT_FALSE(same_discovery_query("\xc3\x9c" "ber", "\xc3\xbc" "ber"));
  EXPECT_TRUE(same_discovery_query("AI Governance", "ai GOVERNANCE"));
  EXPECT_EQ(requested_discovery_count(std::nullopt), 12u);
  // A given count is clamped to 5 to 20: 3 rises to 5, 50 falls to 20, and 12 passes through. Zero
  // is a given value and becomes 5, not the default of 12 used when the count is absent. Only the
  // first pair names its type; the braces after it take theirs from that one.
  for (auto [given, expected] : {std::pair{0, 5}, {3, 5}, {5, 5}, {12, 12}, {20, 20}, {50, 20}})
    EXPECT_EQ(requested_discovery_count(given), static_cast<std::uint64_t>(expected)) << given;
}

TEST(DiscoveryFeedback, ReasonsAreTrimmedFoldedFilteredAndSorted) {
  // Trimming and folding come before duplicates are merged, so "  Too_Generic " and "too_generic"
  // become one reason. The unknown "made_up" and the empty string are dropped without an error.
  EXPECT_EQ(normalize_feedback_reasons({"too_generic", "bad_timing", "  Too_Generic ", "made_up", ""}),
            (Tokens{"bad_timing", "too_generic"}));
  // "but", "with" and "from" are long enough to be tokens and are left out as common words, while
  // "only" is not one of them and stays.
  EXPECT_EQ(discovery_tokens("Relevant, but only with a concrete lesson from building with it", 80),
            (Tokens{"building", "concrete", "lesson", "only", "relevant"}));
}

}  // namespace
}  // namespace tw::services::discovery
