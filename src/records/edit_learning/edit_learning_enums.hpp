/*
 * Defines the decision and change kinds of the edit-learning records and gives each enumerator its
 * JSON text through an EnumDecl table.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

// A value-initialized decision is `accepted`, the first enumerator, so code that builds a record
// by hand must set it.
enum class EditLearningDecisionKind { accepted, rejected };

enum class EditChangeKind { addition, removal, replacement };

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::EditLearningDecisionKind> {
  using E = tw::records::EditLearningDecisionKind;
  static constexpr std::array values{
      std::pair{E::accepted, std::string_view{"accepted"}},
      std::pair{E::rejected, std::string_view{"rejected"}},
  };
};

template <>
struct EnumDecl<tw::records::EditChangeKind> {
  using E = tw::records::EditChangeKind;
  // The array takes its length from the pairs, so an enumerator added without a pair still
  // compiles but has no text.
  static constexpr std::array values{
      std::pair{E::addition, std::string_view{"addition"}},
      std::pair{E::removal, std::string_view{"removal"}},
      std::pair{E::replacement, std::string_view{"replacement"}},
  };
};

}  // namespace tw::json
