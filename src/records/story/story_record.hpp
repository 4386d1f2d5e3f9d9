/*
 * Declares the structs of a story file as plain values and gives each a RecordDecl that pairs JSON
 * keys with member pointers. StoryRecord is the root: it holds the content, the disclosure, the
 * privacy scan and the lists of claims and evidence, while development answers sit inside the
 * content. The json templates work from the RecordDecl, so a member that is not listed in its
 * fields gets no key of its own. Every struct also has unknown_members, which is named apart from
 * the fields and takes part in equality. The extern lines at the end leave the instantiation to
 * story_json.cpp.
 */
#pragma once

// A story file `stories/<storyId>.json` and the records nested in it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/interview/interview_enums.hpp"
#include "records/source/privacy_scan_status.hpp"
#include "records/story/story_enums.hpp"

namespace tw::records {

// One reply of the user in the seed development a story was made from (a question is not one).
struct DevelopmentAnswer {
  // Empty when the reply has no classification; an empty optional and any set value compare as
  // different.
  std::optional<AnswerClassification> answer_classification;
  std::string created_at;
  std::string interview_id;
  std::string seed_id;
  std::vector<std::string> target_fields;
  std::string text;
  std::string turn_id;
  // A reply built in code counts as an answer until something sets another turn type.
  TurnType turn_type = TurnType::answer;
  // Two answers that differ only in this member are unequal, because the defaulted comparison
  // below covers every member.
  json::UnknownMembers unknown_members;
  bool operator==(const DevelopmentAnswer&) const = default;
};

// Three prose strings, then lists of strings, then what a seed development adds. The Markdown page
// shows the prose and nine of the twelve lists; alternatives_considered, reusable_themes and
// skills_demonstrated do not appear there, nor do the development members.
struct StoryContent {
  std::string summary;
  std::string situation;
  std::string problem_or_opportunity;
  std::vector<std::string> responsibilities;
  std::vector<std::string> constraints;
  std::vector<std::string> actions_and_decisions;
  std::vector<std::string> alternatives_considered;
  std::vector<std::string> tools_and_systems;
  std::vector<std::string> stakeholders;
  std::vector<std::string> outcomes;
  std::vector<std::string> metrics;
  std::vector<std::string> lessons_learned;
  std::vector<std::string> operating_philosophy;
  std::vector<std::string> reusable_themes;
  std::vector<std::string> skills_demonstrated;
  // A story made from a seed development keeps the user's replies in its own file, so a
  // rebuilt database has them; other stories leave these out.
  std::optional<std::vector<DevelopmentAnswer>> development_answers;
  // This and seed_id belong with development_answers: all three are optional and all three are
  // declared with object_only below, not with the optional helper used for other records.
  std::optional<std::string> development_interview_id;
  std::optional<std::string> seed_id;
  json::UnknownMembers unknown_members;
  bool operator==(const StoryContent&) const = default;
};

// A claim built in code starts at the cautious end: unsupported, with zero confidence and not
// included by default.
struct StoryClaim {
  std::string claim_id;
  std::string text;
  ClaimClassification classification = ClaimClassification::unsupported;
  // A fraction, not a percent: the Markdown writer multiplies it by 100, so 0.5 shows as 50%.
  // Nothing here limits the range, and a NaN would make a claim unequal even to itself.
  float confidence = 0.0f;
  // Plain strings; the struct does not check them against the evidence list of the story.
  std::vector<std::string> evidence_ids;
  bool included_by_default = false;
  std::string notes;
  json::UnknownMembers unknown_members;
  bool operator==(const StoryClaim&) const = default;
};

struct StoryEvidence {
  std::string evidence_id;
  EvidenceType evidence_type = EvidenceType::other;
  // Evidence may stand without a source. Leave this unset in that case, since an empty string is a
  // set value and compares as different from no value.
  std::optional<std::string> source_id;
  std::string locator;
  std::string captured_text;
  std::optional<std::string> captured_at;
  json::UnknownMembers unknown_members;
  bool operator==(const StoryEvidence&) const = default;
};

struct StoryDisclosure {
  // A string and not an enum, so the type itself sets no list of allowed modes.
  std::string default_public_mode;
  // Starts true, so a disclosure built in code asks for review until something clears it.
  bool review_required = true;
  std::string notes;
  json::UnknownMembers unknown_members;
  bool operator==(const StoryDisclosure&) const = default;
};

struct StoryPrivacyScan {
  PrivacyScanStatus status = PrivacyScanStatus::pending;
  // Starts at 0 while StoryRecord::revision starts at 1, so a scan that was never filled in does
  // not match the revision of a new story.
  std::uint32_t content_revision = 0;
  // Unset in a new scan, in keeping with the pending status it starts with.
  std::optional<std::string> scanned_at;
  std::vector<std::string> review_item_ids;
  json::UnknownMembers unknown_members;
  bool operator==(const StoryPrivacyScan&) const = default;
};

// Equality goes member by member and lists compare in order, so the same tags in another order
// make two records unequal, as does a different updated_at or revision.
struct StoryRecord {
  std::uint32_t schema_version = 1;
  std::string story_id;
  std::string title;
  StoryStatus status = StoryStatus::draft;
  StoryType story_type = StoryType::other;
  std::vector<std::string> role_ids;
  std::vector<std::string> entity_ids;
  std::vector<std::string> related_story_ids;
  std::vector<std::string> job_requirement_ids;
  StoryContent content;
  std::vector<StoryClaim> claims;
  std::vector<StoryEvidence> evidence;
  StoryDisclosure disclosure;
  StoryPrivacyScan privacy_scan;
  std::vector<std::string> tags;
  std::string created_at;
  std::string updated_at;
  // Nothing in the struct raises this when another member changes; whoever changes the story has
  // to do so.
  std::uint32_t revision = 1;
  json::UnknownMembers unknown_members;
  bool operator==(const StoryRecord&) const = default;
};

}  // namespace tw::records

