// The feed reader and the Hacker News answer: what becomes an entry, what ends the walk, and
// that nothing in a document is loaded, substituted or fetched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/feed_samples.hpp"
#include "services/discovery/feed_reader.hpp"
#include "support/document_fixtures.hpp"

namespace tw::services::discovery {
namespace {

// Runs hand-written RSS text through parse_feed_document and compares the entries field by field,
// which pins down what input still yields an item, which text survives and where reading stops.
// Most bodies are wrapped by rss() in a channel that has a title and link of its own, and these
// must not turn up as an entry. The encoding cases put decode_feed_body in front of the parser,
// with bytes that encoded() makes from the UTF-8 samples. The repair and UTF-8 replacement helpers
// are also called directly, and the last test covers the JSON answer of Hacker News.
std::string rss(const std::string& items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Channel</title><link>https://c.test/</link>" +
         items + "</channel></rss>";
}

TEST(FeedReader, ItemsBecomeEntriesWithTheirFieldTexts) {
  const auto entries = parse_feed_document(rss(
      "<item><title>Rates &amp; jobs</title><description><![CDATA[<p>A <b>paragraph</b></p>]]></description>"
      "<pubDate>Tue, 15 Dec 2026 07:00:00 GMT</pubDate><updated>2026-12-15T07:00:00Z</updated></item>"
      "<item><title>  Two\n links </title><link>https://a.test/1</link><link>https://a.test/2</link>"
      "<description>Held <em>markup</em> text</description></item>"
      "<item><title>Self-closing</title><link href=\"https://a.test/x\"/><atom:link>https://no.test</atom:link></item>"));
  ASSERT_EQ(entries.size(), 3u);
  // FeedEntry is filled in the order title, link, description, date. The missing link is an empty
  // string, and pubDate is taken although the item also has an updated element. Tags inside CDATA
  // stay in the description as text, while &amp; in the title is decoded.
  EXPECT_EQ(entries[0], (FeedEntry{"Rates & jobs", "", "<p>A <b>paragraph</b></p>", "Tue, 15 Dec 2026 07:00:00 GMT"}));
  // The outer spaces go, but the line break between the words stays: inner whitespace is not
  // collapsed at this stage.
  EXPECT_EQ(entries[1].title, "Two\n links");
  EXPECT_EQ(entries[1].link, "https://a.test/1");
  // Outside CDATA a child element loses its tags and gives its text to the field.
  EXPECT_EQ(entries[1].description, "Held markup text");
  // The link comes from the text of a plain link element, so neither the href attribute nor the
  // prefixed atom:link fills it.
  EXPECT_EQ(entries[2].link, "");
}

// An http or https address wins even after a relative one, and is trimmed. If no link qualifies,
// the first one is kept, so mailto before ftp gives the mailto address. Empty elements and href
// attributes are passed over.
TEST(FeedReader, OfSeveralLinksTheFirstAbsoluteWebAddressCounts) {
  struct Row {
    const char* links;
    const char* expected;
  } rows[] = {
      {"<link>http://example.org/c</link><link>http://example.org/d</link>", "http://example.org/c"},
      {"<link>/relative/c</link><link> https://example.org/d </link>", "https://example.org/d"},
      {"<link>mailto:x@example.org</link><link>ftp://example.org</link>", "mailto:x@example.org"},
      {"<link></link><link>https://example.org/e</link>", "https://example.org/e"},
      {"<link href=\"https://no.test\"/><link>https://example.org/f</link>", "https://example.org/f"},
  };
  for (const auto& row : rows) {
    const auto entries = parse_feed_document(rss(std::string("<item><title>t</title>") + row.links + "</item>"));
    ASSERT_EQ(entries.size(), 1u) << row.links;
    EXPECT_EQ(entries[0].link, row.expected) << row.links;
  }
}

// In the literals below each hex escape is followed by a character that is no hex digit, because
// C++ extends such an escape over every hex digit that follows. Keep that when editing the text.
TEST(FeedReader, AStrayAmpersandOrControlCharacterLosesNothing) {
  // The channel's own title, an item title, an attribute, a CDATA section and a comment.
  const std::string doc =
      "<?xml version=\"1.0\"?><rss><channel><title>Fish & Chips news</title>"
      "<item><title>Fish & Chips &amp AT&T &#; &#xZZ;</title><link>https://a.test/1?a=1&b=2</link></item>"
      "<item><title>bell\x07 here\x01</title><link>https://a.test/2</link>"
      "<description><![CDATA[raw\x1b & data]]></description><!-- \x0c --></item>"
      "<item><title>refs &#1;&#x1F;&#xFFFE;&#1114112;&#99999999999; gone &#9;&#x41;</title>"
      "<link>https://a.test/3</link></item>"
      "<item><title a=\"x & y\">last</title><link>https://a.test/4</link></item>"
      "</channel></rss>";
  const auto entries = parse_feed_document(doc);
  ASSERT_EQ(entries.size(), 4u);
  // What does not form a complete reference is kept as typed: the bare "&", "&amp" without its
  // semicolon, "&#;" with no digits and "&#xZZ;" with wrong ones.
  EXPECT_EQ(entries[0].title, "Fish & Chips &amp AT&T &#; &#xZZ;");
  EXPECT_EQ(entries[0].link, "https://a.test/1?a=1&b=2");
  // Control characters that XML forbids are removed without a substitute, so "bell\x07 here\x01"
  // reads "bell here". The same holds inside CDATA, and one inside a comment does not stop the
  // item from being read.
  EXPECT_EQ(entries[1].title, "bell here");
  EXPECT_EQ(entries[1].description, "raw & data");
  // References to characters XML does not allow vanish, which leaves the two spaces that stood
  // around them. 1114112 is 0x110000, one past the last Unicode code point, and 99999999999 does
  // not even fit in 32 bits. &#9; is a tab, which is allowed, and &#x41; is "A".
  EXPECT_EQ(entries[2].title, "refs  gone \tA");
  EXPECT_EQ(entries[3].title, "last");
  // A document that needs no repair is returned as it stands.
  const std::string clean = rss("<item><title>a &amp; b &#65;</title></item>");
  // Complete references must pass through repair untouched. If the "&" of "&amp;" were escaped
  // again, the title would read "a &amp; b" after parsing instead of "a & b".
  EXPECT_EQ(repair_feed_markup(clean), clean);
}

// A broken element costs its own text at most: the items after it are read.
TEST(FeedReader, ABrokenElementLosesOnlyItself) {
  // A "<" followed by a space is text, so "5 < 6" comes through whole. A misspelt end tag still
  // ends its element: the title is "two", and the description after it is not swallowed.
  struct Row {
    const char* what;
    const char* second_item;
    const char* title;
    const char* description;
  } rows[] = {
      {"a misspelt end tag", "<title>two</titel><description>d</description>", "two", "d"},
      {"a tag left open", "<title>two</title><description>Broken <br> markup</description>", "two", "Broken markup"},
      {"a bare less-than sign", "<title>5 < 6</title><description>Growth < 2% this year</description>", "5 < 6",
       "Growth < 2% this year"},
      // A "<" before a word opens a tag that never closes: the rest of that element goes.
      {"a tag that never closes", "<title>two</title><description>Growth < 2% <this year</description>", "two",
       "Growth < 2%"},
      {"an unclosed inner element", "<title>two</title><description><p>Hello <b>bold</description>", "two",
       "Hello bold"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The damaged item sits between two sound ones and has its link after the damage, so a row
    // passes only if reading resumes within the same item and again at the next one.
    const auto entries = parse_feed_document(rss(std::string("<item><title>one</title></item><item>") +
                                                 row.second_item +
                                                 "<link>https://a.test/2</link></item><item><title>three</title>"
                                                 "<link>https://a.test/3</link></item>"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].title, "one");
    EXPECT_EQ(entries[1].title, row.title);
    EXPECT_EQ(entries[1].description, row.description);
    EXPECT_EQ(entries[1].link, "https://a.test/2");
    EXPECT_EQ(entries[2].title, "three");
    EXPECT_EQ(entries[2].link, "https://a.test/3");
  }
  // A well-formed Atom feed gives an empty list, just as text without markup does. The caller gets
  // no error that would tell the two apart.
  EXPECT_TRUE(parse_feed_document("<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>t</title>"
                                  "<link href=\"https://a.test\"/></entry></feed>")
                  .empty());
  EXPECT_TRUE(parse_feed_document("not xml at all").empty());
  // An item cut off is not kept; the ones before it are.
  EXPECT_TRUE(parse_feed_document(rss("<item><title>cut off</title>")).empty());
  const auto cut = parse_feed_document("<rss><channel><item><title>whole</title></item><item><title>cut");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].title, "whole");
}

// The document declares one internal entity and one that points to a local file. Neither the
// replacement text nor the file's content may appear in a title.
TEST(FeedReader, OnlyPredefinedAndCharacterReferencesResolveAndHtmlEntitiesStayText) {
  const auto entries = parse_feed_document(
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY boom \"EXPANDED\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
      "<rss><channel><item><title>a&nbsp;b &boom; &ext; &#65;&#x42; &lt;i&gt;</title></item>"
      "<item><title><![CDATA[&nbsp; stays]]></title></item></channel></rss>");
  ASSERT_EQ(entries.size(), 2u);
  // An HTML entity stays its reference, for the text cleaning to decode with the others; an
  // undeclared or declared entity of any other name is dropped, never expanded.
  EXPECT_EQ(entries[0].title, "a&nbsp;b   AB <i>");
  // Inside CDATA nothing is a reference, so the characters come out as typed.
  EXPECT_EQ(entries[1].title, "&nbsp; stays");
}

TEST(FeedReader, TheDocumentTypeDeclarationIsIgnoredWhole) {
  // &copy; is an entity that the first declaration below defines as &#169;. It must still come out
  // as "&copy;", which shows that the declared value is not used.
  const std::string body = "<rss><channel><item><title>Kept &copy; &amp; read</title><link>https://a.test/1</link></item>"
                           "<item><title>Second</title></item></channel></rss>";
  const std::string declarations[] = {
      // parameter entities, declared, external and undeclared
      "<!DOCTYPE rss [<!ENTITY % inner \"<!ENTITY copy '&#169;'>\"> %inner; ]>",
      "<!DOCTYPE rss [<!ENTITY % ext SYSTEM \"http://127.0.0.1:9/x.dtd\"> %ext; ]>",
      "<!DOCTYPE rss [ %undeclared; ]>",
      "<!DOCTYPE rss [<!ENTITY % a \"<!ENTITY &#37; b 'x'>\"> %a; %b; <!ATTLIST item x CDATA \"d\">]>",
      // brackets and closers inside literals, comments and instructions do not end it
      "<!DOCTYPE rss [<!ENTITY x \"]>\"> <!-- ]> --> <?pi ]> ?> <!ENTITY y ']>'> %z; ]>",
      "<!DOCTYPE rss PUBLIC \"-//Feeds//RSS 2//EN\" \"http://127.0.0.1:9/rss.dtd\">",
      "<!DOCTYPE rss>",
  };
  // Seven declarations under two prologs make fourteen documents. The second prolog puts a comment
  // before the DOCTYPE, so the declaration need not directly follow the XML declaration.
  for (const std::string& prolog : {std::string("<?xml version=\"1.0\"?>\n"),
                                    std::string("<?xml version=\"1.0\" standalone=\"yes\"?><!-- c -->\n")}) {
    for (const std::string& declaration : declarations) {
      SCOPED_TRACE(prolog + declaration);
      const auto entries = parse_feed_document(prolog + declaration + "\n" + body);
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[0].title, "Kept &copy; & read");
      EXPECT_EQ(entries[0].link, "https://a.test/1");
    }
  }
  // A declaration that never closes is not a feed.
  EXPECT_TRUE(parse_feed_document("<?xml version=\"1.0\"?><!DOCTYPE rss [ <!ENTITY x \"]>" + body).empty());
}

