#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

// Whether a text's public-safe form may be used: `ready` only when no risk is left open.
enum class ConfidentialityTransformState { ready, needs_review, blocked };

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::ConfidentialityTransformState> {
  using E = tw::records::ConfidentialityTransformState;
  static constexpr std::array values{
      std::pair{E::ready, std::string_view{"ready"}},
      std::pair{E::needs_review, std::string_view{"needs_review"}},
      std::pair{E::blocked, std::string_view{"blocked"}},
  };
};

}  // namespace tw::json
