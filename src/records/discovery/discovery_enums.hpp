/*
 * Defines the choices used in discovery requests and results, with the JSON text for each. Records
 * in discovery_records.hpp hold these enums as members, and the EnumDecl tables give the
 * enumerators their names. An enumerator and its table entry have to be added together, because
 * the array size follows from the list and a gap still compiles.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

// Look-back window of a scan: a day, a week, or 31 days.
enum class DiscoveryFreshness { day, week, month };

// good_candidate comes first, so it is the value of a member initialized with {}; reordering would
// change that default.
enum class DiscoveryFeedbackVerdict { good_candidate, not_for_me, not_now };

// Written only; the same texts are the allowed values of the stored status column.
enum class DiscoveryOpportunityStatus { candidate, inspiration_saved, topic_created, dismissed };

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::DiscoveryFreshness> {
  using E = tw::records::DiscoveryFreshness;
  // day, as the first enumerator, is also what freshness{} yields in the discovery records.
  static constexpr std::array values{
      std::pair{E::day, std::string_view{"day"}},
      std::pair{E::week, std::string_view{"week"}},
      std::pair{E::month, std::string_view{"month"}},
  };
};

template <>
struct EnumDecl<tw::records::DiscoveryFeedbackVerdict> {
  using E = tw::records::DiscoveryFeedbackVerdict;
  static constexpr std::array values{
      std::pair{E::good_candidate, std::string_view{"good_candidate"}},
      std::pair{E::not_for_me, std::string_view{"not_for_me"}},
      std::pair{E::not_now, std::string_view{"not_now"}},
  };
};

template <>
struct EnumDecl<tw::records::DiscoveryOpportunityStatus> {
  using E = tw::records::DiscoveryOpportunityStatus;
  static constexpr std::array values{
      std::pair{E::candidate, std::string_view{"candidate"}},
      std::pair{E::inspiration_saved, std::string_view{"inspiration_saved"}},
      std::pair{E::topic_created, std::string_view{"topic_created"}},
      std::pair{E::dismissed, std::string_view{"dismissed"}},
  };
};

}  // namespace tw::json
