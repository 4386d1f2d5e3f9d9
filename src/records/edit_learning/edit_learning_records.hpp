/*
 * Declares the records that carry edit-learning data as JSON: a request that decides one proposal,
 * an analysis answer and a decision answer. The analysis nests observations, which hold changes,
 * and proposals, which hold revision pairs. Request and proposal use the same names and types for
 * the key and the pairs, so these can be copied from one to the other. Each struct has a
 * RecordDecl that binds its members to camelCase keys, and one source file instantiates the code
 * for them.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/edit_learning/edit_learning_enums.hpp"
#include "records/edit_learning/edit_pair_provenance.hpp"
#include "records/posts/post_enums.hpp"

namespace tw::records {

// The pairs are checked by the edit-learning service (non-empty, unique, reproducible),
// not by the reader.
struct DecideEditLearningProposalRequest {
  std::string proposal_key;
  std::vector<EditPairProvenanceView> supporting_pairs;
  // `{}` gives `accepted`, but the key is required, so a request read from JSON does not fall back
  // on that default.
  EditLearningDecisionKind decision{};

  bool operator==(const DecideEditLearningProposalRequest&) const = default;
};

struct EditChangeView {
  EditChangeKind kind{};
  // Neither text is tied to `kind` by the type: a replacement may hold both, one or none, so code
  // must test each before using it.
  std::optional<std::string> removed_text;
  std::optional<std::string> added_text;

  bool operator==(const EditChangeView&) const = default;
};

// The three ids are the members of EditPairProvenanceView held flat, so an observation can be
// matched to a supporting pair by comparing them one by one.
struct EditObservationView {
  std::string post_id;
  std::string parent_revision_id;
  std::string child_revision_id;
  // The four enums below come from the post records; `{}` sets each to the value zero until a
  // reader or caller fills it.
  PostRevisionOrigin parent_origin{};
  PostRevisionAuthorship parent_authorship_state{};
  PostRevisionOrigin child_origin{};
  PostRevisionAuthorship child_authorship_state{};
  // Order counts in ==: the same changes listed in another order make an unequal observation.
  std::vector<EditChangeView> changes;

  bool operator==(const EditObservationView&) const = default;
};

struct EditLearningProposalView {
  std::string proposal_key;
  EditChangeKind kind{};
  std::string statement;
  // Both counts are plain numbers taken as given; the declaration does not compare them with the
  // length of `supporting_pairs`.
  std::uint64_t support_count = 0;
  std::uint64_t distinct_post_count = 0;
  std::vector<EditPairProvenanceView> supporting_pairs;

  bool operator==(const EditLearningProposalView&) const = default;
};

// Either list may be empty, but both keys must be there: {"observations":[],"proposals":[]} reads,
// while {} fails.
struct EditLearningAnalysisView {
  std::vector<EditObservationView> observations;
  std::vector<EditLearningProposalView> proposals;

  bool operator==(const EditLearningAnalysisView&) const = default;
};

struct EditLearningDecisionView {
  std::string decision_id;
  // The request and the proposal view have a `proposalKey`; this answer has a
  // `proposalFingerprint` instead, so do not take one for the other by name.
  std::string proposal_fingerprint;
  EditLearningDecisionKind decision{};
  std::vector<EditPairProvenanceView> supporting_pairs;
  // Type and id are two independent optionals, so one can be set without the other; code that
  // needs the artifact must check both.
  std::optional<std::string> resulting_artifact_type;
  std::optional<std::string> resulting_artifact_id;
  // Kept as text, so the reader does not check that it is a date.
  std::string decided_at;

  bool operator==(const EditLearningDecisionView&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::DecideEditLearningProposalRequest> {
  using R = tw::records::DecideEditLearningProposalRequest;
  static constexpr std::string_view name = "DecideEditLearningProposalRequest";
  // Not strict: a key that is not listed below is ignored instead of failing the read.
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("proposalKey", &R::proposal_key),
      field("supportingPairs", &R::supporting_pairs),
      field("decision", &R::decision));
};

template <>
struct RecordDecl<tw::records::EditChangeView> {
  using R = tw::records::EditChangeView;
  static constexpr std::string_view name = "EditChangeView";
  static constexpr bool strict = false;
  // A missing text key reads as none: {"kind":"addition","addedText":"x"} gives a change whose
  // `removed_text` is empty as an optional, not an empty string.
  static constexpr auto fields = std::make_tuple(
      field("kind", &R::kind),
      optional("removedText", &R::removed_text),
      optional("addedText", &R::added_text));
};

template <>
struct RecordDecl<tw::records::EditObservationView> {
  using R = tw::records::EditObservationView;
  static constexpr std::string_view name = "EditObservationView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("postId", &R::post_id),
      field("parentRevisionId", &R::parent_revision_id),
      field("childRevisionId", &R::child_revision_id),
      field("parentOrigin", &R::parent_origin),
      field("parentAuthorshipState", &R::parent_authorship_state),
      field("childOrigin", &R::child_origin),
      field("childAuthorshipState", &R::child_authorship_state),
      field("changes", &R::changes));
};

template <>
struct RecordDecl<tw::records::EditLearningProposalView> {
  using R = tw::records::EditLearningProposalView;
  static constexpr std::string_view name = "EditLearningProposalView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("proposalKey", &R::proposal_key),
      field("kind", &R::kind),
      field("statement", &R::statement),
      field("supportCount", &R::support_count),
      field("distinctPostCount", &R::distinct_post_count),
      field("supportingPairs", &R::supporting_pairs));
};

template <>
struct RecordDecl<tw::records::EditLearningAnalysisView> {
  using R = tw::records::EditLearningAnalysisView;
  static constexpr std::string_view name = "EditLearningAnalysisView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("observations", &R::observations),
      field("proposals", &R::proposals));
};

template <>
struct RecordDecl<tw::records::EditLearningDecisionView> {
  using R = tw::records::EditLearningDecisionView;
  static constexpr std::string_view name = "EditLearningDecisionView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("decisionId", &R::decision_id),
      field("proposalFingerprint", &R::proposal_fingerprint),
      field("decision", &R::decision),
      field("supportingPairs", &R::supporting_pairs),
      optional("resultingArtifactType", &R::resulting_artifact_type),
      optional("resultingArtifactId", &R::resulting_artifact_id),
      field("decidedAt", &R::decided_at));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::DecideEditLearningProposalRequest);
TW_JSON_EXTERN_RECORD(tw::records::EditChangeView);
TW_JSON_EXTERN_RECORD(tw::records::EditObservationView);
TW_JSON_EXTERN_RECORD(tw::records::EditLearningProposalView);
TW_JSON_EXTERN_RECORD(tw::records::EditLearningAnalysisView);
TW_JSON_EXTERN_RECORD(tw::records::EditLearningDecisionView);
