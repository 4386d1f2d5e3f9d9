// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "core/outcome.hpp"
#include "records/interview/interview_enums.hpp"
#include "records/interview/interview_session.hpp"

TW_JSON_INSTANTIATE_RECORD(tw::records::InterviewTurn);
TW_JSON_INSTANTIATE_RECORD(tw::records::CompletenessItem);
TW_JSON_INSTANTIATE_RECORD(tw::records::InterviewSession);

namespace tw::records {

std::expected<std::optional<AnswerClassification>, std::string> read_answer_classification(
    const nlohmann::json& value) {
  if (value.is_null()) return std::optional<AnswerClassification>{};
  auto c = TW_TRY(json::read_enum_value<AnswerClassification>(value));
  return std::optional<AnswerClassification>{c};
}

}  // namespace tw::records