TEST(FeedReader, InvalidBytesBecomeReplacementCharacters) {
  // A bad sequence gives one replacement character, not one per byte: the overlong \xe0\x80\x80
  // and the surrogate \xed\xa0\x80 give one each, as does the lone \xff. The literal is split
  // before "b" because b is a hex digit and would otherwise join the escape.
  EXPECT_EQ(decode_utf8_lossy("a\xff" "b\xc3\xa9\xe0\x80\x80\xed\xa0\x80"), "a\xef\xbf\xbd" "b\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd");
  const auto entries = parse_feed_document(rss("<item><title>caf\xc3\xa9</title></item>"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, "caf\xc3\xa9");
}

// A feed in any encoding its publisher chose reads as the words it holds: by its byte-order
// mark, else the charset of its HTTP content type, else its XML declaration.
TEST(FeedReader, EveryEncodingAFeedDeclaresIsDecoded) {
  using samples::cyrillic;
  using samples::japanese;
  using tw::testing::encoded;
  // The en dash and the euro sign exist in windows-1252 but not in ISO-8859-1. The rows labelled
  // ISO-8859-1 carry windows-1252 bytes, so they pass only if that label is read as windows-1252.
  const std::string latin = samples::latin + " \u2013 \u20ac5";
  const auto feed = [](const std::string& declaration, const std::string& title) {
    return samples::one_item_feed(declaration, title);
  };
  // The title mixes accented Latin letters, whose high byte is zero, with Japanese, whose high
  // byte is not. Swapped or dropped bytes would therefore show.
  const std::string utf16_title = "\u00c9l\u00e8ves \u00e0 " + japanese;
  struct Case {
    const char* what;
    // Held as std::string because UTF-16 bodies contain zero bytes, at which a C string would end.
    std::string body;
    std::string content_type;
    std::string title;
  };
  // Where two sources disagree, the row's title shows which one must win. The last two rows are
  // the fallbacks: unknown names in both places lead to UTF-8, and so does a UTF-16 declaration
  // that can itself be read as single bytes.
  const std::vector<Case> cases = {
      {"UTF-8, nothing declared", feed("", latin), "application/rss+xml", latin},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + feed(" encoding=\"UTF-8\"", latin), "text/xml", latin},
      {"ISO-8859-1 in the declaration", encoded(feed(" encoding=\"ISO-8859-1\"", latin), "windows-1252"),
       "application/rss+xml", latin},
      {"windows-1252 in the declaration, single quotes", encoded(feed(" encoding='windows-1252'", latin), "windows-1252"),
       "", latin},
      {"ISO-8859-1 only in the HTTP charset", encoded(feed("", latin), "windows-1252"),
       "application/rss+xml; charset=ISO-8859-1", latin},
      {"windows-1251 in the declaration", encoded(feed(" encoding=\"windows-1251\"", cyrillic), "windows-1251"),
       "text/xml", cyrillic},
      {"KOI8-R only in the HTTP charset, quoted", encoded(feed("", cyrillic), "KOI8-R"),
       "text/xml; Charset=\"koi8-r\"", cyrillic},
      {"KOI8-R in the declaration", encoded(feed(" encoding=\"KOI8-R\"", cyrillic), "KOI8-R"), "", cyrillic},
      {"Shift_JIS in the declaration", encoded(feed(" encoding=\"Shift_JIS\"", japanese), "Shift_JIS"),
       "application/xml", japanese},
      {"Shift_JIS only in the HTTP charset", encoded(feed("", japanese), "Shift_JIS"),
       "application/rss+xml;charset=shift_jis", japanese},
      {"the HTTP charset before the declaration", encoded(feed(" encoding=\"UTF-8\"", cyrillic), "windows-1251"),
       "text/xml; charset=windows-1251", cyrillic},
      {"UTF-16LE with a mark", "\xFF\xFE" + encoded(feed(" encoding=\"UTF-16\"", utf16_title), "UTF-16LE"),
       "application/rss+xml", utf16_title},
      {"UTF-16BE with a mark", "\xFE\xFF" + encoded(feed(" encoding=\"UTF-16\"", utf16_title), "UTF-16BE"), "",
       utf16_title},
      {"the mark before a wrong HTTP charset", "\xFF\xFE" + encoded(feed("", utf16_title), "UTF-16LE"),
       "text/xml; charset=ISO-8859-1", utf16_title},
      {"UTF-16LE without a mark, by its first characters", encoded(feed(" encoding=\"UTF-16\"", utf16_title), "UTF-16LE"),
       "", utf16_title},
      {"UTF-16 named by HTTP, no mark", encoded(feed("", utf16_title), "UTF-16BE"), "text/xml; charset=utf-16",
       utf16_title},
      {"a name nobody knows reads as UTF-8", feed(" encoding=\"x-unknown\"", latin), "text/xml; charset=bogus", latin},
      {"UTF-16 declared in 8-bit bytes is no UTF-16", feed(" encoding=\"UTF-16\"", latin), "", latin},
  };
  for (const auto& c : cases) {
    // Decoding comes first and yields UTF-8, which is what the parser takes. A second conversion
    // inside the parser, guided by the declaration, would garble the title.
    const auto entries = parse_feed_document(decode_feed_body(c.body, c.content_type));
    ASSERT_EQ(entries.size(), 1u) << c.what;
    EXPECT_EQ(entries[0].title, c.title) << c.what;
    EXPECT_EQ(entries[0].link, "https://e.test/1") << c.what;
  }
  // A byte that is no character of the declared encoding is one replacement character.
  const auto bad = parse_feed_document(decode_feed_body(feed("", "a\x81 z"), "text/xml; charset=Shift_JIS"));
  ASSERT_EQ(bad.size(), 1u);
  // Position 1 is directly after "a". If there were no replacement character, find would return
  // npos and the check would fail.
  EXPECT_EQ(bad[0].title.find("\xEF\xBF\xBD"), 1u) << bad[0].title;
}

