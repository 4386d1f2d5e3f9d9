#pragma once
// Bodies of the audit events that are read back: a manual publication, the
// figures recorded for it, and a decision on an edit-learning proposal.
// Stored as compact text of the JSON value, so every object's keys come out
// in byte order; optional values are stored as null, never left out.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record_decl.hpp"
#include "records/edit_learning/edit_learning_enums.hpp"
#include "records/edit_learning/edit_pair_provenance.hpp"
#include "records/publication/performance_metrics.hpp"

namespace tw::records {

struct PublicationDetails {
  std::string post_id;
  std::string revision_id;
  std::string platform;
  std::string published_at;
  std::optional<std::string> publication_url;
  bool operator==(const PublicationDetails&) const = default;
};

struct PerformanceDetails {
  std::string publication_id;
  PerformanceMetrics metrics;
  std::string notes;
  bool operator==(const PerformanceDetails&) const = default;
};

struct DecisionAuditDetails {
  EditLearningDecisionKind decision = EditLearningDecisionKind::accepted;
  std::string proposal_fingerprint;
  std::string support_fingerprint;
  std::vector<EditPairProvenanceView> supporting_pairs;
  std::optional<std::string> resulting_artifact_type;
  std::optional<std::string> resulting_artifact_id;
  bool operator==(const DecisionAuditDetails&) const = default;
};

// The `details_json` text of a body: compact, keys sorted at every level.
template <class Details>
std::string audit_details_json(const Details& details) {
  return json::write_value_compact(json::to_value(details));
}

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::PublicationDetails> {
  using R = tw::records::PublicationDetails;
  static constexpr std::string_view name = "PublicationDetails";
  static constexpr bool strict = false;
  static constexpr auto fields =
      std::make_tuple(field("postId", &R::post_id), field("revisionId", &R::revision_id),
                      field("platform", &R::platform), field("publishedAt", &R::published_at),
                      optional("publicationUrl", &R::publication_url));
};

template <>
struct RecordDecl<tw::records::PerformanceDetails> {
  using R = tw::records::PerformanceDetails;
  static constexpr std::string_view name = "PerformanceDetails";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(field("publicationId", &R::publication_id),
                                                 field("metrics", &R::metrics), field("notes", &R::notes));
};

template <>
struct RecordDecl<tw::records::DecisionAuditDetails> {
  using R = tw::records::DecisionAuditDetails;
  static constexpr std::string_view name = "DecisionAuditDetails";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("decision", &R::decision), field("proposalFingerprint", &R::proposal_fingerprint),
      field("supportFingerprint", &R::support_fingerprint), field("supportingPairs", &R::supporting_pairs),
      optional("resultingArtifactType", &R::resulting_artifact_type),
      optional("resultingArtifactId", &R::resulting_artifact_id));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::PublicationDetails);
TW_JSON_EXTERN_RECORD(tw::records::PerformanceDetails);
TW_JSON_EXTERN_RECORD(tw::records::DecisionAuditDetails);
