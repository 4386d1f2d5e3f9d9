#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"

namespace tw::records {

// One front-page item of the Hacker News search answer. Keys keep the service's own names;
// only the keys the scan uses are declared, the rest are skipped. The optional members are
// declared defaulted so that an array may also leave them off at its end; null still reads
// as none.
struct HackerNewsHit {
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::string object_id;
  std::optional<std::string> created_at;
  std::optional<std::int64_t> points;
  std::optional<std::int64_t> num_comments;

  bool operator==(const HackerNewsHit&) const = default;
};

struct HackerNewsResponse {
  std::vector<HackerNewsHit> hits;

  bool operator==(const HackerNewsResponse&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::HackerNewsHit> {
  using R = tw::records::HackerNewsHit;
  static constexpr std::string_view name = "HackerNewsHit";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      defaulted("title", &R::title),
      defaulted("url", &R::url),
      field("objectID", &R::object_id),
      defaulted("created_at", &R::created_at),
      defaulted("points", &R::points),
      defaulted("num_comments", &R::num_comments));
};

template <>
struct RecordDecl<tw::records::HackerNewsResponse> {
  using R = tw::records::HackerNewsResponse;
  static constexpr std::string_view name = "HackerNewsResponse";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("hits", &R::hits));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::HackerNewsHit);
TW_JSON_EXTERN_RECORD(tw::records::HackerNewsResponse);
