/*
 * Lists the types and review states of a story candidate and maps both to their JSON text.
 * story_candidate.hpp uses the enums as record members, and the EnumDecl tables supply the names.
 * A new enumerator therefore needs an entry in its table as well.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

enum class CandidateType {
  resume_claim,
  job_gap,
  git_cluster,
  manual_note,
  interview_followup,
  other,
};

// Where a candidate stands in the user's review. `new_` is stored as "new".
enum class CandidateStatus {
  new_,
  saved_for_later,
  ready_to_interview,
  interviewing,
  merged,
  split,
  ignored,
  unsupported,
  converted_to_story,
};

}  // namespace tw::records

template <>
struct tw::json::EnumDecl<tw::records::CandidateType> {
  using E = tw::records::CandidateType;
  // std::array deduces its size from this list, so leaving out an enumerator still compiles.
  static constexpr std::array values{
      std::pair{E::resume_claim, std::string_view{"resume_claim"}},
      std::pair{E::job_gap, std::string_view{"job_gap"}},
      std::pair{E::git_cluster, std::string_view{"git_cluster"}},
      std::pair{E::manual_note, std::string_view{"manual_note"}},
      std::pair{E::interview_followup, std::string_view{"interview_followup"}},
      std::pair{E::other, std::string_view{"other"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::records::CandidateStatus> {
  using E = tw::records::CandidateStatus;
  // The texts equal the enumerator names except for new_, whose underscore avoids the C++ keyword
  // and must not reach the JSON.
  static constexpr std::array values{
      std::pair{E::new_, std::string_view{"new"}},
      std::pair{E::saved_for_later, std::string_view{"saved_for_later"}},
      std::pair{E::ready_to_interview, std::string_view{"ready_to_interview"}},
      std::pair{E::interviewing, std::string_view{"interviewing"}},
      std::pair{E::merged, std::string_view{"merged"}},
      std::pair{E::split, std::string_view{"split"}},
      std::pair{E::ignored, std::string_view{"ignored"}},
      std::pair{E::unsupported, std::string_view{"unsupported"}},
      std::pair{E::converted_to_story, std::string_view{"converted_to_story"}},
  };
};
