#pragma once
// Word keys that discovery compares headlines and the user's records by, and the record matcher.
// Pure: no storage, no failure.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "records/discovery/discovery_stored_views.hpp"

namespace tw::services::discovery {

// Distinct tokens in ascending byte order.
using TokenSet = std::vector<std::string>;

inline constexpr std::size_t kTokenLimit = 80;
inline constexpr std::size_t kMatchLimit = 5;

// Runs of ASCII letters and digits, lower-cased, at least 3 long and not a stop word; the first
// `limit` such words in text order (repeats use places) make the set.
TokenSet discovery_tokens(std::string_view text, std::size_t limit);

struct DiscoveryContextRecord {
  std::string record_id;
  std::string label;
  std::string detail;
  std::string kind;  // theme, story, proof_point, target_context, topic
  TokenSet tokens;
  // The record this one stands for when both are listed: a proof point classified from the same
  // capture as a seed names the story developed from that seed. Empty: itself.
  std::string same_as;
};

// What a match list holds once: the record, or the story it stands for.
inline std::string_view match_key(const DiscoveryContextRecord& r) noexcept {
  return r.same_as.empty() ? std::string_view(r.record_id) : std::string_view(r.same_as);
}

DiscoveryContextRecord discovery_context_record(std::string kind, std::string record_id, std::string label,
                                                std::string detail);

// Number of tokens in both sets (a merge walk).
std::size_t shared_token_count(const TokenSet& a, const TokenSet& b) noexcept;
// a united with b, kept ordered.
void add_tokens(TokenSet& into, const TokenSet& more);

// The records the subject matches, in list order, at most `limit`; a record whose story is
// already in the list is left out.
std::vector<records::DiscoveryMatchView> match_discovery_records(const TokenSet& subject,
                                                                 const std::vector<DiscoveryContextRecord>& list,
                                                                 std::size_t limit);

}  // namespace tw::services::discovery