// The key strings are the file format: a C++ member can be renamed freely, but another key no
// longer matches the files already written. Two keys whose members have the same type, such as
// seedId and turnId, can be swapped without a compile error, so check each pair by eye.
template <>
struct tw::json::RecordDecl<tw::records::DevelopmentAnswer> {
  using T = tw::records::DevelopmentAnswer;
  static constexpr std::string_view name = "DevelopmentAnswer";
  static constexpr bool strict = false;
  // A pointer to member, like those in the fields, that tells the templates where this struct
  // keeps its UnknownMembers.
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields = std::make_tuple(
      optional("answerClassification", &T::answer_classification), field("createdAt", &T::created_at),
      field("interviewId", &T::interview_id), field("seedId", &T::seed_id),
      defaulted("targetFields", &T::target_fields), field("text", &T::text), field("turnId", &T::turn_id),
      field("turnType", &T::turn_type));
};

template <>
struct tw::json::RecordDecl<tw::records::StoryContent> {
  using T = tw::records::StoryContent;
  static constexpr std::string_view name = "StoryContent";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  // A list added to StoryContent needs its entry here as well; without one the code still
  // compiles, but the list has no key. The prose strings are plain fields and the lists are
  // defaulted.
  static constexpr auto fields = std::make_tuple(
      field("summary", &T::summary), field("situation", &T::situation),
      field("problemOrOpportunity", &T::problem_or_opportunity),
      defaulted("responsibilities", &T::responsibilities),
      defaulted("constraints", &T::constraints),
      defaulted("actionsAndDecisions", &T::actions_and_decisions),
      defaulted("alternativesConsidered", &T::alternatives_considered),
      defaulted("toolsAndSystems", &T::tools_and_systems),
      defaulted("stakeholders", &T::stakeholders), defaulted("outcomes", &T::outcomes),
      defaulted("metrics", &T::metrics), defaulted("lessonsLearned", &T::lessons_learned),
      defaulted("operatingPhilosophy", &T::operating_philosophy),
      defaulted("reusableThemes", &T::reusable_themes),
      defaulted("skillsDemonstrated", &T::skills_demonstrated),
      object_only("developmentAnswers", &T::development_answers),
      object_only("developmentInterviewId", &T::development_interview_id),
      object_only("seedId", &T::seed_id));
};

