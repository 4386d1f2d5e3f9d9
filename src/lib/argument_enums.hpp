#pragma once
// Enumerations read from command arguments whose record families are not in this build yet.
// Each moves to its family's records header once that exists.
#include <array>
#include <string_view>
#include <utility>

#include "json/record.hpp"

namespace tw::lib {

enum class CaptureRole { story_seed, proof_point, topic_candidate, inspiration, target_context };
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
enum class StoryStatus { draft, interviewing, ready_for_review, validated, finalized, archived };

}  // namespace tw::lib

template <>
struct tw::json::EnumDecl<tw::lib::CaptureRole> {
  using E = tw::lib::CaptureRole;
  static constexpr std::array values{
      std::pair{E::story_seed, std::string_view{"story_seed"}},
      std::pair{E::proof_point, std::string_view{"proof_point"}},
      std::pair{E::topic_candidate, std::string_view{"topic_candidate"}},
      std::pair{E::inspiration, std::string_view{"inspiration"}},
      std::pair{E::target_context, std::string_view{"target_context"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::lib::CandidateStatus> {
  using E = tw::lib::CandidateStatus;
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

template <>
struct tw::json::EnumDecl<tw::lib::StoryStatus> {
  using E = tw::lib::StoryStatus;
  static constexpr std::array values{
      std::pair{E::draft, std::string_view{"draft"}},
      std::pair{E::interviewing, std::string_view{"interviewing"}},
      std::pair{E::ready_for_review, std::string_view{"ready_for_review"}},
      std::pair{E::validated, std::string_view{"validated"}},
      std::pair{E::finalized, std::string_view{"finalized"}},
      std::pair{E::archived, std::string_view{"archived"}},
  };
};



