/*
 * Turns text into sorted sets of distinct lower-case words and compares such sets to find the
 * records a subject matches. A record's words are worked out once, when discovery_context_record
 * makes it, and match_discovery_records walks them against the subject's. The merge walks and
 * add_tokens need both sets in ascending byte order without repeats, which discovery_tokens sets
 * up in its last steps.
 */
#include "services/discovery/discovery_tokens.hpp"

#include <algorithm>
#include <array>

namespace tw::services::discovery {
namespace {

// Compared after lower-casing and the length test, so an entry works only in lower case and with
// three letters or more.
constexpr std::array<std::string_view, 44> kStopWords{
    "about", "after", "also",    "and",   "are",  "been",  "before", "being", "but",   "can",   "could",
    "from",  "has",   "have",    "into",  "its",  "more",  "new",    "not",   "now",   "our",   "over",
    "said",  "that",  "the",     "their", "them", "they",  "this",   "through", "today", "using", "was",
    "were",  "what",  "when",    "where", "which", "while", "will",  "with",  "would", "you",   "your"};

bool is_ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

}  // namespace

TokenSet discovery_tokens(std::string_view text, std::size_t limit) {
  // Every byte of a multi-byte UTF-8 character is >= 0x80, so splitting bytewise at what is not
  // an ASCII letter or digit splits at exactly the same places as walking code points.
  TokenSet kept;
  std::size_t taken = 0;
  std::size_t i = 0;
  while (i < text.size() && taken < limit) {
    while (i < text.size() && !is_ascii_alnum(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && is_ascii_alnum(static_cast<unsigned char>(text[i]))) ++i;
    if (i - start < 3) continue;
    std::string word(text.substr(start, i - start));
    for (char& c : word)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (is_stop_word(word)) continue;
    // Repeats count: with limit 2, "The AI chip chip maker" gives only "chip", as "The" is a stop
    // word, "AI" is too short and the second "chip" takes the last place.
    ++taken;
    kept.push_back(std::move(word));
  }
  // unique removes only neighbours, so the sort must come first.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

DiscoveryContextRecord discovery_context_record(std::string kind, std::string record_id, std::string label,
                                                std::string detail) {
  DiscoveryContextRecord r;
  // Must run before the moves below empty `label` and `detail`. The space keeps the label's last
  // word apart from the detail's first.
  r.tokens = discovery_tokens(label + " " + detail, kTokenLimit);
  r.record_id = std::move(record_id);
  r.label = std::move(label);
  r.detail = std::move(detail);
  r.kind = std::move(kind);
  return r;
}

std::size_t shared_token_count(const TokenSet& a, const TokenSet& b) noexcept {
  std::size_t n = 0;
  auto x = a.begin();
  auto y = b.begin();
  while (x != a.end() && y != b.end()) {
    const int c = x->compare(*y);
    if (c == 0) {
      ++n;
      ++x;
      ++y;
    } else if (c < 0) {
      ++x;
    } else {
      ++y;
    }
  }
  return n;
}

void add_tokens(TokenSet& into, const TokenSet& more) {
  // A separate vector, because set_union may not write into a range it reads.
  TokenSet merged;
  merged.reserve(into.size() + more.size());
  std::set_union(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(merged));
  into = std::move(merged);
}

std::vector<records::DiscoveryMatchView> match_discovery_records(const TokenSet& subject,
                                                                 const std::vector<DiscoveryContextRecord>& list,
                                                                 std::size_t limit) {
  std::vector<records::DiscoveryMatchView> out;
  // Views into the records of `list`, which stays unchanged during the call.
  std::vector<std::string_view> keys;
  for (const auto& record : list) {
    if (out.size() >= limit) break;
    std::size_t shared = 0;
    // The last shared token; it is read only when `shared` is 1, where it is the sole one.
    std::string_view only;
    auto x = subject.begin();
    auto y = record.tokens.begin();
    while (x != subject.end() && y != record.tokens.end()) {
      const int c = x->compare(*y);
      if (c == 0) {
        ++shared;
        only = *x;
        ++x;
        ++y;
      } else if (c < 0) {
        ++x;
      } else {
        ++y;
      }
    }
    // One shared word is enough only for a short record and a longer word: "inflation" alone
    // matches a record of {"inflation", "wages"}, while "bank" alone matches none.
    const bool matches = shared >= 2 || (shared == 1 && record.tokens.size() <= 3 && only.size() >= 5);
    // Of several records with the same key, the first match in list order stays.
    if (!matches || std::ranges::find(keys, match_key(record)) != keys.end()) continue;
    keys.push_back(match_key(record));
    out.push_back({record.kind, record.record_id, record.label, record.detail});
  }
  return out;
}

}  // namespace tw::services::discovery