TEST(FeedReader, InPlaceRepairAgreesWithTheCopyingDecoder) {
  // Valid text (a literal replacement character included) stays; the first bad sequence may sit
  // anywhere, and what follows it is repaired too.
  for (const std::string bytes : {"plain", "caf\xc3\xa9 \xef\xbf\xbd", "\xff lead", "caf\xc3\xa9\xc3", "a\xe0\x80\x80 \xed\xa0\x80 b\xc3\xa9\xff",
                                  "\xf4\x90\x80\x80 \xf0\x9f\x98\x80"}) {
    // replace_invalid_utf8 changes its argument, so it works on a copy and the original bytes are
    // left for the decoder.
    std::string repaired = bytes;
    replace_invalid_utf8(repaired);
    // Only agreement is checked here; the exact output of decode_utf8_lossy is pinned in
    // InvalidBytesBecomeReplacementCharacters. The inputs include a lead byte cut off at the end
    // and \xf4\x90\x80\x80, which would be 0x110000, next to a valid four-byte character.
    EXPECT_EQ(repaired, decode_utf8_lossy(bytes)) << bytes;
  }
}

TEST(HackerNewsAnswer, HitsAreRequiredAndExtraKeysIgnored) {
  EXPECT_FALSE(read_hacker_news_response("{}"));
  // One hit without an objectID makes the whole answer fail; it is not skipped.
  EXPECT_FALSE(read_hacker_news_response(R"({"hits":[{"title":"t"}]})"));
  // Text after the closing brace is refused, while the trailing space and newline in the next case
  // are accepted.
  EXPECT_FALSE(read_hacker_news_response(R"({"hits":[]} x)"));
  auto empty = read_hacker_news_response("{\"hits\":[]} \n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->hits.empty());
  // A null title is allowed and leaves the optional empty, and the unknown author key does no
  // harm.
  auto one = read_hacker_news_response(R"({"hits":[{"objectID":"1","title":null,"author":"x"}]})");
  ASSERT_TRUE(one);
  EXPECT_FALSE(one->hits[0].title);
}

}  // namespace
}  // namespace tw::services::discovery
