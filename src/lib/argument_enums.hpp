#pragma once
// Enumerations read from command arguments whose record families are not in this build yet.
// Each moves to its family's records header once that exists.
#include <array>
#include <string_view>
#include <utility>

#include "json/record.hpp"

namespace tw::lib {

enum class CaptureRole { story_seed, proof_point, topic_candidate, inspiration, target_context };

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
