/*
 * Holds one story candidate in memory and describes how it maps to JSON. A StoryCandidate owns its
 * source references and context by value, and the RecordDecl of each type pairs camelCase keys
 * with members. All three types carry unknown_members beside the named ones, and their decls point
 * at it. The readers and writers are instantiated once, in candidate_json.cpp.
 */
#pragma once

// A story candidate file `candidates/<candidateId>.json`, with its source references and context.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/candidate/candidate_enums.hpp"

namespace tw::records {

struct CandidateSourceRef {
  std::string source_id;
  std::string fragment_id;
  std::string captured_text;
  json::UnknownMembers unknown_members;
  // Compares unknown_members too, so two references that differ only there are unequal.
  bool operator==(const CandidateSourceRef&) const = default;
};

struct CandidateContext {
  std::vector<std::string> role_ids;
  std::vector<std::string> entity_ids;
  std::vector<std::string> skills;
  std::vector<std::string> tools;
  std::vector<std::string> metrics;
  // Unset and empty are different values here: nullopt does not equal an empty string.
  std::optional<std::string> surrounding_heading;
  json::UnknownMembers unknown_members;
  bool operator==(const CandidateContext&) const = default;
};

// A default-made candidate is a new resume_claim at schema version 1 and revision 1; nothing here
// fills its ids or timestamps.
struct StoryCandidate {
  std::uint32_t schema_version = 1;
  std::string candidate_id;
  std::vector<CandidateSourceRef> source_refs;
  CandidateType candidate_type = CandidateType::resume_claim;
  CandidateStatus status = CandidateStatus::new_;
  std::string claim;
  CandidateContext context;
  std::vector<std::string> missing_fields;
  std::vector<std::string> possible_existing_story_ids;
  // One target for a merge, a list for a split. Nothing in this struct ties either to status, so
  // they can disagree unless they are set together.
  std::optional<std::string> merged_into_id;
  std::vector<std::string> split_into_ids;
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 1;
  json::UnknownMembers unknown_members;
  bool operator==(const StoryCandidate&) const = default;
};

}  // namespace tw::records

template <>
struct tw::json::RecordDecl<tw::records::CandidateSourceRef> {
  using T = tw::records::CandidateSourceRef;
  static constexpr std::string_view name = "CandidateSourceRef";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields =
      std::make_tuple(field("sourceId", &T::source_id), field("fragmentId", &T::fragment_id),
                      field("capturedText", &T::captured_text));
};

template <>
struct tw::json::RecordDecl<tw::records::CandidateContext> {
  using T = tw::records::CandidateContext;
  static constexpr std::string_view name = "CandidateContext";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  // The five lists go through defaulted and the heading through optional; no entry here is made
  // with field.
  static constexpr auto fields = std::make_tuple(
      defaulted("roleIds", &T::role_ids), defaulted("entityIds", &T::entity_ids),
      defaulted("skills", &T::skills), defaulted("tools", &T::tools),
      defaulted("metrics", &T::metrics), optional("surroundingHeading", &T::surrounding_heading));
};

template <>
struct tw::json::RecordDecl<tw::records::StoryCandidate> {
  using T = tw::records::StoryCandidate;
  static constexpr std::string_view name = "StoryCandidate";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  // Lists are not all declared alike: sourceRefs and missingFields use field, while
  // possibleExistingStoryIds and splitIntoIds use defaulted. A new member needs an entry here as
  // well, or it exists in memory without a key in this table.
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &T::schema_version), field("candidateId", &T::candidate_id),
      field("sourceRefs", &T::source_refs), field("candidateType", &T::candidate_type),
      field("status", &T::status), field("claim", &T::claim), field("context", &T::context),
      field("missingFields", &T::missing_fields),
      defaulted("possibleExistingStoryIds", &T::possible_existing_story_ids),
      optional("mergedIntoId", &T::merged_into_id),
      defaulted("splitIntoIds", &T::split_into_ids), field("createdAt", &T::created_at),
      field("updatedAt", &T::updated_at), field("revision", &T::revision));
};

// These lines follow the specializations because C++ requires a specialization to be declared
// before a use that would instantiate the template. Their counterparts are in candidate_json.cpp.
TW_JSON_EXTERN_RECORD(tw::records::CandidateSourceRef);
TW_JSON_EXTERN_RECORD(tw::records::CandidateContext);
TW_JSON_EXTERN_RECORD(tw::records::StoryCandidate);