template <>
struct tw::json::RecordDecl<tw::records::StoryClaim> {
  using T = tw::records::StoryClaim;
  static constexpr std::string_view name = "StoryClaim";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("claimId", &T::claim_id), field("text", &T::text),
      field("classification", &T::classification), field("confidence", &T::confidence),
      defaulted("evidenceIds", &T::evidence_ids),
      field("includedByDefault", &T::included_by_default), field("notes", &T::notes));
};

template <>
struct tw::json::RecordDecl<tw::records::StoryEvidence> {
  using T = tw::records::StoryEvidence;
  static constexpr std::string_view name = "StoryEvidence";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("evidenceId", &T::evidence_id), field("evidenceType", &T::evidence_type),
      optional("sourceId", &T::source_id), field("locator", &T::locator),
      field("capturedText", &T::captured_text), optional("capturedAt", &T::captured_at));
};

template <>
struct tw::json::RecordDecl<tw::records::StoryDisclosure> {
  using T = tw::records::StoryDisclosure;
  static constexpr std::string_view name = "StoryDisclosure";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("defaultPublicMode", &T::default_public_mode),
      field("reviewRequired", &T::review_required), field("notes", &T::notes));
};

template <>
struct tw::json::RecordDecl<tw::records::StoryPrivacyScan> {
  using T = tw::records::StoryPrivacyScan;
  static constexpr std::string_view name = "StoryPrivacyScan";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("status", &T::status), field("contentRevision", &T::content_revision),
      optional("scannedAt", &T::scanned_at), defaulted("reviewItemIds", &T::review_item_ids));
};

template <>
struct tw::json::RecordDecl<tw::records::StoryRecord> {
  using T = tw::records::StoryRecord;
  static constexpr std::string_view name = "StoryRecord";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  // The content, disclosure, privacy scan, claims and evidence are records themselves, so their
  // RecordDecl specialisations have to be declared before anything instantiates the reader or
  // writer of this one. The root therefore stands last.
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &T::schema_version), field("storyId", &T::story_id),
      field("title", &T::title), field("status", &T::status),
      field("storyType", &T::story_type), defaulted("roleIds", &T::role_ids),
      defaulted("entityIds", &T::entity_ids),
      defaulted("relatedStoryIds", &T::related_story_ids),
      defaulted("jobRequirementIds", &T::job_requirement_ids), field("content", &T::content),
      defaulted("claims", &T::claims), defaulted("evidence", &T::evidence),
      field("disclosure", &T::disclosure), field("privacyScan", &T::privacy_scan),
      defaulted("tags", &T::tags), field("createdAt", &T::created_at),
      field("updatedAt", &T::updated_at), field("revision", &T::revision));
};

// These lines stay below the specialisations, because a specialisation must be declared before the
// first use that would instantiate it. Each one needs its partner in story_json.cpp.
TW_JSON_EXTERN_RECORD(tw::records::DevelopmentAnswer);
TW_JSON_EXTERN_RECORD(tw::records::StoryContent);
TW_JSON_EXTERN_RECORD(tw::records::StoryClaim);
TW_JSON_EXTERN_RECORD(tw::records::StoryEvidence);
TW_JSON_EXTERN_RECORD(tw::records::StoryDisclosure);
TW_JSON_EXTERN_RECORD(tw::records::StoryPrivacyScan);
TW_JSON_EXTERN_RECORD(tw::records::StoryRecord);
