/*
 * Defines the closed sets of values used by interviews and their turns, each with an EnumDecl
 * table that maps enumerators to snake_case JSON text. The session records use the status, actor,
 * turn type, classification and completeness enums as member types. The function declared at the
 * end reads a classification that may be null, and reports a failed read as an error text.
 */
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

// What a response to an interview question does; it picks the type of the user's turn.
enum class InterviewResponseAction {
  // These three names also occur in TurnType, but with other numbers: `answer` is 0 here and 1
  // there. Convert by name, since a cast would turn an answer into a question.
  answer,
  skip,
  do_not_remember,
};

// How sure the user is of an answer. Its own enumeration, although it shares texts with others.
enum class AnswerClassification {
  confirmed_fact,
  user_estimate,
  uncertain,
  // CompletenessStatus has an enumerator with the same text. The text alone does not tell which
  // enum is meant; the type asked of the reader does.
  not_applicable,
};

// The status of a guided interview or a story-seed development session.
enum class InterviewStatus {
  // `InterviewStatus{}` gives this value, while a default-built InterviewSession starts as
  // `active`.
  not_started,
  active,
  paused,
  ready_for_synthesis,
  completed,
  abandoned,
};

enum class TurnActor {
  agent,
  user,
  system,
};

// The type does not limit which actor goes with it: a turn with actor `agent` and type `answer`
// can be built and read, so code that cares must check both.
enum class TurnType {
  question,
  answer,
  skip,
  do_not_remember,
  memory_prompt,
  why_it_matters,
  state_update,
  note,
};

// How completely one story field has been told.
enum class CompletenessStatus {
  // Also the status of a default-built CompletenessItem.
  missing,
  partial,
  sufficient,
  not_applicable,
};

}  // namespace tw::records

// A specialization must be declared before the first use that would instantiate it, so keep these
// tables in the header with their enums.
template <>
struct tw::json::EnumDecl<tw::records::InterviewResponseAction> {
  using E = tw::records::InterviewResponseAction;
  static constexpr std::array values{
      std::pair{E::answer, std::string_view{"answer"}},
      std::pair{E::skip, std::string_view{"skip"}},
      std::pair{E::do_not_remember, std::string_view{"do_not_remember"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::records::AnswerClassification> {
  using E = tw::records::AnswerClassification;
  static constexpr std::array values{
      std::pair{E::confirmed_fact, std::string_view{"confirmed_fact"}},
      std::pair{E::user_estimate, std::string_view{"user_estimate"}},
      std::pair{E::uncertain, std::string_view{"uncertain"}},
      std::pair{E::not_applicable, std::string_view{"not_applicable"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::records::InterviewStatus> {
  using E = tw::records::InterviewStatus;
  static constexpr std::array values{
      std::pair{E::not_started, std::string_view{"not_started"}},
      std::pair{E::active, std::string_view{"active"}},
      std::pair{E::paused, std::string_view{"paused"}},
      std::pair{E::ready_for_synthesis, std::string_view{"ready_for_synthesis"}},
      std::pair{E::completed, std::string_view{"completed"}},
      std::pair{E::abandoned, std::string_view{"abandoned"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::records::TurnActor> {
  using E = tw::records::TurnActor;
  static constexpr std::array values{
      std::pair{E::agent, std::string_view{"agent"}},
      std::pair{E::user, std::string_view{"user"}},
      std::pair{E::system, std::string_view{"system"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::records::TurnType> {
  using E = tw::records::TurnType;
  // Interview files hold these texts. Changing one makes turns already stored under the old text
  // fail to read, whereas adding a pair leaves them readable.
  static constexpr std::array values{
      std::pair{E::question, std::string_view{"question"}},
      std::pair{E::answer, std::string_view{"answer"}},
      std::pair{E::skip, std::string_view{"skip"}},
      std::pair{E::do_not_remember, std::string_view{"do_not_remember"}},
      std::pair{E::memory_prompt, std::string_view{"memory_prompt"}},
      std::pair{E::why_it_matters, std::string_view{"why_it_matters"}},
      std::pair{E::state_update, std::string_view{"state_update"}},
      std::pair{E::note, std::string_view{"note"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::records::CompletenessStatus> {
  using E = tw::records::CompletenessStatus;
  static constexpr std::array values{
      std::pair{E::missing, std::string_view{"missing"}},
      std::pair{E::partial, std::string_view{"partial"}},
      std::pair{E::sufficient, std::string_view{"sufficient"}},
      std::pair{E::not_applicable, std::string_view{"not_applicable"}},
  };
};

namespace tw::records {

// The optional classification sent with a response: null gives none.
std::expected<std::optional<AnswerClassification>, std::string> read_answer_classification(
    const nlohmann::json& value);

}  // namespace tw::records
