#pragma once
// Turning what the public sources answer into dated items: the freshness window, the focus
// filter with its own tokeniser, the order inside one source, and the merge of the sources.
// Pure: the current time is handed in.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "records/discovery/discovery_enums.hpp"
#include "records/discovery/discovery_stored_views.hpp"
#include "records/discovery/hacker_news.hpp"
#include "services/discovery/feed_reader.hpp"

namespace tw::services::discovery {

// Distinct runs of at least 3 bytes of Unicode letters and digits (Alphabetic or Numeric), ASCII
// capitals lowered, in ascending byte order. Not the discovery tokeniser: no stop words, no cap.
using SourceTokenSet = std::vector<std::string>;
SourceTokenSet source_tokens(std::string_view text);

std::size_t count_focus_matches(std::string_view title, std::string_view description, const SourceTokenSet& focus);

// The text a browser shows of a feed's HTML: each tag (a "<" and a letter, "/", "!" or "?") one
// space, script and style content dropped, then named (HTML), decimal and hex references
// decoded once, so a decoded "<" stays text; white space collapsed to single spaces.
std::string clean_feed_text(std::string_view text);

std::string source_domain(std::string_view url);

// Seconds of the look-back window.
std::int64_t freshness_seconds(records::DiscoveryFreshness freshness);

// RFC 3339, else the ISO forms feeds also write (a space for the "T", a date alone, a year and
// month, no offset: UTC), else RFC 2822 and the forms beside it that feeds write: full month and
// weekday names, no time, "+hh:mm", "GMT+hhmm", "Etc/GMT", month first as scripts and asctime
// write it (obsolete zone names included, any other alphabetic zone or none read as -0000);
// none when nothing reads. Any date of the years 1 to 9999 reads as itself, so a
// placeholder such as year 1 is simply old.
std::optional<CivilTime> parse_item_date(std::string_view text);
std::optional<CivilTime> parse_iso_date(std::string_view text);
std::optional<CivilTime> parse_rfc2822(std::string_view text);

struct SourceItem {
  std::string title;
  std::string url;
  std::string description;
  std::string domain;
  std::optional<std::string> age;
  std::size_t match_count = 0;
  std::optional<CivilTime> published_at;
};

// The conversion rules; `item_site` is the Hacker News site whose /item?id= page stands in for a
// hit without a usable URL.
std::optional<SourceItem> convert_hacker_news_hit(const records::HackerNewsHit& hit,
                                                  records::DiscoveryFreshness freshness,
                                                  const SourceTokenSet& focus, std::string_view item_site,
                                                  SystemTime now);
// An item whose date text is missing or does not read is undated and kept.
std::optional<SourceItem> convert_feed_entry(const FeedEntry& entry, records::DiscoveryFreshness freshness,
                                             const SourceTokenSet& focus, SystemTime now);

// More focus matches first, then dated before undated, then newest first; stable.
void sort_source_items(std::vector<SourceItem>& items);

// Interleaves the sources (best of each first), each URL once, at most n (kept in 1..20).
std::vector<records::DiscoverySourceView> merge_source_items(const std::vector<std::vector<SourceItem>>& lists,
                                                             std::size_t n);

}  // namespace tw::services::discovery
