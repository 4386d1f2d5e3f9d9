/*
 * Defines the lifecycle of an inspiration and the kinds of target it can link to, each with an
 * EnumDecl table that gives the JSON text.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

// `InspirationLifecycle{}` is `saved`, which is what a default-built view or update request holds
// until it is filled.
enum class InspirationLifecycle { saved, processed, archived };

// What an inspiration link leads to.
enum class InspirationRelationKind { topic, theme };

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::InspirationLifecycle> {
  using E = tw::records::InspirationLifecycle;
  static constexpr std::array values{
      std::pair{E::saved, std::string_view{"saved"}},
      std::pair{E::processed, std::string_view{"processed"}},
      std::pair{E::archived, std::string_view{"archived"}},
  };
};

template <>
struct EnumDecl<tw::records::InspirationRelationKind> {
  using E = tw::records::InspirationRelationKind;
  // A link target id is paired with one of these texts, so a new kind needs an enumerator above
  // and a pair here.
  static constexpr std::array values{
      std::pair{E::topic, std::string_view{"topic"}},
      std::pair{E::theme, std::string_view{"theme"}},
  };
};

}  // namespace tw::json
