/*
 * Answer types for stories, story candidates, guided interviews, roles and manual workspaces, each
 * a plain struct with a defaulted comparison and a JSON table. Two results nest list items
 * declared before them: StoryImportResult holds a StorySummaryView, and CandidateExtractionResult
 * holds a list of CandidateListItem. SeedStoryResult is generic and gets its concrete type in
 * seed_views.hpp. The tables pick how a missing value is treated by the helper they call, so
 * changing a helper changes the JSON even when the struct stays the same.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/candidate/candidate_enums.hpp"
#include "records/interview/interview_enums.hpp"
#include "records/source/privacy_scan_status.hpp"
#include "records/story/story_enums.hpp"
#include "records/story_requests/story_requests.hpp"

namespace tw::records {

// One story as the story bank shows it.
struct StorySummaryView {
  std::string story_id;
  std::string title;
  StoryStatus status{};
  StoryType story_type{};
  std::string summary;
  // The role's id, its title and the organization name are three separate optionals. The type does
  // not force them to be set together, so test the one you are about to read.
  std::optional<std::string> role_id;
  std::optional<std::string> role_title;
  std::optional<std::string> organization_name;
  std::vector<std::string> metrics;
  std::vector<std::string> outcomes;
  PrivacyScanStatus privacy_scan_status{};
  std::string updated_at;
  // Starts at 0 only in a default-built object. It takes part in the comparison, so two views that
  // differ in revision alone are unequal.
  std::uint32_t revision = 0;

  bool operator==(const StorySummaryView&) const = default;
};

// Answer of a story import: the story in its story bank shape, whether it was created, and a
// message. The warning stands apart from the message, so a caller can tell a missing role without
// parsing text.
struct StoryImportResult {
  StorySummaryView story;
  bool created = false;
  std::string message;
  // Why the story was saved without a role; left out of the answer when it has one.
  std::optional<std::string> role_warning;

  bool operator==(const StoryImportResult&) const = default;
};

// One candidate in a list, linked by source_id to the source it belongs to. The heading is the one
// member that may be absent; the two lists are plain vectors, so having no entries is an empty
// list and not an unset value.
struct CandidateListItem {
  std::string candidate_id;
  std::string source_id;
  CandidateStatus status{};
  std::string claim;
  std::optional<std::string> surrounding_heading;
  std::vector<std::string> missing_fields;
  std::vector<std::string> metrics;
  std::string created_at;

  bool operator==(const CandidateListItem&) const = default;
};

// Answer of extracting candidates from one source. The counts separate newly created candidates
// from ones that already existed: 2 new and 3 known give created_count 2 and existing_count 3.
// They are stored on their own and not derived from the list, so the code that fills the result
// has to keep them consistent.
struct CandidateExtractionResult {
  std::string source_id;
  std::uint64_t created_count = 0;
  std::uint64_t existing_count = 0;
  std::vector<CandidateListItem> candidates;
  std::string message;

  bool operator==(const CandidateExtractionResult&) const = default;
};

// Progress of an interview about one candidate. Its status, question, target field, counts and
// update time have the same names and types as in SeedDevelopmentSummary, but it identifies a
// candidate and its claim where the other identifies a seed. A change to the shared part usually
// concerns both structs and both tables, as no common base ties them.
struct GuidedInterviewSummary {
  std::string interview_id;
  std::string candidate_id;
  std::string candidate_claim;
  InterviewStatus status{};
  // Question and target field are independent optionals; either can be unset without the other as
  // far as the type goes.
  std::optional<std::string> current_question;
  std::optional<std::string> current_target_field;
  // Progress is a pair of counts, so 3 of 8 fields is stored as 3 and 8. Guard against a total of
  // 0, the default, before dividing.
  std::uint64_t completed_field_count = 0;
  std::uint64_t total_field_count = 0;
  std::string last_updated_at;

  bool operator==(const GuidedInterviewSummary&) const = default;
};

// `Development` is the seed development summary of the story services.
template <class Development>
struct SeedStoryResult {
  // A parameter and not a named type, because seed_views.hpp includes this header and naming its
  // summary here would close an include cycle.
  Development development;
  std::string story_id;
  bool created = false;

  bool operator==(const SeedStoryResult&) const = default;
};

// One role with its organization and the number of its stories. The organization is given by id
// and by name, so a reader can show it without a second lookup.
struct RoleListItem {
  std::string role_id;
  std::string title;
  std::string organization_entity_id;
  std::string organization_name;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  // A flag of its own: leaving end_date unset does not set it, so code that builds the item must
  // fill both.
  bool is_current = false;
  std::uint64_t story_count = 0;

  bool operator==(const RoleListItem&) const = default;
};

// Answer of preparing a manual workspace: where it is, what it targets, and how many replacements
// and warnings were counted. Only the counts are carried, not the replacements or warnings
// themselves.
struct ManualWorkspaceResult {
  std::string workspace_id;
  std::string workspace_path;
  ManualWorkspaceTarget target{};
  // Plain text, unlike the typed target next to it, so the compiler does not catch a misspelled
  // mode.
  std::string privacy_mode;
  std::uint64_t replacement_count = 0;
  std::uint64_t warning_count = 0;
  std::string message;

  bool operator==(const ManualWorkspaceResult&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::StorySummaryView> {
  using R = tw::records::StorySummaryView;
  static constexpr std::string_view name = "StorySummaryView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("storyId", &R::story_id),
      field("title", &R::title),
      field("status", &R::status),
      field("storyType", &R::story_type),
      field("summary", &R::summary),
      optional("roleId", &R::role_id),
      optional("roleTitle", &R::role_title),
      optional("organizationName", &R::organization_name),
      field("metrics", &R::metrics),
      field("outcomes", &R::outcomes),
      field("privacyScanStatus", &R::privacy_scan_status),
      field("updatedAt", &R::updated_at),
      field("revision", &R::revision));
};

template <>
struct RecordDecl<tw::records::StoryImportResult> {
  using R = tw::records::StoryImportResult;
  static constexpr std::string_view name = "StoryImportResult";
  static constexpr bool strict = false;
  // omit_if_none drops the key when there is no warning, which the optional() entries of the other
  // tables are not declared to do. Swapping the helper would change the shape of the answer.
  static constexpr auto fields = std::make_tuple(
      field("story", &R::story),
      field("created", &R::created),
      field("message", &R::message),
      omit_if_none("roleWarning", &R::role_warning));
};

template <>
struct RecordDecl<tw::records::CandidateListItem> {
  using R = tw::records::CandidateListItem;
  static constexpr std::string_view name = "CandidateListItem";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("candidateId", &R::candidate_id),
      field("sourceId", &R::source_id),
      field("status", &R::status),
      field("claim", &R::claim),
      optional("surroundingHeading", &R::surrounding_heading),
      field("missingFields", &R::missing_fields),
      field("metrics", &R::metrics),
      field("createdAt", &R::created_at));
};

template <>
struct RecordDecl<tw::records::CandidateExtractionResult> {
  using R = tw::records::CandidateExtractionResult;
  static constexpr std::string_view name = "CandidateExtractionResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("sourceId", &R::source_id),
      field("createdCount", &R::created_count),
      field("existingCount", &R::existing_count),
      field("candidates", &R::candidates),
      field("message", &R::message));
};

template <>
struct RecordDecl<tw::records::GuidedInterviewSummary> {
  using R = tw::records::GuidedInterviewSummary;
  static constexpr std::string_view name = "GuidedInterviewSummary";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("interviewId", &R::interview_id),
      field("candidateId", &R::candidate_id),
      field("candidateClaim", &R::candidate_claim),
      field("status", &R::status),
      optional("currentQuestion", &R::current_question),
      optional("currentTargetField", &R::current_target_field),
      field("completedFieldCount", &R::completed_field_count),
      field("totalFieldCount", &R::total_field_count),
      field("lastUpdatedAt", &R::last_updated_at));
};

// One table for every Development type. Converting a result also needs the RecordDecl of that
// type, which must be declared before the instance is used; seed_views.hpp keeps that order.
template <class Development>
struct RecordDecl<tw::records::SeedStoryResult<Development>> {
  using R = tw::records::SeedStoryResult<Development>;
  static constexpr std::string_view name = "SeedStoryResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("development", &R::development),
      field("storyId", &R::story_id),
      field("created", &R::created));
};

template <>
struct RecordDecl<tw::records::RoleListItem> {
  using R = tw::records::RoleListItem;
  static constexpr std::string_view name = "RoleListItem";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("roleId", &R::role_id),
      field("title", &R::title),
      field("organizationEntityId", &R::organization_entity_id),
      field("organizationName", &R::organization_name),
      optional("startDate", &R::start_date),
      optional("endDate", &R::end_date),
      field("isCurrent", &R::is_current),
      field("storyCount", &R::story_count));
};

template <>
struct RecordDecl<tw::records::ManualWorkspaceResult> {
  using R = tw::records::ManualWorkspaceResult;
  static constexpr std::string_view name = "ManualWorkspaceResult";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("workspaceId", &R::workspace_id),
      field("workspacePath", &R::workspace_path),
      field("target", &R::target),
      field("privacyMode", &R::privacy_mode),
      field("replacementCount", &R::replacement_count),
      field("warningCount", &R::warning_count),
      field("message", &R::message));
};

}  // namespace tw::json

// Seven records are listed, one for each concrete struct above. SeedStoryResult is absent because
// only a chosen Development makes it a type; seed_views.hpp lists that instance.
TW_JSON_EXTERN_RECORD(tw::records::StorySummaryView);
TW_JSON_EXTERN_RECORD(tw::records::StoryImportResult);
TW_JSON_EXTERN_RECORD(tw::records::CandidateListItem);
TW_JSON_EXTERN_RECORD(tw::records::CandidateExtractionResult);
TW_JSON_EXTERN_RECORD(tw::records::GuidedInterviewSummary);
TW_JSON_EXTERN_RECORD(tw::records::RoleListItem);
TW_JSON_EXTERN_RECORD(tw::records::ManualWorkspaceResult);
