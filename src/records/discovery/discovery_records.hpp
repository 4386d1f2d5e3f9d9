/*
 * Declares the requests and results of discovery and maps them to JSON. A DiscoveryScanResult owns
 * its opportunities by value, with their sources and matches inside; the feedback and develop
 * requests refer back to one by opportunity_id. The RecordDecl specializations pair members with
 * camelCase keys, and the macro lines at the end match instantiations in discovery_json.cpp.
 * Unlike the candidate records, these have no unknown_members, so a key without an entry has no
 * place in the struct.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record_decl.hpp"
#include "records/discovery/discovery_enums.hpp"
#include "records/discovery/discovery_stored_views.hpp"

namespace tw::records {

// No range check on `max_results`: the scan turns none into 12 and clamps to 5..20 itself.
struct ScanDiscoveryRequest {
  std::string focus;
  // The {} gives the first enumerator, day; without it a plain local request would hold an
  // indeterminate value.
  DiscoveryFreshness freshness{};
  // Unset differs from 0, and the unsigned type cannot hold a negative count.
  std::optional<std::uint64_t> max_results;

  bool operator==(const ScanDiscoveryRequest&) const = default;
};

struct RecordDiscoveryFeedbackRequest {
  std::string opportunity_id;
  // Defaults to good_candidate, the first enumerator, so a default-made request already carries a
  // favourable verdict.
  DiscoveryFeedbackVerdict verdict{};
  std::vector<std::string> reasons;
  std::string note;

  bool operator==(const RecordDiscoveryFeedbackRequest&) const = default;
};

struct DevelopDiscoveryTopicRequest {
  std::string opportunity_id;
  std::string title;
  std::string summary;

  bool operator==(const DevelopDiscoveryTopicRequest&) const = default;
};

struct DiscoveryOpportunityView {
  std::string opportunity_id;
  std::string run_id;
  std::string title;
  std::string summary;
  std::vector<DiscoverySourceView> sources;
  // Three lists of one type: swapping two of them, in code or in the table below, still compiles.
  std::vector<DiscoveryMatchView> theme_matches;
  std::vector<DiscoveryMatchView> standing_matches;
  std::vector<DiscoveryMatchView> audience_matches;
  std::string why_now;
  std::string possible_angle;
  std::vector<std::string> concerns;
  std::optional<std::string> feedback_adjustment;
  // Independent of the two ids below: topic_created with topic_id unset is a value this struct can
  // hold.
  DiscoveryOpportunityStatus status{};
  std::optional<std::string> topic_id;
  std::optional<std::string> inspiration_id;
  std::string created_at;

  bool operator==(const DiscoveryOpportunityView&) const = default;
};

struct DiscoveryScanResult {
  std::string run_id;
  std::string external_query;  // the query texts joined with " || "
  // The same queries as separate entries: a and b here go with "a || b" above. Nothing in the
  // struct keeps the two in step, so set both together.
  std::vector<std::string> external_queries;
  DiscoveryFreshness freshness{};
  std::uint64_t feedback_examples_used = 0;
  std::vector<DiscoveryOpportunityView> opportunities;

  bool operator==(const DiscoveryScanResult&) const = default;
};

struct DiscoveryFeedbackView {
  std::string feedback_id;
  std::string opportunity_id;
  DiscoveryFeedbackVerdict verdict{};
  std::vector<std::string> reasons;
  std::string note;
  // Free-form JSON, null until set. nlohmann compares by content, so null and an empty object are
  // unequal, while the key order of an object does not matter.
  nlohmann::json normalized_signals;
  std::string created_at;

  bool operator==(const DiscoveryFeedbackView&) const = default;
};

// Both ids are plain strings here, unlike the optional ids of DiscoveryOpportunityView, so an id
// that was not filled in shows up as an empty string.
struct DevelopDiscoveryTopicResult {
  std::string topic_id;
  std::string inspiration_id;

  bool operator==(const DevelopDiscoveryTopicResult&) const = default;
};

// Wrapping the id in a struct gives it a RecordDecl of its own, and so a key in the JSON.
struct SaveDiscoveryInspirationResult {
  std::string inspiration_id;

  bool operator==(const SaveDiscoveryInspirationResult&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::ScanDiscoveryRequest> {
  using R = tw::records::ScanDiscoveryRequest;
  static constexpr std::string_view name = "ScanDiscoveryRequest";
  static constexpr bool strict = false;
  // The keys are separate from the member names: max_results goes by maxResults. Renaming a member
  // leaves the JSON alone, while renaming a key changes it.
  static constexpr auto fields = std::make_tuple(
      field("focus", &R::focus),
      field("freshness", &R::freshness),
      optional("maxResults", &R::max_results));
};

template <>
struct RecordDecl<tw::records::RecordDiscoveryFeedbackRequest> {
  using R = tw::records::RecordDiscoveryFeedbackRequest;
  static constexpr std::string_view name = "RecordDiscoveryFeedbackRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("opportunityId", &R::opportunity_id),
      field("verdict", &R::verdict),
      field("reasons", &R::reasons),
      field("note", &R::note));
};

template <>
struct RecordDecl<tw::records::DevelopDiscoveryTopicRequest> {
  using R = tw::records::DevelopDiscoveryTopicRequest;
  static constexpr std::string_view name = "DevelopDiscoveryTopicRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("opportunityId", &R::opportunity_id),
      field("title", &R::title),
      field("summary", &R::summary));
};

template <>
struct RecordDecl<tw::records::DiscoveryOpportunityView> {
  using R = tw::records::DiscoveryOpportunityView;
  static constexpr std::string_view name = "DiscoveryOpportunityView";
  static constexpr bool strict = false;
  // optional marks the three std::optional members and field the rest; a member that changes
  // between the two kinds needs its entry changed as well.
  static constexpr auto fields = std::make_tuple(
      field("opportunityId", &R::opportunity_id),
      field("runId", &R::run_id),
      field("title", &R::title),
      field("summary", &R::summary),
      field("sources", &R::sources),
      field("themeMatches", &R::theme_matches),
      field("standingMatches", &R::standing_matches),
      field("audienceMatches", &R::audience_matches),
      field("whyNow", &R::why_now),
      field("possibleAngle", &R::possible_angle),
      field("concerns", &R::concerns),
      optional("feedbackAdjustment", &R::feedback_adjustment),
      field("status", &R::status),
      optional("topicId", &R::topic_id),
      optional("inspirationId", &R::inspiration_id),
      field("createdAt", &R::created_at));
};

template <>
struct RecordDecl<tw::records::DiscoveryScanResult> {
  using R = tw::records::DiscoveryScanResult;
  static constexpr std::string_view name = "DiscoveryScanResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("runId", &R::run_id),
      field("externalQuery", &R::external_query),
      field("externalQueries", &R::external_queries),
      field("freshness", &R::freshness),
      field("feedbackExamplesUsed", &R::feedback_examples_used),
      field("opportunities", &R::opportunities));
};

template <>
struct RecordDecl<tw::records::DiscoveryFeedbackView> {
  using R = tw::records::DiscoveryFeedbackView;
  static constexpr std::string_view name = "DiscoveryFeedbackView";
  static constexpr bool strict = false;
  // opportunityId, verdict, reasons and note keep the keys they have in
  // RecordDiscoveryFeedbackRequest; feedbackId, normalizedSignals and createdAt are added.
  static constexpr auto fields = std::make_tuple(
      field("feedbackId", &R::feedback_id),
      field("opportunityId", &R::opportunity_id),
      field("verdict", &R::verdict),
      field("reasons", &R::reasons),
      field("note", &R::note),
      field("normalizedSignals", &R::normalized_signals),
      field("createdAt", &R::created_at));
};

template <>
struct RecordDecl<tw::records::DevelopDiscoveryTopicResult> {
  using R = tw::records::DevelopDiscoveryTopicResult;
  static constexpr std::string_view name = "DevelopDiscoveryTopicResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("topicId", &R::topic_id),
      field("inspirationId", &R::inspiration_id));
};

template <>
struct RecordDecl<tw::records::SaveDiscoveryInspirationResult> {
  using R = tw::records::SaveDiscoveryInspirationResult;
  static constexpr std::string_view name = "SaveDiscoveryInspirationResult";
  static constexpr bool strict = false;
  // Still a tuple with its single entry, the same form as the larger tables.
  static constexpr auto fields = std::make_tuple(
      field("inspirationId", &R::inspiration_id));
};

}  // namespace tw::json

// Placed after the namespace, where all eight specializations have been declared. A new record
// needs three parts: its RecordDecl, a line here and one in discovery_json.cpp.
TW_JSON_EXTERN_RECORD(tw::records::ScanDiscoveryRequest);
TW_JSON_EXTERN_RECORD(tw::records::RecordDiscoveryFeedbackRequest);
TW_JSON_EXTERN_RECORD(tw::records::DevelopDiscoveryTopicRequest);
TW_JSON_EXTERN_RECORD(tw::records::DiscoveryOpportunityView);
TW_JSON_EXTERN_RECORD(tw::records::DiscoveryScanResult);
TW_JSON_EXTERN_RECORD(tw::records::DiscoveryFeedbackView);
TW_JSON_EXTERN_RECORD(tw::records::DevelopDiscoveryTopicResult);
TW_JSON_EXTERN_RECORD(tw::records::SaveDiscoveryInspirationResult);
