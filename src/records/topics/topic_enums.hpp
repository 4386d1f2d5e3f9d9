/*
 * Gives topic and theme records their closed sets of states and kinds, and fixes the text each
 * value has in JSON. The enums come first, then one EnumDecl table per enum pairs its enumerators
 * with their spellings. The request and view records hold these enums as members, so a changed
 * spelling here changes both what is accepted and what is answered.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

enum class TopicTimingClass { evergreen, timely };
// The first enumerator is what a member declared with empty braces holds, here captured, so
// reordering the list changes that default.
enum class TopicLifecycle { captured, exploring, ready, drafted, parked, retired };
enum class ThemeLifecycle { emerging, active, retired };

// What a topic link leads to.
enum class TopicRelationKind { story, proof_point, theme, inspiration, target_context };

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::TopicTimingClass> {
  using E = tw::records::TopicTimingClass;
  // Length and element type are deduced from the rows, so a new enumerator just needs its row.
  static constexpr std::array values{
      std::pair{E::evergreen, std::string_view{"evergreen"}},
      std::pair{E::timely, std::string_view{"timely"}},
  };
};

template <>
struct EnumDecl<tw::records::TopicLifecycle> {
  using E = tw::records::TopicLifecycle;
  static constexpr std::array values{
      std::pair{E::captured, std::string_view{"captured"}},
      std::pair{E::exploring, std::string_view{"exploring"}},
      std::pair{E::ready, std::string_view{"ready"}},
      std::pair{E::drafted, std::string_view{"drafted"}},
      std::pair{E::parked, std::string_view{"parked"}},
      std::pair{E::retired, std::string_view{"retired"}},
  };
};

template <>
struct EnumDecl<tw::records::ThemeLifecycle> {
  using E = tw::records::ThemeLifecycle;
  static constexpr std::array values{
      std::pair{E::emerging, std::string_view{"emerging"}},
      std::pair{E::active, std::string_view{"active"}},
      std::pair{E::retired, std::string_view{"retired"}},
  };
};

template <>
struct EnumDecl<tw::records::TopicRelationKind> {
  using E = tw::records::TopicRelationKind;
  // The texts keep their underscores, unlike the camelCase record keys: proof_point, not
  // proofPoint.
  static constexpr std::array values{
      std::pair{E::story, std::string_view{"story"}},
      std::pair{E::proof_point, std::string_view{"proof_point"}},
      std::pair{E::theme, std::string_view{"theme"}},
      std::pair{E::inspiration, std::string_view{"inspiration"}},
      std::pair{E::target_context, std::string_view{"target_context"}},
  };
};

}  // namespace tw::json
