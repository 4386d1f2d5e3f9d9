/*
 * Carries publication and performance data in and out as JSON. Two requests come in, one marking a
 * post revision as published and one adding figures to that publication; the views go out, and the
 * snapshot gathers them into one answer. The records point to each other by id text alone, so
 * nothing here checks that an id exists. Each struct is paired with a RecordDecl, and the readers
 * and writers are instantiated in publication_json.cpp.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/publication/performance_metrics.hpp"

namespace tw::records {

// The reader takes any text; trimming and blank checks are the publication service's.
struct MarkPostPublishedRequest {
  std::string post_id;
  std::string revision_id;
  std::string platform;
  // Held as text, so equality compares characters: two spellings of the same instant count as
  // different.
  std::string published_at;
  std::optional<std::string> publication_url;

  bool operator==(const MarkPostPublishedRequest&) const = default;
};

// Names the publication and not the post, so the post must already have been marked as published
// and its publication id be known.
struct RecordPostPerformanceRequest {
  std::string publication_id;
  PerformanceMetrics metrics;
  std::string notes;

  bool operator==(const RecordPostPerformanceRequest&) const = default;
};

// Compared with MarkPostPublishedRequest, this adds the publication's own id, the post's title and
// the time of recording, so a reader can show it without looking up the post.
struct PublicationView {
  std::string publication_id;
  std::string post_id;
  std::string post_title;
  std::string revision_id;
  std::string platform;
  std::string published_at;
  std::optional<std::string> publication_url;
  // Distinct from published_at: this is when the entry was recorded, that is when the post went
  // out, and the two can differ when publication is entered later.
  std::string recorded_at;

  bool operator==(const PublicationView&) const = default;
};

// One set of figures under its own performance_id. Since publication_id is a separate member,
// several of these can belong to the same publication.
struct PerformanceRecordView {
  std::string performance_id;
  std::string publication_id;
  PerformanceMetrics metrics;
  std::string notes;
  std::string recorded_at;

  bool operator==(const PerformanceRecordView&) const = default;
};

// `kind` is one of baseline, sample_warning, save_rate, profile_view_rate,
// interpretation_boundary; the snapshot service picks it.
struct FeedbackInsightView {
  std::string kind;
  std::string statement;
  std::uint64_t sample_size = 0;

  bool operator==(const FeedbackInsightView&) const = default;
};

// To join the lists, match publication_id in latest_performance with the same member in
// publications; positions in the two vectors are not tied together. Equality does depend on order,
// so the same entries in another order make unequal snapshots.
struct FeedbackSnapshotView {
  std::vector<PublicationView> publications;
  std::vector<PerformanceRecordView> latest_performance;
  std::vector<FeedbackInsightView> insights;

  bool operator==(const FeedbackSnapshotView&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::MarkPostPublishedRequest> {
  using R = tw::records::MarkPostPublishedRequest;
  static constexpr std::string_view name = "MarkPostPublishedRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("postId", &R::post_id),
      field("revisionId", &R::revision_id),
      field("platform", &R::platform),
      field("publishedAt", &R::published_at),
      optional("publicationUrl", &R::publication_url));
};

template <>
struct RecordDecl<tw::records::RecordPostPerformanceRequest> {
  using R = tw::records::RecordPostPerformanceRequest;
  static constexpr std::string_view name = "RecordPostPerformanceRequest";
  static constexpr bool strict = false;
  // The metrics become a nested object because PerformanceMetrics has its own RecordDecl: 1200
  // impressions are found under metrics, then impressions, and not beside publicationId.
  static constexpr auto fields = std::make_tuple(
      field("publicationId", &R::publication_id),
      field("metrics", &R::metrics),
      field("notes", &R::notes));
};

template <>
struct RecordDecl<tw::records::PublicationView> {
  using R = tw::records::PublicationView;
  static constexpr std::string_view name = "PublicationView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("publicationId", &R::publication_id),
      field("postId", &R::post_id),
      field("postTitle", &R::post_title),
      field("revisionId", &R::revision_id),
      field("platform", &R::platform),
      field("publishedAt", &R::published_at),
      optional("publicationUrl", &R::publication_url),
      field("recordedAt", &R::recorded_at));
};

template <>
struct RecordDecl<tw::records::PerformanceRecordView> {
  using R = tw::records::PerformanceRecordView;
  static constexpr std::string_view name = "PerformanceRecordView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("performanceId", &R::performance_id),
      field("publicationId", &R::publication_id),
      field("metrics", &R::metrics),
      field("notes", &R::notes),
      field("recordedAt", &R::recorded_at));
};

template <>
struct RecordDecl<tw::records::FeedbackInsightView> {
  using R = tw::records::FeedbackInsightView;
  static constexpr std::string_view name = "FeedbackInsightView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("kind", &R::kind),
      field("statement", &R::statement),
      field("sampleSize", &R::sample_size));
};

template <>
struct RecordDecl<tw::records::FeedbackSnapshotView> {
  using R = tw::records::FeedbackSnapshotView;
  static constexpr std::string_view name = "FeedbackSnapshotView";
  static constexpr bool strict = false;
  // The lists use field() and not defaulted(), unlike the id lists of RoleRecord.
  static constexpr auto fields = std::make_tuple(
      field("publications", &R::publications),
      field("latestPerformance", &R::latest_performance),
      field("insights", &R::insights));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::MarkPostPublishedRequest);
TW_JSON_EXTERN_RECORD(tw::records::RecordPostPerformanceRequest);
TW_JSON_EXTERN_RECORD(tw::records::PublicationView);
TW_JSON_EXTERN_RECORD(tw::records::PerformanceRecordView);
TW_JSON_EXTERN_RECORD(tw::records::FeedbackInsightView);
TW_JSON_EXTERN_RECORD(tw::records::FeedbackSnapshotView);
