#pragma once
// Reading what the public sources answer: RSS documents with libxml2's event parser (element
// events in document order after a repair pass, recovering from a broken element so that the
// items after it are read), and the Hacker News search answer as its record. Pure reading of an
// in-memory text.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/discovery/hacker_news.hpp"

namespace tw::services::discovery {

struct FeedEntry {
  std::string title;
  std::string link;  // the first absolute http(s) link of the item, else its first link text
  std::string description;
  std::string date;  // the first of pubDate, updated and published

  bool operator==(const FeedEntry&) const = default;
};

// The completed `item` entries in document order. Never fails: a broken element loses its own
// text (an item cut off or never closed is left out) and the items after it are read. No DTD, no
// entity substitution, no network: the document type declaration is left out whole, and the text
// is repaired first (repair_feed_markup), so a bare "&", a bare "<" or a control character loses
// nothing.
std::vector<FeedEntry> parse_feed_document(std::string_view document);

// Outside CDATA sections and comments: a reference to an HTML entity XML does not predefine
// ("&eacute;") becomes the text of that reference ("&amp;eacute;"), which the feed's text cleaning
// decodes; references to other names are removed; a bare "&" becomes "&amp;", a "<" that cannot
// open markup "&lt;"; a character reference to a code point XML forbids is removed. Everywhere: C0 control characters other than TAB, LF and CR are removed.
std::string repair_feed_markup(std::string_view document);

// A feed's body as UTF-8 text, in the encoding it was written in: the one its byte-order mark
// shows, else the charset its HTTP `content_type` names, else the encoding its XML declaration
// names (or UTF-16 by the pattern of its first characters), else UTF-8. A name Tellwick does not
// know counts as none; ISO-8859-1 and US-ASCII are read as windows-1252, as browsers read them.
// Each sequence that is no character of the encoding becomes U+FFFD; the mark is dropped.
std::string decode_feed_body(std::string body, std::string_view content_type);

// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
// The same in place; the text is only rewritten when it holds an invalid sequence.
void replace_invalid_utf8(std::string& bytes);

// The body must be one `HackerNewsResponse` (with `hits`), white space after it allowed.
std::expected<records::HackerNewsResponse, std::string> read_hacker_news_response(std::string_view body);

}  // namespace tw::services::discovery
