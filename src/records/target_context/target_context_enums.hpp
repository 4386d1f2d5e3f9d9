/*
 * Gives the two target-context enums and the lowercase text that stands for each value in JSON.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

// Since active comes first, a lifecycle initialised with empty braces is active.
enum class TargetContextLifecycle { active, stale, archived };

// What a target-context link leads to.
enum class TargetContextRelationKind { topic, theme, story };

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::TargetContextLifecycle> {
  using E = tw::records::TargetContextLifecycle;
  // Keep one pair for each enumerator: the size is deduced, so the compiler does not notice a
  // missing one.
  static constexpr std::array values{
      std::pair{E::active, std::string_view{"active"}},
      std::pair{E::stale, std::string_view{"stale"}},
      std::pair{E::archived, std::string_view{"archived"}},
  };
};

template <>
struct EnumDecl<tw::records::TargetContextRelationKind> {
  using E = tw::records::TargetContextRelationKind;
  static constexpr std::array values{
      std::pair{E::topic, std::string_view{"topic"}},
      std::pair{E::theme, std::string_view{"theme"}},
      std::pair{E::story, std::string_view{"story"}},
  };
};

}  // namespace tw::json
