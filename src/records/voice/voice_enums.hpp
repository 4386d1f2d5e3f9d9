/*
 * Closed sets of values for the voice records, each paired with the exact text that stands for it
 * in JSON. The enums live in tw::records and are used as members of the request and view structs;
 * the EnumDecl specialisations in tw::json list value and text pairs for the conversion. Enum and
 * list are separate, so a new enumerator needs a new pair as well.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

// Each status list is exactly what the vault database allows in the matching `status` column;
// whether a move between two of them is allowed is the voice profile service's decision.
enum class ToneModeStatus { active, disabled, retired };
// Adds `proposed` to the states of a tone mode and puts it first, so a value-initialised status is
// `proposed` here but `active` for ToneModeStatus.
enum class WritingRuleStatus { proposed, active, disabled, retired };
// Has no `active` or `disabled`: a direction is accepted and then completed, not switched on and
// off.
enum class VoiceDirectionStatus { proposed, accepted, completed, retired };

// `unknown` comes first, so a value-initialised state claims nothing about who wrote the text.
enum class VoiceAuthorshipState { unknown, user_authored, user_edited_model, model_generated, external_author };
// Verbs for what a reviewer asks, not a stored state. `approve` is first and so is the value of
// `VoiceEvidenceDecision{}`; do not take a default-built decision for "none given".
enum class VoiceEvidenceDecision { approve, reject, retire };

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::ToneModeStatus> {
  using E = tw::records::ToneModeStatus;
  // The array's type and length are deduced, here three pairs. Naming std::string_view keeps the
  // second half of each pair a view; a bare literal would make it a const char pointer.
  static constexpr std::array values{
      std::pair{E::active, std::string_view{"active"}},
      std::pair{E::disabled, std::string_view{"disabled"}},
      std::pair{E::retired, std::string_view{"retired"}},
  };
};

template <>
struct EnumDecl<tw::records::WritingRuleStatus> {
  using E = tw::records::WritingRuleStatus;
  static constexpr std::array values{
      std::pair{E::proposed, std::string_view{"proposed"}},
      std::pair{E::active, std::string_view{"active"}},
      std::pair{E::disabled, std::string_view{"disabled"}},
      std::pair{E::retired, std::string_view{"retired"}},
  };
};

template <>
struct EnumDecl<tw::records::VoiceDirectionStatus> {
  using E = tw::records::VoiceDirectionStatus;
  static constexpr std::array values{
      std::pair{E::proposed, std::string_view{"proposed"}},
      std::pair{E::accepted, std::string_view{"accepted"}},
      std::pair{E::completed, std::string_view{"completed"}},
      std::pair{E::retired, std::string_view{"retired"}},
  };
};

template <>
struct EnumDecl<tw::records::VoiceAuthorshipState> {
  using E = tw::records::VoiceAuthorshipState;
  // The texts keep the underscores of the enumerators, as in "user_edited_model", unlike the
  // camelCase keys of the record tables.
  static constexpr std::array values{
      std::pair{E::unknown, std::string_view{"unknown"}},
      std::pair{E::user_authored, std::string_view{"user_authored"}},
      std::pair{E::user_edited_model, std::string_view{"user_edited_model"}},
      std::pair{E::model_generated, std::string_view{"model_generated"}},
      std::pair{E::external_author, std::string_view{"external_author"}},
  };
};

template <>
struct EnumDecl<tw::records::VoiceEvidenceDecision> {
  using E = tw::records::VoiceEvidenceDecision;
  static constexpr std::array values{
      std::pair{E::approve, std::string_view{"approve"}},
      std::pair{E::reject, std::string_view{"reject"}},
      std::pair{E::retire, std::string_view{"retire"}},
  };
};

}  // namespace tw::json
