#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

// The kind of record a quick capture is classified into; declared order is the order of the
// names in the reader's refusal.
enum class CaptureRole { story_seed, proof_point, topic_candidate, inspiration, target_context };

}  // namespace tw::records

template <>
struct tw::json::EnumDecl<tw::records::CaptureRole> {
  using E = tw::records::CaptureRole;
  static constexpr std::array values{
      std::pair{E::story_seed, std::string_view{"story_seed"}},
      std::pair{E::proof_point, std::string_view{"proof_point"}},
      std::pair{E::topic_candidate, std::string_view{"topic_candidate"}},
      std::pair{E::inspiration, std::string_view{"inspiration"}},
      std::pair{E::target_context, std::string_view{"target_context"}},
  };
};
