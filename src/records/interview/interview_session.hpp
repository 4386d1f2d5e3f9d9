/*
 * Holds the state of an interview as one record: its status and round counters, a list of
 * completeness items and the list of turns. Turns are referred to by id, as with the active
 * question, not by position. Each of the three records also has a place for JSON members it does
 * not declare. The member defaults describe a newly built session, while reading fills the
 * required keys from the file.
 */
#pragma once

// A guided interview file `interviews/<interviewId>.json`, with its turns and completeness items
// (which the story-seed development session holds too).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/interview/interview_enums.hpp"

namespace tw::records {

struct InterviewTurn {
  std::string turn_id;
  TurnActor actor = TurnActor::agent;
  TurnType turn_type = TurnType::question;
  std::string text;
  // The one defaulted key of a turn: a file without `targetFields` gives an empty list, while one
  // without `text` fails to read.
  std::vector<std::string> target_fields;
  // Optional on every turn, whatever its type; none means that no classification was given.
  std::optional<AnswerClassification> answer_classification;
  std::optional<std::string> provider_run_id;
  std::string created_at;
  // Receives the keys that the declaration does not list. It takes part in ==, so two turns that
  // differ just in such a key are unequal.
  json::UnknownMembers unknown_members;
  bool operator==(const InterviewTurn&) const = default;
};

struct CompletenessItem {
  std::string field;
  CompletenessStatus status = CompletenessStatus::missing;
  // No range is enforced here. Single precision means that a value such as 0.1 is held as the
  // nearest float, so avoid exact comparison with a double.
  float confidence = 0.0f;
  std::string notes;
  json::UnknownMembers unknown_members;
  bool operator==(const CompletenessItem&) const = default;
};

struct InterviewSession {
  std::uint32_t schema_version = 1;
  std::string interview_id;
  std::vector<std::string> candidate_ids;
  std::optional<std::string> story_id;
  InterviewStatus status = InterviewStatus::active;
  // Rounds count from 1, while the questions within a round count from 0.
  std::uint32_t question_round = 1;
  // Eight bits wide: it holds up to 255, and one more would wrap to 0.
  std::uint8_t questions_in_current_round = 0;
  std::vector<CompletenessItem> completeness;
  std::vector<InterviewTurn> turns;
  // Refers to a `turn_id` in `turns`. Nothing here checks that the turn exists, so a lookup must
  // handle finding none.
  std::optional<std::string> active_question_turn_id;
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 1;
  json::UnknownMembers unknown_members;
  bool operator==(const InterviewSession&) const = default;
};

}  // namespace tw::records

template <>
struct tw::json::RecordDecl<tw::records::InterviewTurn> {
  using T = tw::records::InterviewTurn;
  static constexpr std::string_view name = "InterviewTurn";
  static constexpr bool strict = false;
  // Names the member that takes undeclared keys; the view records without this line simply ignore
  // them.
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("turnId", &T::turn_id), field("actor", &T::actor),
      field("turnType", &T::turn_type), field("text", &T::text),
      defaulted("targetFields", &T::target_fields),
      optional("answerClassification", &T::answer_classification),
      optional("providerRunId", &T::provider_run_id), field("createdAt", &T::created_at));
};

template <>
struct tw::json::RecordDecl<tw::records::CompletenessItem> {
  using T = tw::records::CompletenessItem;
  static constexpr std::string_view name = "CompletenessItem";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields =
      std::make_tuple(field("field", &T::field), field("status", &T::status),
                      field("confidence", &T::confidence), field("notes", &T::notes));
};

template <>
struct tw::json::RecordDecl<tw::records::InterviewSession> {
  using T = tw::records::InterviewSession;
  static constexpr std::string_view name = "InterviewSession";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  // `storyId` and `activeQuestionTurnId` may be absent. The other keys are required, so the
  // defaults in the struct do not stand in for a missing `status` or `revision`.
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &T::schema_version), field("interviewId", &T::interview_id),
      field("candidateIds", &T::candidate_ids), optional("storyId", &T::story_id),
      field("status", &T::status), field("questionRound", &T::question_round),
      field("questionsInCurrentRound", &T::questions_in_current_round),
      field("completeness", &T::completeness), field("turns", &T::turns),
      optional("activeQuestionTurnId", &T::active_question_turn_id),
      field("createdAt", &T::created_at), field("updatedAt", &T::updated_at),
      field("revision", &T::revision));
};

TW_JSON_EXTERN_RECORD(tw::records::InterviewTurn);
TW_JSON_EXTERN_RECORD(tw::records::CompletenessItem);
TW_JSON_EXTERN_RECORD(tw::records::InterviewSession);
