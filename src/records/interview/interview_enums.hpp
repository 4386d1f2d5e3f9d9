#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/record.hpp"

namespace tw::records {

// What a response to an interview question does; it picks the type of the user's turn.
enum class InterviewResponseAction {
  answer,
  skip,
  do_not_remember,
};

// How sure the user is of an answer. Its own enumeration, although it shares texts with others.
enum class AnswerClassification {
  confirmed_fact,
  user_estimate,
  uncertain,
  not_applicable,
};

}  // namespace tw::records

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

namespace tw::records {

// The optional classification sent with a response: null gives none.
inline std::expected<std::optional<AnswerClassification>, std::string> read_answer_classification(
    const nlohmann::json& value) {
  if (value.is_null()) return std::optional<AnswerClassification>{};
  auto c = json::read_enum_value<AnswerClassification>(value);
  if (!c) return std::unexpected(std::move(c.error()));
  return std::optional<AnswerClassification>{*c};
}

}  // namespace tw::records
