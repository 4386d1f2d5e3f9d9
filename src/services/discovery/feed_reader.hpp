#pragma once
// Reading what the public sources answer: RSS documents with libxml2's event parser (element
// events in document order, stopping at the first well-formedness error), and the Hacker News
// search answer as its record. Pure reading of an in-memory text.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/discovery/hacker_news.hpp"

namespace tw::services::discovery {

struct FeedEntry {
  std::string title;
  std::string link;
  std::string description;
  std::string date;  // pubDate, updated and published all feed it

  bool operator==(const FeedEntry&) const = default;
};

// The completed `item` entries in document order. Never fails: a reader error ends the walk and
// the entries completed before it are the result. No DTD, no entity substitution, no network:
// the document type declaration is left out whole, and references other than the five
// predefined ones and character references are removed first.
std::vector<FeedEntry> parse_feed_document(std::string_view document);

// References to anything but amp, lt, gt, quot, apos and character references are removed,
// outside CDATA sections and comments.
std::string strip_unknown_entity_references(std::string_view document);

// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
// The same in place; the text is only rewritten when it holds an invalid sequence.
void replace_invalid_utf8(std::string& bytes);

// The body must be one `HackerNewsResponse` (with `hits`), white space after it allowed.
std::expected<records::HackerNewsResponse, std::string> read_hacker_news_response(std::string_view body);

}  // namespace tw::services::discovery
