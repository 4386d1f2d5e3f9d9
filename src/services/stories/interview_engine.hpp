#pragma once
// The question engine shared by the guided interview and the story-seed development: which
// fields are asked and in what order, the wording of each question, and how a reply becomes a
// turn and the completeness of its field. It changes the session held by its caller only.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/interview/interview_session.hpp"

namespace tw::records {
struct SubmitInterviewResponseRequest;
struct SeedDevelopmentSession;
}  // namespace tw::records

namespace tw::services {

// The extra names kept, the seven core fields added, sorted bytewise, repeats removed.
std::vector<std::string> interview_field_list(std::span<const std::string> extra_fields);
std::vector<records::CompletenessItem> new_completeness_items(std::span<const std::string> fields);

std::string quote_claim(std::string_view claim);
std::string question_for_field(std::string_view field, std::string_view claim);

// What one reply contributes to its turn and its field.
struct InterviewReply {
  std::string text;
  records::CompletenessStatus status = records::CompletenessStatus::missing;
  std::optional<records::AnswerClassification> classification;
  float confidence = 0.0f;
  records::TurnType turn_type = records::TurnType::answer;
};

std::expected<InterviewReply, AppError> build_answer_turn(
    const records::SubmitInterviewResponseRequest& request);

// The session operations; `Session` is `InterviewSession` or `SeedDevelopmentSession`.
template <class Session>
std::optional<std::string> next_target_field(const Session& session);
template <class Session>
void ask_next_question(Session& session, std::string_view claim);
template <class Session>
void roll_question_round(Session& session);
template <class Session>
std::expected<std::string, AppError> find_active_target_field(const Session& session);
template <class Session>
void record_reply(Session& session, std::string_view field, const InterviewReply& reply,
                  std::string_view time);

// The open question as a summary shows it: its text and first target field.
struct ActiveQuestionView {
  std::optional<std::string> text;
  std::optional<std::string> target_field;
};
template <class Session>
ActiveQuestionView active_question_view(const Session& session);
// Items whose status is `sufficient` or `not_applicable`.
std::size_t completed_field_count(std::span<const records::CompletenessItem> items);

}  // namespace tw::services
