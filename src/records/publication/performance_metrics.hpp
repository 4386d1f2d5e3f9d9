/*
 * Holds the engagement counts of a published post and their JSON keys. The struct is embedded by
 * value in both the request that records performance and the view that returns it, so a change to
 * a key here changes both formats.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"

namespace tw::records {

// Engagement figures copied in by hand; stored as given, no figure is checked against another.
struct PerformanceMetrics {
  std::uint64_t impressions = 0;
  std::uint64_t reactions = 0;
  std::uint64_t comments = 0;
  std::uint64_t reposts = 0;
  std::uint64_t saves = 0;
  std::uint64_t profile_views = 0;

  bool operator==(const PerformanceMetrics&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::PerformanceMetrics> {
  using R = tw::records::PerformanceMetrics;
  static constexpr std::string_view name = "PerformanceMetrics";
  static constexpr bool strict = false;
  // The members start at 0 in C++, yet they are listed with field() and not defaulted().
  static constexpr auto fields = std::make_tuple(
      field("impressions", &R::impressions),
      field("reactions", &R::reactions),
      field("comments", &R::comments),
      field("reposts", &R::reposts),
      field("saves", &R::saves),
      field("profileViews", &R::profile_views));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::PerformanceMetrics);
