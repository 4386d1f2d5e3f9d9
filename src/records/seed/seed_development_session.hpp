/*
 * Holds the whole state of an interview that develops a story seed: its progress counters,
 * completeness items, turns and the question now open. Because the JSON is the only stored form, a
 * member without an entry in the field table would not survive a save and reload. The status,
 * completeness and turn types come from the interview headers, so a change to their JSON form also
 * affects stored seed sessions.
 */
#pragma once

// A story-seed development session: kept only as compact JSON in `interview_sessions.payload_json`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/interview/interview_enums.hpp"
#include "records/interview/interview_session.hpp"

namespace tw::records {

struct SeedDevelopmentSession {
  std::uint32_t schema_version = 1;
  std::string interview_id;
  std::string target_seed_id;
  // Empty while the session has no story to point to; target_seed_id, by contrast, is a plain
  // string.
  std::optional<std::string> target_story_id;
  InterviewStatus status = InterviewStatus::active;
  // Rounds count from 1 and the questions within a round from 0, so a new session stands at round
  // 1 with 0 questions.
  std::uint32_t question_round = 1;
  // Eight bits wide, so it can count at most 255 questions before wrapping to 0.
  std::uint8_t questions_in_current_round = 0;
  std::vector<CompletenessItem> completeness;
  std::vector<InterviewTurn> turns;
  std::optional<std::string> active_question_turn_id;
  std::string created_at;
  std::string updated_at;
  std::uint32_t revision = 1;
  json::UnknownMembers unknown_members;
  bool operator==(const SeedDevelopmentSession&) const = default;
};

}  // namespace tw::records

template <>
struct tw::json::RecordDecl<tw::records::SeedDevelopmentSession> {
  using T = tw::records::SeedDevelopmentSession;
  static constexpr std::string_view name = "SeedDevelopmentSession";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &T::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &T::schema_version), field("interviewId", &T::interview_id),
      field("targetSeedId", &T::target_seed_id), optional("targetStoryId", &T::target_story_id),
      field("status", &T::status), field("questionRound", &T::question_round),
      field("questionsInCurrentRound", &T::questions_in_current_round),
      field("completeness", &T::completeness), field("turns", &T::turns),
      optional("activeQuestionTurnId", &T::active_question_turn_id),
      field("createdAt", &T::created_at), field("updatedAt", &T::updated_at),
      field("revision", &T::revision));
};

TW_JSON_EXTERN_RECORD(tw::records::SeedDevelopmentSession);
